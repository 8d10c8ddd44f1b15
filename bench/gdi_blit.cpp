// The waveform view's paint path: a 370 x 100 back buffer copied to a
// window surface, a selection inverted over it and a fill, each against
// its floor, a memcpy of the same rows.  Prints the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"

namespace {

// Four timed loops write one 370 x 100 block of a 640 x 400 pixel buffer, three through drawing
// calls and one with memcpy. They share a single set of drawing objects, built once before timing
// starts. A console reporter keeps a time per benchmark name as results come in, and main divides
// each drawing time by the memcpy time. With no memcpy result, for example when a filter leaves it
// out, no ratio is printed.
constexpr int kW = 370, kH = 100;

struct Data {
  // Must stay declared before surface, which takes window.data() while the members are initialized
  // in order, and must not be resized afterwards.
  std::vector<uint32_t> window = std::vector<uint32_t>(640 * 400, 0xC0C0C0);
  GdiSurface surface{window.data(), 640, 400, 640};
  HDC screen = 0, mem = 0;
  HBITMAP back = 0;
  HBRUSH grey = 0;
  std::vector<uint32_t> floorSrc = std::vector<uint32_t>(kW * kH, 0x123456);

  Data() {
    screen = GdiCreateSurfaceDC(&surface, POINT{20, 30}, RECT{0, 0, 640, 400});
    mem = CreateCompatibleDC(screen);
    back = CreateCompatibleBitmap(screen, kW, kH);
    SelectObject(mem, back);
    grey = CreateSolidBrush(RGB(192, 192, 192));
    RECT r{0, 0, kW, kH};
    FillRect(mem, &r, grey);
  }
};

Data& Shared() {
  static Data d;
  return d;
}

void BM_MemcpyRows(benchmark::State& state) {
  Data& d = Shared();
  for (auto _ : state) {
    // Hits the same pixels as the drawing calls, whose DC has its origin at (20, 30): row 0 starts
    // at index 30 * 640 + 20 = 19220.
    for (int y = 0; y < kH; y++) memcpy(&d.window[(size_t)(30 + y) * 640 + 20], &d.floorSrc[(size_t)y * kW], kW * 4);
    benchmark::ClobberMemory();
  }
}

void BM_BitBlt(benchmark::State& state) {
  Data& d = Shared();
  for (auto _ : state) {
    BitBlt(d.screen, 0, 0, kW, kH, d.mem, 0, 0, SRCCOPY);
    benchmark::ClobberMemory();
  }
}

void BM_InvertRect(benchmark::State& state) {
  Data& d = Shared();
  RECT r{0, 0, kW, kH};
  for (auto _ : state) {
    InvertRect(d.screen, &r);
    benchmark::ClobberMemory();
  }
}

void BM_FillRect(benchmark::State& state) {
  Data& d = Shared();
  RECT r{0, 0, kW, kH};
  for (auto _ : state) {
    FillRect(d.screen, &r, d.grey);
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_MemcpyRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BitBlt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InvertRect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillRect)->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  // Times arrive in each run's own unit, so 5 microseconds is divided by 1e6 and stored as
  // 0.000005 s. A repeated name overwrites the earlier entry.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.iterations > 0)
        seconds[r.benchmark_name()] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Shared();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double floor = reporter.seconds["BM_MemcpyRows"];
  if (floor > 0)
    for (const char* n : {"BM_BitBlt", "BM_InvertRect", "BM_FillRect"})
      if (reporter.seconds.count(n))
        std::printf("%s / memcpy of the same %d x %d rows: %.2fx\n", n, kW, kH, reporter.seconds[n] / floor);
  benchmark::Shutdown();
  return 0;
}
