#!/usr/bin/env bash
# Builds the install fuzzer with clang into build-fuzz/ and runs it for SECONDS (default 60),
# starting from the seeds the test fixtures write. A finding stops it with a non-zero exit
# and leaves the input in build-fuzz/findings/ and the whole report in build-fuzz/fuzz.log.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/build.sh >/dev/null
CXX=clang++ BUILD_DIR=build-fuzz scripts/build.sh -DZIPMERGE_FUZZ=ON >/dev/null
mkdir -p build-fuzz/corpus build-fuzz/findings
build/make-fuzz-seeds build-fuzz/corpus
echo "Fuzzing the install engine for ${seconds} s"
status=0
build-fuzz/install-fuzzer -max_total_time="$seconds" -timeout=20 -rss_limit_mb=1024 \
    -artifact_prefix=build-fuzz/findings/ -print_final_stats=1 build-fuzz/corpus \
    > build-fuzz/fuzz.log 2>&1 || status=$?
grep -E "^Done [0-9]+ runs|^stat::(number_of_executed_units|peak_rss_mb)" build-fuzz/fuzz.log || true
if [[ $status -ne 0 ]]; then
    grep -A40 -E "ERROR|invariant broken" build-fuzz/fuzz.log | head -60
    echo "Fuzzing found a fault (exit $status); the input is in build-fuzz/findings/" >&2
    exit 1
fi
echo "Fuzzing found nothing"
