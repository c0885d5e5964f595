#!/usr/bin/env bash
# setupkit trial under wine64: the example product (with its publisher
# folder removed when empty) installs and uninstalls leaving nothing; the
# same product whose uninstall list forgets a file is caught, the file named.
# usage: trial_test.sh SETUPKIT SOURCE_DIR ENGINE64.exe
set -uo pipefail
kit=${1:?setupkit}; src=${2:?source dir}; engine=${3:?64-bit engine}
if [ ! -f "$engine" ]; then echo "skip: no 64-bit engine built"; exit 77; fi
work=$(mktemp -d /tmp/trial_test.XXXXXX)
trap 'rm -rf "$work"' EXIT
pass=0; fail=0
check() {
  local name=$1; shift
  if "$@" >/dev/null 2>&1; then echo "ok   $name"; pass=$((pass+1)); else echo "FAIL $name"; fail=$((fail+1)); fi
}
# variant NAME SED-EXPRESSION: a copy of the example with its script edited.
variant() {
  cp -r "$src/examples/product" "$work/$1"
  sed -i "$2" "$work/$1/PackageFiles/SetupScript.xml"
  "$kit" pack "$work/$1" --no-check --engine "$engine" -o "$work/$1.exe" >/dev/null
}
variant clean ''
variant forgets "/settings.ini\"\/>/{/DelFile/d}"
check "the broken variant lost its DelFile" bash -c "! grep -q 'DelFile.*settings.ini' '$work/forgets/PackageFiles/SetupScript.xml'"

"$kit" trial "$work/clean.exe" >"$work/clean.out" 2>&1; code=$?
check "clean product: exit 0" test "$code" = 0
check "  ... nothing left" grep -q "^  nothing left" "$work/clean.out"
check "  ... Wine's Z: drive cut off" grep -q "^  cut off: drive or device z:" "$work/clean.out"
check "  ... and its links into the home" grep -q "^  cut off: link C:.users.*Documents to /" "$work/clean.out"
check "  ... both exit codes" bash -c "grep -q '^install: exit code 0' '$work/clean.out' && grep -q '^uninstall: exit code 0' '$work/clean.out'"
check "  ... the uninstaller from the uninstall entry" grep -q 'Uninstall.exe" /QUIET /LOG=.*(QuietUninstallString)' "$work/clean.out"
check "  ... the publisher folder is a change outside the product's folder" grep -q '^  + C:\\Program Files (x86)\\Example Security = folder' "$work/clean.out"

"$kit" trial "$work/forgets.exe" >"$work/forgets.out" 2>&1; code=$?
check "forgotten file: exit 1" test "$code" = 1
check "  ... names the file" grep -q '^  + C:\\Program Files (x86)\\Example Security\\Tollgate Demo\\settings.ini = ' "$work/forgets.out"
check "  ... and the install step that made it" grep -q 'made by: action line .*<File> .*settings.ini' "$work/forgets.out"

check "usage: --engine 16 is exit 2" bash -c "'$kit' trial '$work/clean.exe' --engine 16; [ \$? = 2 ]"
check "usage: no installer is exit 2" bash -c "'$kit' trial; [ \$? = 2 ]"
echo "$pass passed, $fail failed"
[ $fail = 0 ]
