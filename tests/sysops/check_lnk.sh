#!/usr/bin/env bash
# Reads the shortcut the Wine test wrote with lnkinfo, a reader that shares
# no code with the shell, and checks every field the test gave it.
set -euo pipefail
lnk=$1
command -v lnkinfo >/dev/null || { echo "lnkinfo (liblnk-utils) is not installed"; exit 1; }
info=$(lnkinfo "$lnk")
fail=0
expect() {  # label, exact value
  local value
  value=$(grep -m1 -E "^[[:space:]]*$1[[:space:]]*:" <<<"$info" | sed -E 's/^[^:]*:[[:space:]]*//')
  if [ "$value" != "$2" ]; then
    echo "lnkinfo: $1 is '$value', expected '$2'"
    fail=1
  fi
}
expect "Local path" 'C:\Program Files\Checked\checked.exe'
expect "Working directory" 'C:\Program Files\Checked'
expect "Command line arguments" '--from-test'
expect "Icon location" 'C:\Program Files\Checked\checked.ico'
expect "Icon index" '4'
# The show command sits at offset 60 of the header (lnkinfo 20181227 does
# not print it correctly): SW_SHOW is 5.
show=$(od -An -t u4 -j 60 -N 4 "$lnk" | tr -d ' ')
[ "$show" = 5 ] || { echo "show command $show, expected 5"; fail=1; }
[ $fail = 0 ] && echo "lnkinfo agrees with every field"
exit $fail
