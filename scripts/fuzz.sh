#!/usr/bin/env bash
# Builds the install fuzzer with clang into build-fuzz/ and runs it for SECONDS (default 60),
# starting from the seeds the test fixtures write. A finding stops it with a non-zero exit
# and leaves the input in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/build.sh >/dev/null
CXX=clang++ BUILD_DIR=build-fuzz scripts/build.sh -DZIPMERGE_FUZZ=ON >/dev/null
mkdir -p build-fuzz/corpus build-fuzz/findings
build/make-fuzz-seeds build-fuzz/corpus
echo "Fuzzing the install engine for ${seconds} s"
build-fuzz/install-fuzzer -max_total_time="$seconds" -timeout=20 -rss_limit_mb=1024 \
    -artifact_prefix=build-fuzz/findings/ -print_final_stats=1 build-fuzz/corpus 2>&1 \
    | grep -E "^(#[0-9]+ +DONE|==|SUMMARY|stat::number_of_executed_units|stat::peak_rss_mb|invariant|.*ERROR)" || true
test "${PIPESTATUS[0]}" -eq 0
echo "Fuzzing found nothing"
