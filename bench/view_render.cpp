// Drawing a full view (370 x 100) of about 600 MB of 16-bit stereo PCM,
// against its floor: a memcpy of the same bytes into an already touched
// buffer.  Prints the ratio of the two.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "view/ViewRecord.h"
#include "view/WaveformRender.h"

namespace {

constexpr DWORD kBytes = 600u * 1024u * 1024u;

struct Data {
  HGLOBAL block = 0;
  BYTE* bytes = nullptr;
  HGLOBAL targetBlock = 0;
  BYTE* target = nullptr;
  HDC screen = 0;
  WaveformView view{};

  Data() {
    block = GlobalAlloc(GMEM_MOVEABLE, kBytes);
    bytes = (BYTE*)GlobalLock(block);
    // A cheap noise with slow swells, so that the columns differ.
    uint32_t s = 12345;
    for (DWORD i = 0; i < kBytes; i += 4) {
      s = s * 1664525u + 1013904223u;
      int16_t l = (int16_t)((s >> 16) & 0x3FFF) - 0x2000 + (int16_t)((i >> 20) & 0x1FFF);
      int16_t r = (int16_t)(s & 0x7FFF) - 0x4000;
      memcpy(bytes + i, &l, 2);
      memcpy(bytes + i + 2, &r, 2);
    }
    GlobalUnlock(block);
    // A block like the source (same alignment, so memcpy runs at its best),
    // touched so that it pays no page faults.
    targetBlock = GlobalAlloc(GMEM_MOVEABLE, kBytes);
    target = (BYTE*)GlobalLock(targetBlock);
    memset(target, 1, kBytes);
    screen = CreateCompatibleDC(0);
    view.width = 370;
    view.height = 100;
    view.penColour = VIEW_PEN;
    view.data = block;
    view.dataLength = kBytes;
    view.drawnLength = kBytes;
    view.DrawingStyle = STYLE_PCM;
    view.bitsPerSample = 16;
    view.BackBuffer = CreateCompatibleBitmap(screen, 370, 100);
  }
};

Data& Shared() {
  static Data d;
  return d;
}

void BM_RenderWaveform(benchmark::State& state) {
  Data& d = Shared();
  for (auto _ : state) {
    RenderWaveform(d.screen, &d.view, 0, kBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * kBytes);
}

// The same on the calling thread alone, as a small render always runs.
void BM_RenderWaveformOneThread(benchmark::State& state) {
  Data& d = Shared();
  RenderThreading old = SetRenderThreading({GetRenderThreading().minBytes, 1});
  for (auto _ : state) {
    RenderWaveform(d.screen, &d.view, 0, kBytes);
    benchmark::ClobberMemory();
  }
  SetRenderThreading(old);
  state.SetBytesProcessed((int64_t)state.iterations() * kBytes);
}

void BM_Memcpy(benchmark::State& state) {
  Data& d = Shared();
  const BYTE* src = (const BYTE*)GlobalLock(d.block);
  for (auto _ : state) {
    memcpy(d.target, src, kBytes);
    benchmark::DoNotOptimize(d.target);
    benchmark::ClobberMemory();
  }
  GlobalUnlock(d.block);
  state.SetBytesProcessed((int64_t)state.iterations() * kBytes);
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RenderWaveform)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RenderWaveformOneThread)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps the mean time per iteration of each run, for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.iterations > 0)
        seconds[r.benchmark_name()] = r.GetAdjustedRealTime() /
                                      benchmark::GetTimeUnitMultiplier(r.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Shared();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double render = 0, one = 0, copy = 0;
  for (auto& [name, s] : reporter.seconds) {
    if (name.rfind("BM_RenderWaveformOneThread", 0) == 0)
      one = s;
    else if (name.rfind("BM_RenderWaveform", 0) == 0)
      render = s;
    if (name.rfind("BM_Memcpy", 0) == 0) copy = s;
  }
  if (render > 0 && copy > 0)
    std::printf("RenderWaveform / memcpy of %u bytes: %.2fx (goal: at most 1.5x)\n", kBytes,
                render / copy);
  if (one > 0 && copy > 0)
    std::printf("  the same on one thread: %.2fx (up to %d threads above %zu MB)\n", one / copy,
                GetRenderThreading().threads, GetRenderThreading().minBytes >> 20);
  benchmark::Shutdown();
  return 0;
}
