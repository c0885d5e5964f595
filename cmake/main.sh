#!/usr/bin/env bash
# The main job: installs what is missing, builds the three presets and says
# where the engines and the authoring tool landed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash cmake/setup.sh
for preset in native win64 win32; do
  cmake --preset $preset >/dev/null
  cmake --build --preset $preset -j"$(nproc)" >/dev/null
done
echo "32-bit engine (shipping): $root/build/win32/bin/setup.exe"
echo "64-bit engine (tests):    $root/build/win64/bin/setup.exe"
for tool in build/native/bin/setupkit build/win64/bin/setupkit.exe; do
  [ -f "$tool" ] && echo "authoring tool:           $root/$tool"
done
exit 0
