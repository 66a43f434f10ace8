"""Large files packed with the parse in pieces (ZOK_THREADS above 1): the archive is byte for
byte the one-thread archive. Small pieces (ZOK_PIECE_SIZE) make every input cross many piece
boundaries; ZOK_PIECE_STATS shows that the pieces were used and how often they had to be
parsed again from the true state. ZOK_PIECE_SWEEP=1 runs the whole corpus (make
test-pieces-sweep)."""
import math
import os
import random
import struct
import unittest

import test_parallel
from zoktest import CORPUS, ZOK_BIN, ZokTestCase

PIECE = 65536          # the smallest piece: the first piece ends at 128 KB, then every 64 KB
THRESHOLD = 3 * PIECE  # files from here on are parsed in pieces


def stress_files():
    """Inputs built for the piece boundaries: matches and repeats across them, long runs
    (the parses meet only after the run), audio switching near them, incompressible data,
    and sizes at the threshold and with a boundary in the last 297 bytes."""
    rnd = random.Random(2024)
    words = [b"alpha", b"beta", b"gamma", b"delta", b"parallel", b"archive", b"\r\n", b"piece", b"zok"]
    text = b" ".join(rnd.choice(words) for _ in range(150000))
    runs = bytearray()
    while len(runs) < 640000:
        runs += rnd.randbytes(rnd.randint(10, 3000)) + bytes([rnd.choice((0, 32, 255))]) * rnd.randint(500, 150000)
    sine = b"".join(struct.pack("<hh", int(9000 * math.sin(i / 13.0)), int(7000 * math.cos(i / 7.0)))
                    for i in range(60000))
    mixed = bytearray()
    at = 0
    while len(mixed) < 700000:
        mixed += text[at:at + rnd.randint(1000, 70000)] + sine[:rnd.randint(3000, 100000)]
        at += 40000
    files = {
        "TEXT.TXT": text[:720000],
        "RUNS.BIN": bytes(runs[:640000]),
        "REPEAT.BIN": (rnd.randbytes(1777) * 300)[:420000],
        "MIXED.BIN": bytes(mixed[:700000]),
        "NOISE.BIN": rnd.randbytes(300000),
    }
    for size in (THRESHOLD - 1, THRESHOLD, THRESHOLD + 1, 4 * PIECE + 100, 4 * PIECE + 297, 5 * PIECE - 1):
        files["S%d.TXT" % size] = text[3000:3000 + size]
    return files


def read_stats(path):
    """name -> (pieces, parsed again) from a ZOK_PIECE_STATS file."""
    stats = {}
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                name, pieces, again, _overlap, _peak = line.split()
                stats[name.upper()] = (int(pieces), int(again))
        os.remove(path)
    return stats


class PiecesTest(ZokTestCase):
    def setUp(self):
        super().setUp()
        self.files = stress_files()
        for name, data in self.files.items():
            self.write(name, data)
        self.stats_path = self.path("stats.txt")

    def pack(self, threads, archive, switches, names, piece=PIECE):
        env = {"ZOK_THREADS": str(threads), "ZOK_PIECE_SIZE": str(piece), "ZOK_PIECE_STATS": self.stats_path}
        r = self.zok("a", "-y", "-ep", *switches, archive, *names, env=env)
        self.assertEqual(r.code, 0, r.text)
        parts = sorted(f for f in os.listdir(self.dir) if f.upper().startswith(archive + "."))
        data = [self.read(p) for p in parts]
        for p in parts:
            os.remove(self.path(p))
        return data

    def test_same_archive_as_one_thread(self):
        names = sorted(self.files)
        cases = [["-m1"], ["-m2"], ["-m3"], ["-m4"], ["-m5"], ["-m3", "-mm"], ["-m5", "-mm"], ["-m1", "-mmf"],
                 ["-m4", "-psecret"], ["-m3", "-v200k"], ["-m2", "-v150k", "-psecret"]]
        seen_again = set()
        for switches in cases:
            with self.subTest(switches=switches):
                one = self.pack(1, "ONE", switches, names)
                self.assertEqual(read_stats(self.stats_path), {})
                many = self.pack(4, "MANY", switches, names)
                self.assertEqual(many, one)
                stats = read_stats(self.stats_path)
                # Every file from the threshold on went through the pieces, no smaller one.
                big = {n for n, d in self.files.items() if len(d) >= THRESHOLD}
                self.assertEqual(set(stats), big)
                for name, (pieces, again) in stats.items():
                    self.assertGreaterEqual(pieces, 2, name)
                    if again:
                        seen_again.add(name)
        # The runs and the repeats are where the records do not meet: the parse from the true
        # state was taken there, and its archive was the same too.
        self.assertIn("RUNS.BIN", seen_again)
        self.assertIn("REPEAT.BIN", seen_again)

    def test_corpus_files(self):
        picks = [("canterbury", "kennedy.xls"), ("calgary", "book1"), ("audio", "speech_22050_u8_stereo.wav")]
        paths = [os.path.join(CORPUS, d, f) for d, f in picks if os.path.exists(os.path.join(CORPUS, d, f))]
        if not paths:
            self.skipTest("no corpus")
        for switches in (["-m1"], ["-m3", "-mm"], ["-m5"]):
            with self.subTest(switches=switches):
                self.assertEqual(self.pack(6, "MANY", switches, paths), self.pack(1, "ONE", switches, paths))
                self.assertTrue(read_stats(self.stats_path) or all(os.path.getsize(p) < THRESHOLD for p in paths))

    def test_faults_in_a_large_file_end_the_run_as_on_one_thread(self):
        self.assertEqual(self.zok("a", "-y", "-m1", "OLD", "S%d.TXT" % (THRESHOLD - 1)).code, 0)
        old = self.read("OLD.ZOK")
        for what, fault in (("full disk", "write_enospc=150000"), ("write error", "write_eio=90000")):
            with self.subTest(what=what):
                outcome = {}
                for threads in (1, 5):
                    r = self.zok("a", "-y", "-m3", "OLD", "TEXT.TXT", "MIXED.BIN",
                                 env={"ZOK_THREADS": str(threads), "ZOK_PIECE_SIZE": str(PIECE), "ZOK_FAULT": fault})
                    outcome[threads] = (r.code, test_parallel.messages(r.text))
                    self.assertNotEqual(r.code, 0)
                    self.assertEqual(self.read("OLD.ZOK"), old)
                    self.assertEqual(self.temp_files(), [])
                self.assertEqual(outcome[5], outcome[1])

    def test_break_while_one_large_file_is_packed(self):
        self.assertEqual(self.zok("a", "-y", "-m1", "OLD", "NOISE.BIN").code, 0)
        self.write("HUGE.TXT", self.files["TEXT.TXT"] * 12)
        self.assert_break_keeps_archive("OLD.ZOK", ["a", "-m5", "OLD", "HUGE.TXT"],
                                        {"ZOK_THREADS": "4", "ZOK_PIECE_SIZE": str(PIECE)}, (0.05, 0.2, 0.4))


def solid_stream(files):
    """The files of a solid stream, in their packing order (one extension, names in order):
    large files that start at every kind of window position - on a 2 KB boundary, 1, 2 and
    6 bytes before one, 7 and 258 bytes before one with their first bytes packed just
    before (a first match as long as the first read allows), 259 before one - with small,
    empty and audio files between them."""
    text, runs, mixed = files["TEXT.TXT"], files["RUNS.BIN"], files["MIXED.BIN"]
    bigs = [text[5000:5000 + THRESHOLD + 7000], runs[:THRESHOLD + 3000], mixed[:THRESHOLD + 20000],
            text[90000:90000 + THRESHOLD + 297], files["REPEAT.BIN"][:THRESHOLD + 5],
            text[300000:300000 + 4 * PIECE + 1]]
    before = [0, 1, 2, 6, 7, 258, 259]  # bytes from each large file's start to the next 2 KB boundary
    stream, pos = [], 0
    for i, big in enumerate(bigs + [text[200000:200000 + THRESHOLD + 100]]):
        lead = text[i * 7000:i * 7000 + 3000 + 1000 * i] + big[:300]  # the large file's start just before
        target = -before[i % len(before)] % 2048
        lead += b"x" * ((target - pos - len(lead)) % 2048)
        stream.append(("F%02dA.BIN" % i, lead))
        stream.append(("F%02dB.BIN" % i, big))
        pos += len(lead) + len(big)
        if i == 2:
            stream.append(("F%02dC.BIN" % i, b""))
    return stream


class SolidPiecesTest(ZokTestCase):
    """The large files of solid archives are packed in pieces too: the window and the tables
    go on from file to file, so every file's pieces start from the state the one before left."""

    def setUp(self):
        super().setUp()
        self.stream = solid_stream(stress_files())
        for name, data in self.stream:
            self.write(name, data)
        self.names = [name for name, _ in self.stream]
        self.stats_path = self.path("stats.txt")

    def run_zok(self, threads, *args, fault=None, removable=None):
        env = {"ZOK_THREADS": str(threads), "ZOK_PIECE_SIZE": str(PIECE), "ZOK_PIECE_STATS": self.stats_path}
        if fault:
            env["ZOK_FAULT"] = fault
        if removable:
            env["ZOK_REMOVABLE"] = removable
        return self.zok(*args, env=env)

    def pack(self, threads, archive, switches, names, old=None, removable=None):
        """The archive (its volumes) made on threads threads, and the files parsed in pieces."""
        if old is not None:
            self.write(archive + ".ZOK", old)
        r = self.run_zok(threads, "a", "-y", "-ep", *switches, archive, *names, removable=removable)
        self.assertEqual(r.code, 0, r.text)
        parts = sorted(f for f in os.listdir(self.dir) if f.upper().startswith(archive + "."))
        data = [self.read(p) for p in parts]
        for p in parts:
            os.remove(self.path(p))
        return data, read_stats(self.stats_path)

    def test_same_solid_archive_as_one_thread(self):
        big = {n for n, d in self.stream if len(d) >= THRESHOLD}
        cases = [["-s", "-m1"], ["-s", "-m3"], ["-s", "-m5"], ["-s", "-m3", "-mm"], ["-s", "-m2", "-mmf"],
                 ["-s", "-m4", "-psecret"], ["-s", "-m3", "-v300k"], ["-s3", "-m3"], ["-se", "-m1"]]
        for switches in cases:
            with self.subTest(switches=switches):
                one, stats = self.pack(1, "ONE", switches, self.names)
                self.assertEqual(stats, {})
                many, stats = self.pack(4, "MANY", switches, self.names)
                self.assertEqual(many, one)
                self.assertEqual(set(stats), big)
        # The archive holds what was packed.
        self.pack(4, "CHECK", ["-s", "-m3"], self.names)
        self.assertEqual(self.run_zok(4, "a", "-y", "-ep", "-s", "-m3", "CHECK", *self.names).code, 0)
        r = self.run_zok(1, "t", "-y", "CHECK")
        self.assertEqual(r.code, 0, r.text)

    def test_files_on_removable_media_are_packed_whole(self):
        # A read error there asks its question at the read where one thread meets it, and the
        # stream goes on from the answer: the pre-pass must not read ahead of it.
        one, _ = self.pack(1, "ONE", ["-s", "-m3"], self.names, removable="1")
        many, stats = self.pack(4, "MANY", ["-s", "-m3"], self.names, removable="1")
        self.assertEqual(many, one)
        self.assertEqual(stats, {})

    def test_corpus_files_solid(self):
        picks = [("calgary", "paper1"), ("canterbury", "kennedy.xls"), ("calgary", "book1"),
                 ("audio", "speech_22050_u8_stereo.wav")]
        paths = [os.path.join(CORPUS, d, f) for d, f in picks if os.path.exists(os.path.join(CORPUS, d, f))]
        if not paths:
            self.skipTest("no corpus")
        one, _ = self.pack(1, "ONE", ["-s", "-m3", "-mm"], paths)
        many, stats = self.pack(6, "MANY", ["-s", "-m3", "-mm"], paths)
        self.assertEqual(many, one)
        self.assertTrue(stats)

    def test_solid_updates_as_on_one_thread(self):
        """Files added to a solid archive go on from its old stream (decoded into the
        window), also after old files were packed again around a replaced one."""
        small = [n for n, d in self.stream if 0 < len(d) < THRESHOLD][:3]
        big = [n for n, d in self.stream if len(d) >= THRESHOLD]
        self.assertEqual(self.run_zok(1, "a", "-y", "-ep", "-s", "-m3", "OLD", *small).code, 0)
        old = self.read("OLD.ZOK")
        for what, names in (("added", big[:3]), ("replaced and added", [small[1]] + big[3:])):
            with self.subTest(what=what):
                if what.startswith("replaced"):
                    self.write(small[1], b"changed " * 500)
                one, _ = self.pack(1, "OLD", ["-m3"], names, old=old)
                many, stats = self.pack(4, "OLD", ["-m3"], names, old=old)
                self.assertEqual(many, one)
                self.assertTrue(set(stats) & set(big))

    def test_faults_in_a_solid_run_end_it_as_on_one_thread(self):
        self.assertEqual(self.run_zok(1, "a", "-y", "-m1", "OLD", self.names[0]).code, 0)
        old = self.read("OLD.ZOK")
        for what, fault in (("full disk", "write_enospc=150000"), ("write error", "write_eio=90000")):
            with self.subTest(what=what):
                outcome = {}
                for threads in (1, 5):
                    r = self.run_zok(threads, "a", "-y", "-s", "-m3", "OLD", *self.names, fault=fault)
                    outcome[threads] = (r.code, test_parallel.messages(r.text))
                    self.assertNotEqual(r.code, 0)
                    self.assertEqual(self.read("OLD.ZOK"), old)
                    self.assertEqual(self.temp_files(), [])
                self.assertEqual(outcome[5], outcome[1])
        read_stats(self.stats_path)

    def test_break_in_a_solid_run(self):
        self.assertEqual(self.zok("a", "-y", "-m1", "OLD", self.names[0]).code, 0)
        self.write("HUGE.TXT", stress_files()["TEXT.TXT"] * 12)
        self.assert_break_keeps_archive("OLD.ZOK", ["a", "-s", "-m5", "OLD", "HUGE.TXT", *self.names],
                                        {"ZOK_THREADS": "4", "ZOK_PIECE_SIZE": str(PIECE)}, (0.05, 0.2, 0.4))


@unittest.skipUnless(os.environ.get("ZOK_PIECE_SWEEP") == "1", "the whole corpus: make test-pieces-sweep")
class PiecesSweepTest(ZokTestCase):
    """Every corpus file on its own, 1 thread against 8, with the smallest and the default piece."""

    def test_whole_corpus(self):
        paths = sorted(os.path.join(root, f) for root, _, names in os.walk(CORPUS) for f in names
                       if os.path.getsize(os.path.join(root, f)) >= THRESHOLD)
        self.assertTrue(paths)
        for path in paths:
            for switches in (["-m1"], ["-m2", "-mm"], ["-m3"], ["-m4", "-mm"], ["-m5"]):
                for piece in (PIECE, None):  # the smallest and the default piece
                    with self.subTest(path=path, switches=switches, piece=piece):
                        out = {}
                        for threads in (1, 8):
                            env = {"ZOK_THREADS": str(threads)}
                            if piece:
                                env["ZOK_PIECE_SIZE"] = str(piece)
                            r = self.zok("a", "-y", "-ep", *switches, "W%d" % threads, path, env=env)
                            self.assertEqual(r.code, 0, r.text)
                            out[threads] = self.read("W%d.ZOK" % threads)
                            os.remove(self.path("W%d.ZOK" % threads))
                        self.assertEqual(out[8], out[1])

    def test_whole_corpus_solid(self):
        """Each corpus directory as one solid archive: the large files go on from the small ones."""
        for sub in sorted(os.listdir(CORPUS)):
            folder = os.path.join(CORPUS, sub)
            if not os.path.isdir(folder) or sub == "tools":
                continue
            for switches in (["-m1"], ["-m3", "-mm"], ["-m5"]):
                with self.subTest(folder=sub, switches=switches):
                    out = {}
                    for threads in (1, 8):
                        env = {"ZOK_THREADS": str(threads), "ZOK_PIECE_SIZE": str(PIECE)}
                        r = self.zok("a", "-y", "-ep", "-s", *switches, "S%d" % threads, folder + "/*.*", env=env)
                        self.assertEqual(r.code, 0, r.text)
                        out[threads] = self.read("S%d.ZOK" % threads)
                        os.remove(self.path("S%d.ZOK" % threads))
                    self.assertEqual(out[8], out[1])


if __name__ == "__main__":
    unittest.main()
