#!/bin/sh
# What WebKitWebDriver starts as its "browser": the program under test, with the driver's arguments, in
# the driver's environment. The script replaces itself with the program, so that whatever the driver ends
# is the program itself and nothing is left behind. The driver reaps it; the test build leaves its exit
# status in $KELVARA_ENGINE_STATUS, and its error stream goes to $KELVARA_ENGINE_STDERR.
exec "$KELVARA_ENGINE_PROGRAM" "$@" 2>"$KELVARA_ENGINE_STDERR"
