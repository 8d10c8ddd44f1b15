// Editing a one-hour sound (635 MB of 16-bit stereo, or
// ZELWAVE_BENCH_BYTES) on a real view: a cut and a delete of about 10 MB
// in the middle, a paste of the same 10 MB at the middle, the undo of
// each, each followed by the repaint of the view, and New after a cut
// (which writes the whole earlier document as the undo image).  Every
// iteration also measures the step's own floor just before it, on the
// same block: for a cut or delete the memmove of the tail and a plain
// write of the 10 MB to a new file; for a paste and for the undo of a cut
// or delete the memmove of the tail up and a plain read of the 10 MB from
// the file it comes from; for the undo of a paste the memmove of the tail
// down; for New a plain write of the document.  The ratios are medians of
// the per-iteration ratios; beside them the peak resident memory of each
// step beyond the document (at its larger length).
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
#include "core/EditState.h"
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
enum Slot { CUT, DEL, PASTE, UNDO_CUT, UNDO_DEL, UNDO_PASTE, NEW_AFTER_CUT, SLOTS };
Figures g_figures[SLOTS];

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
    Fill();
  }

  // The document as the program gets it: opened from a file (written
  // once), so that the edit journal has its base as it would.
  void Fill() {
    struct stat st;
    if (stat("doc.wav", &st) != 0) {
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
      if (WriteWaveFile("doc.wav", hFormat, sizeof fmt, hData, 0, kBytes, FALSE) != 0) exit(1);
      GlobalFree(hData);
      GlobalFree(hFormat);
    }
    if (LoadDocument(ws, "doc.wav") != 0) exit(1);
  }
  DWORD SelStart() {
    DWORD s = 0, e = 0;
    GetViewSelection(ws.hView, &s, &e);
    return s;
  }
  DWORD SelEnd() {
    DWORD s = 0, e = 0;
    GetViewSelection(ws.hView, &s, &e);
    return e;
  }
  ~Setup() {
    DeleteTempFiles();
    unlink("plain.bin");
    unlink("doc.wav");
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
    if (!ws.hData) {
      // After New: a fresh document of the full length.
      Fill();
      return;
    }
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

// A plain write of `count` bytes to a new file (made and removed around
// the time).
void PlainWrite(const BYTE* p, size_t count) {
  int fd = open("plain.bin", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(fd, p + done, count - done);
    if (n <= 0) exit(1);
    done += (size_t)n;
  }
  close(fd);
}

// A plain read of `count` bytes of a file at `offset` into `p`.
void PlainRead(const char* name, BYTE* p, size_t count, off_t offset) {
  int fd = open(name, O_RDONLY);
  size_t done = 0;
  while (done < count) {
    ssize_t n = pread(fd, p + done, count - done, offset + (off_t)done);
    if (n <= 0) exit(1);
    done += (size_t)n;
  }
  close(fd);
}

// The floor of a cut or delete of [s, e): the tail moved down and the
// bytes written, on the document's own block (put back after, untimed).
double FloorCut(Setup& d) {
  DWORD s = d.SelStart(), e = d.SelEnd(), n = d.ws.dataLength;
  unlink("plain.bin");
  BYTE* p = (BYTE*)GlobalLock(d.ws.hData);
  auto t0 = std::chrono::steady_clock::now();
  PlainWrite(p + s, e - s);
  memmove(p + s, p + e, n - e);
  auto t1 = std::chrono::steady_clock::now();
  memmove(p + e, p + s, n - e);
  GlobalUnlock(d.ws.hData);
  unlink("plain.bin");
  return Ms(t0, t1);
}

// The floor of bringing `count` bytes of `file` (after its header) in at
// `at`: the tail moved up and a plain read into the gap, on the
// document's own block grown beforehand (all put back after, untimed).
double FloorGrow(Setup& d, const char* file, DWORD at, DWORD count) {
  DWORD n = d.ws.dataLength;
  HGLOBAL h = GlobalReAlloc(d.ws.hData, n + count, GMEM_MOVEABLE);
  if (!h) exit(1);
  d.ws.hData = h;
  BYTE* p = (BYTE*)GlobalLock(h);
  auto t0 = std::chrono::steady_clock::now();
  memmove(p + at + count, p + at, n - at);
  struct stat st;
  if (stat(file, &st) != 0) exit(1);
  PlainRead(file, p + at, count, st.st_size - (off_t)count - (count & 1));
  auto t1 = std::chrono::steady_clock::now();
  memmove(p + at, p + at + count, n - at);
  GlobalUnlock(h);
  h = GlobalReAlloc(d.ws.hData, n, GMEM_MOVEABLE);
  if (h) d.ws.hData = h;
  return Ms(t0, t1);
}

// The floor of taking `count` bytes out at `at`: the tail moved down (and
// back, untimed).
double FloorShrink(Setup& d, DWORD at, DWORD count) {
  DWORD n = d.ws.dataLength;
  BYTE* p = (BYTE*)GlobalLock(d.ws.hData);
  auto t0 = std::chrono::steady_clock::now();
  memmove(p + at, p + at + count, n - at - count);
  auto t1 = std::chrono::steady_clock::now();
  memmove(p + at + count, p + at, n - at - count);
  GlobalUnlock(d.ws.hData);
  return Ms(t0, t1);
}

// The floor of New: the document written with plain calls to a new file.
double FloorWriteAll(Setup& d) {
  unlink("plain.bin");
  const BYTE* p = (const BYTE*)GlobalLock(d.ws.hData);
  auto t0 = std::chrono::steady_clock::now();
  PlainWrite(p, d.ws.dataLength);
  auto t1 = std::chrono::steady_clock::now();
  GlobalUnlock(d.ws.hData);
  unlink("plain.bin");
  return Ms(t0, t1);
}

const char* TempName(TempFileKind kind) {
  static char names[4][TEMP_NAME_SIZE];
  return TempFileName(kind, names[kind], sizeof names[kind]);
}

// One step per iteration: brought back to the full document, prepared,
// its floor, then the step and the repaint it causes, timed.
template <typename Prepare, typename Floor, typename F>
void TimeEdit(benchmark::State& state, int slot, Prepare prepare, Floor floorOf, F edit) {
  Setup& d = Doc();
  Figures& fig = g_figures[slot];
  double change = 0;
  for (auto _ : state) {
    d.RestoreLength();
    prepare(d);
    double floor = floorOf(d);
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
  // What the step did to the length, to show that it really ran.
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

// The clipboard's 10 MB, as the last cut left them.
DWORD ClipBytes() {
  struct stat st;
  return stat(TempName(TEMP_CLIPBOARD), &st) == 0 ? (DWORD)(st.st_size - 44) : 0;
}

void BM_Cut10MB(benchmark::State& state) {
  TimeEdit(state, CUT, Select, FloorCut, [](Setup& d) { EditSelection(d.ws, EDIT_CUT); });
}
void BM_Delete10MB(benchmark::State& state) {
  TimeEdit(state, DEL, Select, FloorCut, [](Setup& d) { EditSelection(d.ws, EDIT_DELETE); });
}
void BM_Paste10MB(benchmark::State& state) {
  // The clipboard holds the 10 MB of the last cut; inserted at the middle.
  TimeEdit(
      state, PASTE, AtMiddle,
      [](Setup& d) { return FloorGrow(d, TempName(TEMP_CLIPBOARD), kBytes / 2, ClipBytes()); },
      [](Setup& d) { PasteAudio(d.ws); });
}
// Undo of a cut or delete of 10 MB: the tail moves back up and the 10 MB
// are read back from the undo file.
template <WORD mode>
void BM_UndoOf(benchmark::State& state) {
  static DWORD s, e;
  TimeEdit(
      state, mode == EDIT_CUT ? UNDO_CUT : UNDO_DEL,
      [](Setup& d) {
        d.SelectMiddle();
        s = d.SelStart();
        e = d.SelEnd();
        EditSelection(d.ws, mode);
      },
      [](Setup& d) { return FloorGrow(d, TempName(TEMP_UNDO), s, e - s); },
      [](Setup& d) { RestoreUndo(d.ws); });
}
// Undo of a paste of 10 MB at the middle: the tail moves back down.
void BM_UndoOfPaste(benchmark::State& state) {
  TimeEdit(
      state, UNDO_PASTE,
      [](Setup& d) {
        AtMiddle(d);
        PasteAudio(d.ws);
      },
      [](Setup& d) { return FloorShrink(d, kBytes / 2, ClipBytes()); },
      [](Setup& d) { RestoreUndo(d.ws); });
}
// New after a cut: the earlier document goes, its whole image is written.
void BM_NewAfterCut(benchmark::State& state) {
  TimeEdit(
      state, NEW_AFTER_CUT,
      [](Setup& d) {
        d.SelectMiddle();
        EditSelection(d.ws, EDIT_CUT);
      },
      [](Setup& d) {
        // As much as the image holds: the document and the 10 MB cut.
        DWORD n = d.ws.dataLength;
        HGLOBAL h = GlobalReAlloc(d.ws.hData, kBytes, GMEM_MOVEABLE);
        if (!h) exit(1);
        d.ws.hData = h;
        d.ws.dataLength = kBytes;
        double ms = FloorWriteAll(d);
        d.ws.dataLength = n;
        return ms;
      },
      [](Setup& d) { NewDocument(d.ws, TRUE); });
}

int Repetitions() {
  const char* v = getenv("ZELWAVE_BENCH_REPS");
  int n = v ? atoi(v) : 0;
  return n > 0 ? n : 5;
}

BENCHMARK(BM_Cut10MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(Repetitions());
BENCHMARK(BM_Delete10MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(Repetitions());
BENCHMARK(BM_Paste10MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(Repetitions());
BENCHMARK(BM_UndoOf<EDIT_CUT>)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(Repetitions());
BENCHMARK(BM_UndoOf<EDIT_DELETE>)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(Repetitions());
BENCHMARK(BM_UndoOfPaste)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(Repetitions());
BENCHMARK(BM_NewAfterCut)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(Repetitions());

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The edit journal (recovery after a kill) is on, as in the program;
  // ZELWAVE_BENCH_NO_JOURNAL=1 measures the edits without it.
  const char* noJournal = getenv("ZELWAVE_BENCH_NO_JOURNAL");
  bool journal = !(noJournal && *noJournal == '1');
  EnableEditJournal(journal);
  Doc();
  benchmark::RunSpecifiedBenchmarks();
  char what[160];
  snprintf(what, sizeof what,
           "Edits of a %.0f MB document, edit journal %s (ratios: medians of per-iteration ratios)",
           kBytes / 1e6, journal ? "on" : "off");
  benchtable::Header(what);
  const Figures* f = g_figures;
  benchtable::Ratio("cut 10 MB + undo info + repaint / move+write", f[CUT].ours, f[CUT].floor, 2.0);
  benchtable::Ratio("delete 10 MB + undo info + repaint / move+write", f[DEL].ours, f[DEL].floor,
                    2.0);
  benchtable::Ratio("paste 10 MB + undo info + repaint / move+read", f[PASTE].ours,
                    f[PASTE].floor, 2.5);
  benchtable::Ratio("undo of the cut + repaint / move+read", f[UNDO_CUT].ours,
                    f[UNDO_CUT].floor, 2.0);
  benchtable::Ratio("undo of the delete + repaint / move+read", f[UNDO_DEL].ours,
                    f[UNDO_DEL].floor, 2.0);
  benchtable::Ratio("undo of the paste + repaint / move", f[UNDO_PASTE].ours, f[UNDO_PASTE].floor,
                    2.0);
  benchtable::Ratio("New after a cut (whole image) / write", f[NEW_AFTER_CUT].ours,
                    f[NEW_AFTER_CUT].floor, 1.3);
  const char* names[] = {"peak memory beyond the document: cut", "  delete", "  paste",
                         "  undo of the cut", "  undo of the delete", "  undo of the paste",
                         "  New after a cut"};
  for (int i = 0; i < SLOTS; i++) benchtable::Megabytes(names[i], f[i].peakOverMb, 64);
  benchmark::Shutdown();
  return 0;
}
