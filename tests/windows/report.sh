# Sourced by the Windows test scripts: one line per check, counted, and the closing "N passed, M failed".
passes=0
failures=0
pass() {
  echo "ok   $*"
  passes=$((passes + 1))
}
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}
