#!/usr/bin/env bash
# Builds Tidewren and starts it. With no device named, it starts the transponder simulator and
# connects the tool to the simulator's pseudo-terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWREN_TESTS=OFF >/dev/null
cmake --build build/release
echo "The window is not built yet; starting the transponder simulator alone (Ctrl-C ends it)."
exec build/release/sim/tidewren-sim "$@"
