#!/usr/bin/env bash
# Runs a Windows program of the 64-bit build under wine64 in the build tree's
# private prefix (created on first use). CTest calls this as the emulator.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build/win64/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
"$root/cmake/wine-prefix.sh" ensure
exec /usr/lib/wine/wine64 "$@"
