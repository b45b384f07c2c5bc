# Debian packages, sourced by the set-up scripts.
# What building and running the program needs.
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libzip-dev libdeflate-dev
                libisal-dev liblzma-dev libzstd-dev libgl-dev fonts-liberation)
# What the tests need on top: a real X server with input and accessibility for the end-to-end
# tests, clang with libFuzzer for the fuzzer, the desktop entry validator, and the archivers
# whose archives the tests make and install (Info-ZIP zip, 7-Zip, bsdtar, Python).
TEST_PACKAGES=(xvfb xauth xdotool dbus-daemon at-spi2-core python3-pyatspi
               python3-xlib clang libclang-rt-14-dev desktop-file-utils zip 7zip libarchive-tools python3)
# What the benchmark needs on top: the peers it is timed against.
BENCH_PACKAGES=(unzip libarchive-tools 7zip python3 time)
