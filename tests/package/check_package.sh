#!/usr/bin/env bash
# Builds the Debian package and checks it: lintian finds no error or warning, it holds
# exactly the expected files, the program unpacked from it (dpkg -x) starts, shows its
# window with its icon, and ends with exit code 0 when its folder prompt is cancelled, and
# the command-line installer unpacked beside it runs without a display.
# Usage: check_package.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
deb=$("$source_dir/scripts/package.sh")
echo "package: $deb"

echo "== lintian"
lintian --fail-on error,warning --info "$deb"

echo "== contents"
expected="./usr/
./usr/bin/
./usr/bin/tolvarn-osv-install
./usr/bin/tolvarn-osv-installer
./usr/share/
./usr/share/applications/
./usr/share/applications/tolvarn-osv-installer.desktop
./usr/share/doc/
./usr/share/doc/tolvarn-osv-installer/
./usr/share/doc/tolvarn-osv-installer/changelog.gz
./usr/share/doc/tolvarn-osv-installer/copyright
./usr/share/icons/
./usr/share/icons/hicolor/
./usr/share/icons/hicolor/scalable/
./usr/share/icons/hicolor/scalable/apps/
./usr/share/icons/hicolor/scalable/apps/tolvarn-osv-installer.svg
./usr/share/man/
./usr/share/man/man1/
./usr/share/man/man1/tolvarn-osv-install.1.gz
./usr/share/man/man1/tolvarn-osv-installer.1.gz
./usr/share/metainfo/
./usr/share/metainfo/org.tolvarn.osvinstaller.metainfo.xml"
contents=$(dpkg-deb --contents "$deb" | awk '{print $6}' | sort)
if [[ "$contents" != "$expected" ]]; then
    diff <(echo "$expected") <(echo "$contents") || true
    echo "the package does not hold exactly the expected files"
    exit 1
fi
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends

echo "== the unpacked program"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
"$source_dir/tests/support/with_xvfb.sh" "$here/start_and_cancel.sh" "$root"

echo "== the unpacked command, with no display"
env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/tolvarn-osv-install" --version
