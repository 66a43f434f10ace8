"""test_console_output - what a user sees and what a script gets: terminals that cannot hold the
screen, questions on pipes, passwords, printing, failing standard output, names that find nothing."""
import fcntl
import os
import pty
import select
import subprocess
import time
import unittest

from test_console_screen import ScreenTestCase
from tmuxterm import TMUX
from zoktest import ZOK_BIN, ZokTestCase


def terminfo_without_cup(directory, name):
    """Writes a compiled terminfo entry for `name` that has no cursor addressing (cup)."""
    names = (name + "|a terminal that cannot move its cursor").encode() + b"\0"
    strings = 11  # cup is string 10: present in the table, absent (-1)
    header = [0o432, len(names), 0, 0, strings, 0]
    data = b"".join(n.to_bytes(2, "little") for n in header) + names
    if len(data) % 2:
        data += b"\0"
    data += b"\xff\xff" * strings
    os.makedirs(os.path.join(directory, name[0]), exist_ok=True)
    with open(os.path.join(directory, name[0], name), "wb") as f:
        f.write(data)


@unittest.skipIf(TMUX is None, "tmux is not installed")
class PlainTerminalTest(ScreenTestCase):
    def test_terminals_that_cannot_hold_the_screen_get_every_line_and_question(self):
        terminfo = os.path.join(self.dir, "terminfo")
        terminfo_without_cup(terminfo, "nocup")
        cases = [
            ("80x10", 80, 10, {}),
            ("40x25", 40, 25, {}),
            ("TERM=dumb", 80, 25, {"TERM": "dumb"}),
            ("no TERM", 80, 25, {"TERM": ""}),
            ("no cursor addressing", 80, 25, {"TERM": "nocup", "TERMINFO": terminfo}),
        ]
        for name, cols, rows, env in cases:
            with self.subTest(name):
                self.make_archived_and_local()
                term = self.terminal(cols, rows, env=env)
                term.start([ZOK_BIN, "x", "T.ZOK"])
                # Lines longer than a narrow terminal wrap: compare the text without blanks.
                text = term.wait_for(r"Overwrite F1\.TXT \?\s+Yes/No/All")
                self.assertIn("ZOK1.0", "".join(text.split()))
                self.assertIn("ExtractingfromT.ZOK", "".join(text.split()))
                self.assertNotIn("╔", text)
                term.type("y")
                self.assertEqual(term.wait_exit(), 0)
                self.assertRegex("".join(term.text().split()), r"ExtractingF1\.TXTOk.*AllOK")
                self.assertEqual(self.read("F1.TXT").decode(), "archived\n")
                self.assert_terminal_usable(term)

    def test_dumb_terminal_gets_no_escape_sequences(self):
        self.make_archived_and_local()
        os.remove(self.path("F1.TXT"))
        env = dict(self.env, TERM="dumb")
        master, slave = pty.openpty()
        proc = subprocess.Popen([ZOK_BIN, "x", "T.ZOK"], stdin=slave, stdout=slave, stderr=slave,
                                env=env, cwd=self.dir)
        os.close(slave)
        out = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
        os.close(master)
        self.assertEqual(proc.wait(timeout=20), 0)
        self.assertIn(b"All OK", out)
        self.assertNotIn(b"\x1b", out)

    def test_shrinking_the_terminal_shows_the_part_of_the_picture_that_fits(self):
        self.make_archived_and_local()
        term = self.terminal()
        term.start([ZOK_BIN, "x", "T.ZOK"])
        before = term.wait_for(r"\[ Quit \]").split("\n")
        term.resize(60, 20)
        time.sleep(0.5)  # the program notices at its next look at the terminal
        want = [row[:60].rstrip() for row in before[:20]]
        deadline = time.time() + 5
        while [row.rstrip() for row in term.screen()[:20]] != want and time.time() < deadline:
            time.sleep(0.1)
        self.assertEqual([row.rstrip() for row in term.screen()[:20]], want)
        term.type("n")
        term.wait_exit()
        self.assert_terminal_usable(term)

    def test_long_paths_in_the_question_keep_their_file_names_inside_the_box(self):
        deep = "a_rather_long_directory_name/another_long_directory_name/and_a_third_one"
        for name in ("first_file_with_a_long_name.txt", "second_file_with_a_long_name.txt"):
            self.write(os.path.join(deep, name), "archived\n")
        self.assertEqual(0, self.zok("a", "-r", "L.ZOK", "a_rather_long_directory_name").code)
        term = self.terminal()
        term.start([ZOK_BIN, "x", "L.ZOK"])
        lines = []
        for _ in range(2):
            screen = term.wait_for(r"\[ Quit \]").split("\n")
            row = next(i for i, r in enumerate(screen) if "Overwrite" in r)
            lines.append(screen[row])
            self.assertRegex(screen[row], r"(?i)^ +║ .*\.TXT \? +║ *$")  # inside the frame
            self.assertEqual(screen[row].index("║"), screen[row - 1].index("╔"))
            term.type("y")
            time.sleep(0.3)
        self.assertIn("FIRST_FILE_WITH_A_LONG_NAME.TXT ?", (lines[0] + lines[1]).upper())
        self.assertIn("SECOND_FILE_WITH_A_LONG_NAME.TXT ?", (lines[0] + lines[1]).upper())
        self.assertEqual(term.wait_exit(), 0)
        self.assertNotRegex(term.text(), r"(?i)\.TX Ok|\.T Ok")  # the result does not cover the name


@unittest.skipIf(TMUX is None, "tmux is not installed")
class PasswordPromptTest(ScreenTestCase):
    def test_mismatch_box_leaves_piped_answers_alone(self):
        # After "Passwords do not match" the 1-second box must not take the next answer's
        # first byte: the second attempt then gives the password "sec" whole.
        self.write("F1.TXT", "secret data\n")
        self.write("answers", "one\ntwo\nsec\nsec\n")
        term = self.terminal()
        term.start([ZOK_BIN, "a", "-p", "N.ZOK", "F1.TXT"], stdin=self.path("answers"))
        self.assertEqual(term.wait_exit(), 0)
        self.assertEqual(0, self.zok("t", "-psec", "N.ZOK").code)
        self.assertEqual(3, self.zok("t", "-pec", "N.ZOK").code)


class PipedOutputTest(ZokTestCase):
    def run_with_pty_input(self, args, prompt, answer):
        """Runs zok with standard output on a pipe and a pseudo-terminal as input; waits
        until `prompt` has arrived on the pipe, then types `answer`."""
        master, slave = pty.openpty()
        proc = subprocess.Popen([ZOK_BIN, *args], stdin=slave, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=self.env, cwd=self.dir, start_new_session=True)
        os.close(slave)
        self.addCleanup(os.close, master)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        out = b""
        deadline = time.time() + 10
        while prompt not in out:
            ready, _, _ = select.select([proc.stdout], [], [], max(0.0, deadline - time.time()))
            if not ready:
                self.fail("%r never reached the pipe before the wait; got %r" % (prompt, out))
            chunk = os.read(proc.stdout.fileno(), 4096)
            if not chunk:
                self.fail("zok ended before asking: %r" % out)
            out += chunk
        os.write(master, answer)
        rest, _ = proc.communicate(timeout=20)
        return proc.returncode, out + rest

    def test_questions_and_prompts_reach_the_pipe_before_the_wait(self):
        self.make_archived_and_local()
        code, out = self.run_with_pty_input(["x", "T.ZOK"], b"Yes/No/All/Rename/Quit", b"y")
        self.assertEqual(code, 0, out)
        self.assertEqual(self.read("F1.TXT").decode(), "archived\n")
        code, out = self.run_with_pty_input(["l", "-p", "T.ZOK"], b"Enter password: ", b"\x1b")
        self.assertEqual(code, 255, out)

    def test_cancelled_or_unanswered_password_writes_nothing(self):
        self.write("F1.TXT", "secret data\n")
        for name, answers in [("ended input", b""), ("Esc", b"\x1b"), ("Esc after typing", b"abc\x1b")]:
            with self.subTest(name):
                r = self.zok("a", "-p", "N.ZOK", "F1.TXT", stdin=answers)
                self.assertEqual(r.code, 255, r.text)
                self.assertFalse(os.path.exists(self.path("N.ZOK")))

    def test_print_puts_only_member_data_on_stdout(self):
        self.write("F1.TXT", "first\n")
        self.write("F2.TXT", b"\x00\x01binary\xff")
        self.assertEqual(0, self.zok("a", "T.ZOK", "F1.TXT", "F2.TXT").code)
        r = self.zok("p", "T.ZOK", "F1.TXT", "F2.TXT")
        self.assertEqual(r.code, 0)
        self.assertEqual(r.out, b"first\n\x00\x01binary\xff")
        self.assertIn(b"ZOK 1.0", r.err)
        self.assertIn(b"Printing F1.TXT", r.err)
        self.assertIn(b"All OK", r.err)

    def test_failing_standard_output_ends_with_the_write_error_code(self):
        self.write("F1.TXT", "archived\n")
        self.assertEqual(0, self.zok("a", "T.ZOK", "F1.TXT").code)
        commands = [("l", "T.ZOK"), ("v", "T.ZOK"), ("t", "T.ZOK"), ("p", "T.ZOK"), ("-?",)]
        for args in commands:
            with self.subTest(args=args, out="/dev/full"), open("/dev/full", "wb") as full:
                proc = subprocess.run([ZOK_BIN, *args], stdout=full, stderr=subprocess.PIPE,
                                      stdin=subprocess.DEVNULL, env=self.env, cwd=self.dir, timeout=30)
                self.assertEqual(proc.returncode, 5)
                self.assertIn(b"Write error", proc.stderr)
            with self.subTest(args=args, out="closed pipe"):
                read_end, write_end = os.pipe()
                os.close(read_end)  # the reader has gone, as after `| head`
                proc = subprocess.run([ZOK_BIN, *args], stdout=write_end, stderr=subprocess.PIPE,
                                      stdin=subprocess.DEVNULL, env=self.env, cwd=self.dir, timeout=30)
                os.close(write_end)
                self.assertEqual(proc.returncode, 5)
                self.assertNotIn(b"rror", proc.stderr)  # quietly (p's own lines are on stderr)
                if args[0] != "p":
                    self.assertEqual(proc.stderr, b"")

    def test_named_file_that_does_not_exist_is_reported(self):
        self.write("F1.TXT", "here\n")
        r = self.zok("a", "N.ZOK", "F1.TXT", "MISSING.TXT", "sub/GONE.TXT", "*.none")
        self.assertEqual(r.code, 1, r.text)
        self.assertIn("Cannot find MISSING.TXT", r.text)
        self.assertIn("Cannot find sub/GONE.TXT", r.text)
        self.assertNotIn("none", r.text)  # a wildcard that matches nothing is no error
        self.assertEqual(0, self.zok("t", "N.ZOK").code)
        r = self.zok("a", "N.ZOK", "F1.TXT")
        self.assertEqual(r.code, 0, r.text)
        # Reading commands: a plain name that selects no member, also beside a wildcard that
        # selects the same member as another plain name.
        for args in (["t", "N.ZOK", "F1.TXT", "MISSING.TXT"], ["x", "-o+", "N.ZOK", "*.TXT", "F1.TXT", "MISSING.TXT"]):
            with self.subTest(args=args):
                r = self.zok(*args)
                self.assertEqual(r.code, 1, r.text)
                self.assertIn("Cannot find MISSING.TXT", r.text)
                self.assertNotIn("Cannot find F1.TXT", r.text)
        self.assertEqual(0, self.zok("t", "N.ZOK", "*.TXT", "F1.TXT").code)

    def test_archive_updated_by_another_zok_is_in_use(self):
        self.write("F1.TXT", "here\n")
        self.assertEqual(0, self.zok("a", "T.ZOK", "F1.TXT").code)
        with open(self.path("T.ZOK"), "rb+") as held:
            fcntl.flock(held, fcntl.LOCK_EX)  # as another update holds it
            r = self.zok("a", "T.ZOK", "F1.TXT")
        self.assertNotEqual(r.code, 0)
        self.assertIn("T.ZOK is in use", r.text)
        self.assertNotIn("Cannot open", r.text)

    def test_disk_paths_are_shown_with_slashes(self):
        self.write("d1/d2/C.TXT", "deep\n")
        self.assertEqual(0, self.zok("a", "-r", "T.ZOK", "d1").code)
        r = self.zok("x", "T.ZOK", "out/")
        self.assertEqual(r.code, 0, r.text)
        self.assertRegex(r.text, r"(?i)Creating +out/D1/D2 +Ok")
        self.assertRegex(r.text, r"(?i)Extracting +out/D1/D2/C\.TXT +Ok")
        self.assertIn("d1\\d2", self.zok("v", "T.ZOK").text.lower())  # stored names as stored


if __name__ == "__main__":
    unittest.main()
