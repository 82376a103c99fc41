#!/usr/bin/env bash
# Draws packaging/windows/tidewren.ico from packaging/tidewren.svg at the sizes Windows picks from
# (Explorer, taskbar, Start menu, Alt-Tab). Run it after changing the SVG; the icon is kept in the tree so
# the build needs neither tool.
set -euo pipefail
cd "$(dirname "$0")/../.."
for p in rsvg-convert:librsvg2-bin icotool:icoutils; do
  command -v "${p%%:*}" >/dev/null || { echo "needs ${p#*:} (apt-get install ${p#*:})" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
pngs=()
for size in 16 24 32 48 64 256; do
  rsvg-convert -w "$size" -h "$size" packaging/tidewren.svg -o "$tmp/$size.png"
  pngs+=("$tmp/$size.png")
done
# 256 px stays PNG inside the icon, as Windows expects; the small ones as bitmaps for old viewers.
icotool -c -o packaging/windows/tidewren.ico --raw="$tmp/256.png" "${pngs[@]:0:5}"
echo "packaging/windows/tidewren.ico: $(stat -c %s packaging/windows/tidewren.ico) bytes"
