#!/usr/bin/env bash
# The main window as tidewren.exe draws it under Wine, after a read of the Linux simulator through COM7:
# docs/screenshots/windows_main_window.png. Needs a Windows build (scripts/windows/test.sh), Xvfb, xwd
# (x11-apps), xdotool and ImageMagick, which it installs when they are missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
missing=()
for tool in Xvfb:xvfb xwd:x11-apps xdotool:xdotool convert:imagemagick; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
cache="$(scripts/windows/toolchain.sh 2>/dev/null | tail -n1)"
source scripts/windows/wine-env.sh "$cache" "$PWD/build/wine"
sim=build/release/sim/tidewren-sim
[ -x "$sim" ] || { echo "build the Linux simulator first (scripts/windows/test.sh does)" >&2; exit 1; }

work="$(mktemp -d)"
display=":$((50 + RANDOM % 40))"
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "${sim_pid:-}" ] && kill "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp &
xvfb_pid=$!
mkfifo "$work/sim.in"
"$sim" --transcript "$work/transcript.txt" --mmsi 992351234 --name "NORTH PIER LIGHT" \
  <"$work/sim.in" >"$work/sim.out" 2>/dev/null &
sim_pid=$!
exec 7>"$work/sim.in"
for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
tidewren_map_com 7 "$(head -n1 "$work/sim.out")"

export TIDEWREN_HOME="Z:${work//\//\\}\\home"
# A Wine desktop of its own stands in for the window manager Xvfb lacks. Wine's GDI draws no text into
# line edits and lists (Windows itself does), so the picture is drawn with Qt's FreeType engine instead.
DISPLAY="$display" wine explorer /desktop=Tidewren,800x560 build/windows/ui/tidewren.exe --port COM7 --connect \
  -platform windows:fontengine=freetype >/dev/null 2>&1 &
for _ in $(seq 600); do grep -q 'RUZU,GET,VER' "$work/transcript.txt" 2>/dev/null && break; sleep 0.1; done
sleep 8  # the last reply and the message drawn
# "AtoN reading OK !" closed with its default button, so the panel it covers shows.
DISPLAY="$display" xdotool key Return
sleep 3
xwd -root -display "$display" -silent | convert xwd:- -crop 800x560+0+0 +repage docs/screenshots/windows_main_window.png
echo "docs/screenshots/windows_main_window.png"
