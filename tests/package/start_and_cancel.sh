#!/usr/bin/env bash
# Starts the program unpacked below ROOT on $DISPLAY, as installed, and checks that its
# window shows with the program's icon and desktop class, and that cancelling the folder
# prompt ends it with exit code 0.
# Usage: start_and_cancel.sh ROOT
set -euo pipefail
root=$1
config=$(mktemp -d)
trap 'rm -rf "$config"; kill "$program" 2>/dev/null || true' EXIT
XDG_DATA_DIRS="$root/usr/share:/usr/share" XDG_CONFIG_HOME="$config" "$root/usr/bin/tolvarn-osv-installer" &
program=$!
window=$(timeout 15 xdotool search --sync --limit 1 --name "^Tolvarn OSV Installer$")
# No pipe that closes early: under pipefail, a writer killed by SIGPIPE would fail the step.
properties=$(xprop -id "$window" WM_CLASS _NET_WM_ICON)
grep -q 'WM_CLASS(STRING) = "tolvarn-osv-installer", "tolvarn-osv-installer"' <<<"$properties" \
    || { echo "no desktop class: ${properties:0:300}"; exit 1; }
grep -q '_NET_WM_ICON(CARDINAL) = .*Icon' <<<"$properties" || { echo "no window icon: ${properties:0:300}"; exit 1; }
chooser=$(timeout 15 xdotool search --sync --limit 1 --name "^Select folder containing KR ZIP files$")
xdotool windowfocus --sync "$chooser" key Escape
status=0
timeout 15 tail --pid="$program" -f /dev/null || { echo "the program did not end"; exit 1; }
wait "$program" || status=$?
[[ $status -eq 0 ]] || { echo "exit code $status"; exit 1; }
echo "window, icon and class shown; cancelled, exit code 0"
