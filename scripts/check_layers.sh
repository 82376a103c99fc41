#!/usr/bin/env bash
# The folders are layers and includes run one way: codec < device < firmware < platform < link < settings
# < records < report < ui, cli; register uses only the core, sim the core and the platform's serial port.
# Prints every include that runs against that order, and any Qt header in the
# core, and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed=(
  [codec]="codec"
  [device]="codec device"
  [firmware]="codec device firmware"
  [platform]="platform"
  [link]="codec device firmware platform link"
  [settings]="codec device firmware platform settings"
  [records]="codec device firmware platform link settings records"
  [report]="codec device firmware platform link settings records report"
  [ui]="codec device firmware platform link settings records register report ui"
  [cli]="codec device firmware platform link settings records register report cli"
  [sim]="codec device firmware platform sim"
  [register]="codec device firmware register"
)

bad=0
for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$hit")
    if ! grep -qw -- "$target" <<<"${allowed[$folder]}"; then
      echo "upward include: $hit"
      bad=1
    fi
  done < <(grep -HnE '^#include "[^/"]+/' "$folder"/*.h "$folder"/*.cpp 2>/dev/null || true)
done
for folder in codec device firmware; do
  if grep -HnE '^#include <Q' "$folder"/*.h "$folder"/*.cpp; then
    echo "Qt in the core: $folder"
    bad=1
  fi
done
[ "$bad" -eq 0 ] && echo "layers: every include runs one way"
exit "$bad"
