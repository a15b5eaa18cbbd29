#!/usr/bin/env bash
# Registers a program built here with the user's desktop: writes the desktop entry into an
# applications folder with Exec naming the given executable, quoted and escaped as desktop
# entries require (so a path with spaces, quotes, "&", "$" or "%" stays one argument).
#
# usage: desktop-entry.sh EXECUTABLE APPLICATIONS_DIR
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exe="$1"
apps="$2"
id=org.lumetta.Lumetta

# Inside double quotes: ", `, $ and \ take a backslash; % is written %%. Then the value
# itself escapes each backslash once more.
quoted=${exe//\\/\\\\}
quoted=${quoted//\"/\\\"}
quoted=${quoted//\`/\\\`}
quoted=${quoted//\$/\\\$}
quoted=${quoted//%/%%}
quoted=${quoted//\\/\\\\}

mkdir -p "$apps"
# An entry of an earlier build under the old name would offer the program twice.
rm -f "$apps/lumetta.desktop"
while IFS= read -r line; do
  case "$line" in
    Exec=lumetta*) printf 'Exec="%s"%s\n' "$quoted" "${line#Exec=lumetta}" ;;
    TryExec=*) ;;
    *) printf '%s\n' "$line" ;;
  esac
done < "$root/app/$id.desktop" > "$apps/$id.desktop"
if command -v update-desktop-database >/dev/null 2>&1; then update-desktop-database "$apps" >/dev/null 2>&1 || true; fi
