"""test_console_screen - the real program in a real terminal: boxes, questions, keys, mouse, and
the terminal it leaves behind."""
import os
import signal
import time
import unittest

from tmuxterm import TMUX, TmuxTerm
from zoktest import ZOK_BIN, ZokTestCase


@unittest.skipIf(TMUX is None, "tmux is not installed")
class ScreenTestCase(ZokTestCase):
    def terminal(self, cols=80, rows=25, env=None):
        run_env = {"ZOK_NO_CONFIG": "1", "SHELL": "/bin/sh", "PS1": "$ "}
        run_env.update(env or {})
        term = TmuxTerm(cols, rows, cwd=self.dir, env=run_env)
        self.addCleanup(term.close)
        return term

    def assert_terminal_usable(self, term):
        """After the program: cursor shown, colours reset, no mouse reporting, main screen,
        autowrap on, and the line discipline as the shell had it."""
        self.assertEqual(term.pane("cursor_flag"), "1")
        self.assertEqual(term.pane("alternate_on"), "0")
        self.assertEqual(term.pane("mouse_any_flag") + term.pane("mouse_button_flag"), "00")
        self.assertEqual(term.pane("mouse_sgr_flag"), "0")
        self.assertEqual(term.pane("wrap_flag"), "1")
        modes = term.terminal_modes()
        for flag in ("icanon", "echo", "isig", "icrnl", "ixon"):
            self.assertIn(flag, modes)
        after = [line for line in term.screen(escapes=True) if "AFTER" in line][-1]
        self.assertRegex(after, r"^(\x1b\[(0|39|49)m)*AFTER$", "colours were not reset")


class OverwriteQuestionTest(ScreenTestCase):
    def ask(self, answer, *extra_keys):
        """Extracts over an existing file and answers the question with answer (a callable)."""
        self.make_archived_and_local()
        term = self.terminal()
        term.start([ZOK_BIN, "x", "T.ZOK"])
        term.wait_for(r"Overwrite F1\.TXT \?")
        self.question_colours = term.screen(escapes=True)
        screen = term.text()
        answer(term)
        for k in extra_keys:
            k(term)
        return term, screen, term.wait_exit()

    def test_question_box_layout(self):
        def answer(term):
            self.assertEqual(term.pane("cursor_flag"), "0")  # no text cursor while a question waits
            self.assertEqual(term.pane("mouse_sgr_flag"), "1")  # the mouse is reported meanwhile
            term.type("y")

        term, screen, code = self.ask(answer)
        rows = screen.split("\n")
        row = next(i for i, r in enumerate(rows) if "[ Yes  ]" in r)
        self.assertEqual(rows[row].index("[ Yes  ]"), 16)  # column 17: 42 - 5 * 5
        self.assertIn("[ Yes  ]  [  No  ]  [ All  ]  [Rename]  [ Quit ]", rows[row])
        self.assertIn(" File already exists ", rows[row - 2])
        self.assertRegex(self.question_colours[row], r"\x1b\[46m\[ Yes  \]")  # the first button selected

    def test_answers(self):
        cases = [
            ("y", lambda t: t.type("y"), 0, "archived\n"),
            ("Enter takes the first button", lambda t: t.keys("Enter"), 0, "archived\n"),
            ("n", lambda t: t.type("n"), None, "local\n"),
            ("Tab then Enter is No", lambda t: (t.keys("Tab"), t.keys("Enter")), None, "local\n"),
            ("Left wraps to Quit", lambda t: (t.keys("Left"), t.keys("Enter")), 255, "local\n"),
            ("a", lambda t: t.type("a"), 0, "archived\n"),
            ("q", lambda t: t.type("q"), 255, "local\n"),
            ("click on No", lambda t: t.click(28, 12), None, "local\n"),
            ("click on Yes", lambda t: t.click(18, 12), 0, "archived\n"),
        ]
        for name, answer, want_code, want_text in cases:
            with self.subTest(name):
                term, _, code = self.ask(answer)
                if want_code is not None:  # skipping a file is the extraction's own result
                    self.assertEqual(code, want_code)
                self.assertEqual(self.read("F1.TXT").decode(), want_text)
                self.assert_terminal_usable(term)

    def test_rename_asks_for_a_name_in_an_input_box(self):
        def rename(term):
            term.type("r")
            screen = term.wait_for("Enter new name")
            self.assertIn("F1.TXT", screen)
            row = next(i for i, r in enumerate(screen.split("\n")) if "F1.TXT" in r)
            self.assertEqual(term.pane("cursor_flag"), "1")  # the line editor shows the cursor ...
            self.assertEqual(term.pane("cursor_y"), str(row))  # ... at the end of the text
            self.assertEqual(term.pane("cursor_x"), str(10 + len("F1.TXT")))
            term.keys("End")
            term.type("2")
            term.keys("Enter")

        term, _, code = self.ask(rename)
        self.assertEqual(code, 0)
        self.assertEqual(self.read("F1.TXT").decode(), "local\n")
        self.assertEqual(self.read("F1.TXT2").decode(), "archived\n")

    def test_signals_at_the_question_give_the_terminal_back(self):
        for name, send in [("SIGTERM", lambda t: t.signal(signal.SIGTERM)), ("Ctrl-C", lambda t: t.keys("C-c")),
                           ("SIGHUP", lambda t: t.signal(signal.SIGHUP))]:
            with self.subTest(name):
                term, _, code = self.ask(send)
                self.assertEqual(code, 255)
                self.assert_terminal_usable(term)

    def test_a_crash_gives_the_terminal_back(self):
        term, _, code = self.ask(lambda t: t.signal(signal.SIGSEGV))
        self.assertNotEqual(code, 0)
        self.assert_terminal_usable(term)


    def test_alt_j_runs_the_os_shell_and_comes_back(self):
        def os_shell(term):
            term.keys("M-j")
            term.wait_for(r"\$ $|\$\s*\Z|# ")
            self.assertEqual(term.pane("mouse_sgr_flag"), "0")  # the terminal is the shell's now
            term.type("echo IN""SIDE")  # typed text is echoed: the line discipline is back
            term.wait_for(r"echo INSIDE")
            term.keys("Enter")
            term.wait_for(r"(?m)^INSIDE")
            term.type("exit")
            term.keys("Enter")
            screen = term.wait_for(r"Overwrite F1\.TXT \?")
            self.assertNotIn("INSIDE", screen)  # the whole picture came back
            self.assertEqual(term.pane("mouse_sgr_flag"), "1")
            term.type("y")

        term, _, code = self.ask(os_shell)
        self.assertEqual(code, 0)
        self.assertEqual(self.read("F1.TXT").decode(), "archived\n")
        self.assert_terminal_usable(term)

    def test_picture_is_redrawn_after_the_terminal_changed_size(self):
        def resize(term):
            term.resize(50, 25)  # the terminal cuts the right half of the picture off ...
            term.wait_for(r"(?s)\A(?!.*\[ Quit \])")
            time.sleep(0.3)
            term.resize(80, 25)  # ... and the program draws it again when it is back
            screen = term.wait_for(r"\[Rename\]  \[ Quit \]")
            self.assertTrue(all(r.endswith("║") for r in screen.split("\n")[1:16]))
            term.type("n")

        term, _, _ = self.ask(resize)
        self.assert_terminal_usable(term)

    def test_answers_from_a_pipe_and_an_ended_input(self):
        self.make_archived_and_local()
        self.write("answers", "n")
        term = self.terminal()
        term.start([ZOK_BIN, "x", "T.ZOK"], stdin=self.path("answers"))
        term.wait_exit()
        self.assertEqual(self.read("F1.TXT").decode(), "local\n")
        self.assert_terminal_usable(term)
        term = self.terminal()
        term.start([ZOK_BIN, "x", "T.ZOK"], stdin="/dev/null")  # Esc: the question is not answered Yes
        term.wait_exit()
        self.assertEqual(self.read("F1.TXT").decode(), "local\n")


class MessagesTest(ScreenTestCase):
    def test_error_box_of_a_failed_write_stays_on_the_last_picture(self):
        self.make_archived_and_local()
        os.remove(self.path("F1.TXT"))
        term = self.terminal(env={"ZOK_FAULT": "write_enospc=2,match=$ZOK$"})  # F1.TXT, written under a temporary name
        term.start([ZOK_BIN, "x", "T.ZOK"])
        code = term.wait_exit()
        self.assertEqual(code, 5)
        text = term.text()
        self.assertRegex(text, r"═ ERROR ═")
        self.assertRegex(text, r"║ +Write error +║")
        self.assertRegex(text, r"║ +Program aborted +║")
        line = next(l for l in term.screen(escapes=True) if "Write error" in l)
        self.assertIn("\x1b[97m\x1b[41m", line)  # white on red
        self.assert_terminal_usable(term)

    def test_hardware_error_box_takes_its_keys(self):
        self.make_archived_and_local()
        os.remove(self.path("F1.TXT"))
        term = self.terminal(env={"ZOK_FAULT": "write_eio=2,match=$ZOK$,times=1"})  # F1.TXT, written under a temporary name
        term.start([ZOK_BIN, "x", "T.ZOK"])
        screen = term.wait_for(r"A\)bort, R\)etry, I\)gnore:")
        rows = screen.split("\n")
        top = next(i for i, r in enumerate(rows) if "═ Hardware ERROR ═" in r)
        self.assertEqual(rows[top].index("╔"), 10)  # 60 columns wide: columns 11 to 70
        self.assertEqual(rows[top].index("╗"), 69)
        self.assertRegex(rows[top + 1], r"║ +Error: write fault on drive C: +║")
        term.type("x")  # not an answer
        term.type("r")
        self.assertEqual(term.wait_exit(), 0)
        self.assertEqual(self.read("F1.TXT").decode(), "archived\n")
        self.assert_terminal_usable(term)

    def test_work_screen_of_a_bad_archive_on_any_terminal_size(self):
        self.write("BAD.ZOK", "this is not an archive at all")
        for cols, rows, used in [(80, 25, 25), (80, 43, 43), (100, 70, 60)]:
            with self.subTest(size=(cols, rows)):
                term = self.terminal(cols, rows)
                term.start([ZOK_BIN, "x", "BAD.ZOK"])
                term.wait_exit()
                screen = term.screen()
                # The picture is left with its top moved down by two rows and its bottom
                # row cleared for the prompt; the terminal scrolls once more when full.
                bottom = next(i for i, r in enumerate(screen) if r.startswith("╚"))
                self.assertEqual(bottom, used - 2 - (1 if used == rows else 0))
                self.assertEqual(screen[bottom], "╚" + "═" * 39 + "╧" + "═" * 38 + "╝")
                self.assertTrue(any("BAD.ZOK" in r for r in screen))
                self.assertTrue(all(len(r) <= 80 for r in screen))
                self.assert_terminal_usable(term)

    def test_esc_during_packing_asks_to_continue(self):
        self.write("BIG.BIN", os.urandom(40 << 20))
        term = self.terminal()
        term.start([ZOK_BIN, "a", "-m5", "BIG.ZOK", "BIG.BIN"])
        term.wait_for(r"Adding +BIG\.BIN")
        term.keys("Escape")
        screen = term.wait_for(r"ZOK interrupted by user\. Continue \?")
        self.assertRegex(screen, r"\[ Yes  \]  \[Abort \]")
        term.type("y")
        term.wait_for(r"(?s)^(?!.*interrupted by user)")  # the question is gone, the work goes on
        term.keys("Escape")
        term.wait_for(r"ZOK interrupted by user\. Continue \?")
        term.type("a")
        self.assertEqual(term.wait_exit(), 255)
        self.assertIn("User break", term.text())
        self.assertFalse(os.path.exists(self.path("BIG.ZOK")))
        self.assert_terminal_usable(term)

    def test_usage_pauses_wait_for_keys_without_echo(self):
        term = self.terminal()
        term.start([ZOK_BIN, "-?"])
        term.wait_for(r"Press any key to continue")
        term.type("x")
        term.wait_for(r"exclude attributes\s*\n\s*Press any key")
        term.type("x")
        self.assertEqual(term.wait_exit(), 0)
        self.assertNotRegex(term.text(), r"continue \.\.\. *x")  # the keys were not echoed
        self.assert_terminal_usable(term)

    def test_small_terminal_gets_plain_text_and_a_message(self):
        self.make_archived_and_local()
        os.remove(self.path("F1.TXT"))
        term = self.terminal(cols=70, rows=20)
        term.start([ZOK_BIN, "x", "T.ZOK"])
        self.assertEqual(term.wait_exit(), 0)
        text = term.text()
        self.assertIn("at least 80 columns and 25 rows", text)
        self.assertIn("70 columns and 20 rows", text)
        self.assertNotIn("╔", text)
        self.assertEqual(self.read("F1.TXT").decode(), "archived\n")
        self.assert_terminal_usable(term)


class PasswordTest(ScreenTestCase):
    def test_password_switch_asks_twice_with_asterisks(self):
        self.make_archived_and_local()
        term = self.terminal()
        term.start([ZOK_BIN, "l", "-p", "T.ZOK"])
        term.wait_for(r"Enter password:")
        term.type("s3cret")
        term.wait_for(r"Enter password: \*{6}")
        term.keys("Enter")
        term.wait_for(r"Reenter password:")
        term.type("other!")
        term.keys("Enter")
        # Different entries: the mismatch message, and the question again.
        term.wait_for(r"(?s)Passwords do not match.*Enter password:")
        term.type("s3cret")
        term.keys("Enter")
        term.wait_for(r"(?s)do not match.*Reenter password:")
        term.type("s3cret")
        term.keys("Enter")
        self.assertEqual(term.wait_exit(), 0)
        text = term.text()
        self.assertNotIn("s3cret", text)
        self.assertNotIn("other!", text)
        self.assertIn("F1.TXT", text)
        self.assert_terminal_usable(term)

    def test_password_entry_edits_and_cancels(self):
        self.make_archived_and_local()
        term = self.terminal()
        term.start([ZOK_BIN, "l", "-p", "T.ZOK"])
        term.wait_for(r"Enter password:")
        term.type("abc")
        term.keys("BSpace")
        term.wait_for(r"Enter password: \*\*(\s|$)")
        term.keys("Escape")
        self.assertEqual(term.wait_exit(), 0)  # a cancelled entry leaves no password
        self.assert_terminal_usable(term)


if __name__ == "__main__":
    unittest.main()
