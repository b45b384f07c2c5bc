#!/usr/bin/env bash
# Runs a command with DISPLAY set to an X server (Xvfb) of its own, stopped afterwards.
# Usage: with_xvfb.sh COMMAND [ARGUMENT...]
# The server picks a free display itself and reports it (-displayfd), so runs started at
# the same time never share one.
set -euo pipefail
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null || true; rm -f "$display_file"' EXIT
for _ in $(seq 200); do
    [[ -s "$display_file" ]] && break
    kill -0 $xvfb 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.05
done
number=$(tr -dc 0-9 <"$display_file")
[[ -n "$number" ]] || { echo "Xvfb reported no display" >&2; exit 1; }
export DISPLAY=":$number"
"$@"
