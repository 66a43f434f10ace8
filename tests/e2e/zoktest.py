"""zoktest - shared helpers for the end-to-end tests: run the built zok in a scratch directory.

Every test gets a scratch directory (self.dir, the current directory of zok) and its own
program directory (self.progdir, passed as ZOK_PROGRAM_DIR), so that no stray ZOK.CFG or
ZOK.LOG is ever picked up. Helpers for the harder cases:
  setup_record(**fields) / self.write_config(data)  the 361-byte ZOK.CFG
  fault_env(settings)     ZOK_FAULT settings of the platform layer (write_enospc=N,
                          write_eio=N, read_eio=N, match=TEXT, times=K)
  self.small_disk(kb)     a directory on a tmpfs of that size (skips the test when no
                          file system can be mounted), for real full-disk errors
  self.spawn(*args)       zok started in the background (subprocess.Popen), for signals
  self.write_unit_fixtures(writer)  fixture archives from the format unit tests' writer
  wait_until(done)        polls done() until it is true or 10 seconds have passed
  Terminal(...)           zok in a real terminal (tmux): keys in, screen text out
"""
import contextlib
import os
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest

from tmuxterm import TMUX, TmuxTerm

ZOK_BIN = os.environ.get("ZOK_BIN", os.path.join(os.path.dirname(__file__), "../../build/release/zok"))
TEST_TMP = os.environ.get("ZOK_TEST_TMP", tempfile.gettempdir())
# The preloaded library that breaks right after a "$ZOK$_" file is created (tests/shims/).
BREAK_SHIM = os.environ.get("ZOK_BREAK_SHIM",
                            os.path.join(os.path.dirname(ZOK_BIN), "tests", "libzok_break_shim.so"))
CORPUS = os.path.normpath(os.path.join(os.path.dirname(__file__), "../../../shared/corpus"))


class Result:
    def __init__(self, proc):
        self.code = proc.returncode
        self.out = proc.stdout
        self.err = proc.stderr

    @property
    def text(self):
        return self.out.decode("latin-1")


class ZokTestCase(unittest.TestCase):
    """Each test gets a fresh scratch directory (self.dir) as its current directory."""

    def setUp(self):
        os.makedirs(TEST_TMP, exist_ok=True)
        self.dir = tempfile.mkdtemp(prefix="zok-e2e-", dir=TEST_TMP)
        self.progdir = tempfile.mkdtemp(prefix="zok-prog-", dir=TEST_TMP)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("ZOK", "ZOK_FAULT", "ZOK_CONV_MEMORY", "ZOK_EMS", "ZOK_REMOVABLE")}
        self.env["ZOK_NO_CONFIG"] = "1"
        self.env["ZOK_PROGRAM_DIR"] = self.progdir

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)
        shutil.rmtree(self.progdir, ignore_errors=True)

    def write_config(self, data):
        """Writes ZOK.CFG (bytes, see setup_record) into the program directory."""
        with open(os.path.join(self.progdir, "ZOK.CFG"), "wb") as f:
            f.write(data)

    @contextlib.contextmanager
    def small_disk(self, kb):
        """A directory on a file system of kb kilobytes; skips the test when none can be mounted."""
        mount_point = tempfile.mkdtemp(prefix="zok-disk-", dir=TEST_TMP)
        proc = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dk" % kb, "tmpfs", mount_point],
                              capture_output=True)
        if proc.returncode != 0:
            os.rmdir(mount_point)
            raise unittest.SkipTest("no small file system can be mounted here")
        try:
            yield mount_point
        finally:
            subprocess.run(["umount", mount_point], capture_output=True)
            os.rmdir(mount_point)

    def spawn(self, *args, env=None, cwd=None):
        """Starts zok in the background with pipes for stdin, stdout and stderr."""
        run_env = dict(self.env)
        if env:
            run_env.update(env)
        return subprocess.Popen([ZOK_BIN, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=run_env, cwd=cwd or self.dir)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, name, data):
        full = self.path(name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("latin-1"))
        return full

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def temp_files(self):
        """The program's temporary files left in the test directory."""
        return sorted(f for f in os.listdir(self.dir) if f.startswith("$"))

    def assert_break_keeps_archive(self, archive, args, env, delays):
        """Runs zok with args and breaks it after each delay: a run the break reached ends
        with the break's code, the file archive as it was and no temporary file (a run that
        finished first is undone); at least one run must have been reached."""
        old = self.read(archive)
        interrupted = 0
        for delay in delays:
            proc = subprocess.Popen([ZOK_BIN, *args], cwd=self.dir, env=dict(self.env, **env),
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            time.sleep(delay)
            proc.send_signal(signal.SIGINT)
            proc.communicate(timeout=60)
            if proc.returncode == 0:  # finished before the break
                with open(self.path(archive), "wb") as f:
                    f.write(old)
                continue
            interrupted += 1
            self.assertIn(proc.returncode, (255, -signal.SIGINT))
            self.assertEqual(self.read(archive), old)
            self.assertEqual(self.temp_files(), [])
        self.assertGreater(interrupted, 0)

    def make_archived_and_local(self):
        """T.ZOK holding F1.TXT ("archived\\n"); F1.TXT on disk then says "local\\n"."""
        self.write("F1.TXT", "archived\n")
        self.assertEqual(0, self.zok("a", "T.ZOK", "F1.TXT").code)
        self.write("F1.TXT", "local\n")

    def write_unit_fixtures(self, writer):
        """Writes fixture archives into self.dir with the format unit tests' own archive
        writer (the test_format binary beside the program): writer names its disabled test,
        e.g. "DISABLED_WriteFixtures". Skips the test when that binary is not built."""
        binary = os.path.join(os.path.dirname(os.path.abspath(ZOK_BIN)), "tests", "test_format")
        if not os.path.exists(binary):
            self.skipTest("fixture writer not built: " + binary)
        env = dict(self.env, ZOK_FIXTURE_OUT=self.dir)
        subprocess.run([binary, "--gtest_also_run_disabled_tests", "--gtest_filter=*%s*" % writer],
                       env=env, check=True, capture_output=True, timeout=60)

    def zok(self, *args, stdin=b"", env=None, timeout=120, cwd=None):
        """Runs zok with the given arguments; stdout is a pipe, so zok runs in stdout mode."""
        run_env = dict(self.env)
        if env:
            run_env.update(env)
        proc = subprocess.run([ZOK_BIN, *args], input=stdin, capture_output=True,
                              env=run_env, cwd=cwd or self.dir, timeout=timeout)
        return Result(proc)


def setup_record(length=361, signature=b"ZOK CONFIG", color=1, level=3, work_dir=b"", mouse=1,
                 include_attr=0x27, no_empty_dirs=0, sort_order=1, backup=0, std_mode=0, sound=0,
                 log_errors=0, always_solid=1, use_ems=1, use_386=1, recovery_size=0, multimedia=0,
                 comment_file=b"", viewer=b"", put_av=0):
    """The bytes of a ZOK.CFG with the given fields (the built-in values otherwise), cut to length."""
    rec = bytearray(361)
    rec[0:10] = signature[:10].ljust(10, b"\0")
    rec[10], rec[11] = color, level
    rec[12:12 + len(work_dir)] = work_dir
    rec[77], rec[79], rec[80], rec[81], rec[82] = mouse, include_attr, no_empty_dirs, sort_order, backup
    rec[84:92] = bytes([std_mode, sound, log_errors, always_solid, use_ems, use_386, recovery_size, multimedia])
    rec[100:100 + len(comment_file)] = comment_file
    rec[180:180 + len(viewer)] = viewer
    rec[260] = put_av
    return bytes(rec[:length])


def wait_until(done, timeout=10.0):
    """Calls done() every 50 ms until it returns a true value or timeout seconds have
    passed; returns its last value (false when time ran out)."""
    end = time.time() + timeout
    while True:
        result = done()
        if result or time.time() > end:
            return result
        time.sleep(0.05)


def fault_env(settings):
    """Environment for the platform layer's fault injection, e.g. fault_env("write_enospc=1000,match=$ZOK$")."""
    return {"ZOK_FAULT": settings}


class Terminal:
    """zok with the given arguments in a real terminal (a tmuxterm.TmuxTerm of rows x cols),
    for the command-line tests; skips when tmux is missing. It sees the test's ZOK*
    settings and SHELL, HOME, PATH, TZ and LANG (env adds to them).

    Use as a context manager: send(keys) takes tmux key names ("Escape", "M-j", "Enter")
    or literal text with literal=True; screen() returns the visible text; wait_for(text)
    waits until the text is on the screen; exit_code() waits for zok to end and returns its
    exit code; status_file exists once zok has ended.
    """

    def __init__(self, test, *args, rows=24, cols=80, env=None):
        if TMUX is None:
            raise unittest.SkipTest("tmux is not installed")
        run_env = dict(test.env)
        if env:
            run_env.update(env)
        passed = {k: v for k, v in run_env.items()
                  if k.startswith("ZOK") or k in ("SHELL", "HOME", "PATH", "TZ", "LANG")}
        self.term = TmuxTerm(cols, rows, cwd=test.dir, env=passed)
        self.status_file = os.path.join(self.term.state_dir, "code")
        self.term.start([ZOK_BIN, *args])

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.term.close()

    def send(self, *keys, literal=False):
        if literal:
            self.term.type("".join(keys))
        else:
            self.term.keys(*keys)

    def screen(self):
        return self.term.text()

    def wait_for(self, text, timeout=10):
        self.term.wait_for(re.escape(text), timeout)
        return True

    def exit_code(self, timeout=10):
        return self.term.wait_exit(timeout)
