// Drawing a full view (370 x 100) of one hour of 44.1 kHz stereo, 24-bit
// PCM and 32-bit float, each against its floor: a memcpy of the same
// bytes into an already touched buffer, in the same run.  Prints the
// ratio for each.  One data set lives at a time (about 2.5 GB with its
// copy target at most).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "view/ViewRecord.h"

namespace {

constexpr DWORD kFrames = 44100u * 3600u;

enum Kind { PCM24, FLOAT32 };

struct Data {
  Kind kind;
  DWORD bytes = 0;
  HGLOBAL block = 0;
  HGLOBAL targetBlock = 0;
  BYTE* target = nullptr;
  HDC screen = 0;
  WaveformView view{};

  explicit Data(Kind k) : kind(k) {
    DWORD frame = k == PCM24 ? 6 : 8;
    bytes = kFrames * frame;
    block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    BYTE* p = (BYTE*)GlobalLock(block);
    // A cheap noise with slow swells, so that the columns differ.
    uint32_t s = 12345;
    for (DWORD i = 0; i < kFrames * 2; ++i) {
      s = s * 1664525u + 1013904223u;
      double swell = 0.5 + 0.4 * std::sin((double)i * 1e-7);
      double x = swell * ((double)(int32_t)s / 2147483648.0);
      if (k == PCM24) {
        int32_t v = (int32_t)(x * 8388607.0);
        p[3 * (size_t)i] = (BYTE)v;
        p[3 * (size_t)i + 1] = (BYTE)(v >> 8);
        p[3 * (size_t)i + 2] = (BYTE)(v >> 16);
      } else {
        float f = (float)x;
        std::memcpy(p + 4 * (size_t)i, &f, 4);
      }
    }
    GlobalUnlock(block);
    // A block like the source (same alignment, so memcpy runs at its
    // best), touched so that it pays no page faults.
    targetBlock = GlobalAlloc(GMEM_MOVEABLE, bytes);
    target = (BYTE*)GlobalLock(targetBlock);
    std::memset(target, 1, bytes);
    screen = CreateCompatibleDC(0);
    view.width = 370;
    view.height = 100;
    view.penColour = VIEW_PEN;
    view.data = block;
    view.dataLength = bytes;
    view.drawnLength = bytes;
    view.DrawingStyle = k == PCM24 ? STYLE_PCM : STYLE_FLOAT;
    view.bitsPerSample = k == PCM24 ? 24 : 32;
    view.sampleBytes = k == PCM24 ? 3 : 4;
    view.alignment = (WORD)frame;
    view.BackBuffer = CreateCompatibleBitmap(screen, 370, 100);
  }
  ~Data() {
    DeleteObject(view.BackBuffer);
    DeleteDC(screen);
    GlobalUnlock(targetBlock);
    GlobalFree(targetBlock);
    GlobalFree(block);
  }
};

std::unique_ptr<Data> g_data;

Data& Shared(Kind k) {
  if (!g_data || g_data->kind != k) {
    g_data.reset();
    g_data = std::make_unique<Data>(k);
  }
  return *g_data;
}

void BM_Memcpy(benchmark::State& state) {
  Data& d = Shared((Kind)state.range(0));
  const BYTE* src = (const BYTE*)GlobalLock(d.block);
  for (auto _ : state) {
    std::memcpy(d.target, src, d.bytes);
    benchmark::DoNotOptimize(d.target);
    benchmark::ClobberMemory();
  }
  GlobalUnlock(d.block);
  state.SetBytesProcessed((int64_t)state.iterations() * d.bytes);
}

void BM_RenderWaveform(benchmark::State& state) {
  Data& d = Shared((Kind)state.range(0));
  for (auto _ : state) {
    RenderWaveform(d.screen, &d.view, 0, d.bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * d.bytes);
}

// Each memcpy right before the drawing of the same data.
BENCHMARK(BM_Memcpy)->Arg(PCM24)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RenderWaveform)->Arg(PCM24)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Memcpy)->Arg(FLOAT32)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RenderWaveform)->Arg(FLOAT32)->Unit(benchmark::kMillisecond)->MinTime(2.0);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.iterations > 0)
        seconds[r.benchmark_name()] =
            r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const struct {
    Kind kind;
    const char* name;
    DWORD frame;
  } kinds[] = {{PCM24, "24-bit stereo", 6}, {FLOAT32, "32-bit float stereo", 8}};
  for (const auto& k : kinds) {
    std::string arg = "/" + std::to_string((int)k.kind);
    auto render = reporter.seconds.find("BM_RenderWaveform" + arg + "/min_time:2.000");
    auto copy = reporter.seconds.find("BM_Memcpy" + arg + "/min_time:2.000");
    if (render == reporter.seconds.end() || copy == reporter.seconds.end()) {
      for (auto& [name, s] : reporter.seconds) {
        if (name.rfind("BM_RenderWaveform" + arg, 0) == 0) render = reporter.seconds.find(name);
        if (name.rfind("BM_Memcpy" + arg, 0) == 0) copy = reporter.seconds.find(name);
      }
    }
    if (render != reporter.seconds.end() && copy != reporter.seconds.end() && copy->second > 0)
      std::printf("RenderWaveform / memcpy, one hour of 44.1 kHz %s (%u bytes): %.2fx "
                  "(goal: at most 1.5x)\n",
                  k.name, kFrames * k.frame, render->second / copy->second);
  }
  g_data.reset();
  benchmark::Shutdown();
  return 0;
}
