"""Listening sockets that stand for display servers in end-to-end tests.

display_socket() takes the TCP port of a free display number on 127.0.0.1;
unix_socket() a local socket at a path. A Listener takes every connection
to its socket on a thread of its own and hands it to on_connection (on that
thread, one connection after the other), until close()."""
import socket
import threading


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
