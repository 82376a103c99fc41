#!/usr/bin/env bash
# Builds, once, what the Windows build of Tidewren needs and Debian does not package for MinGW-w64:
# Qt 6.4.2 (qtbase from Debian's source package, Serial Port, SVG and Charts from shared/deps), OpenSSL,
# SQLite, libpq, libsodium and GoogleTest. Everything lands in one cache folder named after the versions,
# outside the work tree; a second run finds it and does nothing.
#
# Prints the cache folder as its last line, so callers can take it with `tail -n1`.
#
# Under Wine, Qt Serial Port's Windows backend never sees bytes arriving from a pseudo-terminal: it waits
# for them with WaitCommEvent, which Wine does not complete there, and clear() cancels the pending read
# with PURGE_RXABORT. The step "serialport-wine" therefore also builds a variant of the module, from the
# same source, that starts its overlapped read without WaitCommEvent (with Qt's time-outs that read returns
# at once with whatever has arrived, so the variant polls) and purges without aborting the read. Only the
# tests under Wine load it; the installer ships the module unchanged.
set -euo pipefail

repo="$(cd "$(dirname "$0")/../.." && pwd)"
deps="${TIDEWREN_DEPS:-$repo/../shared/deps}"

qt_version=6.4.2
# Bump the last part whenever a step below changes what it builds.
key="qt${qt_version}-mingw-gcc12-1"
home="${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}"
cache="${TIDEWREN_WIN_CACHE:-${XDG_CACHE_HOME:-$home/.cache}/tidewren/windows-$key}"
prefix="$cache/prefix"
wine_serial="$cache/wine-serialport"
work="$cache/work"
stamps="$cache/stamps"
host=x86_64-w64-mingw32
jobs="$(nproc)"

say() { printf '%s\n' "$*" >&2; }

started_all=$SECONDS

# Runs step NAME once: a step that failed or was stopped runs again from its start next time.
built=0
step() {
  local name="$1"
  shift
  if [ -f "$stamps/$name" ]; then
    return 0
  fi
  built=1
  say "== $name"
  local started=$SECONDS
  "$@"
  echo "$((SECONDS - started))" >"$stamps/$name"
  say "== $name: $((SECONDS - started)) s"
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
  local packages=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    wine wine64 nsis dpkg-dev tcl perl python3 bison flex cmake ninja-build pkg-config autoconf automake libtool
    qt6-base-dev qt6-base-dev-tools qt6-base-private-dev
  )
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
  done
  # Debian's source packages: a deb-src line of our own when the machine has none.
  local need_src=0
  apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Package:' || need_src=1
  if [ "$need_src" -eq 1 ]; then
    as_root tee /etc/apt/sources.list.d/tidewren-src.sources >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  fi
  if [ ${#missing[@]} -gt 0 ] || [ "$need_src" -eq 1 ]; then
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -qq
    [ ${#missing[@]} -eq 0 ] || as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

# Unpacks Debian's source package PKG into $work/PKG, trying its newest version first: a mirror's
# index may name a version whose files it does not hold yet.
fetch_source() {
  local pkg="$1" dir="$work/src-$1" version
  rm -rf "$dir" && mkdir -p "$dir"
  for version in $(apt-cache showsrc "$pkg" | awk '/^Version:/ {print $2}' | sort -rV | uniq); do
    if (cd "$dir" && apt-get source -qq "$pkg=$version" >/dev/null 2>&1); then
      find "$dir" -mindepth 1 -maxdepth 1 -type d -print -quit
      return 0
    fi
    rm -rf "${dir:?}"/*
  done
  say "cannot fetch Debian's source of $pkg"
  return 1
}

write_toolchain_file() {
  cat >"$cache/mingw.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $host-gcc-posix)
set(CMAKE_CXX_COMPILER $host-g++-posix)
set(CMAKE_RC_COMPILER $host-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$host $prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
}

build_openssl() {
  local src
  src="$(fetch_source openssl)"
  (cd "$src" &&
    ./Configure mingw64 shared no-tests --cross-compile-prefix=$host- \
      --prefix="$prefix" --libdir=lib >/dev/null &&
    make -s -j"$jobs" build_libs >/dev/null &&
    make -s install_dev install_runtime_libs >/dev/null)
}

build_sqlite() {
  local src
  src="$(fetch_source sqlite3)"
  # The amalgamation is generated with the build machine's compiler and tclsh, then compiled for Windows.
  (cd "$src" && ./configure >/dev/null && make -s sqlite3.c >/dev/null &&
    $host-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_UNLOCK_NOTIFY \
      -DSQLITE_ENABLE_FTS5 -c sqlite3.c -o sqlite3.o &&
    $host-ar rcs "$prefix/lib/libsqlite3.a" sqlite3.o &&
    install -m644 sqlite3.h sqlite3ext.h "$prefix/include/")
}

build_libsodium() {
  local src
  src="$(fetch_source libsodium)"
  # Debian's source is the release's git tree, without a generated configure.
  (cd "$src" && { [ -x configure ] || autoreconf -fi >/dev/null 2>&1; } &&
    CC=$host-gcc-posix ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static \
      --disable-dependency-tracking >/dev/null &&
    make -s -j"$jobs" >/dev/null && make -s install >/dev/null)
}

build_libpq() {
  local src
  src="$(fetch_source postgresql-15)"
  (cd "$src" &&
    CC=$host-gcc-posix ./configure --host=$host --prefix="$prefix" --without-readline --without-zlib \
      --without-icu --with-openssl --with-includes="$prefix/include" --with-libraries="$prefix/lib" >/dev/null &&
    make -s -C src/include >/dev/null &&
    make -s -j"$jobs" -C src/interfaces/libpq >/dev/null &&
    make -s -C src/interfaces/libpq install >/dev/null &&
    make -s -C src/include install >/dev/null)
  # PostgreSQL names the DLL's import library libpq.a.
  test -f "$prefix/lib/libpq.a" -a -f "$prefix/bin/libpq.dll"
  test -f "$prefix/lib/pkgconfig/libpq.pc"
}

build_googletest() {
  local src
  src="$(fetch_source googletest)"
  cmake -S "$src" -B "$work/build-googletest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$cache/mingw.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$work/build-googletest" >/dev/null
  cmake --install "$work/build-googletest" >/dev/null
}

build_qtbase() {
  local src
  src="$(fetch_source qt6-base)"
  # Only what Tidewren uses: widgets, SQL (SQLite and PostgreSQL), Qt Test and the offscreen platform for
  # the tests. No OpenGL, Vulkan, D-Bus, network or print support, no Direct2D. The DirectWrite 3 font
  # database goes with Direct2D: QtGui builds it only with both, while the Windows platform plugin asks
  # for it with DirectWrite 3 alone and would not link.
  cmake -S "$src" -B "$work/build-qtbase" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$cache/mingw.cmake" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF -DFEATURE_dbus=OFF -DFEATURE_network=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_sql_odbc=OFF -DFEATURE_sql_mysql=OFF -DFEATURE_sql_ibase=OFF -DFEATURE_sql_oci=OFF \
    -DFEATURE_sql_db2=OFF -DFEATURE_sql_sqlite2=OFF -DFEATURE_sql_tds=OFF \
    -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=ON -DFEATURE_sql_psql=ON \
    -DSQLite3_INCLUDE_DIR="$prefix/include" -DSQLite3_LIBRARY="$prefix/lib/libsqlite3.a" \
    -DPostgreSQL_INCLUDE_DIR="$prefix/include" \
    -DPostgreSQL_LIBRARY="$prefix/lib/libpq.a" \
    -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_doubleconversion=OFF >"$work/qtbase-configure.log"
  cmake --build "$work/build-qtbase" -j "$jobs" >"$work/qtbase-build.log"
  cmake --install "$work/build-qtbase" >/dev/null
}

unpack_module() {
  local name="$1"
  local archive="$deps/$name-everywhere-src-$qt_version.tar.xz"
  (cd "$deps" && grep " $name-everywhere-src-$qt_version.tar.xz\$" SHA256SUMS | sha256sum -c --quiet - >&2)
  tar -C "$work" -xJf "$archive"
  echo "$work/$name-everywhere-src-$qt_version"
}

build_module() {
  local name="$1" src
  src="$(unpack_module "$name")"
  "$prefix/bin/qt-cmake" -S "$src" -B "$work/build-$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF >"$work/$name-configure.log"
  cmake --build "$work/build-$name" -j "$jobs" >"$work/$name-build.log"
  cmake --install "$work/build-$name" >/dev/null
}

build_serialport_wine() {
  local src="$work/serialport-wine"
  rm -rf "$src"
  mv "$(unpack_module qtserialport)" "$src"
  local file="$src/src/serialport/qserialport_win.cpp"
  python3 - "$file" <<'EOF'
import sys
path = sys.argv[1]
text = open(path).read()
def replace(old, new):
    global text
    if text.count(old) != 1:
        sys.exit(f"qserialport_win.cpp: expected once: {old!r}")
    text = text.replace(old, new)
# Read at once instead of waiting for a comm event that Wine never signals on a pseudo-terminal.
replace("""    ::ZeroMemory(&communicationOverlapped, sizeof(communicationOverlapped));
    if (!::WaitCommEvent(handle, &triggeredEventMask, &communicationOverlapped)) {""",
"""    return startAsyncRead();
    ::ZeroMemory(&communicationOverlapped, sizeof(communicationOverlapped));
    if (!::WaitCommEvent(handle, &triggeredEventMask, &communicationOverlapped)) {""")
# Keep the pending read when the input is cleared; only the buffered bytes go.
replace("flags |= PURGE_RXABORT | PURGE_RXCLEAR;", "flags |= PURGE_RXCLEAR;")
open(path, "w").write(text)
EOF
  "$prefix/bin/qt-cmake" -S "$src" -B "$work/build-serialport-wine" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF >"$work/serialport-wine-configure.log"
  cmake --build "$work/build-serialport-wine" -j "$jobs" >"$work/serialport-wine-build.log"
  cp "$work/build-serialport-wine/bin/Qt6SerialPort.dll" "$wine_serial/"
}

# The packages are checked on every run: a machine may have the cache and lack Wine.
install_packages
mkdir -p "$prefix" "$work" "$stamps" "$wine_serial"

step toolchain-file write_toolchain_file
step openssl build_openssl
step sqlite build_sqlite
step libsodium build_libsodium
step libpq build_libpq
step googletest build_googletest
step qtbase build_qtbase
step qtserialport build_module qtserialport
step qtsvg build_module qtsvg
step qtcharts build_module qtcharts
step serialport-wine-2 build_serialport_wine

rm -rf "$work"
if [ "$built" -eq 0 ]; then
  say "Windows toolchain found: $cache"
else
  say "Windows toolchain built in $((SECONDS - started_all)) s: $cache ($(du -sh "$cache" | cut -f1))"
fi
echo "$cache"
