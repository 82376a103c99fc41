#!/usr/bin/env bash
# Builds, once, what the Windows build of Tidewren needs and Debian does not package for MinGW-w64: Qt
# 6.4.2's qtbase, OpenSSL, SQLite, libpq, libsodium and GoogleTest, each from Debian's own source package
# (apt-get source, checked against the archive's signed index), so a plain clone needs nothing beside it.
# Everything lands in one cache folder named after the versions, outside the work tree; a second run finds
# it and does nothing. Every source is fetched before the first long step, so a missing one stops the run
# within a minute, named.
#
# Qt's other modules are not built: the archive does not serve their sources to every machine, and the
# programs do without them (the serial port is the platform layer's own on Windows, the pictures are
# rendered at build time, the battery chart is drawn by the history window itself).
#
# Nothing of this machine may stay readable in what ships: OpenSSL's configuration, engine and module
# folders and libpq's configuration folder are Windows folders only an administrator can write, never the
# cache's own path, which on a technician's PC would be an ordinary folder on the current drive
# that any local user could create and fill (a planted openssl.cnf can load a DLL into the program).
#
# Prints the cache folder as its last line, so callers can take it with `tail -n1`.
set -euo pipefail

qt_version=6.4.2
# Bump the last part whenever a step below changes what it builds.
key="qt${qt_version}-mingw-gcc12-2"
home="${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}"
cache="${TIDEWREN_WIN_CACHE:-${XDG_CACHE_HOME:-$home/.cache}/tidewren/windows-$key}"
prefix="$cache/prefix"
work="$cache/work"
stamps="$cache/stamps"
downloads="$work/downloads"
host=x86_64-w64-mingw32
jobs="$(nproc)"
# Where the shipped libraries look for configuration at run time (see above).
win_ssl_dir="C:/Program Files/Common Files/SSL"
win_pq_dir="C:/Program Files/Common Files/PostgreSQL"
sources=(openssl sqlite3 libsodium postgresql-15 googletest qt6-base)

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

# Fetches every source package before anything is built: a name the archive's index lacks stops the run at
# once, and a download that fails stops it before the first long step, naming the packages.
fetch_sources() {
  local pkg missing=() failed=()
  for pkg in "${sources[@]}"; do
    # Not a pipe into grep -q: under pipefail its early exit would fail apt-cache with SIGPIPE.
    [[ "$(apt-cache showsrc "$pkg" 2>/dev/null)" == *$'\nVersion: '* ]] || missing+=("$pkg")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    say "Debian's archive offers no source of: ${missing[*]} (is there a deb-src entry for bookworm?)"
    return 1
  fi
  for pkg in "${sources[@]}"; do
    [ -f "$downloads/$pkg/.fetched" ] && continue
    download_source "$pkg" || failed+=("$pkg")
  done
  if [ ${#failed[@]} -gt 0 ]; then
    say "cannot fetch Debian's source of: ${failed[*]}"
    return 1
  fi
}

# Downloads Debian's source package PKG, trying its newest version first: a mirror's index may name a
# version whose files it does not hold yet.
download_source() {
  local pkg="$1" dir="$downloads/$1" version
  for version in $(apt-cache showsrc "$pkg" | awk '/^Version:/ {print $2}' | sort -rV | uniq); do
    rm -rf "$dir" && mkdir -p "$dir"
    if (cd "$dir" && timeout 600 apt-get source -qq --download-only "$pkg=$version" >/dev/null 2>&1); then
      touch "$dir/.fetched"
      return 0
    fi
  done
  rm -rf "$dir"
  return 1
}

# Unpacks the downloaded source of PKG into $work/src-PKG and prints the folder.
fetch_source() {
  local pkg="$1" dir="$work/src-$1"
  rm -rf "$dir" && mkdir -p "$dir"
  (cd "$dir" && dpkg-source -x "$downloads/$pkg"/*.dsc >/dev/null 2>&1) || {
    say "cannot unpack Debian's source of $pkg"
    return 1
  }
  find "$dir" -mindepth 1 -maxdepth 1 -type d -print -quit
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
    make -s -j"$jobs" build_libs OPENSSLDIR="$win_ssl_dir" ENGINESDIR="$win_ssl_dir/lib/engines-3" \
      MODULESDIR="$win_ssl_dir/lib/ossl-modules" >/dev/null &&
    make -s install_dev install_runtime_libs >/dev/null)
  # The folders are compiled in; make would not notice a later build without the settings above.
  if strings "$prefix/bin/libcrypto-3-x64.dll" | grep -qF "$prefix"; then
    say "libcrypto still names the cache folder"
    return 1
  fi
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
    make -s -C src/port pg_config_paths.h >/dev/null &&
    sed -i "s|\"$prefix|\"$win_pq_dir|" src/port/pg_config_paths.h &&
    ! grep -qF "$prefix" src/port/pg_config_paths.h &&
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
  # Only what Tidewren uses: widgets, SQL (SQLite and PostgreSQL), network for NMEA over UDP (without TLS:
  # the register server's TLS is libpq's), Qt Test and the offscreen platform for the tests. No OpenGL,
  # Vulkan, D-Bus or print support, no Direct2D. The DirectWrite 3 font database goes with Direct2D: QtGui
  # builds it only with both, while the Windows platform plugin asks for it with DirectWrite 3 alone and
  # would not link.
  # Qt finds its own prefix beside Qt6Core.dll at run time (a relocatable build), and the programs carry a
  # qt.conf that names it: the cache's path it was installed to is never asked.
  cmake -S "$src" -B "$work/build-qtbase" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$cache/mingw.cmake" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DFEATURE_relocatable=ON \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_ssl=OFF -DFEATURE_openssl=OFF -DFEATURE_schannel=OFF -DFEATURE_dtls=OFF -DFEATURE_ocsp=OFF \
    -DFEATURE_networklistmanager=OFF \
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

# The packages are checked on every run: a machine may have the cache and lack Wine.
install_packages
mkdir -p "$prefix" "$work" "$stamps" "$downloads"
[ -f "$stamps/qtbase" ] || fetch_sources

step toolchain-file write_toolchain_file
step openssl build_openssl
step sqlite build_sqlite
step libsodium build_libsodium
step libpq build_libpq
step googletest build_googletest
step qtbase build_qtbase

rm -rf "$work"
if [ "$built" -eq 0 ]; then
  say "Windows toolchain found: $cache"
else
  say "Windows toolchain built in $((SECONDS - started_all)) s: $cache ($(du -sh "$cache" | cut -f1))"
fi
echo "$cache"
