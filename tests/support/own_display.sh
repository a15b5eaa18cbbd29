#!/bin/sh
# Runs a test program on an X display of its own: tests that read the screen back (what the
# X server shows of their window) must not have another test's window drawn over theirs.
# The server picks a free display number itself (-displayfd), so parallel runs never race.
# Without Xvfb the program runs on the display it was given.
command -v Xvfb >/dev/null 2>&1 || exec "$@"
dir=$(mktemp -d) || exit 1
Xvfb -displayfd 3 -noreset -screen 0 1920x1080x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
server=$!
tries=0
while [ ! -s "$dir/display" ] && [ $tries -lt 200 ]; do
    sleep 0.05
    tries=$((tries + 1))
done
number=$(head -n 1 "$dir/display")
rm -rf "$dir"
if [ -z "$number" ]; then
    kill $server 2>/dev/null
    echo "own_display: Xvfb gave no display" >&2
    exit 1
fi
DISPLAY=":$number" "$@"
status=$?
kill $server 2>/dev/null
wait $server 2>/dev/null
exit $status
