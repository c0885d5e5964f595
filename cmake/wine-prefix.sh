#!/usr/bin/env bash
# The Wine test bench: one private prefix under build/win64, a persistent
# wineserver for a test run, and an Xvfb display for the dialog tests.
#   wine-prefix.sh ensure   create the prefix once (safe to call concurrently)
#   wine-prefix.sh start    ensure, start Xvfb and a persistent wineserver
#   wine-prefix.sh stop     end this prefix's wineserver and our Xvfb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build/win64/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
state=$(dirname "$WINEPREFIX")
display_file=$state/xvfb.display
pid_file=$state/xvfb.pid

ensure() {
  [ -f "$WINEPREFIX/.bench-ready" ] && return 0
  mkdir -p "$state"
  exec 9>"$state/.prefix.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/.bench-ready" ]; then
    /usr/lib/wine/wine64 wineboot.exe -i >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver -w
    # Dialogs show Chinese text in a CJK font.
    /usr/lib/wine/wine64 regedit.exe "$(/usr/lib/wine/wine64 winepath.exe -w "$root/cmake/wine-fonts.reg" 2>/dev/null | tr -d '\r')" >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver -w
    [ -d "$WINEPREFIX/drive_c/windows" ] || { echo "wine-prefix: could not create $WINEPREFIX" >&2; exit 1; }
    touch "$WINEPREFIX/.bench-ready"
  fi
  flock -u 9
}

start() {
  if [ -f "$display_file" ] && [ -f "$pid_file" ] && kill -0 "$(cat "$pid_file")" 2>/dev/null; then
    export DISPLAY=$(cat "$display_file")  # this bench's display is still up
  elif [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    for n in $(seq 91 120); do
      [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] && continue
      Xvfb :$n -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
      echo $! > "$pid_file"
      echo ":$n" > "$display_file"
      for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
      break
    done
  fi
  [ -f "$display_file" ] && export DISPLAY=$(cat "$display_file")
  ensure
  # A server already running for this prefix is kept (it says so and fails).
  /usr/lib/wine/wineserver -p 2>/dev/null || true
  # Start Wine's own services now, with no terminal or pipe of ours: started
  # later by a test, they would hold that test's output open and CTest would
  # wait for it forever.
  setsid /usr/lib/wine/wine64 cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
  # The same for the desktop process the first window of a test would start.
  if [ -n "${DISPLAY:-}" ]; then
    setsid /usr/lib/wine/wine64 explorer.exe /desktop </dev/null >/dev/null 2>&1 &
    sleep 1
  fi
}

stop() {
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  if [ -f "$pid_file" ]; then kill "$(cat "$pid_file")" 2>/dev/null || true; rm -f "$pid_file" "$display_file"; fi
}

case "${1:-}" in
  ensure) mkdir -p "$state"; ensure ;;
  start) mkdir -p "$state"; start ;;
  stop) stop ;;
  display) [ -f "$display_file" ] && cat "$display_file" ;;
  *) echo "usage: $0 ensure|start|stop|display" >&2; exit 2 ;;
esac
