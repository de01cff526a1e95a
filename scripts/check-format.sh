#!/bin/sh
# Fails when a C or C++ source of the project is not as clang-format-14 writes it with the
# project's .clang-format; names each such file. `--fix` rewrites them instead.
set -eu
cd "$(dirname "$0")/.."
if ! command -v clang-format-14 >/dev/null 2>&1; then
    echo "check-format: clang-format-14 is not installed (./scripts/install-deps.sh --tests)" >&2
    exit 1
fi
files="$(find src tests tools bench \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -type f | sort)"
if [ "${1:-}" = "--fix" ]; then
    # shellcheck disable=SC2086
    clang-format-14 -i $files
    exit 0
fi
# shellcheck disable=SC2086
clang-format-14 --dry-run --Werror $files
