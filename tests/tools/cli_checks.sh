# The checks the setupkit command-line tests share; sourced after `kit` (the
# program) and `work` (a scratch folder) are set. Each script ends by
# printing "N passed, N failed" from `pass` and `fail`.
pass=0; fail=0
check() { # name, command...
  local name=$1; shift
  if "$@" >/dev/null 2>&1; then echo "ok   $name"; pass=$((pass+1)); else echo "FAIL $name"; fail=$((fail+1)); fi
}
run() { # expected exit code, args...: leaves $work/out and $work/err
  local want=$1; shift
  "$kit" "$@" >"$work/out" 2>"$work/err"; local rc=$?
  [ "$rc" = "$want" ]
}
