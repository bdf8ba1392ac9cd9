#!/usr/bin/python3
"""Writes the analyzers' signal-processor firmware images of the program
(resources/firmware/<name>.txt): one byte per line, "0x" and two hexadecimal
digits, CR LF line ends.

Image layout (what the analyzers' boot loader checks):
  bytes 0-3   "ODSP"
  bytes 4-7   total length, u32 little-endian
  bytes 8-39  image name, NUL-padded
  bytes 40..  program bytes
  last 4      CRC-32 of everything before, u32 little-endian
"""
import os
import random
import struct
import zlib

IMAGES = {
    "DSPFirmwareArvel": 14496,
    "DSPFirmwareCorvat": 12288,
    "DSPFirmwareFenno": 9216,
    "DSPFirmwareHollinv1": 15872,
    "DSPFirmwareGorsa": 11264,
    "DSPFirmwareBrennv1": 13312,
    "DSPFirmwareBrennv2": 13824,
    "DSPFirmwareHollinv2": 16384,
    "DSPFirmwareEstrel": 17408,
}


def build(name, size):
    rnd = random.Random(name)
    body = bytearray(b"ODSP" + struct.pack("<I", size) + name.encode().ljust(32, b"\0"))
    body += bytes(rnd.randrange(256) for _ in range(size - 4 - len(body)))
    body += struct.pack("<I", zlib.crc32(bytes(body)) & 0xFFFFFFFF)
    assert len(body) == size
    return bytes(body)


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "firmware")
    os.makedirs(out, exist_ok=True)
    for name, size in IMAGES.items():
        text = "".join("0x%02X\r\n" % b for b in build(name, size))
        with open(os.path.join(out, name + ".txt"), "w", newline="") as f:
            f.write(text)


if __name__ == "__main__":
    main()
