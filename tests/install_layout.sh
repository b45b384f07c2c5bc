#!/usr/bin/env bash
# `cmake --install` into a scratch prefix puts the program, a valid desktop entry and its
# icon where desktops look for them.
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
for file in bin/tolvarn-osv-installer share/applications/tolvarn-osv-installer.desktop \
            share/icons/hicolor/scalable/apps/tolvarn-osv-installer.svg; do
    [[ -e "$prefix/$file" ]] || { echo "not installed: $file"; exit 1; }
done
desktop-file-validate "$prefix/share/applications/tolvarn-osv-installer.desktop"
echo "installed and valid"
