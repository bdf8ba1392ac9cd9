"""The built program where nobody sees a window, through pyvisa-py.

- Started "InvisibleMode" with its socket and no display at all (no
  DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM), and again with a DISPLAY
  whose X server accepts connections but never answers: it starts on the
  offscreen platform by itself, answers "*IDN?" and ends with "SYST:TERM"
  and exit code 0.
- "-RegServer" on the offscreen platform: the registration's message goes
  to the error output and the program ends at once, instead of waiting for
  ever for a box that nobody can see.

Usage: e2e_headless_start.py <ovra>"""
import os
import socket
import subprocess
import sys
import shutil
import tempfile

import pyvisa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_program import Program, check, free_port, open_instrument, summary, wait_listening  # noqa: E402

RIG = "[Rig]\nSpeed=Fast\n[Analyzer 0]\nModel=1\nSerial=1001\n"
SETUP = "[Common]\r\nModelIndex=1\r\nAnalyzerCount=1\r\n"


def bare_environment(prog, **extra):
    """The program's environment without any display or Qt platform."""
    env = prog.environment()
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(name, None)
    env.update(extra)
    return env


def silent_x_server():
    """A listening socket at the TCP port of a display number that accepts
    connections and never answers; (socket, display name)."""
    for n in range(70, 400):
        s = socket.socket()
        try:
            s.bind(("127.0.0.1", 6000 + n))
        except OSError:
            s.close()
            continue
        s.listen(8)
        return s, "127.0.0.1:%d" % n
    raise RuntimeError("no free display number")


def invisible_without_display(exe, what, **extra):
    prog = Program(exe, prefix="ovra_e2e_headless_", rig=RIG, setup=SETUP)
    try:
        prog.port = free_port()
        err = open(prog.file("stderr.txt"), "w")
        prog.proc = subprocess.Popen([prog.exe, "InvisibleMode", "EnableSocket:%d" % prog.port], cwd=prog.folder,
                                     env=bare_environment(prog, **extra), stdout=subprocess.DEVNULL, stderr=err)
        listening = wait_listening(prog.port, prog.proc, 90)
        if not check(listening, "%s: the program starts and listens (exit code %s)" % (what, prog.proc.poll())):
            print(open(prog.file("stderr.txt")).read())
            return
        rm = pyvisa.ResourceManager("@py")
        inst = open_instrument(rm, prog.port)
        idn = inst.query("*IDN?").strip()
        check(idn.count(",") == 3, "%s: *IDN? answers (%s)" % (what, idn))
        inst.write("SYST:TERM")
        rc = prog.wait(60)
        check(rc == 0, "%s: SYST:TERM ends the program with exit code 0 (%s)" % (what, rc))
        try:
            inst.close()
        except Exception:  # noqa: BLE001 - the program has closed the socket
            pass
    finally:
        prog.remove(grace=20)


def register_offscreen(exe):
    prog = Program(exe, prefix="ovra_e2e_regserver_", rig=RIG, setup=SETUP)
    data = tempfile.mkdtemp(prefix="ovra_e2e_data_")
    try:
        env = bare_environment(prog, QT_QPA_PLATFORM="offscreen", XDG_DATA_HOME=data)
        prog.proc = subprocess.Popen([prog.exe, "-RegServer"], cwd=prog.folder, env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            _, err = prog.proc.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            prog.proc.kill()
            _, err = prog.proc.communicate()
            check(False, "-RegServer on the offscreen platform ends within 20 s")
            return
        check(prog.proc.returncode == 0, "-RegServer ends with exit code 0 (%s)" % prog.proc.returncode)
        check("COM server registered successfully" in err, "its message is on the error output (%r)" % err)
        prog.wait(1)
    finally:
        prog.remove()
        shutil.rmtree(data, ignore_errors=True)


def main():
    exe = sys.argv[1]
    invisible_without_display(exe, "no display")
    server, display = silent_x_server()
    try:
        invisible_without_display(exe, "a display that never answers", DISPLAY=display)
    finally:
        server.close()
    register_offscreen(exe)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
