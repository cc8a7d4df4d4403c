#!/usr/bin/env python3
"""Write the pixels of every image of an .ico file whose images are PNGs, as
raw RGBA (rows top-down, no padding), one file per size:

    icon_reference.py <icon.ico> <folder>     writes <folder>/icon-<edge>.rgba

The icon test under Wine compares what it reads through GDI with these.
Only what scripts/render-art writes is read: 8-bit RGBA PNGs, not interlaced.
"""

import struct
import sys
import zlib
from pathlib import Path


def png_rgba(data):
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        raise ValueError("not a PNG")
    pos, header, idat = 8, None, bytearray()
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 6, 0):
        raise ValueError("only 8-bit RGBA PNGs without interlacing are read")
    raw = zlib.decompress(bytes(idat))
    stride = width * 4
    out = bytearray()
    previous = bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for i in range(stride):
            a = row[i - 4] if i >= 4 else 0
            b = previous[i]
            c = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                row[i] = (row[i] + a) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + b) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                predictor = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                row[i] = (row[i] + predictor) & 0xFF
            elif kind != 0:
                raise ValueError("unknown PNG filter %d" % kind)
        out += row
        previous = row
    return width, height, bytes(out)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    data = Path(argv[1]).read_bytes()
    folder = Path(argv[2])
    folder.mkdir(parents=True, exist_ok=True)
    _, _, count = struct.unpack("<HHH", data[:6])
    for i in range(count):
        _, _, _, _, _, _, length, offset = struct.unpack("<BBBBHHII", data[6 + 16 * i:22 + 16 * i])
        width, height, pixels = png_rgba(data[offset:offset + length])
        if width != height:
            raise ValueError("image %d is not square" % i)
        (folder / ("icon-%d.rgba" % width)).write_bytes(pixels)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
