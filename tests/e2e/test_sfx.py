"""End-to-end tests of self-extracting archives: the module program run in scratch
directories (extract, test, list; passwords, solid archives, volumes, the overwrite
question, damaged data, hostile names) and the archiver's side (-sfx, command s)."""
import os
import random
import stat
import subprocess
import unittest

import zokarchive as za
from test_extract import HOSTILE_NAMES, read_until
from zoktest import BREAK_SHIM, ZOK_BIN, ZokTestCase

MODULE = os.environ.get("ZOK_SFX_MODULE", os.path.join(os.path.dirname(ZOK_BIN), "sfx", "zoksfx"))


def module_image():
    with open(MODULE, "rb") as f:
        return f.read()


def text_like(size, seed):
    rnd = random.Random(seed)
    words = [bytes(rnd.choice(b"etaoinshrdlu") for _ in range(rnd.randint(1, 8))) for _ in range(300)]
    out = bytearray()
    while len(out) < size:
        out += rnd.choice(words) + b" "
    return bytes(out[:size])


FILES = {
    "ONE.TXT": b"first file\r\n" * 40,
    "DOCS/TWO.TXT": text_like(70_000, 2),
    "DOCS/DEEP/THREE.BIN": bytes(random.Random(3).randrange(256) for _ in range(5000)),
    "EMPTY.DAT": b"",
}


class SfxCase(ZokTestCase):
    def run_sfx(self, program, *args, stdin=b"", cwd=None):
        """Runs a self-extracting file; its output is a pipe, its input the given bytes."""
        proc = subprocess.run([program, *args], input=stdin, capture_output=True, cwd=cwd or self.path("out"),
                              timeout=60)
        return proc.returncode, proc.stdout.decode("latin-1")

    def write_program(self, name, data):
        self.write(name, data)
        os.chmod(self.path(name), 0o755)
        return self.path(name)

    def make_files(self):
        for name, data in FILES.items():
            self.write(os.path.join("src", name), data)

    def extracted(self, top="out"):
        found = {}
        for root, _, files in os.walk(self.path(top)):
            for f in files:
                full = os.path.join(root, f)
                with open(full, "rb") as fh:
                    found[os.path.relpath(full, self.path(top)).replace(os.sep, "/")] = fh.read()
        return found

    def setUp(self):
        super().setUp()
        os.mkdir(self.path("out"))


class Module(SfxCase):
    def test_image_is_small_holds_no_marker_and_is_what_the_archiver_writes(self):
        image = module_image()
        self.assertLess(len(image), 50_000, "the module's own archive search must find the archive behind it")
        self.assertNotIn(za.MARKER, image)
        self.write("A.TXT", b"a")
        self.assertEqual(0, self.zok("a", "-sfx", "x", "A.TXT").code)
        self.assertEqual(image, self.read("x.EXE")[:len(image)])
        self.assertEqual(za.MARKER, self.read("x.EXE")[len(image):len(image) + 7])

    def test_command_tail(self):
        program = self.write_program("T.EXE", module_image() + za.archive([za.Member("A.TXT", b"alpha")]))
        cases = [([], 0, "Extracting A.TXT"), (["-x"], 0, "Usage:  ZOKSFX [-command]"),
                 (["-tx"], 0, "Usage:  ZOKSFX [-command]"), (["-T"], 0, "Testing A.TXT"),
                 (["/v"], 0, "\r\nA.TXT"), (["  -t"], 0, "Testing A.TXT"), (["e", "x"], 0, "Usage:")]
        for args, code, text in cases:
            with self.subTest(args=args):
                got, out = self.run_sfx(program, *args, stdin=b"y")
                self.assertEqual(code, got, out)
                self.assertIn(text, out)
                self.assertTrue(out.startswith("\r\nZOK SFX archive\r\nSFX module version 2.01\r\n"))

    def test_an_archive_beyond_the_search_limit_is_not_found(self):
        image = module_image()
        far = self.write_program("FAR.EXE", image + b"\0" * (50_048 - len(image)) + za.archive([za.Member("A.TXT", b"a")]))
        code, out = self.run_sfx(far)
        self.assertEqual(1, code)
        self.assertIn("Broken archive", out)

    def test_a_module_file_too_long_for_the_archive_search_is_refused(self):
        # The archive search of readers ends near offset 131,000: behind a longer module
        # the archive would never be found again.
        self.write("A.TXT", b"a")
        self.assertEqual(0, self.zok("a", "PLAIN", "A.TXT").code)
        longest = 130_989
        for size, found in ((longest, True), (longest + 1, False)):
            self.write("MOD.BIN", b"\0" * size)
            for args, exe in ((["a", "-sfxMOD.BIN", "NEW", "A.TXT"], "NEW.EXE"), (["s", "-sfxMOD.BIN", "PLAIN"], "PLAIN.EXE")):
                with self.subTest(size=size, command=args[0]):
                    r = self.zok(*args)
                    if found:
                        self.assertEqual(0, r.code, r.text)
                        self.assertEqual(0, self.zok("t", exe).code)
                        os.remove(self.path(exe))
                    else:
                        self.assertEqual(2, r.code, r.text)
                        self.assertIn("SFX module too large", r.text)
                        self.assertFalse(os.path.exists(self.path(exe)), "nothing is left behind")


class RoundTrips(SfxCase):
    def test_made_with_sfx_extracts_tests_and_lists_byte_for_byte(self):
        self.make_files()
        variants = [("plain", []), ("solid", ["-s"]), ("stored", ["-m0"]), ("tight", ["-m5"]),
                    ("secret", ["-psesame"]), ("solidsecret", ["-s", "-psesame"])]
        for name, switches in variants:
            with self.subTest(variant=name):
                r = self.zok("a", "-sfx", "-r", "-y", *switches, os.path.join("..", name), "*.*", cwd=self.path("src"))
                self.assertEqual(0, r.code, r.text)
                program = self.path(name + ".EXE")
                self.assertTrue(os.stat(program).st_mode & stat.S_IXUSR, "a self-extracting file is a program")
                answers = b"sesame\ry" if "secret" in name else b""
                out_dir = self.path("out", name)
                os.mkdir(out_dir)
                code, out = self.run_sfx(program, stdin=answers, cwd=out_dir)
                self.assertEqual(0, code, out)
                self.assertEqual(FILES, self.extracted(os.path.join("out", name)), out)
                self.assertTrue(out.endswith("\r\n\r\nDone"), out)
                self.assertRegex(out, r"Extracting DOCS\\TWO\.TXT +Ok")
                if "secret" in name:
                    self.assertIn("Enter password: ******", out)
                code, out = self.run_sfx(program, "-t", stdin=answers, cwd=out_dir)
                self.assertEqual(0, code, out)
                self.assertEqual(6, out.count(" Ok"), out)  # four files and two directories
                code, out = self.run_sfx(program, "-v", cwd=out_dir)
                self.assertIn("\r\nDOCS\\DEEP\\THREE.BIN", out)
                # The archiver reads the same file.
                args = ["-psesame"] if "secret" in name else []
                self.assertEqual(0, self.zok("t", *args, program).code)

    def test_command_s_converts_and_refuses_what_the_module_cannot_read(self):
        self.make_files()
        self.assertEqual(0, self.zok("a", "-r", "../ARCH", "*.*", cwd=self.path("src")).code)
        r = self.zok("s", "ARCH")
        self.assertEqual(0, r.code, r.text)
        self.assertRegex(r.text, r"Converting  ARCH\.ZOK")
        image, archive = module_image(), self.read("ARCH.ZOK")
        converted = self.read("ARCH.EXE")
        self.assertEqual(image, converted[:len(image)])
        self.assertEqual(archive, converted[len(image):])
        self.assertTrue(os.stat(self.path("ARCH.EXE")).st_mode & stat.S_IXUSR)
        code, out = self.run_sfx(self.path("ARCH.EXE"))
        self.assertEqual((0, FILES), (code, self.extracted()), out)

        self.write("OLD.ZOK", za.old_archive([("A.TXT", b"old")]))
        self.write("V15.ZOK", za.archive([za.Member("A.TXT", b"a", unp_ver=15)]))
        self.write("BIG.ZOK", za.archive([za.Member("A.TXT", b"a", flags=0x40)]))  # a 256 KB dictionary
        vols = za.volume_set([("A.TXT", b"x" * 3000)], 1000)
        for i, name in enumerate(za.volume_names("VOL", len(vols))):
            self.write(name, vols[i])
        cases = [("ARCH.EXE", "ARCH.EXE already SFX"), ("VOL.Z00", "VOL.Z00 is not first volume"),
                 ("OLD.ZOK", "OLD.ZOK - cannot convert to SFX archive with old format"),
                 ("V15.ZOK", "Unknown method in V15.ZOK"),
                 ("BIG.ZOK", "Internal SFX doesn't support archives with dictionary size more than 64Kb"),
                 ("NONE*.ZOK", "Cannot find archive NONE*.ZOK")]
        for name, message in cases:
            with self.subTest(archive=name):
                before = sorted(os.listdir(self.dir))
                r = self.zok("s", name)
                self.assertIn(message, r.text)
                self.assertEqual(r.code, 6 if name.startswith("NONE") else 1, r.text)  # never a success
                after = sorted(os.listdir(self.dir))
                self.assertEqual(before, after, "nothing is left behind")
        # A module file named with -sfx<module> takes the large dictionary.
        self.write("MYSFX.BIN", image)
        r = self.zok("s", "-sfxMYSFX.BIN", "BIG.ZOK")
        self.assertIn("Ok", r.text)
        self.assertTrue(os.path.exists(self.path("BIG.EXE")))

    def test_a_failed_conversion_keeps_an_existing_exe(self):
        self.write("V15.ZOK", za.archive([za.Member("A.TXT", b"a", unp_ver=15)]))
        self.write("V15.EXE", b"the user's own program")
        self.zok("s", "-y", "V15.ZOK")
        self.assertEqual(b"the user's own program", self.read("V15.EXE"))

    def test_updating_a_self_extracting_archive_keeps_it_a_program(self):
        self.write("A.TXT", b"alpha")
        self.write("B.TXT", b"beta")
        self.assertEqual(0, self.zok("a", "-sfx", "up", "A.TXT").code)
        self.assertEqual(0, self.zok("a", "up.EXE", "B.TXT").code)
        self.assertTrue(os.stat(self.path("up.EXE")).st_mode & stat.S_IXUSR)
        code, out = self.run_sfx(self.path("up.EXE"))
        self.assertEqual({"A.TXT": b"alpha", "B.TXT": b"beta"}, self.extracted(), out)


class Volumes(SfxCase):
    def test_a_set_is_followed_in_order_and_a_missing_volume_ends_once_input_is_over(self):
        self.write("BIG.TXT", text_like(120_000, 7) + os.urandom(60_000))
        self.write("SMALL.TXT", b"small one")
        size = len(module_image()) + 20_000
        r = self.zok("a", "-sfx", "-m1", "-v%db" % size, "SET", "BIG.TXT", "SMALL.TXT")
        self.assertEqual(0, r.code, r.text)
        names = sorted(os.listdir(self.dir))
        self.assertIn("SET.EXE", names)
        self.assertIn("SET.Z00", names)
        for name in names:
            if name.startswith("SET."):
                self.assertLessEqual(os.path.getsize(self.path(name)), size, name)  # the module counts
        code, out = self.run_sfx(self.path("SET.EXE"))
        self.assertEqual(0, code, out)
        self.assertIn("\r\n\r\nVolume SET.Z00\r\n", out)
        self.assertEqual({"BIG.TXT": self.read("BIG.TXT"), "SMALL.TXT": b"small one"}, self.extracted())
        os.rename(self.path("SET.Z00"), self.path("AWAY.Z00"))
        os.mkdir(self.path("out2"))
        code, out = self.run_sfx(self.path("SET.EXE"), cwd=self.path("out2"))
        self.assertEqual(1, code)
        self.assertIn("Insert disk with SET.Z00", out)
        self.assertEqual([], os.listdir(self.path("out2")), "no half-written file")

    def test_a_volume_size_that_cannot_hold_the_module_is_refused(self):
        # The first volume holds the module and at least 512 bytes of the archive behind its
        # 20 bytes of marker and main header; below that nothing is made.
        self.write("BIG.TXT", os.urandom(30_000))
        smallest = len(module_image()) + 20 + 512
        for switches, size in ((["-v20k"], 20_480), (["-v%db" % (smallest - 1)], smallest - 1),
                               (["-av", "-v%db" % smallest], smallest)):
            with self.subTest(switches=switches):
                r = self.zok("a", "-sfx", *switches, "SET", "BIG.TXT")
                self.assertEqual(5, r.code, r.text)
                self.assertIn("Volume size too small for self-extracting archive", r.text)
                self.assertIn("The first volume needs at least %d bytes" % (smallest + (319 if "-av" in switches else 0)),
                              r.text)
                self.assertEqual(["BIG.TXT", "out"], sorted(os.listdir(self.dir)))
        r = self.zok("a", "-sfx", "-m0", "-v%db" % smallest, "SET", "BIG.TXT")
        self.assertEqual(0, r.code, r.text)
        sizes = {n: os.path.getsize(self.path(n)) for n in os.listdir(self.dir) if n.startswith("SET.")}
        self.assertEqual(smallest, sizes["SET.EXE"])
        self.assertTrue(all(v <= smallest for v in sizes.values()), sizes)
        code, out = self.run_sfx(self.path("SET.EXE"))
        self.assertEqual(0, code, out)
        self.assertEqual({"BIG.TXT": self.read("BIG.TXT")}, self.extracted())


class Safety(SfxCase):
    @unittest.skipUnless(os.path.exists(BREAK_SHIM), "the break library is not built")
    def test_a_break_right_after_a_file_is_created_leaves_nothing(self):
        # The preloaded library raises SIGINT the instant the exclusive create of the
        # temporary name returns: the file must already be known to the break handler.
        self.make_files()
        self.assertEqual(0, self.zok("a", "-r", "-sfx", "../SET", "*.*", cwd=self.path("src")).code)
        env = dict(os.environ, LD_PRELOAD=BREAK_SHIM, ASAN_OPTIONS="verify_asan_link_order=0")
        proc = subprocess.run([self.path("SET.EXE")], capture_output=True, cwd=self.path("out"), env=env, timeout=60)
        self.assertNotEqual(0, proc.returncode)
        left = [os.path.join(r, f) for r, _d, fs in os.walk(self.path("out")) for f in fs]
        self.assertEqual([], left)
    def make_sfx(self, name, members, flags=0):
        return self.write_program(name, module_image() + za.archive(members, flags))

    def test_a_file_that_appears_during_the_run_is_found_in_any_spelling(self):
        # The module keeps the directory's listing between members; a file someone else
        # puts there meanwhile (here while the first question waits) is still found.
        program = self.make_sfx("D.EXE", [za.Member("first.txt", b"read the listing"), za.Member("A.TXT", b"new a"),
                                          za.Member("b.txt", b"new b")])
        self.write("out/A.TXT", b"old a")
        proc = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                cwd=self.path("out"))
        try:
            read_until(proc, b"A.TXT already exists", timeout=30)
            self.write("out/B.TXT", b"old b")  # another spelling of the next member's name
            proc.stdin.write(b"y")
            proc.stdin.flush()
            read_until(proc, b"b.txt already exists", timeout=30)
            proc.communicate(b"n", timeout=30)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        self.assertEqual(0, proc.returncode)
        self.assertEqual({"first.txt": b"read the listing", "A.TXT": b"new a", "B.TXT": b"old b"}, self.extracted())

    def test_hostile_names_stay_inside_the_current_directory(self):
        os.makedirs(self.path("top", "dest"))
        os.makedirs(self.path("top", "outside"))
        members = [za.Member(n.encode("latin-1"), b"payload %d" % i) for i, n in enumerate(HOSTILE_NAMES)]
        program = self.make_sfx("H.EXE", members)
        os.symlink(self.path("top", "outside"), self.path("top", "dest", "LINK"))
        members = [za.Member("LINK\\X.TXT", b"x"), za.Member("link\\Y.TXT", b"y")]
        linked = self.make_sfx("L.EXE", members)
        for prog in (program, linked):
            code, out = self.run_sfx(prog, stdin=b"a" * 100, cwd=self.path("top", "dest"))
            self.assertIn(code, (0, 1), out)
        self.assertEqual([], os.listdir(self.path("top", "outside")))
        self.assertEqual(["dest", "outside"], sorted(os.listdir(self.path("top"))))
        for entry in os.listdir(self.dir):
            self.assertIn(entry, ("top", "out", "H.EXE", "L.EXE"), "written outside: " + entry)
        found = self.extracted("top/dest")
        self.assertIn("EVIL.TXT", found)
        for f in found:
            self.assertNotIn("..", f.split("/"))
            self.assertFalse(any(ord(c) < 32 for c in f), repr(f))

    def test_overwrite_question_and_a_failed_file_never_destroy_the_old_one(self):
        program = self.make_sfx("Q.EXE", [za.Member("A.TXT", b"new a"), za.Member("B.TXT", b"new b"),
                                          za.Member("C.TXT", b"new c", file_crc=0x12345678)])
        for name in ("A.TXT", "B.TXT", "C.TXT"):
            self.write(os.path.join("out", name), b"old " + name.encode())
        # No, then Yes; C's data fails its check: the old C stays.
        code, out = self.run_sfx(program, stdin=b"nyy")
        self.assertEqual(1, code, out)
        self.assertIn("A.TXT already exists. Overwrite: Yes/No/All/Quit ", out)
        self.assertIn("CRC FAILED", out)
        self.assertTrue(out.endswith("Done"))
        self.assertEqual({"A.TXT": b"old A.TXT", "B.TXT": b"new b", "C.TXT": b"old C.TXT"}, self.extracted())
        # Input that ends at the question ends the run; nothing is touched.
        code, out = self.run_sfx(program, stdin=b"")
        self.assertEqual(1, code)
        self.assertEqual(b"old A.TXT", self.read("out/A.TXT"))
        self.assertEqual([], [f for f in os.listdir(self.path("out")) if f.startswith("$ZOK$")])
        # A read-only file is not replaced ("Cannot create"), as for the archiver.
        os.chmod(self.path("out", "A.TXT"), 0o444)
        code, out = self.run_sfx(program, stdin=b"aaa")
        self.assertIn("Cannot create A.TXT", out)
        self.assertEqual(b"old A.TXT", self.read("out/A.TXT"))

    def test_names_differing_only_in_case_come_out_as_files_of_their_own(self):
        # As the archiver extracts them: what this run wrote is never taken for the other
        # spelling's file, while a user's file of another spelling is still asked about.
        program = self.make_sfx("N.EXE", [za.Member("a.txt", b"lower"), za.Member("A.TXT", b"UPPER"),
                                          za.Member("b.txt", b"new b")])
        self.write("out/B.TXT", b"old B")
        code, out = self.run_sfx(program, stdin=b"n")
        self.assertEqual(0, code, out)
        self.assertNotIn("A.TXT already exists", out)
        self.assertIn("b.txt already exists", out)
        self.assertEqual({"a.txt": b"lower", "A.TXT": b"UPPER", "B.TXT": b"old B"}, self.extracted())

    def test_solid_entries_skipped_by_no_are_still_decoded(self):
        self.write("A.TXT", text_like(30_000, 11))
        self.write("B.TXT", text_like(30_000, 11)[::-1])
        self.assertEqual(0, self.zok("a", "-s", "-sfx", "SOL", "A.TXT", "B.TXT").code)
        self.write("out/A.TXT", b"keep me")
        code, out = self.run_sfx(self.path("SOL.EXE"), stdin=b"n")
        self.assertEqual(0, code, out)
        self.assertIn("skipping ...", out)
        self.assertEqual({"A.TXT": b"keep me", "B.TXT": self.read("B.TXT")}, self.extracted())

    def test_walks_that_cannot_progress_and_unknown_methods_end_the_run(self):
        stuck = za.main_header() + bytes([0, 0, 0x77, 0, 0, 3, 0]) + za.Member("A.TXT", b"a").block()
        code, out = self.run_sfx(self.write_program("STUCK.EXE", module_image() + stuck))
        self.assertEqual((1, True), (code, "Broken archive" in out))
        program = self.make_sfx("M.EXE", [za.Member("A.TXT", b"a"), za.Member("B.TXT", b"b", flags=0x20)])
        code, out = self.run_sfx(program)
        self.assertEqual(1, code)
        self.assertIn("Extracting B.TXT: unknown method", out)
        self.assertEqual({"A.TXT": b"a"}, self.extracted())
