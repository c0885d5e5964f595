#!/usr/bin/env bash
# The 32-bit Windows test bench. This machine's CPU refuses 32-bit code, so
# 32-bit Windows programs run in a Debian chroot holding Wine with its 32-bit
# half (classic WoW64), whose 32-bit Linux processes run under qemu-user
# registered in binfmt_misc. The chroot is machine-wide (reused by every
# clone); each build tree gets its own prefix in build/win32/wineprefix.
#
#   bench32.sh setup    create the chroot once, register qemu (safe to rerun)
#   bench32.sh start    setup, mount this tree into the chroot, create the
#                       prefix once, start a persistent wineserver
#   bench32.sh run PROG [ARGS]   run a 32-bit program (CTest's emulator)
#   bench32.sh wine ARGS         the same, for any Wine command line
#   bench32.sh stop     end the prefix's wineserver, unmount this tree
#   bench32.sh remove   stop, unmount everything and delete the chroot
#
# The chroot's package mirror is read from the machine's own apt set-up.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
chroot_dir=${SETUP_BENCH32_ROOT:-/var/lib/setup-bench32/bookworm}
state=$root/build/win32
prefix=${WINEPREFIX32:-$state/wineprefix}
SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo

mirror() {
  local uri=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    uri=$(awk '/^URIs:/ && $2 !~ /security/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '/^deb / && $2 !~ /security/ { print $2; exit }' /etc/apt/sources.list)
  fi
  [ -n "$uri" ] || { echo "bench32: no Debian mirror in the apt configuration" >&2; exit 1; }
  echo "$uri"
}

# Runs a command inside the chroot with a clean environment.
in_chroot() {
  $SUDO chroot "$chroot_dir" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 "$@"
}

register_binfmt() {
  [ -e /proc/sys/fs/binfmt_misc/qemu-i386 ] && return 0
  if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
    $SUDO mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  fi
  local conf=$chroot_dir/usr/share/qemu/binfmt.d/qemu-i386.conf
  [ -f "$conf" ] || { echo "bench32: $conf missing" >&2; exit 1; }
  # The interpreter is opened now (flag F), from the chroot's own path.
  local line
  line=$(sed -n 's#:/usr/libexec/#:'"$chroot_dir"'/usr/libexec/#; /^:/p' "$conf" | head -n1)
  case "$line" in *F) ;; *) line=${line}F ;; esac
  echo "$line" | $SUDO tee /proc/sys/fs/binfmt_misc/register >/dev/null
}

mount_system() {
  mkdir -p "$chroot_dir/proc" "$chroot_dir/dev" "$chroot_dir/tmp/.X11-unix"
  mountpoint -q "$chroot_dir/proc" || $SUDO mount --bind /proc "$chroot_dir/proc"
  mountpoint -q "$chroot_dir/dev" || { $SUDO mount --rbind /dev "$chroot_dir/dev"; $SUDO mount --make-rslave "$chroot_dir/dev"; }
  mkdir -p /tmp/.X11-unix
  mountpoint -q "$chroot_dir/tmp/.X11-unix" || $SUDO mount --bind /tmp/.X11-unix "$chroot_dir/tmp/.X11-unix"
}

mount_tree() {  # this source tree at the same path, so paths agree
  mkdir -p "$chroot_dir$root"
  mountpoint -q "$chroot_dir$root" || $SUDO mount --bind "$root" "$chroot_dir$root"
}

unmount_all() {
  local m
  # Deepest first; lazy, so a process still ending does not keep them.
  for m in $(awk -v r="$chroot_dir" '$2 == r || index($2, r "/") == 1 { print $2 }' /proc/self/mounts | sort -r); do
    $SUDO umount -l "$m" 2>/dev/null || true
  done
}

setup() {
  if [ -f "$chroot_dir/.bench-ready" ]; then
    register_binfmt
    return 0
  fi
  local lock=/var/lock/setup-bench32.lock
  exec 8>"$lock"; flock 8
  if [ ! -f "$chroot_dir/.bench-ready" ]; then
    local t0 uri
    t0=$(date +%s)
    uri=$(mirror)
    command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
    unmount_all
    $SUDO rm -rf "$chroot_dir"
    $SUDO mkdir -p "$chroot_dir"
    echo "bench32: creating the chroot in $chroot_dir"
    $SUDO debootstrap --variant=minbase bookworm "$chroot_dir" "$uri" >/dev/null
    printf 'deb %s bookworm main\ndeb %s bookworm-backports main\n' "$uri" "$uri" |
      $SUDO tee "$chroot_dir/etc/apt/sources.list" >/dev/null
    mount_system
    in_chroot dpkg --add-architecture i386
    in_chroot apt-get update -qq
    # qemu first: the 32-bit packages' scripts run 32-bit programs.
    in_chroot apt-get install -y -qq --no-install-recommends -t bookworm-backports qemu-user >/dev/null
    register_binfmt
    in_chroot apt-get install -y -qq --no-install-recommends wine64 wine32:i386 wine fonts-wqy-microhei locales >/dev/null
    # Wine takes a program's system language from LANG, for the locales the
    # C library has: those the tests run in.
    printf '%s.UTF-8 UTF-8\n' en_US zh_CN zh_TW zh_SG de_DE | $SUDO tee "$chroot_dir/etc/locale.gen" >/dev/null
    in_chroot locale-gen >/dev/null
    in_chroot apt-get clean
    $SUDO touch "$chroot_dir/.bench-ready"
    echo "bench32: chroot ready in $(( $(date +%s) - t0 )) s"
  fi
  flock -u 8
}

# The environment a Windows program gets: the prefix, the display, the
# language and the test settings of the caller.
wine_env() {
  local v
  printf '%s\n' PATH=/usr/bin:/bin HOME=/root "WINEPREFIX=$prefix" "WINEDEBUG=${WINEDEBUG:--all}" \
    "WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
  for v in DISPLAY LANG LC_ALL SETUP_SOURCE_DIR SETUP_BINARY_DIR; do
    [ -n "${!v:-}" ] && echo "$v=${!v}"
  done
  env | grep -E '^(GTEST_|SETUP_TEST_)' || true
}

wine_in_chroot() { # program args...
  local IFS=$'\n'
  local envs=($(wine_env))
  unset IFS
  # The caller's folder, where the chroot has it (this tree), stays current.
  local cwd=/
  case "$PWD/" in "$root"/*) cwd=$PWD ;; esac
  exec $SUDO chroot "$chroot_dir" env -i -C "$cwd" "${envs[@]}" /usr/lib/wine/wine64 "$@"
}

server() { # wineserver args
  $SUDO chroot "$chroot_dir" env -i PATH=/usr/bin:/bin HOME=/root WINEPREFIX="$prefix" \
    /usr/lib/wine/wineserver "$@"
}

ensure_prefix() {
  [ -f "$prefix/.bench-ready" ] && return 0
  mkdir -p "$state"
  exec 9>"$state/.prefix32.lock"; flock 9
  if [ ! -f "$prefix/.bench-ready" ]; then
    ( wine_in_chroot wineboot.exe -i ) >/dev/null 2>&1 || true
    server -w
    # Dialogs show Chinese text in a CJK font.
    ( wine_in_chroot regedit.exe "Z:$root/cmake/wine-fonts.reg" ) >/dev/null 2>&1 || true
    server -w
    [ -f "$prefix/drive_c/windows/syswow64/kernel32.dll" ] || { echo "bench32: could not create $prefix" >&2; exit 1; }
    touch "$prefix/.bench-ready"
  fi
  flock -u 9
}

start() {
  setup
  mount_system
  mount_tree
  ensure_prefix
  server -p 2>/dev/null || true
  # Wine's services and the desktop process, started detached from any
  # pipe of the caller (see wine-prefix.sh).
  ( setsid bash "$0" wine cmd.exe /c exit </dev/null >/dev/null 2>&1 ) || true
  if [ -n "${DISPLAY:-}" ]; then
    setsid bash "$0" wine explorer.exe /desktop </dev/null >/dev/null 2>&1 &
    sleep 1
  fi
}

# Other trees may use the chroot at the same time: only this tree's server
# and mount go; the system mounts stay until `remove`.
stop() {
  if [ -d "$chroot_dir/usr/lib/wine" ] && mountpoint -q "$chroot_dir$root" 2>/dev/null; then
    server -k >/dev/null 2>&1 || true
    $SUDO umount -l "$chroot_dir$root" 2>/dev/null || true
  fi
}

case "${1:-}" in
  setup) setup ;;
  start) start ;;
  run|wine) shift; mountpoint -q "$chroot_dir$root" || { mount_system; mount_tree; }
            ensure_prefix; wine_in_chroot "$@" ;;
  stop) stop ;;
  remove) stop; unmount_all; $SUDO rm -rf --one-file-system "$chroot_dir" ;;
  *) echo "usage: $0 setup|start|run PROG [ARGS]|wine ARGS|stop|remove" >&2; exit 2 ;;
esac
