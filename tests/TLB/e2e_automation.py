#!/usr/bin/python3
"""End to end over the session bus: the built program, copied into a
temporary folder and started headless on simulated analyzers, driven by a
python3-dbus client in this process; then, on a bus of its own, activation
after REGSERVER (the bus starts the program on the first call), the end of
that program 10 s after its last object is released, and the end of one
whose client left while it started.

Usage: e2e_automation.py <path of the built ovra>
Run it under dbus-run-session. Exit code 0 when every check passed."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_program import Program, check, failures, summary  # noqa: E402,F401

VT_EMPTY, VT_I2, VT_I4, VT_R8, VT_BSTR, VT_DISPATCH, VT_BOOL, VT_VARIANT = 0, 2, 3, 5, 8, 9, 11, 12
VT_ARRAY, VT_BYREF = 0x2000, 0x4000
METHOD, GET, PUT = 1, 2, 4
OBJECT = "Ovra.Automation.Object"
POINT = "Ovra.Automation.ConnectionPoint"
SINK = "Ovra.Automation.Sink"


def hr32(value):
    """An HRESULT as the signed 32-bit number the bus carries."""
    return value - (1 << 32) if value >= 0x80000000 else value


def var(vt, value):
    """A VARIANT: (qv) with the value's D-Bus type following the tag."""
    base = vt & ~VT_BYREF
    if base & VT_ARRAY:
        bounds, elements, sig = value
        wire = dbus.Struct((dbus.Array([dbus.Struct((dbus.Int32(lo), dbus.UInt32(n))) for lo, n in bounds],
                                       signature="(iu)"), dbus.Array(elements, signature=sig)),
                           signature="a(iu)a" + sig, variant_level=1)
    elif base in (VT_I4, VT_EMPTY):
        wire = dbus.Int32(value, variant_level=1)
    elif base == VT_R8:
        wire = dbus.Double(value, variant_level=1)
    elif base == VT_BSTR:
        wire = dbus.String(value, variant_level=1)
    elif base in (VT_BOOL, VT_I2):
        wire = dbus.Int16(value, variant_level=1)
    elif base == VT_DISPATCH:
        wire = dbus.ObjectPath(value, variant_level=1)
    else:
        raise ValueError(vt)
    return dbus.Struct((dbus.UInt16(vt), wire), signature="qv")


class Remote:
    """A remote object: calls by name, keeps HRESULT and error text."""

    def __init__(self, bus, name, path):
        self.bus, self.name, self.path = bus, name, str(path)
        self.proxy = bus.get_object(name, self.path, introspect=False)

    def invoke(self, member, flags, *args, dispid=0):
        return self.proxy.Invoke(member, dispid, flags, dbus.Array(args, signature="(qv)"),
                                 dbus_interface=OBJECT, signature="siqa(qv)")

    def get(self, member, *args):
        hr, (vt, value), argerr, iid, source, text = self.invoke(member, GET, *args)
        return int(hr), int(vt), value, str(text), str(source)

    def put(self, member, value, *args):
        return int(self.invoke(member, PUT, *(args + (value,)))[0])

    def call(self, member, *args):
        return int(self.invoke(member, METHOD, *args)[0])

    def child(self, member, *args):
        hr, vt, value, text, _ = self.get(member, *args)
        if hr != 0 or vt != VT_DISPATCH:
            raise RuntimeError("%s: %x %s" % (member, hr & 0xFFFFFFFF, text))
        return Remote(self.bus, self.name, value)

    def release(self):
        return int(self.proxy.Release(dbus_interface=OBJECT))


def create(bus, name, cls):
    factory = bus.get_object(name, "/", introspect=False)
    hr, path, iid, source, text = factory.CreateInstance(cls, dbus_interface="Ovra.Automation.ClassFactory",
                                                        signature="s", timeout=120)
    return int(hr), (Remote(bus, name, path) if int(hr) == 0 else None)


# How long a program is watched for ending when it must not: a server that
# a client started gives its names back 10 s after its last release and a
# shutdown of a second or two, well within this.
WATCH_SECONDS = 16


def wait_name(bus, name, present, seconds=60):
    end = time.time() + seconds
    while time.time() < end:
        if bool(bus.name_has_owner(name)) == present:
            return True
        time.sleep(0.1)
    return False


class Sink(dbus.service.Object):
    """The client's event sink: records the events it gets."""

    def __init__(self, bus, path, answer=0):
        super().__init__(bus, path)
        self.got, self.answer, self.probe, self.seen = [], answer, None, []

    @dbus.service.method(SINK, in_signature="siqa(qv)", out_signature="i")
    def Invoke(self, name, dispid, flags, args):
        self.got.append(str(name))
        if self.probe:
            self.seen.append(str(self.probe()))
        return self.answer


def pump_until(pred, seconds=30):
    ctx = GLib.MainContext.default()
    end = time.time() + seconds
    while not pred() and time.time() < end:
        ctx.iteration(False)
        time.sleep(0.005)
    return pred()


def call_async(method, *args, **kw):
    """A call answered while the GLib loop runs (the server calls our sinks
    meanwhile)."""
    box = {}
    method(*args, reply_handler=lambda *r: box.setdefault("reply", r),
           error_handler=lambda e: box.setdefault("error", e), **kw)
    pump_until(lambda: box, 60)
    return box


def direct_phase(program):
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    prog = Program(program, prefix="ovra_auto_", socket=False)
    prog.start()
    proc = prog.proc
    try:
        # The program asks for its names one after the other: each is
        # awaited, the second may come a moment after the first.
        check(wait_name(bus, "Arvel.Application", True), "the program owns Arvel.Application")
        check(wait_name(bus, "Ovra.Application", True), "and Ovra.Application")
        hr, app = create(bus, "Arvel.Application", "Arvel.Application")
        check(hr == 0 and app is not None, "an Arvel object")
        hr, vt, name, _, _ = app.get("NAME")
        check(hr == 0 and vt == VT_BSTR and name.count(",") == 3, "NAME is the identity: " + str(name))
        ready = (0, 0, 0)
        end = time.time() + 60
        while time.time() < end:
            ready = app.get("Ready")
            if ready[2] == 1:
                break
            time.sleep(0.2)
        check(ready[0] == 0 and ready[1] == VT_BOOL and ready[2] == 1, "Ready is VT_BOOL 1: %s" % (ready[:3],))
        hr, dalmir = create(bus, "Arvel.Application", "Dalmir")
        check(hr == hr32(0x80040154), "Dalmir: class not registered")
        try:
            bus.get_object("Dalmir.Application", "/", introspect=False).CreateInstance(
                "Dalmir", dbus_interface="Ovra.Automation.ClassFactory")
            check(False, "Dalmir.Application has no owner")
        except dbus.DBusException as e:
            check("ServiceUnknown" in e.get_dbus_name(), "Dalmir.Application: " + e.get_dbus_name())

        root = app.child("SCPI")
        hr, vt, _, text, source = root.get("SENSe", var(VT_I4, 0))
        check(hr == hr32(0x800402C9) and text == "Channel index out of range" and source == "",
              "SENSe(0): 0x800402C9 %s" % text)
        hr, vt, _, text, _ = root.get("sense", var(VT_I4, 1))
        check(hr == 0 and vt == VT_DISPATCH, "names ignore case")
        oper = root.child("STATus").child("OPERation")
        check(oper.put("ENABle", var(VT_I4, 65535)) == 0, "ENABle put 65535")
        hr, vt, value, _, _ = oper.get("ENABle")
        check(hr == 0 and vt == VT_I4 and value == -1, "ENABle reads -1 as VT_I4")
        # By DISPID, a text that reads as a number, an array where a long
        # belongs.
        hr = int(oper.invoke("", PUT, var(VT_BSTR, "48"), dispid=202)[0])
        check(hr == 0 and oper.get("ENABle")[2] == 48, "put by DISPID with a number text")
        arr = var(VT_ARRAY | VT_R8, ([(1, 2)], [1.0, 2.0], "d"))
        hr, _, argerr, _, _, _ = oper.invoke("ENABle", PUT, arr)
        check(int(hr) == hr32(0x80020005), "an array for a long: type mismatch")
        byref = var(VT_BYREF | VT_ARRAY | VT_R8, ([(1, 1), (0, 2)], [1.0, 2.0], "d"))
        check(int(oper.invoke("ENABle", PUT, byref)[0]) == hr32(0x80020005), "a 1 x 2 by-reference array decodes")
        # Refusals of the bus: wrong signature, a malformed array, unknown
        # and released objects.
        for what, call in [
            ("wrong signature", lambda: oper.proxy.Invoke("ENABle", 0, GET, dbus_interface=OBJECT, signature="siq")),
            ("bounds and elements differ", lambda: oper.invoke(
                "ENABle", PUT, var(VT_ARRAY | VT_R8, ([(0, 3)], [1.0], "d")))),
            ("a tag with another type", lambda: oper.proxy.Invoke(
                "ENABle", 0, PUT, dbus.Array([dbus.Struct((dbus.UInt16(VT_I4), dbus.String("1", variant_level=1)))],
                                             signature="(qv)"), dbus_interface=OBJECT, signature="siqa(qv)")),
            ("unknown object", lambda: Remote(bus, "Arvel.Application", "/objects/999999").get("ENABle")),
        ]:
            try:
                call()
                check(False, what + " is refused")
            except dbus.DBusException as e:
                check(True, what + " is refused: " + e.get_dbus_name())

        # EXTernal: no object, an error instead of a null one.
        seq = root.child("TRIGger").child("SEQuence")
        check(seq.get("EXTernal")[0] == hr32(0x800402C8), "EXTernal fails with 0x800402C8")

        # Events: sinks of this client, the state and readiness at once.
        check(seq.put("SOURce", var(VT_BSTR, "bus")) == 0, "bus trigger source")
        end = time.time() + 30
        while seq.get("STATe")[2] != "WAIT" and time.time() < end:
            time.sleep(0.05)
        events = root.child("EVENts")
        hr, name, iid = events.proxy.GetTypeInfo(dbus_interface=OBJECT)
        check(int(hr) == 0 and name == "ISCPI_EVENts", "type information: " + str(name))
        hr, points = events.proxy.EnumConnectionPoints(dbus_interface=OBJECT)
        check(int(hr) == 0 and len(points) == 1, "one connection point")
        point = Remote(bus, "Arvel.Application", points[0])
        hr, events_iid = point.proxy.GetConnectionInterface(dbus_interface=POINT)
        hr2, same = events.proxy.FindConnectionPoint(events_iid, dbus_interface=OBJECT)
        check(int(hr2) == 0 and str(same) == str(points[0]), "found by its interface: " + str(events_iid))
        hr3, _ = events.proxy.FindConnectionPoint("{00000000-0000-0000-0000-000000000001}", dbus_interface=OBJECT)
        check(int(hr3) == hr32(0x80040200), "another interface has no connection point")
        sinks = [Sink(bus, "/sink%d" % i, hr32(0x80004005) if i == 0 else 0) for i in range(6)]
        # One sink calls back into the tree from its handler.
        sinks[1].probe = lambda: seq.get("STATe")[2]
        cookies = []
        for i in range(5):
            hr, cookie = point.proxy.Advise(dbus.ObjectPath("/sink%d" % i), [events_iid], dbus_interface=POINT)
            cookies.append(int(cookie))
            check(int(hr) == 0, "sink %d advised" % i)
        hr, cookie = point.proxy.Advise(dbus.ObjectPath("/sink5"), [events_iid], dbus_interface=POINT)
        check(int(hr) == hr32(0x80040201) and int(cookie) == 0, "the sixth sink is refused")
        hr, cookie = point.proxy.Advise(dbus.ObjectPath("/sink5"), dbus.Array([], signature="s"), dbus_interface=POINT)
        check(int(hr) == hr32(0x80040202), "a sink without the events interface is refused")
        box = call_async(events.proxy.Invoke, "STATe", 0, PUT, dbus.Array([var(VT_BOOL, 1)], signature="(qv)"),
                         dbus_interface=OBJECT, signature="siqa(qv)")
        check("reply" in box and int(box["reply"][0]) == 0, "STATe switched on")
        check(all(s.got == ["WAIT", "CONNect"] for s in sinks[:5]), "WAIT and CONNect at once: %s" % sinks[1].got)
        ieee = root.child("IEEE4882")
        box = call_async(ieee.proxy.Invoke, "TRG", 0, METHOD, dbus.Array([], signature="(qv)"),
                         dbus_interface=OBJECT, signature="siqa(qv)")
        check("reply" in box, "*TRG through the object")
        pump_until(lambda: sinks[4].got[-1:] == ["WAIT"] and len(sinks[4].got) > 2)
        check("MEASure" in sinks[4].got and sinks[4].got[-1] == "WAIT", "the sweep's events: %s" % sinks[4].got)
        check(sinks[0].got == sinks[4].got, "the failing sink got every event and stopped nobody")
        check(sinks[1].seen[:1] == ["WAIT"] and "MEAS" in sinks[1].seen,
              "a sink called back from its handler: %s" % sinks[1].seen)
        check(int(point.proxy.Unadvise(dbus.UInt32(cookies[2]), dbus_interface=POINT)) == 0, "unadvise")
        check(int(point.proxy.Unadvise(dbus.UInt32(cookies[2]), dbus_interface=POINT)) == 0, "unadvise again")
        check(int(point.proxy.Unadvise(dbus.UInt32(12345), dbus_interface=POINT)) == hr32(0x80040200),
              "a foreign cookie")

        # Another client that vanishes while holding objects and a sink: the
        # events go on without waiting for it.
        other = subprocess.run([sys.executable, __file__, "--vanish"], timeout=120)
        check(other.returncode == 0, "the other client ran and left")
        sinks[4].got.clear()
        started = time.time()
        box = call_async(ieee.proxy.Invoke, "TRG", 0, METHOD, dbus.Array([], signature="(qv)"),
                         dbus_interface=OBJECT, signature="siqa(qv)")
        pump_until(lambda: sinks[4].got[-1:] == ["WAIT"] and len(sinks[4].got) > 1)
        check(time.time() - started < 4.0, "no wait for the vanished client's sink (%.1f s)" % (time.time() - started))

        box = call_async(events.proxy.Invoke, "STATe", 0, PUT, dbus.Array([var(VT_BOOL, 0)], signature="(qv)"),
                         dbus_interface=OBJECT, signature="siqa(qv)")
        for r in [point, events, ieee, seq, oper, root, app]:
            r.release()
        try:
            oper.get("ENABle")
            check(False, "a released object is refused")
        except dbus.DBusException as e:
            check("UnknownObject" in e.get_dbus_name(), "a released object is refused")
        # A server that ends after its last release has its names gone
        # within the wait and its shutdown: watched that long, not looked
        # at once.
        check(not wait_name(bus, "Arvel.Application", False, WATCH_SECONDS) and proc.poll() is None,
              "started by hand, the program keeps running after the last release")
    finally:
        prog.remove(grace=60)


def vanish():
    """A client that takes objects and advises a sink, then dies."""
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    hr, app = create(bus, "Arvel.Application", "Arvel.Application")
    events = app.child("SCPI").child("EVENts")
    Sink(bus, "/gone")
    hr, points = events.proxy.EnumConnectionPoints(dbus_interface=OBJECT)
    point = Remote(bus, "Arvel.Application", points[0])
    hr, iid = point.proxy.GetConnectionInterface(dbus_interface=POINT)
    point.proxy.Advise(dbus.ObjectPath("/gone"), [iid], dbus_interface=POINT)
    os._exit(0)


def activation_phase(program):
    """Inside a bus of its own whose activation files live in XDG_DATA_HOME."""
    prog = Program(program, prefix="ovra_auto_", socket=False)
    folder, exe, env = prog.folder, prog.exe, prog.environment()
    services = os.path.join(os.environ["XDG_DATA_HOME"], "dbus-1", "services")
    r = subprocess.run([exe, "/REGSERVER", "InvisibleMode"], cwd=folder, env=env, capture_output=True, text=True,
                       timeout=120)
    check(r.returncode == 0 and "COM server registered successfully" in r.stderr, "REGSERVER: " + r.stderr.strip())
    files = [os.path.join(services, n + ".service") for n in ("Arvel.Application", "Ovra.Application")]
    check(all(os.path.exists(f) for f in files), "activation files written")
    text = open(files[1]).read()
    check("Name=Ovra.Application" in text and ("Exec=" + exe + " /Automation") in text, "activation file: " + text)
    r = subprocess.run([exe, "-unregserver", "InvisibleMode"], cwd=folder, env=env, timeout=120)
    check(r.returncode == 0 and not any(os.path.exists(f) for f in files), "UNREGSERVER removes them")
    subprocess.run([exe, "/RegServer", "InvisibleMode"], cwd=folder, env=env, timeout=120, capture_output=True)
    check(all(os.path.exists(f) for f in files), "registered again")

    bus = dbus.SessionBus()
    check(not bus.name_has_owner("Ovra.Application"), "nothing runs yet")
    hr, app = create(bus, "Ovra.Application", "Ovra.Application")
    check(hr == 0 and app is not None, "the first call started the program")
    check(bus.name_has_owner("Ovra.Application"), "which owns the name")
    hr, vt, name, _, _ = app.get("NAME")
    check(hr == 0 and name.count(",") == 3, "and answers: " + str(name))
    check(app.get("SERial")[0] == hr32(0x80020006), "IOvra has no SERial")
    root = app.child("SCPI")
    status = root.child("STATus")
    root.release()
    app.release()
    check(not wait_name(bus, "Ovra.Application", False, WATCH_SECONDS), "a child keeps the server")
    status.release()
    released = time.time()
    check(wait_name(bus, "Ovra.Application", False, 60) and time.time() - released >= 9.5,
          "the server ends 10 s after the last release (%.1f s)" % (time.time() - released))

    # A client that asks and leaves at once, before the program it started
    # has its names: the bus passes its call on to nobody, and the program,
    # which never sees a client, ends after its wait.
    asker = subprocess.run([sys.executable, __file__, "--ask-and-leave"], timeout=60)
    check(asker.returncode == 0, "the asking client left")
    check(wait_name(bus, "Arvel.Application", True, 60), "its call started the program")
    started = time.time()
    check(wait_name(bus, "Arvel.Application", False, 90), "which ends without a client")
    check(time.time() - started >= 5, "after its wait for clients (%.1f s)" % (time.time() - started))
    prog.remove()


def ask_and_leave():
    """A client that sends one CreateInstance and ends without its answer."""
    bus = dbus.SessionBus()
    call = dbus.lowlevel.MethodCallMessage("Arvel.Application", "/", "Ovra.Automation.ClassFactory",
                                           "CreateInstance")
    call.append("Arvel.Application", signature="s")
    bus.send_message(call)
    bus.flush()
    os._exit(0)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--vanish":
        vanish()
        return
    if len(sys.argv) > 1 and sys.argv[1] == "--ask-and-leave":
        ask_and_leave()
        return
    if len(sys.argv) > 2 and sys.argv[1] == "--activation":
        activation_phase(os.path.abspath(sys.argv[2]))
        sys.exit(1 if failures else 0)
    program = os.path.abspath(sys.argv[1])
    direct_phase(program)
    # Activation on a bus of its own, with its own data folder.
    data = tempfile.mkdtemp(prefix="ovra_auto_data_")
    # The bus starts the program with its own environment: headless, with a
    # runtime folder of its own for the simulated analyzers' locks.
    runtime = os.path.join(data, "run")
    os.makedirs(runtime, 0o700)
    env = dict(os.environ, XDG_DATA_HOME=data, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime)
    r = subprocess.run(["dbus-run-session", "--", sys.executable, __file__, "--activation", program], env=env,
                       timeout=600)
    check(r.returncode == 0, "the activation phase passed")
    shutil.rmtree(data, ignore_errors=True)
    sys.exit(summary())


if __name__ == "__main__":
    main()
