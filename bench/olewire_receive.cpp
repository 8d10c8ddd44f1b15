// Taking a 64 MB SetData message (six minutes of CD-quality stereo as a
// WAVE image) apart as it arrives, in the 64 KB reads of the server's
// connection thread, against the floor in the same run: copying the same
// bytes, in the same reads, into one buffer sized beforehand, as a reader
// that trusted the claimed length would.  The parser keeps the body in
// pieces of 1 MB and copies them out once at the end, so about two copies
// against the floor's one.  Prints the ratio at the end.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/olesvr/olewire.h"

namespace {

const size_t kData = 44100u * 4 * 60 * 6;  // six minutes of 16-bit stereo, ~64 MB
const size_t kRead = 64 * 1024;
std::vector<uint8_t> g_bytes;

void BM_OleWireFeed(benchmark::State& state) {
  for (auto _ : state) {
    OleWireParser p;
    OleMsg m;
    int rc = OLEWIRE_MORE;
    for (size_t at = 0; at < g_bytes.size() && rc == OLEWIRE_MORE;) {
      size_t n = std::min(kRead, g_bytes.size() - at), used = 0;
      rc = OleWireFeed(&p, g_bytes.data() + at, n, &used, &m);
      at += used;
    }
    if (rc != OLEWIRE_MESSAGE || m.data.size() != kData) state.SkipWithError("not decoded");
    benchmark::DoNotOptimize(m.data.data());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)g_bytes.size());
}
BENCHMARK(BM_OleWireFeed)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyIntoSizedBuffer(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<uint8_t> body(g_bytes.size());
    for (size_t at = 0; at < g_bytes.size(); at += kRead)
      memcpy(body.data() + at, g_bytes.data() + at, std::min(kRead, g_bytes.size() - at));
    benchmark::DoNotOptimize(body.data());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)g_bytes.size());
}
BENCHMARK(BM_CopyIntoSizedBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred) ms[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  OleMsg m;
  m.kind = OLEMSG_OBJ_SETDATA;
  m.seq = 1;
  m.s1 = "Native";
  m.data.resize(kData);
  for (size_t i = 0; i < kData; i++) m.data[i] = (uint8_t)(i * 7 + i / 4093);
  g_bytes = OleWireEncode(m);
  m = OleMsg();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double ours = 0, floor = 0;
  for (auto& [name, t] : reporter.ms) {
    if (name.rfind("BM_OleWireFeed", 0) == 0) ours = t;
    if (name.rfind("BM_CopyIntoSizedBuffer", 0) == 0) floor = t;
  }
  if (ours > 0 && floor > 0)
    printf("\nRatio, real time per message:\nOleWireFeed / CopyIntoSizedBuffer %.2fx (goal at most 3.0x)\n",
           ours / floor);
  benchmark::Shutdown();
  return 0;
}
