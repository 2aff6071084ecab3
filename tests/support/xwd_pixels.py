#!/usr/bin/env python3
"""Reads a window capture written by `xwd` (ZPixmap, 24 or 32 bits per pixel)
and answers questions about its pixels, for tests of real windows.

    xwd_pixels.py CAPTURE.xwd size              -> "W H"
    xwd_pixels.py CAPTURE.xwd share-where EXPR  -> share of pixels for which the
                                                   Python expression over r, g, b holds
    xwd_pixels.py CAPTURE.xwd png OUT.png       -> writes the capture as PNG
    xwd_pixels.py CAPTURE.xwd doubled-share X Y W H EXPR
        -> among the pixels of the area (X, Y, W, H) for which EXPR holds, the
           share whose 2 x 2 block (counted from the area's corner) is of one
           colour, then their count: about 1 for a picture drawn at half the
           resolution and doubled, well below for one drawn at full resolution
"""
import struct
import sys
import zlib


def read_xwd(path):
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, version, pixmap_format = fields[0], fields[1], fields[2]
    width, height = fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks = fields[14:17]
    ncolors = fields[19]
    if version != 7 or pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise SystemExit(f"{path}: unsupported xwd capture (version {version}, "
                         f"format {pixmap_format}, {bits_per_pixel} bpp)")
    start = header_size + 12 * ncolors
    step = bits_per_pixel // 8
    endian = "little" if byte_order == 0 else "big"
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line: start + y * bytes_per_line + width * step]
        row = []
        for x in range(width):
            v = int.from_bytes(line[x * step:(x + 1) * step], endian)
            row.append(tuple((v & m) >> s for m, s in zip(masks, shifts)))
        rows.append(row)
    return width, height, rows


def write_png(path, width, height, rows):
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)
    chunk = lambda tag, body: (struct.pack(">I", len(body)) + tag + body
                               + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
    open(path, "wb").write(png)


def main(argv):
    width, height, rows = read_xwd(argv[1])
    command = argv[2]
    if command == "size":
        print(width, height)
    elif command == "share-where":
        test = eval("lambda r, g, b: " + argv[3])
        count = sum(1 for row in rows for (r, g, b) in row if test(r, g, b))
        print(f"{count / float(width * height):.4f}")
    elif command == "doubled-share":
        x0, y0, w, h = (int(v) for v in argv[3:7])
        test = eval("lambda r, g, b: " + argv[7])
        lit = doubled = 0
        for y in range(y0, min(y0 + h, height) - 1):
            for x in range(x0, min(x0 + w, width) - 1):
                if not test(*rows[y][x]):
                    continue
                lit += 1
                bx, by = x - (x - x0) % 2, y - (y - y0) % 2
                block = {rows[by][bx], rows[by][bx + 1], rows[by + 1][bx], rows[by + 1][bx + 1]}
                doubled += len(block) == 1
        print(f"{doubled / max(lit, 1):.4f} {lit}")
    elif command == "png":
        write_png(argv[3], width, height, rows)
    else:
        raise SystemExit(f"unknown command {command}")


if __name__ == "__main__":
    main(sys.argv)
