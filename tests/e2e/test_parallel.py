"""Packing on several threads (ZOK_THREADS): the archive, the messages and the exit code are
exactly those of one thread, and every fault ends the run as it does on one thread."""
import math
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import time
import unittest

from zoktest import BREAK_SHIM, CORPUS, ZOK_BIN, ZokTestCase


def generated_files():
    """Inputs that stress the per-file packing: sizes around the read schedule and the token
    buffer, incompressible data (stored instead), audio, repeats and empty files."""
    rnd = random.Random(24)
    words = [b"alpha", b"beta", b"gamma", b"delta", b"parallel", b"archive", b"\r\n"]
    text = b" ".join(rnd.choice(words) for _ in range(60000))
    sine8 = bytes(128 + int(100 * math.sin(i / 9.0)) for i in range(70000))
    sine16 = b"".join(struct.pack("<hh", int(9000 * math.sin(i / 13.0)), int(7000 * math.cos(i / 7.0)))
                      for i in range(40000))
    return {
        "EMPTY.DAT": b"",
        "ONE.DAT": b"x",
        "TAIL.TXT": text[:297],
        "SMALL.TXT": text[:9999],
        "MEDIUM.TXT": text[:61441],
        "TEXT.TXT": text,
        "NOISE.BIN": rnd.randbytes(1536 * 1024),  # larger packed output than a file holds ahead at 64 threads
        "REPEAT.BIN": (rnd.randbytes(700) * 400)[:262147],
        "AUDIO8.WAV": sine8,
        "AUDIO16.WAV": sine16,
        "MIXED.BIN": text[:40000] + sine16[:50000] + rnd.randbytes(20000) + text[:30000],
    }


def messages(text):
    """The lines a run printed without its progress figures (they follow the clock)."""
    return re.sub(r"\x08+ *\d*%?", "", text)


class ParallelPackTest(ZokTestCase):
    def setUp(self):
        super().setUp()
        self.files = generated_files()
        for name, data in self.files.items():
            self.write(name, data)

    def pack(self, threads, archive, *switches, names=None, env=None):
        run_env = {"ZOK_THREADS": str(threads)}
        if env:
            run_env.update(env)
        return self.zok("a", "-y", *switches, archive, *(names or sorted(self.files)), env=run_env)

    def archive_bytes(self, name):
        """The archive (with all its volumes) as one list of byte strings."""
        stem = name.upper()
        parts = sorted(f for f in os.listdir(self.dir) if f.upper().startswith(stem + ".") and f.upper() != stem + ".")
        return [(p, self.read(p)) for p in parts]

    def test_same_archive_and_messages_on_any_thread_count(self):
        cases = [[f"-m{level}"] for level in range(6)] + [
            ["-m3", "-mm"], ["-m1", "-mmf"], ["-m4", "-psecret"], ["-m3", "-v120k"],
            ["-m2", "-v90k", "-psecret"], ["-m3", "-s"], ["-m5", "-s", "-mm"]]
        for switches in cases:
            with self.subTest(switches=switches):
                results = {}
                for threads in (1, 3, 64):
                    name = "T%d" % threads
                    r = self.pack(threads, name, *switches)
                    self.assertEqual(r.code, 0, r.text)
                    results[threads] = (self.archive_bytes(name), messages(r.text.replace(name, "T")))
                    for part, _ in results[threads][0]:
                        os.remove(self.path(part))
                for threads in (3, 64):
                    self.assertEqual([d for _, d in results[threads][0]], [d for _, d in results[1][0]])
                    self.assertEqual(results[threads][1], results[1][1])

    def test_update_replaces_entries_the_same_way(self):
        names = sorted(self.files)
        for threads in (1, 4):
            self.assertEqual(self.pack(threads, "U%d" % threads, "-m3", names=names[:6]).code, 0)
        self.write("TEXT.TXT", self.files["TEXT.TXT"][::-1])
        self.write("SMALL.TXT", b"changed " * 500)
        for threads in (1, 4):
            r = self.zok("a", "-y", "-m3", "U%d" % threads, *names, env={"ZOK_THREADS": str(threads)})
            self.assertEqual(r.code, 0, r.text)
        self.assertEqual(self.read("U1.ZOK"), self.read("U4.ZOK"))
        r = self.zok("t", "U4.ZOK", env={"ZOK_THREADS": "4"})
        self.assertEqual(r.code, 0, r.text)

    def test_corpus_files(self):
        picks = [("calgary", "book2"), ("calgary", "obj2"), ("calgary", "pic"), ("canterbury", "kennedy.xls"),
                 ("canterbury", "alice29.txt"), ("audio", "speech_22050_s16_mono.wav"),
                 ("audio", "speech_22050_u8_stereo.wav")]
        paths = [os.path.join(CORPUS, d, f) for d, f in picks if os.path.exists(os.path.join(CORPUS, d, f))]
        if not paths:
            self.skipTest("no corpus")
        for switches in (["-m1"], ["-m3", "-mm"], ["-m5"]):
            with self.subTest(switches=switches):
                for threads in (1, 8):
                    r = self.zok("a", "-y", "-ep", *switches, "C%d" % threads, *paths,
                                 env={"ZOK_THREADS": str(threads)})
                    self.assertEqual(r.code, 0, r.text)
                self.assertEqual(self.read("C1.ZOK"), self.read("C8.ZOK"))
                os.remove(self.path("C1.ZOK"))
                os.remove(self.path("C8.ZOK"))

    def test_faults_end_the_run_as_on_one_thread(self):
        names = sorted(self.files)
        self.assertEqual(self.pack(1, "OLD", "-m1", names=names[:3]).code, 0)
        old = self.read("OLD.ZOK")
        cases = [
            ("full disk", "write_enospc=200000"),
            ("write error", "write_eio=150000"),
            ("read error in one file", "read_eio=5000,match=TEXT.TXT"),
            ("read error that clears on retry", "read_eio=3000,match=MIXED.BIN,times=1"),
        ]
        for what, fault in cases:
            with self.subTest(what=what):
                outcome = {}
                for threads in (1, 6):
                    r = self.pack(threads, "OLD", "-m3", env={"ZOK_FAULT": fault})
                    after = self.read("OLD.ZOK")
                    if r.code not in (0, 1):
                        self.assertEqual(after, old)
                    outcome[threads] = (r.code, messages(r.text), after)
                    self.assertEqual(self.temp_files(), [])
                    with open(self.path("OLD.ZOK"), "wb") as f:
                        f.write(old)
                self.assertEqual(outcome[6], outcome[1])

    def test_break_under_several_threads(self):
        self.assertEqual(self.pack(1, "OLD", "-m1", names=["SMALL.TXT"]).code, 0)
        big = [self.write("BIG%d.TXT" % i, self.files["TEXT.TXT"] * 6) for i in range(6)]
        self.assert_break_keeps_archive("OLD.ZOK", ["a", "-m5", "OLD", *map(os.path.basename, big)],
                                        {"ZOK_THREADS": "4"}, (0.05, 0.15, 0.3))


class ReadErrorQuestionTest(ZokTestCase):
    """Abort, Retry, Ignore for a read error of a removable medium while files are packed on
    several threads, in pieces and whole: the questions, their order, the archive, the exit
    code and the files left are those of one thread. read_eio_at puts the error at a byte of
    each matched file, so it is met at the same place whichever thread reads first."""

    PIECES = {"ZOK_PIECE_SIZE": "65536", "ZOK_REMOVABLE": "1"}

    def setUp(self):
        super().setUp()
        rnd = random.Random(7)
        words = [b"north", b"south", b"east", b"west", b"\r\n"]
        def text(n):
            return b" ".join(rnd.choice(words) + b"%d" % rnd.randrange(500) for _ in range(n))[:n * 5]
        self.files = {"BIG1.TXT": text(120000), "MID.TXT": text(30000), "BIG2.TXT": text(110000),
                      "SMALL.TXT": b"small " * 100}
        for name, data in self.files.items():
            self.write(name, data)
        self.assertEqual(self.zok("a", "-m1", "OLD", "SMALL.TXT").code, 0)
        self.old = self.read("OLD.ZOK")

    def run_threads(self, threads, fault, answers, switches=()):
        stats = self.path("stats%d" % threads)
        env = dict(self.PIECES, ZOK_THREADS=str(threads), ZOK_FAULT=fault, ZOK_PIECE_STATS=stats)
        r = self.zok("a", "-m3", *switches, "OLD", *self.files, env=env, stdin=answers)
        after = self.read("OLD.ZOK")
        if r.code not in (0, 1):
            self.assertEqual(after, self.old)
        self.assertEqual(self.temp_files(), [])
        with open(self.path("OLD.ZOK"), "wb") as f:
            f.write(self.old)
        pieces = []
        if os.path.exists(stats):
            with open(stats) as f:
                pieces = sorted(line.split()[0] for line in f)
            os.remove(stats)
        return (r.code, messages(r.text), r.err, after), pieces

    def test_questions_as_on_one_thread(self):
        near_end = len(self.files["BIG2.TXT"]) - 9000
        cases = [
            # what, fault, answers, exit code, questions
            ("retry in pieces", "read_eio_at=300000,match=BIG1,times=1", b"r", 0, 1),
            ("retry until it clears", "read_eio_at=300000,match=BIG1,times=3", b"rrr", 0, 3),
            ("ignore in pieces", "read_eio_at=300001,match=BIG1,times=1", b"i", 1, 1),
            ("abort in pieces", "read_eio_at=400000,match=BIG1", b"a", 255, 1),
            ("no answer: abort", "read_eio_at=400000,match=BIG1", b"", 255, 1),
            ("two files in pieces", "read_eio_at=200000,match=BIG,times=1", b"ri", 1, 2),
            ("every page to the end ignored", "read_eio_at=%d,match=BIG2" % near_end, b"iiii", 1, 3),
            ("abort at the second file", "read_eio_at=200000,match=BIG,times=1", b"ra", 255, 2),
            ("file packed whole", "read_eio_at=70000,match=MID,times=1", b"i", 1, 1),
            ("fixed disk", "read_eio_at=300000,match=BIG1,times=1", None, 2, 0),
            ("solid archive", "read_eio_at=300001,match=BIG1,times=1", b"i", 1, 1),
        ]
        for what, fault, answers, code, questions in cases:
            with self.subTest(what=what):
                saved = self.PIECES
                if answers is None:
                    self.PIECES = dict(saved, ZOK_REMOVABLE="0")
                switches = ["-s"] if "solid" in what else []
                one, _ = self.run_threads(1, fault, answers or b"", switches)
                many, pieces = self.run_threads(5, fault, answers or b"", switches)
                self.PIECES = saved
                self.assertEqual(many, one)
                self.assertEqual(one[0], code, one[1])
                self.assertEqual(one[1].count("A)bort, R)etry, I)gnore"), questions, one[1])
                if "MID" not in fault and not switches:  # the faulted files were parsed in pieces
                    self.assertIn("BIG1.TXT", pieces)
                    self.assertNotIn("MID.TXT", pieces)

    def test_break_while_the_question_is_up(self):
        outcome = []
        for threads in (1, 5):
            env = dict(self.PIECES, ZOK_THREADS=str(threads), ZOK_FAULT="read_eio_at=300000,match=BIG1")
            proc = self.spawn("a", "-m3", "OLD", *self.files, env=env)
            seen = b""
            while b"I)gnore: " not in seen:
                chunk = os.read(proc.stdout.fileno(), 4096)
                self.assertTrue(chunk, seen)
                seen += chunk
            proc.send_signal(signal.SIGINT)
            out, err = proc.communicate(timeout=60)
            outcome.append((proc.returncode, messages((seen + out).decode("latin-1")), err,
                            self.read("OLD.ZOK"), self.temp_files()))
        self.assertEqual(outcome[1], outcome[0])
        self.assertEqual(outcome[0][0], 255)
        self.assertEqual(outcome[0][3:], (self.old, []))


class PieceChoiceTest(ZokTestCase):
    """Large files are packed in pieces only where the other files under way would leave
    threads idle; the archive is the same either way."""

    def test_pieces_where_threads_would_idle(self):
        rnd = random.Random(3)
        for i in range(6):
            self.write("F%d.BIN" % i, bytes(rnd.randrange(40) for _ in range(600 * 1024)))
            self.write("S%d.BIN" % i, bytes(rnd.randrange(40) for _ in range(40 * 1024)))
        names = ["F%d.BIN" % i for i in range(6)]
        small = ["S%d.BIN" % i for i in range(6)]
        cases = [
            # what, files, ZOK_PIECES, files in pieces (4 threads)
            ("a lone large file", names[:1], None, names[:1]),
            ("a large file among small ones", small[:3] + names[:1] + small[3:], None, names[:1]),
            ("as many large files as threads and more: whole", names, None, []),
            ("pieces for every large file", names, "1", names),
            ("no pieces", names[:1], "0", []),
        ]
        for what, files, forced, in_pieces in cases:
            with self.subTest(what=what):
                stats = self.path("stats")
                env = {"ZOK_THREADS": "4", "ZOK_PIECE_STATS": stats}
                if forced is not None:
                    env["ZOK_PIECES"] = forced
                self.assertEqual(self.zok("a", "-m1", "MANY", *files, env=env).code, 0)
                self.assertEqual(self.zok("a", "-m1", "ONE", *files, env={"ZOK_THREADS": "1"}).code, 0)
                self.assertEqual(self.read("MANY.ZOK"), self.read("ONE.ZOK"))
                got = []
                if os.path.exists(stats):
                    with open(stats) as f:
                        got = sorted(line.split()[0] for line in f)
                    os.remove(stats)
                self.assertEqual(got, in_pieces)
                os.remove(self.path("MANY.ZOK"))
                os.remove(self.path("ONE.ZOK"))


class ParallelDecodeTest(ZokTestCase):
    """t, x and p of non-solid archives on several threads: the same files, lines and exit codes."""

    def setUp(self):
        super().setUp()
        self.files = generated_files()
        os.makedirs(self.path("src"))
        for name, data in self.files.items():
            self.write(os.path.join("src", name), data)

    def make(self, archive, *switches):
        r = self.zok("a", "-y", "-ep", *switches, archive, *[os.path.join("src", n) for n in sorted(self.files)],
                     env={"ZOK_THREADS": "1"})
        self.assertEqual(r.code, 0, r.text)
        return self.path(archive + ".ZOK")

    def run_both(self, *args, env=None, check_dir=None):
        """Runs the command on 1 and on 5 threads; returns the two (code, lines, stdout bytes, files)."""
        outcome = []
        for threads in (1, 5):
            out = self.path("out%d" % threads)
            os.makedirs(out, exist_ok=True)
            run_env = {"ZOK_THREADS": str(threads)}
            run_env.update(env or {})
            r = self.zok(*args, env=run_env, cwd=out)
            files = {}
            for f in sorted(os.listdir(out)):
                with open(os.path.join(out, f), "rb") as data:
                    files[f] = data.read()
            outcome.append((r.code, messages(r.text), r.out if args[0] == "p" else b"", files))
        return outcome

    def test_same_output_on_any_thread_count(self):
        plain = self.make("PLAIN", "-m3", "-mm")
        secret = self.make("SECRET", "-m2", "-psecret")
        cases = [
            ("test", ["t", plain]),
            ("extract", ["x", "-y", plain]),
            ("extract some", ["e", "-y", plain, "T*.TXT", "NOISE.BIN"]),
            ("print", ["p", plain, "SMALL.TXT", "AUDIO8.WAV"]),
            ("test with password", ["t", "-psecret", secret]),
            ("extract with password", ["x", "-y", "-psecret", secret]),
            ("wrong password", ["t", "-pwrong", secret]),
        ]
        for what, args in cases:
            with self.subTest(what=what):
                one, many = self.run_both(*args)
                self.assertEqual(many, one)
                if args[0] == "x" and "-pwrong" not in args:
                    self.assertEqual(one[0], 0, one[1])
                    self.assertEqual(many[3], self.files)
                for d in ("out1", "out5"):
                    for f in os.listdir(self.path(d)):
                        os.remove(self.path(d, f))

    def test_damaged_member_and_read_faults(self):
        archive = self.make("T", "-m3")
        data = bytearray(open(archive, "rb").read())
        at = data.find(b"TEXT.TXT") + 2000  # inside that member's packed data (a worker decodes it)
        data[at] ^= 0x55
        with open(self.path("BAD.ZOK"), "wb") as f:
            f.write(data)
        cases = [
            ("damaged member", ["t", self.path("BAD.ZOK")], None),
            ("damaged member kept", ["x", "-y", "-kb", self.path("BAD.ZOK")], None),
            ("read error in the archive", ["t", archive], {"ZOK_FAULT": "read_eio=300000,match=T.ZOK"}),
        ]
        for what, args, env in cases:
            with self.subTest(what=what):
                one, many = self.run_both(*args, env=env)
                self.assertEqual(many, one)
                self.assertNotEqual(one[0], 0)
                for d in ("out1", "out5"):
                    for f in os.listdir(self.path(d)):
                        os.remove(self.path(d, f))

    def test_break_while_extracting(self):
        # Enough to take well over the first delay on an idle machine (x of 8 x 2.9 MB took
        # about 25 ms, so a break after 20 ms could come too late).
        big = {"BIG%d.TXT" % i: self.files["TEXT.TXT"] * 16 for i in range(8)}
        for name, data in big.items():
            self.write(os.path.join("src", name), data)
        r = self.zok("a", "-y", "-ep", "-m1", "B", *[os.path.join("src", n) for n in big], env={"ZOK_THREADS": "4"})
        self.assertEqual(r.code, 0, r.text)
        interrupted = 0
        # At the first file made in the destination (the run is surely under way then), and
        # at fixed delays, which may come before the handler is installed or after the end.
        for delay in (None, 0.02, 0.06):
            out = self.path("out")
            os.makedirs(out, exist_ok=True)
            proc = subprocess.Popen([ZOK_BIN, "x", "-y", self.path("B.ZOK")], cwd=out,
                                    env=dict(self.env, ZOK_THREADS="4"), stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE)
            if delay is None:
                deadline = time.monotonic() + 30
                while not os.listdir(out) and proc.poll() is None and time.monotonic() < deadline:
                    time.sleep(0.001)
            else:
                time.sleep(delay)
            proc.send_signal(signal.SIGINT)
            proc.communicate(timeout=60)
            for f in os.listdir(out):  # what is there is whole: the file being written is removed
                if f.startswith("$ZOK$_"):
                    # A break inside the creation of a member's temporary file, before it is
                    # registered for clean-up, leaves it (one thread too; seen only in the
                    # slow sanitizer builds). Not what this test is about.
                    os.remove(os.path.join(out, f))
                    continue
                with open(os.path.join(out, f), "rb") as data:
                    got = data.read()
                self.assertEqual(got, big[f], f)
                os.remove(os.path.join(out, f))
            if proc.returncode != 0:
                interrupted += 1
                self.assertIn(proc.returncode, (255, -signal.SIGINT))
        self.assertGreater(interrupted, 0)


def large_files():
    """Members decoded ahead on their own: one past what a worker may hold in memory (16 MB),
    text and noise of a few MB, one in a directory, and a small one the member loop decodes."""
    rnd = random.Random(2424)
    words = [b"worker", b"ahead", b"member", b"turn", b"order", b"file", b"\r\n"]
    text = b" ".join(rnd.choice(words) for _ in range(400000))
    return {
        "A.TXT": text[:1200000],
        "B.BIN": rnd.randbytes(600000),
        "BIG.TXT": (text * 8)[:18 << 20],
        "C.TXT": text[300000:2300000] * 2,
        "SUB/D.TXT": text[::-1][:2000000],
        "SMALL.TXT": text[:5000],
    }


_large_archive = {}


def tree(top):
    """Every file below top (directories as entries of their own), with its bytes."""
    found = {}
    for base, dirs, files in os.walk(top):
        for d in dirs:
            path = os.path.join(base, d)
            found[os.path.relpath(path, top) + "/"] = os.readlink(path) if os.path.islink(path) else None
        for f in files:
            path = os.path.join(base, f)
            if os.path.islink(path):
                found[os.path.relpath(path, top)] = "-> " + os.readlink(path)
            else:
                with open(path, "rb") as data:
                    found[os.path.relpath(path, top)] = data.read()
    return found


class ParallelDecodeLargeTest(ZokTestCase):
    """Large members decoded ahead: T keeps none of their output, X and E write them into
    temporary files of their own in the destination, put in place at the member's turn.
    Whatever a run prints, asks, leaves on disk and returns is what one thread gives."""

    def setUp(self):
        super().setUp()
        self.files = large_files()
        if "archive" not in _large_archive:
            for name, data in self.files.items():
                self.write(os.path.join("src", name), data)
            r = self.zok("a", "-y", "-r", "-m1", self.path("L"), "*.*", env={"ZOK_THREADS": "4"},
                         cwd=self.path("src"))
            self.assertEqual(r.code, 0, r.text)
            _large_archive["archive"] = self.read("L.ZOK")
        else:
            self.write("L.ZOK", _large_archive["archive"])
        self.archive = self.path("L.ZOK")

    def run_both(self, args, env=None, stdin=b"", prepare=None, dest=None):
        """Runs zok in out1 (1 thread) and out5 (5 threads), each made fresh and given to
        prepare(dir) first; returns both (exit code, lines, the tree of out*)."""
        outcome = []
        for threads in (1, 5):
            out = self.path("out%d" % threads)
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            if prepare:
                prepare(out)
            run_env = {"ZOK_THREADS": str(threads)}
            run_env.update(env or {})
            r = self.zok(*args, *([dest(out)] if dest else []), env=run_env, stdin=stdin, cwd=out)
            text = messages(r.text).replace(out, "OUT")
            outcome.append((r.code, text, tree(out)))
            self.assertFalse([f for f in tree(out) if "$ZOK$_" in f], (threads, text))
        return outcome

    def expected_tree(self, base=""):
        found = {base + name.replace("/", os.sep): data for name, data in self.files.items()}
        found[base + "SUB/"] = None
        return found

    def test_large_members_as_on_one_thread(self):
        data = bytearray(self.read("L.ZOK"))
        at = data.find(b"A.TXT") + 300000  # in A.TXT's packed data, ahead of the members after it
        data[at] ^= 0x5A
        self.write("BAD.ZOK", bytes(data))
        bad = self.path("BAD.ZOK")
        cases = [
            ("test", ["t", self.archive], 0),
            ("extract with paths", ["x", "-y", self.archive], 0),
            ("extract without", ["e", "-y", self.archive], 0),
            ("extract some", ["x", "-y", self.archive, "BIG.TXT", "SUB\\*"], 0),
            ("print", ["p", self.archive, "C.TXT", "SMALL.TXT"], 0),
            ("damaged member tested", ["t", bad], 3),
            ("damaged member extracted", ["x", "-y", bad], 3),
            ("damaged member kept", ["x", "-y", "-kb", bad], 3),
        ]
        for what, args, code in cases:
            with self.subTest(what=what):
                one, many = self.run_both(args)
                self.assertEqual(many, one)
                self.assertEqual(one[0], code, one[1])
        # Passwords asked at the member loop's prompts, one changed on the way.
        for name in ("A.TXT", "B.BIN", "C.TXT"):
            self.write(os.path.join("enc", name), self.files[name])
        r = self.zok("a", "-y", "-m2", "-psecret", self.path("ENC"), "*.*", cwd=self.path("enc"))
        self.assertEqual(r.code, 0, r.text)
        for answers in (b"secret\nyy", b"secret\nnwrong\ny", b"secret\na"):
            with self.subTest(answers=answers):
                one, many = self.run_both(["x", self.path("ENC.ZOK")], stdin=answers)
                self.assertEqual(many, one)
                self.assertIn("use current password", one[1])
        one, many = self.run_both(["x", "-y", self.archive], dest=lambda out: "NEW\\DEST\\")
        self.assertEqual(many, one)
        self.assertEqual(one[2], dict(self.expected_tree("NEW/DEST/"), **{"NEW/": None, "NEW/DEST/": None}))

    def test_what_is_in_the_way(self):
        outside = self.write("outside/KEEP.TXT", b"outside")

        def existing(out):
            for name in ("A.TXT", "BIG.TXT", "C.TXT"):
                with open(os.path.join(out, name), "wb") as f:
                    f.write(b"old " + name.encode())
                # Older than the members, but C.TXT newer (-u and -f pass it over).
                stamp = 4e9 if name == "C.TXT" else 4e8
                os.utime(os.path.join(out, name), (stamp, stamp))

        def obstacles(out):
            existing(out)
            os.chmod(os.path.join(out, "A.TXT"), 0o444)
            os.remove(os.path.join(out, "C.TXT"))
            os.makedirs(os.path.join(out, "C.TXT"))
            os.remove(os.path.join(out, "BIG.TXT"))
            os.symlink(outside, os.path.join(out, "BIG.TXT"))
            os.symlink(os.path.dirname(outside), os.path.join(out, "SUB"))

        cases = [
            ("no to all", ["x", self.archive], b"nnnn", existing),
            ("yes to all", ["x", self.archive], b"yyyy", existing),
            ("no, yes, rename", ["x", self.archive], b"nyrRENAMED.TXT\n", existing),
            ("all", ["x", self.archive], b"a", existing),
            ("quit", ["x", self.archive], b"nq", existing),
            ("update", ["x", "-u", "-y", self.archive], b"", existing),
            ("freshen", ["x", "-f", "-y", self.archive], b"", existing),
            ("read-only, directory, symlinks", ["x", "-y", self.archive], b"", obstacles),
        ]
        for what, args, answers, prepare in cases:
            with self.subTest(what=what):
                one, many = self.run_both(args, stdin=answers, prepare=prepare)
                self.assertEqual(many, one)
                self.assertEqual(os.listdir(self.path("outside")), ["KEEP.TXT"])
                self.assertEqual(self.read("outside/KEEP.TXT"), b"outside")

    def test_full_disk_and_write_errors(self):
        cases = [
            ("files ahead fail on the disk", {"ZOK_FAULT": "worker_enospc=300000"}, 0),
            ("full disk", {"ZOK_FAULT": "write_enospc=5000000"}, None),
            ("write error", {"ZOK_FAULT": "write_eio=2500000"}, None),
        ]
        for what, env, code in cases:
            with self.subTest(what=what):
                one, many = self.run_both(["x", "-y", self.archive], env=env)
                self.assertEqual(many, one)
                if code is not None:
                    self.assertEqual(one[0], code, one[1])
                    self.assertEqual(one[2], self.expected_tree())
                else:
                    self.assertNotEqual(one[0], 0, one[1])
        # A disk too small for all: the files written ahead never fill it before its time
        # (members of 7.8 MB, but the largest, on 7 MB).
        with self.small_disk(7 * 1024) as disk:
            outcome = []
            for threads in (1, 5):
                shutil.rmtree(os.path.join(disk, "SUB"), ignore_errors=True)
                for f in os.listdir(disk):
                    os.remove(os.path.join(disk, f))
                r = self.zok("x", "-y", self.archive, disk + "/", "*.TXT", "*.BIN", "SUB\\D.TXT", "-xBIG.TXT",
                             env={"ZOK_THREADS": str(threads)})
                outcome.append((r.code, messages(r.text), tree(disk)))
                self.assertFalse([f for f in tree(disk) if "$ZOK$_" in f])
            self.assertEqual(outcome[1], outcome[0])
            self.assertEqual(outcome[0][0], 5, outcome[0][1])
            self.assertIn("Write error", outcome[0][1])

    def test_break_during_large_decode_ahead(self):
        if os.path.exists(BREAK_SHIM):  # a break the instant the first temporary file exists
            one, many = self.run_both(["x", "-y", self.archive],
                                      env={"LD_PRELOAD": BREAK_SHIM, "ASAN_OPTIONS": "verify_asan_link_order=0"})
            self.assertEqual(many, one)
            self.assertEqual(one[0], 255)
        interrupted = 0
        for delay in (0.005, 0.01, 0.03, 0.08, 0.15):  # (early ones for fast builds on idle machines)
            out = self.path("out")
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            proc = subprocess.Popen([ZOK_BIN, "x", "-y", self.archive], cwd=out, env=dict(self.env, ZOK_THREADS="5"),
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            time.sleep(delay)
            proc.send_signal(signal.SIGINT)
            proc.communicate(timeout=60)
            for name, data in tree(out).items():  # what is there is whole
                self.assertNotIn("$ZOK$_", name)
                if data is not None:
                    self.assertEqual(data, self.files[name.replace(os.sep, "/")], name)
            if proc.returncode != 0:
                interrupted += 1
                self.assertIn(proc.returncode, (255, -signal.SIGINT))  # (before the handler, in slow builds)
        self.assertGreater(interrupted, 0)


if __name__ == "__main__":
    unittest.main()
