#!/usr/bin/env bash
# Configures (once) and builds the project.
#   BUILD_DIR   the build folder (default build)
#   BUILD_TYPE  the CMake build type of a new configuration (default RelWithDebInfo)
#   further arguments go to CMake when it configures
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@"
fi
cmake --build "$build_dir" --parallel "$(nproc)"
