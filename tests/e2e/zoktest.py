"""zoktest - shared helpers for the end-to-end tests: run the built zok in a scratch directory."""
import os
import shutil
import subprocess
import tempfile
import unittest

ZOK_BIN = os.environ.get("ZOK_BIN", os.path.join(os.path.dirname(__file__), "../../build/release/zok"))
TEST_TMP = os.environ.get("ZOK_TEST_TMP", tempfile.gettempdir())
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
        self.env = {k: v for k, v in os.environ.items() if k != "ZOK"}
        self.env["ZOK_NO_CONFIG"] = "1"

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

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

    def zok(self, *args, stdin=b"", env=None, timeout=120, cwd=None):
        """Runs zok with the given arguments; stdout is a pipe, so zok runs in stdout mode."""
        run_env = dict(self.env)
        if env:
            run_env.update(env)
        proc = subprocess.run([ZOK_BIN, *args], input=stdin, capture_output=True,
                              env=run_env, cwd=cwd or self.dir, timeout=timeout)
        return Result(proc)
