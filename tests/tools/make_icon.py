#!/usr/bin/env python3
"""Writes an icon file with one 32-bit bitmap image per size given.

usage: make_icon.py OUT.ico SIZE...   (each image a flat colour of its own)
"""
import struct
import sys


def image(size, shade):
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytes([shade, 255 - shade, 0x40, 0xFF]) * (size * size)
    mask = bytes(((size + 31) // 32) * 4 * size)
    return header + colour + mask


def main():
    out, sizes = sys.argv[1], [int(s) for s in sys.argv[2:]]
    images = [image(s, 40 * i + 20) for i, s in enumerate(sizes)]
    directory = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        directory += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(out, 'wb') as f:
        f.write(directory + b''.join(images))


if __name__ == '__main__':
    main()
