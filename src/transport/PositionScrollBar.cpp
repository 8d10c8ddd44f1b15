// The position scroll bar of the edit panel: about 32760 steps over the
// whole document, each step a whole number of sample blocks.  Dragging it
// pauses a running transport and resumes it from the new position.
#include "core/EditState.h"
#include <cstring>
#include "platform/user/user.h"
#include "transport/Transport.h"
#include "view/WaveformView.h"
#include "wavefile/WaveFile.h"

DWORD scrollPos = 0;
DWORD scrollUnit = 1;
DWORD scrollPage = 0;
WORD dragWasPaused = 0;

void PositionScrollSteps(DWORD dataLength, WORD blockAlign, DWORD* unit, DWORD* maxStep,
                         DWORD* page) {
  const DWORD a = blockAlign ? blockAlign : 1;
  DWORD u = a * ((dataLength / 32760 + 1) / a);
  if (u == 0) u = a;
  DWORD m = dataLength / u;
  // Rounding the unit down to whole blocks can leave more steps than the
  // bar holds; then take the smallest whole-block unit that fits.
  if (m > 32767) {
    DWORD need = dataLength / 32768 + 1;
    u = (need + a - 1) / a * a;
    m = dataLength / u;
  }
  *unit = u;
  *maxStep = m;
  *page = u * (m / 8);
}

namespace {
// The document's block alignment (bytes per sample frame), 0 if unknown.
WORD DocumentBlockAlign() {
  const WaveEditState& ws = EditState;
  return FormatRecordWord(ws.lpFormat, ws.formatSize, WFR_BLOCKALIGN);
}
}  // namespace

void UpdatePositionScrollBar(DWORD position) {
  DWORD maxStep = 0;
  PositionScrollSteps(EditState.dataLength, DocumentBlockAlign(), &scrollUnit, &maxStep,
                      &scrollPage);
  scrollPos = position;
  HWND bar = EditState.hwndPanel ? GetDlgItem(EditState.hwndPanel, IDC_POSITION_BAR) : 0;
  if (!bar) return;
  SetScrollRange(bar, SB_CTL, 0, (int)maxStep, FALSE);
  SetScrollPos(bar, SB_CTL, (int)(position / scrollUnit), TRUE);
}

void OnPositionScroll(WORD code, WORD thumb, HWND bar) {
  WaveEditState& ws = EditState;
  const DWORD length = ws.dataLength;
  if (length == 0) return;
  if (!bar && ws.hwndPanel) bar = GetDlgItem(ws.hwndPanel, IDC_POSITION_BAR);

  if (!(ws.TransportState & TS_POSDRAG)) {
    // The first message of a drag: hold the transport while the user moves.
    ws.TransportState |= TS_POSDRAG;
    if (ws.TransportState & TS_PAUSED) {
      dragWasPaused = 1;
    } else {
      dragWasPaused = 0;
      PauseResume();
    }
  }

  DWORD pos = scrollPos;
  switch (code) {
    case SB_LINELEFT:
      pos = pos > scrollUnit ? pos - scrollUnit : 0;
      break;
    case SB_LINERIGHT:
      pos = (uint64_t)pos + scrollUnit < length ? pos + scrollUnit : length;
      break;
    case SB_PAGELEFT:
      pos = pos > scrollPage ? pos - scrollPage : 0;
      break;
    case SB_PAGERIGHT:
      pos = (uint64_t)pos + scrollPage < length ? pos + scrollPage : length;
      break;
    case SB_THUMBTRACK: {
      const WORD a = DocumentBlockAlign() ? DocumentBlockAlign() : 1;
      uint64_t p = (uint64_t)thumb * scrollUnit;
      p -= p % a;
      pos = p < length ? (DWORD)p : length;
      break;
    }
    case SB_LEFT:
      pos = 0;
      break;
    case SB_RIGHT:
      pos = length;
      break;
    case SB_ENDSCROLL:
      ws.TransportState &= (BYTE)~TS_POSDRAG;
      if (!dragWasPaused) PauseResume();  // resumes, from the new position if it moved
      break;
    default:  // SB_THUMBPOSITION and anything else: where it is
      break;
  }

  if (pos != scrollPos) {
    ClearViewSelection(ws.hView);
    SetViewPosition(ws.hView, pos);  // which sets the bar's range and scrollPos
    if (bar) SetScrollPos(bar, SB_CTL, (int)(pos / scrollUnit), TRUE);
    if (ws.hwndPanel) UpdateWindow(ws.hwndPanel);
  }
}
