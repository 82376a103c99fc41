#!/usr/bin/env bash
# Prints the windows as a screen reader finds them: each window's accessibility tree and its tab order,
# run offscreen. With --read the main window first reads a station from the simulator, so its fields
# show values. scripts/a11y_tree.sh [--read] [main|terminal|air|password|firmware ...]
# The helper is built in $TIDEWREN_A11Y_BUILD (default build/a11y-tree).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TIDEWREN_A11Y_BUILD:-build/a11y-tree}
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWREN_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target tidewren_a11y_tree >/dev/null
QT_QPA_PLATFORM=offscreen "$build/tests/ui/tidewren_a11y_tree" "$@" 2> >(grep -v -e XDG_RUNTIME_DIR -e propagateSizeHints >&2)
