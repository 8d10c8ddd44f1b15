#!/usr/bin/env bash
# Fuzzes the WAVE reader for a bounded time under AddressSanitizer:
# libFuzzer under clang when it works here, otherwise a driver that
# replays the seed corpus (and its prefixes).  Builds in build-fuzz/.
set -eu
cd "$(dirname "$0")/.."

OUT=build-fuzz
SEEDS=tests/fuzz/corpus/wavefile
SECONDS_MAX=${FUZZ_SECONDS:-50}
mkdir -p "$OUT"

SRCS=(src/platform/kernel/*.cpp src/platform/mmsystem/mmio.cpp src/wavefile/*.cpp
      tests/fuzz/wavefile_fuzz.cpp)
FLAGS=(-std=c++20 -O1 -g -fno-omit-frame-pointer -Isrc -pthread)

export TMPDIR="${TMPDIR:-/tmp}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"

if command -v clang++ >/dev/null 2>&1 &&
   clang++ "${FLAGS[@]}" -fsanitize=fuzzer,address "${SRCS[@]}" -o "$OUT/wavefile_fuzz" 2>"$OUT/build.log"; then
  echo "fuzz: libFuzzer, ${SECONDS_MAX}s over $SEEDS"
  # New inputs go to a corpus of our own; the seeds in the tree stay as they are.
  mkdir -p "$OUT/corpus"
  # Bounded twice: by libFuzzer's own clock and, should it hang, by timeout.
  timeout --kill-after=5 $((SECONDS_MAX + 10)) \
    "$OUT/wavefile_fuzz" -max_total_time="$SECONDS_MAX" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 "$OUT/corpus" "$SEEDS"
else
  echo "fuzz: libFuzzer not usable here (see $OUT/build.log); replaying $SEEDS under AddressSanitizer"
  CXX=$(command -v clang++ || command -v g++)
  "$CXX" "${FLAGS[@]}" -fsanitize=address "${SRCS[@]}" tests/fuzz/replay_main.cpp -o "$OUT/wavefile_replay"
  timeout --kill-after=5 60 "$OUT/wavefile_replay" "$SEEDS"
fi
