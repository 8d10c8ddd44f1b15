// The About box (dialog 300): centred over its owner, light grey, with a
// raised frame around it and a sunken one around the icon, both drawn
// again after every repaint.
#include "shell/AboutBox.h"

#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "core/Decoration.h"

namespace {
// The box's light-grey brush, alive while the box is.
HBRUSH AboutBrush = 0;

const UINT AboutGreyKinds = DECOR_MSGBOX | DECOR_EDIT | DECOR_BTN | DECOR_DLG | DECOR_STATIC;
}  // namespace

BOOL AboutBoxProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      CenterDialog(dialog);
      if (!AboutBrush) AboutBrush = CreateSolidBrush(LIGHT_GREY);
      return TRUE;
    case WM_CTLCOLOR:
      return (BOOL)DecorationCtlColor((HDC)wParam, HIWORD(lParam), AboutGreyKinds, AboutBrush);
    case WM_PAINT:
      PostMessage(dialog, WEM_DRAWFRAMES, 0, 0);
      return FALSE;  // the default painting runs
    case WEM_DRAWFRAMES:
      DrawBevel(dialog, -1, 4, BEVEL_GREY_SHADOW, BEVEL_RAISED);
      DrawBevel(dialog, IDC_ABOUT_ICON, 1, BEVEL_BLACK_SHADOW, BEVEL_SUNKEN);
      return TRUE;
    case WM_COMMAND:
      if (wParam == IDOK || wParam == IDCANCEL) {
        EndDialog(dialog, 1);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      if (AboutBrush) DeleteObject(AboutBrush);
      AboutBrush = 0;
      return FALSE;
  }
  return FALSE;
}

void ShowAboutBox(HWND owner) {
  HINSTANCE inst = owner ? (HINSTANCE)GetWindowWord(owner, GWW_HINSTANCE) : 0;
  DialogBox(inst ? inst : ZEL_HINSTANCE, IDD_ABOUT, owner, AboutBoxProc);
}
