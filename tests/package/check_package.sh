#!/usr/bin/env bash
# Builds the two Debian packages and checks them: lintian finds no error or warning in
# either, each holds exactly the expected files, the window's depends on the command's at
# the same version, the command's depends on no Qt and no display library and its program
# links none; the window unpacked from its package (dpkg -x) starts, shows its window with
# its icon, and ends with exit code 0 when its folder prompt is cancelled, and the command
# unpacked from its own package installs an archive without a display.
# Usage: check_package.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t debs < <("$source_dir/scripts/package.sh")
[[ ${#debs[@]} -eq 2 ]] || { echo "expected two packages, got: ${debs[*]}"; exit 1; }
command_deb=${debs[0]}
window_deb=${debs[1]}
echo "packages: $command_deb $window_deb"

echo "== lintian"
lintian --fail-on error,warning --info "$command_deb" "$window_deb"

# Fails unless the package holds exactly the files given on standard input.
expect_contents() {
    local deb=$1 expected contents
    expected=$(cat)
    contents=$(dpkg-deb --contents "$deb" | awk '{print $6}' | sort)
    if [[ "$contents" != "$expected" ]]; then
        diff <(echo "$expected") <(echo "$contents") || true
        echo "$deb does not hold exactly the expected files"
        exit 1
    fi
}

echo "== contents"
expect_contents "$command_deb" <<'LIST'
./usr/
./usr/bin/
./usr/bin/tolvarn-osv-install
./usr/share/
./usr/share/doc/
./usr/share/doc/tolvarn-osv-install/
./usr/share/doc/tolvarn-osv-install/changelog.gz
./usr/share/doc/tolvarn-osv-install/copyright
./usr/share/man/
./usr/share/man/man1/
./usr/share/man/man1/tolvarn-osv-install.1.gz
LIST
expect_contents "$window_deb" <<'LIST'
./usr/
./usr/bin/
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
./usr/share/man/man1/tolvarn-osv-installer.1.gz
./usr/share/metainfo/
./usr/share/metainfo/org.tolvarn.osvinstaller.metainfo.xml
LIST

echo "== dependencies"
for deb in "$command_deb" "$window_deb"; do
    dpkg-deb --field "$deb" Package Version Architecture Depends Recommends
done
version=$(dpkg-deb --field "$window_deb" Version)
window_depends=$(dpkg-deb --field "$window_deb" Depends)
[[ ", $window_depends," == *", tolvarn-osv-install (= $version),"* ]] \
    || { echo "the window's package does not depend on the command's at version $version"; exit 1; }
command_depends=$(dpkg-deb --field "$command_deb" Depends)
if grep -Eiq 'qt|libx|libgl|libicu' <<<"$command_depends"; then
    echo "the command's package depends on Qt or display libraries: $command_depends"
    exit 1
fi

echo "== the unpacked window"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$window_deb" "$root/window"
"$source_dir/tests/support/with_xvfb.sh" "$here/start_and_cancel.sh" "$root/window"

echo "== the unpacked command, with no display"
dpkg -x "$command_deb" "$root/command"
command="$root/command/usr/bin/tolvarn-osv-install"
"$source_dir/tests/cli/links_no_qt.sh" "$command"
env -u DISPLAY -u WAYLAND_DISPLAY "$command" --version
mkdir -p "$root/library/content"
echo installed >"$root/library/content/file.txt"
(cd "$root/library/content" && python3 -c 'import zipfile; zipfile.ZipFile("../KR_Test.zip", "w").write("file.txt")')
rm -r "$root/library/content"
env -u DISPLAY -u WAYLAND_DISPLAY "$command" --verbose "$root/library"
[[ $(cat "$root/library/file.txt") == installed ]] || { echo "the command installed nothing"; exit 1; }
