#!/bin/sh
# Runs one test program in a fresh home, temporary and working folder of its own:
#   run-test.sh <folder> [--xvfb] <program> [args...]
# With --xvfb the program gets an X server of its own; the server picks a free display itself,
# so tests started at once never race for one.
set -e
dir="$1"
shift
xvfb=
if [ "$1" = "--xvfb" ]; then
    xvfb=1
    shift
fi
rm -rf "$dir"
mkdir -p "$dir/home" "$dir/tmp" "$dir/work"
chmod 700 "$dir/tmp"
cd "$dir/work"
export HOME="$dir/home" TMPDIR="$dir/tmp" XDG_RUNTIME_DIR="$dir/tmp"
if [ -z "$xvfb" ]; then
    exec "$@"
fi

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT INT TERM
while ! grep -q '[0-9]' "$dir/display" 2>/dev/null; do
    if ! kill -0 $server 2>/dev/null; then
        cat "$dir/xvfb.log" >&2
        echo "Xvfb did not start" >&2
        exit 1
    fi
    sleep 0.05
done
status=0
DISPLAY=":$(cat "$dir/display")" "$@" || status=$?
exit $status
