#!/usr/bin/env bash
# setupkit.exe under wine64: version, a package round trip, a refusal.
# usage: setupkit_wine_test.sh SETUPKIT.exe SOURCE_DIR
set -uo pipefail
kit=${1:?setupkit.exe}; src=${2:?source dir}
wine() { "$src/cmake/wine-run.sh" "$kit" "$@"; }
work=$(mktemp -d /tmp/setupkit_wine.XXXXXX)
trap 'rm -rf "$work"' EXIT
pass=0; fail=0
check() {
  local name=$1; shift
  if "$@" >/dev/null 2>&1; then echo "ok   $name"; pass=$((pass+1)); else echo "FAIL $name"; fail=$((fail+1)); fi
}
p=$work/product
mkdir -p "$p/PackageFiles/AddIn" "$p/PackageFiles/Bin"
echo '<Setup/>' >"$p/PackageFiles/SetupScript.xml"
head -c 70000 /dev/urandom >"$p/PackageFiles/Bin/tool.dll"
: >"$p/PackageFiles/zero.txt"
echo top >"$p/top.txt"
check "--version" bash -c "'$src/cmake/wine-run.sh' '$kit' --version | grep -q setupkit"
check "package" wine package "Z:$p" -o "Z:$work/p.pkg"
check "list" bash -c "'$src/cmake/wine-run.sh' '$kit' list 'Z:$work/p.pkg' | grep -q 'PackageFiles.Bin.tool.dll'"
check "extract" wine extract "Z:$work/p.pkg" -o "Z:$work/out"
check "same tree" diff -r "$p" "$work/out"
check "empty folder made" test -d "$work/out/PackageFiles/AddIn"
if [ -f "$src/build/win64/bin/setup.exe" ]; then
  check "pack" wine pack "Z:$p" --no-check --engine "Z:$src/build/win64/bin/setup.exe" -o "Z:$work/setup.exe"
  check "wrestool reads the package back" bash -c "wrestool -x --raw --type=256 --name=170 '$work/setup.exe' | cmp -s - '$work/p.pkg'"
fi
# Links, made on the host: one that leads out of the product folder is
# refused, naming it; one that stays inside is followed.
mkdir -p "$work/secrets"; echo key >"$work/secrets/key.txt"
ln -s Bin/tool.dll "$p/PackageFiles/copy.dll"; ln -s Bin "$p/PackageFiles/Again"
check "links inside the product folder followed" wine package "Z:$p" -o "Z:$work/links.pkg"
check "  ... their files packed" bash -c "'$src/cmake/wine-run.sh' '$kit' list 'Z:$work/links.pkg' | grep -q 'file 70000 .PackageFiles.Again.tool.dll'"
for link in key.txt:../../secrets/key.txt Keys:../../secrets; do
  ln -s "${link#*:}" "$p/PackageFiles/${link%%:*}"
  check "a link out of the product folder (${link%%:*}): exit 1" bash -c "'$src/cmake/wine-run.sh' '$kit' package 'Z:$p' -o 'Z:$work/out.pkg' 2>'$work/err'; [ \$? = 1 ]"
  check "  ... naming the link and where it leads" grep -q "PackageFiles.${link%%:*}: a link that leads out of the product folder, to Z:.*secrets" "$work/err"
  check "  ... no output left" test ! -e "$work/out.pkg"
  rm "$p/PackageFiles/${link%%:*}"
done
check "malformed: exit 1" bash -c "head -c 100 '$work/p.pkg' >'$work/cut.pkg'; '$src/cmake/wine-run.sh' '$kit' list 'Z:$work/cut.pkg'; [ \$? = 1 ]"
echo "$pass passed, $fail failed"
[ $fail = 0 ]
