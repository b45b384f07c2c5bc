#!/usr/bin/env bash
# Builds the fuzzers with clang into build-fuzz/ and runs each for SECONDS (default 60),
# starting from the seeds the test fixtures write:
#   install-fuzzer    the install engine, an input being one library archive;
#   deflate64-fuzzer  the Deflate64 decoder, an input decoded whole and in pieces.
# Usage: scripts/fuzz.sh [SECONDS] [FUZZER...]
# A finding stops that fuzzer with a non-zero exit, leaves the input in
# build-fuzz/findings/ and the whole report in build-fuzz/FUZZER.log.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
fuzzers=("$@")
[[ ${#fuzzers[@]} -gt 0 ]] || fuzzers=(install-fuzzer deflate64-fuzzer)
scripts/build.sh >/dev/null
CXX=clang++ BUILD_DIR=build-fuzz scripts/build.sh -DZIPMERGE_FUZZ=ON >/dev/null
mkdir -p build-fuzz/corpus/install-fuzzer build-fuzz/corpus/deflate64-fuzzer build-fuzz/findings
build/make-fuzz-seeds build-fuzz/corpus/install-fuzzer build-fuzz/corpus/deflate64-fuzzer
failed=0
for fuzzer in "${fuzzers[@]}"; do
    echo "Fuzzing with $fuzzer for ${seconds} s"
    status=0
    "build-fuzz/$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=1024 \
        -artifact_prefix="build-fuzz/findings/$fuzzer-" -print_final_stats=1 "build-fuzz/corpus/$fuzzer" \
        > "build-fuzz/$fuzzer.log" 2>&1 || status=$?
    grep -E "^Done [0-9]+ runs|^stat::(number_of_executed_units|peak_rss_mb)" "build-fuzz/$fuzzer.log" || true
    if [[ $status -ne 0 ]]; then
        grep -A40 -E "ERROR|invariant broken" "build-fuzz/$fuzzer.log" | head -60 || true
        echo "$fuzzer found a fault (exit $status); the input is in build-fuzz/findings/" >&2
        failed=1
    fi
done
[[ $failed -eq 0 ]] && echo "Fuzzing found nothing"
exit $failed
