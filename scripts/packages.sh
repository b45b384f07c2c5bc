# Debian packages, sourced by the set-up scripts.
# What building and running the program needs.
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libzip-dev libdeflate-dev
                libgl-dev fonts-liberation)
# What the tests need on top: a real X server for the tests that start one.
TEST_PACKAGES=(xvfb xauth)
# What the benchmark needs on top: the peers it is timed against.
BENCH_PACKAGES=(unzip libarchive-tools 7zip python3 time)
