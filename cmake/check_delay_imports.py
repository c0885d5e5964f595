#!/usr/bin/env python3
"""Checks the delay-load imports of a PE image (PE32 or PE32+).

The delay-import libraries (cmake/DelayLoad.cmake) put one descriptor per
DLL into the code section; each import slot must hold, until the first
call, the address of its load stub inside the image's code. A zero slot
means a call through it jumps to address 0.

usage: check_delay_imports.py IMAGE [DLL...]
Prints one line per delay-loaded DLL; exits 1 when a slot is not a stub
address or a DLL named on the command line has no descriptor."""
import struct
import sys

IMAGE_SCN_MEM_EXECUTE = 0x20000000


def parse(data):
    (lfanew,) = struct.unpack_from("<I", data, 0x3C)
    if data[lfanew:lfanew + 4] != b"PE\0\0":
        raise ValueError("not a PE image")
    nsect, = struct.unpack_from("<H", data, lfanew + 6)
    optsize, = struct.unpack_from("<H", data, lfanew + 20)
    opt = lfanew + 24
    magic, = struct.unpack_from("<H", data, opt)
    pe64 = magic == 0x20B
    base = struct.unpack_from("<Q" if pe64 else "<I", data, opt + (24 if pe64 else 28))[0]
    sections = []
    for i in range(nsect):
        off = opt + optsize + 40 * i
        name = data[off:off + 8].rstrip(b"\0").decode("latin-1")
        vsize, va, rawsize, rawptr = struct.unpack_from("<IIII", data, off + 8)
        flags, = struct.unpack_from("<I", data, off + 36)
        sections.append((name, va, max(vsize, rawsize), rawptr, rawsize, flags))
    return pe64, base, sections


def reader(data, sections):
    def offset(rva):
        for _, va, size, rawptr, rawsize, _ in sections:
            if va <= rva < va + size and rva - va < rawsize:
                return rawptr + rva - va
        return None
    return offset


def cstring(data, off):
    end = data.find(b"\0", off, off + 260)
    return None if end < 0 else data[off:end]


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().splitlines()[3], file=sys.stderr)
        return 2
    data = open(argv[1], "rb").read()
    pe64, base, sections = parse(data)
    offset = reader(data, sections)
    width = 8 if pe64 else 4
    slot_fmt = "<Q" if pe64 else "<I"

    def executable(va):
        rva = va - base
        return any(va_ <= rva < va_ + size and flags & IMAGE_SCN_MEM_EXECUTE
                   for _, va_, size, _, _, flags in sections)

    found = {}
    bad = 0
    for name, va, size, rawptr, rawsize, flags in sections:
        if not flags & IMAGE_SCN_MEM_EXECUTE:
            continue
        for pos in range(rawptr, rawptr + rawsize - 32 + 1, 4):
            attrs, rname, rhmod, riat, rint, rbound, runload, stamp = struct.unpack_from("<8I", data, pos)
            if attrs != 1 or rbound or runload or stamp or not (rname and rhmod and riat and rint):
                continue
            noff, ioff, toff = offset(rname), offset(riat), offset(rint)
            if noff is None or ioff is None or toff is None:
                continue
            dll = cstring(data, noff)
            if not dll or not dll.lower().endswith(b".dll"):
                continue
            dll = dll.decode("ascii", "replace").lower()
            slots = zero = 0
            while True:
                entry, = struct.unpack_from(slot_fmt, data, toff + slots * width)
                if entry == 0:
                    break
                target, = struct.unpack_from(slot_fmt, data, ioff + slots * width)
                if target == 0 or not executable(target):
                    zero += 1
                slots += 1
            found[dll] = (slots, zero)
            state = "ok" if zero == 0 else f"{zero} slot(s) without a load stub"
            print(f"delay-loaded {dll}: {slots} function(s), {state}")
            bad += zero
    for wanted in argv[2:]:
        if wanted.lower() not in found:
            print(f"delay-loaded {wanted.lower()}: no descriptor")
            bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
