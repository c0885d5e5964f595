#!/usr/bin/env bash
# Runs a Windows program of the 32-bit build on the 32-bit bench (a chroot
# with Wine's 32-bit half under qemu-user; see bench32.sh) in the build
# tree's own prefix. CTest calls this as the emulator.
exec bash "$(dirname "$0")/bench32.sh" run "$@"
