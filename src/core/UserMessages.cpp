// What the program tells the user beside the plain message box: strings of
// its table, a message with one argument, error codes turned into their
// texts, the two undo messages and the status line of the edit panel.
#include <string>

#include "core/EditState.h"
#include "core/ErrorTables.h"
#include "core/Messages.h"
#include "core/Title.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "resources/ResourceIds.h"

LPSTR FetchString(UINT id, LPSTR buffer) {
  static char shared[128];
  LPSTR out = buffer ? buffer : shared;
  if (LoadString(ZEL_HINSTANCE, id, out, 128) == 0) out[0] = '\0';
  return out;
}

// The first conversion of a format, so that the one argument is passed as
// what the format will read: a string pointer or a 32-bit number.
static char FirstConversion(LPCSTR format) {
  for (LPCSTR p = format; *p; p++) {
    if (*p != '%') continue;
    p++;
    if (*p == '%') continue;
    while (*p && !((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))) p++;
    if (*p == 'l' || *p == 'h') p++;
    return *p;
  }
  return 0;
}

// The text is as long as its argument needs: a file name is never cut.
int ShowMessageArg(UINT id, LPARAM arg, UINT style) {
  char format[128], text[128 + DOCUMENT_NAME_SIZE], caption[128];
  FetchString(id, format);
  FetchString(IDS_PRODUCT_NAME, caption);
  if (FirstConversion(format) == 's')
    wsprintf(text, format, (LPCSTR)arg);
  else
    wsprintf(text, format, (int)(LONG)arg);
  return MessageBox(MainWindowHandle(), text, caption, style);
}

void ShowError(WORD code) {
  WORD id = ErrorStringId(code);
  if (!id) return;
  char text[128], caption[128];
  FetchString(id, text);
  FetchString(IDS_PRODUCT_NAME, caption);
  MessageBox(MainWindowHandle(), text, caption, MB_OK);
}

int ShowUndoMessage(WORD kind) {
  if (kind > 1) return -1;
  LastError = 0;
  if (kind == 0) return ShowMessage(IDS_NO_UNDO_MEMORY, MB_OKCANCEL | MB_ICONEXCLAMATION);
  return ShowMessage(IDS_NOTHING_TO_UNDO, MB_OK | MB_ICONEXCLAMATION);
}

// Shortens `text` until the status line shows it on its one line, never
// cutting a word: first the format name (the part before the first
// comma) loses words from its end, down to its first ("GSM610
// Compression" becomes "GSM610"); then the text loses whole words from
// its end.  The line wraps at words, so what does not fit would vanish.
static void FitStatusLine(HWND line, std::string& text) {
  HDC dc = GetDC(line);
  if (!dc) return;
  HFONT font = (HFONT)SendMessage(line, WM_GETFONT, 0, 0);
  HGDIOBJ old = font ? SelectObject(dc, font) : 0;
  RECT r = {0, 0, 0, 0};
  GetClientRect(line, &r);
  auto fits = [&](const std::string& t) {
    SIZE size = {0, 0};
    GetTextExtentPoint(dc, t.c_str(), (int)t.size(), &size);
    return size.cx <= r.right - r.left;
  };
  size_t comma = text.find(',');
  while (!fits(text) && comma != std::string::npos) {
    size_t space = text.rfind(' ', comma);
    if (space == std::string::npos || space == 0) break;
    text.erase(space, comma - space);
    comma = space;
  }
  while (!fits(text)) {
    size_t space = text.find_last_of(' ');
    if (space == std::string::npos) break;
    text.erase(space);
    while (!text.empty() && (text.back() == ',' || text.back() == ' ')) text.pop_back();
  }
  if (old) SelectObject(dc, old);
  ReleaseDC(line, dc);
}

static void SetStatusLine(const char* text) {
  if (!EditState.hwndPanel) return;
  std::string shown = text;
  HWND line = GetDlgItem(EditState.hwndPanel, IDC_STATUS_LINE);
  if (line) FitStatusLine(line, shown);
  SetDlgItemText(EditState.hwndPanel, IDC_STATUS_LINE, shown.c_str());
}

void ShowStatus(UINT id) {
  char text[128];
  if (LoadString(ZEL_HINSTANCE, id, text, 81) == 0) text[0] = '\0';
  SetStatusLine(text);
}

void ShowIdleStatus() {
  char text[128];
  const WaveEditState& ws = EditState;
  FormatDescription(ws.hFormat ? ws.lpFormat : NULL, ws.formatSize, text, sizeof text);
  SetStatusLine(text);
}
