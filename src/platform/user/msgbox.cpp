// Message boxes: a modal dialog laid out around its text, with the
// exclamation, information, question or stop icon and the buttons of its
// style.  The answer is the id of the button chosen.
#include <algorithm>
#include <cstring>

#include "platform/user/controls.h"

namespace {

// These two ids share the id space of the dialog with the buttons, whose ids are their answers, so
// each must differ from every id in kNames.
const WORD kTextId = 10;
const WORD kIconId = 20;

struct BoxSpec {
  UINT style;
  const char* text;
  int buttons[3];
  int count;
  // Index into buttons, not a control id; ButtonsOf keeps it below count.
  int def;  // index of the default button
  HICON icon;
};

struct ButtonName {
  int id;
  const char* text;
};
const ButtonName kNames[] = {{IDOK, "OK"},         {IDCANCEL, "Cancel"}, {IDABORT, "&Abort"},
                             {IDRETRY, "&Retry"},  {IDIGNORE, "&Ignore"}, {IDYES, "&Yes"},
                             {IDNO, "&No"}};

// Linear search of the table; an id missing from it gets an empty label rather than a null
// pointer, so callers can measure and pass the result directly.
const char* NameOf(int id) {
  for (const ButtonName& n : kNames)
    if (n.id == id) return n.text;
  return "";
}

// The low four bits of the style pick the button set, left to right, and a value without a case
// gets a lone OK.
void ButtonsOf(UINT style, BoxSpec* s) {
  switch (style & 0x0F) {
    case MB_OKCANCEL: s->count = 2, s->buttons[0] = IDOK, s->buttons[1] = IDCANCEL; break;
    case MB_ABORTRETRYIGNORE:
      s->count = 3, s->buttons[0] = IDABORT, s->buttons[1] = IDRETRY, s->buttons[2] = IDIGNORE;
      break;
    case MB_YESNOCANCEL:
      s->count = 3, s->buttons[0] = IDYES, s->buttons[1] = IDNO, s->buttons[2] = IDCANCEL;
      break;
    case MB_YESNO: s->count = 2, s->buttons[0] = IDYES, s->buttons[1] = IDNO; break;
    case MB_RETRYCANCEL: s->count = 2, s->buttons[0] = IDRETRY, s->buttons[1] = IDCANCEL; break;
    default: s->count = 1, s->buttons[0] = IDOK; break;
  }
  // Bits 8 to 11 hold the default button counted from zero. MB_YESNO with MB_DEFBUTTON3 gives 2,
  // which is not below the count of 2, so the first button becomes the default.
  int def = (int)((style >> 8) & 0x0F);
  s->def = def < s->count ? def : 0;
}

// Returns 0 when the icon bits match no case; Layout and MessageBox read that as "no icon" and
// reserve no space or control for it.
HICON IconOf(UINT style) {
  switch (style & 0xF0) {
    case MB_ICONHAND: return LoadIcon(0, IDI_HAND);
    case MB_ICONQUESTION: return LoadIcon(0, IDI_QUESTION);
    case MB_ICONEXCLAMATION: return LoadIcon(0, IDI_EXCLAMATION);
    case MB_ICONASTERISK: return LoadIcon(0, IDI_ASTERISK);
  }
  return 0;
}

bool HasButton(HWND dlg, int id) { return GetDlgItem(dlg, id) != 0; }

// Sizes the dialog from its text and labels. The controls must already exist, since they are found
// by id and moved from their placeholder boxes. Everything is measured on a memory DC with the UI
// font before anything moves.
void Layout(HWND dlg, BoxSpec* s) {
  HDC dc = CreateCompatibleDC(0);
  HFONT font = UiFont();
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRIC tm = {};
  GetTextMetrics(dc, &tm);
  int lh = tm.tmHeight > 0 ? tm.tmHeight : 13;
  int screenW = GetSystemMetrics(SM_CXSCREEN);
  // Five eighths of the screen, held between 200 and 420: a 640 pixel screen gives 400, a 1024
  // pixel one gives 640 and so 420. A screen width of zero falls back to 420.
  int maxText = std::max(200, std::min(420, screenW > 0 ? screenW * 5 / 8 : 420));
  std::vector<std::string> lines = UiLayout(dc, s->text ? s->text : "", maxText, true);
  int textW = 0;
  for (auto& l : lines) textW = std::max(textW, UiTextWidth(dc, l));
  int textH = lh * (int)lines.size();
  // All buttons share one width, that of the widest label without its mnemonic mark plus 24, and
  // at least 64.
  int btnW = 0;
  for (int i = 0; i < s->count; i++)
    btnW = std::max(btnW, UiTextWidth(dc, UiStripMnemonic(NameOf(s->buttons[i]), nullptr)) + 24);
  // The DC's own font goes back in before the DC is deleted, so the UI font is not left selected
  // in it.
  SelectObject(dc, old);
  DeleteDC(dc);
  btnW = std::max(btnW, 64);
  int btnH = lh + 10;
  const int margin = 14, gap = 10;
  int iconW = s->icon ? 32 : 0, iconH = s->icon ? 32 : 0;
  int bodyW = (iconW ? iconW + margin : 0) + textW;
  // Three buttons of 64 with two gaps of 10 make a row of 212, so the client area is at least 240
  // wide with both margins.
  int rowW = s->count * btnW + (s->count - 1) * gap;
  int clientW = std::max(bodyW, rowW) + 2 * margin;
  int bodyH = std::max(textH, iconH);
  int clientH = margin + bodyH + margin + btnH + margin;

  int textX = margin + (iconW ? iconW + margin : 0);
  // The shorter of text and icon is centred on the taller: one line of 13 beside an icon of 32
  // starts at 14 + 9 = 23.
  int textY = margin + (bodyH - textH) / 2;
  if (HWND t = GetDlgItem(dlg, kTextId)) MoveWindow(t, textX, textY, textW + 2, textH, FALSE);
  if (HWND ic = GetDlgItem(dlg, kIconId)) MoveWindow(ic, margin, margin + (bodyH - iconH) / 2, 32, 32, FALSE);
  int x = (clientW - rowW) / 2, y = margin + bodyH + margin;
  for (int i = 0; i < s->count; i++) {
    if (HWND b = GetDlgItem(dlg, s->buttons[i])) MoveWindow(b, x, y, btnW, btnH, FALSE);
    x += btnW + gap;
  }
  RECT r = {0, 0, clientW, clientH};
  // The sizes so far are for the client area; this grows them by the frame and caption of the
  // dialog's real style. The position is left alone, as BoxProc centres the dialog afterwards.
  AdjustWindowRect(&r, (DWORD)GetWindowLong(dlg, GWL_STYLE), FALSE);
  SetWindowPos(dlg, 0, 0, 0, r.right - r.left, r.bottom - r.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL BoxProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      // Points at the local variable of MessageBox, which stays alive because the dialog is modal.
      BoxSpec* s = (BoxSpec*)lp;
      Layout(dlg, s);
      HWND owner = GetWindow(dlg, GW_OWNER);
      // Centring needs the final size, so it follows Layout. A hidden owner is passed as 0 instead
      // of being used as the reference.
      DialogCenter(dlg, owner && IsWindowVisible(owner) ? owner : 0);
      if (s->icon)
        if (HWND ic = GetDlgItem(dlg, kIconId)) SendMessage(ic, STM_SETICON, s->icon, 0);
      HWND def = GetDlgItem(dlg, s->buttons[s->def]);
      SendMessage(dlg, DM_SETDEFID, s->buttons[s->def], 0);
      if (def) SetFocus(def);
      return FALSE;  // the focus is set
    }
    case WM_COMMAND: {
      int id = (int)LOWORD(wp);
      if (id == IDCANCEL && !HasButton(dlg, IDCANCEL)) {
        // Esc or the close box: a lone OK answers; Yes/No boxes insist.
        if (HasButton(dlg, IDOK) && !HasButton(dlg, IDNO)) EndDialog(dlg, IDOK);
        return TRUE;
      }
      // An id without a control in this dialog is ignored, so it cannot become the answer.
      if (HasButton(dlg, id)) EndDialog(dlg, id);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  RegisterControlClasses();
  BoxSpec s = {};
  s.style = style;
  s.text = text ? text : "";
  ButtonsOf(style, &s);
  s.icon = IconOf(style);
  // A stale owner handle is dropped and the box is shown without an owner.
  if (owner && !IsWindow(owner)) owner = 0;

  std::vector<ResDialogItem> items;
  // The 10 by 10 boxes here are placeholders until Layout runs. SS_NOPREFIX keeps an ampersand in
  // the message as a plain character.
  ResDialogItem t = {"STATIC", s.text, kTextId, 0, 0, 10, 10,
                     (DWORD)(WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT | SS_NOPREFIX)};
  items.push_back(t);
  if (s.icon) {
    ResDialogItem ic = {"STATIC", "", kIconId, 0, 0, 10, 10, (DWORD)(WS_CHILD | WS_VISIBLE | SS_ICON)};
    items.push_back(ic);
  }
  for (int i = 0; i < s.count; i++) {
    // WS_GROUP on the first button alone makes the buttons one group for the arrow keys, separate
    // from the text before them.
    DWORD bs = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == 0 ? WS_GROUP : 0) |
               (i == s.def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    ResDialogItem b = {"BUTTON", NameOf(s.buttons[i]), (WORD)s.buttons[i], 0, 0, 10, 10, bs};
    items.push_back(b);
  }
  ResDialog tpl = {};
  tpl.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  tpl.cx = 100;
  tpl.cy = 50;
  tpl.caption = caption ? caption : "Error";
  tpl.count = (WORD)items.size();
  // Taken only after the last push_back, because a growing vector would move its items and leave
  // this pointer dangling.
  tpl.items = items.data();
  tpl.style |= DS_ABSALIGN;
  int r = DialogBoxIndirect(ZEL_HINSTANCE, &tpl, owner, BoxProc, (LPARAM)&s);
  // A negative result, meaning the dialog could not be run, becomes 0, which is no button's id.
  return r < 0 ? 0 : r;
}
