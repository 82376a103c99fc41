#!/usr/bin/env bash
# The Debian package as a user gets it: builds a Release tree and its package with CPack, checks it with
# Debian's own tools (lintian, desktop-file-validate, appstreamcli), unpacks it into a scratch root and
# runs the installed programs and the bash completion from there.
# Usage: tests/package/test_package.sh [BUILD_DIR]     (default: build/package; kept for the next run)
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$src/build/package}"

fail() {
  echo "package test: $*" >&2
  exit 1
}

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIDEWREN_TESTS=OFF -DTIDEWREN_BENCH=OFF \
  -DTIDEWREN_SANITIZE=OFF -DTIDEWREN_FUZZ=OFF >/dev/null
cmake --build "$build"
rm -f "$build"/tidewren_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/tidewren_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "expected one package in $build, found: ${debs[*]}"
fi
deb="${debs[0]}"

# Every error and warning fails; the few that are wrong for this package are overridden, with the reason,
# in packaging/. Lintian only warns when run as root, as CI does.
allow_root=()
if [ "$(id -u)" -eq 0 ]; then allow_root=(--allow-root); fi
lintian "${allow_root[@]}" --fail-on error,warning "$deb" || fail "lintian: see above"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
root="$scratch/root"
dpkg-deb -x "$deb" "$root"

metainfo=usr/share/metainfo/org.tidewren.Tidewren.metainfo.xml
for f in usr/bin/tidewren usr/bin/tidewren-cli usr/bin/tidewren-sim usr/share/applications/tidewren.desktop \
  usr/share/icons/hicolor/scalable/apps/tidewren.svg usr/share/doc/tidewren/copyright usr/share/doc/tidewren/guide.md \
  usr/share/doc/tidewren/screenshots/firmware_update.png \
  usr/share/doc/tidewren/changelog.gz usr/share/man/man1/tidewren.1.gz usr/share/man/man1/tidewren-cli.1.gz \
  usr/share/man/man1/tidewren-sim.1.gz usr/share/bash-completion/completions/tidewren-cli \
  usr/share/tidewren/register-server.sql "$metainfo"; do
  [ -f "$root/$f" ] || fail "missing /$f"
done

desktop-file-validate "$root/usr/share/applications/tidewren.desktop" || fail "desktop entry refused"
# The tree, not just the file: this also finds the desktop entry the metainfo names as its launchable.
out="$(appstreamcli validate-tree --no-net "$root")" || fail "AppStream metadata refused: $out"

# A version bump needs a changelog entry and an AppStream release of its own.
version="$(dpkg-deb -f "$deb" Version)"
zcat "$root/usr/share/doc/tidewren/changelog.gz" >"$scratch/changelog"
logged="$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)"
[ "$logged" = "$version" ] || fail "changelog's newest entry is $logged, the package is $version"
released="$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$root/$metainfo" | head -n 1)"
[ "$released" = "$version" ] || fail "metainfo's newest release is $released, the package is $version"
for p in tidewren tidewren-cli tidewren-sim; do
  [ -x "$root/usr/bin/$p" ] || fail "/usr/bin/$p is not executable"
  # An installed program must not look for libraries in the tree it was built in.
  if readelf -d "$root/usr/bin/$p" | grep -E 'R(UN)?PATH' | grep -q "$build"; then
    fail "/usr/bin/$p keeps a run path into $build"
  fi
done

[ "$(dpkg-deb -f "$deb" Package)" = tidewren ] || fail "package name is not tidewren"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"
[ -n "$(dpkg-deb -f "$deb" Section)" ] || fail "no section"
# CMake joins separate strings into a list, whose ";" would start every further line.
if dpkg-deb -f "$deb" Description | grep -q '^ *;'; then
  fail "stray ';' in the description: $(dpkg-deb -f "$deb" Description)"
fi
depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libqt6core6 libqt6serialport6 libqt6widgets6 libsodium23 qt6-qpa-plugins libqt6sql6-sqlite \
  libqt6sql6-psql libpq5; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

# Qt is a system library: nothing from the build tree is needed to run.
help="$(env -u LD_LIBRARY_PATH "$root/usr/bin/tidewren-cli" --help)" || fail "tidewren-cli --help failed"
grep -q "Exit codes:" <<<"$help" || fail "tidewren-cli --help prints no exit codes"
env -u LD_LIBRARY_PATH "$root/usr/bin/tidewren-sim" --help >/dev/null || fail "tidewren-sim --help failed"

# Bash completion, asked as bash asks it, from a folder with one file of each kind the commands take.
cli="$root/usr/bin/tidewren-cli"
completion="$root/usr/share/bash-completion/completions/tidewren-cli"
mkdir -p "$scratch/work/firmware"
touch "$scratch/work/unit.json" "$scratch/work/demo.qbc" "$scratch/work/notes.txt"
# LINE is what was typed after the program's name; bash splits it into words, an "=" being a word of its
# own, and a line that ends in a space has begun a new, empty word.
completions() {
  (cd "$scratch/work" && bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    read -r _ _ function _ < <(complete -p tidewren-cli)
    COMP_LINE="tidewren-cli $2"
    COMP_POINT=${#COMP_LINE}
    read -r -a COMP_WORDS <<<"${COMP_LINE//=/ = }"
    [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    "$function" tidewren-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$1") | sort | paste -sd ' '
}
# The program's own help is the reference: its commands, each command's options, config's actions.
help_words() { sort -u | paste -sd ' '; }
help_options() { "$cli" "$@" --help | sed -n 's/^  \(-[a-z], \)\{0,1\}\(--[a-z-]*\).*/\2/p' | help_words; }
commands="$("$cli" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p' | help_words)"
actions="$("$cli" config --help | sed -n 's/^Usage: tidewren-cli config \([a-z|-]*\) .*/\1/p' | tr '|' '\n' | help_words)"
if [ -z "$commands" ] || [ -z "$actions" ]; then
  fail "cannot read the commands and config's actions from tidewren-cli --help"
fi

cases=(
  "$commands|"
  "$actions|config "
  "$(help_options config)|config --port /dev/null write -"
  "firmware unit.json|write --from "
  "unit.json|write --from=u"
  "/dev/null|read --port=/dev/nul"
  "demo.qbc firmware|update --port /dev/null "
  "/dev/null|read --port /dev/nul"
  "1 2 3|write --interval "
  "a4 letter|report --page "
  "19200 38400|listen --baud "
  "server status sync technician|register "
  "$(help_options register)|register -"
  "$(help_options register)|register sync -"
  "|register server "
  "|read --register-server "
  "server status sync technician|register --register-server postgresql:///reg "
  "$actions|config --register-server postgresql:///reg "
)
for c in ports read write update air-check listen history report; do
  cases+=("$(help_options "$c")|$c -")
done
for row in "${cases[@]}"; do
  expected="${row%%|*}"
  line="${row#*|}"
  got="$(completions "$line")"
  [ "$got" = "$expected" ] || fail "completing \"tidewren-cli $line\": expected \"$expected\", got \"$got\""
done

echo "package test passed: $(basename "$deb")"
echo "Depends: $depends"
