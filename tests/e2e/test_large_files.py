"""test_large_files - members of 2 GB up to 4 GB - 1 (the format's sizes are unsigned 32-bit).

Every file here is sparse: it takes almost no disk until zok writes real data.
  StoredMemberOver2GB  runs in make test: a stored member just over 2 GB, written by the
                       test-side writer, listed, tested and followed across two volumes.
  RoundTrips           adds, tests, lists and extracts such files at every level, with
                       volumes and with m. It takes minutes and writes several GB, so it
                       runs only with ZOK_LARGE_TESTS=1: `make test-large`.
"""
import os
import re
import shutil
import unittest
import zlib

import zokarchive as za
from zoktest import ZokTestCase

LARGE = os.environ.get("ZOK_LARGE_TESTS") == "1"
CHUNK = 1 << 24


def sparse_file(path, size, pieces):
    """A file of `size` bytes, zeros except the (offset, bytes) pieces; returns its CRC-32."""
    with open(path, "wb") as f:
        f.truncate(size)
        for offset, data in pieces:
            f.seek(offset)
            f.write(data)
    return file_crc(path)


def file_crc(path, start=0, length=None):
    crc = 0
    with open(path, "rb") as f:
        f.seek(start)
        left = length
        while left is None or left > 0:
            block = f.read(CHUNK if left is None else min(CHUNK, left))
            if not block:
                break
            crc = zlib.crc32(block, crc)
            if left is not None:
                left -= len(block)
    return crc & 0xFFFFFFFF


def _times(matrix, vector):
    total, i = 0, 0
    while vector:
        if vector & 1:
            total ^= matrix[i]
        vector >>= 1
        i += 1
    return total


def _square(matrix):
    return [_times(matrix, matrix[i]) for i in range(32)]


def crc32_zeros(crc, count):
    """zlib.crc32(bytes(count), crc) in a few hundred steps (the CRC register is linear in
    what it has seen, so appending zeros is a matrix power)."""
    odd = [0xEDB88320] + [1 << i for i in range(31)]  # one zero bit
    even = _square(odd)                                 # two
    odd = _square(even)                                 # four
    register = crc ^ 0xFFFFFFFF
    while count:
        even = _square(odd)
        if count & 1:
            register = _times(even, register)
        count >>= 1
        if not count:
            break
        odd = _square(even)
        if count & 1:
            register = _times(odd, register)
        count >>= 1
    return register ^ 0xFFFFFFFF


def same_files(a, b):
    if os.path.getsize(a) != os.path.getsize(b):
        return False
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(CHUNK), fb.read(CHUNK)
            if x != y:
                return False
            if not x:
                return True


class StoredMemberOver2GB(ZokTestCase):
    SIZE = (1 << 31) + 4101  # past the signed 32-bit range
    TAIL = b"tail!"

    def write_member(self, path, flags, member, data_size, tail):
        """An archive of one stored member whose data (zeros, then `tail`) is left sparse."""
        head = za.main_header(flags) + member.header()
        with open(path, "wb") as f:
            f.write(head)
            f.truncate(len(head) + data_size)
            if tail:
                f.seek(len(head) + data_size - len(tail))
                f.write(tail)

    def write_single(self, crc):
        self.write_member(self.path("T.ZOK"), 0,
                          za.Member("BIG.BIN", unp_size=self.SIZE, pack_size=self.SIZE, file_crc=crc), self.SIZE,
                          self.TAIL)
        return ["T.ZOK"]

    def write_set(self, crc):
        """The same member cut into two volumes of about 1 GB each."""
        first = (1 << 30) + 3
        self.write_member(self.path("SET.ZOK"), za.ARC_VOLUME,
                          za.Member("BIG.BIN", flags=za.FILE_CONT_NEXT, unp_size=self.SIZE, pack_size=first,
                                    file_crc=0xFFFFFFFF), first, b"")
        self.write_member(self.path("SET.Z00"), za.ARC_VOLUME,
                          za.Member("BIG.BIN", flags=za.FILE_CONT_PREV, unp_size=self.SIZE,
                                    pack_size=self.SIZE - first, file_crc=crc), self.SIZE - first, self.TAIL)
        return ["SET.ZOK", "SET.Z00"]

    def test_listed_and_tested_whole(self):
        crc = zlib.crc32(self.TAIL, crc32_zeros(0, self.SIZE - len(self.TAIL)))
        for write, switches in ((self.write_single, []), (self.write_set, ["-v"])):
            files = write(crc)
            with self.subTest(archive=files[0]):
                r = self.zok("l", *switches, files[0])
                self.assertEqual(r.code, 0, r.text)
                self.assertRegex(r.text, r"BIG\.BIN +%d " % self.SIZE)
                self.assertRegex(r.text, r"\n +1 +%d +\d+ " % self.SIZE)  # the totals line
                r = self.zok("t", files[0])
                self.assertEqual(r.code, 0, r.text)
                self.assertRegex(r.text, r"BIG\.BIN +Ok")
                self.assertIn("All OK", r.text)
            for name in files:  # the zeros read from it leave the page cache with it
                os.remove(self.path(name))


@unittest.skipUnless(LARGE, "minutes and several GB of disk: make test-large (ZOK_LARGE_TESTS=1)")
class RoundTrips(ZokTestCase):
    def make_source(self, size):
        pieces = [(0, os.urandom(70000)), ((1 << 31) - 30000, os.urandom(40000)), (size - 5000, os.urandom(5000))]
        return self.path("BIG.BIN"), sparse_file(self.path("BIG.BIN"), size, pieces)

    def check_archive(self, source, size, crc, volumes=False):
        r = self.zok("l", *(["-v"] if volumes else []), "T")
        self.assertEqual(r.code, 0, r.text)
        self.assertRegex(r.text, r"\n +1 +%d +\d+ " % size)
        self.assertEqual(self.zok("t", "T").code, 0)
        r = self.zok("x", "-y", "T", "out\\")
        self.assertEqual(r.code, 0, r.text)
        extracted = self.path("out", "BIG.BIN")
        if os.path.exists(source):
            self.assertTrue(same_files(source, extracted))
        else:
            self.assertEqual(file_crc(extracted), crc)
        shutil.rmtree(self.path("out"))

    def remove_archives(self):
        for name in os.listdir(self.dir):
            if re.match(r"T\.(ZOK|Z\d\d)$", name, re.IGNORECASE):
                os.remove(self.path(name))

    def test_every_level_and_stored(self):
        size = (1 << 31) + 3 * 4096 + 7
        source, crc = self.make_source(size)
        for level in range(6):
            with self.subTest(level=level):
                r = self.zok("a", "-m%d" % level, "T", "BIG.BIN", timeout=1800)
                self.assertEqual(r.code, 0, r.text)
                self.check_archive(source, size, crc)
                self.remove_archives()

    def test_largest_size_volumes_and_move(self):
        size = 0xFFFFFFFF
        source, crc = self.make_source(size)
        r = self.zok("a", "-m1", "T", "BIG.BIN", timeout=1800)
        self.assertEqual(r.code, 0, r.text)
        self.check_archive(source, size, crc)
        self.remove_archives()
        os.truncate(source, (1 << 31) + 11)
        crc = file_crc(source)
        r = self.zok("m", "-m0", "-v900000k", "T", "BIG.BIN", timeout=1800)
        self.assertEqual(r.code, 0, r.text)
        self.assertFalse(os.path.exists(source))
        self.assertTrue(os.path.exists(self.path("T.Z01")))
        self.check_archive(source, (1 << 31) + 11, crc, volumes=True)


if __name__ == "__main__":
    unittest.main()
