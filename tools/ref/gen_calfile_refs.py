#!/usr/bin/python3
"""Independent reader and writer of calibration files (.cal) for tests/calibration.

Written from the file layout alone with struct, zlib and numpy (Debian's
python3), so that the C++ reader and writer are checked against a second
implementation:

  file:   int32 version, int32 N, int32 sizes[16][16] (pair (i, j) at
          8 + 64 i + 4 j), then the blocks of the N x N square, j outer,
          i inner, back to back.
  block:  82-byte header (date text 20, kit text 20, float64 start, float64
          stop, int32 IF bandwidth, 4 reserved, int32 sweep mode, int32 kind,
          int32 pair code 100 i + j, 2 reserved, int32 count n at offset 78),
          n items, uint32 CRC-32 (zlib) of header and items.
  items:  v2 56 bytes: f, T1, T2, T3; v1 104 bytes: f, then T1..T3 for
          i = j and T1..T3 for i != j; complex = two float64, real first.

Modes:
  gen_calfile_refs.py
      writes py_v2_n1.cal, py_v2_n3.cal, py_v2_n16.cal, py_v1_n2.cal and
      py_v1_n5.cal into tests/data/calibration with a dump (.txt) of what
      each pair must hold after loading.
  gen_calfile_refs.py --check FILE.cal
      parses every field and checks every CRC of a file our program wrote,
      and writes FILE.txt in the same dump format (non-zero exit on any
      fault).

Dump format (one record per line, doubles as 16 hex digits of their bits):
  F <version> <N>
  B <i> <j> <size> <kind> <paircode> <count> <date hex> <kit hex> <start> <stop> <ifbw> <sweepmode> <crc>
  P <freq> <T1re> <T1im> <T2re> <T2im> <T3re> <T3im>     (terms the pair gets)
"""
import os
import struct
import sys
import zlib

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.normpath(os.path.join(HERE, "..", "..", "tests", "data", "calibration"))

ITEM = {1: 104, 2: 56}


def dbits(x):
    return "%016x" % struct.unpack("<Q", struct.pack("<d", x))[0]


def text_field(s):
    raw = s.encode("cp1252")[:19]
    return raw + b"\0" * (20 - len(raw))


def header(date, kit, start, stop, ifbw, mode, kind, i, j, n):
    h = bytearray(82)
    h[0:20] = text_field(date)
    h[20:40] = text_field(kit)
    struct.pack_into("<ddi", h, 40, start, stop, ifbw)
    struct.pack_into("<iii", h, 64, mode, kind, 100 * i + j)
    struct.pack_into("<i", h, 78, n)
    return bytes(h)


def special_values(rng, count):
    """Random doubles with the awkward ones mixed in."""
    v = rng.normal(size=count) * 10.0 ** rng.integers(-6, 6, size=count)
    specials = [0.0, -0.0, 5e-324, -2.2250738585072014e-308, 1.7976931348623157e308, np.inf, -np.inf,
                struct.unpack("<d", struct.pack("<Q", 0x7FF8000000000123))[0]]
    for k in range(min(count, len(specials))):
        v[rng.integers(0, count)] = specials[k]
    return v


def make_file(version, n_ports, seed):
    """Returns (file bytes, dump lines)."""
    rng = np.random.default_rng(seed)
    date, kit = "2026-12-12 08:%02d:00" % seed, "Reference kit %d" % seed
    start, stop, ifbw, mode = 0.3 + seed, 6000.0 + seed, 1000 * seed, seed % 3
    sizes = np.zeros((16, 16), dtype=np.int32)
    blocks = []
    dump = ["F %d %d" % (version, n_ports)]
    for j in range(n_ports):
        for i in range(n_ports):
            if (i + 2 * j + seed) % 5 == 4:
                continue  # a pair without a correction
            n = int(rng.integers(1, 7))
            kind = int(rng.choice([0, 2, 3, 4, 6, 7, 8, 9, 10, 1, 5, 11, -3]))
            freqs = np.sort(rng.uniform(1.0, 20000.0, size=n))
            own = special_values(rng, 6 * n).reshape(n, 6)
            body = bytearray(header(date, kit, start, stop, ifbw, mode, kind, i, j, n))
            for k in range(n):
                if version == 2:
                    body += struct.pack("<7d", freqs[k], *own[k])
                else:
                    other = special_values(rng, 6)
                    first, second = (own[k], other) if i == j else (other, own[k])
                    body += struct.pack("<13d", freqs[k], *first, *second)
            crc = zlib.crc32(bytes(body)) & 0xFFFFFFFF
            block = bytes(body) + struct.pack("<I", crc)
            sizes[i, j] = len(block)
            blocks.append(block)
            dump.append("B %d %d %d %d %d %d %s %s %s %s %d %d %08x" % (
                i, j, len(block), kind, 100 * i + j, n, text_field(date).hex(), text_field(kit).hex(),
                dbits(start), dbits(stop), ifbw, mode, crc))
            for k in range(n):
                dump.append("P " + " ".join(dbits(x) for x in [freqs[k], *own[k]]))
    head = struct.pack("<ii", version, n_ports) + sizes.astype("<i4").tobytes()
    assert len(head) == 1032
    return head + b"".join(blocks), dump


def parse(data):
    """Parses and checks a file; returns the dump lines."""
    if len(data) < 1032:
        raise ValueError("file shorter than its header")
    version, n_ports = struct.unpack_from("<ii", data, 0)
    if version not in ITEM or not 0 <= n_ports <= 16:
        raise ValueError("version %d, N %d" % (version, n_ports))
    sizes = np.frombuffer(data, dtype="<i4", count=256, offset=8).reshape(16, 16)
    for i in range(16):
        for j in range(16):
            if (i >= n_ports or j >= n_ports) and sizes[i, j] != 0:
                raise ValueError("size outside the square at (%d, %d)" % (i, j))
    at = 1032
    dump = ["F %d %d" % (version, n_ports)]
    for j in range(n_ports):
        for i in range(n_ports):
            size = int(sizes[i, j])
            if size <= 0:
                continue
            block = data[at:at + size]
            at += size
            date, kit = block[0:20], block[20:40]
            start, stop, ifbw = struct.unpack_from("<ddi", block, 40)
            mode, kind, code = struct.unpack_from("<iii", block, 64)
            (n,) = struct.unpack_from("<i", block, 78)
            if code != 100 * i + j:
                raise ValueError("pair code %d at (%d, %d)" % (code, i, j))
            if not 1 <= n <= 16001 or size != 86 + ITEM[version] * n:
                raise ValueError("count %d, size %d at (%d, %d)" % (n, size, i, j))
            for t in (date, kit):
                if b"\0" not in t or any(t[t.index(b"\0"):]):
                    raise ValueError("text field not zero-terminated and zero-filled at (%d, %d)" % (i, j))
            (crc,) = struct.unpack_from("<I", block, size - 4)
            if zlib.crc32(block[:size - 4]) & 0xFFFFFFFF != crc:
                raise ValueError("CRC of (%d, %d)" % (i, j))
            dump.append("B %d %d %d %d %d %d %s %s %s %s %d %d %08x" % (
                i, j, size, kind, code, n, date.hex(), kit.hex(), dbits(start), dbits(stop), ifbw, mode, crc))
            items = np.frombuffer(block, dtype="<f8", count=n * ITEM[version] // 8, offset=82)
            items = items.reshape(n, ITEM[version] // 8)
            for k in range(n):
                f = items[k, 0]
                terms = items[k, 1:7] if version == 2 or i == j else items[k, 7:13]
                dump.append("P " + " ".join(dbits(x) for x in [f, *terms]))
    if at != len(data):
        raise ValueError("%d bytes after the last block" % (len(data) - at))
    return dump


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        path = sys.argv[2]
        with open(path, "rb") as fh:
            dump = parse(fh.read())
        with open(os.path.splitext(path)[0] + ".txt", "w") as fh:
            fh.write("\n".join(dump) + "\n")
        print("%s: %d blocks, all CRCs good" % (path, sum(1 for line in dump if line.startswith("B"))))
        return
    os.makedirs(OUT, exist_ok=True)
    for version, n_ports, seed in [(2, 1, 1), (2, 3, 2), (2, 16, 3), (1, 2, 4), (1, 5, 5)]:
        data, dump = make_file(version, n_ports, seed)
        assert parse(data) == dump, "the reader disagrees with the writer"
        name = os.path.join(OUT, "py_v%d_n%d" % (version, n_ports))
        with open(name + ".cal", "wb") as fh:
            fh.write(data)
        with open(name + ".txt", "w") as fh:
            fh.write("\n".join(dump) + "\n")
        print("%s.cal: %d bytes" % (name, len(data)))


if __name__ == "__main__":
    main()
