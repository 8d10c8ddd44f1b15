// What the two playback-start benchmarks share: a nanosecond clock, a
// bounded wait for a time stamp set by the audio thread, and the floor
// they are measured against: SDL alone, from opening a device with the
// same buffer to its first callback.
#pragma once

#include <benchmark/benchmark.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/backend/wave_sdl.h"

namespace startfloor {

inline int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Spins (yielding) until `ready` gives a time, for at most two seconds.
template <class F>
int64_t WaitNs(F ready) {
  int64_t until = NowNs() + 2000000000LL;
  for (;;) {
    int64_t t = ready();
    if (t) return t;
    if (NowNs() > until) return 0;
    std::this_thread::yield();
  }
}

inline std::atomic<int64_t> g_floorFirst{0};

inline void SDLCALL FloorCallback(void*, Uint8* stream, int len) {
  SDL_memset(stream, 0x40, len);
  int64_t zero = 0;
  g_floorFirst.compare_exchange_strong(zero, NowNs());
}

// One timed open-to-first-callback per iteration of `state`.
inline void RunSdlOpenFloor(benchmark::State& state, unsigned rate, unsigned bits,
                            unsigned channels) {
  for (auto _ : state) {
    SDL_AudioSpec want = {}, have = {};
    want.freq = (int)rate;
    want.format = bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = (Uint8)channels;
    want.samples = (Uint16)WaveSdlBufferFrames(rate);
    want.callback = FloorCallback;
    g_floorFirst.store(0);
    int64_t t0 = NowNs();
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!id) {
      state.SkipWithError(SDL_GetError());
      break;
    }
    SDL_PauseAudioDevice(id, 0);
    int64_t t1 = WaitNs([] { return g_floorFirst.load(); });
    state.SetIterationTime((double)(t1 - t0) / 1e9);
    SDL_CloseAudioDevice(id);
  }
}

}  // namespace startfloor
