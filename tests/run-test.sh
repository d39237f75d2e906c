#!/bin/sh
# Runs one test program in a fresh home, temporary and working folder of its own.
set -e
dir="$1"
shift
rm -rf "$dir"
mkdir -p "$dir/home" "$dir/tmp" "$dir/work"
cd "$dir/work"
HOME="$dir/home" TMPDIR="$dir/tmp" XDG_RUNTIME_DIR="$dir/tmp" exec "$@"
