#!/usr/bin/env bash
# Configures and builds the project.
#   BUILD_DIR   the build folder (default build)
#   BUILD_TYPE  the CMake build type of a new configuration (default RelWithDebInfo)
#   further arguments go to CMake on every call, so a changed option takes effect in an
#   existing build folder too
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@"
elif [[ $# -gt 0 ]]; then
    cmake -S . -B "$build_dir" "$@" >/dev/null
fi
cmake --build "$build_dir" --parallel "$(nproc)"
