"""test_comments_screen - comments in a real terminal (tmux): the comment editor of c, a comment
typed at the terminal for -z, the archive comment drawn on the screen with its ANSI sequences,
and comment text that must not reach the terminal as control sequences."""
import os
import unittest

from reference import blocks, reader, writer
from tmuxterm import TMUX, TmuxTerm
from zoktest import ZOK_BIN, ZokTestCase


@unittest.skipIf(TMUX is None, "tmux is not installed")
class CommentScreenTest(ZokTestCase):
    def terminal(self, rows=25):
        term = TmuxTerm(80, rows, cwd=self.dir, env={"ZOK_NO_CONFIG": "1", "ZOK_PROGRAM_DIR": self.progdir})
        self.addCleanup(term.close)
        return term

    def make(self, comment=None):
        data = writer.archive([writer.Item("A.TXT", b"alpha\n"), writer.Item("B.TXT", b"beta\n")], comment=comment)
        self.write("ARCH.ZOK", data)
        return data

    def comment(self):
        a = blocks.Archive(self.read("ARCH.ZOK"))
        self.assertEqual(a.all_problems(), [])
        if a.main.comment is None:
            return None
        self.assertEqual(reader.comment_problems(a.main.comment), [])
        return reader.comment_text(a.main.comment)

    def test_editor_lines_and_f10(self):
        self.make()
        term = self.terminal()
        term.start([ZOK_BIN, "c", "ARCH"])
        term.wait_for(r"Enter comment for ARCH\.ZOK\. F10 - done\. Esc - cancel\.")
        term.type("first line")
        term.keys("Enter")
        term.type("second")
        term.keys("F10")
        self.assertEqual(term.wait_exit(), 0)
        self.assertEqual(self.comment(), b"first line\r\nsecond")

    def test_f10_at_once_deletes_and_esc_leaves_the_archive_untouched(self):
        self.make(comment=b"old comment\r\n")
        before = self.read("ARCH.ZOK")
        term = self.terminal()
        term.start([ZOK_BIN, "c", "ARCH"])
        term.wait_for("Press any key")  # the old comment is shown first
        self.assertIn("old comment", term.text())
        term.keys("Space")
        term.wait_for("Enter comment for")
        term.type("not kept")
        term.keys("Escape")
        self.assertEqual(term.wait_exit(), 0)
        self.assertEqual(self.read("ARCH.ZOK"), before)
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith("$ZOK$")], [])

        term = self.terminal()
        term.start([ZOK_BIN, "c", "ARCH"])
        term.wait_for("Press any key")
        term.keys("Space")
        term.wait_for("Enter comment for")
        term.keys("F10")
        self.assertEqual(term.wait_exit(), 0)
        self.assertIsNone(self.comment())

    def test_comment_typed_at_the_terminal(self):
        self.make()
        term = self.terminal()
        term.start([ZOK_BIN, "c", "ARCH", "-z"])
        term.wait_for("Press Ctrl-Z and Enter when done")
        term.type("typed text")
        term.keys("Enter")
        term.type("morx")
        term.keys("BSpace")
        term.type("e")
        term.keys("Enter", "C-z", "Enter")
        self.assertEqual(term.wait_exit(), 0)
        self.assertEqual(self.comment(), b"typed text\r\nmore\r\n")

    def test_ansi_comment_is_drawn_on_the_screen(self):
        art = b"\x1b[2J\x1b[5;20H\x1b[1;33;44mCENTRE\x1b[0m\x1b[10;1Hleft\x1b]0;PWNED\x07"
        self.make(comment=art)
        term = self.terminal()
        term.start([ZOK_BIN, "t", "ARCH"])
        term.wait_for("Press any key")
        rows = term.screen()
        self.assertEqual(rows[4][19:25], "CENTRE")
        self.assertTrue(rows[9].startswith("left\u2190]0;PWNED"), rows[9])  # ESC shown as its glyph
        self.assertNotEqual(term.pane("pane_title"), "PWNED")
        term.keys("Space")
        self.assertEqual(term.wait_exit(), 0)

    def test_several_archives_go_on_without_a_key(self):
        self.make(comment=b"first archive note")
        os.rename(self.path("ARCH.ZOK"), self.path("ONE.ZOK"))
        self.make(comment=b"second archive note")
        term = self.terminal()
        term.start([ZOK_BIN, "t", "*.ZOK"])
        term.wait_for("Operation continued")
        self.assertEqual(term.wait_exit(timeout=10), 0)

    def test_comment_on_a_terminal_in_stdout_mode_is_harmless(self):
        self.make(comment=b"one\x1b]0;PWNED\x07two\x1b[2J\r\nthree\r\n")
        term = self.terminal()
        term.start([ZOK_BIN, "l", "ARCH"])
        self.assertEqual(term.wait_exit(), 0)
        text = term.text()
        self.assertIn("one_]0;PWNED_two_[2J", text)
        self.assertIn("A.TXT", text)
        self.assertNotEqual(term.pane("pane_title"), "PWNED")


if __name__ == "__main__":
    unittest.main()
