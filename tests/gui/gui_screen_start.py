#!/usr/bin/python3
"""The X server of the real-window tests starts whatever its timing.

gui_session.Screen starts Xvfb, which names its display on a pipe. On a
busy machine the name can come before the server takes connections; a
server may also never answer. Here an "Xvfb" put first on PATH stands in
for the real one (/usr/bin/Xvfb) and misbehaves as the case says:

- ServerAnswersLate: every start names a free display at once and lets
  the real server take it only a second later. The screen is used once
  the server answers: one start, the window manager runs on it.
- FirstServerNeverAnswers: the first start names a display nobody serves
  and then stays silent; the next ones are the real server. The screen
  stops the silent one after its bound and starts another.
- NoServerAnswers: every start stays silent. The scenario ends as a test
  whose Xvfb cannot start does (skipped, exit code 77, with CI=false),
  after the tries it is allowed, with nothing of them left running.

Usage: gui_screen_start.py <case>"""
import os
import shutil
import stat
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_session  # noqa: E402
from gui_session import check  # noqa: E402

REAL = "/usr/bin/Xvfb"

# The stand-in: reads its mode from OVRA_FAKE_XVFB_MODE and keeps a line
# per start ("<pid> <display>") in OVRA_FAKE_XVFB_LOG.
FAKE = r'''#!/usr/bin/python3
import os, random, sys, time
args = sys.argv[1:]
fd = int(args[args.index("-displayfd") + 1])
mode = os.environ["OVRA_FAKE_XVFB_MODE"]
log = os.environ["OVRA_FAKE_XVFB_LOG"]
starts = len(open(log).read().splitlines()) if os.path.exists(log) else 0

def free_display():
    while True:
        n = random.randint(300, 900)
        if not os.path.exists("/tmp/.X%d-lock" % n) and not os.path.exists("/tmp/.X11-unix/X%d" % n):
            return n

if mode == "silent-first" and starts > 0:
    with open(log, "a") as f:
        f.write("%d real\n" % os.getpid())
    os.execv("/usr/bin/Xvfb", ["Xvfb"] + args)
n = free_display()
with open(log, "a") as f:
    f.write("%d :%d\n" % (os.getpid(), n))
os.write(fd, b"%d\n" % n)
os.close(fd)
if mode == "late":
    time.sleep(1.0)
    rest = [a for i, a in enumerate(args) if a != "-displayfd" and (i == 0 or args[i - 1] != "-displayfd")]
    os.execv("/usr/bin/Xvfb", ["Xvfb", ":%d" % n] + rest)
time.sleep(600)
'''


def gone(pid):
    """Whether the process has ended (and was reaped, or is a zombie)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ")[1].split()[0] == "Z"
    except OSError:
        return True


def starts(log):
    if not os.path.exists(log):
        return []
    return [line.split() for line in open(log).read().splitlines()]


def run(case, folder):
    fake = os.path.join(folder, "Xvfb")
    with open(fake, "w") as f:
        f.write(FAKE)
    os.chmod(fake, stat.S_IRWXU)
    log = os.path.join(folder, "starts.log")
    os.environ["PATH"] = folder + os.pathsep + os.environ["PATH"]
    os.environ["OVRA_FAKE_XVFB_LOG"] = log
    if case == "ServerAnswersLate":
        os.environ["OVRA_FAKE_XVFB_MODE"] = "late"
        screen = gui_session.Screen(640, 480)
        try:
            check(len(starts(log)) == 1, "one server was started (%s)" % starts(log))
            check(screen.name == starts(log)[0][1], "the screen is the display it named (%s)" % screen.name)
            check(screen.d.screen().width_in_pixels == 640, "the server answers at 640 pixels wide")
            check(screen.root.get_full_property(screen.atom("_NET_SUPPORTING_WM_CHECK"), 0) is not None,
                  "the window manager runs on it")
        finally:
            screen.close()
    elif case == "FirstServerNeverAnswers":
        os.environ["OVRA_FAKE_XVFB_MODE"] = "silent-first"
        screen = gui_session.Screen(640, 480, answer_seconds=2.0, attempts=3)
        try:
            seen = starts(log)
            check(len(seen) == 2 and seen[1][1] == "real", "a second server was started (%s)" % seen)
            check(gone(int(seen[0][0])), "the silent one was stopped")
            check(screen.d.screen().height_in_pixels == 480, "the second server answers")
            check(screen.root.get_full_property(screen.atom("_NET_SUPPORTING_WM_CHECK"), 0) is not None,
                  "the window manager runs on it")
        finally:
            screen.close()
    elif case == "NoServerAnswers":
        os.environ["OVRA_FAKE_XVFB_MODE"] = "silent"
        os.environ["CI"] = "false"
        code = None
        try:
            gui_session.Screen(640, 480, answer_seconds=1.0, attempts=2)
        except SystemExit as e:
            code = e.code
        check(code == gui_session.SKIPPED, "the scenario is skipped as without Xvfb (exit code %s)" % code)
        seen = starts(log)
        check(len(seen) == 2, "after the two tries it was allowed (%s)" % seen)
        check(all(gone(int(pid)) for pid, _ in seen), "none of them is left running")
    else:
        raise SystemExit("usage: gui_screen_start.py ServerAnswersLate|FirstServerNeverAnswers|NoServerAnswers")


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    if not os.path.exists(REAL) or not shutil.which("openbox"):
        gui_session.skip("Xvfb or openbox is not installed")
    folder = tempfile.mkdtemp(prefix="ovra_fake_xvfb_")
    try:
        run(argv[1], folder)
    except SystemExit:
        raise
    except Exception as e:  # noqa: BLE001 - reported as a failure of the case
        import traceback
        traceback.print_exc()
        check(False, "the case ran to its end (%s: %s)" % (type(e).__name__, e))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return gui_session.e2e_program.summary()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
