#!/usr/bin/env bash
# Checks the setupkit command line end to end on a product folder: exit
# codes, messages, round trips, and the installers it makes from the real
# engines (wrestool lists the package, the 32-bit engine keeps its icon,
# version and manifest, a signature is dropped).
# usage: setupkit_test.sh SETUPKIT SOURCE_DIR   (prints "N passed, N failed")
set -uo pipefail
kit=${1:?setupkit}; src=${2:?source dir}
work=$(mktemp -d /tmp/setupkit_test.XXXXXX)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/cli_checks.sh"
one_line() { [ "$(wc -l <"$work/err")" = 1 ]; }

p=$work/product
mkdir -p "$p/PackageFiles/AddIn" "$p/PackageFiles/Bin/x64" "$p/Extra/Empty"
printf '<?xml version="1.0" encoding="gbk"?>\n<Setup/>\n' >"$p/PackageFiles/SetupScript.xml"
head -c 300000 /dev/urandom >"$p/PackageFiles/Bin/x64/driver.dll"
head -c 16384 /dev/urandom >"$p/PackageFiles/Bin/exact.bin"
: >"$p/PackageFiles/Bin/empty.txt"
echo "说明" >"$p/PackageFiles/中文说明.txt"
echo root >"$p/root.ini"

check "--help exits 0 and shows the commands" bash -c "\"$kit\" --help | grep -q 'setupkit pack PRODUCT_DIR'"
check "--version exits 0" bash -c "\"$kit\" --version | grep -q '^setupkit [0-9]'"
check "no command: exit 2, usage on stderr only" bash -c "! \"$kit\" 2>/dev/null >/dev/null; [ \$? = 0 ] && \"$kit\" 2>&1 >/dev/null | grep -q usage; \"$kit\"; [ \$? = 2 ]"
check "unknown command: exit 2" run 2 frobnicate
check "unknown option: exit 2" run 2 list --frob x
check "bad code page: exit 2" run 2 package "$p" -o "$work/x" --codepage abc

check "package: exit 0" run 0 package "$p" -o "$work/p.pkg"
check "list: exit 0" run 0 list "$work/p.pkg"
check "list: one line per entry" test "$(wc -l <"$work/out")" = 8
check "list: type, size, path" grep -qx 'file 16384 \\PackageFiles\\Bin\\exact.bin' "$work/out"
check "list: empty folder with final backslash" grep -qx 'dir  8 \\Extra\\Empty\\' "$work/out"
check "list: Chinese name read in code page 936" grep -q '中文说明.txt' "$work/out"
check "extract: exit 0" run 0 extract "$work/p.pkg" -o "$work/out1"
check "extract: same tree byte for byte" diff -r "$p" "$work/out1"
check "extract: empty folders made" test -d "$work/out1/Extra/Empty" -a -d "$work/out1/PackageFiles/AddIn"

for arch in win32 win64; do
  engine=$src/build/$arch/bin/setup.exe
  if [ ! -f "$engine" ]; then echo "skip $arch: no engine built"; continue; fi
  exe=$work/setup_$arch.exe
  check "$arch pack: exit 0" run 0 pack "$p" --engine "$engine" -o "$exe" --no-check
  check "$arch pack: says what it wrote" grep -q 'resource 256/170' "$work/out"
  check "$arch wrestool lists 256/170 language neutral" bash -c "wrestool -l '$exe' | grep -q -- '--type=256 --name=170 --language=0 '"
  check "$arch wrestool reads the package back" bash -c "wrestool -x --raw --type=256 --name=170 '$exe' | cmp -s - '$work/p.pkg'"
  check "$arch keeps every other resource" bash -c "diff <(wrestool -l '$engine' | sed 's/offset=[^ ]* //') <(wrestool -l '$exe' | grep -v -- '--type=256' | sed 's/offset=[^ ]* //')"
  same=1
  while read -r t n l _; do
    cmp -s <(wrestool -x --raw $t $n $l "$engine") <(wrestool -x --raw $t $n $l "$exe") || same=0
  done < <(wrestool -l "$engine")
  check "$arch other resources unchanged byte for byte" test $same = 1
  check "$arch list of the installer" run 0 list "$exe"
  check "$arch extract of the installer" bash -c "\"$kit\" extract '$exe' -o '$work/out_$arch' && diff -r '$p' '$work/out_$arch'"
  # The package's checksum: resource 256/171, checked by every command that
  # reads the installer, which says which it found.
  check "$arch wrestool lists the checksum 256/171" bash -c "wrestool -x --raw --type=256 --name=171 '$exe' | head -c 4 | grep -q XXH3"
  check "$arch list says the checksum matches" bash -c "\"$kit\" list '$exe' 2>&1 >/dev/null | grep -q 'package checksum matches (XXH3 [0-9a-f]\{16\})'"
  check "$arch extract says the checksum matches" bash -c "\"$kit\" extract '$exe' -o '$work/sum_$arch' | grep -q 'package checksum matches'"
  cp "$exe" "$work/damaged_$arch.exe"
  at=$(grep -obUa '说明' "$work/damaged_$arch.exe" | head -1 | cut -d: -f1)
  printf 'X' | dd of="$work/damaged_$arch.exe" bs=1 seek="$at" conv=notrunc 2>/dev/null
  for command in list check "extract -o $work/damaged_out_$arch"; do
    check "$arch ${command%% *} of a damaged installer: exit 1" run 1 $command "$work/damaged_$arch.exe"
    check "  ... one line: damaged, download it again" bash -c "grep -q 'damaged_$arch.exe: the installer is damaged: .*; download it again' '$work/err' && [ \$(wc -l <'$work/err') = 1 ]"
  done
  check "  ... nothing extracted" test ! -e "$work/damaged_out_$arch/PackageFiles"
  # An installer packed before installers carried a checksum: read as before.
  python3 "$(dirname "$0")/drop_checksum.py" "$exe" "$work/old_$arch.exe"
  check "$arch list of an installer without checksum: exit 0" run 0 list "$work/old_$arch.exe"
  check "  ... says it has none" grep -q 'no package checksum' "$work/err"
  check "$arch repack replaces the package" bash -c "\"$kit\" pack '$p' --no-check --engine '$exe' -o '$work/again_$arch.exe' | grep -q replacing && cmp -s '$exe' '$work/again_$arch.exe'"
done
if [ -f "$work/setup_win32.exe" ]; then
  check "win32 installer passes the engine checks (icon 128, version, manifest)" \
    bash "$src/cmake/check-win32.sh" "$work/setup_win32.exe" "--type=256 --name=170 --language=0"
  # A signed engine: the signature is dropped, and said so.
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/k.pem" -out "$work/c.pem" -days 2 -subj /CN=test >/dev/null 2>&1
  osslsigncode sign -certs "$work/c.pem" -key "$work/k.pem" -in "$src/build/win32/bin/setup.exe" -out "$work/signed.exe" >/dev/null 2>&1
  check "signed engine verifies before" osslsigncode verify -CAfile "$work/c.pem" -in "$work/signed.exe"
  check "pack of a signed engine: exit 0" run 0 pack "$p" --no-check --engine "$work/signed.exe" -o "$work/s.exe"
  check "pack says the signature was removed" grep -q 'signature' "$work/out"
  check "no signature left" bash -c "! osslsigncode verify -CAfile '$work/c.pem' -in '$work/s.exe'"
  check "same package and resources as from the unsigned engine" \
    bash -c "diff <(wrestool -l '$work/s.exe' | sed 's/offset=[^ ]* //') <(wrestool -l '$work/setup_win32.exe' | sed 's/offset=[^ ]* //')"
fi

# Refusals: exit 1, one line on stderr naming the file.
mkdir -p "$work/bad1/PackageFiles"; echo x >"$work/bad1/PackageFiles/LICENSE"; echo '<a/>' >"$work/bad1/PackageFiles/SetupScript.xml"
check "file without full stop refused" run 1 package "$work/bad1" -o "$work/b.pkg"
check "  ... one line naming the file" bash -c "grep -q 'PackageFiles/LICENSE' '$work/err' && [ \$(wc -l <'$work/err') = 1 ]"
check "  ... no output left" test ! -e "$work/b.pkg"
mkdir -p "$work/bad2/PackageFiles"
check "missing script refused" run 1 package "$work/bad2" -o "$work/b.pkg"
check "  ... naming SetupScript.xml" grep -q 'SetupScript.xml' "$work/err"
check "name outside code page 1252 refused" run 1 package "$p" -o "$work/b.pkg" --codepage 1252
check "  ... naming the file" grep -q '中文说明.txt' "$work/err"
check "output inside the product folder refused" run 1 package "$p" -o "$p/self.pkg"

# Malformed input: exit 1, one line with the offset, never a crash.
head -c 1000 "$work/p.pkg" >"$work/cut.pkg"
check "truncated package refused" run 1 list "$work/cut.pkg"
check "  ... one line with the offset" bash -c "grep -q 'malformed package at offset [0-9]' '$work/err' && [ \$(wc -l <'$work/err') = 1 ]"
head -c -5 "$work/p.pkg" >"$work/cut2.pkg"
check "package cut at the end refused" run 1 extract "$work/cut2.pkg" -o "$work/x2"
check "  ... one line with the offset" grep -q 'offset' "$work/err"
python3 - "$work/evil.pkg" <<'PY'
import struct, sys
def entry(off, size, typ, name): return struct.pack('<IIB', off, size, typ) + name + struct.pack('<I', len(name))
data = b'owned'
body = data + entry(0, 5, 0, b'evil.txt') + struct.pack('<II', 0, 1)
top = entry(0, len(body), 0x80, b'..') + struct.pack('<II', 0, 1)
open(sys.argv[1], 'wb').write(body + top + b'This is a file list .' + struct.pack('<I', 21))
PY
mkdir -p "$work/jail/target"
check "entry named .. refused" run 1 extract "$work/evil.pkg" -o "$work/jail/target"
check "  ... nothing written outside" test ! -e "$work/jail/evil.txt" -a -z "$(ls -A "$work/jail/target")"
# Two scripts Windows takes for one file: every command refuses the package
# rather than examine one script while the engine extracts the other.
python3 - "$work/twins.pkg" <<'PY'
import struct, sys
def entry(off, size, typ, name): return struct.pack('<IIB', off, size, typ) + name + struct.pack('<I', len(name))
good, evil = b'<Setup/>', b'<Setup><Evil/></Setup>'
folder = good + evil + entry(len(good), len(evil), 0, b'setupscript.XML') + entry(0, len(good), 0, b'SetupScript.xml') + struct.pack('<II', 0, 2)
open(sys.argv[1], 'wb').write(folder + entry(0, len(folder), 0x80, b'PackageFiles') + struct.pack('<II', 0, 1) +
                              b'This is a file list .' + struct.pack('<I', 21))
PY
for command in list check plan extract; do
  extra=(); [ $command = extract ] && extra=(-o "$work/twins_out")
  check "script twins in one folder: $command exit 1" run 1 $command "$work/twins.pkg" "${extra[@]}"
  check "  ... one line with the offset naming both" \
    bash -c "grep -q 'malformed package at offset [0-9]*: entries \"SetupScript.xml\" and \"setupscript.XML\"' '$work/err' && [ \$(wc -l <'$work/err') = 1 ]"
done
check "  ... nothing extracted" test -z "$(ls -A "$work/twins_out" 2>/dev/null)"
# A package is told from a program file by its structure, not by its first
# two bytes: a bare package whose first stored file is a program.
for first in mz real; do
  q=$work/first_$first
  mkdir -p "$q/PackageFiles"; echo '<a/>' >"$q/PackageFiles/SetupScript.xml"
  if [ $first = mz ]; then printf 'MZ and then some text' >"$q/A.exe"
  elif [ -f "$src/build/win64/bin/setup.exe" ]; then cp "$src/build/win64/bin/setup.exe" "$q/A.exe"
  else python3 - "$q/A.exe" <<'PY'
import struct, sys
b = bytearray(1024); b[0:2] = b'MZ'; b[0x3C:0x40] = struct.pack('<I', 0x40); b[0x40:0x44] = b'PE\0\0'
open(sys.argv[1], 'wb').write(bytes(b))
PY
  fi
  "$kit" package "$q" -o "$work/first_$first.pkg" >/dev/null 2>&1
  check "package whose first file is a program ($first): list" run 0 list "$work/first_$first.pkg"
  check "  ... lists that file first" bash -c "head -1 '$work/out' | grep -q ' A.exe\$'"
  check "  ... extract gives the same tree" bash -c "\"$kit\" extract '$work/first_$first.pkg' -o '$work/first_${first}_out' && diff -r '$q' '$work/first_${first}_out'"
done

# File regions that overlap would let a small package extract to a huge tree.
python3 - "$work/overlap.pkg" <<'PY'
import struct, sys
def entry(off, size, typ, name): return struct.pack('<IIB', off, size, typ) + name + struct.pack('<I', len(name))
data = bytes(65536)
entries = b''.join(entry(0, len(data), 0, b'f%d.bin' % i) for i in range(300))
open(sys.argv[1], 'wb').write(data + entries + struct.pack('<II', 0, 300) + b'This is a file list .' + struct.pack('<I', 21))
PY
check "overlapping file regions refused" run 1 extract "$work/overlap.pkg" -o "$work/overlap_out"
check "  ... one line with the offset" bash -c "grep -q 'malformed package at offset [0-9]*: file regions overlap' '$work/err' && [ \$(wc -l <'$work/err') = 1 ]"
check "  ... nothing extracted" test -z "$(ls -A "$work/overlap_out" 2>/dev/null)"

# A program file of about 100 KB whose resource directories share entries.
python3 - "$work/bomb.exe" <<'PY'
import struct, sys
n = 4000; d = 16 + 8 * n
def directory(target, sub):
    head = struct.pack('<IIHHHH', 0, 0, 0, 0, 0, n)
    return head + b''.join(struct.pack('<II', i + 1, target | (0x80000000 if sub else 0)) for i in range(n))
tree = directory(d, True) + directory(2 * d, True) + directory(3 * d, False) + struct.pack('<IIII', 0x1000, 1, 0, 0)
raw = (len(tree) + 0x1FF) // 0x200 * 0x200
b = bytearray(0x200 + raw)
b[0:2] = b'MZ'; b[0x3C:0x40] = struct.pack('<I', 0x40); b[0x40:0x44] = b'PE\0\0'
coff = 0x44; opt = coff + 20
b[coff:coff + 20] = struct.pack('<HHIIIHH', 0x8664, 1, 0, 0, 0, 240, 0x22)
struct.pack_into('<H', b, opt, 0x20B)
struct.pack_into('<II', b, opt + 32, 0x1000, 0x200)
struct.pack_into('<II', b, opt + 56, 0x1000 + raw, 0x200)
struct.pack_into('<I', b, opt + 108, 16)
struct.pack_into('<II', b, opt + 112 + 16, 0x1000, len(tree))
sec = opt + 240
b[sec:sec + 8] = b'.rsrc\0\0\0'
struct.pack_into('<IIII', b, sec + 8, len(tree), 0x1000, raw, 0x200)
b[0x200:0x200 + len(tree)] = tree
open(sys.argv[1], 'wb').write(bytes(b))
PY
check "shared resource directories refused" bash -c "ulimit -v 2000000; \"$kit\" list '$work/bomb.exe' 2>'$work/err'; [ \$? = 1 ]"
check "  ... one line" one_line

# Names Windows would merge: letter case beyond ASCII.
mkdir -p "$work/bad3/PackageFiles"; echo '<a/>' >"$work/bad3/PackageFiles/SetupScript.xml"
echo a >"$work/bad3/PackageFiles/Äpfel.txt"; echo b >"$work/bad3/PackageFiles/äpfel.txt"
check "names differing only in letter case refused (Ä, ä)" run 1 package "$work/bad3" -o "$work/b3.pkg" --codepage 1252
check "  ... one line naming the file" bash -c "grep -q 'pfel.txt: another name in this folder differs only in letter case' '$work/err' && [ \$(wc -l <'$work/err') = 1 ]"
# A name that may be the short name Windows gives a long name beside it.
mkdir -p "$work/bad4/PackageFiles/Bin"; echo '<a/>' >"$work/bad4/PackageFiles/SetupScript.xml"
echo a >"$work/bad4/PackageFiles/Bin/LONGFI~1.TXT"; echo b >"$work/bad4/PackageFiles/Bin/LongFileName.txt"
check "a short name beside a long name refused" run 1 package "$work/bad4" -o "$work/b4.pkg"
check "  ... one line naming both and the folder" bash -c "grep -q 'bad4/PackageFiles/Bin/LONGFI~1.TXT: may be the short name Windows gives \"LongFileName.txt\"' '$work/err' && [ \$(wc -l <'$work/err') = 1 ]"
check "  ... no output left" test ! -e "$work/b4.pkg"
# Links: one that leads out of the product folder is refused, naming it;
# one that stays inside is followed.
mkdir -p "$work/secrets" "$work/bad5/PackageFiles/Bin"; echo key >"$work/secrets/key.txt"
echo '<a/>' >"$work/bad5/PackageFiles/SetupScript.xml"; echo tool >"$work/bad5/PackageFiles/Bin/tool.txt"
ln -s Bin/tool.txt "$work/bad5/PackageFiles/copy.txt"; ln -s Bin "$work/bad5/PackageFiles/Again"
check "links inside the product folder followed" run 0 package "$work/bad5" -o "$work/b5.pkg"
check "  ... their files packed" bash -c "\"$kit\" list '$work/b5.pkg' | grep -q 'file 5 .PackageFiles.Again.tool.txt' && \"$kit\" list '$work/b5.pkg' | grep -q 'file 5 .PackageFiles.copy.txt'"
for link in key.txt:../../secrets/key.txt Keys:../../secrets; do
  ln -s "${link#*:}" "$work/bad5/PackageFiles/${link%%:*}"
  check "a link out of the product folder refused (${link%%:*})" run 1 package "$work/bad5" -o "$work/b6.pkg"
  check "  ... one line naming the link and where it leads" bash -c "grep -q 'bad5/PackageFiles/${link%%:*}: a link that leads out of the product folder, to $work/secrets' '$work/err' && [ \$(wc -l <'$work/err') = 1 ]"
  check "  ... no output left" test ! -e "$work/b6.pkg"
  rm "$work/bad5/PackageFiles/${link%%:*}"
done

# The installer's identity: a version resource from the script's product
# facts, one table per language of its texts, and the icon of --icon, each
# in place of the engine's own.
id=$work/identity
mkdir -p "$id/PackageFiles"
cat >"$id/PackageFiles/SetupScript.xml" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<Config>
<SetupInfo><ProductCode>{IDENTITY-TEST}</ProductCode><ProductName>Ledger Pro</ProductName>
<Publisher>Example Works</Publisher><Version>3.1</Version><Copyright>(c) Example Works</Copyright>
<InstallDir>$(pf32)\Ledger</InstallDir></SetupInfo>
<CustomString><IDS_NEED_ADMIN><zh_cn>管理员</zh_cn><en_us>Administrator</en_us></IDS_NEED_ADMIN></CustomString>
</Config>
XML
python3 "$(dirname "$0")/make_icon.py" "$work/good.ico" 16 48
for arch in win32 win64; do
  engine=$src/build/$arch/bin/setup.exe
  [ -f "$engine" ] || continue
  exe=$work/LedgerSetup_$arch.exe
  check "$arch identity: pack with --icon exits 0" run 0 pack "$id" --no-check --engine "$engine" --icon "$work/good.ico" -o "$exe"
  check "  ... says what it wrote" grep -q 'version resource: Ledger Pro 3.1 by Example Works, 2 languages; icon: 2 images' "$work/out"
  check "  ... one version resource, replaced" test "$(wrestool -l "$exe" | grep -c -- '--type=16 ')" = 1
  check "  ... its tables: zh_CN 936 and en_US 1252" bash -c "wrestool -x --raw --type=16 '$exe' | iconv -f UTF-16LE -t UTF-8 2>/dev/null | tr -d '\000' | grep -a 080403A8 | grep -aq 040904E4"
  check "  ... the icon group keeps id 128" bash -c "wrestool -l '$exe' | grep -q -- '--type=14 --name=128 '"
  check "  ... two icon images, the engine's gone" test "$(wrestool -l "$exe" | grep -c -- '--type=3 ')" = 2
  check "  ... the first is the file's" bash -c "cmp -s <(wrestool -x --raw --type=3 --name=1 '$exe') <(tail -c +39 '$work/good.ico' | head -c \$((40 + 16 * 16 * 4 + 4 * 16)))"
  check "  ... every other resource as the engine's" bash -c "diff <(wrestool -l '$engine' | grep -v -- '--type=\(3\|14\|16\) ' | sed 's/offset=[^ ]* //') <(wrestool -l '$exe' | grep -v -- '--type=\(3\|14\|16\|256\) ' | sed 's/offset=[^ ]* //')"
  check "$arch identity: list shows it on stderr" run 0 list "$exe"
  check "  ... product, company, version, description, copyright, languages" bash -c "grep -qx '$exe: product name: Ledger Pro' '$work/err' && grep -qx '$exe: company: Example Works' '$work/err' && grep -qx '$exe: version: 3.1' '$work/err' && grep -qx '$exe: description: Ledger Pro Setup' '$work/err' && grep -qx '$exe: copyright: (c) Example Works' '$work/err' && grep -qx '$exe: languages: 0804/936 0409/1252' '$work/err'"
  check "  ... stdout still one line per entry" test "$(wc -l <"$work/out")" = 1
  mkdir -p "$work/again_$arch"
  check "$arch identity: packing the installer again gives the same file" \
    bash -c "\"$kit\" pack '$id' --no-check --engine '$exe' --icon '$work/good.ico' -o '$work/again_$arch/LedgerSetup_$arch.exe' >/dev/null && cmp -s '$exe' '$work/again_$arch/LedgerSetup_$arch.exe'"
done
if [ -f "$src/build/win32/bin/setup.exe" ]; then
  engine=$src/build/win32/bin/setup.exe
  # A bad icon file: pack fails and writes nothing.
  printf '\0\0\1\0\1\0' >"$work/bad_short.ico"
  python3 -c "import sys; b=bytearray(open(sys.argv[1],'rb').read()); b[6+15]=0x7F; open(sys.argv[2],'wb').write(b)" "$work/good.ico" "$work/bad_offset.ico"
  printf '\0\0\2\0\1\0' >"$work/bad_cursor.ico"
  cp "$src/README.md" "$work/bad_text.ico"
  for bad in short:'too short for their directory' offset:'runs past the end of the file' cursor:'no icon file' text:'no icon file'; do
    name=${bad%%:*}; says=${bad#*:}
    check "bad icon ($name): pack exits 1" run 1 pack "$id" --no-check --engine "$engine" --icon "$work/bad_$name.ico" -o "$work/bad_icon.exe"
    check "  ... one line naming the file: $says" bash -c "grep -q 'bad_$name.ico: .*$says.*nothing written' '$work/err' && [ \$(wc -l <'$work/err') = 1 ]"
    check "  ... nothing written" bash -c "[ ! -e '$work/bad_icon.exe' ] && ! ls '$work'/bad_icon.exe.* 2>/dev/null"
  done
  # Entries that name the same bytes: refused before any image is copied,
  # so 65535 entries naming one 256-pixel image (17 GB of copies) stay
  # within a small memory limit.
  python3 "$(dirname "$0")/make_icon.py" --shared 2 "$work/bad_twice.ico" 16
  python3 "$(dirname "$0")/make_icon.py" --shared 65535 "$work/bad_bomb.ico" 256
  for bad in twice:'images 1 and 2 of 2 share bytes' bomb:'images 1 and 2 of 65535 share bytes'; do
    name=${bad%%:*}; says=${bad#*:}
    check "icon with shared images ($name): pack exits 1" \
      bash -c "ulimit -v 2000000; \"$kit\" pack '$id' --no-check --engine '$engine' --icon '$work/bad_$name.ico' -o '$work/bad_icon.exe' >'$work/out' 2>'$work/err'; [ \$? = 1 ]"
    check "  ... one line naming the file: $says" bash -c "grep -q 'bad_$name.ico: $says.*nothing written' '$work/err' && [ \$(wc -l <'$work/err') = 1 ]"
    check "  ... nothing written" bash -c "[ ! -e '$work/bad_icon.exe' ] && ! ls '$work'/bad_icon.exe.* 2>/dev/null"
  done
  check "--icon belongs to pack" run 2 list "$work/p.pkg" --icon "$work/good.ico"
  # A Version the resource cannot hold: pack fails naming the script's line
  # (the check refuses it first; --no-check reaches the packer's own refusal).
  cp -r "$id" "$work/badversion"
  sed -i 's|<Version>3.1</Version>|<Version>3.70000</Version>|' "$work/badversion/PackageFiles/SetupScript.xml"
  check "Version 3.70000: pack --no-check exits 1" run 1 pack "$work/badversion" --no-check --engine "$engine" -o "$work/bad_version.exe"
  check "  ... naming the file, line and value" bash -c "grep -q 'PackageFiles/SetupScript.xml:4:.*Version \"3.70000\"' '$work/err' && [ ! -e '$work/bad_version.exe' ]"
  # A script without product facts (packed with --no-check) keeps the engine's.
  check "no product facts: pack exits 0 and says so" bash -c "\"$kit\" pack '$p' --no-check --engine '$engine' -o '$work/nofacts.exe' | grep -q \"version resource: the engine's, kept (the script does not load)\""
  check "  ... the engine's version resource kept" bash -c "cmp -s <(wrestool -x --raw --type=16 '$engine') <(wrestool -x --raw --type=16 '$work/nofacts.exe')"
fi

check "not a package refused" run 1 list "$src/README.md"
check "  ... one line" one_line
check "program without a package refused" run 1 list "$src/build/win64/bin/setup.exe"
check "missing file refused" run 1 list "$work/nope.pkg"

echo "$pass passed, $fail failed"
[ $fail = 0 ]
