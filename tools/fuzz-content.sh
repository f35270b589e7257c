#!/usr/bin/env bash
# Fuzzes request answering with libFuzzer (clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# for a bounded time, or until a number of executions: tools/fuzz-content.sh [seconds, default 120] [runs]
# Builds in its own directory (build-fuzz) so the shared build is left alone. Installs clang and its
# runtime (libclang-rt-dev) when they are missing. Findings land in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-120}"
runs="${2:--1}"  # -1: no limit but the time

tools/dev install build fuzz

cmake -S . -B build-fuzz -DKELVARA_FUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" >/dev/null
cmake --build build-fuzz --target fuzz-content -j2

corpus=build-fuzz/corpus
findings=build-fuzz/findings
mkdir -p "$corpus" "$findings"
# A few seeds in the input format: flags byte, address, "\n", Range header.
printf '\x00/' >"$corpus/seed-root"
printf '\x01/exist.mp4?t=5#x\nbytes=0-99' >"$corpus/seed-range"
printf '\x00/docs%%2Findex.html' >"$corpus/seed-slash"
printf '\x00/%%C0%%AE%%C0%%AE/a%%20b.png' >"$corpus/seed-utf8"

UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  build-fuzz/fuzz-content -max_total_time="$seconds" -runs="$runs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -dict=tests/host/content_fuzz.dict -artifact_prefix="$findings/" "$corpus"
