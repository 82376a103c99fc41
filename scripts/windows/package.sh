#!/usr/bin/env bash
# Makes the Windows packages in a Release build folder made with the Windows toolchain (as
# scripts/windows/test.sh makes build/windows): the installer tidewren-<version>-win64.exe and the portable
# tidewren-<version>-win64.zip, each with its SHA-256 beside it in <package>.sha256, as sha256sum writes
# it. Prints the installer's path last.
#
# Usage: scripts/windows/package.sh [BUILD]   (BUILD: build/windows when not given)
set -euo pipefail
build="$(cd "${1:-build/windows}" && pwd)"

# The name CPack gives the packages, from the build's own settings, so that packages of an earlier version
# left in the folder are neither taken nor checked.
name="$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
[ -n "$name" ] || { echo "package.sh: no CPACK_PACKAGE_FILE_NAME in $build/CPackConfig.cmake" >&2; exit 1; }

rm -f "$build/$name".{exe,zip}{,.sha256}
(cd "$build" && cpack -G "NSIS;ZIP" >/dev/null)
# CPack writes the sums (CPACK_PACKAGE_CHECKSUM); a sum that does not match its package is not shipped.
(cd "$build" && sha256sum --check --quiet "$name.exe.sha256" "$name.zip.sha256")

echo "$build/$name.zip"
echo "$build/$name.exe"
