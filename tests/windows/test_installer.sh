#!/usr/bin/env bash
# The Windows packages under Wine, as a technician uses them.
#
# The installer, silently, both ways: for everyone (/AllUsers: Program Files, HKLM) and for the user alone
# (/CurrentUser: %LOCALAPPDATA%\Programs, HKCU). Each time: everything installed where the Start-menu
# entries point, the uninstall entry in that hive only, bin on that PATH with the rest of PATH as it was,
# a new command prompt finding tidewren-cli, an update over it leaving PATH with one entry, and the
# uninstaller taking programs, entry and PATH entry away while the rest of PATH and the user's register and
# settings stay. For everyone also: every DLL a program or plugin imports present, the window started
# against the simulator, the installed tidewren-cli.exe reading and writing it through COM7 and COM12 and
# syncing its register with a PostgreSQL server over TLS (verify-full). The portable ZIP, unpacked
# into a folder of its own before anything is installed, reads the simulator too. The SHA-256 beside each
# package matches it.
#
# The Linux root (drive Z:) is hidden throughout, so that nothing works only by reaching a Linux path;
# what the Windows programs are handed lies on C:.
#
# Usage: test_installer.sh INSTALLER SIM  (INSTALLER: tidewren-<version>-win64.exe, the ZIP and the .sha256
# files beside it; SIM: the Linux tidewren-sim)
# Needs scripts/windows/wine-env.sh sourced (scripts/windows/test.sh does so).
set -euo pipefail
installer="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
sim="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
: "${WINEPREFIX:?source scripts/windows/wine-env.sh first}"
name="$(basename "$installer" .exe)"
zip="${installer%.exe}.zip"
version="${name#tidewren-}"
version="${version%-win64}"

work="$(mktemp -d)"
drive_c="$WINEPREFIX/drive_c"
stage="$drive_c/tidewren-test"
win_stage='C:\tidewren-test'
portable="$drive_c/Portable Tidewren"
win_portable='C:\Portable Tidewren'
z_drive="$WINEPREFIX/dosdevices/z:"
z_target=""
sim_pid=""
gui_pid=""
source "$(dirname "$0")/pg-tls.sh"
cleanup() {
  pg_tls_stop
  [ -n "$gui_pid" ] && kill "$gui_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  [ -n "$z_target" ] && ln -sfn "$z_target" "$z_drive"
  rm -rf "$work" "$stage" "$portable"
}
trap cleanup EXIT
# Ended by its time limit, the test still puts Z: back.
trap 'exit 143' TERM INT
source "$(dirname "$0")/report.sh"

# The installed programs must not lean on the toolchain: only Windows' own folders and what the installer
# puts on PATH are searched. Unset, not empty: an empty WINEPATH puts an empty entry first on PATH, at
# which Wine's cmd stops looking.
unset WINEPATH TIDEWREN_HOME
user="$(id -un)"
everyone_root="$drive_c/Program Files/Tidewren"
win_everyone='C:\Program Files\Tidewren'
user_root="$drive_c/users/$user/AppData/Local/Programs/Tidewren"
win_user="C:\\users\\$user\\AppData\\Local\\Programs\\Tidewren"
everyone_menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tidewren"
user_menu="$drive_c/users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tidewren"
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Tidewren'
system_env='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
user_env='HKCU\Environment'

# "TYPE DATA" of a registry value, empty when there is none.
reg_value() {
  { timeout 60 wine reg query "$1" /v "$2" 2>/dev/null || true; } | tr -d '\r' |
    sed -n "s/^    $2    \(REG_[A-Z_]*\)    \(.*\)\$/\1 \2/Ip"
}
set_path() {
  timeout 60 wine reg add "$1" /v Path /t REG_EXPAND_SZ /d "$2" /f >/dev/null
}
# PATH's entries but those of a Tidewren installation, which an earlier run that was killed may have left.
without_tidewren() {
  tr ';' '\n' <<<"$1" | { grep -vi '\\Tidewren\\bin$' || true; } | paste -sd ';'
}

# What a command prompt started now answers to "tidewren-cli --version": Windows gives a new process the
# PATH of the registry, not this one's.
prompt_finds_cli() {
  timeout 60 wine cmd /c "tidewren-cli --version" </dev/null >"$work/prompt.out" 2>&1 || true
  tr -d '\r' <"$work/prompt.out" | grep -qx "tidewren-cli $version"
}

# The installer, silently, with the switches given. Its verdict is reported, not left to set -e.
install() {
  local rc=0
  timeout 300 wine "$win_stage\\$name.exe" /S "$@" || rc=$?
  timeout 120 wineserver -w || true
  [ "$rc" -eq 0 ] || fail "the installer $* ended with exit code $rc"
}
# The uninstaller of the installation in WINROOT (ROOT here).
uninstall() {
  local win_root="$1" root="$2" rc=0
  # A Windows program of the test's may still be ending, and a file it holds would make the uninstaller
  # give up; wait for them, bounded.
  timeout 60 wineserver -w || true
  timeout 120 wine "$win_root\\Uninstall.exe" /S || rc=$?
  [ "$rc" -eq 0 ] || fail "the uninstaller in $win_root ended with exit code $rc"
  # It copies itself away and runs from there: wait for the folder to go, then for it to end.
  for _ in $(seq 600); do [ -e "$root" ] || break; sleep 0.2; done
  timeout 120 wineserver -w || true
}

# The checks of an installation that both ways share. WHO names it in the report.
check_installed() {
  local who="$1" root="$2" win_root="$3" hive="$4" other_hive="$5" menu="$6" system_path="$7" user_path="$8" f
  local missing=""
  for f in bin/tidewren.exe bin/tidewren-cli.exe bin/tidewren-sim.exe bin/Qt6Core.dll bin/Qt6Widgets.dll \
    bin/Qt6Sql.dll bin/libpq.dll bin/libssl-3-x64.dll bin/qt.conf plugins/platforms/qwindows.dll \
    plugins/sqldrivers/qsqlite.dll plugins/sqldrivers/qsqlpsql.dll share/doc/tidewren/guide.md \
    share/doc/tidewren/guide.html share/doc/tidewren/screenshots/main_window.png share/doc/tidewren/LICENSE \
    share/doc/tidewren/THIRD-PARTY.txt Uninstall.exe; do
    [ -f "$root/$f" ] || missing+=" $f"
  done
  if [ -z "$missing" ]; then
    pass "$who: the programs, libraries, plugins, guide and licences are in $win_root"
  else
    fail "$who: missing in $win_root:$missing"
  fi

  # The Start-menu entries of the user or of everyone: the window program, and the guide as a web page.
  if [ -f "$menu/Tidewren.lnk" ] && grep -aqiF 'Tidewren\bin\tidewren.exe' "$menu/Tidewren.lnk" &&
    grep -aqiF 'tidewren\guide.html' "$menu/Tidewren user's guide.lnk" 2>/dev/null; then
    pass "$who: the Start-menu entries point at bin\\tidewren.exe and guide.html"
  else
    fail "$who: no Start-menu entries in ${menu#"$drive_c"/} for bin\\tidewren.exe and guide.html"
  fi

  if [ "$(reg_value "$hive\\$uninstall_key" InstallLocation)" = "REG_SZ $win_root" ] &&
    [ -z "$(reg_value "$other_hive\\$uninstall_key" InstallLocation)" ]; then
    pass "$who: the uninstall entry is in $hive only"
  else
    fail "$who: no uninstall entry for $win_root in $hive, or one in $other_hive too"
  fi

  local system user
  system="$(reg_value "$system_env" Path)"
  user="$(reg_value "$user_env" Path)"
  if [ "$system" = "REG_EXPAND_SZ $system_path" ] && [ "$user" = "REG_EXPAND_SZ $user_path" ]; then
    pass "$who: bin is on that PATH once, the rest of PATH as it was"
  else
    fail "$who: PATH is system [$system] user [$user]"
  fi

  if prompt_finds_cli; then
    pass "$who: a new command prompt finds tidewren-cli"
  else
    fail "$who: a new command prompt does not find tidewren-cli: $(head -c 300 "$work/prompt.out")"
  fi
}

check_uninstalled() {
  local who="$1" root="$2" hive="$3" menu="$4" system_path="$5" user_path="$6"
  if [ ! -e "$root" ] && [ ! -e "$menu" ] && [ -z "$(reg_value "$hive\\$uninstall_key" InstallLocation)" ]; then
    pass "$who: the uninstaller removed the programs, the Start-menu entries and the uninstall entry"
  else
    fail "$who: the uninstaller left: $(find "$root" "$menu" -type f 2>/dev/null | head -5 | tr '\n' ' ')" \
      "$(reg_value "$hive\\$uninstall_key" InstallLocation)"
  fi
  local system user
  system="$(reg_value "$system_env" Path)"
  user="$(reg_value "$user_env" Path)"
  if [ "$system" = "REG_EXPAND_SZ $system_path" ] && [ "$user" = "REG_EXPAND_SZ $user_path" ] &&
    ! prompt_finds_cli; then
    pass "$who: bin is off PATH, the rest of PATH as it was"
  else
    fail "$who: after uninstalling, PATH is system [$system] user [$user]"
  fi
  # The register is the user's, in the user's local application data; it outlives the programs, and so do
  # the settings.
  if [ -f "$register" ] &&
    { timeout 60 wine reg query 'HKCU\Software\Tidewren\Tidewren' /v Technician >"$work/reg.out" 2>/dev/null || true; } &&
    grep -q 'Zo' "$work/reg.out"; then
    pass "$who: the user's register and settings stay"
  else
    fail "$who: the user's register or settings went with the programs"
  fi
}

if (cd "$(dirname "$installer")" && sha256sum --check --quiet "$name.exe.sha256" "$name.zip.sha256"); then
  pass "the SHA-256 beside the installer and the ZIP matches each"
else
  fail "the SHA-256 files beside the packages are missing or do not match"
fi

# A clean start: an earlier run's installations, PATH entries and user data go.
rm -rf "$everyone_root" "$user_root" "$everyone_menu" "$user_menu" "$drive_c/users/$user/AppData/Local/Tidewren"
for key in 'HKCU\Software\Tidewren' 'HKLM\Software\Tidewren' "HKLM\\$uninstall_key" "HKCU\\$uninstall_key"; do
  timeout 60 wine reg delete "$key" /f >/dev/null 2>&1 || true
done
# PATHs as a technician's may be: %variables% kept unexpanded, a folder with spaces, a closing ";" (which
# stays closing, after the entry).
system_path="$(without_tidewren "$(reg_value "$system_env" Path | sed 's/^REG_[A-Z_]* //')")"
set_path "$system_env" "$system_path"
user_path='%USERPROFILE%\tools;C:\Some Tools\bin;'
set_path "$user_env" "$user_path"

mkdir -p "$stage"
cp "$installer" "$stage/"
z_target="$(readlink "$z_drive" || true)"
z_target="${z_target:-/}"
rm -f "$z_drive"
cd "$drive_c"

# The simulator on COM7, at the real baud rate.
mkfifo "$work/sim.in"
"$sim" --state "$work/state.json" --transcript "$work/transcript.txt" --mmsi 211000222 \
  <"$work/sim.in" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
exec 7>"$work/sim.in"
for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
tidewren_map_com 7 "$(head -n1 "$work/sim.out")"

# Output goes through a file, not a pipe: a Wine process started meanwhile may hold a pipe open long after
# the tool has ended.
cli() {
  local exe="$1"
  shift
  timeout 120 wine "$exe" "$@" </dev/null >"$work/cli.out" 2>&1 || true
  tr -d '\r' <"$work/cli.out"
}

# --- The portable ZIP, in a folder of its own, with nothing installed.
mkdir -p "$portable"
(cd "$portable" && cmake -E tar xf "$zip")
portable_cli="$win_portable\\$name\\bin\\tidewren-cli.exe"
if [ -f "$portable/$name/bin/tidewren-cli.exe" ] && [ -f "$portable/$name/share/doc/tidewren/guide.html" ] &&
  cli "$portable_cli" --version | grep -qx "tidewren-cli $version"; then
  pass "portable: unpacked, tidewren-cli.exe runs from $win_portable"
else
  fail "portable: tidewren-cli.exe does not run from $win_portable: $(head -c 300 "$work/cli.out")"
fi
if cli "$portable_cli" read --port COM7 | grep -q '211000222'; then
  pass "portable: tidewren-cli.exe reads the simulator"
else
  fail "portable: tidewren-cli.exe could not read: $(head -c 300 "$work/cli.out")"
fi
rm -rf "$portable"

# --- For everyone.
started=$SECONDS
install /AllUsers
echo "     installed in $((SECONDS - started)) s"
check_installed "for everyone" "$everyone_root" "$win_everyone" HKLM HKCU "$everyone_menu" \
  "$system_path;$win_everyone\\bin" "$user_path"

# Every DLL that an installed program or library imports is installed too, or is Windows' own.
missing=""
while IFS= read -r -d '' file; do
  for dll in $(x86_64-w64-mingw32-objdump -p "$file" | awk '/DLL Name:/ {print $3}'); do
    # Windows resolves API sets (api-ms-win-*) itself, and matches names in any case.
    case "$dll" in api-ms-win-*) continue ;; esac
    [ -n "$(find "$everyone_root/bin" -maxdepth 1 -iname "$dll" -print -quit)" ] && continue
    [ -n "$(find "$drive_c/windows/system32" -maxdepth 1 -iname "$dll" -print -quit)" ] && continue
    missing+=" $(basename "$file")->$dll"
  done
done < <(find "$everyone_root" \( -name '*.exe' -o -name '*.dll' \) ! -name 'Uninstall.exe' -print0)
if [ -z "$missing" ]; then pass "every imported DLL is installed or Windows' own"; else fail "imports missing:$missing"; fi

# The window starts and reads the station on its own (--port connects at start).
xvfb-run -a -s "-screen 0 1280x1024x24" wine "$win_everyone\\bin\\tidewren.exe" --port COM7 --connect \
  >"$work/gui.out" 2>&1 &
gui_pid=$!
read_seen=0
for _ in $(seq 600); do
  if grep -q 'RUZU,GET,VER' "$work/transcript.txt" 2>/dev/null; then read_seen=1; break; fi
  sleep 0.1
done
if [ "$read_seen" -eq 1 ]; then pass "the installed window started and read the station"; else fail "the installed window read nothing"; tail -5 "$work/gui.out"; fi
# The window runs until closed: end it and its Xvfb. Wine has been seen to leave the window's process
# running after -k; it would hold the plugins it loaded, and the uninstaller could not remove them.
wineserver -k 2>/dev/null || true
pkill -KILL -f 'Tidewren.bin.tidewren\.exe --port' 2>/dev/null || true
stop_within "$gui_pid" 10
gui_pid=""

installed_cli="$win_everyone\\bin\\tidewren-cli.exe"
if cli "$installed_cli" read --port COM7 | grep -q '211000222'; then pass "installed tidewren-cli.exe reads"; else fail "installed tidewren-cli.exe could not read"; fi
if cli "$installed_cli" write --port COM7 --mmsi 992111333 --name "INSTALLED" --type 1 --interval 1 --utc-minute 0 --slot 10 |
  grep -q 'AtoN successfully programmed !'; then
  pass "installed tidewren-cli.exe writes, verified"
else
  fail "installed tidewren-cli.exe could not write"
fi
# The visit as a PDF, drawn by the installed tool on Windows' own platform, read back here as text.
cli "$installed_cli" report --unit SN000123 -o "$win_stage\\visit.pdf" >/dev/null
if [ -s "$stage/visit.pdf" ] && pdftotext "$stage/visit.pdf" - 2>/dev/null | tr -d '\r' >"$work/visit.txt" &&
  grep -q 'Service report' "$work/visit.txt" && grep -q 'SN000123' "$work/visit.txt" &&
  grep -q 'INSTALLED' "$work/visit.txt"; then
  pass "installed tidewren-cli.exe writes the service report"
else
  fail "installed tidewren-cli.exe wrote no readable service report: $(head -c 300 "$work/cli.out")"
fi
# Past COM9 Windows opens a port only by its device name (\\.\COM12).
tidewren_map_com 12 "$(head -n1 "$work/sim.out")"
if cli "$installed_cli" read --port COM12 | grep -q '992111333'; then pass "installed tidewren-cli.exe reads through COM12"; else fail "installed tidewren-cli.exe could not read through COM12: $(head -c 300 "$work/cli.out")"; fi
if cli "$installed_cli" write --port COM12 --mmsi 992111444 --name "INSTALLED 12" --type 1 --interval 1 --utc-minute 0 --slot 10 |
  grep -q 'AtoN successfully programmed !'; then
  pass "installed tidewren-cli.exe writes through COM12, verified"
else
  fail "installed tidewren-cli.exe could not write through COM12: $(head -c 300 "$work/cli.out")"
fi
# The team's register server over TLS, its CA's certificate handed over on C:.
mkdir -p "$work/pg-tls"
chmod 755 "$work" "$work/pg-tls"
pg_tls_start "$work/pg-tls"
cp "$pg_ca" "$stage/ca.crt"
cli "$installed_cli" register sync --register-server \
  "postgresql://tidewren@localhost:$pg_port/register?sslmode=verify-full&sslrootcert=$win_stage\ca.crt" >/dev/null
records="$(pg_tls_sql "SELECT count(*) FROM tidewren.records" 2>/dev/null || true)"
if [ "${records:-0}" -ge 4 ]; then
  pass "installed tidewren-cli.exe syncs its $records records with the register server over TLS"
else
  fail "installed tidewren-cli.exe did not sync over TLS (${records:-no} records on the server): $(head -c 300 "$work/cli.out")"
fi
pg_tls_stop
cli "$installed_cli" register technician "Zoë" >/dev/null || true
exec 7>&-
stop_within "$sim_pid" 10
sim_pid=""

register="$(find "$drive_c/users" -path '*AppData/Local/Tidewren/register.sqlite' | head -n1)"
[ -n "$register" ] || fail "no register in the user's AppData\\Local\\Tidewren"

# An update without a switch goes where the installation is, and leaves one entry on PATH.
install
if [ -f "$everyone_root/bin/tidewren.exe" ] && [ -z "$(reg_value "HKCU\\$uninstall_key" InstallLocation)" ] &&
  [ "$(reg_value "$system_env" Path)" = "REG_EXPAND_SZ $system_path;$win_everyone\\bin" ]; then
  pass "for everyone: /S alone updates the installation there, PATH keeps one entry"
else
  fail "for everyone: the update went elsewhere or changed PATH: $(reg_value "$system_env" Path)"
fi

uninstall "$win_everyone" "$everyone_root"
check_uninstalled "for everyone" "$everyone_root" HKLM "$everyone_menu" "$system_path" "$user_path"

# --- For the user alone.
install /CurrentUser
check_installed "for me" "$user_root" "$win_user" HKCU HKLM "$user_menu" "$system_path" \
  "$user_path$win_user\\bin;"

# The update, after the user's PATH has grown past the 1024 characters an NSIS string holds: the entry
# is taken off and put back, the rest stays whole. (Only here: Wine hands a new process about that much
# of it, so the prompt check above needs the short one.)
long_path='%USERPROFILE%\tools'
for i in $(seq 150); do long_path+=";C:\\Tools\\Tool number $i"; done
set_path "$user_env" "$long_path;$win_user\\bin"
install /CurrentUser
if [ "$(reg_value "$user_env" Path)" = "REG_EXPAND_SZ $long_path;$win_user\\bin" ] &&
  [ -f "$user_root/bin/tidewren.exe" ]; then
  pass "for me: the update keeps a PATH of ${#long_path} characters whole, with one entry"
else
  fail "for me: the update changed a long PATH: $(reg_value "$user_env" Path | tail -c 200)"
fi

uninstall "$win_user" "$user_root"
check_uninstalled "for me" "$user_root" HKCU "$user_menu" "$system_path" "$long_path"

echo "installer: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
