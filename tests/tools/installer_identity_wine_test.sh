#!/usr/bin/env bash
# The installer's identity as Windows reads it: packs the example product
# with this build's engine and an icon of its own, then a probe of this build
# reads the installer's version resource (GetFileVersionInfoW,
# VerQueryValueW) and its icon (the icon loader) under Wine; the installer
# still runs as before.
# usage: installer_identity_wine_test.sh RUNNER SETUPKIT ENGINE.exe PROBE.exe SOURCE_DIR WORK_PARENT
#   RUNNER runs a Windows program of this build (CTest's emulator);
#   SETUPKIT is setupkit.exe (run by RUNNER) or the Linux setupkit;
#   WORK_PARENT is a folder Wine reaches under the same path (the build tree).
set -uo pipefail
runner=${1:?runner}; kit=${2:?setupkit}; engine=${3:?engine}; probe=${4:?probe}; src=${5:?source}; parent=${6:?work parent}
work=$(mktemp -d "$parent/installer_identity.XXXXXX")
trap 'rm -rf "$work"' EXIT
pass=0; fail=0
check() {
  local name=$1; shift
  if "$@" >/dev/null 2>&1; then echo "ok   $name"; pass=$((pass+1)); else echo "FAIL $name"; fail=$((fail+1)); fi
}
win() { echo "Z:${1//\//\\}"; }  # the host path as Wine names it
pack() { # product, output, icon, more options...
  local product=$1 output=$2 icon=$3; shift 3
  if [ "${kit%.exe}" != "$kit" ]; then
    "$runner" "$kit" pack "$(win "$product")" --engine "$(win "$engine")" -o "$(win "$output")" --icon "$(win "$icon")" "$@"
  else
    "$kit" pack "$product" --engine "$engine" -o "$output" --icon "$icon" "$@"
  fi
}
has() { grep -qxF -- "$1" "$work/probe.txt"; }

python3 "$src/tests/tools/make_icon.py" "$work/product.ico" 16 48
check "pack the example with --icon" pack "$src/examples/product" "$work/TollgateDemoSetup.exe" "$work/product.ico"
"$runner" "$probe" "$(win "$work/TollgateDemoSetup.exe")" | tr -d '\r' >"$work/probe.txt"
echo "-- the example installer as Windows reads it:"; sed 's/^/   /' "$work/probe.txt"
check "fixed file version 2.0.0.1" has "fixed file version: 2.0.0.1"
check "fixed product version 2.0.0.1" has "fixed product version: 2.0.0.1"
check "translations: zh_CN, en_US, zh_TW, in that order" \
  test "$(grep '^translation: ' "$work/probe.txt" | tr '\n' ' ')" = "translation: 080403A8 translation: 040904E4 translation: 040403B6 "
for tag in 080403A8 040904E4 040403B6; do
  check "$tag ProductName" has "  $tag ProductName: Tollgate Demo"
  check "$tag CompanyName" has "  $tag CompanyName: Example Security"
  check "$tag FileDescription" has "  $tag FileDescription: Tollgate Demo Setup"
  check "$tag FileVersion and ProductVersion" bash -c "grep -qxF '  $tag FileVersion: 2.0.0.1' '$work/probe.txt' && grep -qxF '  $tag ProductVersion: 2.0.0.1' '$work/probe.txt'"
  check "$tag OriginalFilename is the installer's name" has "  $tag OriginalFilename: TollgateDemoSetup.exe"
done
check "no LegalCopyright: the example has no Copyright" bash -c "! grep -q LegalCopyright '$work/probe.txt'"
check "one icon group" has "icon groups: 1"
check "the icon's 16-pixel image" has "icon 128 at 16: 16 pixels wide"
check "the icon's 48-pixel image" has "icon 128 at 48: 48 pixels wide"

# The bare engine keeps its own identity; the installer runs as before.
"$runner" "$probe" "$(win "$engine")" | tr -d '\r' >"$work/engine.txt"
check "the engine itself still says Setup" grep -qxF "  080404B0 ProductName: Setup" "$work/engine.txt"
p=$work/product
mkdir -p "$p/PackageFiles/App"
echo payload >"$p/PackageFiles/App/payload.txt"
cat >"$p/PackageFiles/SetupScript.xml" <<XML
<?xml version="1.0" encoding="utf-8"?>
<Config>
<SetupInfo><ProductCode>{IDENTITY-WINE-TEST}</ProductCode><ProductName>Identity Test</ProductName>
<Publisher>Example</Publisher><Version>1.2.3.4</Version><Copyright>Copyright 2026 Example</Copyright>
<InstallDir>$(win "$work")\\installed</InstallDir></SetupInfo>
<CustomString><IDS_NEED_ADMIN><en_us>Run me as administrator</en_us></IDS_NEED_ADMIN></CustomString>
<ActionDescString><File><en_us>Copy</en_us></File></ActionDescString>
<Action name="Insall"><File Src="\$(srcroot)PackageFiles\\App\\payload.txt" Dest="\$(InstallDir)\\payload.txt"/></Action>
<Action name="Install Finish"/><Action name="Uninstall"/><Action name="Uninstall Finish"/>
</Config>
XML
check "pack a small product with --icon" pack "$p" "$work/small.exe" "$work/product.ico" --no-check
"$runner" "$probe" "$(win "$work/small.exe")" | tr -d '\r' >"$work/small.txt"
check "its Copyright is the LegalCopyright" grep -qxF "  040904E4 LegalCopyright: Copyright 2026 Example" "$work/small.txt"
check "one language: en_US only" test "$(grep -c '^translation: ' "$work/small.txt")" = 1
check "the installer with the new identity runs silently: exit 0" "$runner" "$work/small.exe" /S
check "  ... and installed its file" cmp "$p/PackageFiles/App/payload.txt" "$work/installed/payload.txt"

echo "$pass passed, $fail failed"
[ $fail = 0 ]
