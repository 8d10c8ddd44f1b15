#!/usr/bin/env bash
# Fuzzes what takes outside input, each for a bounded time under
# AddressSanitizer: the WAVE reader, the embedding protocol decoder, and
# the whole server conversation (the library over a socketpair, with the
# method-table fakes of its tests).
# libFuzzer under clang when it works here, otherwise a driver that
# replays the seed corpus (and its prefixes).  Builds in build-fuzz/.
set -eu
cd "$(dirname "$0")/.."

OUT=build-fuzz
SECONDS_EACH=${FUZZ_SECONDS:-25}
mkdir -p "$OUT"
FLAGS=(-std=c++20 -O1 -g -fno-omit-frame-pointer -Isrc -pthread)
export TMPDIR="${TMPDIR:-/tmp}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"

# fuzz NAME SEEDS SOURCES...
fuzz() {
  local name=$1 seeds=$2
  shift 2
  if command -v clang++ >/dev/null 2>&1 &&
     clang++ "${FLAGS[@]}" -fsanitize=fuzzer,address "$@" -o "$OUT/${name}_fuzz" 2>"$OUT/$name.build.log"; then
    echo "fuzz: $name with libFuzzer, ${SECONDS_EACH}s over $seeds"
    # New inputs go to a corpus of our own; the seeds in the tree stay as they are.
    mkdir -p "$OUT/$name.corpus"
    # Bounded twice: by libFuzzer's own clock and, should it hang, by timeout.
    timeout --kill-after=5 $((SECONDS_EACH + 10)) \
      "$OUT/${name}_fuzz" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
      -max_len=8192 -print_final_stats=1 "$OUT/$name.corpus" "$seeds"
  else
    echo "fuzz: libFuzzer not usable for $name (see $OUT/$name.build.log); replaying $seeds under AddressSanitizer"
    local cxx
    cxx=$(command -v clang++ || command -v g++)
    "$cxx" "${FLAGS[@]}" -fsanitize=address "$@" tests/fuzz/replay_main.cpp -o "$OUT/${name}_replay"
    timeout --kill-after=5 60 "$OUT/${name}_replay" "$seeds"
  fi
}

fuzz wavefile tests/fuzz/corpus/wavefile \
  src/platform/kernel/*.cpp src/platform/mmsystem/mmio.cpp src/wavefile/*.cpp src/core/FormatKind.cpp tests/fuzz/wavefile_fuzz.cpp
fuzz olewire tests/fuzz/corpus/olewire \
  src/platform/olesvr/olewire.cpp tests/fuzz/olewire_fuzz.cpp

# The conversation needs the platform under the library (headless display).
SDL_CFLAGS=$(pkg-config --cflags sdl2 SDL2_ttf alsa libpulse fontconfig)
SDL_LIBS="$(pkg-config --libs sdl2 SDL2_ttf alsa libpulse fontconfig) -lz"
# shellcheck disable=SC2086
fuzz olesvr tests/fuzz/corpus/olesvr -Itests $SDL_CFLAGS \
  src/platform/olesvr/olesvr.cpp src/platform/olesvr/olewire.cpp src/platform/kernel/*.cpp \
  src/platform/user/*.cpp src/platform/gdi/*.cpp src/platform/registry/*.cpp \
  src/platform/backend/*.cpp src/platform/mmsystem/*.cpp tests/fuzz/olesvr_fuzz.cpp $SDL_LIBS
