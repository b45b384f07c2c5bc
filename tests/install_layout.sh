#!/usr/bin/env bash
# `cmake --install` into a scratch prefix puts the program, its desktop entry, icon, AppStream
# metadata, manual page and documents where desktops and tools look for them; the desktop
# entry and the metadata validate with no error and no warning.
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
metainfo=$(cd "$prefix" && ls share/metainfo/*.metainfo.xml)
for file in bin/tolvarn-osv-installer bin/tolvarn-osv-install share/applications/tolvarn-osv-installer.desktop \
            share/icons/hicolor/scalable/apps/tolvarn-osv-installer.svg "$metainfo" \
            share/man/man1/tolvarn-osv-installer.1.gz share/man/man1/tolvarn-osv-install.1.gz share/doc/tolvarn-osv-installer/copyright \
            share/doc/tolvarn-osv-installer/changelog.gz; do
    [[ -e "$prefix/$file" ]] || { echo "not installed: $file"; exit 1; }
done
report=$(desktop-file-validate "$prefix/share/applications/tolvarn-osv-installer.desktop" 2>&1)
[[ -z "$report" ]] || { echo "desktop-file-validate: $report"; exit 1; }
appstreamcli validate --no-net "$prefix/$metainfo"
echo "installed and valid"
