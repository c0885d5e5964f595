#!/usr/bin/env bash
# The main job: installs what is missing, builds the three presets, checks
# the example product and shows the plan of its install, packs it into an
# installer with the shipping 32-bit engine, runs it on the 32-bit Wine bench
# silently, shows what it installed, runs the installed uninstaller (its
# wizard waits for the Uninstall button even with /S, so the job presses it),
# shows that nothing is left, and saves screenshots of the interactive wizard
# (at 100 % and, in English, at 150 %).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash cmake/setup.sh
for preset in native win64 win32; do
  cmake --preset $preset >/dev/null
  cmake --build --preset $preset -j"$(nproc)" >/dev/null
done
out=$root/build/example
mkdir -p "$out" "$root/build/screenshots"
setupkit=$root/build/native/bin/setupkit
# What the script would do, checked for every language and bitness, and the
# steps of an English install on a 64-bit system (pack checks again).
"$setupkit" check examples/product
"$setupkit" plan examples/product --lang en_US --os 64
"$setupkit" pack examples/product --engine build/win32/bin/setup.exe -o "$out/TollgateDemoSetup.exe"

# The display comes from the 64-bit bench; the installer runs on the 32-bit
# one, as on a customer's 64-bit Windows.
bash cmake/wine-prefix.sh start >/dev/null
export DISPLAY=$(bash cmake/wine-prefix.sh display)
trap 'bash cmake/bench32.sh stop; bash cmake/wine-prefix.sh stop' EXIT
bash cmake/bench32.sh start >/dev/null
wine() { bash "$root/cmake/bench32.sh" wine "$@"; }
prefix=$root/build/win32/wineprefix
press=$root/build/win32/bin/wizard_press.exe
installer="Z:${out//\//\\}\\TollgateDemoSetup.exe"
folder="C:\\Program Files (x86)\\Example Security\\Tollgate Demo"
unixFolder=$prefix/drive_c/"Program Files (x86)"/"Example Security"/"Tollgate Demo"
key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\{6F1C2A30-5B7E-4C1D-9A8E-2D3F4B5C6D7E}'

shot() { # window title, file
  local id
  id=$(xdotool search --name "$1" 2>/dev/null | head -n1) || true
  if [ -n "$id" ]; then xwd -silent -id "$id" | convert xwd:- "$2"; else xwd -root -silent | convert xwd:- "$2"; fi
  echo "screenshot: $2"
}

# Linux sees a Windows exit code modulo 256: name the engine's own codes.
windows_code() {
  case $1 in
    0) echo "exit code 0 (success)" ;;
    194) echo "exit code 3010 (success, a restart is needed; Linux sees 194)" ;;
    66) echo "exit code 1602 (cancelled; Linux sees 66)" ;;
    67) echo "exit code 1603 (failure; Linux sees 67)" ;;
    82) echo "exit code 1618 (another instance runs; Linux sees 82)" ;;
    *) echo "exit code $1 (modulo 256)" ;;
  esac
}

uninstall() { # runs the installed uninstaller and presses Uninstall in its wizard
  local lang=$1 title=$2
  LANG=$lang wine "$folder\\Uninstall.exe" /S &
  wine "$press" "$title" press 1004 >/dev/null
  wine "$press" "$title" wait-gone >/dev/null
  wait || true
}

interactive() { # language, install title, uninstall title, file stem
  LANG=$1 wine "$installer" &
  local pid=$!
  wine "$press" "$2" wait >/dev/null
  sleep 1; shot "$2" "$root/build/screenshots/$4-welcome.png"
  wine "$press" "$2" press 1002 >/dev/null
  wine "$press" "$2" wait-visible 1005 >/dev/null
  sleep 1; shot "$2" "$root/build/screenshots/$4-finished.png"
  wine "$press" "$2" press 1005 >/dev/null
  wait $pid || true
  uninstall "$1" "$3"
}

echo "== interactive wizard (screenshots)"
interactive zh_CN.UTF-8 "Tollgate 演示版 安装" "Tollgate 演示版 卸载" zh_CN
interactive en_US.UTF-8 "Tollgate Demo Setup" "Tollgate Demo Uninstall" en_US
# The same at 150 % (144 DPI, the user's LogPixels, which Wine reads when a
# program starts): the wizard declares itself DPI-aware and draws its text,
# controls and logo at that scale rather than being stretched as a bitmap.
scale() { wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1; }
scale 144
interactive en_US.UTF-8 "Tollgate Demo Setup" "Tollgate Demo Uninstall" en_US-150
scale 96

echo "== silent install (32-bit engine): $out/TollgateDemoSetup.exe /S"
rm -f "$out/uninstall.log"
set +e
LANG=en_US.UTF-8 wine "$installer" /S
windows_code $?
set -e
echo "== installed files in $folder"
ls -l "$unixFolder"
echo "== uninstall entry"
wine reg query "$key" /reg:32 2>/dev/null | tr -d '\r' | sed '/^$/d'

echo "== installed uninstaller, unattended: $folder\\Uninstall.exe /QUIET /LOG=..."
set +e
LANG=en_US.UTF-8 wine "$folder\\Uninstall.exe" /QUIET "/LOG=Z:${out//\//\\}\\uninstall.log"
windows_code $?
set -e
echo "-- its log"
cat "$out/uninstall.log" 2>/dev/null || echo "(no log)"
sleep 2
echo "== what is left"
if [ -e "$unixFolder" ]; then echo "left: $folder"; ls -l "$unixFolder"; else echo "no program folder"; fi
if wine reg query "$key" /reg:32 >/dev/null 2>&1; then echo "left: $key"; else echo "no uninstall entry"; fi

echo
echo "32-bit engine (shipping): $root/build/win32/bin/setup.exe"
echo "64-bit engine (tests):    $root/build/win64/bin/setup.exe"
echo "example installer:         $out/TollgateDemoSetup.exe (32-bit engine, run on the 32-bit bench)"
echo "authoring tool:           $setupkit (and $root/build/win64/bin/setupkit.exe)"
echo "screenshots:              $root/build/screenshots/"
