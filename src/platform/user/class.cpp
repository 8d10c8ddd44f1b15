// Window classes: registration by name, the class record every window of
// the class shares (procedure, styles, brush, cursor, extra class bytes).
// Names compare without regard to case, as the system always has.
#include <strings.h>

#include <cstring>

#include <memory>
#include <vector>

#include "platform/user/internal.h"
#include "platform/user/windowcore.h"

namespace {
std::vector<std::unique_ptr<WndClass>> g_classes;

std::string ClassNameOf(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return "#" + std::to_string((unsigned)(uintptr_t)name);
  return name ? std::string(name) : std::string();
}
}  // namespace

WndClass* ClassFind(LPCSTR name) {
  // The standard control classes exist before anyone looks for a class,
  // so a program may create a BUTTON or an EDIT directly.
  static bool standard = false;
  if (!standard) {
    standard = true;
    RegisterControlClasses();
  }
  if (!name) return nullptr;
  std::string n = ClassNameOf(name);
  for (auto& c : g_classes)
    if (strcasecmp(c->name.c_str(), n.c_str()) == 0) return c.get();
  return nullptr;
}

ATOM RegisterClass(const WNDCLASS* wc) {
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
  if (wc->cbClsExtra < 0 || wc->cbWndExtra < 0 || wc->cbClsExtra > 4096 || wc->cbWndExtra > 4096)
    return 0;
  if (ClassFind(wc->lpszClassName)) return 0;  // already registered
  auto c = std::make_unique<WndClass>();
  c->wc = *wc;
  c->name = ClassNameOf(wc->lpszClassName);
  c->wc.lpszClassName = nullptr;  // points into the record below instead
  if (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName)) c->menuName = wc->lpszMenuName;
  c->extra.assign((size_t)wc->cbClsExtra, 0);
  g_classes.push_back(std::move(c));
  // The atom is the class's place in the table plus a base well away from 0.
  return (ATOM)(0xC000 + g_classes.size());
}

BOOL UnregisterClass(LPCSTR className, HINSTANCE inst) {
  std::string n = ClassNameOf(className);
  for (size_t i = 0; i < g_classes.size(); i++) {
    if (strcasecmp(g_classes[i]->name.c_str(), n.c_str()) != 0) continue;
    if (g_classes[i]->windows > 0) return FALSE;  // windows of the class still exist
    g_classes.erase(g_classes.begin() + (long)i);
    return TRUE;
  }
  return FALSE;
}

BOOL GetClassInfo(HINSTANCE inst, LPCSTR className, WNDCLASS* out) {
  WndClass* c = ClassFind(className);
  if (!c) return FALSE;
  if (out) {
    *out = c->wc;
    out->lpszClassName = c->name.c_str();
    if (!c->menuName.empty()) out->lpszMenuName = c->menuName.c_str();
  }
  return TRUE;
}

int GetClassName(HWND hwnd, LPSTR out, int size) {
  Wnd* w = WndGet(hwnd);
  if (!w || !out || size <= 0) return 0;
  int n = (int)w->cls->name.size();
  if (n > size - 1) n = size - 1;
  memcpy(out, w->cls->name.data(), (size_t)n);
  out[n] = 0;
  return n;
}

WORD GetClassWord(HWND hwnd, int offset) {
  Wnd* w = WndGet(hwnd);
  if (!w) return 0;
  WndClass* c = w->cls;
  switch (offset) {
    case GCW_HBRBACKGROUND: return c->wc.hbrBackground;
    case GCW_HCURSOR: return c->wc.hCursor;
    case GCW_HICON: return c->wc.hIcon;
  }
  if (offset < 0 || (size_t)offset + 2 > c->extra.size()) return 0;
  WORD v;
  memcpy(&v, &c->extra[(size_t)offset], 2);
  return v;
}
