#!/bin/bash
# Exec to the first mapped top-level window, Tidewren against CuteCom, side by side in one Xvfb and one D-Bus
# session, under three conditions of the icon themes (below):
#   bench/ui/startup_side_by_side.sh [-n RUNS] [[NAME=]TIDEWREN ...]
# (default: 20 runs of build/release/ui/tidewren; name two builds, before=... after=..., to compare them)
# Three conditions. "themes": the system as installed (XDG_DATA_DIRS=/usr/local/share:/usr/share, where
# adwaita-icon-theme and hicolor-icon-theme live, each with its icon-theme.cache). "user icons": the same,
# plus what a desktop entry installed for one user leaves in the home, ~/.local/share/icons/hicolor/<size>/apps/
# with no icon-theme.cache, where Qt looks for each theme icon in every folder the theme's index names.
# "no theme": XDG_DATA_DIRS points at a folder holding a link to every entry of /usr/share except icons/, so
# MIME data and everything else stay where they were and only the theme search finds nothing. Both programs
# run with the same clean environment, a home of their own, the xcb platform and no window manager; runs
# alternate program and condition, after one unmeasured run of each.
# Needs Xvfb, dbus-run-session, cutecom and a C compiler with the X11 headers (libx11-dev), which it
# installs when they are missing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
runs=20
if [ "${1:-}" = "-n" ]; then
  runs=$2
  shift 2
fi
[ $# -gt 0 ] || set -- "tidewren=$root/build/release/ui/tidewren"
declare -A path_of
names=()
for arg in "$@"; do
  name=tidewren
  file=$arg
  if [[ $arg == *=* ]]; then
    name=${arg%%=*}
    file=${arg#*=}
  fi
  [ -x "$file" ] || { echo "no Tidewren at $file" >&2; exit 2; }
  path_of[$name]=$(realpath "$file")
  names+=("$name")
done
missing=()
for tool in Xvfb:xvfb dbus-run-session:dbus cc:gcc cutecom:cutecom; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
[ -f /usr/include/X11/Xlib.h ] || missing+=(libx11-dev)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
cutecom=$(command -v cutecom)

if [ "${STARTUP_INNER:-}" != 1 ]; then
  work=$(mktemp -d)
  trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
  cc -O2 -std=c11 -o "$work/map_watch" "$here/map_watch.c" -lX11
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
  done
  [ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 2; }
  mkdir -p "$work/share" "$work/runtime"
  chmod 700 "$work/runtime"
  for entry in /usr/share/*; do
    [ "$(basename "$entry")" = icons ] || ln -s "$entry" "$work/share/"
  done
  STARTUP_INNER=1 STARTUP_WORK=$work DISPLAY=:$(head -1 "$work/display") \
    dbus-run-session -- "$0" -n "$runs" "$@"
  exit $?
fi

watch=$STARTUP_WORK/map_watch
run_one() {  # program, condition: prints milliseconds
  local program=$1 condition=$2 data=/usr/local/share:/usr/share home
  [ "$condition" = "no theme" ] && data=$STARTUP_WORK/share
  home=$(mktemp -d "$STARTUP_WORK/home.XXXX")
  if [ "$condition" = "user icons" ]; then
    for size in 16x16 24x24 32x32 48x48 64x64 256x256 scalable; do
      mkdir -p "$home/.local/share/icons/hicolor/$size/apps"
    done
    cp "$root/packaging/tidewren.svg" "$home/.local/share/icons/hicolor/scalable/apps/"
  fi
  env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb \
    DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" XDG_RUNTIME_DIR="$STARTUP_WORK/runtime" \
    XDG_DATA_DIRS="$data" TIDEWREN_HOME="$home/tidewren" \
    "$watch" 10000 "$program" 2>>"$STARTUP_WORK/errors" | cut -d' ' -f1
  rm -rf "$home"
}

path_of[cutecom]=$cutecom
names+=(cutecom)
declare -A times
for condition in themes "user icons" "no theme"; do
  for program in "${names[@]}"; do run_one "${path_of[$program]}" "$condition" >/dev/null; done
done
for _ in $(seq "$runs"); do
  for condition in themes "user icons" "no theme"; do
    for program in "${names[@]}"; do
      ms=$(run_one "${path_of[$program]}" "$condition")
      [ -n "$ms" ] && times["$program/$condition"]+="$ms "
    done
  done
done

stats() {  # min median max count of the numbers given
  tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "-", "-", "-", 0; exit }
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.1f %.1f %.1f %d\n", v[1], m, v[NR], NR }'
}

echo "Exec to first mapped window, ms ($runs runs each)"
for program in "${names[@]}"; do echo "  $program: ${path_of[$program]}"; done
printf '%-10s %-10s %8s %8s %8s %5s %9s\n' condition program min median max runs "/cutecom"
for condition in themes "user icons" "no theme"; do
  read -r _ reference _ _ < <(echo "${times["cutecom/$condition"]:-}" | stats)
  for program in "${names[@]}"; do
    read -r lo mid hi n < <(echo "${times["$program/$condition"]:-}" | stats)
    ratio=$(awk -v t="$mid" -v c="$reference" 'BEGIN { if (c > 0 && t != "-") printf "%.2f", t / c; else print "-" }')
    printf '%-10s %-10s %8s %8s %8s %5s %9s\n' "$condition" "$program" "$lo" "$mid" "$hi" "$n" "$ratio"
  done
done
if [ -s "$STARTUP_WORK/errors" ]; then
  echo "--- messages on stderr (count):" >&2
  sort "$STARTUP_WORK/errors" | uniq -c | sort -rn | head -20 >&2
fi
