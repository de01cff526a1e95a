#!/bin/sh
# Fails when a folder of the application includes from a folder above it, and names each such
# include. From the bottom: core and platform, the settings store (app/prefs), the services
# (app/services, no widgets), the view kit (app/kit); the settings window (app/settings) sits
# above the services and never reaches up to the launch code that opens it.
set -eu
cd "$(dirname "$0")/.."
failed=0
# check FOLDER FORBIDDEN...: no source in src/FOLDER includes from any of src/FORBIDDEN.
check() {
    folder=$1
    shift
    for above in "$@"; do
        if found=$(grep -rnE "^#include \"$above/" "src/$folder"); then
            echo "$folder must not include from $above:"
            echo "$found"
            failed=1
        fi
    done
}
check core app platform
check platform app
check app/prefs app/services app/kit app/views app/panel app/settings app/shell app/launch
check app/services app/kit app/views app/panel app/settings app/shell app/launch
check app/kit app/views app/panel app/settings app/shell app/launch
check app/settings app/launch
# The decision gate's second line behind the compiler: no source of the application calls the
# store's deciding calls without a ticket, names their pass, or takes a test's way to either,
# but the control roads (scripts/check-gate.pl says which, and how it finds a call).
if ! found=$(find src/app -name "*.h" -o -name "*.cpp" | sort | xargs perl scripts/check-gate.pl); then
    echo "src/app must decide through the decision gate, not the store's deciding calls without a ticket:"
    echo "$found"
    failed=1
fi
# Outside text is drawn only through the kit's road, which marks it and keeps its run order: every
# other text a view, the kit or a window draws is a literal or one of the program's own words
# that scripts/check-outside-text.pl lists.
if ! perl scripts/check-outside-text.pl; then
    echo "draw outside text through src/app/kit/OutsideText.h; list only the program's own words"
    failed=1
fi
exit $failed
