"""Listening sockets that stand for display servers in end-to-end tests.

display_socket() takes the TCP port of a free display number on 127.0.0.1;
unix_socket() a local socket at a path. A Listener takes every connection
to its socket on a thread of its own and hands it to on_connection (on that
thread, one connection after the other), until close(). refuse_x() answers
the start of an X connection as a server that does not let the client in.
"""
import socket
import threading
import time


def refuse_x(conn, reason, started=None):
    """Reads the start of an X connection and answers "Failed" with reason
    (bytes), as an X server does for a client it does not let in; then
    closes the connection. started: called once the start came, before
    the answer."""
    padded = reason + b"\0" * (-len(reason) % 4)
    with conn:
        conn.settimeout(2)
        try:
            if len(conn.recv(12)) == 0:
                return
            if started:
                started()
            conn.sendall(bytes([0, len(reason), 11, 0, 0, 0, len(padded) // 4, 0]) + padded)
            time.sleep(0.2)
        except OSError:
            pass


def display_socket(first=60):
    """A listening socket at the TCP port of a free display number n (6000 +
    n, n from first on) on 127.0.0.1; (socket, display name "127.0.0.1:n")."""
    for n in range(first, 400):
        s = socket.socket()
        try:
            s.bind(("127.0.0.1", 6000 + n))
        except OSError:
            s.close()
            continue
        s.listen(16)
        return s, "127.0.0.1:%d" % n
    raise RuntimeError("no free display number")


def unix_socket(path):
    """A listening local socket at path."""
    s = socket.socket(socket.AF_UNIX)
    s.bind(path)
    s.listen(16)
    return s


class Listener:
    def __init__(self, sock, on_connection):
        self.sock = sock
        self.sock.settimeout(0.2)
        self.on_connection = on_connection
        self.stop = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while not self.stop:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                continue
            self.on_connection(conn)

    def close(self):
        self.stop = True
        self.thread.join()
        self.sock.close()
