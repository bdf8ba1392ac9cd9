"""The ports the tests hand out, and the wait for a program's socket.

Eight processes side by side (four Python, four C++, as the tests are)
each take 300 ports and hold them: no port is handed out twice, and every
one lies outside the kernel's range for the local ends of connections
(where the machine leaves room beside it).
Then the wait for "the program listens": a socket that another process
holds on the port does not count (a process that holds none is not taken
for listening), the process's own socket does, in Python and in C++ alike.

Usage: check_ports.py <port_claimer>"""
import os
import socket
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from e2e_program import check, connection_port_range, free_port, port_range, summary, wait_listening  # noqa: E402

PER_PROCESS = 300


def claims(claimer):
    python = "import sys; sys.path.insert(0, %r)\nfrom e2e_program import free_port\n" \
             "print('\\n'.join(str(free_port()) for _ in range(%d)), flush=True)\nsys.stdin.read()" % (
                 os.path.join(HERE, "..", "support"), PER_PROCESS)
    commands = [[sys.executable, "-c", python]] * 4 + [[claimer, "claim", str(PER_PROCESS)]] * 4
    procs = [subprocess.Popen(c, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True) for c in commands]
    given = [[] for _ in procs]

    def read(i):
        for _ in range(PER_PROCESS):
            line = procs[i].stdout.readline()
            if not line:
                break
            given[i].append(int(line))

    readers = [threading.Thread(target=read, args=(i,)) for i in range(len(procs))]
    for r in readers:
        r.start()
    for r in readers:
        r.join()
    for p in procs:
        p.stdin.close()
        p.wait(30)
    ports = [p for g in given for p in g]
    check(all(len(g) == PER_PROCESS for g in given),
          "every process was handed its %d ports (%s)" % (PER_PROCESS, [len(g) for g in given]))
    twice = len(ports) - len(set(ports))
    check(twice == 0, "no port was handed out twice (%d of %d were)" % (twice, len(ports)))
    first, last = port_range()
    low, high = connection_port_range()
    check(all(first <= p <= last for p in ports), "every port lies in the tests' range (%d-%d)" % (first, last))
    # A machine whose range for connections leaves no room beside it has the
    # tests' ports inside it; elsewhere none may lie there.
    if last < low or first > high:
        check(not any(low <= p <= high for p in ports),
              "every port lies outside the range of the connections' local ends (%d-%d)" % (low, high))


def listener_of(port):
    """A child process that listens on port itself."""
    return subprocess.Popen([sys.executable, "-c",
                             "import socket, sys, time\ns = socket.socket()\n"
                             "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                             "s.bind(('0.0.0.0', %d)); s.listen(8)\nprint('up', flush=True)\ntime.sleep(60)" % port],
                            stdout=subprocess.PIPE, text=True)


def own_socket(claimer):
    port = free_port()
    mine = socket.socket()
    mine.bind(("0.0.0.0", port))
    mine.listen(8)
    sleeper = subprocess.Popen(["sleep", "60"])
    try:
        check(not wait_listening(port, sleeper, 2),
              "Python: a process that holds no socket is not taken for listening on a port another one holds")
        out = subprocess.run([claimer, "wait", str(port), str(sleeper.pid), "2000"], capture_output=True, text=True)
        check(out.stdout.strip() == "0",
              "C++: a process that holds no socket is not taken for listening on a port another one holds (%r)"
              % out.stdout)
    finally:
        sleeper.kill()
        sleeper.wait()
        mine.close()
    port = free_port()
    child = listener_of(port)
    try:
        child.stdout.readline()
        check(wait_listening(port, child, 20), "Python: a process's own listening socket counts")
        out = subprocess.run([claimer, "wait", str(port), str(child.pid), "20000"], capture_output=True, text=True)
        check(out.stdout.strip() == "1", "C++: a process's own listening socket counts (%r)" % out.stdout)
    finally:
        child.kill()
        child.wait()


def main():
    claimer = sys.argv[1]
    claims(claimer)
    own_socket(claimer)
    sys.exit(summary())


if __name__ == "__main__":
    main()
