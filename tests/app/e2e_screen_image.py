"""Screen images of a program started invisible, through pyvisa-py.

The program runs headless with "InvisibleMode" and its socket; the sweep is
held and the date line switched off, so nothing on the graphs changes
between two captures. The PNG and BMP images it writes before any window
was shown must be those it writes once "SYST:SHOW" has shown its window:
the same size and the same pixels, and graphs on them, not a blank area.
The images are decoded here (zlib and the PNG row filters, the BMP rows),
without an image library."""
import os
import struct
import sys
import time
import zlib

import pyvisa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_program import Program, check, open_instrument, summary, wait_sweeping  # noqa: E402


def read_png(path):
    """(width, height, rows of (r, g, b) tuples) of an 8-bit RGB, RGBA,
    grey or grey-alpha PNG file without interlace."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    at, idat = 8, b""
    width = height = colour = None
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or interlace != 0:
                raise ValueError("unexpected PNG depth %d or interlace %d" % (depth, interlace))
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour]
    raw = zlib.decompress(idat)
    stride = width * channels
    previous = bytearray(stride)
    rows = []
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        previous = line
        if channels >= 3:
            rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        else:
            rows.append([(line[x * channels],) * 3 for x in range(width)])
    return width, height, rows


def read_bmp(path):
    """(width, height, rows of (r, g, b) tuples) of a 24- or 32-bit BMP."""
    data = open(path, "rb").read()
    if data[:2] != b"BM":
        raise ValueError("not a BMP file")
    offset = struct.unpack("<I", data[10:14])[0]
    width, height = struct.unpack("<ii", data[18:26])
    bits = struct.unpack("<H", data[28:30])[0]
    if bits not in (24, 32):
        raise ValueError("unexpected BMP depth %d" % bits)
    step = bits // 8
    stride = (width * step + 3) & ~3
    rows = []
    for y in range(abs(height)):
        line = data[offset + y * stride:offset + y * stride + width * step]
        rows.append([(line[x * step + 2], line[x * step + 1], line[x * step]) for x in range(width)])
    if height > 0:
        rows.reverse()  # stored bottom row first
    return width, abs(height), rows


def inked_share(image):
    """The share of points that differ from the top left point's colour."""
    width, height, rows = image
    back = rows[0][0]
    inked = sum(1 for row in rows for p in row if p != back)
    return inked / float(width * height)


def differing(a, b):
    """Points whose colours differ between two images of one size."""
    return sum(1 for ra, rb in zip(a[2], b[2]) for pa, pb in zip(ra, rb) if pa != pb)


def main(exe):
    program = Program(exe, prefix="ovra_e2e_image_")
    try:
        check(program.start(), "the invisible program listens on its socket")
        rm = pyvisa.ResourceManager("@py")
        inst = open_instrument(rm, program.port)
        wait_sweeping(inst, "the analyzers sweep")
        # One single sweep, then hold, and no date line: two captures then
        # show the same curve.
        inst.write(":INIT:CONT OFF")
        inst.write(":INIT")
        end = time.time() + 60
        while inst.query(":TRIG:STAT?") != "HOLD" and time.time() < end:
            time.sleep(0.05)
        check(inst.query(":TRIG:STAT?") == "HOLD", "the single sweep ended in hold")
        inst.write(":HCOP:DATE:STAM OFF")
        images = {}
        for phase, commands in (("invisible", []), ("shown", [":SYST:SHOW"])):
            for command in commands:
                inst.write(command)
            for ext in ("png", "bmp"):
                name = "%s.%s" % (phase, ext)
                inst.write(':MMEM:STOR:IMAG "%s"' % name)
                check(inst.query("*OPC?") == "1", "%s written" % name)
                images[name] = (read_png if ext == "png" else read_bmp)(program.file("Image", name))
            check(inst.query(":SYST:ERR?").startswith("0,"), "no error after the %s images" % phase)
        inst.close()

        shown = images["shown.png"]
        check(shown[0] >= 400 and shown[1] >= 400, "the shown window's image is %d x %d" % shown[:2])
        check(inked_share(shown) > 0.02,
              "the shown window's image holds graphs (%.3f of it inked)" % inked_share(shown))
        for name, image in sorted(images.items()):
            if name == "shown.png":
                continue
            same_size = check(image[:2] == shown[:2],
                              "%s is %d x %d like the shown window's image" % ((name,) + image[:2]))
            if same_size:
                n = differing(image, shown)
                check(n == 0, "%s has the shown window's pixels (%d differ)" % (name, n))
        program.stop()
    finally:
        program.remove()
    return summary()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
