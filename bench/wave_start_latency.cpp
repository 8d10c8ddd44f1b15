// How soon playback starts: from waveOutOpen + waveOutWrite of one header
// (as the play command does it) to the first audio callback that carries
// the header's bytes, on SDL's dummy driver.  The floor is SDL alone:
// opening a device with a callback and reaching its first call.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/backend/wave_sdl.h"
#include "platform/mmsystem/mmsystem.h"
#include "platform/mmsystem/wavedrv.h"

namespace {

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits) {
  WAVEFORMATEX f = {};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = (WORD)(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

WAVEFORMATEX FormatOf(const benchmark::State& state) {
  return state.range(0) == 0 ? Pcm(1, 8000, 8) : Pcm(2, 44100, 16);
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

void BM_StartPlayback(benchmark::State& state) {
  WAVEFORMATEX f = FormatOf(state);
  std::vector<BYTE> data(f.nAvgBytesPerSec * 2, 0x40);  // two seconds of sound
  for (auto _ : state) {
    WAVEHDR h = {};
    h.lpData = (char*)data.data();
    h.dwBufferLength = (DWORD)data.size();
    HWAVEOUT out = 0;
    int64_t t0 = NowNs();
    if (waveOutOpen(&out, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL | WAVE_ALLOWSYNC) ||
        waveOutPrepareHeader(out, &h, sizeof h) || waveOutWrite(out, &h, sizeof h)) {
      state.SkipWithError("the device would not play");
      break;
    }
    int64_t t1 = WaitNs([] { return WaveSdlFirstDataNs(); });
    if (!t1) {
      state.SkipWithError("no audio callback carried the header");
      break;
    }
    state.SetIterationTime((double)(t1 - t0) / 1e9);
    waveOutReset(out);
    waveOutUnprepareHeader(out, &h, sizeof h);
    waveOutClose(out);
  }
  state.counters["buffer_frames"] = WaveSdlBufferFrames(f.nSamplesPerSec);
}

std::atomic<int64_t> g_floorFirst{0};

void SDLCALL FloorCallback(void*, Uint8* stream, int len) {
  SDL_memset(stream, 0x40, len);
  int64_t zero = 0;
  g_floorFirst.compare_exchange_strong(zero, NowNs());
}

void BM_SdlOpenFloor(benchmark::State& state) {
  WAVEFORMATEX f = FormatOf(state);
  for (auto _ : state) {
    SDL_AudioSpec want = {}, have = {};
    want.freq = (int)f.nSamplesPerSec;
    want.format = f.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = (Uint8)f.nChannels;
    want.samples = (Uint16)WaveSdlBufferFrames(f.nSamplesPerSec);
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

// Arg 0: 8000 Hz 8-bit mono (the default recording format); 1: 44100 Hz
// 16-bit stereo.
BENCHMARK(BM_StartPlayback)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Repetitions(25)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdlOpenFloor)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Repetitions(25)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  if (!WaveSdlInstall()) {
    std::fprintf(stderr, "SDL audio did not start: %s\n", SDL_GetError());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  WaveSetDriver(nullptr);
  return 0;
}
