// Cursors: the system's arrow, hourglass and friends, and cursors from
// the resource tables; SetCursor hands the chosen one to the back-end.
// A cursor is loaded once and then shared, so loading never leaks.
#include <vector>

#include "platform/kernel/resource.h"
#include "platform/user/windowcore.h"

namespace {
struct Cursor {
  UINT systemId;           // IDC_* or 0
  const ResImage* image;   // resource cursor, or NULL
};
std::vector<Cursor> g_cursors;  // handle = index + 1
HCURSOR g_current = 0;

bool IsSystemId(UINT id) {
  switch (id) {
    case IDC_ARROW:
    case IDC_IBEAM:
    case IDC_WAIT:
    case IDC_CROSS:
    case IDC_UPARROW:
    case IDC_SIZEWE:
      return true;
  }
  return false;
}

HCURSOR Find(UINT sys, const ResImage* img) {
  for (size_t i = 0; i < g_cursors.size(); i++)
    if (g_cursors[i].systemId == sys && g_cursors[i].image == img) return (HCURSOR)(i + 1);
  g_cursors.push_back(Cursor{sys, img});
  return (HCURSOR)g_cursors.size();
}
}  // namespace

HCURSOR LoadCursor(HINSTANCE inst, UINT id) {
  if (inst) {
    if (const ResImage* img = FindResImage(RES_CURSOR, id)) return Find(0, img);
  }
  if (IsSystemId(id)) return Find(id, nullptr);
  return 0;
}

HCURSOR SetCursor(HCURSOR c) {
  HCURSOR old = g_current;
  if (c && (size_t)c > g_cursors.size()) return old;  // not a cursor
  g_current = c;
  if (c != old) UserDisplayDriver()->setCursor(c);
  return old;
}

HCURSOR GetCursor() { return g_current; }

bool CursorGetImage(HCURSOR c, CursorImage* out) {
  if (!c || (size_t)c > g_cursors.size() || !out) return false;
  const Cursor& k = g_cursors[c - 1];
  *out = CursorImage{32, 32, 0, 0, nullptr, k.systemId};
  if (k.image) {
    out->width = k.image->width;
    out->height = k.image->height;
    out->hotX = k.image->hotX;
    out->hotY = k.image->hotY;
    out->pixels = k.image->pixels;
  }
  return true;
}

void CursorReset() { g_current = 0; }
