"""panel_screen - what the shell's terminal tests share: the shell started in tmux, the
panel's entry names and status line read off the screen, waiting for them, and quitting.

The directory panel and the archive panel have the same frame: entry lines from row
PANEL_TOP down to four rows above the bottom, the name in columns 4-15, and the status
line (the entry under the cursor, or the selection) three rows above the bottom."""
import unittest

from test_console_screen import ScreenTestCase
from tmuxterm import TMUX
from zoktest import ZOK_BIN, wait_until

PANEL_TOP = 3  # 0-based screen row of the first entry line


@unittest.skipIf(TMUX is None, "tmux is not installed")
class PanelScreenTestCase(ScreenTestCase):
    def shell(self, *args, rows=25, env=None, config=None, cols=80):
        """Starts zok with args (none: the directory panel; an archive name: that archive)
        in a terminal of cols columns and rows rows and waits for the key bar. config: the
        bytes of a ZOK.CFG to start with (see setup_record); env: more environment for the
        program."""
        if config is not None:
            self.write_config(config)
        run_env = {"ZOK_PROGRAM_DIR": self.progdir}
        if config is not None:
            run_env["ZOK_NO_CONFIG"] = "0"
        run_env.update(env or {})
        term = self.terminal(cols=cols, rows=rows, env=run_env)
        term.start([ZOK_BIN, *args])
        term.wait_for(r"10Quit")
        return term

    def entry_names(self, term):
        """The names in the panel's lines, as shown (columns 4-15)."""
        names = []
        for line in term.screen()[PANEL_TOP:term.rows - 4]:
            name = line[3:15].rstrip()
            if name:
                names.append(name)
        return names

    def status(self, term):
        return term.screen()[term.rows - 3][1:66].strip()

    def wait_status(self, term, text):
        if not wait_until(lambda: self.status(term) == text):
            self.fail("status line never showed %r:\n%s" % (text, term.text()))

    def quit(self, term, key="F10", code=0):
        term.keys(key)
        self.assertEqual(term.wait_exit(), code)
        self.assert_terminal_usable(term)
