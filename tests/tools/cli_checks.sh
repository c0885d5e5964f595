# The checks the setupkit command-line tests share; sourced after `kit` (the
# program), `work` (a scratch folder) and `src` (the source folder) are
# set. Each script ends by printing "N passed, N failed" from `pass` and
# `fail`.
pass=0; fail=0
check() { # name, command...
  local name=$1; shift
  if "$@" >/dev/null 2>&1; then echo "ok   $name"; pass=$((pass+1)); else echo "FAIL $name"; fail=$((fail+1)); fi
}
run() { # expected exit code, args...: leaves $work/out and $work/err
  local want=$1; shift
  "$kit" "$@" >"$work/out" 2>"$work/err"; local rc=$?
  [ "$rc" = "$want" ]
}
# The engine a test packs with: a Windows build's when there is one, else
# a small program file of one section that runs nothing (pack, list, verify
# and winget read only its headers and resources). Prints its path.
engine_for_packing() {
  local arch
  for arch in win32 win64; do
    [ -f "$src/build/$arch/bin/setup.exe" ] && { echo "$src/build/$arch/bin/setup.exe"; return; }
  done
  python3 - "$work/engine.exe" <<'PY'
import struct, sys
b = bytearray(0x600)
b[0:2] = b'MZ'; b[0x3C:0x40] = struct.pack('<I', 0x40); b[0x40:0x44] = b'PE\0\0'
coff = 0x44; opt = coff + 20
b[coff:coff + 20] = struct.pack('<HHIIIHH', 0x14C, 1, 0, 0, 0, 224, 0x102)
struct.pack_into('<H', b, opt, 0x10B)
struct.pack_into('<II', b, opt + 32, 0x1000, 0x200)
struct.pack_into('<III', b, opt + 56, 0x2000, 0x200, 0)
struct.pack_into('<H', b, opt + 68, 2)
struct.pack_into('<I', b, opt + 92, 16)
sec = opt + 224
b[sec:sec + 8] = b'.text\0\0\0'
struct.pack_into('<IIII', b, sec + 8, 0x10, 0x1000, 0x200, 0x200)
struct.pack_into('<I', b, sec + 36, 0x60000020)
b[0x200] = 0xC3
open(sys.argv[1], 'wb').write(bytes(b[:0x400]))
PY
  echo "$work/engine.exe"
}
