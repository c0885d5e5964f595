#!/usr/bin/env bash
# Checks what the shipping 32-bit engine is made of (its behaviour is tested
# on the 32-bit bench): PE32, its size, GUI subsystem, minimum Windows
# version, its resources, its manifest, its import table and its
# delay-import slots.
# Prints one line per check and "N passed, N failed" at the end.
set -uo pipefail
exe=${1:?usage: check-win32.sh setup.exe}
pass=0; fail=0
check() { # name, then a command that must succeed
  local name=$1; shift
  if "$@" >/dev/null 2>&1; then echo "ok   $name"; pass=$((pass+1)); else echo "FAIL $name"; fail=$((fail+1)); fi
}
dump=$(i686-w64-mingw32-objdump -p "$exe" 2>/dev/null)
res=$(wrestool -l "$exe" 2>/dev/null)
check "PE32 image for i386" grep -q 'file format pei-i386' <<<"$dump"
# It is downloaded before every install: it stays small (cmake/EngineSize.cmake)
# and carries neither symbols nor debug information.
# An installer made from it also carries its package (resource 256): the
# limit is the bare engine's.
limit=409600
size=$(stat -c %s "$exe")
if wrestool -l "$exe" 2>/dev/null | grep -q -- '--type=256 '; then
  echo "installer size $size bytes with its package (the limit of $limit bytes is the bare engine's)"
else
  echo "engine size $size bytes (limit $limit)"
  check "engine at most $limit bytes" test "$size" -le "$limit"
fi
check "no symbol table" grep -q 'symbols stripped' <<<"$dump"
check "no debug sections" bash -c '! i686-w64-mingw32-objdump -h "$1" | grep -q "[[:space:]]\.debug" && i686-w64-mingw32-objdump -h "$1" >/dev/null' _ "$exe"
check "PE32 optional header" grep -q 'Magic.*010b' <<<"$dump"
check "GUI subsystem" grep -q 'Subsystem.*(Windows GUI)' <<<"$dump"
# It calls Windows 7 functions at load time: older systems must refuse it.
check "minimum Windows 6.1 (OS version)" grep -Eq 'MajorOSystemVersion[[:space:]]+6$' <<<"$dump"
check "minimum Windows 6.1 (OS minor)" grep -Eq 'MinorOSystemVersion[[:space:]]+1$' <<<"$dump"
check "minimum Windows 6.1 (subsystem version)" grep -Eq 'MajorSubsystemVersion[[:space:]]+6$' <<<"$dump"
check "minimum Windows 6.1 (subsystem minor)" grep -Eq 'MinorSubsystemVersion[[:space:]]+1$' <<<"$dump"
check "wizard dialog 102" grep -q -- '--type=5 --name=102 ' <<<"$res"
# What the dialog shows where a lookup of the script's strings fails.
dialog_text() { wrestool -x --raw --type=5 --name=102 "$exe" 2>/dev/null | iconv -f UTF-16LE -t UTF-8 2>/dev/null | tr -d '\000'; }
check "wizard dialog texts are plain words, no placeholder" bash -c '! grep -aqiE "TODO|Place dialog|Progress1" <<<"$1" && grep -aq "欢迎使用安装程序" <<<"$1"' _ "$(dialog_text)"
check "icon group 128" grep -q -- '--type=14 --name=128 ' <<<"$res"
check "version resource" grep -q -- '--type=16 --name=1 ' <<<"$res"
check "manifest resource" grep -q -- '--type=24 --name=1 ' <<<"$res"
manifest=$(wrestool -x --raw --type=24 --name=1 "$exe" 2>/dev/null)
check "manifest requires administrator" grep -q 'level="requireAdministrator"' <<<"$manifest"
check "manifest asks for common controls 6" grep -q 'Microsoft.Windows.Common-Controls" version="6.0.0.0"' <<<"$manifest"
# The wizard draws itself at the display's scale: per-monitor aware (v2
# where Windows has it), so Windows does not stretch it as a bitmap.
check "manifest declares per-monitor DPI awareness" grep -q '<dpiAware[^>]*>true/pm</dpiAware>' <<<"$manifest"
check "manifest prefers per-monitor v2" grep -q '<dpiAwareness[^>]*>PerMonitorV2, PerMonitor</dpiAwareness>' <<<"$manifest"
for extra in "${@:2}"; do
  check "resource $extra" grep -q -- "$extra" <<<"$res"
done
# Load-time imports: only DLLs Windows always takes from the system folder,
# the known DLLs common to every supported system (Windows 7 to 11; urlmon,
# wininet, lpk, usp10 were known DLLs on Windows 7 only, gdiplus, combase,
# shcore only later), so nothing beside a downloaded installer can stand in
# for one, and ntdll.dll, which the system maps into every process before
# any DLL is searched for. Every other DLL is delay-loaded
# (cmake/DelayLoad.cmake).
allowed="ntdll.dll kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll oleaut32.dll msvcrt.dll rpcrt4.dll shlwapi.dll psapi.dll comdlg32.dll imm32.dll ws2_32.dll setupapi.dll wldap32.dll normaliz.dll imagehlp.dll"
echo "allowed load-time imports: $allowed"
# The import table of one image: "dll (n functions)" per line.
import_table() {
  i686-w64-mingw32-objdump -p "$1" 2>/dev/null | awk '
    /^\tDLL Name:/ { if (dll != "") print dll, "(" n " functions)"; dll = tolower($3); n = 0; next }
    dll != "" && /^\t[0-9a-f]+\t/ { n++ }
    dll != "" && /^$/ && n > 0 { print dll, "(" n " functions)"; dll = "" }
    END { if (dll != "") print dll, "(" n " functions)" }'
}
check_imports() { # image, its name in the output
  local table dll
  table=$(import_table "$1")
  echo "import table of $2:"
  sed 's/^/  /' <<<"$table"
  check "$2 has an import table" test -n "$table"
  for dll in $(awk '{print $1}' <<<"$table" | sort -u); do
    check "$2 imports $dll from the system folder" grep -qw -- "$dll" <<<" $allowed "
  done
}
check_imports "$exe" "$(basename "$exe")"
# Every delay-import slot must point at its load stub until the first call.
here=$(dirname "$0")
python3 "$here/check_delay_imports.py" "$exe" comctl32.dll crypt32.dll version.dll user32.dll gdi32.dll shell32.dll shlwapi.dll ole32.dll | sed 's/^/  /'
check "delay-import slots of $(basename "$exe") hold their load stubs" python3 "$here/check_delay_imports.py" "$exe" comctl32.dll crypt32.dll version.dll user32.dll gdi32.dll shell32.dll shlwapi.dll ole32.dll
# The spawn tool ships in the package beside the NSS tool: same rule.
spawn=$(dirname "$exe")/wSpawn.exe
if [ -f "$spawn" ]; then
  check_imports "$spawn" wSpawn.exe
fi
echo "$pass passed, $fail failed"
[ $fail = 0 ]
