// Editing a one-hour sound (635 MB of 16-bit stereo, or
// ZELWAVE_BENCH_BYTES) on a real view: a cut and a delete of about 10 MB
// in the middle (each with its undo snapshot), a paste of the same 10 MB
// and an undo, each followed by the repaint of the view.  Every iteration
// also measures the edit's own floor just before it: for the edits a
// plain write of the document's size to a new file, for the undo a plain
// read of the undo file into a block already touched.  The ratios are
// medians of the per-iteration ratios; beside them the peak resident
// memory of each edit beyond the document (at its larger length).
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
#include "bench_table.h"

namespace {

const DWORD kBytes = benchtable::BigFileBytes();
constexpr int kViewWidth = 370;
// Six columns of a 370-column view of an hour: about 10 MB.
constexpr int kSelFrom = 182, kSelTo = 188;

// Per edit: its times and its floor's, per iteration, and the peak
// memory beyond the document.
struct Figures {
  std::vector<double> ours, floor;
  double peakOverMb = 0;
};
Figures g_figures[4];

LRESULT PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, msg, wParam, lParam);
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

double Ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// The floor of an edit: the document's bytes written with plain calls to
// a new file (made and removed outside the time).
double PlainWriteMs(const Setup& d) {
  unlink("plain.bin");
  const BYTE* p = (const BYTE*)GlobalLock(d.ws.hData);
  auto t0 = std::chrono::steady_clock::now();
  int fd = open("plain.bin", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  size_t done = 0;
  while (done < d.ws.dataLength) {
    ssize_t n = write(fd, p + done, d.ws.dataLength - done);
    if (n <= 0) exit(1);
    done += (size_t)n;
  }
  close(fd);
  auto t1 = std::chrono::steady_clock::now();
  GlobalUnlock(d.ws.hData);
  unlink("plain.bin");
  return Ms(t0, t1);
}

// The floor of an undo: the undo file read with plain calls into a block
// of its size whose pages were all touched before.
double PlainReadUndoMs() {
  char name[TEMP_NAME_SIZE];
  TempFileName(TEMP_UNDO, name, sizeof name);
  struct stat st;
  if (stat(name, &st) != 0) exit(1);
  size_t size = (size_t)st.st_size;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
  BYTE* p = (BYTE*)GlobalLock(h);
  if (!p) exit(1);
  memset(p, 1, size);
  auto t0 = std::chrono::steady_clock::now();
  int fd = open(name, O_RDONLY);
  size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, p + done, size - done);
    if (n <= 0) exit(1);
    done += (size_t)n;
  }
  close(fd);
  auto t1 = std::chrono::steady_clock::now();
  GlobalUnlock(h);
  GlobalFree(h);
  return Ms(t0, t1);
}

// One edit per iteration: brought back to the full document, its floor,
// then the edit and the repaint it causes, timed.
template <typename Prepare, typename F>
void TimeEdit(benchmark::State& state, int slot, Prepare prepare, F edit) {
  Setup& d = Doc();
  Figures& fig = g_figures[slot];
  double change = 0;
  for (auto _ : state) {
    d.RestoreLength();
    prepare(d);
    double floor = slot == 3 ? PlainReadUndoMs() : PlainWriteMs(d);
    DWORD before = d.ws.dataLength;
    benchtable::ResetPeak();
    size_t rss = benchtable::Rss();
    auto t0 = std::chrono::steady_clock::now();
    edit(d);
    UpdateWindow(d.view);
    auto t1 = std::chrono::steady_clock::now();
    size_t peak = benchtable::PeakRss();
    double grown = d.ws.dataLength > before ? (double)(d.ws.dataLength - before) : 0;
    double over = ((double)peak - (double)rss - grown) / (1024.0 * 1024.0);
    if (over > fig.peakOverMb) fig.peakOverMb = over;
    state.SetIterationTime(Ms(t0, t1) / 1000);
    fig.ours.push_back(Ms(t0, t1));
    fig.floor.push_back(floor);
    change = ((double)d.ws.dataLength - (double)before) / (1024.0 * 1024.0);
  }
  // What the edit did to the length, to show that it really ran.
  state.counters["length_change_MB"] = change;
  state.counters["floor_ms"] = benchtable::Median(fig.floor);
  state.counters["peak_over_doc_MB"] = fig.peakOverMb;
  state.SetBytesProcessed((int64_t)state.iterations() * kBytes);
}

void Select(Setup& d) { d.SelectMiddle(); }
void AtMiddle(Setup& d) {
  ClearViewSelection(d.ws.hView);
  SetViewPosition(d.ws.hView, kBytes / 2);
}

void BM_Cut10MB(benchmark::State& state) {
  TimeEdit(state, 0, Select, [](Setup& d) { EditSelection(d.ws, EDIT_CUT); });
}
void BM_Delete10MB(benchmark::State& state) {
  TimeEdit(state, 1, Select, [](Setup& d) { EditSelection(d.ws, EDIT_DELETE); });
}
void BM_Paste10MB(benchmark::State& state) {
  // The clipboard holds the 10 MB of the last cut; inserted at the middle.
  TimeEdit(state, 2, AtMiddle, [](Setup& d) { PasteAudio(d.ws); });
}
void BM_Undo(benchmark::State& state) {
  // Undo of a cut of 10 MB: the whole hour read back from the undo file.
  TimeEdit(
      state, 3,
      [](Setup& d) {
        d.SelectMiddle();
        EditSelection(d.ws, EDIT_CUT);
      },
      [](Setup& d) { RestoreUndo(d.ws); });
}

int Repetitions() {
  const char* v = getenv("ZELWAVE_BENCH_REPS");
  int n = v ? atoi(v) : 0;
  return n > 0 ? n : 5;
}

BENCHMARK(BM_Cut10MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(Repetitions());
BENCHMARK(BM_Delete10MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(Repetitions());
BENCHMARK(BM_Paste10MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(Repetitions());
BENCHMARK(BM_Undo)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(Repetitions());

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Doc();
  benchmark::RunSpecifiedBenchmarks();
  char what[160];
  snprintf(what, sizeof what, "Edits of a %.0f MB document (ratios: medians of per-iteration ratios)",
           kBytes / 1e6);
  benchtable::Header(what);
  benchtable::Ratio("cut 10 MB + undo snapshot + repaint / write", g_figures[0].ours,
                    g_figures[0].floor, 1.5);
  benchtable::Ratio("delete 10 MB + undo snapshot + repaint / write", g_figures[1].ours,
                    g_figures[1].floor, 1.5);
  benchtable::Ratio("paste 10 MB + undo + repaint / write", g_figures[2].ours, g_figures[2].floor,
                    2.5);
  benchtable::Ratio("undo + repaint / read of the undo file", g_figures[3].ours,
                    g_figures[3].floor, 1.5);
  const char* names[] = {"peak memory beyond the document: cut", "  delete", "  paste", "  undo"};
  for (int i = 0; i < 4; i++) benchtable::Megabytes(names[i], g_figures[i].peakOverMb, 64);
  benchmark::Shutdown();
  return 0;
}
