# test_authenticity.py - command k (lock) and the authenticity information: -av writes it, l/v/t/x verify and
# describe it, changes are detected, and the independent reference reader recomputes its check value.
import os
import random
import struct
import subprocess
import unittest

from zoktest import ZokTestCase, setup_record
from reference import blocks, reader
from reference.blocks import ARC_AV, ARC_LOCKED, ARC_VOLUME, BLOCK_AV
from reference.cipher import Keys
from reference.crc import crc32, crc_register, head_check

OK_LINE = "Verifying authenticity information ...  Ok"


def noise(n, seed):
    rnd = random.Random(seed)
    return bytes(rnd.randrange(256) for _ in range(n))


def main_flags(data):
    flags, = struct.unpack_from("<H", data, 10)
    av_pos, = struct.unpack_from("<I", data, 16)
    return flags, av_pos


def set_main(data, flags=None, av_pos=None):
    """Rewrites the MainHeader's flags and av_pos (at offset 7, no module) with a valid check value."""
    d = bytearray(data)
    if flags is not None:
        struct.pack_into("<H", d, 10, flags)
    if av_pos is not None:
        struct.pack_into("<I", d, 16, av_pos)
    struct.pack_into("<H", d, 7, head_check(bytes(d[9:20])))
    return bytes(d)


class AuthenticityCase(ZokTestCase):
    def setUp(self):
        super().setUp()
        self.write("TEXT.TXT", b"the archive's own words " * 400)
        self.write("NOISE.BIN", noise(3000, 1))

    def settings(self, text):
        with open(os.path.join(self.progdir, "ZOK.KEY"), "w") as f:
            f.write(text)

    def fresh_log(self):
        log = os.path.join(self.progdir, "ZOK.LOG")
        if os.path.exists(log):
            os.remove(log)

    def log(self):
        with open(os.path.join(self.progdir, "ZOK.LOG"), "rb") as f:
            return f.read()

    def make(self, name="A.ZOK", *extra):
        r = self.zok("a", "-av", *extra, name, "TEXT.TXT", "NOISE.BIN")
        self.assertEqual(r.code, 0, r.text)
        return self.path(name)

    def ref(self, path, key=reader.AV_DEFAULT_KEY):
        with open(path, "rb") as f:
            arc = blocks.Archive(f.read(), path)
        return arc, reader.authenticity(arc, key)


class Lock(AuthenticityCase):
    def test_locked_archive_refuses_changes_and_still_extracts(self):
        self.assertEqual(self.zok("a", "A.ZOK", "TEXT.TXT", "NOISE.BIN").code, 0)
        before = self.read("A.ZOK")
        r = self.zok("k", "A.ZOK")
        self.assertEqual(r.code, 0, r.text)
        self.assertIn("Locking A.ZOK", r.text)
        after = self.read("A.ZOK")
        self.assertTrue(main_flags(after)[0] & ARC_LOCKED)
        self.assertEqual(after[20:], before[20:])  # every entry carried over byte for byte
        for args in (["a", "A.ZOK", "TEXT.TXT"], ["d", "A.ZOK", "TEXT.TXT"], ["k", "A.ZOK"]):
            r = self.zok(*args)
            self.assertEqual((r.code, "Locked archive" in r.text), (4, True), args)
            self.assertEqual(self.read("A.ZOK"), after, args)
        r = self.zok("x", "-y", "A.ZOK", "out/")
        self.assertEqual(r.code, 0, r.text)
        self.assertEqual(self.read("out/NOISE.BIN"), noise(3000, 1))

    def test_lock_drops_or_renews_the_authenticity_block(self):
        self.make()
        self.assertEqual(self.zok("k", "A.ZOK").code, 0)
        flags, av_pos = main_flags(self.read("A.ZOK"))
        self.assertEqual((flags & ARC_AV, av_pos), (0, 0))
        self.make("B.ZOK")
        r = self.zok("k", "-av", "B.ZOK")
        self.assertEqual(r.code, 0, r.text)
        arc, (fields, problems) = self.ref(self.path("B.ZOK"))
        self.assertEqual(problems, [])
        self.assertTrue(arc.main.head_flags & ARC_LOCKED)
        self.assertEqual(fields["modified"], 1)


class Authenticity(AuthenticityCase):
    def test_new_archive_verifies_and_describes_itself(self):
        self.settings("# who makes the archives\nav_owner = Jane Doe, Example Ltd\n")
        path = self.make()
        arc, (fields, problems) = self.ref(path)
        self.assertEqual(problems, [])
        self.assertEqual((fields["form"], fields["modified"], fields["name"], fields["owner"]),
                         ("packed", 0, b"A.ZOK", b"Jane Doe, Example Ltd"))
        for args in (["l"], ["v"], ["t"], ["x", "-y"]):
            r = self.zok(*args, "A.ZOK")
            self.assertEqual(r.code, 0, r.text)
            text = r.text
            self.assertIn(OK_LINE, text, args)
            described = text.find("Archive A.ZOK\n created at ")
            self.assertGreater(described, text.find(OK_LINE), args)
            self.assertGreater(described, text.rfind("NOISE.BIN"), args)  # at the end, after the members
            self.assertIn("\n by Jane Doe, Example Ltd\n", text[described:], args)
        r = self.zok("l", "-av-", "A.ZOK")
        self.assertNotIn("authenticity", r.text)
        self.assertNotIn("created at", r.text)

    def test_one_changed_byte_fails_the_check(self):
        self.write_config(setup_record(log_errors=1, always_solid=0))
        path = self.make("A.ZOK", "-m0")
        data = self.read("A.ZOK")
        av_pos = main_flags(data)[1]
        name_pos = data.find(b"NOISE.BIN")
        for where in (name_pos + 2, av_pos - 1, av_pos - 2000):
            with self.subTest(where=where):
                changed = bytearray(data)
                changed[where] ^= 0x20
                with open(path, "wb") as f:
                    f.write(changed)
                self.fresh_log()
                r = self.zok("l", "A.ZOK")
                self.assertIn("Verifying authenticity information ...  Failed", r.text)
                self.assertNotIn("created at", r.text)
                self.assertIn(b"Invalid authenticity information", self.log())

    def test_damaged_blocks(self):
        self.write_config(setup_record(log_errors=1, always_solid=0))
        data = self.read(self.make())
        av_pos = main_flags(data)[1]

        def bad_header_check(d):
            d[av_pos + 12] ^= 1                     # av_crc changed, head_crc not

        def data_byte(d):
            d[av_pos + 20] ^= 1                     # header intact, data no longer deciphers to its CRC

        def version_21(d):
            d[av_pos + 9] = 21
            struct.pack_into("<H", d, av_pos, head_check(bytes(d[av_pos + 2:av_pos + 14])))

        def pos_past_end(d):
            d[:] = set_main(bytes(d), av_pos=0xFFFFFF00)

        cases = [(bad_header_check, "Authenticity information corrupt"),
                 (data_byte, "Authenticity information corrupt"),
                 (pos_past_end, "Authenticity information corrupt"),
                 (version_21, "Unknown authenticity information format")]
        for damage, message in cases:
            with self.subTest(damage.__name__):
                d = bytearray(data)
                damage(d)
                self.write("D.ZOK", bytes(d))
                self.fresh_log()
                r = self.zok("t", "D.ZOK", timeout=30)
                self.assertEqual(r.code, 0, r.text)          # a warning: the members test fine
                self.assertIn(message, r.text)
                self.assertIn("All OK", r.text)
                self.assertNotIn("created at", r.text)
                self.assertIn(message.encode(), self.log())

    def test_update_drops_the_block_or_makes_a_new_one(self):
        path = self.make()
        self.write("MORE.TXT", b"more\n")
        self.assertEqual(self.zok("a", "A.ZOK", "MORE.TXT").code, 0)
        arc, _ = self.ref(path)
        self.assertEqual((arc.main.head_flags & ARC_AV, arc.main.av_pos), (0, 0))
        self.assertFalse(any(b.head_type == BLOCK_AV for b in arc.blocks))
        self.write("LAST.TXT", b"last\n")
        self.assertEqual(self.zok("a", "-av", "A.ZOK", "LAST.TXT").code, 0)
        for args in (["d", "-av", "A.ZOK", "MORE.TXT"], []):  # deleting with -av renews it too
            if args:
                self.assertEqual(self.zok(*args).code, 0)
            arc, (fields, problems) = self.ref(path)
            self.assertEqual(problems, [])
            self.assertEqual(fields["modified"], 1)
        r = self.zok("l", "A.ZOK")
        self.assertIn("Archive A.ZOK\n modified at ", r.text)

    def test_every_volume_carries_its_own_stored_block(self):
        self.write("BIG.BIN", noise(150000, 2))
        r = self.zok("a", "-av", "-m0", "-v50000b", "V.ZOK", "BIG.BIN")
        self.assertEqual(r.code, 0, r.text)
        volumes = reader.open_set(self.path("V.ZOK"))
        self.assertEqual(len(volumes), 4)
        checks = set()
        for i, arc in enumerate(volumes):
            fields, problems = reader.authenticity(arc)
            self.assertEqual(problems, [], arc.path)
            self.assertEqual(fields["form"], "stored")
            self.assertTrue(arc.main.head_flags & ARC_VOLUME)
            if i < len(volumes) - 1:
                self.assertEqual(len(arc.data), 50000)   # the 319 bytes were reserved
            checks.add(fields["check"])
        self.assertEqual(len(checks), 4)
        members, problems = reader.extract(volumes)
        self.assertEqual((problems, members[0].data), ([], noise(150000, 2)))
        r = self.zok("t", "-v", "V.ZOK")
        self.assertEqual(r.code, 0, r.text)
        self.assertEqual(r.text.count(OK_LINE), 4)
        self.assertEqual(r.text.count("created at"), 4)

    def test_a_packed_block_read_inside_a_member_leaves_its_decoding_intact(self):
        """A later volume whose block is packed (made elsewhere) is read while the member that runs through it
        is half decoded: the member still tests good, the block fails only its check value."""
        packed = self.read(self.make())
        packed_block = packed[main_flags(packed)[1]:]
        rnd = random.Random(5)
        words = [b"member", b"volume", b"runs", b"through", b"three"]
        text = b" ".join(rnd.choice(words) + b"%d" % rnd.randrange(1000) for _ in range(40000))
        self.write("LONG.TXT", text)
        r = self.zok("a", "-av", "-v40000b", "V.ZOK", "LONG.TXT")
        self.assertEqual(r.code, 0, r.text)
        middle = self.read("V.Z00")
        self.write("V.Z00", middle[:main_flags(middle)[1]] + packed_block)
        r = self.zok("t", "-v", "V.ZOK")
        self.assertEqual(r.code, 0, r.text)
        self.assertEqual(r.text.count(OK_LINE), 2)
        self.assertEqual(r.text.count("Verifying authenticity information ...  Failed"), 1)
        self.assertIn("All OK", r.text)

    def test_the_key_is_a_setting(self):
        self.make()
        self.settings("av_key = another key\n")
        r = self.zok("l", "A.ZOK")
        self.assertIn("Authenticity information corrupt", r.text)
        self.make("B.ZOK")
        self.assertEqual(self.ref(self.path("B.ZOK"), "another key")[1][1], [])
        self.assertIn(OK_LINE, self.zok("l", "B.ZOK").text)
        os.remove(os.path.join(self.progdir, "ZOK.KEY"))
        self.assertIn(OK_LINE, self.zok("l", "A.ZOK").text)
        self.assertIn("Authenticity information corrupt", self.zok("l", "B.ZOK").text)

    def test_self_extractors_carry_a_block_their_module_verifies(self):
        self.assertEqual(self.zok("a", "C.ZOK", "TEXT.TXT").code, 0)
        for args, program in ((["a", "-sfx", "-av", "N", "NOISE.BIN"], "N.EXE"), (["s", "-av", "C.ZOK"], "C.EXE")):
            with self.subTest(program):
                r = self.zok(*args)
                self.assertEqual(r.code, 0, r.text)
                arc, (fields, problems) = self.ref(self.path(program))
                self.assertEqual((problems, fields["name"]), ([], program.encode()))
                self.assertGreater(arc.sfx_offset, 0)
                self.assertIn(OK_LINE, self.zok("t", program).text)
                run = subprocess.run([self.path(program), "-t"], capture_output=True, cwd=self.dir, timeout=60)
                self.assertEqual(run.returncode, 0, run.stdout)
                self.assertIn(b"Verifying authenticity information ...  Ok", run.stdout)
                self.assertIn(b"\r\nArchive " + program.encode() + b"\r\ncreated at ", run.stdout)

    def test_too_little_memory_skips_the_block_with_a_message(self):
        self.make()
        low = {"ZOK_CONV_MEMORY": "50000"}
        r = self.zok("l", "A.ZOK", env=low)
        self.assertEqual(r.code, 0, r.text)
        self.assertIn("\nNot enough memory to read authenticity information\n", r.text)
        self.assertNotIn("created at", r.text)
        r = self.zok("k", "-av", "A.ZOK", env=low)
        self.assertEqual(r.code, 0, r.text)
        self.assertIn("Cannot put authenticity verification", r.text)
        self.assertEqual(main_flags(self.read("A.ZOK")), (ARC_LOCKED, 0))

    def append_stored_block(self, name, plain_tail, av_ver=20, unp_ver=20):
        """Appends a stored block made here (not by zok) to the archive name; plain_tail is the data after the
        check value. Version 0 blocks are enciphered with the 1.5 cipher and the default old key words."""
        data = set_main(self.read(name), flags=ARC_AV, av_pos=len(self.read(name)))
        plain = plain_tail[:31] + struct.pack("<I", crc_register(data)) + plain_tail[31:]
        keys = Keys(reader.AV_DEFAULT_KEY)
        if av_ver:
            stored = b"".join(keys.encipher_block(plain[i:i + 16]) for i in range(0, 304, 16)) + plain[304:]
        else:
            keys.k = [0x7A4B, 0x1F63, 0xC3D5, 0x58E1]
            stored = keys.stream15(plain)
        header = bytearray(struct.pack("<HBHHBBBI", 0, BLOCK_AV, 0x4000, 319, unp_ver, 0x30, av_ver, crc32(plain)))
        struct.pack_into("<H", header, 0, head_check(bytes(header[2:14])))
        self.write(name, data + bytes(header) + stored)

    def test_text_fields_are_printed_within_their_sizes(self):
        """A block made elsewhere whose text fields fill them with no terminator, with control characters."""
        self.assertEqual(self.zok("a", "-m0", "P.ZOK", "TEXT.TXT").code, 0)
        name = b"N\x1b[2J" + b"n" * 75
        self.append_stored_block("P.ZOK", b"T" * 30 + b"\x01" + bytes(30) + name + b"O" * 160)
        r = self.zok("l", "P.ZOK")
        self.assertIn(OK_LINE, r.text)
        self.assertNotIn("\x1b", r.text)
        self.assertIn("\n Archive N_[2J" + "n" * 75 + "\n modified at " + "T" * 30 + "\n", r.text)
        self.assertIn("\n by " + "O" * 160 + "\n", r.text)

    def test_a_block_of_the_old_version_is_read(self):
        self.assertEqual(self.zok("a", "-m0", "O.ZOK", "TEXT.TXT").code, 0)
        self.append_stored_block("O.ZOK", b"12:00:00  1 Jan 1996".ljust(30, b"\0") + b"\0" + bytes(30)
                                 + b"O.ZOK".ljust(80, b"\0") + b"an old maker".ljust(160, b"\0"), av_ver=0, unp_ver=15)
        r = self.zok("l", "O.ZOK")
        self.assertIn(OK_LINE, r.text)
        self.assertIn("\n Archive O.ZOK\n created at 12:00:00  1 Jan 1996\n by an old maker\n", r.text)

if __name__ == "__main__":
    unittest.main()
