#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds (default 60).
# A finding leaves its input as crash-*/leak-*/timeout-* in build/fuzz and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DTIDEWREN_FUZZ=ON -DTIDEWREN_QT=OFF -DTIDEWREN_TESTS=OFF -DTIDEWREN_BENCH=OFF >/dev/null
cmake --build "$build"

for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seeds="fuzz/seeds/${name#fuzz_}"
  echo "Fuzzing $name for ${seconds}s"
  (cd "$build" && "./fuzz/$name" -max_total_time="$seconds" -max_len=2048 -print_final_stats=1 \
    "corpus/$name" "../../$seeds" 2>&1 | tail -n 12)
done
