// What the program tells the user beside the plain message box: strings of
// its table, a message with one argument, error codes turned into their
// texts, the two undo messages and the status line of the edit panel.
#include "core/EditState.h"
#include "core/ErrorTables.h"
#include "core/Messages.h"
#include "core/Title.h"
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

void ShowStatus(UINT id) {
  char text[128];
  if (id == IDS_STATUS_IDLE) {
    const WaveEditState& ws = EditState;
    FormatDescription(ws.hFormat ? ws.lpFormat : NULL, ws.formatSize, text, sizeof text);
  } else if (LoadString(ZEL_HINSTANCE, id, text, 81) == 0) {
    text[0] = '\0';
  }
  if (EditState.hwndPanel) SetDlgItemText(EditState.hwndPanel, IDC_STATUS_LINE, text);
}
