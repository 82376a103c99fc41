#!/usr/bin/env bash
# Builds Tidewren and starts it.
#   scripts/run.sh           starts the transponder simulator in the background and the tool connected
#                            to the simulator's pseudo-terminal; the simulator ends with the tool
#   scripts/run.sh DEVICE    starts the tool with DEVICE (e.g. /dev/ttyUSB0) in its port list
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWREN_TESTS=OFF -DTIDEWREN_BENCH=OFF >/dev/null
cmake --build "$build"

if [ $# -gt 0 ]; then
  exec "$build/ui/tidewren" --port "$1"
fi

sim_out=$(mktemp)
"$build/sim/tidewren-sim" --ignore-stdin </dev/null >"$sim_out" &
sim_pid=$!
tool_pid=""
cleanup() {
  [ -n "$tool_pid" ] && kill "$tool_pid" 2>/dev/null || true
  kill "$sim_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -f "$sim_out"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The simulator's first line is the pseudo-terminal's path; give it ten seconds to come up.
pty=""
for _ in $(seq 100); do
  pty=$(head -n 1 "$sim_out")
  [ -n "$pty" ] && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ -z "$pty" ]; then
  echo "The transponder simulator did not start." >&2
  exit 1
fi
echo "Transponder simulator on $pty"
# In the background and waited for, so that Ctrl-C or a kill of this script ends both programs at once.
"$build/ui/tidewren" --port "$pty" --connect &
tool_pid=$!
wait "$tool_pid"
