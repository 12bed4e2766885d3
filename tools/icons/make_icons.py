#!/usr/bin/env python3
"""Draws the application icons into icons/: a blue rounded square with a white "T" and a
swap arrow beneath it. Pure Python (zlib only), so the icons can be made again anywhere:
    python3 tools/icons/make_icons.py
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "icons")
SUPERSAMPLE = 4


def inside_rounded_rect(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def shape_colour(u, v):
    """Colour at a point of the unit square, or None outside the icon."""
    if not inside_rounded_rect(u, v, 0.03, 0.03, 0.97, 0.97, 0.22):
        return None
    # Background: a vertical blue gradient.
    t = v
    background = (int(37 + (29 - 37) * t), int(99 + (78 - 99) * t), int(235 + (216 - 235) * t))
    white = (255, 255, 255)
    # The "T": a bar and a stem.
    if inside_rounded_rect(u, v, 0.22, 0.18, 0.78, 0.31, 0.04):
        return white
    if inside_rounded_rect(u, v, 0.435, 0.18, 0.565, 0.62, 0.04):
        return white
    # Swap arrow: two thin bars with heads, amber.
    amber = (251, 191, 36)
    if inside_rounded_rect(u, v, 0.24, 0.70, 0.70, 0.745, 0.02):
        return amber
    if 0.68 <= u <= 0.80 and abs(v - 0.7225) <= (0.80 - u) * 0.6:
        return amber
    if inside_rounded_rect(u, v, 0.30, 0.79, 0.76, 0.835, 0.02):
        return amber
    if 0.20 <= u <= 0.32 and abs(v - 0.8125) <= (u - 0.20) * 0.6:
        return amber
    return background


def render(size):
    n = size * SUPERSAMPLE
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            r = g = b = a = 0
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    c = shape_colour((x * SUPERSAMPLE + sx + 0.5) / n, (y * SUPERSAMPLE + sy + 0.5) / n)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        a += 1
            samples = SUPERSAMPLE * SUPERSAMPLE
            if a:
                row += bytes((r // a, g // a, b // a, 255 * a // samples))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(size):
    rows = render(size)
    raw = b"".join(b"\x00" + row for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico(images):
    """An ICO file whose entries are PNG images (size -> bytes)."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    data = b""
    for size, image in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return header + entries + data


def icns(images):
    """An ICNS file with PNG entries: ic07 (128), ic08 (256), ic09 (512 is not drawn)."""
    types = {128: b"ic07", 256: b"ic08", 32: b"icp5"}
    body = b""
    for size, image in images:
        body += types[size] + struct.pack(">I", len(image) + 8) + image
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    os.makedirs(OUT, exist_ok=True)
    made = {size: png(size) for size in (32, 128, 256)}
    files = {
        "32x32.png": made[32],
        "128x128.png": made[128],
        "128x128@2x.png": made[256],
        "tray-icon.png": made[32],
        "icon.ico": ico([(32, made[32]), (128, made[128]), (256, made[256])]),
        "icon.icns": icns([(32, made[32]), (128, made[128]), (256, made[256])]),
    }
    for name, data in files.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
        print(name, len(data), "bytes")


if __name__ == "__main__":
    main()
