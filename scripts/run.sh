#!/usr/bin/env bash
# Installs what is missing, builds, and starts the application.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh"
# Register the program for pictures and its URL scheme with the user's desktop.
bash "$root/scripts/desktop-entry.sh" "$root/build/bin/lumetta" "${XDG_DATA_HOME:-$HOME/.local/share}/applications"
exec "$root/build/bin/lumetta" "$@"
