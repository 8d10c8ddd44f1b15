// The pieces of the program's common dialog look: centring over the owner,
// the raised and sunken frames, and the light-grey colouring of controls.
#include "core/Decoration.h"

#include "platform/gdi/gdi.h"
#include "platform/user/controls.h"

void CenterDialog(HWND dialog) {
  HWND owner = GetWindow(dialog, GW_OWNER);
  if (!owner) owner = GetParent(dialog);
  DialogCenter(dialog, owner, true);
}

namespace {
void Stroke(HDC dc, HPEN pen, POINT a, POINT b, POINT c) {
  HGDIOBJ old = SelectObject(dc, pen);
  MoveTo(dc, a.x, a.y);
  LineTo(dc, b.x, b.y);
  LineTo(dc, c.x, c.y);
  SelectObject(dc, old);
}
}  // namespace

void DrawBevel(HWND dialog, int id, int penWidth, int shadow, int style) {
  HWND target = id < 0 ? dialog : GetDlgItem(dialog, id);
  if (!target) return;
  RECT r;
  if (!GetClientRect(target, &r)) return;
  HDC dc = GetDC(target);
  if (!dc) return;
  HPEN shadowPen = CreatePen(PS_SOLID, penWidth, shadow == BEVEL_BLACK_SHADOW ? BLACK_SHADOW : GREY_SHADOW);
  HPEN highlightPen = CreatePen(PS_SOLID, penWidth, HIGHLIGHT);
  const bool raised = style == BEVEL_RAISED;
  // The window's own frame runs along its client edges; a control's lies
  // two pixels outside it, drawn through its parent-clipped context.
  const int out = id < 0 ? 0 : 2;
  POINT bottomLeft = {r.left - out, r.bottom + out};
  POINT topLeft = {r.left - out, r.top - out};
  POINT topRight = {r.right + out, r.top - out};
  POINT bottomRight = {r.right + out, r.bottom + out};
  if (shadowPen && highlightPen) {
    Stroke(dc, raised ? highlightPen : shadowPen, bottomLeft, topLeft, topRight);
    Stroke(dc, raised ? shadowPen : highlightPen, bottomLeft, bottomRight, topRight);
  }
  if (shadowPen) DeleteObject(shadowPen);
  if (highlightPen) DeleteObject(highlightPen);
  ReleaseDC(target, dc);
}

HBRUSH DecorationCtlColor(HDC hdc, WORD kind, UINT kinds, HBRUSH brush) {
  if (kind > CTLCOLOR_STATIC || !(kinds & (1u << kind))) return 0;
  SetBkColor(hdc, LIGHT_GREY);
  return brush;
}
