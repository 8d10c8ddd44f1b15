// How soon sound moves on a real sound server (a private PulseAudio daemon
// started here, as the tests start it): from the play command to the first
// sample at the sink's monitor, and from the record command to the first
// sample in the recording's buffer.  Floors in the same run: SDL alone,
// opening a device on the same server and reaching the same points.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "../tests/support/soundserver.h"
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
#include "start_floor.h"
#include "transport/Transport.h"
#include "view/WaveformView.h"
#include "wavefile/WaveFile.h"

namespace {

using startfloor::NowNs;

// Points at the server that lives in main's frame. main sets it before the benchmarks run, and
// both monitor waits read it.
zs::SoundServer* g_server = nullptr;
HWND g_panel = 0;

// Hands the wave driver's messages and the timer to the transport code. They get here through
// Pump, so a wait that did not pump would leave finished buffers unhandled.
LRESULT PanelProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case MM_WOM_DONE: OnPlaybackBufferDone((WAVEHDR*)lParam); return 0;
    case MM_WOM_CLOSE: OnPlaybackClosed(); return 0;
    case MM_WIM_DATA: OnRecordBufferDone((WAVEHDR*)lParam); return 0;
    case MM_WIM_CLOSE: OnRecordClosed(); return 0;
    case WM_TIMER: OnTransportTimer(); return 0;
    case WM_COMMAND: return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Empties the queue and returns at once when there is nothing in it, so the polling conditions
// below can call it on every pass.
void Pump() {
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

// A document in `f` of `seconds`, every sample loud.
void MakeDocument(WORD channels, DWORD rate, WORD bits, double seconds) {
  WaveEditState& ws = EditState;
  // The window and view are made on the first call; later calls only replace the document shown in
  // them.
  if (!g_panel) {
    WNDCLASS wc = {};
    wc.lpfnWndProc = PanelProc;
    wc.hInstance = ZEL_HINSTANCE;
    wc.lpszClassName = "BenchPanel";
    RegisterClass(&wc);
    g_panel = CreateWindow("BenchPanel", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 120, 0, 0, ZEL_HINSTANCE, nullptr);
    ws.hwndPanel = g_panel;
    ws.hView = CreateWaveformView(g_panel, 0, 0, 400, 100, 0, 0, 0);
    ws.hRecordFile = HFILE_ERROR;
  }
  WaveFormatRecord f = {};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  // For 16-bit stereo at 22050 Hz: 2 * 16 / 8 = 4 bytes a frame and 88200 bytes a second, so half
  // a second is 44100 bytes.
  f.nBlockAlign = (WORD)(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  HGLOBAL hf = GlobalAlloc(GMEM_MOVEABLE, sizeof f);
  std::memcpy(GlobalLock(hf), &f, sizeof f);
  GlobalUnlock(hf);
  DWORD n = (DWORD)(f.nAvgBytesPerSec * seconds);
  HGLOBAL hd = GlobalAlloc(GMEM_MOVEABLE, n);
  // Each byte is nonzero, which is what the monitor scan looks for. As 16-bit samples this is
  // 0x4040 = 16448, about half of full scale.
  std::memset(GlobalLock(hd), 0x40, n);
  GlobalUnlock(hd);
  SetDocumentData(ws, hf, sizeof f, hd, n, TRUE);
}

// Time of the first non-silent byte the monitor brings after `mark`.
int64_t FirstSoundAfter(size_t mark) {
  // Stays 0 when the wait runs out, which BM_PlayToSink reports as an error.
  int64_t found = 0;
  zs::WaitFor([&] {
    const std::vector<uint8_t>& h = g_server->Heard();
    for (size_t i = mark; i < h.size(); i++)
      if (h[i] != 0) {
        found = NowNs();
        return true;
      }
    // Keeps the transport's messages moving while the monitor is still silent.
    Pump();
    return false;
  }, 3);
  return found;
}

// Waits until the monitor has brought a tenth of a second of silence.
void WaitQuiet() {
  zs::WaitFor([&] {
    Pump();
    const std::vector<uint8_t>& h = g_server->Heard();
    // 22050 frames * 4 bytes / 10 = 8820 bytes. With less than that heard so far, quiet cannot be
    // judged yet.
    if (h.size() < 8820) return false;
    for (size_t i = h.size() - 8820; i < h.size(); i++)
      if (h[i] != 0) return false;
    return true;
  }, 5);
}

void BM_PlayToSink(benchmark::State& state) {
  MakeDocument(2, 22050, 16, 0.5);
  for (auto _ : state) {
    WaitQuiet();
    // Taken after the quiet, so that the tail of an earlier run cannot count as this run's first
    // sound.
    size_t mark = g_server->Heard().size();
    int64_t t0 = NowNs();
    if (StartPlayback() != 0) {
      state.SkipWithError("StartPlayback failed");
      break;
    }
    int64_t t1 = FirstSoundAfter(mark);
    if (!t1) {
      state.SkipWithError("nothing reached the sink");
      break;
    }
    state.SetIterationTime((double)(t1 - t0) / 1e9);
    // Outside the reported time. The next run's WaitQuiet needs the sound to have stopped.
    StopTransport();
  }
}

std::atomic<int> g_floorLeft{0};
// Runs on SDL's audio thread and writes the same byte as MakeDocument, so the same scan finds both
// sounds.
void SDLCALL LoudCallback(void*, Uint8* stream, int len) { SDL_memset(stream, 0x40, len); }

void BM_SdlPlayToSinkFloor(benchmark::State& state) {
  for (auto _ : state) {
    WaitQuiet();
    size_t mark = g_server->Heard().size();
    SDL_AudioSpec want = {}, have = {};
    want.freq = 22050;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = (Uint16)WaveSdlBufferFrames(22050);
    want.callback = LoudCallback;
    // Opening the device is part of the floor, so the clock starts before it. SDL opens devices
    // paused, and the callback gets going only with the unpause below.
    int64_t t0 = NowNs();
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!id) {
      state.SkipWithError(SDL_GetError());
      break;
    }
    SDL_PauseAudioDevice(id, 0);
    int64_t t1 = FirstSoundAfter(mark);
    state.SetIterationTime((double)(t1 - t0) / 1e9);
    SDL_CloseAudioDevice(id);
  }
}

void BM_RecordToFirstSample(benchmark::State& state) {
  MakeDocument(1, 8000, 8, 0.1);
  AllowRecordingInputStandby(TRUE);  // as the shown, active main window does
  // Lets the standby input come up before the clock starts, so its start is not counted in the
  // first measurement.
  zs::WaitFor(WaveSdlStandbyRunning, 10);
  for (auto _ : state) {
    int64_t t0 = NowNs();
    if (StartRecording() != 0) {
      state.SkipWithError("StartRecording failed");
      break;
    }
    int64_t t1 = 0;
    zs::WaitFor([&] {
      // Asks for the position in bytes. At 8 bits mono one byte is one sample, so any count above
      // 0 means that sound has arrived.
      MMTIME t = {TIME_BYTES, {0}};
      if (waveInGetPosition(EditState.hWaveIn, &t, sizeof t) == 0 && t.u.cb > 0) t1 = NowNs();
      Pump();
      return t1 != 0;
    }, 5);
    if (!t1) {
      state.SkipWithError("nothing was recorded");
      break;
    }
    state.SetIterationTime((double)(t1 - t0) / 1e9);
    StopTransport();
  }
}

// Written on SDL's audio thread and polled by the benchmark; 0 means that no callback has come
// yet.
std::atomic<int64_t> g_firstIn{0};
void SDLCALL InFloorCallback(void*, Uint8*, int) {
  int64_t zero = 0;
  // Stores the time only while the value is still 0, so later callbacks leave the first time
  // alone. A failed exchange overwrites `zero`, hence a fresh local each time.
  g_firstIn.compare_exchange_strong(zero, NowNs());
}

void BM_SdlRecordFloor(benchmark::State& state) {
  for (auto _ : state) {
    SDL_AudioSpec want = {}, have = {};
    want.freq = 8000;
    want.format = AUDIO_U8;
    want.channels = 1;
    // 128 frames at 8000 Hz are 16 ms of sound for each callback.
    want.samples = 128;
    want.callback = InFloorCallback;
    g_firstIn.store(0);
    int64_t t0 = NowNs();
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
    if (!id) {
      state.SkipWithError(SDL_GetError());
      break;
    }
    SDL_PauseAudioDevice(id, 0);
    int64_t t1 = startfloor::WaitNs([] { return g_firstIn.load(); });
    // A wait that ended without a callback is entered as 2 seconds.
    state.SetIterationTime(t1 ? (double)(t1 - t0) / 1e9 : 2.0);
    SDL_CloseAudioDevice(id);
  }
}

// One start per repetition, so the aggregates describe the spread of single starts, not an average
// hidden within one run.
BENCHMARK(BM_PlayToSink)->UseManualTime()->Iterations(1)->Repetitions(15)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdlPlayToSinkFloor)->UseManualTime()->Iterations(1)->Repetitions(15)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordToFirstSample)->UseManualTime()->Iterations(1)->Repetitions(15)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdlRecordFloor)->UseManualTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  zs::SoundServer server;
  // Lacking what the server needs counts as a skip and returns 0, while a server that fails to
  // start returns 1.
  if (!server.Missing().empty()) {
    std::fprintf(stderr, "no sound server to measure on: %s\n", server.Missing().c_str());
    return 0;
  }
  // The same formats as the documents made for playing and recording; the 8820 bytes in WaitQuiet
  // also rest on the first.
  if (!server.Start({"s16le", 22050, 2}, {"u8", 8000, 1})) {
    std::fprintf(stderr, "the sound server did not start: %s\n", server.Error().c_str());
    return 1;
  }
  g_server = &server;
  server.ExportTo();
  // Replaces any value already in the environment, and is set before the platform and the driver
  // start.
  setenv("ZELWAVE_AUDIO", "sdl", 1);
  if (!PlatformInitWith("headless")) return 1;
  // The delays come from a real server, so the program's clock has to run in real time too.
  ClockSetVirtual(false);
  RegisterResourceTable(&g_zelResources);
  if (!WaveSdlInstall()) {
    std::fprintf(stderr, "SDL reached no server: %s\n", SDL_GetError());
    return 1;
  }
  server.RecordMonitor();
  // 64 frames of 4 bytes: the monitor is known to deliver before the first measurement, which
  // would otherwise include its start.
  server.WaitHeard(4 * 64);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Takes the driver out while the server still exists; `server` is destroyed when main returns.
  WaveSetDriver(nullptr);
  return 0;
}
