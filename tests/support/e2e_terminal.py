"""A pseudo-terminal whose foreground a started program is, as in a
person's terminal window: what the program writes there is read off as it
comes (output()), and Ctrl-C typed there (ctrl_c()) reaches the program as
the terminal's interrupt."""
import fcntl
import os
import pty
import subprocess
import termios
import threading


class Terminal:
    def __init__(self):
        self.master, self.slave = pty.openpty()
        self.lock = threading.Lock()
        self.said = b""
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                return
            if not chunk:
                return
            with self.lock:
                self.said += chunk

    def start(self, command, cwd, env):
        """Starts command in a session of its own whose controlling terminal
        this is, with the terminal as its input and outputs."""
        slave = self.slave

        def own_terminal():
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        return subprocess.Popen(command, cwd=cwd, env=env, stdin=slave, stdout=slave, stderr=slave,
                                preexec_fn=own_terminal)

    def output(self):
        """What the programs wrote to the terminal so far."""
        with self.lock:
            return self.said.decode(errors="replace")

    def ctrl_c(self):
        """Types the terminal's interrupt character (Ctrl-C)."""
        os.write(self.master, termios.tcgetattr(self.master)[6][termios.VINTR])

    def close(self):
        os.close(self.slave)
        os.close(self.master)
