// Small USER services beside the windows: clipboard format numbers
// (registered names are global atoms, 0xC000 and up) and the beep.
#include <strings.h>

#include "platform/kernel/kernel.h"
#include "platform/user/user.h"

UINT RegisterClipboardFormat(LPCSTR name) {
  if (!name || !*name) return 0;
  ATOM a = GlobalAddAtom(name);
  // Atoms from names are 0xC000 and up already; the same name always
  // gives the same number.
  return a >= 0xC000 ? a : 0;
}

int GetClipboardFormatName(UINT fmt, LPSTR out, int size) {
  if (!out || size <= 0) return 0;
  out[0] = 0;
  if (fmt < 0xC000 || fmt > 0xFFFF) return 0;
  return (int)GlobalGetAtomName((ATOM)fmt, out, size);
}

// There is no speaker to click; the desktop bell would only disturb tests.
void MessageBeep(UINT) {}
