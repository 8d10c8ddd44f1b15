// The position scroll bar of the edit panel: about 32760 steps over the
// whole document, each step a whole number of sample blocks.
#include <cstring>

#include "document/EditState.h"
#include "platform/user/user.h"
#include "transport/Transport.h"

DWORD scrollPos = 0;
DWORD scrollUnit = 1;
DWORD scrollPage = 0;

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
  if (!ws.lpFormat || ws.formatSize < 14) return 0;
  WORD align;
  memcpy(&align, ws.lpFormat + 12, sizeof align);
  return align;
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
