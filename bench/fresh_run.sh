#!/bin/sh
# Runs one tool on one archive from the same state every time, for alternating pairs:
#   bench/fresh_run.sh LOG OUT ARCHIVES COMMAND [ARG ...]
# Removes every output folder beside OUT (the other tool's too), makes OUT afresh with hard
# links to the archives in it (our programs install into the folder holding the archives),
# syncs, then times COMMAND alone with GNU time and appends "wall-seconds peak-KiB" to LOG.
# ARCHIVES is one archive or a folder of KR_*.zip. In COMMAND, @OUT@ stands for OUT and
# @ARCHIVE@ for the links' names, in name order.
set -eu
log=$1 out=$2 archive=$3
shift 3
parent=$(dirname "$out")
rm -rf "$parent"/out-*
mkdir -p "$out"
if [ -d "$archive" ]; then
    ln "$archive"/KR_*.zip "$out/"
    names=$(cd "$archive" && ls KR_*.zip)
else
    ln "$archive" "$out/"
    names=$(basename "$archive")
fi
sync
for word in "$@"; do
    shift
    case $word in
    @OUT@) set -- "$@" "$out" ;;
    @ARCHIVE@) for name in $names; do set -- "$@" "$name"; done ;;
    *) set -- "$@" "$word" ;;
    esac
done
exec /usr/bin/time -f "%e %M" -a -o "$log" "$@"
