// How soon the play command is heard: from StartPlayback (open, lock, one
// header into the document, write) to the first audio callback that
// carries document bytes, on SDL's dummy driver.  The floors in the same
// run: the wave calls alone (open, prepare, write of one header), and SDL
// alone (open a device with a callback and reach its first call).
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "document/Document.h"
#include "core/EditState.h"
#include "platform/backend/backend.h"
#include "platform/backend/wave_sdl.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/resource.h"
#include "platform/mmsystem/mmsystem.h"
#include "platform/mmsystem/wavedrv.h"
#include "platform/user/user.h"
#include "transport/Transport.h"
#include "view/WaveformView.h"
#include "wavefile/WaveFile.h"

#include "start_floor.h"

namespace {

using startfloor::NowNs;
using startfloor::WaitNs;

// Derives the block and byte rate from the other fields so that they agree: 2 channels of 16 bits
// give 4 bytes a block, and 44100 * 4 = 176400 bytes a second.
WaveFormatRecord Pcm(WORD channels, DWORD rate, WORD bits) {
  WaveFormatRecord f = {};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = (WORD)(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

WaveFormatRecord FormatOf(const benchmark::State& state) {
  return state.range(0) == 0 ? Pcm(1, 8000, 8) : Pcm(2, 44100, 16);
}

// The edit panel's routing of the device messages.
LRESULT PanelProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    // The finished header travels in lParam. The cases here return 0 themselves, so DefWindowProc
    // sees only the other messages.
    case MM_WOM_DONE: OnPlaybackBufferDone((WAVEHDR*)lParam); return 0;
    case MM_WOM_CLOSE: OnPlaybackClosed(); return 0;
    case WM_TIMER: OnTransportTimer(); return 0;
    case WM_COMMAND: return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

HWND g_panel = 0;

// A document of two seconds in the format, shown by a view in a panel.
void MakeDocument(const WaveFormatRecord& f) {
  WaveEditState& ws = EditState;
  // This runs again for each repetition; the window class, panel and view are made on the first
  // call, and later calls only replace the document.
  if (!g_panel) {
    WNDCLASS wc = {};
    wc.lpfnWndProc = PanelProc;
    wc.hInstance = ZEL_HINSTANCE;
    wc.lpszClassName = "BenchPanel";
    RegisterClass(&wc);
    g_panel = CreateWindow("BenchPanel", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 120, 0, 0,
                           ZEL_HINSTANCE, nullptr);
    ws.hwndPanel = g_panel;
    ws.hView = CreateWaveformView(g_panel, 0, 0, 400, 100, 0, 0, 0);
  }
  HGLOBAL hf = GlobalAlloc(GMEM_MOVEABLE, sizeof f);
  std::memcpy(GlobalLock(hf), &f, sizeof f);
  GlobalUnlock(hf);
  // Comes to 16000 bytes for 8-bit mono at 8000 Hz and 352800 for 16-bit stereo at 44100 Hz.
  DWORD n = f.nAvgBytesPerSec * 2;
  HGLOBAL hd = GlobalAlloc(GMEM_MOVEABLE, n);
  std::memset(GlobalLock(hd), 0x40, n);
  GlobalUnlock(hd);
  // Neither block is freed in this function; both handles are passed on here, after being
  // unlocked.
  SetDocumentData(ws, hf, sizeof f, hd, n, TRUE);
}

// The document is built before the clock starts, so its allocation and fill are not part of the
// measured start.
void BM_StartPlayback(benchmark::State& state) {
  MakeDocument(FormatOf(state));
  for (auto _ : state) {
    int64_t t0 = NowNs();
    if (StartPlayback() != 0) {
      state.SkipWithError("StartPlayback failed");
      break;
    }
    // WaitNs gives 0 when two seconds pass without a time stamp, so 0 has to be caught before the
    // subtraction below. The stamp must come from the same steady clock as NowNs for the
    // difference to mean anything.
    int64_t t1 = WaitNs([] { return WaveSdlFirstDataNs(); });
    if (!t1) {
      state.SkipWithError("no audio callback carried the document");
      break;
    }
    // Manual time is given in seconds: 5000000 ns becomes 0.005 and is shown as 5 ms. The stop
    // that follows is therefore not counted.
    state.SetIterationTime((double)(t1 - t0) / 1e9);
    StopTransport();
  }
  state.counters["buffer_frames"] = WaveSdlBufferFrames(FormatOf(state).nSamplesPerSec);
}

// Plays the same amount of sound without document, panel or transport; CALLBACK_NULL means that no
// window messages are asked for.
void BM_WaveCallsFloor(benchmark::State& state) {
  WaveFormatRecord f = FormatOf(state);
  std::vector<BYTE> data(f.nAvgBytesPerSec * 2, 0x40);
  for (auto _ : state) {
    WAVEHDR h = {};
    h.lpData = (char*)data.data();
    h.dwBufferLength = (DWORD)data.size();
    HWAVEOUT out = 0;
    int64_t t0 = NowNs();
    // Zero is success for these calls, and || stops at the first one that fails, so a header is
    // never written to a device that did not open.
    if (waveOutOpen(&out, WAVE_MAPPER, (const WAVEFORMATEX*)&f, 0, 0, CALLBACK_NULL) ||
        waveOutPrepareHeader(out, &h, sizeof h) || waveOutWrite(out, &h, sizeof h)) {
      state.SkipWithError("the device would not play");
      break;
    }
    int64_t t1 = WaitNs([] { return WaveSdlFirstDataNs(); });
    state.SetIterationTime((double)(t1 - t0) / 1e9);
    // The reset comes first because a header still queued cannot be unprepared, nor its device
    // closed. The header and data must stay alive until then.
    waveOutReset(out);
    waveOutUnprepareHeader(out, &h, sizeof h);
    waveOutClose(out);
  }
}

void BM_SdlOpenFloor(benchmark::State& state) {
  WaveFormatRecord f = FormatOf(state);
  startfloor::RunSdlOpenFloor(state, f.nSamplesPerSec, f.wBitsPerSample, f.nChannels);
}

// Arg 0: 8000 Hz 8-bit mono (the default recording format); 1: 44100 Hz
// 16-bit stereo.
BENCHMARK(BM_StartPlayback)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Repetitions(25)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
// One iteration per repetition makes each of the 25 samples a separate start, and only their
// aggregates are printed.
BENCHMARK(BM_WaveCallsFloor)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Repetitions(25)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdlOpenFloor)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Repetitions(25)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The last argument 0 keeps a value already in the environment, so another driver can be chosen
  // from outside. Both variables are set before the platform and SDL audio start.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("ZELWAVE_AUDIO", "sdl", 0);
  if (!PlatformInitWith("headless")) {
    std::fprintf(stderr, "the headless platform did not start\n");
    return 1;
  }
  ClockSetVirtual(false);
  RegisterResourceTable(&g_zelResources);
  if (!WaveSdlInstall()) {
    std::fprintf(stderr, "SDL audio did not start: %s\n", SDL_GetError());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The driver is taken away only after the last benchmark has run, since the playing benchmarks
  // need it.
  WaveSetDriver(nullptr);
  return 0;
}
