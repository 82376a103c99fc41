#!/usr/bin/env bash
# Builds the benchmarks in a Release tree, runs each of them and prints the project's figures as a
# Markdown table on standard output; the benchmarks' own output goes to standard error.
#
#   bench/run_all.sh [--quick] [--build DIR]
#     --quick      skip the 512 KiB firmware update, which alone takes about five minutes of wire time
#     --build DIR  the Release build folder (default build/bench)
#
# The read job, the verified write, the command line's read and the firmware update run against
# tidewren-sim pacing its line at 19200 baud, so they take real time; on a loaded machine their ratios to
# the wire time get worse, not better.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
build=build/bench
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --build)
      [ $# -ge 2 ] || { echo "run_all.sh: --build needs a folder" >&2; exit 2; }
      build=$2
      shift
      ;;
    -h | --help)
      sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *)
      echo "run_all.sh: unknown option \"$1\" (try --help)" >&2
      exit 2
      ;;
  esac
  shift
done

scripts/deps.sh
# Taken before the build: the figures belong to the tree that was built, not to a later commit.
commit=$(git rev-parse --short HEAD 2>/dev/null || echo "unknown")
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWREN_TESTS=OFF -DTIDEWREN_BENCH=ON \
  -DTIDEWREN_SANITIZE=OFF -DTIDEWREN_FUZZ=OFF >/dev/null
cmake --build "$build" --target tidewren_bench_core tidewren_bench_link tidewren_bench_write tidewren_bench_ui \
  tidewren_bench_flood tidewren_bench_fw tidewren_bench_cli tidewren_bench_listen tidewren_bench_register >&2

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# run NAME BINARY [ARGS...]: one benchmark binary, its results as JSON in $out/NAME.json.
run() {
  local name=$1
  shift
  echo "== $name" >&2
  "$@" --benchmark_out="$out/$name.json" --benchmark_out_format=json >&2
}

run core "$build/bench/tidewren_bench_core"
run read "$build/bench/link/tidewren_bench_link"
run write "$build/bench/link/tidewren_bench_write"
run cli "$build/bench/cli/tidewren_bench_cli"
run listen "$build/bench/cli/tidewren_bench_listen"
run register "$build/bench/register/tidewren_bench_register"
QT_QPA_PLATFORM=offscreen run terminal "$build/bench/ui/tidewren_bench_ui"
QT_QPA_PLATFORM=offscreen run flood "$build/bench/ui/tidewren_bench_flood"
run fw64 "$build/bench/fw/tidewren_bench_fw" --benchmark_filter='BM_Update/64/'
if [ "$quick" -eq 0 ]; then
  run fw512 "$build/bench/fw/tidewren_bench_fw" --benchmark_filter='BM_Update/512/'
fi

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
echo "Measured $(date +%Y-%m-%d) at commit $commit on ${cpu:-an unknown CPU}, $(nproc) cores, Release build."
echo

# Google Benchmark writes one JSON key per line; that is all this reader relies on, so it needs no JSON
# tool beyond awk.
cat "$out"/*.json | awk -v quick="$quick" '
  # Each file opens with the machine description, whose numbers belong to no benchmark.
  /"context": / {
    name = ""
    next
  }
  /"name": / {
    name = $0
    sub(/^[^:]*: "/, "", name)
    sub(/",?[[:space:]]*$/, "", name)
    next
  }
  /"error_message": / {
    msg = $0
    sub(/^[^:]*: "/, "", msg)
    sub(/",?[[:space:]]*$/, "", msg)
    error[name] = msg
    next
  }
  /"time_unit": / {
    unit = $0
    sub(/^[^:]*: "/, "", unit)
    sub(/",?[[:space:]]*$/, "", unit)
    time_unit[name] = unit
    next
  }
  name != "" && /^[[:space:]]*"[A-Za-z_0-9]+": -?[0-9]/ {
    key = $1
    gsub(/[":]/, "", key)
    value = $2
    sub(/,$/, "", value)
    v[name, key] = value + 0
    seen[name] = 1
  }
  # The first benchmark whose name starts with the prefix; empty when none ran.
  function find(prefix,   n) {
    for (n in seen) if (index(n, prefix) == 1) return n
    for (n in error) if (index(n, prefix) == 1) return n
    return ""
  }
  function failed(n) {
    return n == "" ? "not run" : (n in error ? "failed: " error[n] : "")
  }
  function register_row(prefix, label,   n, why) {
    n = find(prefix)
    why = failed(n)
    if (why != "") printf "| %s | %s | | |\n", label, why
    else printf "| %s | %.2f ms | | |\n", label, ns(n) / 1e6
  }
  # Time per call in nanoseconds, whatever unit the benchmark reported.
  function ns(n,   u) {
    u = time_unit[n]
    return v[n, "real_time"] * (u == "s" ? 1e9 : u == "ms" ? 1e6 : u == "us" ? 1e3 : 1)
  }
  function codec_range(pattern, label,   n, lo, hi, t, count) {
    count = 0
    for (n in seen) {
      if (n !~ pattern) continue
      t = ns(n)
      if (count == 0 || t < lo) lo = t
      if (count == 0 || t > hi) hi = t
      ++count
    }
    if (count == 0) {
      printf "| %s | not run | | |\n", label
      return
    }
    printf "| %s | %.0f to %.0f ns per call (%d benchmarks) | | |\n", label, lo, hi, count
  }
  function flood_row(prefix, label,   n, why) {
    n = find(prefix)
    why = failed(n)
    if (why != "") {
      printf "| %s | %s | | |\n", label, why
      return
    }
    printf "| %s | %.0f lines/s; resident %.0f, %.0f, %.0f, %.0f MiB at 0, 10, 20, 30 s | | |\n", label,
           v[n, "lines_per_s"], v[n, "rss_start_mib"], v[n, "rss_10s_mib"], v[n, "rss_20s_mib"], v[n, "rss_30s_mib"]
  }
  function update_row(prefix, label,   n, why) {
    n = find(prefix)
    why = failed(n)
    if (why != "") {
      printf "| %s | %s | | |\n", label, why
      return
    }
    printf "| %s | %.1f s (%.0f bytes, %d blocks) | %.1f s | wire/actual %.3f |\n", label,
           v[n, "transfer_s"], v[n, "bytes"], v[n, "blocks"], v[n, "wire_s"], v[n, "wire_per_actual"]
  }
  END {
    print "| Benchmark | Measured | Wire time | Ratio |"
    print "|---|---|---|---|"

    n = find("BM_ReadJobAt19200Baud")
    why = failed(n)
    if (why != "") printf "| Read job at 19200 baud | %s | | |\n", why
    else printf "| Read job at 19200 baud (%.0f bytes both ways) | %.0f ms | %.0f ms | job/wire %.2f |\n",
                v[n, "bytes"], v[n, "job_ms"], v[n, "wire_ms"], v[n, "job_per_wire"]
    n = find("BM_ReadJobUnpaced")
    why = failed(n)
    if (why != "") printf "| Read job, simulator unpaced | %s | | |\n", why
    else printf "| Read job, simulator unpaced (round trips alone) | %.1f ms | | |\n", v[n, "job_ms"]

    n = find("BM_VerifiedWriteAt19200Baud")
    why = failed(n)
    if (why != "") printf "| Verified write at 19200 baud | %s | | |\n", why
    else {
      printf "| Verified write at 19200 baud (%.0f bytes both ways) | %.0f ms | %.0f ms | total/wire %.2f |\n",
             v[n, "bytes"], v[n, "total_ms"], v[n, "wire_ms"], v[n, "total_per_wire"]
      printf "| Verified write: the write job, delete step included | %.0f ms | %.0f ms | write/wire %.2f |\n",
             v[n, "write_ms"], v[n, "write_wire_ms"], v[n, "write_ms"] / v[n, "write_wire_ms"]
      printf "| Verified write: the read-back of AID, ACF, ACG, CBR | %.0f ms | %.0f ms | read-back/wire %.2f |\n",
             v[n, "readback_ms"], v[n, "readback_wire_ms"], v[n, "readback_ms"] / v[n, "readback_wire_ms"]
    }
    n = find("BM_VerifiedWriteUnpaced")
    why = failed(n)
    if (why != "") printf "| Verified write, simulator unpaced | %s | | |\n", why
    else printf "| Verified write, simulator unpaced (round trips alone) | %.1f ms (write %.1f, read-back %.1f) | | |\n",
                v[n, "total_ms"], v[n, "write_ms"], v[n, "readback_ms"]

    n = find("BM_CliReadAt19200Baud")
    why = failed(n)
    if (why != "") printf "| Command line read at 19200 baud, start to exit | %s | | |\n", why
    else {
      printf "| Command line read at 19200 baud, start to exit (%.0f bytes both ways) | %.0f ms (%.0f to %.0f; %.0f outside the dialogue) | %.0f ms | command/wire %.2f |\n",
             v[n, "bytes"], v[n, "command_ms"], v[n, "command_min_ms"], v[n, "command_max_ms"], v[n, "outside_ms"],
             v[n, "wire_ms"], v[n, "command_per_wire"]
      printf "| Command line read with the former fixed 100 ms wait before exit (computed) | %.0f ms | %.0f ms | command/wire %.2f |\n",
             v[n, "old_ms"], v[n, "wire_ms"], v[n, "old_per_wire"]
    }
    n = find("BM_CliReadUnpaced")
    why = failed(n)
    if (why != "") printf "| Command line read, simulator unpaced | %s | | |\n", why
    else printf "| Command line read, simulator unpaced (start-up, port and round trips) | %.1f ms (%.1f to %.1f) | | |\n",
                v[n, "command_ms"], v[n, "command_min_ms"], v[n, "command_max_ms"]
    n = find("BM_CliHelp")
    why = failed(n)
    if (why != "") printf "| Command line start-up and exit alone (--help) | %s | | |\n", why
    else printf "| Command line start-up and exit alone (--help) | %.1f ms (%.1f to %.1f) | | |\n",
                v[n, "command_ms"], v[n, "command_min_ms"], v[n, "command_max_ms"]

    n = find("BM_ListenSideBySide")
    why = failed(n)
    if (why != "") printf "| listen --json beside gpsdecode -j, one pseudo-terminal feed | %s | | |\n", why
    else printf "| listen --json beside gpsdecode -j, %.0f messages through a pseudo-terminal (median of 3 each) | %.0f messages/s (%.0f to %.0f); gpsdecode %.0f (%.0f to %.0f) | | tidewren/gpsdecode %.2f |\n",
                v[n, "messages"], v[n, "tidewren_per_s"], v[n, "tidewren_min_per_s"], v[n, "tidewren_max_per_s"],
                v[n, "gpsdecode_per_s"], v[n, "gpsdecode_min_per_s"], v[n, "gpsdecode_max_per_s"],
                v[n, "tidewren_over_gpsdecode"]

    n = find("BM_RegisterOpenFirstQuery")
    why = failed(n)
    if (why != "") printf "| Unit register, 100,000 records: open and first query | %s | | |\n", why
    else printf "| Unit register, 100,000 records (%.0f MiB, %.0f units): open and first query, every page checked | %.0f ms (the check alone %.0f ms) | | |\n",
                v[n, "file_mib"], v[n, "units"], ns(n) / 1e6, ns(find("BM_RegisterQuickCheck")) / 1e6
    register_row("BM_RegisterAddOne", "Unit register: add one record, synced to disk")
    register_row("BM_RegisterUnits", "Unit register: list every unit")
    register_row("BM_RegisterUnitHistory", "Unit register: the history of one unit (50 records)")
    register_row("BM_RegisterHolderOf", "Unit register: which unit holds an MMSI")

    update_row("BM_Update/64/", "Firmware update, 64 KiB at 19200 baud")
    if (quick == 0) update_row("BM_Update/512/", "Firmware update, 512 KiB at 19200 baud")
    else print "| Firmware update, 512 KiB at 19200 baud | skipped (--quick) | | |"

    n = find("BM_TerminalAppend")
    why = failed(n)
    if (why != "") printf "| Terminal, 200,000 lines | %s | | |\n", why
    else printf "| Terminal, 200,000 lines, keeping %.0f: cost per line | first 10,000: %.1f µs; last 10,000: %.1f µs | | last/first %.2f |\n",
                v[n, "blocks"], v[n, "first_10k_us_per_line"], v[n, "last_10k_us_per_line"], v[n, "last_over_first"]
    flood_row("BM_TerminalFlood/default", "Window flooded through a pseudo-terminal for 30 s, TerminalLines as it comes (100,000)")
    flood_row("BM_TerminalFlood/unbounded", "The same flood with TerminalLines=0 (no limit)")

    codec_range("^BM_Analyze/", "Codec: check, classify and decode one received line")
    codec_range("^BM_(Set|Del|Query)", "Codec: build one query or command sentence")
  }
'
