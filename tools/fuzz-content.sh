#!/usr/bin/env bash
# Fuzzes request answering, and the origin server's reading of what a local client sends (its first
# line, the path taken from it, the connection table's phases), with libFuzzer (clang,
# AddressSanitizer, UndefinedBehaviorSanitizer) for a bounded time, or until a number of executions:
# tools/fuzz-content.sh [seconds, default 120] [runs] [workers, default 1]
# With more than one worker, that many fuzzers share the corpus, each for the time and that many runs.
# Builds in its own directory (build-fuzz) so the shared build is left alone. Installs clang and its
# runtime (libclang-rt-dev) when they are missing. Findings land in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-120}"
runs="${2:--1}"  # -1: no limit but the time
workers="${3:-1}"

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
# Flag 8: what a client sent first, after the room of the look (0: the server's own).
printf '\x08\x00GET http://kelvara.localhost/a/../exist.mp4?t=1 HTTP/1.1\r\nHost: kelvara.localhost\r\n' \
  >"$corpus/seed-line-absolute"
printf '\x08\x10GET /index.html HTTP/1.1\r\n' >"$corpus/seed-line-short-room"
# Flag 16: the table's limits (idle, most), then events: connect (1), request read (2), done (3), sweep (4),
# the clock (0, by the square of the byte's upper five bits).
printf '\x10\x05\x02\x01\x09\x11\xf8\x02\x04\xf8\x04\x0b\x03' >"$corpus/seed-table"

# Several workers each write their output to fuzz-N.log in the folder they run in: build-fuzz/.
parallel=()
if [ "$workers" -gt 1 ]; then parallel=(-jobs="$workers" -workers="$workers"); fi
root=$PWD
cd build-fuzz
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ./fuzz-content -max_total_time="$seconds" -runs="$runs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "${parallel[@]}" -dict="$root/tests/host/content_fuzz.dict" -artifact_prefix="$root/$findings/" "$root/$corpus"
