# Check results of a test script (sourced): pass/fail print a line each and fail
# counts; finish NAME prints the summary and gives the script's status.
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
finish() {
  if [ "$failures" -eq 0 ]; then
    echo "all $1 checks passed"
  else
    echo "$failures $1 check(s) failed"
  fi
  [ "$failures" -eq 0 ]
}
