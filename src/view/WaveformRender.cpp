// Drawing the samples of a view into its off-screen BackBuffer: one pixel
// column per equal share of the bytes, a bar from the lowest to the highest
// value in the share, joined to its neighbours by the share's last value.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "resources/ErrorCodes.h"
#include "view/ViewRecord.h"
#include "view/WaveformRender.h"

// ---- G.711 expansions, built from the published rule ---------------------

namespace {

// A-law: even bits inverted on the line; 3 segment bits, 4 step bits.
constexpr SHORT ExpandALaw(BYTE code) {
  int a = code ^ 0x55;
  int t = (a & 0x0F) << 4;
  int seg = (a & 0x70) >> 4;
  if (seg == 0) {
    t += 8;
  } else {
    t += 0x108;
    t <<= seg - 1;
  }
  return (SHORT)((a & 0x80) ? t : -t);
}

// mu-law, for the complemented code byte u: biased segments, then the bias
// taken off; the 16-bit value divided by 4 gives the 14-bit one.
constexpr SHORT ExpandMuLaw14(BYTE u) {
  int t = ((u & 0x0F) << 3) + 0x84;
  t <<= (u & 0x70) >> 4;
  int linear16 = (u & 0x80) ? (0x84 - t) : (t - 0x84);
  return (SHORT)(linear16 / 4);
}

struct Tables {
  SHORT alaw[256];
  SHORT mulaw[256];
  BYTE alawValue[256];  // display values by stored code byte
  BYTE mulawValue[256];
};

constexpr Tables BuildTables() {
  Tables t{};
  for (int i = 0; i < 256; ++i) {
    t.alaw[i] = ExpandALaw((BYTE)i);
    t.mulaw[i] = ExpandMuLaw14((BYTE)i);
  }
  for (int c = 0; c < 256; ++c) {
    t.alawValue[c] = (BYTE)((((WORD)t.alaw[c]) >> 8) ^ 0x80);
    int m = t.mulaw[(~c) & 0xFF];
    int q = m >= 0 ? m / 64 : -((-m + 63) / 64);  // floor
    t.mulawValue[c] = (BYTE)(q + 128);
  }
  return t;
}

constexpr Tables kTables = BuildTables();

}  // namespace

extern const SHORT ALawToLinear[256];
extern const SHORT MuLawToLinear14[256];
const SHORT ALawToLinear[256] = {
#define R(i) kTables.alaw[i]
#define R8(b) R(b), R(b + 1), R(b + 2), R(b + 3), R(b + 4), R(b + 5), R(b + 6), R(b + 7)
#define R64(b) R8(b), R8(b + 8), R8(b + 16), R8(b + 24), R8(b + 32), R8(b + 40), R8(b + 48), R8(b + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R
};
const SHORT MuLawToLinear14[256] = {
#define R(i) kTables.mulaw[i]
    R64(0), R64(64), R64(128), R64(192)
#undef R
#undef R8
#undef R64
};

BYTE ALawDisplayValue(BYTE code) { return kTables.alawValue[code]; }
BYTE MuLawDisplayValue(BYTE code) { return kTables.mulawValue[code]; }

BYTE FloatDisplayValue(double x) {
  if (x != x) return 128;
  double q = std::floor(x * 128.0);
  if (q < -128.0) q = -128.0;
  if (q > 127.0) q = 127.0;
  return (BYTE)((int)q + 128);
}

// ---- Column extremes -----------------------------------------------------
// Written as fixed-width lanes so that the compiler turns each pass into
// vector min/max; the result is the plain minimum and maximum all the same.

namespace {

typedef int16_t __attribute__((may_alias, aligned(1))) UnalignedShort;

template <typename T, typename P>
inline void LaneMinMax(const P* q, size_t k, T& lo, T& hi) {
  constexpr size_t kLanes = 64 / sizeof(T);
  T a = (T)q[0], b = (T)q[0];
  size_t i = 1;
  if (k >= 2 * kLanes) {
    T mn[kLanes], mx[kLanes];
    for (size_t j = 0; j < kLanes; ++j) mn[j] = mx[j] = (T)q[j];
    for (i = kLanes; i + kLanes <= k; i += kLanes) {
      for (size_t j = 0; j < kLanes; ++j) {
        T s = (T)q[i + j];
        mn[j] = s < mn[j] ? s : mn[j];
        mx[j] = s > mx[j] ? s : mx[j];
      }
    }
    for (size_t j = 0; j < kLanes; ++j) {
      a = mn[j] < a ? mn[j] : a;
      b = mx[j] > b ? mx[j] : b;
    }
  }
  for (; i < k; ++i) {
    T s = (T)q[i];
    a = s < a ? s : a;
    b = s > b ? s : b;
  }
  lo = a;
  hi = b;
}

// Display values of k samples from byte p: first, lowest, highest, last.
struct Column {
  int first, low, high, last;
};

inline Column Column8(const BYTE* d, DWORD p, DWORD k) {
  BYTE lo, hi;
  LaneMinMax<BYTE, BYTE>(d + p, k, lo, hi);
  return {d[p], lo, hi, d[p + k - 1]};
}

// 16-bit samples: the display value is the high byte XOR 0x80, which
// orders exactly as the signed sample does, so the extremes of the samples
// give the extremes of the values.
inline int Value16(int16_t s) { return ((s >> 8) & 0xFF) ^ 0x80; }

inline Column Column16(const BYTE* d, DWORD p, DWORD k) {
  const UnalignedShort* q = (const UnalignedShort*)(d + p);
  int16_t lo, hi;
  LaneMinMax<int16_t, UnalignedShort>(q, k, lo, hi);
  return {Value16(q[0]), Value16(lo), Value16(hi), Value16(q[k - 1])};
}

// Wider PCM: the display value is the most significant byte XOR 0x80 of
// each s-byte sample.  The column's bytes are taken as a plain byte array
// in lanes of 16 samples, so the pass stays a contiguous vector min/max;
// only the lanes that hold a top byte count in the end.
template <DWORD S>
inline Column ColumnWide(const BYTE* d, DWORD p, DWORD k) {
  constexpr size_t kLanes = 16 * S;
  const BYTE* q = d + p;
  const size_t bytes = (size_t)k * S;
  int lo = q[S - 1] ^ 0x80, hi = lo;
  size_t i = 0;
  if (bytes >= 2 * kLanes) {
    BYTE mn[kLanes], mx[kLanes];
    for (size_t j = 0; j < kLanes; ++j) mn[j] = mx[j] = (BYTE)(q[j] ^ 0x80);
    for (i = kLanes; i + kLanes <= bytes; i += kLanes) {
      for (size_t j = 0; j < kLanes; ++j) {
        BYTE b = (BYTE)(q[i + j] ^ 0x80);
        mn[j] = b < mn[j] ? b : mn[j];
        mx[j] = b > mx[j] ? b : mx[j];
      }
    }
    for (size_t j = S - 1; j < kLanes; j += S) {
      lo = mn[j] < lo ? mn[j] : lo;
      hi = mx[j] > hi ? mx[j] : hi;
    }
  }
  for (i += S - 1; i < bytes; i += S) {
    int b = q[i] ^ 0x80;
    lo = b < lo ? b : lo;
    hi = b > hi ? b : hi;
  }
  return {q[S - 1] ^ 0x80, lo, hi, q[bytes - 1] ^ 0x80};
}

// Floating point: the display value only grows with the sample, so the
// extremes of the samples give those of the values.  A NaN has no place
// in that order; a column holding one is walked sample by sample.
template <typename F>
inline Column ColumnFloat(const BYTE* d, DWORD p, DWORD k) {
  typedef F __attribute__((may_alias, aligned(1))) Unaligned;
  const Unaligned* q = (const Unaligned*)(d + p);
  constexpr size_t kLanes = 64 / sizeof(F);
  F a = q[0], b = q[0];
  bool nan = !(q[0] == q[0]);
  size_t i = 1;
  if (k >= 2 * kLanes) {
    F mn[kLanes], mx[kLanes];
    int odd[kLanes];
    for (size_t j = 0; j < kLanes; ++j) {
      mn[j] = mx[j] = q[j];
      odd[j] = !(q[j] == q[j]);
    }
    for (i = kLanes; i + kLanes <= k; i += kLanes) {
      for (size_t j = 0; j < kLanes; ++j) {
        F x = q[i + j];
        mn[j] = x < mn[j] ? x : mn[j];
        mx[j] = x > mx[j] ? x : mx[j];
        odd[j] |= !(x == x);
      }
    }
    for (size_t j = 0; j < kLanes; ++j) {
      a = mn[j] < a ? mn[j] : a;
      b = mx[j] > b ? mx[j] : b;
      nan |= odd[j] != 0;
    }
  }
  for (; i < k; ++i) {
    F x = q[i];
    a = x < a ? x : a;
    b = x > b ? x : b;
    nan |= !(x == x);
  }
  int lo, hi;
  if (!nan) {
    lo = FloatDisplayValue(a);
    hi = FloatDisplayValue(b);
  } else {
    lo = hi = FloatDisplayValue(q[0]);
    for (size_t j = 1; j < k; ++j) {
      int v = FloatDisplayValue(q[j]);
      lo = v < lo ? v : lo;
      hi = v > hi ? v : hi;
    }
  }
  return {FloatDisplayValue(q[0]), lo, hi, FloatDisplayValue(q[k - 1])};
}

inline Column ColumnTable(const BYTE* d, DWORD p, DWORD k, const BYTE* table) {
  int lo = table[d[p]], hi = lo;
  for (DWORD i = 1; i < k; ++i) {
    int s = table[d[p + i]];
    lo = s < lo ? s : lo;
    hi = s > hi ? s : hi;
  }
  return {table[d[p]], lo, hi, table[d[p + k - 1]]};
}

// Double-precision edge of a band, width / length * offset, truncated.
inline int BandEdge(int width, DWORD length, DWORD offset) {
  double x = (double)width / (double)length * (double)offset;
  return (int)x;  // 0 <= x <= width here: offset never exceeds length
}

// Samples in the column that starts at byte p: the share of the bytes
// the carried remainder gives it, in whole samples, ended at `to`, and at
// least one even when empty.  The bytes of a share that make no whole
// sample, and those a column took beyond its share, are carried to the
// next column (`carry`), so the columns together cover every byte and
// each column stands for the bytes a click on it selects.
inline DWORD NextColumn(DWORD p, DWORD to, DWORD length, int width, DWORD s, uint64_t& acc,
                        int64_t& carry) {
  acc += length;
  int64_t n = (int64_t)(acc / (DWORD)width) + carry;
  acc %= (DWORD)width;
  int64_t k = n > 0 ? n / (int64_t)s : 0;
  if (k < 1) k = 1;
  carry = n - k * (int64_t)s;
  DWORD left = (to - p + s - 1) / s;
  return (DWORD)k < left ? (DWORD)k : left;
}

struct Share {
  DWORD at, k;
  Column c;
};

// The columns from p to `to`, as the drawing walk would meet them.
// False when there is no memory for the list.
bool WalkColumns(DWORD p, DWORD to, DWORD length, int width, DWORD s,
                 std::vector<Share>& shares) {
  try {
    shares.reserve((size_t)((uint64_t)(to - p) * (DWORD)width / length) + 2);
    uint64_t acc = 0;
    int64_t carry = 0;
    while (p < to) {
      DWORD k = NextColumn(p, to, length, width, s, acc, carry);
      shares.push_back({p, k, {}});
      p += k * s;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Fills in every share's extremes: the list is cut into `threads` runs of
// about equal bytes, the calling thread taking the first.  A helper that
// cannot be started leaves its run to the calling thread.
template <typename F>
void ComputeShares(std::vector<Share>& shares, const F& column, int threads) {
  const size_t count = shares.size();
  if (threads > (int)count) threads = (int)count;
  if (threads < 1) threads = 1;
  const uint64_t first = shares.front().at;
  const uint64_t bytes = (uint64_t)shares.back().at - first + 1;
  std::vector<size_t> bounds(threads + 1, count);
  bounds[0] = 0;
  for (int t = 1, i = 0; t < threads; ++t) {
    const uint64_t edge = first + bytes * t / threads;
    while ((size_t)i < count && shares[i].at < edge) ++i;
    bounds[t] = i;
  }
  auto run = [&shares, &column](size_t a, size_t b) {
    for (size_t i = a; i < b; ++i) shares[i].c = column(shares[i].at, shares[i].k);
  };
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(threads);
  } catch (const std::bad_alloc&) {
  }
  for (int t = 1; t < threads; ++t) {
    try {
      if (helpers.size() == helpers.capacity()) throw std::bad_alloc();
      helpers.emplace_back(run, bounds[t], bounds[t + 1]);
    } catch (...) {
      run(bounds[t], bounds[t + 1]);
    }
  }
  run(bounds[0], bounds[1]);
  for (std::thread& h : helpers) h.join();
}

RenderThreading DefaultThreading() {
  unsigned cores = std::thread::hardware_concurrency();
  int n = cores == 0 ? 1 : cores > 4 ? 4 : (int)cores;
  return {16u << 20, n};
}

RenderThreading g_threading = DefaultThreading();

}  // namespace

RenderThreading GetRenderThreading() { return g_threading; }
RenderThreading SetRenderThreading(RenderThreading t) {
  RenderThreading old = g_threading;
  g_threading = t;
  return old;
}

// ---- The two drawing passes ---------------------------------------------

void ClearBackBuffer(HDC hdc, WaveformView* v) {
  if (!v->BackBuffer) return;
  HDC mem = CreateCompatibleDC(hdc);
  if (!mem) return;
  HGDIOBJ oldBitmap = SelectObject(mem, v->BackBuffer);
  HBRUSH brush = CreateSolidBrush(VIEW_BACKGROUND);
  RECT all = {0, 0, v->width, v->height};
  FillRect(mem, &all, brush);
  DeleteObject(brush);
  int c = (v->height >> 1) + 1;
  HPEN pen = CreatePen(PS_SOLID, 1, VIEW_CENTRE_LINE);
  HGDIOBJ oldPen = pen ? SelectObject(mem, pen) : 0;
  MoveTo(mem, 0, c);
  LineTo(mem, v->width, c);
  if (pen) {
    SelectObject(mem, oldPen);
    DeleteObject(pen);
  }
  SelectObject(mem, oldBitmap);
  DeleteDC(mem);
}

void RenderWaveform(HDC hdc, WaveformView* v, DWORD from, DWORD to) {
  const BYTE* d = (const BYTE*)GlobalLock(v->data);
  if (!d) {
    ViewError = ERR_LOCK;
    return;
  }
  const DWORD length = v->dataLength;
  const int width = v->width;
  const int height = v->height;
  // The classic walk keeps 16-bit ranges even (A-law and mu-law too, when
  // their header says more than 8 bits); the others step whole samples.
  const bool classic = v->sampleBytes == 0;
  const DWORD step = SampleStep(v);
  const DWORD rangeUnit = classic ? (v->bitsPerSample > 8 ? 2 : 1) : step;
  // Nothing can be spread over a view without columns.
  if (width <= 0) {
    GlobalUnlock(v->data);
    return;
  }

  // One column early, so that the new trace joins the old one.
  LONG start = (LONG)(from - (length / (DWORD)width + 1));
  if (start < 0) start = 0;
  DWORD p = (DWORD)start;
  if (p >= length || to == 0) {
    GlobalUnlock(v->data);
    return;
  }
  if (to > length) to = length;
  // Never read past the block, whatever length we were told.
  size_t blockSize = GlobalSize(v->data);
  if (blockSize < to) to = (DWORD)blockSize;
  p -= p % rangeUnit;
  to -= to % rangeUnit;

  const int x0 = BandEdge(width, length, p);
  const int x1 = BandEdge(width, length, to);
  v->DrawnBand = {(SHORT)x0, 0, (SHORT)x1, (SHORT)height};

  HDC mem = CreateCompatibleDC(hdc);
  HGDIOBJ oldBitmap = v->BackBuffer ? SelectObject(mem, v->BackBuffer) : 0;
  HBRUSH brush = CreateSolidBrush(VIEW_BACKGROUND);
  RECT band = {x0, 0, x1, height};
  FillRect(mem, &band, brush);
  DeleteObject(brush);
  HPEN pen = CreatePen(PS_SOLID, 1, v->penColour);
  HGDIOBJ oldPen = SelectObject(mem, pen);

  const SHORT style = v->DrawingStyle;
  enum { K8, K16, K24, K32, KF32, KF64, KALAW, KMULAW, KNONE } kind = KNONE;
  switch (style) {
    case STYLE_ALAW: kind = KALAW; break;
    case STYLE_MULAW: kind = KMULAW; break;
    case STYLE_PCM:
      kind = step == 1 ? K8 : step == 2 ? K16 : step == 3 ? K24 : step == 4 ? K32 : KNONE;
      break;
    case STYLE_FLOAT: kind = step == 4 ? KF32 : step == 8 ? KF64 : KNONE; break;
    default: break;
  }
  if (kind == KALAW || kind == KMULAW) {
    if (!classic && step != 1) kind = KNONE;
  }
  const DWORD s = (kind == KALAW || kind == KMULAW) ? 1 : step;
  // A range that aligned down to nothing has no first sample to read.
  if (kind != KNONE && p < to) {
    auto column = [&](DWORD at, DWORD k) -> Column {
      switch (kind) {
        case K16: return Column16(d, at, k);
        case K24: return ColumnWide<3>(d, at, k);
        case K32: return ColumnWide<4>(d, at, k);
        case KF32: return ColumnFloat<float>(d, at, k);
        case KF64: return ColumnFloat<double>(d, at, k);
        case KALAW: return ColumnTable(d, at, k, kTables.alawValue);
        case KMULAW: return ColumnTable(d, at, k, kTables.mulawValue);
        default: return Column8(d, at, k);
      }
    };

    int x = x0;
    int last = column(p, 1).first;
    MoveTo(mem, x, ValueRow(height, last));
    auto draw = [&](DWORD k, const Column& c) {
      ++x;
      if (k > 1) last = c.last;
      LineTo(mem, x, ValueRow(height, last));
      LineTo(mem, x, ValueRow(height, c.high));
      LineTo(mem, x, ValueRow(height, c.low));
      MoveTo(mem, x, ValueRow(height, last));
    };
    std::vector<Share> shares;
    if (to - p >= g_threading.minBytes && g_threading.threads > 1 &&
        WalkColumns(p, to, length, width, s, shares)) {
      // Large: the extremes of the columns are shared out, then drawn here.
      ComputeShares(shares, column, g_threading.threads);
      for (const Share& sh : shares) draw(sh.k, sh.c);
    } else {
      // The remainder is carried from column to column; 64 bits so that a
      // length near 4 GB cannot wrap it.
      uint64_t acc = 0;
      int64_t carry = 0;
      while (p < to) {
        DWORD k = NextColumn(p, to, length, width, s, acc, carry);
        Column c = column(p, k);
        p += k * s;
        draw(k, c);
      }
    }
  }

  SelectObject(mem, oldPen);
  DeleteObject(pen);
  if (v->BackBuffer) SelectObject(mem, oldBitmap);
  DeleteDC(mem);
  GlobalUnlock(v->data);
}
