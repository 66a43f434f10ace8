"""tmuxterm - runs a program in a real terminal (a private tmux server) and reads its screen.

Each TmuxTerm owns one tmux server on its own socket, with one pane of the requested size
and no status line. The program runs under a small shell wrapper that, after the program
ends, records its exit code and the terminal modes and prints a marker line, so that a
test can check both what the program showed and the state it left the terminal in.
"""
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import time

TMUX = shutil.which("tmux")

_counter = 0


class TmuxTerm:
    def __init__(self, cols=80, rows=25, cwd=None, env=None):
        global _counter
        _counter += 1
        self.socket = "zok-e2e-%d-%d" % (os.getpid(), _counter)
        self.cols, self.rows = cols, rows
        self.cwd = cwd or os.getcwd()
        self.env = env or {}
        self.state_dir = tempfile.mkdtemp(prefix="zok-tmux-")
        self.conf = os.path.join(self.state_dir, "tmux.conf")
        with open(self.conf, "w") as f:
            f.write("set -g status off\nset -g remain-on-exit on\nset -g history-limit 0\n")

    # ---- running ----------------------------------------------------------------------
    def start(self, argv, stdin=None):
        """Starts argv (a list) in the pane; returns at once. The wrapper shell survives a
        Ctrl-C meant for the program (its trap is not inherited by the program). stdin: a
        file to read standard input from instead of the terminal."""
        env = " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in self.env.items())
        modes = os.path.join(self.state_dir, "modes")
        code = os.path.join(self.state_dir, "code")
        script = (
            "trap : INT; cd %s && env %s %s%s; echo $? > %s; stty -a > %s 2>&1; printf 'AFTER\\n'; exec sleep 600"
            % (shlex.quote(self.cwd), env, " ".join(shlex.quote(a) for a in argv),
               " < " + shlex.quote(stdin) if stdin else "", code, modes)
        )
        self._tmux("-f", self.conf, "new-session", "-d", "-x", str(self.cols), "-y", str(self.rows),
                   "-s", "main", "sh -c %s" % shlex.quote(script))
        self._tmux("set-option", "-t", "main", "status", "off")
        self._tmux("resize-window", "-t", "main", "-x", str(self.cols), "-y", str(self.rows))

    def close(self):
        subprocess.run([TMUX, "-L", self.socket, "kill-server"], capture_output=True)
        shutil.rmtree(self.state_dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # ---- input ------------------------------------------------------------------------
    def keys(self, *names):
        """Sends tmux key names (Enter, Escape, Tab, BTab, Up, F1, C-c ...)."""
        self._tmux("send-keys", "-t", "main", *names)

    def type(self, text):
        """Sends text literally, byte for byte as typed."""
        self._tmux("send-keys", "-t", "main", "-l", text)

    def raw(self, data):
        """Sends raw bytes (escape sequences such as SGR mouse reports)."""
        self._tmux("send-keys", "-t", "main", "-H", *["%02x" % b for b in data])

    def click(self, col, row, button=0):
        """A press and a release at a 0-based text position, as an SGR mouse report."""
        self.raw(b"\x1b[<%d;%d;%dM" % (button, col + 1, row + 1))
        time.sleep(0.05)
        self.raw(b"\x1b[<%d;%d;%dm" % (button, col + 1, row + 1))

    def resize(self, cols, rows):
        self._tmux("resize-window", "-t", "main", "-x", str(cols), "-y", str(rows))

    def signal(self, sig):
        """Sends a signal to the program (the child of the wrapper shell)."""
        pid = self.pane("pane_pid")
        children = subprocess.run(["pgrep", "-P", pid], capture_output=True, text=True).stdout.split()
        for child in children:
            os.kill(int(child), sig)

    # ---- output -----------------------------------------------------------------------
    def screen(self, escapes=False):
        """The pane's rows as text (with SGR escapes when asked)."""
        args = ["capture-pane", "-p", "-t", "main"] + (["-e"] if escapes else [])
        out = self._tmux(*args).stdout.decode("utf-8", "replace")
        return out.split("\n")[: self.rows]

    def text(self):
        return "\n".join(self.screen())

    def wait_for(self, pattern, timeout=10.0):
        """Waits until the screen matches a regular expression; returns the screen text."""
        end = time.time() + timeout
        while True:
            text = self.text()
            if re.search(pattern, text):
                return text
            if time.time() > end:
                raise AssertionError("screen never showed %r:\n%s" % (pattern, text))
            time.sleep(0.05)

    def wait_exit(self, timeout=20.0):
        """Waits for the program to end; returns its exit code."""
        code = os.path.join(self.state_dir, "code")
        end = time.time() + timeout
        while not (os.path.exists(code) and os.path.getsize(code) > 0):
            if time.time() > end:
                raise AssertionError("program did not end:\n" + self.text())
            time.sleep(0.05)
        self.wait_for(r"(?m)^AFTER")
        with open(code) as f:
            return int(f.read().strip())

    def pane(self, name):
        return self._tmux("display-message", "-p", "-t", "main", "#{%s}" % name).stdout.decode().strip()

    def terminal_modes(self):
        """After the program ended: the stty flags that the wrapper recorded."""
        with open(os.path.join(self.state_dir, "modes")) as f:
            return set(f.read().replace(";", " ").split())

    # ---- internals ----------------------------------------------------------------------
    def _tmux(self, *args):
        return subprocess.run([TMUX, "-L", self.socket, *args], capture_output=True, check=True)
