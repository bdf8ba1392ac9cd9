#!/usr/bin/python3
"""End to end over the session bus for the file, display and system objects:
the built program, copied into a temporary folder and started headless on
simulated analyzers, makes folders through MMEMory (the missing ones above
too, or says why it cannot), saves its state through MMEMory and ends
through SYSTem TERMinate; a fresh program in the same folder loads that state and
shows the same layout and title, refuses names outside its folder (saying
so, as the text road does, for the calibration's save too), and ends the
same way.

Usage: e2e_files_automation.py <path of the built ovra>
Run it under dbus-run-session. Exit code 0 when every check passed."""
import os
import subprocess
import sys
import time

import dbus
from dbus.mainloop.glib import DBusGMainLoop

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_automation as e2e  # noqa: E402
from e2e_automation import VT_ARRAY, VT_BOOL, VT_BSTR, VT_I4, VT_R8, check, create, hr32, var  # noqa: E402


# What both roads say of a file name that leads out of the program folder.
OUTSIDE = "Illegal parameter value: the name leads outside the program folder"


def start(bus, prog):
    prog.start()
    proc = prog.proc
    check(e2e.wait_name(bus, "Arvel.Application", True), "the program owns Arvel.Application")
    hr, app = create(bus, "Arvel.Application", "Arvel.Application")
    end = time.time() + 60
    while time.time() < end and app.get("Ready")[2] != 1:
        time.sleep(0.2)
    check(hr == 0 and app.get("Ready")[2] == 1, "an Arvel object of a ready program")
    return proc, app, app.child("SCPI")


def numbers(values):
    return var(VT_ARRAY | VT_R8, ([(0, len(values))], [float(v) for v in values], "d"))


def elements(value):
    """The elements of an array result: (bounds, elements)."""
    return [float(x) for x in value[1]]


def terminate(bus, proc, system):
    check(system.call("TERMinate") == 0, "TERMinate answers")
    try:
        proc.wait(120)
    except subprocess.TimeoutExpired:
        proc.kill()
    check(proc.returncode == 0, "the program ended after TERMinate (%s)" % proc.returncode)
    check(e2e.wait_name(bus, "Arvel.Application", False, 30), "and left the bus")


def main():
    program = os.path.abspath(sys.argv[1])
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    prog = e2e.Program(program, prefix="ovra_auto_", socket=False)
    folder = prog.folder
    try:
        proc, app, root = start(bus, prog)
        # MDIRectory makes the folders above too (a fresh program folder has
        # no State folder before the first save); a folder that cannot be
        # made says why, as the text road does.
        memory = root.child("MMEMory")
        check(not os.path.exists(os.path.join(folder, "State")), "a fresh program folder has no State folder")
        check(memory.put("MDIRectory", var(VT_BSTR, "State/ok1")) == 0
              and os.path.isdir(os.path.join(folder, "State", "ok1")), "MDIRectory makes State and State/ok1")
        with open(os.path.join(folder, "afile"), "wb") as f:
            f.write(b"x")
        hr, _, _, _, _, text = memory.invoke("MDIRectory", e2e.PUT, var(VT_BSTR, "afile/sub"))
        want = 'Cannot make folder "%s": Not a directory' % os.path.realpath(os.path.join(folder, "afile", "sub"))
        check(int(hr) == hr32(0x800402C8) and text == want, "a folder below a file: 200, %s" % text)
        display = root.child("DISPlay")
        check(display.put("SPLit", var(VT_I4, 2)) == 0 and display.get("SPLit")[2] == 2, "two channels")
        title = display.child("WINDow", var(VT_I4, 2)).child("TITLe")
        check(title.put("DATA", var(VT_BSTR, "probe e2e")) == 0, "a title for channel 2")
        color = display.child("COLor")
        check(color.put("BACK", numbers([10, 20, 300])) == 0, "a background colour")
        hr, vt, value, _, _ = color.get("BACK")
        check(hr == 0 and vt == VT_ARRAY | VT_R8 and elements(value) == [10, 20, 44],
              "read back with the low eight bits: %s" % (value,))
        system = root.child("SYSTem")
        hr, vt, value, _, _ = system.get("DATE")
        check(hr == 0 and vt == VT_ARRAY | VT_R8 and len(elements(value)) == 3, "DATE is three numbers")
        check(system.put("DATE", numbers([2024, 1, 1, 0])) == hr32(0x800402DC), "four numbers: 220")
        store = root.child("MMEMory").child("STORe")
        check(store.put("STATe", var(VT_BSTR, "e2e")) == 0, "state saved")
        check(os.path.exists(os.path.join(folder, "State", "e2e.cfg")), "into State/e2e.cfg")
        hr, _, _, _, _, text = store.invoke("STATe", e2e.PUT, var(VT_BSTR, "../e2e"))
        check(int(hr) == hr32(0x800402E0) and text == OUTSIDE, "a name outside the folder: 224, %s" % text)
        check(not os.path.exists(os.path.join(os.path.dirname(folder), "e2e.cfg")), "and nothing written there")
        # The calibration's save reports in the other form, with the same
        # reason as the text road gives.
        hr, _, _, _, _, text = store.invoke("CALibration", e2e.PUT, var(VT_BSTR, "../c2"))
        check(int(hr) == hr32(0x80020009) and text == OUTSIDE,
              "a calibration named outside the folder: DISP_E_EXCEPTION, %s" % text)
        check(not os.path.exists(os.path.join(os.path.dirname(folder), "c2.cal")), "and nothing written there")
        terminate(bus, proc, system)

        proc, app, root = start(bus, prog)
        display = root.child("DISPlay")
        check(display.get("SPLit")[2] == 1, "a fresh program shows one channel")
        load = root.child("MMEMory").child("LOAD")
        hr, _, _, _, _, text = load.invoke("STATe", e2e.PUT, var(VT_BSTR, "missing"))
        check(int(hr) == hr32(0x800402C8) and text == "File name not found", "a missing state: 200 " + text)
        check(load.put("STATe", var(VT_BSTR, "e2e")) == 0, "state loaded")
        check(display.get("SPLit")[2] == 2, "two channels again")
        hr, vt, value, _, _ = display.child("WINDow", var(VT_I4, 2)).child("TITLe").get("DATA")
        check(hr == 0 and vt == VT_BSTR and value == "probe e2e", "the title again: %s" % value)
        check(display.child("ANNotation").child("FREQuency").put("STATe", var(VT_BOOL, 0)) == 0,
              "frequency annotation off")
        terminate(bus, proc, root.child("SYSTem"))
    finally:
        prog.remove()
    sys.exit(e2e.summary())


if __name__ == "__main__":
    main()
