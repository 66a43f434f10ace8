"""End-to-end tests of the MS-DOS self-extractor module ZOKSFX.DOS: self-extracting archives
made by zok with -sfxZOKSFX.DOS are run inside DOSBox (headless) and must extract, test and
list byte for byte, with their messages and exit codes read from DOS.

DOSBox starts once for the whole class: every case gets its own directory on drive C:, its
commands go into the autoexec section with input and output redirected to files, and the
exit code of each run is written by `if errorlevel 1` (the redirection of an `if` line
makes its file even when the condition is false, so an empty file means 0). Skipped when the
module was not built (no bcc, ld86 or nasm) or dosbox is missing.
"""
import math
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

import zokarchive as za
from test_sfx import FILES
from zoktest import TEST_TMP, ZOK_BIN

DOS_MODULE = os.path.join(os.path.dirname(ZOK_BIN), "ZOKSFX.DOS")
DOSBOX = shutil.which("dosbox")


def stereo_samples(count):
    """16-bit stereo sound (two slow sines), for the decoder's audio mode."""
    out = bytearray()
    for i in range(count):
        out += struct.pack("<hh", int(9000 * math.sin(i / 20)), int(7000 * math.sin(i / 33 + 1)))
    return bytes(out)


class DosRun:
    """Commands for one DOSBox run; each run's output and exit code are read afterwards."""

    def __init__(self, drive):
        self.drive = drive
        self.lines = []
        self.count = 0

    def add(self, directory, command, stdin=b""):
        """Runs command in C:\\directory, with stdin (bytes) as its standard input (always a
        file: a question that reads the console would wait for ever); the key of its results."""
        self.count += 1
        key = "R%d" % self.count
        with open(os.path.join(self.drive, key + ".IN"), "wb") as f:
            f.write(stdin)
        self.lines += ["cd \\" + directory, "%s < \\%s.IN > \\%s.OUT" % (command, key, key),
                       "if errorlevel 1 echo 1 > \\%s.RC" % key]
        return key

    def execute(self):
        conf = os.path.join(self.drive, "..", "dosbox.conf")
        with open(conf, "w") as f:
            f.write("[sdl]\noutput=surface\n[cpu]\ncore=auto\ncycles=max\n[speaker]\npcspeaker=false\n"
                    "[autoexec]\nmount c \"%s\"\nc:\n%s\nexit\n" % (self.drive, "\n".join(self.lines)))
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
                   HOME=os.path.dirname(conf))  # DOSBox writes its own settings file there
        subprocess.run([DOSBOX, "-conf", conf, "-noconsole"], env=env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=120)

    def result(self, key):
        """(exit code, output text) of a run."""
        with open(os.path.join(self.drive, key + ".OUT"), "rb") as f:
            text = f.read().decode("latin-1")
        with open(os.path.join(self.drive, key + ".RC"), "rb") as f:
            code = 1 if f.read().strip() == b"1" else 0
        return code, text


@unittest.skipUnless(os.path.exists(DOS_MODULE) and DOSBOX, "no DOS self-extractor module or no dosbox")
class DosModule(unittest.TestCase):
    @classmethod
    def zok(cls, *args, cwd=None):
        # No ZOK_PROGRAM_DIR: the module file is to be found beside the program.
        env = {k: v for k, v in os.environ.items() if not k.startswith("ZOK")}
        env.update(ZOK_NO_CONFIG="1", XDG_CONFIG_HOME=cls.progdir)
        proc = subprocess.run([ZOK_BIN, *args], capture_output=True, env=env, cwd=cwd or cls.drive, timeout=120)
        return proc.returncode, proc.stdout.decode("latin-1")

    @classmethod
    def make_sfx(cls, name, *switches, files="*.*", src="SRC"):
        code, out = cls.zok("a", "-sfxZOKSFX.DOS", "-r", "-y", *switches, os.path.join("..", name), files,
                            cwd=os.path.join(cls.drive, src))
        assert code == 0, out

    @classmethod
    def write_program(cls, name, archive):
        with open(os.path.join(cls.drive, name), "wb") as f:
            f.write(cls.image + archive)

    @classmethod
    def case_dir(cls, name, files=None):
        os.makedirs(os.path.join(cls.drive, *name.split("\\")))
        for rel, data in (files or {}).items():
            cls.write(os.path.join(name, rel), data)
        return name

    @classmethod
    def write(cls, rel, data):
        path = os.path.join(cls.drive, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    @classmethod
    def setUpClass(cls):
        os.makedirs(TEST_TMP, exist_ok=True)
        cls.top = tempfile.mkdtemp(prefix="zok-dos-", dir=TEST_TMP)
        cls.drive = os.path.join(cls.top, "c")
        cls.progdir = os.path.join(cls.top, "prog")
        os.makedirs(cls.progdir)
        with open(DOS_MODULE, "rb") as f:
            cls.image = f.read()
        for rel, data in FILES.items():
            cls.write(os.path.join("SRC", rel), data)
        cls.write("AUDIO/SOUND.RAW", stereo_samples(20_000))
        cls.write("CMT.TXT", b"Welcome to the DOS side.\r\nSecond line.\r\n\x1aNot shown.\r\n")

        cls.make_sfx("PLAIN")
        cls.make_sfx("SOLID", "-s")
        cls.make_sfx("SECRET", "-psesame")
        cls.make_sfx("SSECRET", "-s", "-psesame")
        cls.make_sfx("SSTORED", "-m0", "-psesame")
        cls.make_sfx("SOUND", "-mmf", src="AUDIO")
        cls.make_sfx("NOTE", "-z../CMT.TXT", files="ONE.TXT")
        cls.volume_size = len(cls.image) + 2_000  # the first volume holds the module too
        cls.make_sfx("SET", "-v%db" % cls.volume_size, "-av")
        cls.set_volumes = sorted(n for n in os.listdir(cls.drive) if n.startswith("SET."))
        os.makedirs(os.path.join(cls.drive, "MISS"))
        for name in cls.set_volumes[:2]:  # the third volume is missing here
            shutil.copy(os.path.join(cls.drive, name), os.path.join(cls.drive, "MISS", name))
        cls.make_sfx("AUTH", "-av", files="ONE.TXT")
        with open(os.path.join(cls.drive, "AUTH.EXE"), "rb") as f:
            changed = bytearray(f.read())
        changed[0x12] ^= 1  # the MZ header's checksum: DOS does not look at it, the check does
        with open(os.path.join(cls.drive, "CHANGED.EXE"), "wb") as f:
            f.write(changed)
        # Damaged packed data: the code tables of one member, the middle of another's stream.
        with open(os.path.join(cls.drive, "PLAIN.EXE"), "rb") as f:
            damaged = bytearray(f.read())
        for name, offset in ((b"DOCS\\DEEP\\THREE.BIN", 0), (b"DOCS\\TWO.TXT", 5000)):
            data = damaged.index(name, len(cls.image)) + len(name) + offset
            damaged[data:data + 8] = bytes(b ^ 0x5A for b in damaged[data:data + 8])
        with open(os.path.join(cls.drive, "DAMAGED.EXE"), "wb") as f:
            f.write(damaged)
        # Made by hand: names that try to leave the directory, a damaged entry, a dictionary
        # the module does not handle.
        cls.write_program("HOSTILE.EXE", za.archive([
            za.Member("..\\UP.TXT", b"up"), za.Member("C:\\DRIVE.TXT", b"drive"),
            za.Member("\\ROOT\\R.TXT", b"root"), za.Member("CON", b"\x1b[2J to the screen"),
            za.Member("BAD.TXT", b"damaged", file_crc=1),
            za.Member("GOOD.TXT", b"good")]))
        cls.write_program("FAR.EXE", b"\0" * (50_048 - len(cls.image)) + za.archive([za.Member("A.TXT", b"a")]))
        cls.write_program("BIGDICT.EXE", za.archive([
            za.Member("FIRST.TXT", b"first"), za.Member("LATER.TXT", b"later", flags=0x20)]))

        run = cls.dos = DosRun(cls.drive)
        cls.keys = {}

        def add(label, directory, command, stdin=b"", files=None):
            cls.case_dir(directory, files)
            cls.keys[label] = run.add(directory, command, stdin)

        add("plain", "P", "..\\PLAIN.EXE")
        cls.keys["plain_test"] = run.add("P", "..\\PLAIN.EXE -t")
        cls.keys["plain_list"] = run.add("P", "..\\PLAIN.EXE /V")
        cls.keys["usage"] = run.add("P", "..\\PLAIN.EXE -x")
        cls.keys["long_switch"] = run.add("P", "..\\PLAIN.EXE -tx")
        add("solid", "S", "..\\SOLID.EXE")
        add("solid_no", "SN", "..\\SOLID.EXE", stdin=b"n", files={"ONE.TXT": b"kept"})
        add("secret", "E", "..\\SECRET.EXE", stdin=b"sesame\r\ny")
        add("wrong", "EW", "..\\SECRET.EXE", stdin=b"guess\r\ny")
        add("ssecret", "ES", "..\\SSECRET.EXE", stdin=b"sesame\r\n")
        add("sstored", "EM", "..\\SSTORED.EXE", stdin=b"sesame\r\nY")
        add("sound", "A", "..\\SOUND.EXE")
        add("note", "C", "..\\NOTE.EXE", stdin=b" ")
        add("note_esc", "CE", "..\\NOTE.EXE", stdin=b"\x1b")
        add("set", "V", "..\\SET.EXE")
        cls.keys["set_test"] = run.add("V", "..\\SET.EXE -t")
        add("missing", "MISS\\O", "..\\SET.EXE", stdin=b"  ")
        add("auth", "AV", "..\\AUTH.EXE")
        add("changed", "AC", "..\\CHANGED.EXE")
        add("hostile", "H", "..\\HOSTILE.EXE")
        add("damaged", "D", "..\\DAMAGED.EXE")
        add("damaged_over", "DO", "..\\DAMAGED.EXE", stdin=b"a",
            files={"DOCS/TWO.TXT": b"keep me", "ONE.TXT": b"old"})
        add("bigdict", "B", "..\\BIGDICT.EXE")
        add("far", "F", "..\\FAR.EXE")
        run.execute()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, ignore_errors=True)

    def result(self, label):
        return self.dos.result(self.keys[label])

    def extracted(self, directory):
        found = {}
        top = os.path.join(self.drive, *directory.split("\\"))
        for root, _, files in os.walk(top):
            for f in files:
                with open(os.path.join(root, f), "rb") as fh:
                    found[os.path.relpath(os.path.join(root, f), top).replace(os.sep, "/")] = fh.read()
        return found

    def assertExtracted(self, label, directory, files, code=0):
        got, out = self.result(label)
        self.assertEqual(code, got, out)
        self.assertTrue(out.startswith("\r\nZOK SFX archive\r\nSFX module version 2.01\r\n"), out)
        self.assertTrue(out.endswith("\r\n\r\nDone"), out)
        self.assertEqual(files, self.extracted(directory), out)
        return out

    def test_module_file_is_an_mz_program_with_its_tag_small_and_without_the_marker(self):
        self.assertEqual(b"MZ", self.image[:2])
        self.assertEqual(b"ZSFX", self.image[0x1C:0x20])
        self.assertLess(len(self.image), 50_000)
        self.assertNotIn(za.MARKER, self.image)
        with open(os.path.join(self.drive, "PLAIN.EXE"), "rb") as f:
            program = f.read()
        self.assertEqual(self.image, program[:len(self.image)], "-sfxZOKSFX.DOS finds the file beside zok")
        # The archiver reads the DOS self-extractor as any self-extracting archive.
        code, out = self.zok("l", "PLAIN.EXE")
        self.assertEqual(0, code, out)
        self.assertIn(" TWO.TXT ", out)
        self.assertEqual(0, self.zok("t", "-psesame", "SECRET.EXE")[0])

    def test_plain_archive_extracts_tests_and_lists(self):
        out = self.assertExtracted("plain", "P", FILES)
        self.assertRegex(out, r"\r\nExtracting DOCS\\TWO\.TXT {44}Ok")
        code, out = self.result("plain_test")
        self.assertEqual(0, code, out)
        self.assertEqual(6, out.count(" Ok"), out)  # four files and two directories
        code, out = self.result("plain_list")
        self.assertEqual(0, code, out)
        self.assertIn("\r\nDOCS\\DEEP\\THREE.BIN\r\n", out)
        self.assertNotIn("Extracting", out)

    def test_command_tail(self):
        for label in ("usage", "long_switch"):
            code, out = self.result(label)
            self.assertEqual(0, code, out)
            self.assertIn("\r\nUsage:  ZOKSFX [-command]\r\n", out)
            self.assertIn("\r\nv: List contents of archive\r\n", out)

    def test_solid_archive_and_a_skipped_entry_keeps_the_stream(self):
        self.assertExtracted("solid", "S", FILES)
        out = self.assertExtracted("solid_no", "SN", dict(FILES, **{"ONE.TXT": b"kept"}))
        self.assertIn("ONE.TXT already exists. Overwrite: Yes/No/All/Quit \r\n      skipping ...", out)

    def test_encrypted_archives_read_the_password_from_standard_input(self):
        out = self.assertExtracted("secret", "E", FILES)
        self.assertIn("\r\nEnter password: ******\r\nUse this password for all encrypted files (Y/N): ", out)
        self.assertEqual(1, out.count("Enter password"), out)
        self.assertExtracted("sstored", "EM", FILES)
        out = self.assertExtracted("ssecret", "ES", FILES)
        self.assertEqual(1, out.count("Enter password"), out)
        self.assertNotIn("Use this password", out)
        # A wrong password: every file fails its check and none is left behind.
        got, out = self.result("wrong")
        self.assertEqual(1, got, out)
        self.assertIn("\t    CRC FAILED", out)
        self.assertEqual({}, {k: v for k, v in self.extracted("EW").items() if v}, out)

    def test_sound_decodes_through_the_audio_predictor(self):
        self.assertExtracted("sound", "A", {"SOUND.RAW": stereo_samples(20_000)})

    def test_archive_comment_is_shown_up_to_ctrl_z_and_esc_ends_the_run(self):
        out = self.assertExtracted("note", "C", {"ONE.TXT": FILES["ONE.TXT"]})
        self.assertIn("\r\nWelcome to the DOS side.\r\nSecond line.\r\n\t\tPress any key to continue or ESC to exit"
                      "\r\t\t\t\t\t\t\t\t\t\r\nExtracting ONE.TXT", out)
        self.assertNotIn("Not shown", out)
        code, out = self.result("note_esc")
        self.assertEqual(1, code, out)
        self.assertNotIn("Extracting", out)
        self.assertEqual({}, self.extracted("CE"))

    def test_authenticity_information_is_verified_and_described(self):
        out = self.assertExtracted("auth", "AV", {"ONE.TXT": FILES["ONE.TXT"]})
        self.assertIn("\r\n\r\nVerifying authenticity information ...  Ok\r\n", out)
        self.assertRegex(out, r" Ok\r\n\r\nArchive AUTH\.EXE\r\ncreated at \d\d:\d\d:\d\d  \d+ \w+ \d{4}\r\nby ")
        out = self.assertExtracted("changed", "AC", {"ONE.TXT": FILES["ONE.TXT"]})
        self.assertIn("Verifying authenticity information ...  FAILED", out)
        self.assertNotIn("created at", out)

    def test_volume_set_is_followed_in_order(self):
        self.assertGreaterEqual(len(self.set_volumes), 3, self.set_volumes)
        for name in self.set_volumes:
            self.assertLessEqual(os.path.getsize(os.path.join(self.drive, name)), self.volume_size, name)
        out = self.assertExtracted("set", "V", FILES)
        for name in self.set_volumes[1:]:
            self.assertIn("\r\n\r\nVolume %s\r\n" % name, out)
        # Every volume carries its own authenticity information, checked as it is opened.
        self.assertEqual(len(self.set_volumes), out.count("Verifying authenticity information ...  Ok"), out)
        for name in self.set_volumes:
            self.assertIn("\r\n\r\nArchive %s\r\ncreated at " % name, out)
        code, out = self.result("set_test")
        self.assertEqual(0, code, out)
        self.assertEqual(6, len(re.findall(r"\r\nTesting \S+ +Ok", out)), out)

    def test_a_missing_volume_is_asked_for_until_the_input_ends(self):
        code, out = self.result("missing")
        self.assertEqual(1, code, out)
        missing = self.set_volumes[2]
        self.assertEqual(3, out.count("\r\nInsert disk with %s" % missing), out)  # two keys, then the end
        self.assertTrue(out.endswith("\r\nInsert disk with %s" % missing), out)

    def test_names_stay_below_the_current_directory_and_damage_is_reported(self):
        out = self.assertExtracted("hostile", "H", {"UP.TXT": b"up", "DRIVE.TXT": b"drive", "ROOT/R.TXT": b"root",
                                                     "GOOD.TXT": b"good"}, code=1)
        self.assertIn("Extracting BAD.TXT\t    CRC FAILED", out)
        self.assertIn("Extracting CON\r\nCannot create CON\r\n", out)  # a device, not a file
        self.assertFalse(os.path.exists(os.path.join(self.drive, "UP.TXT")))

    def test_damaged_packed_data_fails_its_check_and_the_run_goes_on(self):
        intact = {k: v for k, v in FILES.items() if k not in ("DOCS/TWO.TXT", "DOCS/DEEP/THREE.BIN")}
        out = self.assertExtracted("damaged", "D", intact, code=1)
        self.assertEqual(2, out.count("\t    CRC FAILED"), out)
        self.assertRegex(out, r"Extracting ONE\.TXT +Ok")

    def test_a_damaged_member_never_replaces_the_file_that_was_there(self):
        files = {k: v for k, v in FILES.items() if k != "DOCS/DEEP/THREE.BIN"}
        files["DOCS/TWO.TXT"] = b"keep me"  # ONE.TXT is replaced (All); no temporary file is left
        out = self.assertExtracted("damaged_over", "DO", files, code=1)
        self.assertIn("DOCS\\TWO.TXT already exists. Overwrite: Yes/No/All/Quit \t    CRC FAILED", out)

    def test_an_archive_beyond_the_search_limit_is_not_found(self):
        code, out = self.result("far")
        self.assertEqual(1, code, out)
        self.assertTrue(out.endswith("\r\nBroken archive"), out)
        self.assertEqual({}, self.extracted("F"))

    def test_an_unknown_dictionary_stops_the_run(self):
        code, out = self.result("bigdict")
        self.assertEqual(1, code, out)
        self.assertTrue(out.endswith("\r\nExtracting LATER.TXT: unknown method"), out)
        self.assertEqual({"FIRST.TXT": b"first"}, self.extracted("B"))


if __name__ == "__main__":
    unittest.main()
