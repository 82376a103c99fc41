#!/usr/bin/env bash
# Builds Tidewren for Windows with MinGW-w64 and tests it under Wine: the toolchain (once, cached), the
# programs and tests, the tests that run inside Windows programs (core, register on SQLite, windows on the
# offscreen platform), the Windows command-line tool against the Linux simulator through a Wine COM port
# and against a PostgreSQL server over TLS, and the installer (for the user and for everyone) and the
# portable ZIP installed, used and uninstalled.
#
# Wine runs in a prefix of the test's own under build/, never the user's ~/.wine: registry, settings and
# register of the tests stay there.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
started=$SECONDS

cache="$(scripts/windows/toolchain.sh | tail -n1)"
scripts/deps.sh
source scripts/windows/wine-env.sh "$cache" "$repo/build/wine"

build=build/windows
say() { printf '== %s (%d s)\n' "$*" "$((SECONDS - started))"; }

say "configure"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$cache/prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v wine)" -DTIDEWREN_BENCH=OFF >/dev/null
say "build"
cmake --build "$build"

# One test process at a time: with two, Wine now and then leaves a finished test process hanging at exit.
say "tests under Wine"
ctest --test-dir "$build" --output-on-failure -j1 --timeout 300

# The Linux simulator that the Windows programs talk to.
host=build/release
if [ ! -x "$host/sim/tidewren-sim" ]; then
  cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWREN_TESTS=OFF -DTIDEWREN_BENCH=OFF >/dev/null
fi
cmake --build "$host" --target tidewren-sim >/dev/null

say "end to end under Wine"
timeout --kill-after=10 1200 tests/windows/test_wine_e2e.sh "$build" "$host/sim/tidewren-sim"

say "installer and portable ZIP"
installer="$(scripts/windows/package.sh "$build" | tail -n1)"
# What ships, as the portable ZIP holds it, names no folder of this machine that a program could read.
shipped="$(mktemp -d)"
(cd "$shipped" && python3 -m zipfile -e "${installer%.exe}.zip" .)
tests/windows/test_no_build_paths.sh "$shipped"
rm -rf "$shipped"
timeout --kill-after=10 1200 tests/windows/test_installer.sh "$installer" "$host/sim/tidewren-sim"

say "Windows: every test passed"
