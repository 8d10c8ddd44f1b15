// Conversions between pixel columns of a view and byte offsets into its
// data: double precision, truncated toward zero, in each place's own
// operand order; a width or length of 0 gives 0.
#include <cmath>

#include "view/ViewRecord.h"

namespace {
// Truncates toward zero into the unsigned range, so that a stray negative
// column or a huge product cannot wrap.
DWORD TruncToDword(double x) {
  if (!(x > 0)) return 0;
  if (x >= 4294967295.0) return 0xFFFFFFFFu;
  return (DWORD)x;
}
}  // namespace

int CaretColumn(int width, DWORD dataLength, DWORD offset) {
  if (dataLength == 0) return 0;
  int x = (int)std::trunc((double)width / (double)dataLength * (double)offset);
  // The end of the data maps to column `width`, one past the last one the
  // window has: the caret there is drawn on the last column, or it could
  // never be seen.
  if (width > 0 && x > width - 1) x = width - 1;
  return x;
}

DWORD SelectionStartByte(int width, DWORD dataLength, int column) {
  if (width <= 0) return 0;
  return TruncToDword((double)dataLength / (double)width * (double)column);
}

DWORD ReleasePosition(int width, DWORD dataLength, int column) {
  if (width <= 0) return 0;
  return TruncToDword((double)column / (double)width * (double)dataLength);
}

DWORD SelectionBytes(const WaveformView* v, DWORD* start, DWORD* end) {
  int lo = v->selAnchor < v->selEnd ? v->selAnchor : v->selEnd;
  int hi = v->selAnchor < v->selEnd ? v->selEnd : v->selAnchor;
  DWORD s = 0, e = 0;
  if (v->width > 0) {
    double f = (double)v->dataLength / (double)v->width;
    s = TruncToDword(f * lo);
    e = TruncToDword(f * hi);
  }
  s = AlignDown(v, s);
  e = AlignDown(v, e);
  *start = s;
  *end = e;
  return e - s;
}

