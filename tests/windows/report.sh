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

# Ends a background process within SECONDS: a wineserver started meanwhile inherits the descriptors open
# at its start (the simulator's input among them), so an input that is closed here may never reach its
# end; the process is then ended by signal, never waited for without bound.
stop_within() {
  local pid="$1" seconds="$2" i
  for i in $(seq $((seconds * 10))); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
