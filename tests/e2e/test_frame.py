"""End-to-end tests of the program frame: usage screen, exit codes, configuration and
environment, memory shortage, breaks and signals, password hygiene, the OS shell's swap file."""
import functools
import glob
import os
import random
import signal
import stat
import time
import unittest

from zoktest import CORPUS, Terminal, ZokTestCase, fault_env, setup_record

GOLDEN = os.path.join(os.path.dirname(__file__), "golden")


@functools.lru_cache(maxsize=4)
def noise(size, seed=1):
    """Text-like data that compresses slowly and not too well."""
    rnd = random.Random(seed)
    words = [bytes(rnd.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 9))) for _ in range(5000)]
    out = bytearray()
    while len(out) < size:
        out += rnd.choice(words) + (b"\n" if rnd.random() < 0.1 else b" ")
    return bytes(out[:size])


class UsageAndExitCodes(ZokTestCase):
    def test_help_prints_banner_and_every_usage_line_in_order(self):
        r = self.zok("-?")
        self.assertEqual(0, r.code)
        with open(os.path.join(GOLDEN, "usage.stdout"), "rb") as f:
            self.assertEqual(f.read(), r.out)

    def test_command_line_errors_show_usage_and_exit_7(self):
        cases = [
            ["-q", "l", "arch"],          # unknown switch letter
            ["l", "-m9", "arch"],         # level outside 0..5
            ["l", "-m", "arch"],
            ["l", "-mx", "arch"],
            ["l", "-o", "arch"],          # -o without + or -
            ["l", "-ox", "arch"],
            ["l", "-t", "arch"],          # -t without k or l
            ["l", "-tq", "arch"],
            ["l", "-ehz", "arch"],        # a bad -e letter
            ["q", "arch"],                # unknown command
            ["zz", "arch", "x"],
            ["l", "-", "arch"],          # a lone - is a switch without a letter
            ["x", "arch", ""],            # an empty argument: never the root as destination
            ["a", "", "file"],
        ]
        for args in cases:
            r = self.zok(*args)
            self.assertEqual(7, r.code, args)
            self.assertIn(b"Usage:     ZOK <command>", r.out, args)
            self.assertIn(b"ao            Add files with Archive attribute set", r.out, args)
            self.assertEqual(r.out.count(b"File archiver"), 1, args)  # one banner, also for a command

    def test_switches_from_the_environment_variable_count_too(self):
        self.assertEqual(7, self.zok("l", "arch", env={"ZOK": "-s -q"}).code)
        r = self.zok("l", "arch", "-cfg-", env={"ZOK": "-s -q"})
        self.assertNotEqual(7, r.code, "-cfg- disables the variable")

    def test_the_shell_without_a_terminal_is_refused(self):
        for args in [[], ["ARCH"], ["en", "arch"]]:
            r = self.zok(*args)
            self.assertEqual(7, r.code, args)
            self.assertIn(b"shell needs a terminal of at least 80 columns and 25 rows", r.err, args)

    def test_stdout_mode_output_has_the_banner_and_a_closing_newline(self):
        self.write("a.txt", b"hello")
        self.assertEqual(0, self.zok("a", "arch", "a.txt").code)
        for args in (["p", "arch"], ["l", "arch"]):
            r = self.zok(*args)
            self.assertEqual(0, r.code, args)
            lines = r.err if args[0] == "p" else r.out  # p keeps standard output for the data
            self.assertTrue(lines.startswith(b"\nZOK 1.0  File archiver\n"), (args, lines[:40]))
            self.assertTrue(lines.endswith(b"\n"), args)
        r = self.zok("p", "arch")
        self.assertEqual(b"hello", r.out)
        self.assertIn(b"\n\n\n All OK\n", r.err)

    def test_c_with_another_letter_does_nothing(self):
        r = self.zok("cq", "arch")
        self.assertEqual(0, r.code)

    def test_bad_list_files_and_configuration_never_hang(self):
        os.mkdir(self.path("adir"))
        os.mkfifo(self.path("afifo"))
        for args in [["a", "arch", "@missing.lst"], ["a", "arch", "@adir"], ["a", "arch", "@afifo"],
                     ["l", "-x@afifo", "arch"], ["l", "-x@/dev/zero", "arch"]]:
            r = self.zok(*args, timeout=20)
            self.assertEqual(6, r.code, args)
            self.assertIn(b"Cannot open", r.out, args)
        os.mkfifo(os.path.join(self.progdir, "ZOK.CFG"))
        self.assertEqual(0, self.zok("cq", "arch", timeout=20).code, "a ZOK.CFG that is no file is ignored")

    def test_memory_shortage_ends_with_code_8(self):
        r = self.zok("l", "arch", env={"ZOK_CONV_MEMORY": "8000"})
        self.assertEqual(8, r.code)
        self.assertIn(b"Not enough memory", r.out)
        self.assertIn(b"Program aborted", r.out)
        r = self.zok("l", "arch", env={"ZOK_CONV_MEMORY": str(8272 + 20)})
        self.assertNotEqual(8, r.code, "8,272 bytes are enough to start")


class Configuration(ZokTestCase):
    def solid_flag(self, name):
        with open(self.path(name), "rb") as f:
            data = f.read(16)
        return bool(data[10] & 0x08)

    def make(self, name, *switches):
        self.write("one.txt", b"first file " * 50)
        self.write("two.txt", b"second file " * 50)
        r = self.zok("a", *switches, name, "one.txt", "two.txt")
        self.assertEqual(0, r.code, r.text)
        return self.solid_flag(name + ".ZOK")

    def test_always_solid_comes_from_zok_cfg_only(self):
        self.assertFalse(self.make("plain"), "without ZOK.CFG the built-in always_solid does not apply")
        self.write_config(setup_record(length=260, always_solid=1))
        self.assertTrue(self.make("solid"), "a ZOK.CFG of exactly 260 bytes is accepted")
        self.assertFalse(self.make("nocfg", "-m1", "-y", "-cfg-"), "-cfg- after other switches still disables it")

    def test_short_or_unsigned_files_are_ignored(self):
        self.write_config(setup_record(length=259, always_solid=1))
        self.assertFalse(self.make("short"))
        self.write_config(setup_record(signature=b"ZOK CONFIX", always_solid=1))
        self.assertFalse(self.make("badsig"))


class BreaksAndSignals(ZokTestCase):
    def start_long_add(self, *extra, size=12_000_000):
        self.write("big.txt", noise(size))
        proc = self.spawn("a", "-m5", *extra, "arch", "big.txt")
        deadline = time.time() + 20
        while time.time() < deadline and not glob.glob(self.path("$ZOK$_*")):
            if proc.poll() is not None:
                break
            time.sleep(0.005)
        return proc

    def assert_no_temp_files(self):
        self.assertEqual([], glob.glob(self.path("$ZOK$_*")) + glob.glob(os.path.join(self.progdir, "$ZOK$_*")))

    def interrupt(self, sig):
        proc = self.start_long_add()
        if proc.poll() is not None:
            self.skipTest("the command ended before it could be interrupted")
        proc.send_signal(sig)
        out, _ = proc.communicate(timeout=60)
        self.assertEqual(255, proc.returncode, out)
        self.assert_no_temp_files()
        self.assertFalse(os.path.exists(self.path("arch.ZOK")), "no half-made archive is left")
        self.assertEqual(noise(12_000_000), self.read("big.txt"))
        return out

    def test_ctrl_c_during_a_long_command_leaves_nothing_behind(self):
        out = self.interrupt(signal.SIGINT)
        self.assertIn(b"Control-Break pressed", out)

    def test_sigterm_and_sighup_clean_up_the_same_way(self):
        self.interrupt(signal.SIGTERM)
        self.interrupt(signal.SIGHUP)

    def test_interrupted_update_keeps_the_old_archive(self):
        self.write("small.txt", b"small")
        self.assertEqual(0, self.zok("a", "arch", "small.txt").code)
        before = self.read("arch.ZOK")
        proc = self.start_long_add()
        if proc.poll() is not None:
            self.skipTest("the command ended before it could be interrupted")
        proc.send_signal(signal.SIGINT)
        proc.communicate(timeout=60)
        self.assertEqual(255, proc.returncode)
        self.assertEqual(before, self.read("arch.ZOK"))
        self.assert_no_temp_files()


class PasswordHygiene(ZokTestCase):
    SECRET = b"Zebra-Quartz-91"

    def test_password_is_wiped_from_the_command_line_at_once(self):
        self.write("big.txt", noise(6_000_000))
        proc = self.spawn("a", "-m5", "-p" + self.SECRET.decode(), "arch", "big.txt",
                          env={"ZOK": "-s"})
        deadline = time.time() + 20
        while time.time() < deadline and not glob.glob(self.path("$ZOK$_*")) and proc.poll() is None:
            time.sleep(0.005)
        if proc.poll() is not None:
            self.skipTest("the command ended before its command line could be read")
        try:
            with open("/proc/%d/cmdline" % proc.pid, "rb") as f:
                cmdline = f.read()
        except OSError:
            cmdline = b""
        if not cmdline:  # ended (a zombie shows no command line) before it could be read
            proc.communicate(timeout=120)
            self.skipTest("the command ended before its command line could be read")
        self.assertIn(b"big.txt", cmdline)
        self.assertNotIn(self.SECRET, cmdline)
        out, err = proc.communicate(timeout=120)
        self.assertNotIn(self.SECRET, out + err, "never shown")
        for root in (self.dir, self.progdir):
            for name in os.listdir(root):
                with open(os.path.join(root, name), "rb") as f:
                    self.assertNotIn(self.SECRET, f.read(), name)

    def test_password_asked_by_p_alone_is_never_echoed(self):
        self.write("a.txt", b"alpha " * 100)
        secret = self.SECRET + b"\r"
        r = self.zok("a", "-p", "arch", "a.txt", stdin=secret + secret)
        self.assertEqual(0, r.code, r.text)
        self.assertIn(b"Enter password", r.out)
        self.assertNotIn(self.SECRET, r.out + r.err)
        with open(self.path("arch.ZOK"), "rb") as f:
            archive = f.read()
        self.assertNotIn(self.SECRET, archive)
        self.assertEqual(0, self.zok("t", "-p" + self.SECRET.decode(), "arch").code, "the typed password was used")

    def test_password_from_the_environment_is_not_logged_or_shown(self):
        self.write_config(setup_record(log_errors=1))
        self.write("a.txt", b"alpha")
        env = {"ZOK": "-p" + self.SECRET.decode()}
        r = self.zok("a", "arch", "a.txt", env=env)
        self.assertNotIn(self.SECRET, r.out + r.err)
        self.write("arch.ZOK", b"not an archive at all")
        r = self.zok("t", "arch", env=env)
        self.assertNotIn(self.SECRET, r.out + r.err)
        log = os.path.join(self.progdir, "ZOK.LOG")
        if os.path.exists(log):
            with open(log, "rb") as f:
                self.assertNotIn(self.SECRET, f.read())


class FullDiskAndFaults(ZokTestCase):
    def test_full_disk_is_a_write_error_and_leaves_no_temp_file(self):
        with self.small_disk(256) as disk:
            self.write("big.bin", os.urandom(600_000))
            r = self.zok("a", "-m0", os.path.join(disk, "arch"), "big.bin")
            self.assertEqual(5, r.code, r.text)
            self.assertIn(b"Write error", r.out)
            self.assertEqual([], os.listdir(disk))

    def test_injected_write_failure(self):
        self.write("data.txt", noise(200_000))
        r = self.zok("a", "arch", "data.txt", env=fault_env("write_enospc=3000"))
        self.assertEqual(5, r.code, r.text)
        self.assertIn(b"Write error", r.out)
        self.assertEqual([], glob.glob(self.path("$ZOK$_*")))
        self.assertFalse(os.path.exists(self.path("arch.ZOK")))


    def test_medium_errors_on_a_fixed_disk_are_read_and_write_errors(self):
        # Run without input (as from cron): no question, the ordinary error and its code.
        self.write("data.txt", noise(200_000))
        fixed = {"ZOK_REMOVABLE": "0"}
        r = self.zok("a", "-m0", "arch", "data.txt", env=dict(fault_env("write_eio=3000"), **fixed))
        self.assertEqual(5, r.code, r.text)
        self.assertIn(b"Write error", r.out)
        self.assertNotIn(b"Abort", r.out)
        self.assertFalse(os.path.exists(self.path("arch.ZOK")))
        self.assertEqual([], glob.glob(self.path("$ZOK$_*")))
        self.assertEqual(0, self.zok("a", "-m0", "arch", "data.txt").code)
        r = self.zok("t", "arch", env=dict(fault_env("read_eio=3000,match=arch"), **fixed))
        self.assertEqual(2, r.code, r.text)
        self.assertIn(b"Read error", r.out)
        self.assertNotIn(b"Abort", r.out)

    def test_medium_errors_on_removable_media_ask_abort_retry_ignore(self):
        self.write("data.txt", noise(200_000))
        removable = {"ZOK_REMOVABLE": "1"}
        r = self.zok("a", "-m0", "arch", "data.txt", env=dict(fault_env("write_eio=3000,times=1"), **removable),
                     stdin=b"r")
        self.assertIn(b"Error: write fault on drive C:  A)bort, R)etry, I)gnore: ", r.out)
        self.assertEqual(0, r.code, "Retry succeeds once the error has cleared")
        self.assertEqual(0, self.zok("t", "arch").code)

        os.remove(self.path("arch.ZOK"))
        r = self.zok("a", "-m0", "arch", "data.txt", env=dict(fault_env("write_eio=3000"), **removable),
                     stdin=b"xa")
        self.assertEqual(255, r.code, r.text)
        self.assertFalse(os.path.exists(self.path("arch.ZOK")))
        self.assertEqual([], glob.glob(self.path("$ZOK$_*")))


class Terminal_(ZokTestCase):
    """Runs in a real terminal: the usage pauses, Ctrl-C at a pause, the OS shell (Alt-J)."""

    def test_usage_pauses_and_goes_on_after_a_key(self):
        with Terminal(self, "-?", rows=24) as term:
            term.wait_for("Press any key to continue ...")
            term.send("Space")
            term.wait_for("Press any key to continue ...")
            self.assertIn("e<s,h,a,r>    Set file exclude attributes", term.screen())
            term.send("Enter")
            self.assertEqual(0, term.exit_code())
            self.assertIn("ao            Add files with Archive attribute set", term.screen())

    def test_no_pauses_on_a_screen_of_50_rows(self):
        with Terminal(self, "-?", rows=50) as term:
            self.assertEqual(0, term.exit_code())
            self.assertNotIn("Press any key", term.screen())
            self.assertIn("ao            Add files with Archive attribute set", term.screen())

    def test_ctrl_c_at_a_pause_ends_with_255(self):
        with Terminal(self, "-?", rows=24) as term:
            term.wait_for("Press any key to continue ...")
            term.send("C-c")
            self.assertEqual(255, term.exit_code())

    def interrupt_with_esc(self, answer_keys):
        """Esc during a long add; returns the exit code after the keys answer the question."""
        self.write("big.txt", noise(12_000_000) * 3)
        with Terminal(self, "a", "-m5", "arch", "big.txt", rows=25) as term:
            term.wait_for("Adding")
            term.send("Escape")
            deadline = time.time() + 20
            while "Continue ?" not in term.screen():
                if os.path.exists(term.status_file) or time.time() > deadline:
                    self.skipTest("the command ended before Esc was seen")
                time.sleep(0.02)
            self.assertIn("ZOK interrupted by user. Continue ?", term.screen())
            term.send(*answer_keys)
            return term.exit_code(timeout=120)

    def test_esc_and_yes_go_on_as_if_nothing_happened(self):
        self.assertEqual(0, self.interrupt_with_esc(["Enter"]))
        self.assertEqual(0, self.zok("t", "arch").code)
        self.assertEqual([], glob.glob(self.path("$ZOK$_*")))

    def test_esc_and_abort_end_with_255_and_leave_nothing(self):
        self.assertEqual(255, self.interrupt_with_esc(["Right", "Enter"]))
        self.assertFalse(os.path.exists(self.path("arch.ZOK")))
        self.assertEqual([], glob.glob(self.path("$ZOK$_*")))

    def test_alt_j_during_a_long_command_runs_the_os_shell_and_goes_on(self):
        self.write("big.txt", noise(12_000_000) * 3)
        env = self.os_shell_with("touch shell-was-here")
        with Terminal(self, "a", "-m5", "arch", "big.txt", rows=25, env=env) as term:
            term.wait_for("Adding")
            term.send("M-j")
            code = term.exit_code(timeout=120)
        if not os.path.exists(self.path("shell-was-here")):
            self.skipTest("the command ended before Alt-J was seen")
        self.assertEqual(0, code)
        self.assertEqual(0, self.zok("t", "arch").code)
        self.assertEqual([], glob.glob(self.path("$ZOK$_*")))

    def os_shell_with(self, script):
        shell = os.path.join(self.progdir, "shell.sh")
        with open(shell, "w") as f:
            f.write("#!/bin/sh\ncd %s\n%s\n" % (self.dir, script))
        os.chmod(shell, 0o755)
        return {"SHELL": shell}

    def test_damaged_swap_file_ends_with_code_2(self):
        env = self.os_shell_with(
            "f=$(ls '$ZOK$_'*) && printf 'X' | dd of=\"$f\" bs=1 seek=5000 conv=notrunc 2>/dev/null")
        with Terminal(self, "-?", rows=24, env=env) as term:
            term.wait_for("Press any key to continue ...")
            term.send("M-j")
            self.assertEqual(2, term.exit_code())
            self.assertIn("Swap file damaged. Program aborted", term.screen())
        self.assertEqual([], glob.glob(self.path("$ZOK$_*")))

    def test_os_shell_comes_back_to_the_pause(self):
        env = self.os_shell_with("touch shell-was-here")
        with Terminal(self, "-?", rows=24, env=env) as term:
            term.wait_for("Press any key to continue ...")
            term.send("M-j")
            deadline = time.time() + 10
            while not os.path.exists(self.path("shell-was-here")) and time.time() < deadline:
                time.sleep(0.05)
            self.assertTrue(os.path.exists(self.path("shell-was-here")))
            # Back from the OS shell, the wait ends as after a key: on to the second pause.
            term.wait_for("e<s,h,a,r>    Set file exclude attributes")
            term.wait_for("Press any key to continue ...")
            term.send("Enter")
            self.assertEqual(0, term.exit_code())
        self.assertEqual([], glob.glob(self.path("$ZOK$_*")))


if __name__ == "__main__":
    unittest.main()
