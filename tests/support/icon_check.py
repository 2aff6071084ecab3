#!/usr/bin/env python3
"""Compares a window's _NET_WM_ICON with a PNG of the icon it should show.

    xprop -id W -notype -f _NET_WM_ICON 32c _NET_WM_ICON > icon.txt
    icon_check.py icon.txt ICON.png

The property holds one or more images (width, height, then ARGB pixels,
not premultiplied). The largest is compared with the PNG (8-bit RGBA, the
same size), each pixel over black: prints "WxH DIFF", DIFF the mean absolute
difference per channel (0 to 255), and fails when there is no image.
"""
import re
import struct
import sys
import zlib


def read_png_rgba(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, tag = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if tag == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour == 6 and interlace == 0, "only 8-bit RGBA, not interlaced"
        elif tag == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride, rows, previous = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = previous[i]
            c = previous[i - 4] if i >= 4 else 0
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
        rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(width)])
        previous = line
    return width, height, rows


def over_black(r, g, b, a):
    return (r * a // 255, g * a // 255, b * a // 255)


def main(prop_path, png_path):
    numbers = [int(v) for v in re.findall(r"\b\d+\b", open(prop_path).read().split("=", 1)[-1])]
    images, i = [], 0
    while i + 2 <= len(numbers):
        w, h = numbers[i], numbers[i + 1]
        if w <= 0 or h <= 0 or i + 2 + w * h > len(numbers):
            break
        images.append((w, h, numbers[i + 2:i + 2 + w * h]))
        i += 2 + w * h
    if not images:
        raise SystemExit("no icon image in the property")
    w, h, pixels = max(images, key=lambda im: im[0] * im[1])
    pw, ph, rows = read_png_rgba(png_path)
    if (pw, ph) != (w, h):
        raise SystemExit(f"icon is {w}x{h}, the PNG {pw}x{ph}")
    total = 0
    for y in range(h):
        for x in range(w):
            v = pixels[y * w + x]
            mine = over_black((v >> 16) & 255, (v >> 8) & 255, v & 255, (v >> 24) & 255)
            theirs = over_black(*rows[y][x])
            total += sum(abs(p - q) for p, q in zip(mine, theirs))
    print(f"{w}x{h} {total / (3.0 * w * h):.2f}")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
