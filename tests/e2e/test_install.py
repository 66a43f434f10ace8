"""End-to-end tests of ZOK as an installed program: --help and --version, the man page, and
an installation into a staging directory run as an ordinary user with a scratch home, whose
settings and log live in ~/.config/zok and never beside the executable."""
import os
import shutil
import subprocess
import tempfile
import unittest

from zoktest import TEST_TMP, ZOK_BIN, ZokTestCase, setup_record

SOURCE = os.path.normpath(os.path.join(os.path.dirname(__file__), "../.."))
BUILD_DIR = os.path.dirname(os.path.abspath(ZOK_BIN))


class HelpAndVersion(ZokTestCase):
    def test_help_prints_the_usage_screen_without_pauses_and_exits_0(self):
        r = self.zok("--help")
        self.assertEqual(0, r.code)
        self.assertIn(b"Usage:     ZOK <command>", r.out)
        self.assertIn(b"ao            Add files with Archive attribute set", r.out)
        self.assertNotIn(b"Press any key", r.out)

    def test_version_prints_one_name_and_version_line(self):
        r = self.zok("--version")
        self.assertEqual(0, r.code)
        self.assertRegex(r.text, r"^ZOK \d+\.\d+  File archiver\n$")

    def test_other_double_dash_words_keep_their_old_meaning(self):
        # Only the exact words, alone, are answered; anything else is parsed as before.
        self.assertEqual(7, self.zok("--helpme").code)
        self.assertEqual(7, self.zok("l", "x", "--version").code)


class ManPage(unittest.TestCase):
    def test_the_page_renders_without_warnings(self):
        page = os.path.join(SOURCE, "docs", "zok.1")
        if shutil.which("groff") is None:
            self.skipTest("groff is not installed")
        r = subprocess.run(["groff", "-man", "-ww", "-z", page], capture_output=True)
        self.assertEqual(0, r.returncode)
        self.assertEqual(b"", r.stderr)
        text = subprocess.run(["groff", "-man", "-Tutf8", "-P-cbou", page], capture_output=True).stdout
        for heading in (b"SYNOPSIS", b"COMMANDS", b"SWITCHES", b"FILES", b"ENVIRONMENT", b"EXIT STATUS",
                        b"EXAMPLES"):
            self.assertIn(heading, text)


class InstalledProgram(unittest.TestCase):
    """cmake --install of this build into a staging directory, run as nobody when we are root."""

    def setUp(self):
        os.makedirs(TEST_TMP, exist_ok=True)
        self.stage = tempfile.mkdtemp(prefix="zok-install-", dir=TEST_TMP)
        os.chmod(self.stage, 0o755)
        r = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", "/usr"],
                           env=dict(os.environ, DESTDIR=self.stage), capture_output=True)
        self.assertEqual(0, r.returncode, r.stderr.decode(errors="replace"))
        self.bin = os.path.join(self.stage, "usr/bin/zok")
        self.home = os.path.join(self.stage, "home")
        os.makedirs(os.path.join(self.home, "work"))
        self.as_nobody = os.geteuid() == 0
        if self.as_nobody:
            subprocess.run(["chown", "-R", "nobody:nogroup", self.home], check=True)

    def tearDown(self):
        shutil.rmtree(self.stage, ignore_errors=True)

    def run_zok(self, *args, env=None):
        run_env = {"HOME": self.home, "PATH": "/usr/bin:/bin"}
        run_env.update(env or {})
        cmd = [self.bin, *args]
        if self.as_nobody:
            cmd = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", *cmd]
        return subprocess.run(cmd, cwd=os.path.join(self.home, "work"), env=run_env, capture_output=True,
                              timeout=60)

    def write_as_user(self, path, data):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        if self.as_nobody:
            subprocess.run(["chown", "-R", "nobody:nogroup", self.home], check=True)

    def test_files_land_where_the_hierarchy_puts_them(self):
        for path in ("usr/bin/zok", "usr/share/man/man1/zok.1.gz", "usr/share/doc/zok/USER_GUIDE.md"):
            self.assertTrue(os.path.isfile(os.path.join(self.stage, path)), path)
        self.assertTrue(os.access(self.bin, os.X_OK))

    def test_the_dos_self_extractor_module_is_installed_where_sfx_finds_it(self):
        module = os.path.join(BUILD_DIR, "ZOKSFX.DOS")
        if not os.path.exists(module):
            self.skipTest("the DOS module was not built")
        with open(module, "rb") as f:
            image = f.read()
        self.assertTrue(os.path.isfile(os.path.join(self.stage, "usr/share/zok/ZOKSFX.DOS")))
        self.write_as_user(os.path.join(self.home, "work", "A.TXT"), b"for DOS")
        self.assertEqual(0, self.run_zok("a", "-y", "-sfxZOKSFX.DOS", "setup", "A.TXT").returncode)
        with open(os.path.join(self.home, "work", "setup.EXE"), "rb") as f:
            self.assertEqual(image, f.read()[:len(image)])

    def test_an_ordinary_user_adds_lists_and_extracts_and_writes_only_below_home(self):
        work = os.path.join(self.home, "work")
        self.write_as_user(os.path.join(work, "NOTES.TXT"), b"installed and working\n" * 50)
        bin_dir_before = sorted(os.listdir(os.path.dirname(self.bin)))
        r = self.run_zok("a", "-y", "backup", "NOTES.TXT")
        self.assertEqual(0, r.returncode, r.stdout)
        r = self.run_zok("l", "backup")
        self.assertEqual(0, r.returncode)
        self.assertIn(b"NOTES.TXT", r.stdout)
        self.write_as_user(os.path.join(work, "out", "keep"), b"")
        self.assertEqual(0, self.run_zok("x", "-y", "backup", "out/").returncode)
        with open(os.path.join(work, "out", "NOTES.TXT"), "rb") as f:
            self.assertEqual(b"installed and working\n" * 50, f.read())
        self.assertEqual(bin_dir_before, sorted(os.listdir(os.path.dirname(self.bin))))
        self.assertFalse(os.path.exists(os.path.join(self.home, ".config")), "nothing to write, nothing made")

    def solid_archive_made(self, env=None):
        """Adds two files; True when the archive came out solid (always_solid from a ZOK.CFG)."""
        work = os.path.join(self.home, "work")
        self.write_as_user(os.path.join(work, "ONE.TXT"), b"first file " * 50)
        self.write_as_user(os.path.join(work, "TWO.TXT"), b"second file " * 50)
        r = self.run_zok("a", "-y", "probe", "ONE.TXT", "TWO.TXT", env=env)
        self.assertEqual(0, r.returncode, r.stdout)
        with open(os.path.join(work, "probe.ZOK"), "rb") as f:
            solid = bool(f.read(16)[10] & 0x08)
        os.remove(os.path.join(work, "probe.ZOK"))
        return solid

    def log_an_error(self, env=None):
        """A CRC failure (wrong password), which is logged when logging is on."""
        work = os.path.join(self.home, "work")
        self.write_as_user(os.path.join(work, "SECRET.TXT"), b"secret " * 40)
        self.assertEqual(0, self.run_zok("a", "-y", "-pright", "locked", "SECRET.TXT", env=env).returncode)
        self.assertEqual(3, self.run_zok("t", "-pwrong", "locked", env=env).returncode)

    def test_settings_and_log_live_in_the_users_config_directory(self):
        config = os.path.join(self.home, ".config", "zok")
        self.assertFalse(self.solid_archive_made())
        self.log_an_error()
        self.assertFalse(os.path.exists(config), "logging is off by default and nothing is made")
        self.write_as_user(os.path.join(config, "ZOK.CFG"), setup_record(always_solid=1, log_errors=1))
        self.assertTrue(self.solid_archive_made(), "the user's ZOK.CFG is read")
        self.log_an_error()
        with open(os.path.join(config, "ZOK.LOG"), "rb") as f:
            self.assertIn(b"CRC failed", f.read())
        self.assertEqual(["zok"], os.listdir(os.path.join(self.stage, "usr/bin")))

    def test_xdg_config_home_moves_the_directory_which_is_made_when_first_written(self):
        xdg = os.path.join(self.home, "xdg")
        self.write_as_user(os.path.join(xdg, "README"), b"")  # the directory exists, zok/ in it does not
        # Logging turned on by the shipped default, so that the log is the first file written.
        shipped = os.path.join(self.stage, "usr/share/zok/ZOK.CFG")
        os.makedirs(os.path.dirname(shipped), exist_ok=True)  # module files may be there
        with open(shipped, "wb") as f:
            f.write(setup_record(log_errors=1))
        self.log_an_error(env={"XDG_CONFIG_HOME": xdg})
        self.assertTrue(os.path.isfile(os.path.join(xdg, "zok", "ZOK.LOG")), "made below $XDG_CONFIG_HOME")
        self.assertEqual(0o700, os.stat(os.path.join(xdg, "zok")).st_mode & 0o777)
        self.assertFalse(os.path.exists(os.path.join(self.home, ".config")))

    def test_a_shipped_zok_cfg_is_the_default_until_the_user_has_one(self):
        shipped = os.path.join(self.stage, "usr/share/zok/ZOK.CFG")
        os.makedirs(os.path.dirname(shipped), exist_ok=True)  # module files may be there
        with open(shipped, "wb") as f:
            f.write(setup_record(always_solid=1))
        self.assertTrue(self.solid_archive_made(), "the shipped default is read")
        self.write_as_user(os.path.join(self.home, ".config", "zok", "ZOK.CFG"), setup_record(always_solid=0))
        self.assertFalse(self.solid_archive_made(), "the user's own ZOK.CFG wins over the shipped one")


if __name__ == "__main__":
    unittest.main()
