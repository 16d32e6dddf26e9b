#!/usr/bin/env python3
"""Writes the demo's window icon: a 32x32, 32-bit bitmap inside an .ico container.

The picture is an ink stone: a dark rounded slab with a lighter well, on a transparent ground.
Run from the repository root: demo/tools/make_icon.py demo/data0/system/etc/icon.ico
"""
import struct
import sys

SIZE = 32


def pixel(x, y):
    """ARGB of one pixel, (0, 0) at the top left."""
    cx, cy = x - 15.5, y - 15.5
    # The slab: an ellipse-ish rounded rectangle.
    if abs(cx) > 12.5 or abs(cy) > 14.5:
        return 0x00000000
    if (abs(cx) - 8.5) ** 2 + (abs(cy) - 10.5) ** 2 > 16 and abs(cx) > 8.5 and abs(cy) > 10.5:
        return 0x00000000
    # The well near the top, where the ink gathers.
    if cx * cx / 64 + (cy + 7) ** 2 / 16 <= 1:
        return 0xFF1C2A4A
    shade = 0x30 + int((cy + 15) * 2)
    return 0xFF000000 | (shade << 16) | (shade << 8) | (shade + 0x10)


def main(out):
    rows = []
    mask_rows = []
    for y in reversed(range(SIZE)):  # bitmaps are stored bottom-up
        row = b"".join(struct.pack("<I", pixel(x, y)) for x in range(SIZE))
        rows.append(row)
        bits = 0
        for x in range(SIZE):
            if pixel(x, y) >> 24 == 0:
                bits |= 1 << (31 - x)
        mask_rows.append(struct.pack(">I", bits))
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    image = header + b"".join(rows) + b"".join(mask_rows)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    with open(out, "wb") as f:
        f.write(directory + entry + image)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "icon.ico")
