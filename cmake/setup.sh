#!/usr/bin/env bash
# Installs, only where missing, every Debian package the project builds and
# tests with, and unpacks the TinyXML source the two mingw builds compile.
# Safe to run again.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
pkgs=(
  cmake g++ python3 clang libclang-rt-14-dev dpkg-dev
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64 mingw-w64-tools
  wine64 xvfb x11-apps x11-utils xdotool imagemagick fonts-wqy-microhei
  libtinyxml-dev googletest libgtest-dev libbenchmark-dev
  icoutils osslsigncode liblnk-utils openssl libssl-dev locales debootstrap libxml2-utils nsis libxxhash-dev python3-yaml
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
srclist=/etc/apt/sources.list.d/debian-src.sources
need_src=0
[ -d "$here/third_party/tinyxml-src" ] && [ -f "$here/third_party/tinyxml-src/tinyxml.cpp" ] || need_src=1
if [ ${#missing[@]} -gt 0 ] || [ $need_src = 1 ]; then
  if [ $need_src = 1 ] && [ ! -f $srclist ] && [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee $srclist >/dev/null
  fi
  $SUDO apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# wine32 breaks /usr/bin/wine on this machine and cannot run anyway.
if dpkg-query -W -f='${Status}' wine32 2>/dev/null | grep -q 'install ok installed'; then
  echo "setup: wine32 is installed; it must not be (remove it with apt-get remove wine32)" >&2
  exit 1
fi
# Wine takes a process's system language from LANG, and only for a locale
# the C library has: the tests run in these.
for l in en_US zh_CN zh_TW zh_SG de_DE; do
  if ! locale -a 2>/dev/null | grep -qi "^${l}\.utf-\?8$"; then
    $SUDO sed -i "s/^# *\(${l}.UTF-8 UTF-8\)/\1/" /etc/locale.gen
    grep -q "^${l}.UTF-8 UTF-8" /etc/locale.gen || echo "${l}.UTF-8 UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
    gen=1
  fi
done
if [ "${gen:-0}" = 1 ]; then $SUDO locale-gen >/dev/null; fi
if [ $need_src = 1 ]; then
  tmp=$(mktemp -d)
  (cd "$tmp" && apt-get source -qq tinyxml >/dev/null 2>&1)
  dir=$(find "$tmp" -maxdepth 1 -type d -name 'tinyxml-*' | head -n1)
  [ -n "$dir" ] && [ -f "$dir/tinyxml.cpp" ] || { echo "setup: could not unpack the tinyxml source" >&2; exit 1; }
  mkdir -p "$here/third_party"
  rm -rf "$here/third_party/tinyxml-src"
  mv "$dir" "$here/third_party/tinyxml-src"
  rm -rf "$tmp"
fi
# The 32-bit Windows bench: a chroot with Wine's 32-bit half under qemu-user
# (created once per machine; qemu is registered again after a restart).
bash "$here/cmake/bench32.sh" setup
echo "setup: ready"
