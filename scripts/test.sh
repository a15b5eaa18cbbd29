#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
# Tests that need a window run under an Xvfb server started here when there is no display.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh"

xvfb_pid=""
cleanup() { if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  # The first display number that no other X server holds; the screen of a common desktop.
  number=$(( 90 + RANDOM % 100 ))
  while [ -e "/tmp/.X${number}-lock" ] || [ -e "/tmp/.X11-unix/X${number}" ]; do
    number=$(( number + 1 ))
  done
  Xvfb ":${number}" -noreset -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":${number}"
  for _ in $(seq 1 50); do
    if [ -e "/tmp/.X11-unix/X${number}" ]; then break; fi
    sleep 0.1
  done
fi

cd "$root/build"
# The window and web tests run on a software renderer beside every other test: a test that
# fails is run once more before the run counts it as failed (both runs show in the output).
ctest --output-on-failure -j"$(nproc)" --timeout 600 --repeat until-pass:2
# The readers' fuzz targets, a fixed number of inputs each, in a clang build of their own.
bash "$root/scripts/fuzz.sh"
