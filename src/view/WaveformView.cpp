// The view's record and its operations: creation and destruction, new data,
// the position and its caret, the selection in bytes, progressive drawing
// while recording, and the enabled flag that gates the mouse.
#include "view/WaveformView.h"

#include "core/EditState.h"
#include "core/FormatKind.h"
#include "core/Messages.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "resources/ErrorCodes.h"
#include "view/ViewRecord.h"

// ---- Reaching a record --------------------------------------------------

WaveformView* ReachView(ViewHandle view) {
  // A zero handle leaves ViewError as it was, so a caller that returns ViewError then hands back
  // whatever was pending.
  if (!view) return nullptr;
  WaveformView* v = (WaveformView*)LocalLock(view);
  if (!v) {
    ViewError = ERR_LOCK;
    return nullptr;
  }
  // A block too small to be a record cannot be one; its window word is
  // then never read.
  if (LocalSize(view) < sizeof(WaveformView) || !IsWindow(v->window) ||
      GetWindowWord(v->window, 0) != view) {
    ViewError = ERR_BAD_WINDOW;
    // The lock is given back on this path, so a caller that gets null must not call ReleaseView.
    LocalUnlock(view);
    return nullptr;
  }
  // The record stays locked: each successful call needs one ReleaseView. Calls may nest, as when
  // DrawViewProgress calls SetViewPosition, because LocalLock counts its locks.
  return v;
}

void ReleaseView(ViewHandle view) { LocalUnlock(view); }

void NotifyParent(const WaveformView* v, WORD code) {
  // SendMessage returns only after the parent has handled the code, and the parent may call back
  // into the view meanwhile, so fields it could read must be set before this.
  SendMessage(v->parent, WM_COMMAND, 0, MAKELPARAM(code, v->window));
}

// ---- Operations ---------------------------------------------------------

void FlipViewRect(HDC hdc, const RECT* r) {
  // A white mask is a plain inversion, which needs no brush.
  if (VIEW_SELECTION_MASK == RGB(255, 255, 255)) {
    InvertRect(hdc, r);
    return;
  }
  HBRUSH brush = CreateSolidBrush(VIEW_SELECTION_MASK);
  HGDIOBJ old = SelectObject(hdc, brush);
  // PATINVERT XORs the brush into the pixels, so filling the same rectangle twice restores them.
  // The caret is moved that way.
  PatBlt(hdc, r->left, r->top, r->right - r->left, r->bottom - r->top, PATINVERT);
  // The brush has to be out of the DC before it can be deleted.
  SelectObject(hdc, old);
  DeleteObject(brush);
}

namespace {
// One-pixel column at `x`, full height, flipped straight on the screen.
void InvertColumn(HDC hdc, const WaveformView* v, int x) {
  RECT r = {x, 0, x + 1, v->height};
  FlipViewRect(hdc, &r);
}

HINSTANCE ParentInstance(HWND parent) {
  HINSTANCE inst = (HINSTANCE)GetWindowWord(parent, GWW_HINSTANCE);
  return inst ? inst : ZEL_HINSTANCE;
}
}  // namespace

ViewHandle CreateWaveformView(HWND parent, int x, int y, int width, int height, HGLOBAL data,
                              DWORD dataLength, WORD bitsPerSample) {
  // LMEM_ZEROINIT covers the fields not set below, such as sampleBytes and alignment, which get
  // their values in SetViewFormatData.
  HLOCAL h = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, sizeof(WaveformView));
  if (!h) {
    ViewError = ERR_NO_MEMORY;
    return 0;
  }
  WaveformView* v = (WaveformView*)LocalLock(h);
  if (!v) {
    ViewError = ERR_LOCK;
    LocalFree(h);
    return 0;
  }
  v->window = 0;
  v->parent = parent;
  v->width = (SHORT)width;
  v->height = (SHORT)height;
  v->penColour = VIEW_PEN;
  v->selAnchor = v->selEnd = 0;
  v->data = data;
  v->dataLength = dataLength;
  v->drawnLength = dataLength;
  // A negative style means there is nothing to draw: painting shows the empty picture, and the
  // caret and progress code skip their drawing.
  v->DrawingStyle = -1;
  v->bitsPerSample = (SHORT)bitsPerSample;
  v->position = 0;
  v->enabled = 1;
  SetEditFlags(EF_EDITING, true);
  v->BackBuffer = 0;
  v->DrawnBand = {0, 0, 0, 0};

  HINSTANCE inst = ParentInstance(parent);
  bool registeredHere = false;
  // The class lives as long as there are views: the first registers it and DestroyWaveformView
  // removes it with the last. A failed registration does not stop here; the window creation below
  // decides.
  if (ViewCount == 0) {
    if (RegisterWaveformClass(inst))
      registeredHere = true;
    else
      ViewError = ERR_CLASS;
  }
  HWND w = CreateWindow(WAVEFORM_CLASS, "", WS_CHILD | WS_BORDER, x, y, width, height, parent,
                        (HMENU)0, inst, nullptr);
  if (!w) {
    // Leave nothing behind; a failed registration stays the reported cause.
    if (ViewError != ERR_CLASS) ViewError = ERR_CREATE_WINDOW;
    // Only a class registered by this call is taken back; one that other views use stays.
    if (registeredHere) UnregisterWaveformClass(inst);
    LocalUnlock(h);
    LocalFree(h);
    return 0;
  }
  v->window = w;
  ++ViewCount;
  // ReachView accepts the handle only when the record names the window and the window holds the
  // handle. From here on the window procedure finds the record.
  SetWindowWord(w, 0, h);
  // The size given includes the border; columns are counted inside it.
  // (The WM_SIZE of the creation came before the window held the handle.)
  RECT client;
  // With a one-pixel border, a given width of 200 leaves 198 columns.
  GetClientRect(w, &client);
  v->width = (SHORT)client.right;
  v->height = (SHORT)client.bottom;
  ViewError = 0;
  // Showing the window sends WM_SHOWWINDOW, which makes the BackBuffer, so the handle and the
  // client size must be in place by now.
  ShowWindow(w, SW_SHOWNORMAL);
  UpdateWindow(w);
  LocalUnlock(h);
  return h;
}

void DestroyWaveformView(ViewHandle view) {
  WaveformView* v = ReachView(view);
  if (!v) return;
  // WM_DESTROY arrives inside this call and reaches the record to delete the BackBuffer and end a
  // drag, so the record must outlive the window. The window must also go before its class can be
  // unregistered.
  DestroyWindow(v->window);
  // Instance 0 stands for the one the class was registered with.
  if (ViewCount == 1 && !UnregisterWaveformClass(0)) ViewError = ERR_CLASS;
  if (ViewCount > 0) --ViewCount;
  ReleaseView(view);
  LocalFree(view);
}

WORD SetViewFormatData(ViewHandle view, const BYTE* format, DWORD formatSize, HGLOBAL data,
                       DWORD drawLimit, DWORD dataLength) {
  WaveformView* v = ReachView(view);
  if (!v) return (WORD)ViewError;
  ViewDrawing how = DrawingForFormat(format, formatSize);
  v->DrawingStyle = how.style;
  v->sampleBytes = how.sampleBytes;
  v->alignment = how.alignment;
  v->data = data;
  v->dataLength = dataLength;
  v->bitsPerSample = (SHORT)FormatRecordWord(format, formatSize, WFR_BITS);
  v->drawnLength = dataLength < drawLimit ? dataLength : drawLimit;
  // Selection columns and position belong to the old data, so they are reset before anything is
  // drawn or the parent is told.
  v->selAnchor = v->selEnd = 0;
  v->position = 0;

  HDC hdc = GetDC(v->window);
  if (v->data && v->drawnLength) {
    SetBusyCursor(TRUE);
    RenderWaveform(hdc, v, 0, v->drawnLength);
    SetBusyCursor(FALSE);
  } else {
    ClearBackBuffer(hdc, v);
  }
  ReleaseDC(v->window, hdc);
  // The whole window is repainted from the BackBuffer, which also wipes any caret or selection
  // flipped onto the old picture.
  InvalidateRect(v->window, nullptr, TRUE);
  UpdateWindow(v->window);
  NotifyParent(v, WVN_DATACHANGE);
  NotifyParent(v, WVN_POSCHANGE);
  ReleaseView(view);
  return 0;
}

WORD SetViewData(ViewHandle view, WORD formatTag, HGLOBAL data, DWORD drawLimit,
                 DWORD dataLength, WORD bitsPerSample) {
  // The leading fields of a one-channel record of that tag and size: all
  // that a tag and a sample size can tell.
  WORD align = (WORD)((bitsPerSample + 7) / 8);
  // Bits are rounded up to whole bytes: 12 bits give (12 + 7) / 8 = 2. Zero bits would give a
  // block of 0 bytes, so 1 is used.
  if (!align) align = 1;
  // Words are stored low byte first: tag, 1 channel, a rate of 1, bytes per second, block size,
  // bits. At a rate of 1 the bytes per second equal the block size.
  const BYTE record[16] = {(BYTE)formatTag, (BYTE)(formatTag >> 8), 1, 0, 1, 0, 0, 0,
                           (BYTE)align, (BYTE)(align >> 8), 0, 0, (BYTE)align, (BYTE)(align >> 8),
                           (BYTE)bitsPerSample, (BYTE)(bitsPerSample >> 8)};
  return SetViewFormatData(view, record, sizeof record, data, drawLimit, dataLength);
}

DWORD SetViewPosition(ViewHandle view, DWORD position) {
  WaveformView* v = ReachView(view);
  if (!v) return 0;
  if (position > v->dataLength) position = v->dataLength;
  DWORD old = v->position;
  HDC hdc = GetDC(v->window);
  // A second flip takes the old caret off, so its column is worked out from the old position
  // before that is replaced.
  if (old != 0 && v->DrawingStyle >= 0)
    InvertColumn(hdc, v, CaretColumn(v->width, v->dataLength, old));
  v->position = position;
  if (position != 0 && v->DrawingStyle >= 0)
    InvertColumn(hdc, v, CaretColumn(v->width, v->dataLength, position));
  ReleaseDC(v->window, hdc);
  NotifyParent(v, WVN_POSCHANGE);
  ReleaseView(view);
  return old;
}

DWORD GetViewPosition(ViewHandle view) {
  WaveformView* v = ReachView(view);
  if (!v) return 0;
  // The stored position may lie inside a sample; it is rounded down only in the result, so 1001
  // reads as 1000 for 16-bit data.
  DWORD p = AlignDown(v, v->position);
  ReleaseView(view);
  return p;
}

DWORD GetViewSelection(ViewHandle view, DWORD* start, DWORD* end) {
  DWORD s = 0, e = 0, n = 0;
  WaveformView* v = ReachView(view);
  if (v) {
    n = SelectionBytes(v, &s, &e);
    ReleaseView(view);
  }
  // Either pointer may be null when the caller does not need that end.
  if (start) *start = s;
  if (end) *end = e;
  return n;
}

WORD ClearViewSelection(ViewHandle view) {
  WaveformView* v = ReachView(view);
  if (!v) return (WORD)ViewError;
  // The band is taken before the selection is cleared, since it is the area to repaint. A drag to
  // the left leaves the anchor on the right: anchor 120 and end 40 give 40 to 120.
  RECT band = {v->selAnchor < v->selEnd ? v->selAnchor : v->selEnd, 0,
               v->selAnchor < v->selEnd ? v->selEnd : v->selAnchor, v->height};
  v->selAnchor = v->selEnd = 0;
  InvalidateRect(v->window, &band, TRUE);
  UpdateWindow(v->window);
  NotifyParent(v, WVN_SELCHANGE);
  ReleaseView(view);
  return 0;
}

WORD DrawViewProgress(ViewHandle view, DWORD bytesRecorded) {
  WaveformView* v = ReachView(view);
  if (!v) return (WORD)ViewError;
  // The caret sits on the recorded end; SetViewPosition clamps it.
  SetViewPosition(view, bytesRecorded);
  NotifyParent(v, WVN_DATACHANGE);
  if (v->DrawingStyle >= 0) {
    HDC hdc = GetDC(v->window);
    // Only the new stretch is drawn: with 4000 bytes drawn and 6000 recorded, bytes 4000 to 6000.
    // drawnLength then moves up so that the next call starts there.
    RenderWaveform(hdc, v, v->drawnLength, bytesRecorded);
    ReleaseDC(v->window, hdc);
    v->drawnLength = bytesRecorded;
    RECT band = {v->DrawnBand.left, v->DrawnBand.top, v->DrawnBand.right, v->DrawnBand.bottom};
    InvalidateRect(v->window, &band, TRUE);
    UpdateWindow(v->window);
  }
  ReleaseView(view);
  return 0;
}

WORD EnableView(ViewHandle view, WORD enable) {
  WaveformView* v = ReachView(view);
  if (!v) return (WORD)ViewError;
  // Any nonzero value is stored as 1, because the mouse code compares enabled with exactly 1.
  v->enabled = enable ? 1 : 0;
  if (enable)
    SetEditFlags(EF_EDITING, true);
  else
    SetEditFlags(EF_EDITING, false);
  ReleaseView(view);
  // Success does not clear ViewError, so a nonzero result may be an error still pending from an
  // earlier call.
  return (WORD)ViewError;
}
