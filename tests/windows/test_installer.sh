#!/usr/bin/env bash
# The Windows installer under Wine, as a technician uses it: installed silently, everything where the
# Start-menu entry points, every DLL a program or plugin imports present, the window started against the
# simulator, the installed tidewren-cli.exe reading and writing it, and the uninstaller removing the
# programs while the user's register and settings stay.
#
# Usage: test_installer.sh INSTALLER SIM CACHE  (SIM: the Linux tidewren-sim; CACHE: the Windows toolchain)
# Needs scripts/windows/wine-env.sh sourced (scripts/windows/test.sh does so).
set -euo pipefail
installer="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
sim="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
cache="$3"
: "${WINEPREFIX:?source scripts/windows/wine-env.sh first}"

work="$(mktemp -d)"
sim_pid=""
gui_pid=""
cleanup() {
  [ -n "$gui_pid" ] && kill "$gui_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/report.sh"

# The installed programs must not lean on the toolchain: only Windows' own folders are searched.
export WINEPATH=""
unset TIDEWREN_HOME
drive_c="$WINEPREFIX/drive_c"
root="$drive_c/Program Files/Tidewren"
win_root='C:\Program Files\Tidewren'

# A clean start: an earlier run's installation and user data go.
rm -rf "$root" "$drive_c/users/$(id -un)/AppData/Local/Tidewren"
for key in 'HKCU\Software\Tidewren' 'HKLM\Software\Tidewren' \
  'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tidewren'; do
  timeout 60 wine reg delete "$key" /f >/dev/null 2>&1 || true
done

started=$SECONDS
installed=0
timeout 120 wine "$installer" /S || installed=$?
[ "$installed" -eq 0 ] || fail "the installer ended with exit code $installed"
timeout 120 wineserver -w || true
echo "     installed in $((SECONDS - started)) s"

for f in bin/tidewren.exe bin/tidewren-cli.exe bin/tidewren-sim.exe bin/Qt6Core.dll bin/Qt6Widgets.dll bin/Qt6SerialPort.dll \
  bin/Qt6Sql.dll bin/libpq.dll bin/libssl-3-x64.dll plugins/platforms/qwindows.dll plugins/sqldrivers/qsqlite.dll \
  plugins/sqldrivers/qsqlpsql.dll share/doc/tidewren/guide.md share/doc/tidewren/LICENSE \
  share/doc/tidewren/THIRD-PARTY.txt Uninstall.exe; do
  [ -f "$root/$f" ] || fail "installed: $f is missing"
done
pass "the programs, libraries, plugins, guide and licences are installed"

# The Start-menu entry, for all users or the installing one, points at the installed window program.
link="$(find "$drive_c" -path '*Start Menu*' -name 'Tidewren.lnk' | head -n1)"
if [ -n "$link" ] && grep -aqi 'tidewren\\bin\\tidewren.exe' "$link"; then
  pass "the Start-menu entry points at bin\\tidewren.exe"
else
  fail "no Start-menu entry for bin\\tidewren.exe (${link:-none found})"
fi

# Every DLL that an installed program or library imports is installed too, or is Windows' own.
missing=""
while IFS= read -r -d '' file; do
  for dll in $(x86_64-w64-mingw32-objdump -p "$file" | awk '/DLL Name:/ {print $3}'); do
    # Windows resolves API sets (api-ms-win-*) itself, and matches names in any case.
    case "$dll" in api-ms-win-*) continue ;; esac
    [ -n "$(find "$root/bin" -maxdepth 1 -iname "$dll" -print -quit)" ] && continue
    [ -n "$(find "$drive_c/windows/system32" -maxdepth 1 -iname "$dll" -print -quit)" ] && continue
    missing+=" $(basename "$file")->$dll"
  done
done < <(find "$root" \( -name '*.exe' -o -name '*.dll' \) ! -name 'Uninstall.exe' -print0)
if [ -z "$missing" ]; then pass "every imported DLL is installed or Windows' own"; else fail "imports missing:$missing"; fi

# The simulator on COM7, at the real baud rate.
mkfifo "$work/sim.in"
"$sim" --state "$work/state.json" --transcript "$work/transcript.txt" --mmsi 211000222 \
  <"$work/sim.in" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
exec 7>"$work/sim.in"
for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
tidewren_map_com 7 "$(head -n1 "$work/sim.out")"

# Wine's variant of the serial module beside the installed programs, for the test only (see
# scripts/windows/toolchain.sh); the installed one goes back before uninstalling.
cp "$root/bin/Qt6SerialPort.dll" "$work/Qt6SerialPort.dll.installed"
cp "$cache/wine-serialport/Qt6SerialPort.dll" "$root/bin/Qt6SerialPort.dll"

# The window starts and reads the station on its own (--port connects at start).
xvfb-run -a -s "-screen 0 1280x1024x24" wine "$win_root\\bin\\tidewren.exe" --port COM7 --connect \
  >"$work/gui.out" 2>&1 &
gui_pid=$!
read_seen=0
for _ in $(seq 600); do
  if grep -q 'RUZU,GET,VER' "$work/transcript.txt" 2>/dev/null; then read_seen=1; break; fi
  sleep 0.1
done
if [ "$read_seen" -eq 1 ]; then pass "the installed window started and read the station"; else fail "the installed window read nothing"; tail -5 "$work/gui.out"; fi
# The window runs until closed: end it and its Xvfb.
wineserver -k 2>/dev/null || true
stop_within "$gui_pid" 10
gui_pid=""

# The installed command-line tool.
# Output goes through a file, not a pipe: a Wine process started meanwhile may hold a pipe open long after
# the tool has ended.
cli() {
  timeout 120 wine "$win_root\\bin\\tidewren-cli.exe" "$@" </dev/null >"$work/cli.out" 2>&1 || true
  tr -d '\r' <"$work/cli.out"
}
if cli read --port COM7 | grep -q '211000222'; then pass "installed tidewren-cli.exe reads"; else fail "installed tidewren-cli.exe could not read"; fi
if cli write --port COM7 --mmsi 992111333 --name "INSTALLED" --type 1 --interval 1 --utc-minute 0 --slot 10 |
  grep -q 'AtoN successfully programmed !'; then
  pass "installed tidewren-cli.exe writes, verified"
else
  fail "installed tidewren-cli.exe could not write"
fi
# The visit as a PDF, drawn by the installed tool on Windows' own platform, read back here as text.
cli report --unit SN000123 -o "Z:$work/visit.pdf" >/dev/null
if [ -s "$work/visit.pdf" ] && pdftotext "$work/visit.pdf" - 2>/dev/null | tr -d '\r' >"$work/visit.txt" &&
  grep -q 'Service report' "$work/visit.txt" && grep -q 'SN000123' "$work/visit.txt" &&
  grep -q 'INSTALLED' "$work/visit.txt"; then
  pass "installed tidewren-cli.exe writes the service report"
else
  fail "installed tidewren-cli.exe wrote no readable service report: $(head -c 300 "$work/cli.out")"
fi
cli register technician "Zoë" >/dev/null || true
cp "$work/Qt6SerialPort.dll.installed" "$root/bin/Qt6SerialPort.dll"
exec 7>&-
stop_within "$sim_pid" 10
sim_pid=""

# The register is the user's: in the user's local application data, and it outlives the programs.
register="$(find "$drive_c/users" -path '*AppData/Local/Tidewren/register.sqlite' | head -n1)"
[ -n "$register" ] || fail "no register in the user's AppData\\Local\\Tidewren"

# A Windows program of the test's may still be ending, and a file it holds would make the uninstaller
# give up; wait for them, bounded. The uninstaller's own verdict is reported, not left to set -e.
timeout 60 wineserver -w || true
uninstalled=0
timeout 120 wine "$win_root\\Uninstall.exe" /S || uninstalled=$?
[ "$uninstalled" -eq 0 ] || fail "the uninstaller ended with exit code $uninstalled"
# The uninstaller copies itself away and runs from there; wait for it, bounded.
timeout 120 wineserver -w || true
if [ ! -e "$root/bin/tidewren.exe" ] && [ ! -e "$root/bin/Qt6Core.dll" ] && [ ! -e "$root/plugins" ]; then
  pass "the uninstaller removed the programs"
else
  fail "the uninstaller left: $(find "$root" -type f 2>/dev/null | head -5 | tr '\n' ' ')"
fi
if [ -n "$register" ] && [ -f "$register" ] &&
  { timeout 60 wine reg query 'HKCU\Software\Tidewren\Tidewren' /v Technician >"$work/reg.out" 2>/dev/null || true; } &&
  grep -q 'Zo' "$work/reg.out"; then
  pass "the user's register and settings stay"
else
  fail "the user's register or settings went with the programs"
fi

echo "installer: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
