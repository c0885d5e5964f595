"""Writes a copy of an installer as it was packed before installers carried
a package checksum: its resource 256/171 renumbered to 256/172, which no
reader looks for. usage: drop_checksum.py IN.exe OUT.exe"""
import struct
import sys

image = bytearray(open(sys.argv[1], 'rb').read())
pe = struct.unpack_from('<I', image, 0x3C)[0]
sections, optional_size = struct.unpack_from('<H', image, pe + 6)[0], struct.unpack_from('<H', image, pe + 20)[0]
optional = pe + 24
directories = optional + (96 if struct.unpack_from('<H', image, optional)[0] == 0x10B else 112)
resource_rva = struct.unpack_from('<I', image, directories + 2 * 8)[0]
base = None
for i in range(sections):
    header = optional + optional_size + 40 * i
    size, rva, _, raw = struct.unpack_from('<IIII', image, header + 8)
    if rva <= resource_rva < rva + size:
        base = raw + resource_rva - rva
assert base is not None, 'no resource section'


def entries(directory):
    named, ids = struct.unpack_from('<HH', image, directory + 12)
    return [directory + 16 + 8 * i for i in range(named + ids)]


for entry in entries(base):
    if struct.unpack_from('<I', image, entry)[0] == 256:
        folder = base + (struct.unpack_from('<I', image, entry + 4)[0] & 0x7FFFFFFF)
        for inner in entries(folder):
            if struct.unpack_from('<I', image, inner)[0] == 171:
                struct.pack_into('<I', image, inner, 172)
                open(sys.argv[2], 'wb').write(image)
                sys.exit(0)
sys.exit('no resource 256/171')
