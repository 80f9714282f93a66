#!/usr/bin/python3
"""Writes Quorvane firmware files (layout in FORMAT.md).

As a module: make_firmware(path, model, version, payload) and
firmware_bytes(model, version, payload). As a tool:
    make_firmware.py OUTPUT MODEL VERSION [PAYLOAD_SIZE]
"""
import struct
import sys
import zlib

MAGIC = b"QVFWIMG\0"
HEADER_SIZE = 128


def _text(value, size):
    raw = value.encode("ascii")
    if not raw or len(raw) >= size:
        raise ValueError("text field must hold 1 to %d characters" % (size - 1))
    return raw.ljust(size, b"\0")


def firmware_bytes(model, version, payload):
    """The bytes of a firmware file for this model and version."""
    payload = bytes(payload)
    head = MAGIC + struct.pack("<HH", 1, HEADER_SIZE) + _text(model, 32) + _text(version, 32)
    head += struct.pack("<II", len(payload), zlib.crc32(payload) & 0xFFFFFFFF)
    head += struct.pack("<I", zlib.crc32(head) & 0xFFFFFFFF)
    head += b"\0" * (HEADER_SIZE - len(head))
    return head + payload


def make_firmware(path, model, version, payload):
    with open(path, "wb") as out:
        out.write(firmware_bytes(model, version, payload))


if __name__ == "__main__":
    if len(sys.argv) not in (4, 5):
        sys.exit("usage: make_firmware.py OUTPUT MODEL VERSION [PAYLOAD_SIZE]")
    size = int(sys.argv[4]) if len(sys.argv) == 5 else 4096
    make_firmware(sys.argv[1], sys.argv[2], sys.argv[3], bytes(i % 251 for i in range(size)))
