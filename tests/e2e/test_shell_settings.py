"""test_shell_settings - the shell's settings dialogs in a real terminal: the configuration
dialog and ZOK.CFG, the volume size of F5, the password of Alt-P, the compression level of
Alt-M and the command shell of Alt-J."""
import os
import time
import unittest

from test_shell import ShellTestCase
from tmuxterm import TMUX
from zoktest import ZOK_BIN, setup_record, wait_until


@unittest.skipIf(TMUX is None, "tmux is not installed")
class SettingsTest(ShellTestCase):
    def config_bytes(self):
        with open(os.path.join(self.progdir, "ZOK.CFG"), "rb") as f:
            return f.read()

    def open_configuration(self, term):
        term.keys("F9")
        term.wait_for("Configuration...")
        term.keys("Enter")
        term.wait_for(" Configuration ")

    def test_configuration_ok_save_and_read_back(self):
        term = self.shell()
        self.open_configuration(term)
        screen = term.screen()
        self.assertEqual(screen[5][9:36], "[X] Color        [ ] Sound ")
        self.assertEqual(screen[15][9:36], "( ) Store        (•) Normal")
        self.assertEqual(screen[6][43:70], "[X] Archive      [X] Hidden")
        self.assertIn("[ Ok ]      [ Cancel ]", screen[19])
        # Tab: Color -> Always solid archiving; Right: -> Multimedia compression.
        term.keys("Tab", "Right", "Space")
        term.wait_for(r"\[X\] Multimedia compression")
        # Tab: -> Store; Right: -> Normal; Down: -> Good.
        term.keys("Tab", "Right", "Down", "Space")
        term.wait_for(r"\(•\) Good")
        self.assertIn("( ) Normal", term.text())
        term.keys("Enter")  # Ok
        term.wait_for("Compression level       Good")
        self.assertIn("Multimedia compression  Enabled", term.text())
        self.assertFalse(os.path.exists(os.path.join(self.progdir, "ZOK.CFG")))
        term.keys("M-s")
        term.wait_for("Save current setup")
        term.keys("Enter")
        wait_until(lambda: os.path.exists(os.path.join(self.progdir, "ZOK.CFG")))
        time.sleep(0.2)
        data = self.config_bytes()
        self.assertEqual(len(data), 361)
        self.assertEqual(data[0:10], b"ZOK CONFIG")
        self.assertEqual(data[11], 4)   # level Good
        self.assertEqual(data[91], 1)   # multimedia
        self.assertEqual(data[10], 1)   # colour
        self.assertEqual(data[87], 1)   # always solid, unchanged
        self.quit(term)
        # A new start reads the settings back.
        term = self.shell(env={"ZOK_NO_CONFIG": "0"})
        self.assertIn("Compression level       Good", term.text())
        self.assertIn("Multimedia compression  Enabled", term.text())
        self.quit(term)

    def test_cancel_changes_nothing(self):
        term = self.shell()
        before = term.screen()
        self.open_configuration(term)
        term.keys("Tab", "Space", "End", "Right")  # Always solid off, then to Cancel
        term.wait_for(r"\[ \] Always solid archiving")
        term.keys("Enter")
        term.wait_for(r"(?s)^(?!.* Configuration )")
        time.sleep(0.3)
        self.assertEqual(term.screen()[3:21], before[3:21])
        self.assertIn("Make solid archives     Always", term.text())
        # Esc from the dialog, and an unchecked Archive is shown as a warning.
        self.open_configuration(term)
        term.click(44, 6)  # the mark of "Archive"
        term.wait_for("none will be shown or added")
        term.keys("Enter")
        term.wait_for(r"\[ \] Archive")
        term.keys("Escape")
        term.wait_for(r"(?s)^(?!.* Configuration )")
        self.assertIn("readme   txt", self.entry_names(term))
        self.quit(term)

    def test_a_saved_mask_without_archive_is_said_at_start(self):
        term = self.terminal(env={"ZOK_PROGRAM_DIR": self.progdir, "ZOK_NO_CONFIG": "0"})
        self.write_config(setup_record(include_attr=0x07))
        term.start([ZOK_BIN])
        term.wait_for("none will be shown or added")
        term.keys("Enter")
        term.wait_for(r"(?s)^(?!.*none will be shown)")
        self.assertEqual(self.entry_names(term), ["..", "sub"])
        self.quit(term)

    def test_f5_thousand_bytes_makes_volumes_of_that_size(self):
        self.write("big.bin", os.urandom(3_000_000))
        term = self.shell()
        term.keys("Down", "Down")
        self.wait_status(term, "big.bin")
        term.keys("F5")
        term.wait_for("Enter volume size")
        self.assertIn("Thousand bytes", term.text())
        self.assertIn("Autodetect", term.text())
        term.type("1400")
        term.keys("Enter")
        term.wait_for("Enter archive name")
        term.type("vol")
        term.keys("Enter")
        self.wait_status(term, "vol.Z01")  # the highlight on the last volume written
        self.assertEqual(os.path.getsize(self.path("vol.ZOK")), 1_400_000)
        self.assertEqual(os.path.getsize(self.path("vol.Z00")), 1_400_000)
        self.assertLess(os.path.getsize(self.path("vol.Z01")), 1_400_000)
        self.quit(term)
        os.remove(self.path("big.bin"))
        r = self.zok("x", "-y", "vol")
        self.assertEqual(r.code, 0)
        self.assertEqual(os.path.getsize(self.path("big.bin")), 3_000_000)

    def test_alt_p_mismatch_then_an_encrypted_archive(self):
        term = self.shell()
        term.keys("M-p")
        term.wait_for("Enter password")
        term.type("one")
        term.keys("Enter")
        term.wait_for("Reenter password")
        term.type("two")
        term.keys("Enter")
        term.wait_for("Passwords do not match")
        term.wait_for("Password                Absent")
        term.keys("M-p")
        term.wait_for("Enter password")
        term.type("pw")
        term.keys("Enter")
        term.wait_for("Reenter password")
        term.type("pw")
        term.keys("Enter")
        term.wait_for("Password                Present")
        term.keys("Down", "Down", "Down")
        self.wait_status(term, "readme.txt")
        term.keys("F2")
        term.wait_for("Enter archive name")
        term.type("secret")
        term.keys("Enter")
        self.wait_status(term, "secret.ZOK")
        self.quit(term)
        self.assertEqual(self.zok("t", "-ppw", "secret").code, 0)
        self.assertNotEqual(self.zok("t", "-pwrong", "secret").code, 0)

    def test_alt_m_level_in_the_pane_and_the_next_archive(self):
        term = self.shell()
        term.keys("M-m")
        term.wait_for(" Normal compression ")
        term.keys("Home", "Enter")  # Storing
        term.wait_for("Compression level       Storing")
        term.keys("Down", "Down")
        self.wait_status(term, "data.bin")
        term.keys("F2")
        term.wait_for("Enter archive name")
        term.type("stored")
        term.keys("Enter")
        self.wait_status(term, "stored.ZOK")
        self.quit(term)
        self.assertGreater(os.path.getsize(self.path("stored.ZOK")), 12345)  # 12,345 x's, stored

    def test_alt_j_runs_the_shell_and_redraws_the_panel(self):
        term = self.shell(env={"SHELL": "/bin/sh"})
        term.keys("M-j")
        term.wait_for(r"(?s)^(?!.*10Quit)")
        term.type("echo inside-$((6*7))")
        term.keys("Enter")
        term.wait_for("inside-42")
        term.type("exit")
        term.keys("Enter")
        term.wait_for("10Quit")
        self.assertNotIn("inside-42", term.text())
        self.assertIn("readme   txt", self.entry_names(term))
        self.quit(term)

    def test_f9_items_hand_on_their_keys(self):
        term = self.shell()
        term.keys("F9", "Down", "Down", "Enter")  # Work directory
        term.wait_for("Enter path for temporary files")
        term.keys("Escape")
        term.keys("F9")
        term.wait_for("Work directory")
        # The menu opens on the item chosen last.
        term.keys("Enter")
        term.wait_for("Enter path for temporary files")
        term.keys("Escape")
        term.keys("M-d")
        term.wait_for(r"║ C ║")
        term.keys("Escape")
        term.wait_for(r"(?s)^(?!.*║ C ║)")
        self.quit(term)


if __name__ == "__main__":
    unittest.main()
