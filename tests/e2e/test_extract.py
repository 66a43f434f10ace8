"""End-to-end tests of e, x, t and p on archives written by the test-side writer (stored members)."""
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import time
import unittest

import zokarchive as za
from zoktest import BREAK_SHIM, ZOK_BIN, Terminal, ZokTestCase


def read_until(proc, text, timeout):
    """Reads proc's standard output until text has appeared; returns what was read."""
    seen = b""
    deadline = time.time() + timeout
    while text not in seen:
        left = deadline - time.time()
        if left <= 0 or proc.poll() is not None:
            raise AssertionError("%r never appeared; output so far: %r" % (text, seen))
        ready, _w, _x = select.select([proc.stdout], [], [], left)
        if ready:
            chunk = os.read(proc.stdout.fileno(), 65536)
            if not chunk:
                raise AssertionError("output ended before %r: %r" % (text, seen))
            seen += chunk
    return seen


class ExtractCase(ZokTestCase):
    def make(self, name, members, flags=0):
        return self.write(name, za.archive(members, flags))

    def files_below(self, top):
        found = []
        for root, dirs, files in os.walk(self.path(top)):
            for f in files + [d for d in dirs if os.path.islink(os.path.join(root, d))]:
                found.append(os.path.relpath(os.path.join(root, f), self.path(top)))
        return sorted(found)


class Selection(ExtractCase):
    MEMBERS = [
        ("README", b"plain readme"),
        ("README.TXT", b"root text"),
        ("B.TXT", b"bee"),
        ("DOCS\\README.TXT", b"docs text"),
        ("DOCS\\SUB\\A.TXT", b"deep"),
        ("DOCS\\NOTES.DOC", b"doc"),
    ]

    def setUp(self):
        super().setUp()
        self.make("ARCH.ZOK", [za.Member(n, d) for n, d in self.MEMBERS])
        os.mkdir(self.path("out"))

    def test_masks_select_as_extraction_rules_say(self):
        cases = [
            ([], ["B.TXT", "DOCS/NOTES.DOC", "DOCS/README.TXT", "DOCS/SUB/A.TXT", "README", "README.TXT"]),
            (["*"], ["README"]),
            (["*.TXT"], ["B.TXT", "DOCS/README.TXT", "DOCS/SUB/A.TXT", "README.TXT"]),
            (["readme.txt"], ["README.TXT"]),               # a plain name: root only, any case
            (["DOCS\\*.TXT"], ["DOCS/README.TXT", "DOCS/SUB/A.TXT"]),
            (["DOCS\\README.TXT"], ["DOCS/README.TXT"]),
            (["R?ADME"], ["README"]),
            (["*.TXT", "-xB.TXT"], ["DOCS/README.TXT", "DOCS/SUB/A.TXT", "README.TXT"]),
            (["A.TXT"], []),                                # not in the root
        ]
        for masks, expect in cases:
            with self.subTest(masks=masks):
                dest = "out%d" % len(os.listdir(self.path("out")))
                os.mkdir(self.path("out", dest))
                switches = [m for m in masks if m.startswith("-")]
                names = [m for m in masks if not m.startswith("-")]
                r = self.zok("x", "-y", *switches, "ARCH.ZOK", *names, "out\\%s\\" % dest)
                self.assertEqual(self.files_below("out/" + dest), expect, r.text)
                self.assertEqual(r.code, 0 if expect else 1, r.text)
                if not expect:
                    self.assertIn("No files", r.text)

    def test_a_plain_name_prefers_the_member_of_its_exact_spelling(self):
        # Names keep their case, so an archive can hold both spellings; a name typed as one
        # of them selects that member, a name of neither spelling the first in any case.
        self.make("CASE.ZOK", [za.Member("D\\A.TXT", b"upper"), za.Member("D\\a.txt", b"lower"),
                               za.Member("N.TXT", b"only")])
        cases = [("D\\a.txt", {"a.txt": b"lower"}), ("D\\A.TXT", {"A.TXT": b"upper"}),
                 ("d\\A.txt", {"A.TXT": b"upper"}), ("n.txt", {"N.TXT": b"only"})]
        for mask, expect in cases:
            with self.subTest(mask=mask):
                dest = self.path("out", "c%d" % len(os.listdir(self.path("out"))))
                os.mkdir(dest)
                r = self.zok("e", self.path("CASE.ZOK"), mask, cwd=dest)
                self.assertEqual(r.code, 0, r.text)
                self.assertEqual({n: open(os.path.join(dest, n), "rb").read() for n in os.listdir(dest)}, expect)

    def test_e_drops_paths_and_x_keeps_them(self):
        r = self.zok("e", "ARCH.ZOK", "DOCS\\README.TXT", "out\\")
        self.assertEqual(r.code, 0, r.text)
        self.assertEqual(self.read("out/README.TXT"), b"docs text")
        self.assertFalse(os.path.exists(self.path("out/DOCS")))
        r = self.zok("x", "ARCH.ZOK", "DOCS\\SUB\\A.TXT", "out\\")
        self.assertEqual(r.code, 0, r.text)
        self.assertEqual(self.read("out/DOCS/SUB/A.TXT"), b"deep")
        self.assertRegex(r.text, r"Creating +out/DOCS +Ok")  # a disk path, with '/'
        self.assertIn("All OK", r.text)

    def test_destination_named_with_or_without_separator(self):
        # An existing directory, also through a symbolic link of the user's own, is the
        # destination whether or not a separator ends it.
        os.mkdir(self.path("real"))
        os.symlink("real", self.path("link"))
        for dest in ("out", "out/", "link", "link\\"):
            with self.subTest(dest=dest):
                for d in ("out", "real"):
                    shutil.rmtree(self.path(d))
                    os.mkdir(self.path(d))
                r = self.zok("e", "ARCH.ZOK", "B.TXT", dest)
                self.assertEqual(r.code, 0, r.text)
                self.assertEqual(self.read(("real" if dest.startswith("link") else "out") + "/B.TXT"), b"bee")

    def test_times_and_read_only_attribute_are_set(self):
        self.make("ATTR.ZOK", [za.Member("RO.TXT", b"ro", attr=za.ATTR_ARCHIVE | za.ATTR_READONLY)])
        r = self.zok("x", "ATTR.ZOK", "out\\")
        self.assertEqual(r.code, 0, r.text)
        st = os.stat(self.path("out/RO.TXT"))
        self.assertEqual(st.st_mode & 0o222, 0)
        import time
        self.assertEqual(time.localtime(st.st_mtime)[:6], (2021, 6, 15, 12, 30, 10))


class ScreenMode(ExtractCase):
    def test_overwrite_question_on_the_work_screen(self):
        self.make("ARCH.ZOK", [za.Member("A.TXT", b"alpha"), za.Member("B.TXT", b"beta")])
        self.write("out/B.TXT", b"old")
        with Terminal(self, "x", "ARCH.ZOK", "out\\", rows=25) as t:
            t.wait_for("Overwrite out")
            self.assertIn("File already exists", t.screen())
            t.send("y")
            self.assertEqual(t.exit_code(), 0, t.screen())
        self.assertEqual(self.read("out/B.TXT"), b"beta")
        self.assertEqual(self.read("out/A.TXT"), b"alpha")


class FreshenUpdate(ExtractCase):
    def test_f_and_u_compare_times(self):
        self.make("ARCH.ZOK", [za.Member("OLD.TXT", b"new"), za.Member("SAME.TXT", b"new"),
                               za.Member("NEWER.TXT", b"new"), za.Member("ABSENT.TXT", b"new"),
                               za.directory("NEWDIR")])
        os.mkdir(self.path("out"))
        member_time = 1623760210  # 2021-06-15 12:30:10 local, the writer's default
        import time
        member_time = time.mktime((2021, 6, 15, 12, 30, 10, 0, 0, -1))
        for name, t in (("OLD.TXT", member_time - 3600), ("SAME.TXT", member_time), ("NEWER.TXT", member_time + 3600)):
            self.write("out/" + name, b"disk")
            os.utime(self.path("out", name), (t, t))
        # -f neither creates a missing file nor makes a missing directory; -u does both.
        cases = [("-f", {"OLD.TXT": b"new", "SAME.TXT": b"disk", "NEWER.TXT": b"disk", "ABSENT.TXT": None}, False),
                 ("-u", {"OLD.TXT": b"new", "SAME.TXT": b"disk", "NEWER.TXT": b"disk", "ABSENT.TXT": b"new"}, True)]
        for switch, expect, new_dir in cases:
            with self.subTest(switch=switch):
                if os.path.exists(self.path("out/ABSENT.TXT")):
                    os.remove(self.path("out/ABSENT.TXT"))
                self.write("out/OLD.TXT", b"disk")
                os.utime(self.path("out/OLD.TXT"), (member_time - 3600, member_time - 3600))
                r = self.zok("x", "-y", switch, "ARCH.ZOK", "out\\")
                for name, content in expect.items():
                    exists = os.path.exists(self.path("out", name))
                    self.assertEqual(self.read("out/" + name) if exists else None, content, name + r.text)
                self.assertEqual(os.path.isdir(self.path("out/NEWDIR")), new_dir, r.text)
                self.assertEqual("Creating    out/NEWDIR" in r.text, new_dir, r.text)


class Checks(ExtractCase):
    def setUp(self):
        super().setUp()
        self.make("GOOD.ZOK", [za.Member("A.TXT", b"alpha"), za.Member("B.TXT", b"beta")])
        self.make("BAD.ZOK", [za.Member("A.TXT", b"alpha"), za.Member("B.TXT", b"beta", file_crc=0x12345678)])
        os.mkdir(self.path("out"))

    def test_t_exit_codes_and_totals(self):
        r = self.zok("t", "GOOD.ZOK")
        self.assertEqual(r.code, 0, r.text)
        self.assertIn("Testing archive GOOD.ZOK", r.text)
        self.assertRegex(r.text, r"Testing +A\.TXT +Ok")
        self.assertIn("All OK", r.text)
        r = self.zok("t", "BAD.ZOK")
        self.assertEqual(r.code, 3, r.text)
        self.assertRegex(r.text, r"B\.TXT +: CRC failed")
        self.assertIn("Total errors: 1", r.text)
        self.assertNotIn("All OK", r.text)
        self.assertEqual(os.listdir(self.path("out")), [])

    def test_crc_failure_deletes_unless_kb(self):
        r = self.zok("x", "BAD.ZOK", "out\\")
        self.assertEqual(r.code, 3, r.text)
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["A.TXT"])
        r = self.zok("x", "-y", "-kb", "BAD.ZOK", "out\\")
        self.assertEqual(r.code, 3, r.text)
        self.assertEqual(self.read("out/B.TXT"), b"beta")

    def test_old_layout_uses_its_16_bit_sum(self):
        self.write("OLD.ZOK", za.old_archive([("GOOD.TXT", b"old data"), ("BAD.TXT", b"bad", 0x1234)]))
        r = self.zok("x", "OLD.ZOK", "out\\")
        self.assertEqual(r.code, 3, r.text)
        self.assertEqual(self.read("out/GOOD.TXT"), b"old data")
        self.assertRegex(r.text, r"BAD\.TXT +: CRC failed")
        self.assertFalse(os.path.exists(self.path("out/BAD.TXT")))

    def test_unknown_method_and_not_an_archive(self):
        self.make("OLDVER.ZOK", [za.Member("V10.TXT", b"x", unp_ver=10), za.Member("OK.TXT", b"ok")])
        self.write("JUNK.ZOK", b"this is no archive at all")
        r = self.zok("x", "OLDVER.ZOK", "out\\")
        self.assertEqual(r.code, 1, r.text)
        self.assertIn("V10.TXT: unknown method", r.text)
        self.assertEqual(self.read("out/OK.TXT"), b"ok")
        self.assertIn("Total errors: 1", r.text)
        r = self.zok("x", "JUNK.ZOK", "out\\")
        self.assertIn("JUNK.ZOK", r.text)
        self.assertIn("is not ZOK archive", r.text)
        self.assertEqual(r.code, 1, r.text)

    def test_p_prints_data_to_standard_output_and_its_lines_to_standard_error(self):
        # The data alone is on standard output (`zok p arc f > copy` is a copy); the lines
        # of stdout mode, in their order, on standard error.
        cases = [
            ("GOOD.ZOK", ["B.TXT"], 0, b"beta",
             b"\n Extracting from GOOD.ZOK\n\n ------ Printing B.TXT\n\n\n All OK"),
            ("BAD.ZOK", [], 3, b"alphabeta",
             b"\n Extracting from BAD.ZOK\n\n ------ Printing A.TXT\n\n\n ------ Printing B.TXT\n\n"
             b"\n B.TXT           : CRC failed\n Total errors: 1"),
        ]
        for archive, names, code, data, lines in cases:
            with self.subTest(archive=archive):
                r = self.zok("p", archive, *names)
                self.assertEqual(r.code, code, r.err)
                self.assertEqual(r.out, data)
                self.assertIn(lines, r.err)
                self.assertNotIn(b" Ok", r.err)

    def test_broken_header_is_an_error_even_when_the_data_checks(self):
        broken = bytearray(za.Member("B.TXT", b"beta").block())
        broken[0] ^= 0xFF  # the header's check value
        self.write("HDR.ZOK", za.main_header() + za.Member("A.TXT", b"alpha").block() + bytes(broken))
        main = bytearray(za.archive([za.Member("A.TXT", b"alpha")]))
        main[7] ^= 0xFF  # the main header's check value
        self.write("MAIN.ZOK", bytes(main))
        for archive, message in (("HDR.ZOK", "B.TXT: file header broken"), ("MAIN.ZOK", "Archive header broken")):
            for command in ("t", "x"):
                with self.subTest(archive=archive, command=command):
                    r = self.zok(command, "-y", archive, "out\\")
                    self.assertEqual(r.code, 3, r.text)
                    self.assertIn(message, r.text)
                    self.assertIn("Total errors: 1", r.text)
                    self.assertNotIn("All OK", r.text)

    def test_p_ends_quietly_when_its_reader_goes_but_not_on_a_write_error(self):
        big = bytes(range(256)) * 4096  # 1 MB: far more than a pipe holds
        self.make("BIG.ZOK", [za.Member("BIG.BIN", big), za.Member("NEXT.BIN", big)])
        # The reader takes a little and closes the pipe, as `zok p BIG.ZOK | head` does.
        proc = self.spawn("p", "BIG.ZOK")
        proc.stdin.close()
        self.assertTrue(proc.stdout.read(100))
        proc.stdout.close()
        self.assertEqual(proc.wait(timeout=60), 5)  # the write-error code, and no message
        self.assertNotIn(b"rror", proc.stderr.read())
        proc.stderr.close()
        # A real write error on standard output (a full device) stays a write error.
        if os.path.exists("/dev/full"):
            with open("/dev/full", "wb") as full:
                done = subprocess.run([ZOK_BIN, "p", "BIG.ZOK"], stdout=full, stderr=subprocess.PIPE,
                                      stdin=subprocess.DEVNULL, env=self.env, cwd=self.dir, timeout=60)
            self.assertEqual(done.returncode, 5, done.stderr)

    def test_quit_at_overwrite_question_leaves_files_alone(self):
        self.write("out/B.TXT", b"precious")
        r = self.zok("x", "GOOD.ZOK", "out\\", stdin=b"q")
        self.assertEqual(r.code, 255, r.text)
        self.assertEqual(self.read("out/B.TXT"), b"precious")
        self.assertEqual(self.read("out/A.TXT"), b"alpha")  # finished before the question
        r = self.zok("x", "-o-", "GOOD.ZOK", "out\\")       # never overwrite: nothing asked
        self.assertEqual(self.read("out/B.TXT"), b"precious")

    def test_member_never_overwrites_the_archive_being_read(self):
        image = za.archive([za.Member("A.TXT", b"alpha"), za.Member("SELF.ZOK", b"clobber")])
        self.write("out/SELF.ZOK", image)
        r = self.zok("x", "-y", "out\\SELF.ZOK", "out\\")
        self.assertEqual(r.code, 1, r.text)
        self.assertIn("Cannot create", r.text)
        self.assertEqual(self.read("out/SELF.ZOK"), image)
        self.assertEqual(self.read("out/A.TXT"), b"alpha")

    def test_write_error_leaves_no_partial_file(self):
        self.make("BIG.ZOK", [za.Member("A.TXT", b"alpha"), za.Member("BIG.TXT", b"x" * 50000)])
        # Members are written under temporary names beside their targets.
        r = self.zok("x", "BIG.ZOK", "out\\", env={"ZOK_FAULT": "write_enospc=5000,match=$ZOK$"})
        self.assertEqual(r.code, 5, r.text)
        self.assertIn("Write error", r.text)
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["A.TXT"])

    def test_directories_and_labels(self):
        self.make("DIRS.ZOK", [za.directory("EMPTY"), za.directory("TREE\\LEAF"),
                               za.Member("LABEL", b"", attr=za.ATTR_VOLUME)])
        r = self.zok("x", "DIRS.ZOK", "out\\")
        self.assertEqual(r.code, 0, r.text)
        self.assertTrue(os.path.isdir(self.path("out/EMPTY")))
        self.assertTrue(os.path.isdir(self.path("out/TREE/LEAF")))
        self.assertFalse(os.path.exists(self.path("out/LABEL")))
        r = self.zok("x", "-$", "DIRS.ZOK", "out\\")
        self.assertIn("no volume labels", r.text)
        r = self.zok("t", "DIRS.ZOK")
        self.assertEqual(r.code, 0, r.text)
        self.assertRegex(r.text, r"Testing +TREE\\LEAF +Ok")


# Names an archive may carry to escape the destination. Each must land inside it, or be
# refused, but never be written anywhere else.
HOSTILE_NAMES = [
    "..\\..\\EVIL.TXT", "..\\EVIL.TXT", "\\ABS\\PATH.TXT", "\\\\SERVER\\SHARE\\X.TXT", "C:\\X1.TXT",
    "C:X2.TXT", "C:..\\X3.TXT", "..\\C:X10.TXT", "D:\\..\\X4.TXT", "A\\..\\..\\..\\X5.TXT", "A\\.\\..\\B\\X6.TXT",
    ".\\..\\X7.TXT", "...\\X8.TXT", "A\\\\\\\\B\\X9.TXT", "..", "..\\", "\\", ".",
    "/etc/EVIL1", "../../EVIL2", "..\\/..\\EVIL3", "A/../../EVIL4", "BELL\x07\x1b[31mRED",
    "NUL\x00..\\..\\EVIL5", "CR\rLF\nNAME", "%s%s%s%n%n.TXT", "TAB\tNAME", "\x7f\x01\x02",
    "L" * 250 + ".TXT", "\\".join(["D%02d" % i for i in range(40)]) + "\\DEEP.TXT",
    "\\".join([".."] * 60) + "\\FAR.TXT", "X" * 259,
]


class ExistingFiles(ExtractCase):
    """A member is written under a temporary name and replaces the file there only when intact."""

    def setUp(self):
        super().setUp()
        self.make("BAD.ZOK", [za.Member("A.TXT", b"alpha"), za.Member("B.TXT", b"beta", file_crc=0x12345678)])
        self.make("BIG.ZOK", [za.Member("B.TXT", b"x" * 50000)])
        self.write("B.TXT", b"right")
        self.assertEqual(self.zok("a", "-pright", "ENC.ZOK", "B.TXT").code, 0)

    def put_precious(self, read_only=False):
        target = self.path("out", "B.TXT")
        if os.path.exists(target):
            os.chmod(target, 0o644)
        self.write("out/B.TXT", b"precious")
        if read_only:
            os.chmod(target, 0o444)

    def assert_no_temporary_files(self):
        self.assertEqual([f for f in os.listdir(self.path("out")) if f.startswith("$ZOK$")], [])

    def test_failed_or_refused_extraction_keeps_the_existing_file(self):
        cases = [
            # what, arguments, environment, read-only, exit code, B.TXT afterwards
            ("wrong password", ["x", "-y", "-pwrong", "ENC.ZOK"], None, False, 3, b"precious"),
            ("CRC failure", ["x", "-y", "BAD.ZOK"], None, False, 3, b"precious"),
            ("CRC failure, -kb keeps the broken data", ["x", "-y", "-kb", "BAD.ZOK"], None, False, 3, b"beta"),
            ("full disk", ["x", "-y", "BIG.ZOK"], {"ZOK_FAULT": "write_enospc=5000,match=$ZOK$"}, False, 5,
             b"precious"),
            # Read-only holds for every user, root included (the tests may run as root).
            ("read-only file", ["e", "-y", "-pright", "ENC.ZOK"], None, True, 1, b"precious"),
            ("intact member", ["e", "-y", "-pright", "ENC.ZOK"], None, False, 0, b"right"),
        ]
        for what, args, env, read_only, code, content in cases:
            with self.subTest(what=what):
                self.put_precious(read_only)
                r = self.zok(*args, "out\\", env=env)
                self.assertEqual(r.code, code, r.text)
                self.assertEqual(self.read("out/B.TXT"), content)
                self.assert_no_temporary_files()
                if read_only:
                    self.assertIn("Cannot create out/B.TXT", r.text)  # a disk path, with '/'

    def test_ctrl_c_during_an_overwrite_keeps_the_old_file(self):
        # B.TXT continues in a volume that is missing on a removable drive: zok waits at the
        # disk prompt with the new B.TXT half written when Ctrl-C comes.
        images = za.volume_set([("B.TXT", b"new data " * 300)], 1200)
        self.write("SET.ZOK", images[0])
        self.put_precious()
        proc = self.spawn("x", "-y", "SET.ZOK", "out\\", env={"ZOK_REMOVABLE": "1"})
        try:
            for _ in range(200):
                if any(f.startswith("$ZOK$") for f in os.listdir(self.path("out"))):
                    break
                time.sleep(0.05)
            self.assertEqual(self.read("out/B.TXT"), b"precious")  # never written under its name
            proc.send_signal(signal.SIGINT)
            out, err = proc.communicate(timeout=30)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        self.assertEqual(proc.returncode, 255, out + err)
        self.assertIn(b"Insert disk with SET.Z00", out)
        self.assertEqual(self.read("out/B.TXT"), b"precious")
        self.assert_no_temporary_files()


class Hostile(ExtractCase):
    def setUp(self):
        super().setUp()
        os.makedirs(self.path("top", "dest"))
        os.makedirs(self.path("top", "outside"))

    def assert_nothing_outside(self):
        self.assertEqual(os.listdir(self.path("top", "outside")), [])
        self.assertEqual(sorted(os.listdir(self.path("top"))), ["dest", "outside"])
        for entry in os.listdir(self.dir):
            self.assertIn(entry, ("top", "H.ZOK", "S.ZOK"), "written outside: " + entry)

    def test_hostile_names_stay_inside(self):
        self.assertGreaterEqual(len(HOSTILE_NAMES), 25)
        members = [za.Member(n.encode("latin-1"), b"payload %d" % i) for i, n in enumerate(HOSTILE_NAMES)]
        self.make("H.ZOK", members)
        for command in ("x", "e"):
            with self.subTest(command=command):
                r = self.zok(command, "-y", "H.ZOK", "top\\dest\\", cwd=self.dir)
                self.assertIn(r.code, (0, 1), r.text)
                self.assert_nothing_outside()
                self.assertIn("EVIL.TXT", self.files_below("top/dest"))
                for f in self.files_below("top/dest"):
                    self.assertNotIn("..", f.split(os.sep))
                    self.assertFalse(any(ord(c) < 32 for c in f), repr(f))

    def test_name_the_file_system_cannot_hold_is_refused_before_decoding(self):
        # A leaf or a directory longer than a host name may be: "Cannot create", never "Ok" first.
        for name in ("L" * 259, "D" * 256 + "\\F"):
            with self.subTest(name=name[:8]):
                self.make("H.ZOK", [za.Member(name, b"payload"), za.Member("GOOD.TXT", b"good")])
                r = self.zok("x", "-y", "H.ZOK", "top\\dest\\")
                self.assertEqual(r.code, 1, r.text)
                self.assertIn("\n Cannot create top/dest/" + name.replace("\\", "/") + "\n", r.text)
                self.assertNotIn(name[:60] + " ", r.text.replace("Cannot create", ""))
                self.assertEqual(self.files_below("top/dest"), ["GOOD.TXT"])
                self.assert_nothing_outside()

    def test_symlinked_directories_are_never_followed(self):
        os.symlink(self.path("top", "outside"), self.path("top", "dest", "SUB"))
        os.symlink(self.path("top", "nowhere"), self.path("top", "dest", "DANGLING"))
        os.symlink(self.path("top", "outside", "victim"), self.path("top", "dest", "LEAF.TXT"))
        self.make("S.ZOK", [za.Member("SUB\\X.TXT", b"x"), za.Member("sub\\Y.TXT", b"y"),
                            za.Member("..\\C:SUB\\W.TXT", b"w"), za.Member("DANGLING\\Z.TXT", b"z"),
                            za.directory("SUB\\NEWDIR"), za.Member("LEAF.TXT", b"leaf")])
        # With the destination named, and as the current directory (no destination given).
        for args, cwd in ((["S.ZOK", "top\\dest\\"], self.dir), ([self.path("S.ZOK")], self.path("top", "dest"))):
            with self.subTest(cwd=cwd):
                r = self.zok("x", "-y", *args, cwd=cwd)
                self.assertEqual(r.code, 1, r.text)
                self.assertIn("Cannot create", r.text)
                self.assertEqual(os.listdir(self.path("top", "outside")), [])
                self.assertFalse(os.path.lexists(self.path("top", "nowhere")))
                # The symlink leaf itself was replaced by the extracted file, its target untouched.
                self.assertFalse(os.path.islink(self.path("top", "dest", "LEAF.TXT")))
                self.assertEqual(self.read("top/dest/LEAF.TXT"), b"leaf")


class LyingSizes(ExtractCase):
    @staticmethod
    def short_head_size(block):
        out = bytearray(block)
        struct.pack_into("<H", out, 5, 34)
        name_size = struct.unpack_from("<H", out, 26)[0]
        struct.pack_into("<H", out, 0, za.crc32(bytes(out[2:32 + name_size])) & 0xFFFF)
        return bytes(out)

    def test_sizes_that_lie_end_with_messages(self):
        os.mkdir(self.path("out"))
        data = b"0123456789" * 100
        cases = [
            # unp_size far larger than the data: what is there is written, then refused.
            ("BIGUNP.ZOK", za.archive([za.Member("A.TXT", b"short", unp_size=0x7FFFFFF0)]), "CRC failed", 3, []),
            # pack_size beyond the end of the file: the member is whole, the archive is cut short.
            ("BIGPACK.ZOK", za.archive([za.Member("B.TXT", data, pack_size=0x7FFFFF00)]),
             "Unexpected end of archive", 1, ["B.TXT"]),
            # The data itself cut short.
            ("CUT.ZOK", za.archive([za.Member("C.TXT", data)])[:-500], "Unexpected end of archive", 3, []),
            # A pack_size that runs past the 4 GB a 32-bit block position reaches: a header
            # that cannot be valid is broken, never the end of a good archive.
            ("WRAP.ZOK", za.archive([za.Member("A.TXT", b"a"), za.Member("D.TXT", data, pack_size=0xFFFFFFF0),
                                     za.Member("E.TXT", b"e")]), "D.TXT: file header broken", 3, ["A.TXT"]),
            # A head_size too small for the name (its check value made to agree): broken too.
            ("SMALL.ZOK", za.main_header() + self.short_head_size(za.Member("LONGNAME.TXT", data).block()),
             "LONGNAME.TXT: file header broken", 3, []),
        ]
        for name, image, message, code, files in cases:
            with self.subTest(archive=name):
                self.write(name, image)
                for command in ("t", "x"):
                    r = self.zok(command, "-y", name, "out\\", timeout=60)
                    self.assertIn(message, r.text)
                    self.assertIn(r.code, (1, 2, 3) if code is None else (code,), r.text)
                if files is not None:
                    self.assertEqual(sorted(os.listdir(self.path("out"))), files)
                    if "B.TXT" in files:
                        self.assertEqual(self.read("out/B.TXT"), data)
                for f in os.listdir(self.path("out")):
                    os.remove(self.path("out", f))


class EveryReadingCommand(ExtractCase):
    def test_missing_archive_is_an_error(self):
        self.make("REAL.ZOK", [za.Member("A.TXT", b"a")])
        for command in ("l", "v", "e", "x", "t", "p"):
            for name in ("NOSUCH", "NO*.ZOK"):
                with self.subTest(command=command, name=name):
                    r = self.zok(command, name)
                    self.assertEqual(r.code, 6, r.text)
                    self.assertIn("Cannot find archive", r.text + r.err.decode("latin-1"))
        self.assertEqual(self.zok("l", "REAL").code, 0)

    def test_archive_whose_name_begins_with_a_dot_is_found(self):
        # A dot-file is a hidden file here, not a directory entry to pass over.
        self.make(".backup.zok", [za.Member("A.TXT", b"a")])
        for command in ("l", "v", "t", "x"):
            for name in (".backup.zok", "*.zok", ".BACKUP.ZOK"):
                with self.subTest(command=command, name=name):
                    r = self.zok(command, "-y", name)
                    self.assertEqual(r.code, 0, r.text)
                    self.assertIn(".backup.zok", r.text)
        self.assertEqual(self.read("A.TXT"), b"a")

    def test_header_that_cannot_be_valid_is_broken(self):
        # A header running past the 4 GB a block position reaches, or too small for its name.
        images = [za.archive([za.Member("A.TXT", b"a"), za.Member("D.TXT", b"d" * 100, pack_size=0xFFFFFFF0),
                              za.Member("E.TXT", b"e")]),
                  za.archive([za.Member("A.TXT", b"a")]) + LyingSizes.short_head_size(za.Member("D.TXT", b"d").block())]
        self.write("NEW.TXT", b"new")
        for image in images:
            self.write("WRAP.ZOK", image)
            for args in (["l"], ["v"], ["t"], ["a", "-y"]):
                with self.subTest(command=args[0], size=len(image)):
                    r = self.zok(*args, "WRAP.ZOK", *(["NEW.TXT"] if args[0] == "a" else []))
                    self.assertEqual(r.code, 3, r.text)
                    self.assertIn("file header broken", r.text.lower())
                    self.assertNotIn("All OK", r.text)
            self.assertEqual(self.read("WRAP.ZOK"), image)


class Interrupts(ExtractCase):
    @unittest.skipUnless(os.path.exists(BREAK_SHIM), "the break library is not built")
    def test_a_break_right_after_the_file_is_created_leaves_nothing(self):
        # The preloaded library raises SIGINT the instant the temporary name of an extracted
        # file has been created: the file is registered for the clean-up in time.
        self.make("B.ZOK", [za.Member("SUB\\ONE.TXT", b"one" * 500), za.Member("TWO.TXT", b"two")])
        for command in ("x", "e"):
            with self.subTest(command=command):
                os.makedirs(self.path("out"), exist_ok=True)
                env = {"LD_PRELOAD": BREAK_SHIM, "ASAN_OPTIONS": "verify_asan_link_order=0"}
                r = self.zok(command, "B.ZOK", "out\\", env=env)
                self.assertEqual(r.code, 255, r.text)
                self.assertEqual(self.files_below("out"), [])
                shutil.rmtree(self.path("out"))


class Volumes(ExtractCase):
    FILES = [("ONE.TXT", bytes(range(256)) * 9), ("TWO.TXT", b"two" * 700), ("THREE.TXT", b"3" * 1500)]

    def write_set(self, base, solid):
        images = za.volume_set(self.FILES, 1200, solid=solid)
        names = za.volume_names(base, len(images))
        for n, image in zip(names, images):
            self.write(n, image)
        return names

    def test_member_followed_across_volumes(self):
        names = self.write_set("SET", solid=False)
        self.assertGreaterEqual(len(names), 4)
        os.mkdir(self.path("out"))
        r = self.zok("x", "SET.ZOK", "out\\")
        self.assertEqual(r.code, 0, r.text)
        for name, data in self.FILES:
            self.assertEqual(self.read("out/" + name), data)
        # Printed across volumes, the data is whole on standard output and the continuation
        # line is among the program's lines on standard error.
        r = self.zok("p", "SET.ZOK", "ONE.TXT")
        self.assertEqual(r.code, 0, r.err)
        self.assertEqual(r.out, self.FILES[0][1])
        self.assertRegex(r.err, rb"Printing ONE\.TXT\n+     \.\.\.     ONE\.TXT")

    def test_solid_set_started_at_third_volume_restarts_at_first(self):
        names = self.write_set("SOL", solid=True)
        for first in ("SOL.ZOK", "SOL.EXE"):  # the first volume of a self-extracting set
            with self.subTest(first=first):
                if first != names[0]:
                    os.rename(self.path(names[0]), self.path(first))
                os.mkdir(self.path("out" + first[-3:]))
                r = self.zok("x", names[2], "out%s\\" % first[-3:])
                self.assertEqual(r.code, 0, r.text)
                self.assertIn("Extracting from " + first, r.text)
                for name, data in self.FILES:
                    self.assertEqual(self.read("out%s/%s" % (first[-3:], name)), data)

    def test_selected_member_past_continued_parts(self):
        self.write_set("SEL", solid=False)
        os.mkdir(self.path("out"))
        r = self.zok("x", "SEL.ZOK", "THREE.TXT", "out\\")
        self.assertEqual(r.code, 0, r.text)
        self.assertEqual(os.listdir(self.path("out")), ["THREE.TXT"])
        self.assertEqual(self.read("out/THREE.TXT"), self.FILES[2][1])

    def test_continued_first_member_without_first_volume_does_not_loop(self):
        names = self.write_set("LOOP", solid=True)
        os.rename(self.path(names[2]), self.path("LOOP.EXE"))  # a continued part under the .EXE name
        os.remove(self.path(names[0]))
        r = self.zok("t", "LOOP.EXE", timeout=30)
        self.assertEqual(r.text.count("Testing archive LOOP.EXE"), 2, r.text)  # one restart, no more
        self.assertIn("Cannot find volume", r.text)
        self.assertIn(r.code, (1, 3), r.text)

    def test_interrupted_extraction_deletes_its_partial_file_inside_the_destination(self):
        # The set's second volume is missing on a removable drive: zok waits at the disk
        # prompt with SUB\\ONE.TXT half written (under a temporary name: never under its
        # own), and the break must delete it. When SUB has
        # been swapped for a symlink meanwhile, the deletion must not follow it to the file
        # of the same name elsewhere.
        images = za.volume_set([("SUB\\ONE.TXT", self.FILES[0][1]), ("TWO.TXT", self.FILES[1][1])], 1200)
        names = za.volume_names("INT", len(images))
        for n, image in zip(names, images):
            if n != names[1]:
                self.write(n, image)
        for swap in (False, True):
            with self.subTest(swap=swap):
                dest = "out_swap" if swap else "out"
                os.makedirs(self.path("outside"), exist_ok=True)
                self.write("outside/ONE.TXT", b"precious")
                proc = self.spawn("x", "INT.ZOK", dest + "\\", env={"ZOK_REMOVABLE": "1"})
                try:
                    # The prompt is the place to break at: the file is half written then.
                    shown = read_until(proc, b"Insert disk with INT.Z00", timeout=30)
                    partial = os.listdir(self.path(dest, "SUB"))
                    self.assertEqual(len(partial), 1)
                    self.assertTrue(partial[0].startswith("$ZOK$_"), partial)
                    if swap:
                        os.rename(self.path(dest, "SUB"), self.path(dest, "OLD"))
                        os.symlink(self.path("outside"), self.path(dest, "SUB"))
                    proc.send_signal(signal.SIGINT)
                    out, err = proc.communicate(timeout=30)
                    out = shown + out
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.communicate()
                self.assertEqual(proc.returncode, 255, out + err)
                self.assertEqual(self.read("outside/ONE.TXT"), b"precious")
                if not swap:
                    self.assertEqual(os.listdir(self.path(dest, "SUB")), [])

    def test_missing_volume_is_an_error(self):
        names = self.write_set("GAP", solid=False)
        os.remove(self.path(names[1]))
        os.mkdir(self.path("out"))
        r = self.zok("x", "GAP.ZOK", "out\\")
        self.assertIn("Cannot find volume", r.text)
        self.assertNotEqual(r.code, 0, r.text)
        self.assertFalse(os.path.exists(self.path("out/ONE.TXT")))


if __name__ == "__main__":
    unittest.main()
