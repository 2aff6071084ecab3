#!/usr/bin/env python3
"""Checks the desktop icon: the SVG is square, and each PNG is square at its
own size, with an opaque tile behind the logo's drawing (the pixels in its
colour), which sits in the middle, in its own proportions, filling most of
the width: neither a strip in a transparent square nor stretched.

Usage: check_icon.py ICON.svg SIZE=FILE.png ...
"""

import re
import struct
import sys
import zlib

MARK = (0x97, 0xCE, 0xB9)


def read_png(path):
    """Width, height and rows of RGBA pixels of an 8-bit RGBA PNG."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 6, 0):
        raise ValueError(f"{path}: expected 8-bit RGBA, not interlaced")
    raw = zlib.decompress(idat)
    stride, bpp = width * 4, 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = previous[x]
            c = previous[x - bpp] if x >= bpp else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        previous = line
    return width, height, rows


def square_svg(path):
    text = open(path, encoding="utf-8").read()
    box = re.search(r'<svg[^>]*viewBox="([-\d. ]+)"', text)
    if not box:
        return f"{path} has no viewBox"
    _, _, w, h = (float(v) for v in box.group(1).split())
    return None if w == h else f"{path} has a viewBox of {w:g} x {h:g}, not square"


def main(args):
    failed = False
    problem = square_svg(args[0])
    print(f"FAIL  {problem}" if problem else f"ok    {args[0]} is square")
    failed = problem is not None
    for arg in args[1:]:
        size, path = arg.split("=", 1)
        size = int(size)
        width, height, rows = read_png(path)
        problems = []
        if (width, height) != (size, size):
            problems.append(f"is {width}x{height}, not {size}x{size}")
        xs, ys = [], []
        for y, row in enumerate(rows):
            for x in range(width):
                r, g, b, alpha = row[4 * x:4 * x + 4]
                if alpha > 200 and all(abs(v - m) <= 24 for v, m in zip((r, g, b), MARK)):
                    xs.append(x)
                    ys.append(y)
        if not xs:
            problems.append("shows no pixel of the drawing's colour")
        else:
            left, right, top, bottom = min(xs), max(xs) + 1, min(ys), max(ys) + 1
            dx = (left + right) / 2 - width / 2
            dy = (top + bottom) / 2 - height / 2
            if abs(dx) > 0.03 * width or abs(dy) > 0.03 * height:
                problems.append(f"has the drawing off centre by ({dx:.1f}, {dy:.1f}) px")
            if right - left < 0.7 * width:
                problems.append(f"has the drawing only {right - left} px wide")
            aspect = (right - left) / (bottom - top)
            if abs(aspect / (297 / 210) - 1) > 0.1:
                problems.append(f"has the drawing in proportions {aspect:.2f}, not the logo's 1.41")
            edge = rows[height // 2][4 * (width // 10) + 3]
            if edge < 250:
                problems.append("has no opaque tile behind the drawing")
        if problems:
            failed = True
            print(f"FAIL  {path}: " + "; ".join(problems))
        else:
            print(f"ok    {path}: {size}x{size}, drawing {right - left}x{bottom - top} px centred")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
