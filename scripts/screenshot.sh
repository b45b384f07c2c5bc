#!/usr/bin/env bash
# Makes docs/screenshot.png: the real program under Xvfb at the end of the typical run of
# two archives, with its "Ready" box, as the end-to-end test drives it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
scripts/ensure-packages.sh "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" imagemagick
scripts/build.sh >/dev/null
SCREENSHOT="$PWD/docs/screenshot.png" tests/e2e/run_e2e.sh build \
    RealWindowTests.test_typical_run_installs_both_archives
echo "wrote docs/screenshot.png"
