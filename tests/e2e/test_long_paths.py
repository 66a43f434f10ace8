"""Archive and destination paths far longer than a DOS name: every command keeps them whole."""
import os
import unittest

from zoktest import ZokTestCase


def deep_dir(root, length):
    """An absolute directory under root whose path is about length characters long."""
    parts = []
    path = root
    i = 0
    while len(path) < length:
        part = "level%02d_long_directory" % i
        parts.append(part)
        path = os.path.join(path, part)
        i += 1
    os.makedirs(path)
    return path


class LongPathTest(ZokTestCase):
    def setUp(self):
        super().setUp()
        self.deep = deep_dir(self.dir, 190)
        self.data = {
            "a.txt": b"first file\n" * 50,
            "b.bin": os.urandom(30000),
        }
        for name, data in self.data.items():
            self.write(name, data)

    def ok(self, *args):
        r = self.zok(*args)
        self.assertEqual(r.code, 0, r.text)
        return r

    def extract_to(self, archive, dest, *extra):
        os.makedirs(dest, exist_ok=True)
        self.ok("x", "-y", *extra, archive, dest + "/")
        got = {}
        for name in os.listdir(dest):
            with open(os.path.join(dest, name), "rb") as f:
                got[name] = f.read()
        return got

    def test_commands_round_trip(self):
        archive = os.path.join(self.deep, "Backup")
        self.assertGreater(len(archive), 180)
        r = self.ok("a", archive, "a.txt", "b.bin")
        self.assertIn(archive + ".ZOK", r.text)  # shown as spelled
        archive += ".ZOK"
        self.assertTrue(os.path.isfile(archive))

        # Update replacing a member, with -b keeping the old archive as .BAK; the new
        # member is named by its long absolute path.
        self.data["a.txt"] = b"second version\n" * 40
        self.write("a.txt", self.data["a.txt"])
        inner = os.path.join(self.deep, "inner.txt")
        with open(inner, "wb") as f:
            f.write(b"deep inside\n")
        self.ok("a", "-b", "-ep", archive, "a.txt", inner)
        self.assertTrue(os.path.isfile(os.path.join(self.deep, "Backup.BAK")))

        for command in ("l", "v", "t"):
            r = self.ok(command, archive)
            self.assertIn(archive, r.text)

        dest = deep_dir(self.path("out"), 200)
        self.assertGreater(len(dest), 190)
        got = self.extract_to(archive, dest)
        self.assertEqual(got, {"a.txt": self.data["a.txt"], "b.bin": self.data["b.bin"],
                               "inner.txt": b"deep inside\n"})

        self.ok("d", archive, "b.bin")
        r = self.ok("l", archive)
        self.assertIn("a.txt", r.text)
        self.assertNotIn("b.bin", r.text)

    def test_volumes(self):
        archive = os.path.join(self.deep, "Vol")
        self.ok("a", "-v10000b", archive, "a.txt", "b.bin")
        names = sorted(os.listdir(self.deep))
        self.assertEqual(names[0], "Vol.Z00")
        self.assertIn("Vol.ZOK", names)
        self.assertGreaterEqual(len(names), 3)
        self.ok("t", archive + ".ZOK")
        got = self.extract_to(archive + ".ZOK", deep_dir(self.path("out"), 200))
        self.assertEqual(got, {"a.txt": self.data["a.txt"], "b.bin": self.data["b.bin"]})

    def test_longest_name_kept(self):
        # 259 characters, the longest name kept: a new archive, then an update of it.
        base = os.path.join(self.deep, "")
        archive = base + "n" * (259 - len(base) - 4) + ".ZOK"
        self.assertEqual(len(archive), 259)
        self.ok("a", archive, "a.txt")
        self.ok("a", archive, "b.bin")
        r = self.ok("l", archive)
        self.assertIn("a.txt", r.text)
        self.assertIn("b.bin", r.text)

    def test_name_too_long_is_refused(self):
        name = "/" + "x" * 300 + ".ZOK"
        r = self.zok("l", name)
        self.assertEqual(r.code, 7)
        self.assertIn("name too long", r.text)

    def test_file_name_too_long_is_refused_not_cut(self):
        # Cut to 259 characters, the longer name would pick the file named by its first 259.
        base = os.path.join(self.deep, "")
        short = base + "s" * (259 - len(base))
        self.write(short, b"the other file")
        r = self.zok("a", "A.ZOK", short + "tail")
        self.assertEqual(r.code, 7, r.text)
        self.assertIn("name too long", r.text)
        self.assertFalse(os.path.exists(self.path("A.ZOK")))


if __name__ == "__main__":
    unittest.main()
