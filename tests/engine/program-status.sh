#!/bin/sh
# What WebKitWebDriver starts as its "browser": the program under test, with the driver's arguments, in
# the driver's environment. The driver reaps the program itself, so its exit status and its error stream
# are left in files for the harness to read.
"$KELVARA_ENGINE_PROGRAM" "$@" 2>"$KELVARA_ENGINE_STDERR"
status=$?
printf '%s\n' "$status" >"$KELVARA_ENGINE_STATUS.new" && mv "$KELVARA_ENGINE_STATUS.new" "$KELVARA_ENGINE_STATUS"
exit "$status"
