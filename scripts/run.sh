#!/bin/sh
# Installs what is needed, makes an optimised build in build/ and starts Corvelle. Stop it with
# Ctrl-C: waiting permission requests go back to their agents' own prompts and its state is saved.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVELLE_TESTS=OFF
cmake --build build
exec build/Corvelle.app/Contents/MacOS/Corvelle "$@"
