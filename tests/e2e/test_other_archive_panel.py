"""test_other_archive_panel - ZIP and ARJ archives in the shell's archive panel: their members
read from the formats' own headers, and extraction handed to the formats' own programs (zip,
arj), with a member name that a command interpreter would run kept as one plain name."""
import os
import shutil
import subprocess
import unittest

from test_archive_panel import ArchivePanelTestCase
from test_console_screen import ScreenTestCase

HOSTILE = "$(touch PWNED).txt"
PROGRAMS = {"zip": ["zip", "-q", "-r"], "arj": ["arj", "a", "-r", "-y"]}


@unittest.skipIf(shutil.which("zip") is None or shutil.which("unzip") is None or shutil.which("arj") is None,
                 "zip, unzip or arj is not installed")
class OtherArchivePanelTest(ArchivePanelTestCase):
    def setUp(self):
        ScreenTestCase.setUp(self)  # no archive of our own format is needed here

    def make(self, kind):
        """t.<kind> made by that format's program from docs/ (one plain, one hostile name)."""
        self.write("docs/notes.txt", b"plain notes\n" * 40)
        self.write("docs/" + HOSTILE, b"hostile\n")
        archive = self.path("t." + kind)
        subprocess.run(PROGRAMS[kind] + [archive, "docs"], cwd=self.dir, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.path("docs"))
        return "t." + kind

    def browse(self, kind, title):
        name = self.make(kind)
        term = self.shell()
        self.open_archive(term, name)
        term.wait_for(title)
        term.keys("Down", "Enter")
        term.wait_for(r":\\docs ")
        screen = term.text()
        self.assertIn("notes    txt│       480│", screen)  # name and unpacked size
        return term

    def test_browse_and_extract(self):
        # (format, title, key, expected file): F4 keeps the path, F6 drops it.
        for kind, title, key, want in (("zip", r"ZIP archive", "F4", "docs/notes.txt"),
                                       ("arj", r"ARJ archive", "F6", "notes.txt")):
            with self.subTest(kind=kind):
                term = self.browse(kind, title)
                term.keys("Down", "Down")  # sorted by name: the hostile member, then notes.txt
                self.wait_status(term, "notes.txt")
                term.keys(key)
                self.wait_file(want, 480)
                self.wait_back_in_archive(term)
                self.quit(term)
                with open(self.path(want), "rb") as fh:
                    self.assertEqual(b"plain notes\n" * 40, fh.read())
                for f in os.listdir(self.dir):
                    if f not in ("t." + kind,) and not f.startswith("."):
                        p = self.path(f)
                        shutil.rmtree(p) if os.path.isdir(p) else os.remove(p)
                os.remove(self.path("t." + kind))

    def test_hostile_member_name_is_extracted_as_a_plain_name(self):
        for kind, title in (("zip", r"ZIP archive"), ("arj", r"ARJ archive")):
            with self.subTest(kind=kind):
                term = self.browse(kind, title)
                term.keys("Down")
                self.wait_status(term, HOSTILE)
                term.keys("F6")
                self.wait_file(HOSTILE, 8)
                self.wait_back_in_archive(term)
                self.quit(term)
                self.assertFalse(os.path.exists(self.path("PWNED")))
                os.remove(self.path(HOSTILE))
                os.remove(self.path("t." + kind))


if __name__ == "__main__":
    unittest.main()
