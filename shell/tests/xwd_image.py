#!/usr/bin/env python3
"""xwd_image.py SHOT.xwd [OUT.png]: prints the pixel standard deviation of an
xwd screenshot (ZPixmap, 24 or 32 bits per pixel) and optionally writes it as
a PNG, so that a test can tell a blank window from a drawn one."""
import struct
import sys
import zlib


def read_xwd(path):
    data = open(path, "rb").read()
    header = struct.unpack(">25I", data[:100])
    header_size, _, pixmap_format, depth, width, height = header[:6]
    byte_order, bits_per_pixel, bytes_per_line = header[7], header[11], header[12]
    ncolors = header[19]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise SystemExit(f"unsupported xwd image: format {pixmap_format}, {bits_per_pixel} bits")
    offset = header_size + ncolors * 12
    step = bits_per_pixel // 8
    rows = []
    for y in range(height):
        line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * step]
        row = bytearray()
        for x in range(width):
            px = line[x * step: x * step + step]
            if byte_order == 0:  # LSB first: B G R (X)
                row += bytes((px[2], px[1], px[0]))
            else:
                row += bytes((px[-3], px[-2], px[-1]))
        rows.append(bytes(row))
    return width, height, rows


def write_png(path, width, height, rows):
    raw = b"".join(b"\x00" + r for r in rows)
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")
    open(path, "wb").write(png)


def main():
    width, height, rows = read_xwd(sys.argv[1])
    total = count = 0
    sq = 0.0
    for r in rows[::4]:
        for v in r[::12]:
            total += v
            sq += v * v
            count += 1
    mean = total / count
    print(f"{(sq / count - mean * mean) ** 0.5:.2f}")
    if len(sys.argv) > 2:
        write_png(sys.argv[2], width, height, rows)


main()
