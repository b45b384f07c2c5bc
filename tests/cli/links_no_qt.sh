#!/bin/sh
# The command line tool loads no Qt (nor ICU, which Qt Core brings): its start-up is the
# engine's own libraries and the C++ runtime only.
set -eu
program=$1
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
echo "$needed"
case "$needed" in
*libc.so*) ;;
*) echo "readelf named no libc in $program: can't tell what it loads" >&2; exit 1 ;;
esac
if echo "$needed" | grep -Ei 'qt|icu'; then
    echo "$program links the libraries above" >&2
    exit 1
fi
