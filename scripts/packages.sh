# Debian packages, sourced by the set-up scripts.
# What building and running the program needs.
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libzip-dev libdeflate-dev
                libgl-dev fonts-liberation)
# What the tests need on top: a real X server with input and accessibility for the end-to-end
# tests, clang with libFuzzer for the fuzzer, and the desktop entry validator.
TEST_PACKAGES=(xvfb xauth xdotool dbus-daemon at-spi2-core python3-pyatspi
               clang libclang-rt-14-dev desktop-file-utils)
# What the benchmark needs on top: the peers it is timed against.
BENCH_PACKAGES=(unzip libarchive-tools 7zip python3 time)
