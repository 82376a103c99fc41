#!/usr/bin/env bash
# The Debian package as a user gets it: builds a Release tree and its package with CPack, unpacks the
# package into a scratch root and runs the installed programs from there.
# Usage: tests/package/test_package.sh [BUILD_DIR]     (default: build/package; kept for the next run)
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$src/build/package}"

fail() {
  echo "package test: $*" >&2
  exit 1
}

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWREN_TESTS=OFF -DTIDEWREN_BENCH=OFF \
  -DTIDEWREN_SANITIZE=OFF -DTIDEWREN_FUZZ=OFF >/dev/null
cmake --build "$build"
rm -f "$build"/tidewren_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/tidewren_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "expected one package in $build, found: ${debs[*]}"
fi
deb="${debs[0]}"

root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

for f in usr/bin/tidewren usr/bin/tidewren-cli usr/bin/tidewren-sim usr/share/applications/tidewren.desktop \
  usr/share/icons/hicolor/scalable/apps/tidewren.svg; do
  [ -f "$root/$f" ] || fail "missing /$f"
done
for p in tidewren tidewren-cli tidewren-sim; do
  [ -x "$root/usr/bin/$p" ] || fail "/usr/bin/$p is not executable"
  # An installed program must not look for libraries in the tree it was built in.
  if readelf -d "$root/usr/bin/$p" | grep -E 'R(UN)?PATH' | grep -q "$build"; then
    fail "/usr/bin/$p keeps a run path into $build"
  fi
done

[ "$(dpkg-deb -f "$deb" Package)" = tidewren ] || fail "package name is not tidewren"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"
[ -n "$(dpkg-deb -f "$deb" Section)" ] || fail "no section"
depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libqt6core6 libqt6serialport6 libqt6widgets6 libsodium23 qt6-qpa-plugins; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

# Qt is a system library: nothing from the build tree is needed to run.
help="$(env -u LD_LIBRARY_PATH "$root/usr/bin/tidewren-cli" --help)" || fail "tidewren-cli --help failed"
grep -q "Exit codes:" <<<"$help" || fail "tidewren-cli --help prints no exit codes"
env -u LD_LIBRARY_PATH "$root/usr/bin/tidewren-sim" --help >/dev/null || fail "tidewren-sim --help failed"

echo "package test passed: $(basename "$deb")"
echo "Depends: $depends"
