# Sourced: sets up Wine for running Tidewren's Windows builds. $1 is the toolchain cache
# (scripts/windows/toolchain.sh prints it), $2 the Wine prefix to use (created when missing).
#
# Windows finds DLLs on PATH: Qt's and the libraries' from the cache, the compiler's runtime from MinGW.

tidewren_cache="$1"
export WINEPREFIX="$2"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
# No prompts to install Mono or Gecko: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="

tidewren_winpath() {
  local dir out=""
  for dir in "$@"; do
    out+="${out:+;}Z:${dir//\//\\}"
  done
  printf '%s' "$out"
}

tidewren_runtime="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")"
export WINEPATH="$(tidewren_winpath "$tidewren_cache/prefix/bin" \
  "$tidewren_cache/prefix/lib" "$tidewren_runtime" /usr/x86_64-w64-mingw32/lib)"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1
  wineserver -w
fi
# tests/windows/test_installer.sh hides the Z: drive (the Linux root) while it runs, so that nothing
# installed can lean on a Linux path; a run that was killed may not have put it back.
[ -e "$WINEPREFIX/dosdevices/z:" ] || ln -sfn / "$WINEPREFIX/dosdevices/z:"

# Maps the Windows port COMn to a Linux device (a pseudo-terminal of the simulator) in this prefix.
tidewren_map_com() {
  local n="$1" device="$2"
  ln -sfn "$device" "$WINEPREFIX/dosdevices/com$n"
}
export -f tidewren_map_com
