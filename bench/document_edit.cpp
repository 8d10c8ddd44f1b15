// Editing a document of about 600 MB on a real view: a cut and a delete of
// about 10 MB in the middle (each with its undo snapshot), a paste of the
// same 10 MB, and the undo snapshot written as a fresh file against one
// truncated in place; all against their floor, a plain write of the same
// 600 MB to a new file, in the same run.  Also the peak resident memory
// of each edit beyond the document itself.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "document/Document.h"
#include "document/EditState.h"
#include "document/TempFiles.h"
#include "platform/backend/backend.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/resource.h"
#include "platform/user/user.h"
#include "view/WaveformView.h"
#include "wavefile/WaveFile.h"

namespace {

constexpr DWORD kBytes = 600u * 1024u * 1024u;
constexpr int kViewWidth = 370;
// Six columns of a 370-column view of 600 MB: about 10 MB.
constexpr int kSelFrom = 182, kSelTo = 188;

double g_peakOverDocumentMb[8];

LRESULT PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// The peak resident size since the last reset, in bytes.
size_t PeakRss() {
  FILE* f = fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  size_t kb = 0;
  while (fgets(line, sizeof line, f))
    if (strncmp(line, "VmHWM:", 6) == 0) kb = strtoul(line + 6, NULL, 10);
  fclose(f);
  return kb * 1024;
}
void ResetPeakRss() {
  int fd = open("/proc/self/clear_refs", O_WRONLY);
  if (fd >= 0) {
    (void)!write(fd, "5", 1);
    close(fd);
  }
}

struct Setup {
  WaveEditState& ws = EditState;
  HWND main = 0, panel = 0, view = 0;
  std::string dir;

  Setup() {
    ClockSetVirtual(true);
    if (!PlatformInitWith("headless")) {
      fprintf(stderr, "the headless platform does not start\n");
      exit(1);
    }
    RegisterResourceTable(&g_zelResources);
    // A directory of our own on the disk the build lives on.
    char pattern[] = "document-edit-bench-XXXXXX";
    if (!mkdtemp(pattern) || chdir(pattern) != 0) exit(1);
    dir = pattern;

    WNDCLASS wc = {};
    wc.lpfnWndProc = PlainProc;
    wc.hInstance = ZEL_HINSTANCE;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.lpszClassName = "BenchWindow";
    RegisterClass(&wc);
    main = CreateWindow("BenchWindow", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 420, 200, 0, 0,
                        ZEL_HINSTANCE, nullptr);
    panel = CreateWindow("BenchWindow", "", WS_CHILD | WS_VISIBLE, 0, 0, 400, 160, main, 0,
                         ZEL_HINSTANCE, nullptr);
    CreateWindow("STATIC", "", WS_CHILD | WS_VISIBLE, 0, 130, 300, 20, panel, (HMENU)210,
                 ZEL_HINSTANCE, nullptr);
    MainWindow = main;
    memset(&ws, 0, sizeof ws);
    ws.hwndPanel = panel;
    ws.hwndParent = main;
    ws.hView = CreateWaveformView(panel, 10, 10, kViewWidth, 100, 0, 0, 0);
    view = GetDlgItem(panel, 0);
    NewDocument(ws, FALSE);

    // 16-bit stereo at 44100 Hz, with noise so the file system cannot
    // make the writes cheaper than they are.
    WaveFormatRecord fmt{1, 2, 44100, 44100 * 4, 4, 16, 0, 0};
    HGLOBAL hFormat = GlobalAlloc(GMEM_MOVEABLE, sizeof fmt);
    memcpy(GlobalLock(hFormat), &fmt, sizeof fmt);
    GlobalUnlock(hFormat);
    HGLOBAL hData = GlobalAlloc(GMEM_MOVEABLE, kBytes);
    BYTE* p = (BYTE*)GlobalLock(hData);
    uint32_t s = 12345;
    for (DWORD i = 0; i < kBytes; i += 4) {
      s = s * 1664525u + 1013904223u;
      memcpy(p + i, &s, 4);
    }
    GlobalUnlock(hData);
    SetDocumentData(ws, hFormat, sizeof fmt, hData, kBytes, TRUE);
  }
  ~Setup() {
    DeleteTempFiles();
    unlink("plain.bin");
    if (chdir("..") == 0) rmdir(dir.c_str());
  }

  // The user's drag over the middle columns of the view.
  void SelectMiddle() {
    SendMessage(view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(kSelFrom, 50));
    SendMessage(view, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(kSelTo, 50));
    SendMessage(view, WM_LBUTTONUP, 0, MAKELPARAM(kSelTo, 50));
  }

  // Brings the document back to its full length after an edit, outside
  // the timing: the tail moves back up and the gap is refilled.
  void RestoreLength() {
    if (ws.dataLength == kBytes) return;
    DWORD was = ws.dataLength;
    if (was < kBytes) {
      HGLOBAL h = GlobalReAlloc(ws.hData, kBytes, GMEM_MOVEABLE);
      if (!h) exit(1);
      ws.hData = h;
      BYTE* p = (BYTE*)GlobalLock(ws.hData);
      DWORD mid = kBytes / 2, gap = kBytes - was;
      memmove(p + mid + gap, p + mid, was - mid);
      memset(p + mid, 0x55, gap);
      GlobalUnlock(ws.hData);
    } else {
      BYTE* p = (BYTE*)GlobalLock(ws.hData);
      DWORD mid = kBytes / 2, extra = was - kBytes;
      memmove(p + mid, p + mid + extra, was - mid - extra);
      GlobalUnlock(ws.hData);
      HGLOBAL h = GlobalReAlloc(ws.hData, kBytes, GMEM_MOVEABLE);
      if (h) ws.hData = h;
    }
    ws.dataLength = kBytes;
    SetViewData(ws.hView, 1, ws.hData, kBytes, kBytes, 16);
  }
};

Setup& Doc() {
  static Setup s;
  return s;
}

template <typename F>
void TimeEdit(benchmark::State& state, int slot, F edit, bool select = true) {
  Setup& d = Doc();
  size_t peak = 0;
  double change = 0;
  for (auto _ : state) {
    state.PauseTiming();
    d.RestoreLength();
    if (select)
      d.SelectMiddle();
    else
      SetViewPosition(d.ws.hView, kBytes / 2);
    ResetPeakRss();
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    edit(d);
    auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    size_t p = PeakRss();
    if (p > peak) peak = p;
    change = ((double)d.ws.dataLength - (double)kBytes) / (1024.0 * 1024.0);
  }
  // What the edit did to the length, to show that it really ran.
  state.counters["length_change_MB"] = change;
  g_peakOverDocumentMb[slot] = ((double)peak - (double)kBytes) / (1024.0 * 1024.0);
  state.counters["peak_over_doc_MB"] = g_peakOverDocumentMb[slot];
  state.SetBytesProcessed((int64_t)state.iterations() * kBytes);
}

// The floor: the same 600 MB written to a new file with plain writes.
void BM_PlainWrite(benchmark::State& state) {
  Setup& d = Doc();
  const BYTE* p = (const BYTE*)GlobalLock(d.ws.hData);
  for (auto _ : state) {
    unlink("plain.bin");  // a new file each time, its removal not counted
    auto t0 = std::chrono::steady_clock::now();
    int fd = open("plain.bin", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    size_t done = 0;
    while (done < kBytes) {
      ssize_t n = write(fd, p + done, kBytes - done);
      if (n <= 0) exit(1);
      done += (size_t)n;
    }
    close(fd);
    auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  GlobalUnlock(d.ws.hData);
  unlink("plain.bin");
  state.SetBytesProcessed((int64_t)state.iterations() * kBytes);
}

void BM_Cut10MB(benchmark::State& state) {
  TimeEdit(state, 0, [](Setup& d) { EditSelection(d.ws, EDIT_CUT); });
}
void BM_Delete10MB(benchmark::State& state) {
  TimeEdit(state, 1, [](Setup& d) { EditSelection(d.ws, EDIT_DELETE); });
}
void BM_Paste10MB(benchmark::State& state) {
  // The clipboard holds the 10 MB of the last cut; inserted at the middle:
  // read whole into room after the document, then moved into place.
  TimeEdit(state, 2, [](Setup& d) { PasteAudio(d.ws); }, false);
}
// The undo snapshot as the edits write it: the old file removed, a new
// one created.
void BM_UndoSnapshotFresh(benchmark::State& state) {
  TimeEdit(state, 3, [](Setup& d) { SaveUndo(d.ws); });
}
// The same snapshot written over the old file, truncating it.
void BM_UndoSnapshotTruncate(benchmark::State& state) {
  char name[TEMP_NAME_SIZE];
  TempFileName(TEMP_UNDO, name, sizeof name);
  TimeEdit(state, 4, [&](Setup& d) {
    WriteWaveFile(name, d.ws.hFormat, d.ws.formatSize, d.ws.hData, 0, d.ws.dataLength, FALSE);
  });
}

BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_Cut10MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_Delete10MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_Paste10MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_UndoSnapshotFresh)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_UndoSnapshotTruncate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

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
  double Of(const char* prefix) {
    for (auto& [name, s] : seconds)
      if (name.rfind(prefix, 0) == 0) return s;
    return 0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Doc();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double floor = reporter.Of("BM_PlainWrite");
  struct {
    const char* name;
    const char* what;
    double goal;
    int slot;
  } rows[] = {
      {"BM_Cut10MB", "cut of 10 MB with undo", 1.5, 0},
      {"BM_Delete10MB", "delete of 10 MB with undo", 1.5, 1},
      {"BM_Paste10MB", "paste of 10 MB with undo", 2.5, 2},
      {"BM_UndoSnapshotFresh", "undo snapshot, fresh file", 0, 3},
      {"BM_UndoSnapshotTruncate", "undo snapshot, truncated file", 0, 4},
  };
  if (floor > 0) {
    std::printf("\nplain write of %u bytes: %.0f ms\n", kBytes, floor * 1000);
    for (auto& r : rows) {
      double s = reporter.Of(r.name);
      if (s <= 0) continue;
      std::printf("%-32s %7.0f ms  %.2fx the plain write", r.what, s * 1000, s / floor);
      if (r.goal > 0) std::printf(" (goal: at most %.1fx)", r.goal);
      std::printf("; peak memory beyond the document %.1f MB (goal: at most 64)\n",
                  g_peakOverDocumentMb[r.slot]);
    }
  }
  benchmark::Shutdown();
  return 0;
}
