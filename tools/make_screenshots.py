#!/usr/bin/python3
"""Makes the README's screenshots from the running program.

The built program is copied into a temporary folder with a rig file of one
simulated analyzer (a watched rig, so that the calibration standards can be
swapped on its port as a technician swaps them) and started on a virtual X
display (Xvfb with the openbox window manager, as the real-window tests use)
with its SCPI socket on. Everything is then done over the socket with
pyvisa-py:

- a one-port calibration of port 1 with the Short, Open and Load of the
  simulator's bench, after which a series resonator hangs on the port;
- docs/images/main-window.png: the main window, grabbed from the display
  while it sweeps, one channel with the log magnitude and the Smith chart
  of the resonator side by side and a marker on its dip;
- docs/images/smith-marker.png: the screen image the program itself saves
  ("MMEM:STOR:IMAG") of the calibrated Smith chart with its marker.

Usage: tools/make_screenshots.py [path of the built ovra] [output folder]
(defaults: build/ovra and docs/images below the checkout). Needs what
tools/deps.sh installs (Xvfb, openbox, python3-xlib, python3-pil,
python3-pyvisa-py)."""
import os
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))
import e2e_program  # noqa: E402
from gui_session import Screen, until  # noqa: E402

# A series resonator: 12 ohm, 20 nH and 1 pF, its dip near 1.13 GHz.
RESONATOR = "RLC R=12 L=20e-9 C=1e-12 Topology=Series"


def rig(dut):
    """One analyzer of model 0 with dut on its port."""
    return "[Rig]\nSpeed=Fast\nNoise=0.0002\nWatch=1\n[Analyzer 0]\nModel=0\nSerial=1001\nDut=%s\n" % dut


def main(exe, out):
    os.makedirs(out, exist_ok=True)
    screen = Screen(1350, 1000)
    # The pointer off the window: over a graph it has a read-out of its own.
    screen.warp(1349, 999)
    prog = e2e_program.Program(exe, prefix="ovra_shots_", rig=rig("Open"))
    try:
        env = dict(prog.environment(), QT_QPA_PLATFORM="xcb", DISPLAY=screen.name)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        prog.port = e2e_program.free_port()
        prog.proc = subprocess.Popen([prog.exe, "EnableSocket:%d" % prog.port], cwd=prog.folder, env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not e2e_program.wait_listening(prog.port, prog.proc, 90):
            raise RuntimeError("the program did not open its socket")
        import pyvisa
        inst = e2e_program.open_instrument(pyvisa.ResourceManager("@py"), prog.port)
        e2e_program.wait_sweeping(inst, "the analyzer sweeps")

        def send(*commands):
            for c in commands:
                inst.write(c)
            if inst.query("*OPC?") != "1":
                raise RuntimeError("no answer after " + commands[-1])
            error = inst.query("SYST:ERR?")
            if not error.startswith("0,"):
                raise RuntimeError("%s: %s" % (commands[-1], error))

        send("SENS1:FREQ:STAR 300e6", "SENS1:FREQ:STOP 2e9", "SENS1:SWE:POIN 401")
        # The calibration: each standard goes onto the port, then is measured.
        send("SENS1:CORR:COLL:METH:SOLT1 1")
        for command, standard in (("SHOR", "Short"), ("OPEN", "Open"), ("LOAD", "Load")):
            prog.write_rig(rig(standard))
            send("SENS1:CORR:COLL:ACQ:%s 1" % command)
        send("SENS1:CORR:COLL:SAVE")
        prog.write_rig(rig(RESONATOR))

        # Two traces of S11 in two graphs of the one channel, a marker on
        # the dip of each.
        send("CALC1:PAR:COUN 2", "DISP:WIND1:SPL 2",
             "CALC1:PAR1:SEL", "CALC1:FORM MLOG", "CALC1:MARK1 ON",
             "CALC1:MARK1:FUNC:TYPE MIN", "CALC1:MARK1:FUNC:TRAC ON",
             "CALC1:PAR2:SEL", "CALC1:FORM SMIT", "CALC1:MARK1 ON", "CALC1:MARK1:X 1.125e9",
             "CALC1:PAR1:SEL")
        time.sleep(1.5)
        send("DISP:WIND1:TRAC1:Y:AUTO")
        time.sleep(1.0)
        main_window = until(lambda: max(screen.windows(prog.proc.pid), key=lambda w: w["w"] * w["h"], default=None),
                            30)
        if not main_window:
            raise RuntimeError("the program shows no main window")
        from PIL import ImageGrab
        w = main_window
        ImageGrab.grab(bbox=(w["x"], w["y"], w["x"] + w["w"], w["y"] + w["h"]), xdisplay=screen.name).save(
            os.path.join(out, "main-window.png"), optimize=True)

        # The Smith chart alone, saved by the program in its print colours
        # without the date line.
        send("CALC1:PAR:COUN 1", "DISP:WIND1:SPL 1", "CALC1:FORM SMIT", "CALC1:MARK1:FUNC:TRAC OFF",
             "CALC1:MARK1:X 1.125e9", "HCOP:DATE:STAM OFF")
        # The pointer rests in the chart's middle: a Smith chart of the
        # active trace reads out the impedance under the pointer.
        screen.glide(w["x"] + w["w"] // 2, w["y"] + w["h"] // 2)
        time.sleep(1.0)
        send('MMEM:STOR:IMAG "smith-marker.png"')
        shutil.copyfile(prog.file("Image", "smith-marker.png"), os.path.join(out, "smith-marker.png"))
        inst.close()
        prog.stop()
    finally:
        prog.remove(grace=20)
        screen.close()
    if e2e_program.failures:
        return 1
    print("wrote %s and %s" % (os.path.join(out, "main-window.png"), os.path.join(out, "smith-marker.png")))
    return 0


if __name__ == "__main__":
    exe = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "ovra")
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "docs", "images")
    sys.exit(main(exe, out))
