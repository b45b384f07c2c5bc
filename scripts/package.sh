#!/usr/bin/env bash
# Builds the Debian packages: a Release build of the programs alone in build-package/, with
# Debian's hardening flags, packed by CPack into the command's package (tolvarn-osv-install)
# and the window's (tolvarn-osv-installer). Prints the packages' paths, the command's first.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
scripts/ensure-packages.sh "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" >&2
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    BUILD_DIR=build-package BUILD_TYPE=Release scripts/build.sh -DZIPMERGE_TESTS=OFF >&2
rm -f build-package/*.deb
(cd build-package && cpack -G DEB >&2)
ls "$PWD"/build-package/tolvarn-osv-install_*.deb "$PWD"/build-package/tolvarn-osv-installer_*.deb
