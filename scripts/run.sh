#!/bin/sh
# Installs what is needed, makes an optimised build in build/ and starts Corvelle.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVELLE_TESTS=OFF
cmake --build build
APP=build/Corvelle.app/Contents/MacOS/Corvelle
if [ -x "$APP" ]; then
    exec "$APP" "$@"
fi
# Until the application exists, show that the helpers are built and run.
echo "Corvelle: the application is not built yet; the helpers are in build/Corvelle.app/Contents/Helpers/"
build/Corvelle.app/Contents/Helpers/corvelle --help
