// Inside the waveform view: the record each view keeps in local memory,
// the shared view state, the pixel/byte conversions, the renderer and the
// window procedure.  Only the view's own files (and its tests) use this.
#pragma once

#include "platform/wintypes.h"
#include "view/ViewColours.h"
#include "view/WaveformView.h"

struct ViewBand {
  SHORT left;
  SHORT top;
  SHORT right;
  SHORT bottom;
};

struct WaveformView {
  HWND window;
  HWND parent;
  SHORT width;
  SHORT height;
  COLORREF penColour;
  SHORT selAnchor;
  SHORT selEnd;  // may be left of the anchor; equal to it: no selection
  HGLOBAL data;
  DWORD dataLength;
  DWORD drawnLength;
  SHORT DrawingStyle;  // a format tag the view can draw, else -1
  SHORT bitsPerSample;
  DWORD position;
  WORD enabled;
  HBITMAP BackBuffer;
  ViewBand DrawnBand;
  // Bytes of one sample of one channel (the walk's step), and the unit the
  // selection and the position are kept on.  0 in either: the classic rule
  // that bitsPerSample alone gives (2 bytes above 8 bits, else 1).
  WORD sampleBytes;
  WORD alignment;
};

// Format tags the view can draw, ended by -1.
extern const SHORT DrawableFormatTable[];
#define STYLE_PCM 1
#define STYLE_FLOAT 3
#define STYLE_ALAW 6
#define STYLE_MULAW 7

// Live views; the class goes with the last one.
extern SHORT ViewCount;
// A mouse selection is under way and a view holds the capture.
extern WORD Dragging;

// Flips `r` on `hdc` with VIEW_SELECTION_MASK: shows the selection or the
// caret there, or takes it away again.
void FlipViewRect(HDC hdc, const RECT* r);

// The drawing style for a format tag: the tag if drawable, else -1.
SHORT DrawingStyleFor(WORD formatTag);

// How a view draws and aligns data in the format `record` (`size` bytes):
// the style (-1: not drawable), the sample step and the alignment of the
// selection and the position.
struct ViewDrawing {
  SHORT style;
  WORD sampleBytes;
  WORD alignment;
};
ViewDrawing DrawingForFormat(const BYTE* record, DWORD size);
// The step and the alignment of a record, its 0s resolved by the classic rule.
inline WORD SampleStep(const WaveformView* v) {
  return v->sampleBytes ? v->sampleBytes : v->bitsPerSample > 8 ? 2 : 1;
}
inline DWORD AlignDown(const WaveformView* v, DWORD offset) {
  DWORD a = v->alignment ? v->alignment : v->bitsPerSample > 8 ? 2 : 1;
  return offset - offset % a;
}

// Locks the record of `view` after checking that its window holds the
// same handle.  NULL on failure (ViewError set to 1 or 3; unchanged for 0).
WaveformView* ReachView(ViewHandle view);
void ReleaseView(ViewHandle view);

// Sends WM_COMMAND with `code` to the view's parent.
void NotifyParent(const WaveformView* v, WORD code);

// ---- Conversions between columns and bytes ------------------------------
// All in double precision, truncated toward zero, in the operand order
// that each place uses; a width or length of 0 gives 0.
int CaretColumn(int width, DWORD dataLength, DWORD offset);  // at most width - 1
DWORD SelectionStartByte(int width, DWORD dataLength, int column);  // trunc(len / width * x)
DWORD ReleasePosition(int width, DWORD dataLength, int column);     // trunc(x / width * len)
// Byte offsets of the selection (start <= end, even for 16-bit data);
// returns end - start.
DWORD SelectionBytes(const WaveformView* v, DWORD* start, DWORD* end);

// ---- Rendering ------------------------------------------------------------
// 256-entry expansions of the code bytes: A-law to 16-bit linear (indexed
// by the stored byte), mu-law to 14-bit linear (indexed by the complement).
extern const SHORT ALawToLinear[256];
extern const SHORT MuLawToLinear14[256];
// Display value 0..255 (128 is silence) of a code byte.
BYTE ALawDisplayValue(BYTE code);
BYTE MuLawDisplayValue(BYTE code);
// Display value of a floating-point sample: floor(x * 128) held to
// -128..127, plus 128; so -1 gives 0, 0 gives 128, 1 and above give 255.
// NaN, which has no value, draws as silence.
BYTE FloatDisplayValue(double x);
// Row of a display value in a view of the given height.
inline int ValueRow(int height, int v) { return height - (int)((LONG)v * height / 255); }

void ClearBackBuffer(HDC hdc, WaveformView* v);
// Draws bytes from..to of the view's data into its BackBuffer.
void RenderWaveform(HDC hdc, WaveformView* v, DWORD from, DWORD to);

// ---- The window --------------------------------------------------------
LRESULT WaveformViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL RegisterWaveformClass(HINSTANCE inst);
BOOL UnregisterWaveformClass(HINSTANCE inst);
