#!/bin/sh
# Runs one tool on one archive from the same state every time, for alternating pairs:
#   bench/fresh_run.sh LOG OUT ARCHIVE COMMAND [ARG ...]
# Removes every output folder beside OUT (the other tool's too), makes OUT afresh with a hard
# link to ARCHIVE in it (our programs install into the folder holding the archive), syncs,
# then times COMMAND alone with GNU time and appends "wall-seconds peak-KiB" to LOG.
# In COMMAND, @OUT@ stands for OUT and @ARCHIVE@ for the link's name.
set -eu
log=$1 out=$2 archive=$3
shift 3
parent=$(dirname "$out")
rm -rf "$parent"/out-*
mkdir -p "$out"
ln "$archive" "$out/"
sync
name=$(basename "$archive")
for word in "$@"; do
    shift
    case $word in
    @OUT@) set -- "$@" "$out" ;;
    @ARCHIVE@) set -- "$@" "$name" ;;
    *) set -- "$@" "$word" ;;
    esac
done
exec /usr/bin/time -f "%e %M" -a -o "$log" "$@"
