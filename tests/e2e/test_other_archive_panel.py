"""test_other_archive_panel - ZIP, ARJ and LHA archives in the shell's archive panel: their
members read from the formats' own headers, the information pane and key bar showing only what
such an archive has, and extraction, test, delete and view handed to the formats' own programs
(zip/unzip, arj, lhasa/jlha), with a member name that a command interpreter would run kept as
one plain name."""
import os
import re
import shutil
import subprocess
import unittest

from test_archive_panel import ArchivePanelTestCase
from test_console_screen import ScreenTestCase
from zoktest import wait_until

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


# format: (program making it from a list of files, programs that read it, its lister)
FORMATS = {
    "zip": (["zip", "-q"], ["unzip", "zip"], ["unzip", "-Z1"]),
    "arj": (["arj", "a", "-y"], ["arj"], ["arj", "l"]),
    "lzh": (["jlha", "a"], ["lhasa", "jlha"], ["lhasa", "l"]),
}
TITLES = {"zip": "ZIP archive", "arj": "ARJ archive", "lzh": "LZH archive"}
KINDS = {"zip": "ZIP Arch.", "arj": "ARJ Arch.", "lzh": "LZH Arch."}


@unittest.skipIf(any(shutil.which(p) is None for _m, progs, _l in FORMATS.values() for p in progs),
                 "zip, unzip, arj, lhasa or jlha is not installed (scripts/install-deps.sh)")
class OtherFormatOperationsTest(ArchivePanelTestCase):
    """Test, delete and view on each other format, and what its panel shows."""

    def setUp(self):
        ScreenTestCase.setUp(self)
        # Every program the shell starts goes through a wrapper that logs its arguments.
        self.bin = self.path("bin")
        os.makedirs(self.bin)
        self.log = self.path("calls.log")
        for progs in FORMATS.values():
            for prog in progs[1]:
                wrapper = os.path.join(self.bin, prog)
                with open(wrapper, "w") as f:
                    f.write('#!/bin/sh\necho "%s $*" >> %s\nexec %s "$@"\n' % (prog, self.log, shutil.which(prog)))
                os.chmod(wrapper, 0o755)

    def make(self, kind):
        self.write("docs/notes.txt", b"plain notes\n" * 40)
        self.write("docs/other.txt", b"other\n")
        subprocess.run(FORMATS[kind][0] + ["t." + kind, "docs/notes.txt", "docs/other.txt"], cwd=self.dir,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.path("docs"))
        return "t." + kind

    def open_docs(self, kind):
        name = self.make(kind)
        term = self.shell(env={"PATH": self.bin + ":" + os.environ["PATH"]})
        self.open_archive(term, name)
        term.wait_for(TITLES[kind])
        term.keys("Down", "Enter")
        term.wait_for(r":\\docs ")
        return term

    def calls(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return f.read().splitlines()

    def wait_call(self, prefix):
        if not wait_until(lambda: any(c.startswith(prefix) for c in self.calls())):
            self.fail("%r was never run: %r" % (prefix, self.calls()))

    def test_information_pane_shows_only_what_the_format_has(self):
        for kind in FORMATS:
            with self.subTest(kind=kind):
                term = self.open_docs(kind)
                pane = [line[56:79].rstrip() for line in term.screen()[4:20]]
                self.assertRegex(pane[0], r"^%s +t\.%s$" % (re.escape(KINDS[kind]), kind))
                self.assertEqual([p.split("  ")[0] for p in pane[1:4]], ["Main comment", "File comments", "Passwords"])
                self.assertRegex(pane[4], r"^Files +2$")  # no dictionary: the format has none of ours
                text = "\n".join(pane)
                for absent in ("Dictionary", "Recovery data", "Lock", "Auth. verif.", "Archive type"):
                    self.assertNotIn(absent, text)
                term.keys("Down")
                self.wait_status(term, "notes.txt")
                self.assertEqual(self.method_field(term), "-------     ")  # nor a method
                self.quit(term)
                os.remove(self.path("t." + kind))

    def test_test_delete_and_view_go_to_the_formats_programs(self):
        readers = {"zip": "unzip", "arj": "arj", "lzh": "lhasa"}
        deleters = {"zip": "zip", "arj": "arj", "lzh": "jlha"}
        for kind in FORMATS:
            with self.subTest(kind=kind):
                if os.path.exists(self.log):
                    os.remove(self.log)
                term = self.open_docs(kind)
                term.keys("Down")
                self.wait_status(term, "notes.txt")
                term.keys("F3")  # view: extracted into a temporary directory, shown, removed
                term.wait_for(r"View  notes\.txt")
                term.wait_for(r"plain notes\n *plain notes")
                term.keys("Escape")
                self.wait_back_in_archive(term)
                self.assertEqual([f for f in os.listdir(self.dir) if f.startswith("$ZOK$_")], [])
                term.keys("F2")  # test: the reader runs on the member, the panel comes back
                self.wait_call(readers[kind] + " ")
                self.wait_back_in_archive(term)
                self.assertTrue(any("notes.txt" in c for c in self.calls() if c.startswith(readers[kind] + " ")),
                                self.calls())
                # The panel may still be giving the terminal back when the reader ends: a
                # key sent then goes to the reader, so Down is repeated until it lands
                # (other.txt is the last entry, a second Down keeps it).
                if not wait_until(lambda: term.keys("Down") or wait_until(
                        lambda: self.status(term) == "other.txt", timeout=2), timeout=10):
                    self.fail("status line never showed 'other.txt':\n%s" % term.text())
                term.keys("F8")  # delete: the member goes, the panel shows the rest
                term.wait_for(r"Delete 1 file\. Are you sure \?")
                term.keys("Enter")
                self.wait_call(deleters[kind] + " ")
                self.wait_back_in_archive(term)
                self.wait_entries(term, ["..", "notes    txt"])
                self.quit(term)
                listing = subprocess.run(FORMATS[kind][2] + ["t." + kind], cwd=self.dir, capture_output=True,
                                         text=True).stdout
                self.assertIn("notes.txt", listing)
                self.assertNotIn("other.txt", listing)
                self.assertEqual([f for f in os.listdir(self.dir) if f.startswith("$ZOK$_")], [])
                os.remove(self.path("t." + kind))


if __name__ == "__main__":
    unittest.main()
