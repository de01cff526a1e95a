#!/bin/sh
# Installs what is needed, makes an optimised build in build/ and starts Corvelle. Stop it with
# Ctrl-C: waiting permission requests go back to their agents' own prompts and its state is saved.
# CORVELLE_JOBS sets how many compile jobs the build runs at once (the number of cores by default),
# as for scripts/test.sh.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
# Configure only a new build folder: once build.ninja exists, ninja re-runs CMake by itself when a
# CMakeLists.txt or anything else the configuration read has changed.
if [ ! -f build/build.ninja ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVELLE_TESTS=OFF
fi
cmake --build build -j "${CORVELLE_JOBS:-$(nproc)}"
exec build/Corvelle.app/Contents/MacOS/Corvelle "$@"
