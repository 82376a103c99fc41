#!/usr/bin/env bash
# Installs with apt-get what a Debian 12 machine lacks for building and testing Tidewren.
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev qt6-base-dev-tools qt6-qpa-plugins libqt6sql6-sqlite
  librsvg2-bin  # rsvg-convert draws the window's pictures from their SVG masters at build time
  libgtest-dev libgmock-dev libbenchmark-dev libsodium-dev
  clang libclang-rt-dev
  xvfb xauth fonts-dejavu-core
  dpkg-dev file
  cmark-gfm  # renders the guide as the HTML page of the Windows packages
  help2man lintian desktop-file-utils appstream bash-completion
  postgresql-15 postgresql-client-15 libqt6sql6-psql libpq-dev
  socat sqlite3 poppler-utils
  gpsd-clients  # gpsdecode, which the listen benchmark runs beside tidewren-cli
  locales
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The tests format numbers under a decimal-comma locale; a fresh machine has none.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "Generating the locale de_DE.UTF-8"
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
