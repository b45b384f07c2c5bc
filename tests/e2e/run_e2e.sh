#!/usr/bin/env bash
# Runs the end-to-end tests: the built program under its own Xvfb, with an accessibility
# bus in a private D-Bus session, driven by xdotool and read through AT-SPI.
# Usage: run_e2e.sh BUILD_DIR [TEST_NAME...]
set -euo pipefail
build_dir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
"$here/../support/with_xvfb.sh" dbus-run-session -- bash -c '
    /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
    launcher=$!
    trap "kill $launcher 2>/dev/null" EXIT
    /usr/bin/python3 -W ignore::DeprecationWarning "$0" "$@"
' "$here/test_real_window.py" "$build_dir" "${@:2}" 2>&1 | grep -v "Failed to set fd limit"
