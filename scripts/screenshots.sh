#!/usr/bin/env bash
# Renders the main window after a read against the simulator, the terminal, the password dialog and the
# firmware window (mid-transfer and its service tab) to PNG files under a virtual X server:
# scripts/screenshots.sh [OUTDIR] (default docs/screenshots).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
out=${1:-docs/screenshots}
build=build/screenshots
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWREN_BENCH=OFF >/dev/null
cmake --build "$build" --target tidewren_screenshots
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/ui/tidewren_screenshots" "$out"
