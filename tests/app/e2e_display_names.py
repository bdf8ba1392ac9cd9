"""The built program started to show its window on a real X server (Xvfb,
which lets in only holders of its cookie and listens on TCP and on its
local socket), named by DISPLAY in the forms the X library takes: an IPv6
address in brackets, a protocol before the host ("tcp/localhost:N",
"unix/:N") and a display number with a leading zero (the user's authority
entry has the number written plainly). Each start takes the display: it
listens, answers "*IDN?", says nothing of a missing display or of the
offscreen platform, and ends with "SYST:TERM" and exit code 0. A screen
the server does not have is no display: a plain start ends with exit code 1
and its message.

Usage: e2e_display_names.py <ovra>"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_program import Program, answer_and_terminate, check, free_port, missing, summary  # noqa: E402

RIG = "[Rig]\nSpeed=Fast\n[Analyzer 0]\nModel=1\nSerial=1001\n"
SETUP = "[Common]\r\nModelIndex=1\r\nAnalyzerCount=1\r\n"
NO_DISPLAY = "no display found"
COOKIE = bytes.fromhex("5a17c3089144ee027b36d06f29a513bc")


def authority_entry(number):
    """One entry of an authority file: this machine (a local family), the
    display number (none: every display), the cookie."""
    out = (256).to_bytes(2, "big")
    for field in (socket.gethostname().encode(), number.encode(), b"MIT-MAGIC-COOKIE-1", COOKIE):
        out += len(field).to_bytes(2, "big") + field
    return out


def has_ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


def environment(prog, display, authority):
    env = prog.environment()
    for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    env.update(DISPLAY=display, XAUTHORITY=authority)
    return env


def windowed_start(exe, display, authority):
    prog = Program(exe, prefix="ovra_e2e_display_", rig=RIG, setup=SETUP)
    try:
        prog.port = free_port()
        said = answer_and_terminate(prog, ["EnableSocket:%d" % prog.port], environment(prog, display, authority),
                                    "%s: on the display" % display)
        if said is None:
            return
        check(NO_DISPLAY not in said, "%s: no word of a missing display or of the offscreen platform (%r)"
              % (display, said))
    finally:
        prog.remove(grace=20)


def plain_start_ends(exe, display, authority):
    prog = Program(exe, prefix="ovra_e2e_display_", rig=RIG, setup=SETUP)
    try:
        proc = subprocess.run([prog.exe], cwd=prog.folder, env=environment(prog, display, authority),
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=60)
        check(proc.returncode == 1 and NO_DISPLAY in proc.stderr,
              "%s: a plain start ends with exit code 1 and says no display was found (%s, %r)"
              % (display, proc.returncode, proc.stderr))
    finally:
        prog.remove()


def main():
    exe = sys.argv[1]
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        missing("Xvfb (package xvfb) is not installed")
    folder = tempfile.mkdtemp(prefix="ovra_e2e_xvfb_")
    server_auth = os.path.join(folder, "server-authority")
    with open(server_auth, "wb") as f:
        f.write(authority_entry(""))
    read_end, write_end = os.pipe()
    server = subprocess.Popen([xvfb, "-displayfd", str(write_end), "-auth", server_auth, "-listen", "tcp",
                               "-screen", "0", "1280x1024x24"], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    try:
        with os.fdopen(read_end) as r:
            number = r.readline().strip()
        if not check(number.isdigit(), "Xvfb started (display %r)" % number):
            return summary()
        # The user's entry for this display: the number written plainly.
        user_auth = os.path.join(folder, "authority")
        with open(user_auth, "wb") as f:
            f.write(authority_entry(number))
        forms = ["tcp/localhost:" + number, "unix/:" + number, ":0" + number]
        if has_ipv6_loopback():
            forms.insert(0, "[::1]:" + number)
        else:
            print("This machine has no IPv6 loopback: \"[::1]:%s\" is not tried." % number, flush=True)
        for display in forms:
            windowed_start(exe, display, user_auth)
        plain_start_ends(exe, ":%s.1" % number, user_auth)
    finally:
        server.terminate()
        server.wait(30)
        shutil.rmtree(folder, ignore_errors=True)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
