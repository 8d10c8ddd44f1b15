// The main window's caption: which document is open, whether it belongs
// to a client, and whether it changed since it was last saved.
#include "core/Title.h"

#include "core/EditState.h"
#include "core/ErrorTables.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"

WORD LaunchMode = LAUNCH_UNTITLED;
ATOM DocumentNameAtom = 0;

LPCSTR FileNamePart(LPCSTR path) {
  if (!path) return "";
  LPCSTR tail = path;
  // Windows paths end their directories with '\', ours with '/'.
  for (LPCSTR p = path; *p; p++)
    if (*p == '\\' || *p == '/') tail = p + 1;
  return tail;
}

void SetTitle(LPCSTR name, BOOL embedded) {
  if (name && *name) {
    if (DocumentNameAtom) GlobalDeleteAtom(DocumentNameAtom);
    DocumentNameAtom = GlobalAddAtom(name);
  }
  char docName[DOCUMENT_NAME_SIZE] = "";
  if (DocumentNameAtom) GlobalGetAtomName(DocumentNameAtom, docName, sizeof docName);
  LPCSTR part = FileNamePart(docName);

  char product[128] = "";
  LoadString(ZEL_HINSTANCE, IDS_PRODUCT_NAME, product, sizeof product);
  char mark = DocumentDirty ? '*' : ' ';

  char caption[DOCUMENT_NAME_SIZE + 160];
  if (embedded)
    wsprintf(caption, "%s - WAVE File%c in %s", (LPCSTR)product, mark, part);
  else
    wsprintf(caption, "%s - %s%c", (LPCSTR)product, part, mark);
  if (MainWindow) SetWindowText(MainWindow, caption);
}

void RefreshTitle() { SetTitle(NULL, LaunchMode == LAUNCH_EMBEDDED); }
