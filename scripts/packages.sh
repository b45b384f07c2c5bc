# Debian packages, sourced by the set-up scripts.
# What building and running the program needs.
# (libbz2-dev for the benchmark's floor, which decodes BZip2 without libzip; libxcb1-dev for the
# window's urgency flag.)
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libzip-dev libdeflate-dev
                libisal-dev liblzma-dev libzstd-dev libbz2-dev libgl-dev libqt6svg6 fonts-liberation
                libxcb1-dev)
# What building the Debian package needs on top: dpkg-shlibdeps, and `file`, with which CPack
# finds the binaries to look at; lintian checks the result.
PACKAGE_PACKAGES=(dpkg-dev file lintian)
# What the tests need on top: a real X server with input, a clipboard and accessibility for the
# end-to-end tests, clang with libFuzzer for the fuzzer, the desktop entry validator, and the archivers
# whose archives the tests make and install (Info-ZIP zip, 7-Zip, bsdtar, Python), FAT and
# exFAT drive images (mkfs, and exFAT through FUSE where the kernel has no vfat), NTFS images
# through ntfs-3g (the name rules of NTFS drives as desktops mount them), xfsprogs for the XFS
# image on which the space check meets reflinked files, e2fsprogs and btrfs-progs for the ext4
# and btrfs images of the space and replacing checks, and what builds and checks the Debian
# package. Small packages shipping real ZIP files for the check against Python's
# zipfile: Java archives, Python wheels, a Word template, and Python's test data (archives with
# a script in front, plain and ZIP64); unzip is a reference reader it asks where they differ.
TEST_PACKAGES=(xvfb xauth xdotool xclip x11-utils dbus-daemon at-spi2-core python3-pyatspi
               python3-xlib clang libclang-rt-14-dev desktop-file-utils appstream
               dosfstools exfatprogs exfat-fuse ntfs-3g xfsprogs e2fsprogs btrfs-progs
               zip 7zip libarchive-tools python3 unzip
               python3-pip-whl libhamcrest-java libcommons-lang3-java python3-docx libpython3.11-testsuite
               "${PACKAGE_PACKAGES[@]}")
# What the benchmark needs on top: the peers it is timed against.
BENCH_PACKAGES=(unzip libarchive-tools 7zip python3 time)
