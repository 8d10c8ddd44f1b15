// Files dropped on a window: the drop travels as one global block (its
// point, then the names, each ending in NUL, and a NUL after the last), as
// the program reads it through DragQueryFile.
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/user/internal.h"
#include "platform/user/windowcore.h"

namespace {
struct DropHeader {
  DWORD size;   // of this header: the names follow it
  POINT point;  // in the receiver's client coordinates
  BOOL inClient;
};

// The names of a locked drop, or false for what is no drop.
bool Names(HDROP drop, std::vector<const char*>* names, DropHeader* head) {
  DWORD bytes = (DWORD)GlobalSize(drop);
  const char* p = drop ? (const char*)GlobalLock(drop) : nullptr;
  if (!p) return false;
  if (bytes < sizeof(DropHeader)) {
    GlobalUnlock(drop);
    return false;
  }
  memcpy(head, p, sizeof *head);
  if (head->size != sizeof(DropHeader)) {
    GlobalUnlock(drop);
    return false;
  }
  const char* end = p + bytes;
  for (const char* n = p + sizeof(DropHeader); n < end && *n;) {
    const char* z = (const char*)memchr(n, 0, (size_t)(end - n));
    if (!z) break;
    names->push_back(n);
    n = z + 1;
  }
  return true;  // still locked: the caller unlocks
}
}  // namespace

void DragAcceptFiles(HWND hwnd, BOOL accept) {
  if (!IsWindow(hwnd)) return;
  LONG ex = GetWindowLong(hwnd, GWL_EXSTYLE);
  SetWindowLong(hwnd, GWL_EXSTYLE, accept ? (ex | WS_EX_ACCEPTFILES) : (ex & ~WS_EX_ACCEPTFILES));
}

UINT DragQueryFile(HDROP drop, UINT index, LPSTR buffer, UINT size) {
  std::vector<const char*> names;
  DropHeader head;
  if (!Names(drop, &names, &head)) return 0;
  UINT rc = 0;
  if (index == 0xFFFFFFFF) {
    rc = (UINT)names.size();
  } else if (index < names.size()) {
    size_t len = strlen(names[index]);
    if (!buffer) {
      rc = (UINT)len;
    } else if (size > 0) {
      size_t n = len < size - 1 ? len : size - 1;
      memcpy(buffer, names[index], n);
      buffer[n] = 0;
      rc = (UINT)n;
    }
  }
  GlobalUnlock(drop);
  return rc;
}

BOOL DragQueryPoint(HDROP drop, POINT* point) {
  std::vector<const char*> names;
  DropHeader head;
  if (!Names(drop, &names, &head)) return FALSE;
  GlobalUnlock(drop);
  if (point) *point = head.point;
  return head.inClient;
}

void DragFinish(HDROP drop) {
  if (drop) GlobalFree(drop);
}

bool InputDropFiles(HWND top, int x, int y, const std::vector<std::string>& paths) {
  Wnd* tw = WndGet(top);
  if (!tw || tw->parent || !(tw->style & WS_VISIBLE) || paths.empty()) return false;
  POINT off = WindowSurfaceOffset(top);
  POINT screen{tw->rect.left + off.x + x, tw->rect.top + off.y + y};
  HWND target = top;
  // The deepest window there, then up to the first that takes files.
  while (HWND next = WndChildAt(target, screen, true)) target = next;
  while (target && !(WndGet(target)->exStyle & WS_EX_ACCEPTFILES)) target = WndGet(target)->parent;
  if (!target || !IsWindowEnabled(target) || !IsWindowEnabled(top)) return false;
  size_t bytes = sizeof(DropHeader) + 1;
  for (const std::string& p : paths) {
    if (p.empty() || p.find('\0') != std::string::npos) return false;
    bytes += p.size() + 1;
  }
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  char* mem = h ? (char*)GlobalLock(h) : nullptr;
  if (!mem) {
    if (h) GlobalFree(h);
    return false;
  }
  DropHeader head{sizeof(DropHeader), screen, FALSE};
  ScreenToClient(target, &head.point);
  RECT cr;
  GetClientRect(target, &cr);
  head.inClient = PtInRect(&cr, head.point);
  memcpy(mem, &head, sizeof head);
  char* at = mem + sizeof head;
  for (const std::string& p : paths) {
    memcpy(at, p.c_str(), p.size() + 1);
    at += p.size() + 1;
  }
  GlobalUnlock(h);
  if (!PostMessage(target, WM_DROPFILES, (WPARAM)h, 0)) {
    GlobalFree(h);
    return false;
  }
  return true;
}
