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

#include "start_floor.h"

namespace {

using startfloor::NowNs;
using startfloor::WaitNs;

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

void BM_SdlOpenFloor(benchmark::State& state) {
  WAVEFORMATEX f = FormatOf(state);
  startfloor::RunSdlOpenFloor(state, f.nSamplesPerSec, f.wBitsPerSample, f.nChannels);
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
