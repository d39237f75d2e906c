#!/bin/sh
# Installs what is needed, builds Lexvane and opens the bundled sample documents.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLEXVANE_TESTS=OFF
cmake --build build
exec build/bin/Lexvane "$@" samples/helloworld.ofd samples/minimal-document.pdf
