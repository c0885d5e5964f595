#!/usr/bin/env python3
"""Writes an icon file with one 32-bit bitmap image per size given.

usage: make_icon.py [--shared COUNT] OUT.ico SIZE...
   (each image a flat colour of its own; with --shared, COUNT directory
   entries that all name the one image of the first size)
"""
import struct
import sys


def image(size, shade):
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytes([shade, 255 - shade, 0x40, 0xFF]) * (size * size)
    mask = bytes(((size + 31) // 32) * 4 * size)
    return header + colour + mask


def main():
    args = sys.argv[1:]
    shared = 0
    if args[0] == '--shared':
        shared, args = int(args[1]), args[2:]
    out, sizes = args[0], [int(s) for s in args[1:]]
    images = [image(s, 40 * i + 20) for i, s in enumerate(sizes)]
    if shared:
        sizes, images = sizes[:1] * shared, images[:1]
    directory = struct.pack('<HHH', 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for i, size in enumerate(sizes):
        data = images[min(i, len(images) - 1)]
        directory += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        if not shared:
            offset += len(data)
    with open(out, 'wb') as f:
        f.write(directory + b''.join(images))


if __name__ == '__main__':
    main()
