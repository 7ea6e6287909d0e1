#!/usr/bin/env python3
"""Writes a Windows icon file whose images are the given PNG files, as PNG, in the order given."""
import struct
import sys


def png_size(data: bytes) -> tuple[int, int]:
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise SystemExit("not a PNG file")
    return struct.unpack(">II", data[16:24])


def main() -> None:
    output, images = sys.argv[1], [open(path, "rb").read() for path in sys.argv[2:]]
    header = struct.pack("<HHH", 0, 1, len(images))
    entries, offset = b"", len(header) + 16 * len(images)
    for image in images:
        width, height = png_size(image)
        # A side of 256 is written as 0; 32 bits per pixel, one plane, no palette.
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(output, "wb") as out:
        out.write(header + entries + b"".join(images))


main()
