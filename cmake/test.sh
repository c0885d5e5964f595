#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the three presets, starts
# the two Wine test benches (64-bit, and 32-bit in its chroot), runs the
# native tests, the Wine tests of the 64-bit build and of the shipping 32-bit
# build, stops the benches and prints one summary line.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
start=$(date +%s)
bash cmake/setup.sh || exit 1
jobs=$(nproc)
for preset in native win64 win32; do
  echo "== build $preset"
  { cmake --preset $preset >build-$preset.log 2>&1 && cmake --build --preset $preset -j"$jobs" >>build-$preset.log 2>&1; } || {
    tail -n 60 build-$preset.log; echo "build of $preset failed"; rm -f build-$preset.log; echo "0 passed, 1 failed"; exit 1; }
  mv build-$preset.log build/$preset/last-build.log
done

bash cmake/wine-prefix.sh start || { echo "could not start the Wine test bench"; exit 1; }
export DISPLAY=$(bash cmake/wine-prefix.sh display)
trap 'bash cmake/bench32.sh stop; bash cmake/wine-prefix.sh stop' EXIT
bench=$(date +%s)
bash cmake/bench32.sh start || { echo "could not start the 32-bit test bench"; echo "0 passed, 1 failed"; exit 1; }
echo "32-bit bench ready in $(( $(date +%s) - bench )) s"

status=0
for preset in native win64 win32; do
  echo "== test $preset"
  rm -rf build/$preset/test-reports
  # Under Wine a program now and then dies before its first line when many
  # start at once; a test program that fails is run once more, so only a
  # failure that repeats counts.
  repeat=()
  [ $preset != native ] && repeat=(--repeat until-pass:2)
  ctest --preset $preset -j"$jobs" "${repeat[@]}" --output-junit "$root/build/$preset/ctest-junit.xml" || status=1
done
python3 cmake/summarize.py build/native build/win64 build/win32 || status=1
echo "test command took $(( $(date +%s) - start )) s"
exit $status
