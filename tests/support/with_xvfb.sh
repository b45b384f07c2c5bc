#!/usr/bin/env bash
# Runs a command with DISPLAY set to an X server (Xvfb) of its own, stopped afterwards.
# Usage: with_xvfb.sh COMMAND [ARGUMENT...]
set -euo pipefail
for number in $(seq 120 160); do
    [[ -e /tmp/.X${number}-lock ]] || break
done
Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    [[ -e /tmp/.X11-unix/X$number ]] && break
    sleep 0.05
done
export DISPLAY=":$number"
"$@"
