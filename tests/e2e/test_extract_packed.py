"""End-to-end tests of extraction on archives made by zok's own compressor: solid sets, volumes, passwords."""
import os
import random
import struct
import unittest

import zokarchive as za
from zoktest import ZokTestCase


def text_data(seed, lines):
    rng = random.Random(seed)
    words = ["alpha", "beta", "gamma", "delta", "archive", "volume", "solid", "member", "zok"]
    return "\n".join(" ".join(rng.choice(words) for _ in range(8)) for _ in range(lines)).encode()


class PackedCase(ZokTestCase):
    FILES = {
        "A.TXT": text_data(1, 400),
        "B.TXT": text_data(2, 3000),
        "C.TXT": text_data(3, 400),
        "D.TXT": text_data(4, 2000),
        "R.BIN": random.Random(5).randbytes(150000),
    }

    def setUp(self):
        super().setUp()
        os.mkdir(self.path("src"))
        for name, data in self.FILES.items():
            self.write("src/" + name, data)

    def pack(self, *args):
        r = self.zok("a", *args, cwd=self.path("src"))
        self.assertEqual(r.code, 0, r.text)

    def assert_extracted(self, dest, names):
        self.assertEqual(sorted(os.listdir(self.path(dest))), sorted(names))
        for n in names:
            self.assertEqual(self.read(dest + "/" + n), self.FILES[n], n)


class Solid(PackedCase):
    def test_one_middle_member_of_a_solid_archive(self):
        self.pack("-s", "..\\SOLID.ZOK", "A.TXT", "B.TXT", "C.TXT", "D.TXT")
        order = [l.split()[1] for l in self.zok("x", "-y", "SOLID.ZOK", "out\\").text.splitlines()
                 if l.strip().startswith("Extracting  ")]
        self.assertEqual(len(order), 4)
        middle = order[2]
        os.mkdir(self.path("one"))
        r = self.zok("x", "SOLID.ZOK", middle.split("\\")[-1].split("/")[-1], "one\\")
        self.assertEqual(r.code, 0, r.text)
        name = os.path.basename(middle.replace("\\", "/"))
        self.assert_extracted("one", [name])
        # Every member before it is decoded without being written; none after it is read.
        skipped = [l.split()[1] for l in r.text.splitlines() if l.strip().startswith("Skipping")]
        self.assertEqual(skipped, [os.path.basename(o.replace("\\", "/")) for o in order[:2]])
        self.assertNotIn(os.path.basename(order[3].replace("\\", "/")), r.text)

    def test_t_and_x_of_a_solid_archive(self):
        self.pack("-s", "..\\ALL.ZOK", "*.*")
        r = self.zok("t", "ALL.ZOK")
        self.assertEqual(r.code, 0, r.text)
        self.assertIn("All OK", r.text)
        r = self.zok("x", "ALL.ZOK", "out\\")
        self.assertEqual(r.code, 0, r.text)
        self.assert_extracted("out", list(self.FILES))


class LargeDictionary(PackedCase):
    def test_large_window_decoder_stays_in_use_for_the_archive(self):
        self.pack("-s", "..\\SOLID.ZOK", "A.TXT", "B.TXT", "C.TXT", "D.TXT")
        image = self.read("SOLID.ZOK")
        cases = [
            ("DICT0.ZOK", lambda i, f: f),
            # The second member names a 128 KB dictionary: it and every member after it go
            # to the large-window decoder, which must carry the solid state on.
            ("DICT1.ZOK", lambda i, f: f | 0x20 if i == 1 else f),
            ("DICT4.ZOK", lambda i, f: f | 0x80 if i == 0 else f),
        ]
        for name, change in cases:
            with self.subTest(archive=name):
                self.write(name, za.patch_file_headers(image, change))
                dest = "out_" + name[:-4]
                r = self.zok("x", name, dest + "\\")
                self.assertEqual(r.code, 0, r.text)
                self.assert_extracted(dest, ["A.TXT", "B.TXT", "C.TXT", "D.TXT"])


class LyingPackedSize(PackedCase):
    def test_unp_size_far_larger_than_the_data(self):
        self.pack("..\\L.ZOK", "A.TXT", "C.TXT")
        image = bytearray(self.read("L.ZOK"))
        pos = 7 + struct.unpack_from("<H", image, 7 + 5)[0]
        name_size = struct.unpack_from("<H", image, pos + 26)[0]
        struct.pack_into("<I", image, pos + 11, 0x7FFFFFF0)  # the first member's unp_size
        struct.pack_into("<H", image, pos, za.crc32(bytes(image[pos + 2:pos + 32 + name_size])) & 0xFFFF)
        self.write("LIE.ZOK", bytes(image))
        for command in ("t", "x"):
            with self.subTest(command=command):
                r = self.zok(command, "LIE.ZOK", "out\\", timeout=30)
                self.assertEqual(r.code, 3, r.text)
                self.assertIn("CRC failed", r.text)
        self.assertEqual(os.listdir(self.path("out")), ["C.TXT"])


class Damaged(PackedCase):
    def test_random_damage_never_crashes_or_escapes(self):
        self.pack("-s", "..\\S.ZOK", "A.TXT", "C.TXT", "D.TXT")
        image = self.read("S.ZOK")
        rng = random.Random(11)
        os.mkdir(self.path("top"))
        for i in range(40):
            damaged = bytearray(image)
            for _ in range(rng.randint(1, 6)):
                k = rng.randrange(len(damaged))
                damaged[k] ^= 1 << rng.randrange(8)
            if i % 5 == 4:
                damaged = damaged[:rng.randrange(len(damaged))]
            self.write("top/M.ZOK", bytes(damaged))
            for command in ("t", "x"):
                r = self.zok(command, "-y", "M.ZOK", "dest\\", cwd=self.path("top"), timeout=60)
                self.assertIn(r.code, (0, 1, 2, 3), "damage %d: %s" % (i, r.text))
                self.assertNotIn(b"Sanitizer", r.err)
                self.assertNotIn(b"runtime error", r.err)
            self.assertLessEqual(set(os.listdir(self.path("top"))), {"M.ZOK", "dest"})  # nothing beside dest


class Memory(PackedCase):
    def test_extraction_memory_threshold(self):
        self.pack("..\\M.ZOK", "A.TXT", "B.TXT")
        cases = [({"ZOK_CONV_MEMORY": "60000"}, 8), ({"ZOK_CONV_MEMORY": "60000", "ZOK_EMS": "256"}, 0),
                 ({"ZOK_CONV_MEMORY": "80000"}, 0)]
        for env, code in cases:
            with self.subTest(env=env):
                r = self.zok("t", "M.ZOK", env=env)
                self.assertEqual(r.code, code, r.text)
                self.assertIn("Not enough memory to extract" if code else "All OK", r.text)


class VolumeSets(PackedCase):
    def test_solid_set_started_from_the_third_volume(self):
        self.pack("-s", "-v40k", "..\\SET.ZOK", "*.*")
        volumes = sorted(n for n in os.listdir(self.dir) if n.startswith("SET."))
        self.assertGreaterEqual(len(volumes), 4)
        third = "SET.Z01"
        self.assertIn(third, volumes)
        r = self.zok("x", third, "out\\")
        self.assertEqual(r.code, 0, r.text)
        self.assertIn("Extracting from SET.ZOK", r.text)
        self.assert_extracted("out", list(self.FILES))
        r = self.zok("t", "SET.ZOK")
        self.assertEqual(r.code, 0, r.text)


class Passwords(PackedCase):
    def test_wrong_password(self):
        self.pack("-pSECRET", "..\\ENC.ZOK", "A.TXT", "B.TXT")
        os.mkdir(self.path("out"))
        r = self.zok("x", "-pWRONG", "ENC.ZOK", "out\\")
        self.assertEqual(r.code, 3, r.text)
        self.assertIn("Encrypted file:  CRC failed in A.TXT (password incorrect ?)", r.text)
        self.assertEqual(os.listdir(self.path("out")), [])
        r = self.zok("x", "-pWRONG", "-kb", "ENC.ZOK", "out\\")
        self.assertEqual(r.code, 3, r.text)
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["A.TXT", "B.TXT"])
        r = self.zok("x", "-y", "-pSECRET", "ENC.ZOK", "out\\")
        self.assertEqual(r.code, 0, r.text)
        self.assert_extracted("out", ["A.TXT", "B.TXT"])

    def test_prompted_password_and_its_question(self):
        self.pack("-pSECRET", "..\\ENC.ZOK", "A.TXT", "B.TXT")
        cases = [
            (b"SECRET\r" b"y", 0),       # asked once, then "use current password ?" Yes
            (b"SECRET\r" b"a", 0),       # All: no more questions in this archive
            (b"SECRET\r" b"nSECRET\r", 0),  # No: asked again
            (b"SECRET\r", 255),          # Esc (input ended) at the question
            (b"", 255),                  # the prompt cancelled
        ]
        for keys, code in cases:
            with self.subTest(keys=keys):
                r = self.zok("t", "ENC.ZOK", stdin=keys)
                self.assertEqual(r.code, code, r.text)
                if code == 0:
                    self.assertIn("All OK", r.text)

    def test_solid_archive_asks_once(self):
        self.pack("-s", "-pSECRET", "..\\SENC.ZOK", "A.TXT", "B.TXT", "C.TXT")
        r = self.zok("t", "SENC.ZOK", stdin=b"SECRET\r")
        self.assertEqual(r.code, 0, r.text)
        self.assertEqual(r.text.count("Enter password"), 1, r.text)
        self.assertNotIn("use current password", r.text)

    def test_typed_password_is_not_carried_to_the_next_archive(self):
        self.pack("-pONE", "..\\E1.ZOK", "A.TXT")
        self.pack("-pTWO", "..\\E2.ZOK", "C.TXT")
        r = self.zok("t", "E?.ZOK", stdin=b"TWO\rONE\r")
        self.assertEqual(r.code, 0, r.text)
        self.assertEqual(r.text.count("Enter password"), 2, r.text)


if __name__ == "__main__":
    unittest.main()
