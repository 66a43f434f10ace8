"""test_viewer_screen - the built-in viewer and the help pages in a real terminal, reached from
the shell's directory panel: text wrapped and unwrapped, hex mode, the end-of-line cycle, the
search with its highlight and its failure, moving, a 60-row terminal, the external viewer given
a hostile file name, and the screen put back after each."""
import os
import re
import time
import unittest

from test_shell import ShellTestCase
from tmuxterm import TMUX
from zoktest import setup_record, wait_until

LONG = b"".join(b"%d" % (i % 10) for i in range(100))  # 0123456789 ten times
TEXT = b"first line\n\tindented\n" + LONG + b"\n" + b"".join(b"line %d\n" % i for i in range(4, 61)) + \
    b"xx ABC yy\nlast line\n"


@unittest.skipIf(TMUX is None, "tmux is not installed")
class ViewerScreenTest(ShellTestCase):
    def view(self, rows=25, name="notes", data=TEXT):
        if data is not None:  # None: the test made the file
            self.write(name + ".txt", data)
        term = self.shell(rows=rows)
        term.type(name)  # the quick search, ended by a key that does nothing here
        term.keys("Left")
        wait_until(lambda: "Looking for name" not in term.text(), timeout=5)
        time.sleep(0.2)
        self.panel = term.text()
        term.keys("M-F3")
        term.wait_for(r"View  %s\.txt +Col 0 +0%%" % name)  # the percentage comes after the page
        return term

    def leave(self, term):
        term.keys("Escape")
        term.wait_for("10Quit")
        wait_until(lambda: term.text() == self.panel, timeout=5)
        self.assertEqual(term.text(), self.panel)  # the panel as it was
        self.quit(term)

    def test_wrapped_unwrapped_hex_and_the_end_of_line_cycle(self):
        term = self.view()
        rows = term.screen()
        self.assertEqual(rows[1].rstrip(), "first line")
        self.assertEqual(rows[2].rstrip(), "        indented")
        self.assertEqual(rows[3], LONG[:80].decode())
        self.assertEqual(rows[4].rstrip(), LONG[80:].decode())
        self.assertTrue(rows[24].startswith("1Help   2Unwrap 3       4Hex    5       6CR/LF  7Search"))
        term.click(9, 24)  # the key bar: F2
        term.wait_for("2Wrap  ")
        term.keys("C-Right")
        term.wait_for("Col 40")
        term.wait_for(r"(?m)^%s *$" % LONG[40:].decode())  # characters 41 to 100
        rows = term.screen()
        self.assertEqual(rows[3].rstrip(), LONG[40:].decode())
        self.assertIn("2Wrap  ", rows[24])
        term.keys("Right")
        term.wait_for("Col 41")
        term.keys("Left", "Left")
        term.wait_for("Col 39")
        term.keys("F4")
        term.wait_for("4Text")
        term.wait_for(r"(?m)^00000010:  ")
        rows = term.screen()
        self.assertTrue(rows[1].startswith("00000000:  66 69 72 73 74 20 6C 69 │ 6E 65 0A 09"))
        self.assertTrue(rows[2].startswith("00000010:  "), rows[2])
        term.keys("F4")
        term.wait_for("4Hex")
        for label in ("6CR    ", "6LF    ", "6CR/LF "):
            term.keys("F6")
            term.wait_for(re.escape(label))
        self.leave(term)

    def test_search_highlight_not_found_home_and_end(self):
        term = self.view()
        term.keys("F7")
        term.wait_for("Search")
        term.type("abc")
        term.keys("Enter")
        term.wait_for(r"(?m)^xx ABC yy")
        self.assertEqual(term.screen()[1].rstrip(), "xx ABC yy")  # the match's line on top
        coloured = term.screen(escapes=True)[1]
        self.assertIn("\x1b[30m\x1b[46mABC\x1b[96m\x1b[44m yy", coloured)  # black on cyan, then the page's colours
        term.keys("Home")
        term.wait_for(r"(?m)^first line")
        term.keys("F7")
        term.wait_for("Search")
        term.type("nowhere")  # typing replaces the text offered
        term.keys("Enter")
        term.wait_for("Search string not found")
        term.wait_for(r"(?m)^first line", timeout=5)  # back where the search began
        wait_until(lambda: "Search string not found" not in term.text(), timeout=5)
        self.assertNotIn("Search string not found", term.text())
        term.keys("End")
        term.wait_for(r"(?m)^last line")
        self.assertIn("100%", term.screen()[0])
        term.keys("Home")
        term.wait_for(r"(?m)^first line")
        self.assertIn("  0%", term.screen()[0])
        self.leave(term)

    def test_esc_stops_a_search_through_a_vast_file(self):
        # 3 GB of zeros behind a first line (a sparse file): searching it whole takes
        # many seconds, and Esc brings back the page where the search began at once.
        self.write("vast.txt", b"first line\n")
        os.truncate(self.path("vast.txt"), 3 << 30)
        term = self.view(name="vast", data=None)
        term.keys("F7")
        term.wait_for("Search")
        term.type("nowhere")
        term.keys("Enter")
        time.sleep(0.5)
        term.keys("Escape")
        term.wait_for(r"(?m)^first line", timeout=3)
        time.sleep(0.3)
        self.assertNotIn("Search string not found", term.text())
        self.assertTrue(term.screen()[24].startswith("1Help   2Unwrap"))
        self.leave(term)

    def test_sixty_rows(self):
        term = self.view(rows=60)
        rows = term.screen()
        self.assertTrue(rows[59].startswith("1Help   2Unwrap"))
        self.assertEqual(rows[58].rstrip(), "line 57")
        term.keys("PageDown")
        term.wait_for(r"(?m)^line 60")
        self.assertEqual(term.screen()[1].rstrip(), "line 57")  # 57 lines further
        term.keys("Home", "F4")
        term.wait_for("4Text")
        term.wait_for(r"(?m)^00000010:  ")
        self.assertTrue(term.screen()[2].startswith("00000010:  "))
        self.leave(term)

    def test_resize_redraws_the_viewer_and_then_the_panel(self):
        term = self.view()
        term.resize(80, 30)
        term.rows = 30
        wait_until(lambda: term.screen()[29].startswith("1Help   2Unwrap"))
        rows = term.screen()
        self.assertTrue(rows[29].startswith("1Help   2Unwrap"), term.text())
        self.assertIn("View  notes.txt", rows[0])
        self.assertEqual(rows[28].rstrip(), "line 27")  # 28 rows of the page now
        term.keys("Escape")
        wait_until(lambda: "10Quit" in term.screen()[29])
        self.assertIn("10Quit", term.screen()[29])
        self.quit(term)

    def test_help_pages_and_the_panel_restored(self):
        term = self.shell()
        panel = term.text()
        term.keys("F1")
        term.wait_for("Page 1 of 2")
        self.assertIn("File functions", term.text())
        self.assertIn("F8   Delete from archive", term.text())
        term.keys("PageDown")
        term.wait_for("Page 2 of 2")
        self.assertIn("Alt-J   OS shell", term.text())
        term.click(40, 10)  # the left button turns the page
        term.wait_for("Page 1 of 2")
        term.click(40, 10, button=2)  # the right one leaves
        term.wait_for("10Quit")
        time.sleep(0.2)
        self.assertEqual(term.text(), panel)
        self.quit(term)

    def test_external_viewer_with_a_hostile_name(self):
        self.write("$(touch PWNED).txt", b"hostile content\n")
        term = self.shell(config=setup_record(viewer=b"cat >viewed.out"))
        term.type("$")
        term.keys("F3")
        wait_until(lambda: os.path.exists(self.path("viewed.out")))
        term.wait_for("10Quit")
        time.sleep(0.2)
        with open(self.path("viewed.out"), "rb") as f:
            self.assertEqual(f.read(), b"hostile content\n")
        self.assertFalse(os.path.exists(self.path("PWNED")))
        self.quit(term)


if __name__ == "__main__":
    unittest.main()
