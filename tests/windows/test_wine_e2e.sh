#!/usr/bin/env bash
# The Windows tidewren-cli.exe under Wine against the Linux tidewren-sim, through the Windows ports COM7
# and COM12 that Wine maps to the simulator's pseudo-terminal, at the real baud rate: a read, a verified
# write, a firmware update; the "On the air" window listening to NMEA over UDP sent from Linux; then the
# register synced to a PostgreSQL server of the test's own over TCP with TLS (sslmode=verify-full against
# a test CA). Every step is bounded.
#
# Usage: test_wine_e2e.sh BUILD SIM   (BUILD: the Windows build folder; SIM: the Linux tidewren-sim)
# Needs scripts/windows/wine-env.sh sourced (scripts/windows/test.sh does so).
set -euo pipefail
build="$(cd "$1" && pwd)"
sim="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
cli="$build/cli/tidewren-cli.exe"
: "${WINEPREFIX:?source scripts/windows/wine-env.sh first}"

work="$(mktemp -d)"
chmod 755 "$work"
sim_pid=""
source "$(dirname "$0")/pg-tls.sh"
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  pg_tls_stop
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/report.sh"
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# The settings and register of every run below: a folder of the test's own.
export TIDEWREN_HOME="$(winpath "$work/home")"
mkdir -p "$work/home"

# Runs the Windows tool, bounded; its output in $work/out and $work/err, its exit code in $exit_code.
run_cli() {
  exit_code=0
  timeout 120 wine "$cli" "$@" >"$work/out" 2>"$work/err" </dev/null || exit_code=$?
  tr -d '\r' <"$work/out" >"$work/out.txt"
  tr -d '\r' <"$work/err" >"$work/err.txt"
}
expect() {  # NAME EXIT TEXT...: the last run ended with EXIT and printed every TEXT
  local name="$1" want="$2" text
  shift 2
  if [ "$exit_code" != "$want" ]; then
    fail "$name: exit $exit_code, expected $want"
    sed 's/^/     | /' "$work/out.txt" "$work/err.txt" | tail -20
    return
  fi
  for text in "$@"; do
    if ! grep -qF -- "$text" "$work/out.txt" "$work/err.txt"; then
      fail "$name: did not say \"$text\""
      sed 's/^/     | /' "$work/out.txt" "$work/err.txt" | tail -20
      return
    fi
  done
  pass "$name"
}

# The simulator at the real baud rate; its first line is the pseudo-terminal's path.
start_sim() {
  rm -f "$work/sim.out"
  mkfifo "$work/sim.in" 2>/dev/null || true
  "$sim" --state "$work/state.json" "$@" <"$work/sim.in" >"$work/sim.out" 2>"$work/sim.err" &
  sim_pid=$!
  exec 7>"$work/sim.in"  # the simulator runs until its input ends
  local i
  for i in $(seq 100); do
    [ -s "$work/sim.out" ] && break
    sleep 0.1
  done
  pty="$(head -n1 "$work/sim.out")"
  [ -n "$pty" ] || { echo "tidewren-sim did not come up"; cat "$work/sim.err"; exit 1; }
  tidewren_map_com 7 "$pty"
}
stop_sim() {
  exec 7>&-
  stop_within "$sim_pid" 10
  sim_pid=""
}
sim_state() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$work/state.json" "$1"; }

start_sim --mmsi 211000111 --name "WINE LIGHT" --serial SN-WINE

run_cli read --port COM7
expect "read through COM7" 0 "AtoN reading OK !" "211000111" "WINE LIGHT" "SN-WINE"

run_cli write --port COM7 --mmsi 992111222 --name "east pier" --type 12 --interval 3 --utc-minute 2 --slot 300
expect "verified write through COM7" 0 "AtoN successfully programmed !"
if [ "$(sim_state mmsi)" = 992111222 ] && [ "$(sim_state name)" = "EAST PIER" ]; then
  pass "the simulator holds what was written"
else
  fail "the simulator holds mmsi $(sim_state mmsi), name $(sim_state name)"
fi

"$sim" --make-update "$work/update.qbc" --size 5000 --version 3.1.4 >/dev/null
run_cli update --port COM7 "$(winpath "$work/update.qbc")"
expect "firmware update through COM7" 0 "Update firmware version: 3.1.4" "Update successfully finished."
if [ "$(sim_state sw_version)" = 3.1.4 ]; then pass "the simulator runs 3.1.4"; else fail "the simulator runs $(sim_state sw_version)"; fi

run_cli read --port COM9
expect "a port that does not exist" 3 "COM9" "no such port"

# Past COM9 Windows opens a port only by its device name (\\.\COM12); the tool adds it.
tidewren_map_com 12 "$pty"
run_cli read --port COM12
expect "read through COM12" 0 "AtoN reading OK !" "992111222"
run_cli write --port COM12 --mmsi 992111333 --name "west pier" --type 12 --interval 3 --utc-minute 2 --slot 300
expect "verified write through COM12" 0 "AtoN successfully programmed !"
if [ "$(sim_state mmsi)" = 992111333 ]; then pass "the simulator holds what was written through COM12"; else fail "the simulator holds mmsi $(sim_state mmsi)"; fi
# The window and the command line list ports through one function. Wine lists a mapped port that its
# registry names, from the next start of its services on.
timeout 60 wine reg add 'HKLM\Software\Wine\Ports' /v COM12 /t REG_SZ /d "$pty" /f >/dev/null 2>&1 || true
wineserver -k 2>/dev/null || true
timeout 60 wineserver -w || true
run_cli ports
expect "COM12 is listed" 0 "COM12"
stop_sim

# NMEA over UDP from Linux into the "On the air" window of the Windows build.
udp_port=$((20000 + RANDOM % 20000))
python3 "$(dirname "$0")/send_msg21.py" "$udp_port" 992111777 "WINE UDP" 60 &
sender_pid=$!
exit_code=0
TIDEWREN_TEST_UDP_PORT=$udp_port QT_QPA_PLATFORM=offscreen timeout 120 wine "$build/tests/ui/tidewren_ui_tests.exe" \
  --gtest_filter=AirUdp.AFeedFromAnotherProgramFeedsTheView >"$work/out" 2>&1 </dev/null || exit_code=$?
kill "$sender_pid" 2>/dev/null || true
tr -d '\r' <"$work/out" >"$work/out.txt"
: >"$work/err.txt"
expect "the window hears NMEA over UDP sent from Linux" 0 "[  PASSED  ] 1 test"

run_cli history
expect "the register kept the unit's records" 0 "992111222"

# A register server of the test's own on the loopback, TLS only, with a certificate of a test CA.
pg_tls_start "$work"
server="postgresql://tidewren@localhost:$pg_port/register?sslmode=verify-full&sslrootcert=$(winpath "$pg_ca")"
run_cli register sync --register-server "$server"
expect "register sync over TLS" 0
records="$(pg_tls_sql "SELECT count(*) FROM tidewren.records")"
local_records="$(python3 -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("SELECT count(*) FROM records").fetchone()[0])' "$work/home/register.sqlite")"
if [ "$records" -ge 3 ] && [ "$records" = "$local_records" ]; then
  pass "the server holds the $records records"
else
  fail "the server holds ${records:-no} records, the register $local_records"
fi

# Without the CA, verify-full must refuse the server.
run_cli register sync --register-server "postgresql://tidewren@localhost:$pg_port/register?sslmode=verify-full&sslrootcert=$(winpath "$work/server.crt.none")"
if [ "$exit_code" = 1 ]; then pass "an unverifiable server is refused"; else fail "sync without the CA: exit $exit_code"; fi

echo "wine-e2e: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
