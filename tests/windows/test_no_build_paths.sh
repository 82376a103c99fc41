#!/usr/bin/env bash
# Nothing of the build machine in what ships: lists every absolute Linux path left in the files of an
# unpacked Windows installation (programs, libraries, plugins, text files) and fails on any a program
# could read at run time. On a technician's PC such a path is an ordinary folder on the current drive that
# any local user may create, and a library that looks there for its configuration or plugins (OpenSSL's
# openssl.cnf, libpq's pg_service.conf, Qt's plugins) would load what was planted.
#
# Two kinds are printed or kept, never opened, and are counted and let pass: source file names that
# assertion texts carry (__FILE__), and the compiler's header folders (.../include/...) that the MinGW
# runtime's and Qt's line tables name.
#
# Usage: test_no_build_paths.sh FOLDER
set -euo pipefail
root="$1"
[ -d "$root" ] || { echo "no folder $root"; exit 2; }

paths="$(mktemp)"
trap 'rm -f "$paths"' EXIT
# A path starts at a slash that follows no word character, and names one of the top folders a Linux
# build leaves behind (home, root, usr, tmp, build, work, ...).
pattern='(^|[^A-Za-z0-9_.:~])/(home|root|usr|etc|opt|tmp|var|build|srv|mnt|work|nix|run)/[^ "'"'"'<>|*?]*'
while IFS= read -r -d '' file; do
  case "$file" in
    *.exe | *.dll)
      # 8-bit strings, and UTF-16 ones, which Windows programs keep their paths in.
      { strings -a -n 6 "$file"; strings -a -n 6 -e l "$file"; } | grep -oE "$pattern" | sed -E 's/^[^/]//' |
        sed "s|^|${file#"$root"/}: |" >>"$paths" || true
      ;;
    *.conf | *.ini | *.txt | *.cnf | *.json | *.cmake | *.pc)
      grep -oE "$pattern" "$file" | sed -E 's/^[^/]//' | sed "s|^|${file#"$root"/}: |" >>"$paths" || true
      ;;
  esac
done < <(find "$root" -type f -print0)

bad=0
harmless=0
while IFS= read -r line; do
  path="${line#*: }"
  case "$path" in
    *.c | *.cc | *.cpp | *.cxx | *.h | *.hpp | *.inl | *.tcc | *.y | *.l | */include | */include/*)
      harmless=$((harmless + 1))
      ;;
    *)
      echo "FAIL  a Linux path a program could read: $line"
      bad=$((bad + 1))
      ;;
  esac
done < <(sort -u "$paths")
echo "Linux paths in what ships: $bad that a program could read, $harmless source files or header folders"
[ "$bad" -eq 0 ]
