// Menus: menu records and their calls, menus from the resource tables,
// the menu bar drawn in a window's non-client area, and the tracking of
// pop-ups by mouse and keyboard.  A choice reaches the owner as
// WM_COMMAND with the item's id.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>

#include "platform/user/controls.h"
#include "platform/user/internal.h"
#include "platform/user/menu.h"

namespace {

// Keeps menus in a handle table, lays them out, paints them and runs a modal loop while one is
// open. A Tracker on the stack of TrackPopupMenu, MenuBarTrackMouse or MenuBarKey holds the state
// of that loop, and g_track points to it for the duration. Begin sets it up, SelectBar or
// OpenPopup shows the first level, and Run feeds input through TrackFilter to the mouse and key
// handlers. Those end in Choose, which records an id and stops the loop; Run then closes the
// pop-ups and posts WM_COMMAND. Painting and hit testing share the same layout functions, so what
// is drawn is what can be clicked.
struct MenuItem {
  UINT flags = 0;  // MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_POPUP, MF_SEPARATOR, ...
  UINT id = 0;
  HMENU sub = 0;
  std::string text;
};

// `popup` is set by CreatePopupMenu, and also by MakeItem when a menu is attached as a sub-menu.
struct Menu {
  bool popup = false;
  std::vector<MenuItem> items;
};

// Each Menu is allocated on its own, so a Menu* stays good when this vector grows. Destroy empties
// a slot and Alloc fills it again.
std::vector<std::unique_ptr<Menu>> g_menus(1);  // handle = index; 0 is never a menu
// Holds just the windows that have a menu; SetMenu writes it, and Destroy removes the entries of a
// menu that goes.
std::map<HWND, HMENU> g_windowMenu;

// Null for 0, for a handle out of range and for a destroyed menu, so callers need this one check.
Menu* Get(HMENU h) { return h < g_menus.size() ? g_menus[h].get() : nullptr; }

// Takes the lowest free slot before growing the table. The size limit keeps handles within 16
// bits; 0 means the table is full.
HMENU Alloc(bool popup) {
  auto m = std::make_unique<Menu>();
  m->popup = popup;
  for (size_t i = 1; i < g_menus.size(); i++)
    if (!g_menus[i]) {
      g_menus[i] = std::move(m);
      return (HMENU)i;
    }
  if (g_menus.size() >= 0xFFFF) return 0;
  g_menus.push_back(std::move(m));
  return (HMENU)(g_menus.size() - 1);
}

// Finds an item by command (searching pop-ups too) or by position.
bool Find(HMENU h, UINT item, UINT flags, HMENU* owner, int* index, int depth = 0) {
  // On success `owner` is the menu that directly holds the item, which may be a sub-menu of `h`.
  // The depth limit ends the search even if menus contain one another.
  Menu* m = Get(h);
  if (!m || depth > 16) return false;
  // A position counts in this menu alone and never descends.
  if (flags & MF_BYPOSITION) {
    if (item >= m->items.size()) return false;
    *owner = h;
    *index = (int)item;
    return true;
  }
  // The menu's own items are searched before any sub-menu, so an id used twice resolves to the
  // outer one. Items that open a pop-up have no id and are not matched.
  for (size_t i = 0; i < m->items.size(); i++) {
    const MenuItem& it = m->items[i];
    // Separators count when they carry an id (the recent-file list's has one).
    if (!(it.flags & MF_POPUP) && it.id == item && (!(it.flags & MF_SEPARATOR) || item != 0)) {
      *owner = h;
      *index = (int)i;
      return true;
    }
  }
  for (size_t i = 0; i < m->items.size(); i++)
    if ((m->items[i].flags & MF_POPUP) && Find(m->items[i].sub, item, flags, owner, index, depth + 1))
      return true;
  return false;
}

MenuItem MakeItem(UINT flags, UINT newItem, LPCSTR text) {
  MenuItem it;
  // Other bits, such as MF_BYPOSITION, say how to find an item and must not be stored in it.
  it.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR |
                      MF_MENUBARBREAK | MF_MENUBREAK | MF_BITMAP | MF_OWNERDRAW);
  if (it.flags & MF_POPUP)
    it.sub = (HMENU)newItem;
  else
    it.id = newItem;
  if (!(it.flags & MF_SEPARATOR) && text && !(flags & (MF_BITMAP | MF_OWNERDRAW))) it.text = text;
  // A null text makes a separator, while an empty string makes an ordinary item with no label.
  if (!(it.flags & MF_POPUP) && !(it.flags & MF_SEPARATOR) && it.text.empty() && !text &&
      !(flags & (MF_BITMAP | MF_OWNERDRAW)))
    it.flags |= MF_SEPARATOR;
  if (Menu* s = Get(it.sub)) s->popup = true;
  return it;
}

// Destroys sub-menus first, then the menu itself, then unhooks it from windows, so that GetMenu
// does not hand out a dead handle.
void Destroy(HMENU h, int depth = 0) {
  Menu* m = Get(h);
  if (!m || depth > 16) return;
  for (MenuItem& it : m->items)
    if (it.flags & MF_POPUP) Destroy(it.sub, depth + 1);
  g_menus[h].reset();
  for (auto it = g_windowMenu.begin(); it != g_windowMenu.end();)
    if (it->second == h)
      it = g_windowMenu.erase(it);
    else
      ++it;
}

// ---- Measuring -----------------------------------------------------------

struct Measure {
  HDC dc;
  HGDIOBJ old;
  int lh;
  // Measures with the font that the painting uses, so widths match what is drawn. The height falls
  // back to 13 if the metrics give none.
  Measure() {
    dc = CreateCompatibleDC(0);
    old = SelectObject(dc, UiFont());
    TEXTMETRIC tm = {};
    GetTextMetrics(dc, &tm);
    lh = tm.tmHeight > 0 ? tm.tmHeight : 13;
  }
  ~Measure() {
    // The old font goes back first, since the interface font should not be selected in a DC that
    // is being deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
  }
  int Width(const std::string& s) { return UiTextWidth(dc, s); }
};

int BarRowHeight(int lh) { return lh + 6; }

// Item rectangles of a bar laid out in `bar` (any coordinates).
std::vector<RECT> BarLayout(Menu* m, RECT bar) {
  std::vector<RECT> out;
  if (!m) return out;
  Measure ms;
  int rh = BarRowHeight(ms.lh);
  int x = bar.left + 2, y = bar.top;
  for (const MenuItem& it : m->items) {
    // The 16 pixels are 8 on either side of the label; MenuBarPaint starts its text at left + 8.
    int w = (it.flags & MF_SEPARATOR) ? 4 : ms.Width(UiStripMnemonic(it.text.c_str(), nullptr)) + 16;
    // An item that begins a row stays there even if it is too wide, which avoids blank rows. In a
    // bar 100 wide, three items of 40 take 2 to 42 and 42 to 82; the third would end at 122 and so
    // starts the next row at 2.
    if ((x + w > bar.right && x > bar.left + 2) || (it.flags & MF_MENUBARBREAK)) {
      x = bar.left + 2;
      y += rh;
    }
    out.push_back(RECT{x, y, x + w, y + rh});
    x += w;
  }
  return out;
}

// Splits a label from its shortcut text: "Open\tCtrl+O" gives "Open" and "Ctrl+O". Spaces are
// trimmed from the end of the left part only.
void SplitLabel(const std::string& text, std::string* left, std::string* right) {
  size_t k = text.find_first_of("\b\t");
  if (k == std::string::npos) {
    *left = text;
    right->clear();
  } else {
    *left = text.substr(0, k);
    *right = text.substr(k + 1);
  }
  while (!left->empty() && left->back() == ' ') left->pop_back();
}

// Used by both PopupSize and PopupLayout; the window fits its items because they agree on this.
int ItemHeight(const MenuItem& it, int lh) { return (it.flags & MF_SEPARATOR) ? 8 : lh + 5; }

SIZE PopupSize(Menu* m) {
  Measure ms;
  // The height starts at 4 for 2 pixels above and 2 below the items. With a line height of 13,
  // three plain items give 4 + 3 * 18 = 58.
  int leftW = 0, rightW = 0, h = 4;
  for (const MenuItem& it : m->items) {
    h += ItemHeight(it, ms.lh);
    std::string l, r;
    SplitLabel(it.text, &l, &r);
    leftW = std::max(leftW, ms.Width(UiStripMnemonic(l.c_str(), nullptr)));
    rightW = std::max(rightW, ms.Width(r));
  }
  // Margins of 18 on both sides, and a gap of 24 only if some item has shortcut text. Widths of 50
  // and 40 give 18 + 50 + 64 + 18 = 150.
  int w = 18 + leftW + (rightW ? 24 + rightW : 0) + 18;
  SIZE s = {std::max(w, 64), std::max(h, 10)};
  return s;
}

// Item rectangles in the pop-up's client coordinates.
std::vector<RECT> PopupLayout(Menu* m, int width) {
  // One rectangle per item, separators included, so that indexes match m->items.
  std::vector<RECT> out;
  Measure ms;
  int y = 2;
  for (const MenuItem& it : m->items) {
    int h = ItemHeight(it, ms.lh);
    out.push_back(RECT{2, y, width - 2, y + h});
    y += h;
  }
  return out;
}

// Selectable decides what can be highlighted, Enabled what can be chosen. A grayed item can thus
// hold the highlight while Activate refuses it.
bool Selectable(const MenuItem& it) { return !(it.flags & MF_SEPARATOR); }
bool Enabled(const MenuItem& it) { return !(it.flags & (MF_GRAYED | MF_DISABLED)); }

// ---- Tracking --------------------------------------------------------------

struct Level {
  HMENU menu = 0;
  HWND wnd = 0;
  // Highlighted item, or -1 for none.
  int sel = -1;
  int parentIndex = -1;  // index of the item that opened it in the level above (or the bar)
};

// The state of one tracking run. It lives on the caller's stack, so g_track must be cleared before
// that function returns.
struct Tracker {
  HWND owner = 0;
  // 0 when a pop-up is tracked without a bar, as TrackPopupMenu does.
  HMENU bar = 0;
  int barSel = -1;
  // Outermost pop-up first. Adding a level may move the others, so a Level& must not be used after
  // OpenPopup.
  std::vector<Level> levels;
  bool done = false;
  bool chosen = false;
  UINT id = 0;
  bool buttonDown = false;
  int pressOpened = -1;  // bar item whose pop-up this press opened
};

// Set while a menu is tracked; Begin refuses a second run. Code called from inside the loop tests
// it for null.
Tracker* g_track = nullptr;

// Finds the level that a pop-up window shows; null when it is no longer, or not yet, in the list.
Level* LevelOf(HWND wnd) {
  if (!g_track) return nullptr;
  for (Level& l : g_track->levels)
    if (l.wnd == wnd) return &l;
  return nullptr;
}

void RedrawBar(HWND owner) {
  if (!IsWindow(owner)) return;
  RECT bar = WindowMenuBarRect(owner);
  if (bar.bottom <= bar.top) return;
  HDC dc = GetWindowDC(owner);
  if (!dc) return;
  MenuBarPaint(owner, dc, bar);
  ReleaseDC(owner, dc);
}

// `depth` is the number of levels to keep, so 0 closes all of them, innermost first.
void CloseFrom(size_t depth) {
  while (g_track && g_track->levels.size() > depth) {
    HWND w = g_track->levels.back().wnd;
    // Taken out of the list before the window is destroyed, so messages sent by DestroyWindow
    // don't find a level for it.
    g_track->levels.pop_back();
    if (IsWindow(w)) DestroyWindow(w);
  }
}

int FirstSelectable(Menu* m, int from, int step) {
  if (!m || m->items.empty()) return -1;
  int n = (int)m->items.size();
  for (int k = 0; k < n; k++) {
    // The double modulo wraps negative indexes as well. With 3 items, from 0 and step -1 the order
    // is 0, 2, 1.
    int i = ((from + step * k) % n + n) % n;
    if (Selectable(m->items[i])) return i;
  }
  return -1;
}

void OpenPopup(HMENU menu, POINT at, int parentIndex, bool selectFirst) {
  Menu* m = Get(menu);
  if (!m || !g_track) return;
  int index = parentIndex;
  // The owner may change, gray or even destroy the menu here, so it is looked up again and
  // measured only afterwards.
  SendMessage(g_track->owner, WM_INITMENUPOPUP, menu, MAKELPARAM(index, 0));
  if (!g_track || !(m = Get(menu))) return;
  SIZE s = PopupSize(m);
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  // Shifts the pop-up left or up to fit the screen, but not past 0 if it is larger than the
  // screen.
  if (sw > 0 && at.x + s.cx > sw) at.x = std::max(0, sw - s.cx);
  if (sh > 0 && at.y + s.cy > sh) at.y = std::max(0, sh - s.cy);
  HWND w = CreateWindowEx(0, "#32768", "", WS_POPUP, at.x, at.y, s.cx, s.cy, g_track->owner, 0,
                          ZEL_HINSTANCE, nullptr);
  if (!w) return;
  Level l;
  l.menu = menu;
  l.wnd = w;
  l.parentIndex = parentIndex;
  // Opening by keyboard highlights the first item; by mouse, none until the pointer is on one.
  l.sel = selectFirst ? FirstSelectable(m, 0, 1) : -1;
  // Added before the window is shown, because PaintPopup finds what to draw through LevelOf.
  g_track->levels.push_back(l);
  ShowWindow(w, SW_SHOWNOACTIVATE);
}

// BarLayout works in window coordinates here, so the window's corner is added. A position out of
// range gives that corner itself.
POINT BarItemScreen(HWND owner, int pos, bool bottomLeft) {
  RECT wr;
  GetWindowRect(owner, &wr);
  RECT bar = WindowMenuBarRect(owner);
  std::vector<RECT> rs = BarLayout(Get(GetMenu(owner)), bar);
  POINT p = {wr.left, wr.top};
  if (pos >= 0 && pos < (int)rs.size()) {
    p.x += rs[pos].left;
    p.y += bottomLeft ? rs[pos].bottom : rs[pos].top;
  }
  return p;
}

// Moves the highlight to bar item `i` and closes what was open. With `open`, the item's pop-up
// follows, if it has one; a plain item is merely highlighted.
void SelectBar(int i, bool open, bool selectFirst) {
  Tracker* t = g_track;
  if (!t) return;
  CloseFrom(0);
  t->barSel = i;
  RedrawBar(t->owner);
  Menu* bar = Get(t->bar);
  if (!open || !bar || i < 0 || i >= (int)bar->items.size()) return;
  const MenuItem& it = bar->items[i];
  if (!(it.flags & MF_POPUP)) return;
  OpenPopup(it.sub, BarItemScreen(t->owner, i, true), i, selectFirst);
}

void Invalidate(const Level& l) {
  // No erase is needed, as PaintPopup fills the whole client area.
  if (IsWindow(l.wnd)) InvalidateRect(l.wnd, nullptr, FALSE);
}

// Only records the choice. Run posts it once the pop-ups are gone.
void Choose(UINT id) {
  g_track->chosen = true;
  g_track->id = id;
  g_track->done = true;
}

// Opens the sub-menu of item `i` of the innermost level, or chooses it.
void Activate(size_t depth, int i, bool keyboard) {
  Tracker* t = g_track;
  Level& l = t->levels[depth];
  Menu* m = Get(l.menu);
  if (!m || i < 0 || i >= (int)m->items.size()) return;
  const MenuItem& it = m->items[i];
  if (!Selectable(it) || !Enabled(it)) return;  // a grayed item does nothing
  if (it.flags & MF_POPUP) {
    // The sub-menu is open already, as when the mouse moves about within its item; reopening it
    // would lose its state.
    if (t->levels.size() > depth + 1 && t->levels[depth + 1].menu == it.sub) return;
    CloseFrom(depth + 1);
    RECT wr;
    GetWindowRect(t->levels[depth].wnd, &wr);
    std::vector<RECT> rs = PopupLayout(m, wr.right - wr.left);
    // Overlaps the parent by 4 pixels. The 2 pixels up cancel the pop-up's top margin: for an item
    // at screen y 120 the window goes to 118 and its first item lands at 120.
    OpenPopup(it.sub, POINT{wr.right - 4, wr.top + rs[i].top - 2}, i, keyboard);
    return;
  }
  Choose(it.id);
}

// Where a screen point lies: on the bar (item), in a pop-up (level, item).
struct Hit {
  int bar = -1;
  int level = -1;
  int item = -1;
  // True on a bar or pop-up even where no item lies, such as on a separator; a press there must
  // not count as a click outside.
  bool inside = false;
};

Hit HitAt(POINT screen) {
  Hit h;
  Tracker* t = g_track;
  // Innermost first, since a sub-menu overlaps the level that opened it.
  for (int d = (int)t->levels.size() - 1; d >= 0; d--) {
    RECT wr;
    GetWindowRect(t->levels[d].wnd, &wr);
    if (!PtInRect(&wr, screen)) continue;
    h.inside = true;
    h.level = d;
    Menu* m = Get(t->levels[d].menu);
    if (!m) return h;
    std::vector<RECT> rs = PopupLayout(m, wr.right - wr.left);
    POINT c = {screen.x - wr.left, screen.y - wr.top};
    // Separators are left out, so over one of them the item stays -1.
    for (int i = 0; i < (int)rs.size(); i++)
      if (PtInRect(&rs[i], c) && Selectable(m->items[i])) h.item = i;
    return h;
  }
  if (t->bar && IsWindow(t->owner)) {
    RECT wr;
    GetWindowRect(t->owner, &wr);
    RECT bar = WindowMenuBarRect(t->owner);
    POINT p = {screen.x - wr.left, screen.y - wr.top};
    if (PtInRect(&bar, p)) {
      h.inside = true;
      std::vector<RECT> rs = BarLayout(Get(t->bar), bar);
      for (int i = 0; i < (int)rs.size(); i++)
        if (PtInRect(&rs[i], p)) h.bar = i;
    }
  }
  return h;
}

void MouseMove(POINT screen) {
  Tracker* t = g_track;
  Hit h = HitAt(screen);
  if (h.bar >= 0) {
    // Moving along the bar opens pop-ups only while one is open or the button is held; otherwise
    // just the highlight moves.
    if (h.bar != t->barSel) SelectBar(h.bar, !t->levels.empty() || t->buttonDown, false);
    return;
  }
  if (h.level >= 0) {
    Level& l = t->levels[h.level];
    if (h.item != l.sel) {
      l.sel = h.item;
      Invalidate(l);
    }
    if (h.item >= 0) {
      Menu* m = Get(l.menu);
      // Resting on an item with a sub-menu opens it without a click; any other item closes the
      // levels deeper than its own.
      if (m && (m->items[h.item].flags & MF_POPUP) && Enabled(m->items[h.item]))
        Activate(h.level, h.item, false);
      else
        CloseFrom(h.level + 1);
    }
    return;
  }
  if (!t->levels.empty()) {
    Level& l = t->levels.back();
    Menu* m = Get(l.menu);
    // Off the menus, a plain item loses its highlight, while an item that leads to a sub-menu
    // keeps it.
    if (l.sel >= 0 && m && !(m->items[l.sel].flags & MF_POPUP)) {
      l.sel = -1;
      Invalidate(l);
    }
  }
}

void MouseDown(POINT screen) {
  Tracker* t = g_track;
  Hit h = HitAt(screen);
  t->buttonDown = true;
  if (h.bar >= 0) {
    if (h.bar == t->barSel && !t->levels.empty()) {
      t->done = true;  // a click on the open menu's title closes it
      return;
    }
    SelectBar(h.bar, true, false);
    // Remembered until the release, so that the end of this same click does not dismiss the menu.
    t->pressOpened = h.bar;
    return;
  }
  if (h.level >= 0) {
    // A press in a pop-up only highlights or opens; the choice is made on release.
    MouseMove(screen);
    return;
  }
  if (!h.inside) t->done = true;
}

void MouseUp(POINT screen) {
  Tracker* t = g_track;
  t->buttonDown = false;
  Hit h = HitAt(screen);
  int opened = t->pressOpened;
  t->pressOpened = -1;
  if (h.level >= 0) {
    // The release chooses, which serves both a click on an item and a drag from the bar down to
    // it.
    if (h.item >= 0) Activate(h.level, h.item, false);
    return;
  }
  if (h.bar >= 0) {
    Menu* bar = Get(t->bar);
    if (bar && h.bar < (int)bar->items.size()) {
      const MenuItem& it = bar->items[h.bar];
      // A bar item without a pop-up acts as a button and is chosen when the mouse is let go on it.
      if (!(it.flags & MF_POPUP) && Selectable(it) && Enabled(it)) Choose(it.id);
    }
    (void)opened;
    return;
  }
  // A release outside ends the menu, unless the same press opened it.
  if (!h.inside && opened < 0) t->done = true;
}

bool MnemonicIn(Menu* m, int ch, int from, int* found, int* count) {
  *count = 0;
  *found = -1;
  if (!m) return false;
  int n = (int)m->items.size();
  // Begins after `from` and reaches `from` last, so repeating a letter steps through the items
  // that share it. With 4 items and from 1 the order is 2, 3, 0, 1; from -1 starts at 0.
  for (int k = 1; k <= n; k++) {
    int i = ((from + k) % n + n) % n;
    if (!Selectable(m->items[i])) continue;
    std::string l, r;
    SplitLabel(m->items[i].text, &l, &r);
    if (UiMnemonicChar(l.c_str()) == ch) {
      if (*found < 0) *found = i;
      (*count)++;
    }
  }
  return *found >= 0;
}

// Works on the innermost pop-up, or on the bar if none is open. A letter that matches nothing just
// beeps.
void KeyChar(int ch) {
  Tracker* t = g_track;
  ch = tolower(ch);
  if (!t->levels.empty()) {
    size_t d = t->levels.size() - 1;
    Level& l = t->levels[d];
    int found, count;
    if (MnemonicIn(Get(l.menu), ch, l.sel, &found, &count)) {
      l.sel = found;
      Invalidate(l);
      // A letter that several items share moves the highlight but chooses nothing; Enter does
      // that.
      if (count == 1) Activate(d, found, true);
    } else {
      MessageBeep(0);
    }
    return;
  }
  int found, count;
  if (MnemonicIn(Get(t->bar), ch, t->barSel, &found, &count)) {
    Menu* bar = Get(t->bar);
    if (!(bar->items[found].flags & MF_POPUP)) {
      SelectBar(found, false, false);
      if (Enabled(bar->items[found])) Choose(bar->items[found].id);
    } else {
      SelectBar(found, true, true);
    }
  } else {
    MessageBeep(0);
  }
}

void KeyDown(UINT vk) {
  Tracker* t = g_track;
  Menu* bar = Get(t->bar);
  int nBar = bar ? (int)bar->items.size() : 0;
  switch (vk) {
    case VK_ESCAPE:
      // Escape goes back one level. Closing the last pop-up of a bar leaves the bar highlighted,
      // and the next Escape ends the run; without a bar, the last pop-up ends it at once.
      if (t->levels.empty() || (!t->bar && t->levels.size() == 1))
        t->done = true;
      else
        CloseFrom(t->levels.size() - 1);
      return;
    case VK_MENU:
    case VK_F10:
      t->done = true;
      return;
    case VK_LEFT:
    case VK_RIGHT: {
      bool right = vk == VK_RIGHT;
      // In a sub-menu, Left only returns to the parent level; from the first level it moves along
      // the bar.
      if (t->levels.size() > 1 && !right) {
        CloseFrom(t->levels.size() - 1);
        return;
      }
      if (!t->levels.empty() && right) {
        Level& l = t->levels.back();
        Menu* m = Get(l.menu);
        if (m && l.sel >= 0 && (m->items[l.sel].flags & MF_POPUP)) {
          Activate(t->levels.size() - 1, l.sel, true);
          return;
        }
      }
      if (!nBar) return;
      bool wasOpen = !t->levels.empty();
      // Wraps at both ends: with 3 items, Left from 0 gives (0 - 1 + 3) % 3 = 2.
      int next = ((t->barSel < 0 ? 0 : t->barSel) + (right ? 1 : -1) + nBar) % nBar;
      // The neighbour's pop-up opens only if one was open before.
      SelectBar(next, wasOpen, true);
      return;
    }
    case VK_UP:
    case VK_DOWN: {
      bool down = vk == VK_DOWN;
      if (t->levels.empty()) {
        if (t->barSel >= 0) SelectBar(t->barSel, true, true);
        // Up from a closed title opens its pop-up as well, but highlights the last item instead of
        // the first.
        if (!down && !t->levels.empty()) {
          Level& l = t->levels.back();
          l.sel = FirstSelectable(Get(l.menu), (int)Get(l.menu)->items.size() - 1, -1);
          Invalidate(l);
        }
        return;
      }
      Level& l = t->levels.back();
      Menu* m = Get(l.menu);
      if (!m) return;
      // With nothing highlighted, Down starts before the first item and lands on 0, while Up steps
      // back from 0 to the last.
      int from = l.sel < 0 ? (down ? -1 : 0) : l.sel;
      int n = (int)m->items.size();
      l.sel = FirstSelectable(m, ((from + (down ? 1 : -1)) % n + n) % n, down ? 1 : -1);
      Invalidate(l);
      return;
    }
    case VK_RETURN: {
      if (t->levels.empty()) {
        if (bar && t->barSel >= 0 && t->barSel < nBar) {
          const MenuItem& it = bar->items[t->barSel];
          if (it.flags & MF_POPUP)
            SelectBar(t->barSel, true, true);
          else if (Enabled(it))
            Choose(it.id);
        }
        return;
      }
      Level& l = t->levels.back();
      if (l.sel >= 0) Activate(t->levels.size() - 1, l.sel, true);
      return;
    }
  }
}

// True means that the message was used up; false leaves it to the loop's normal handling, so
// painting, for one, goes on while a menu is open.
bool TrackFilter(MSG* m, void*) {
  Tracker* t = g_track;
  if (!t) return false;
  // Without its owner the menu has no one to report to, so the run ends.
  if (!IsWindow(t->owner)) {
    t->done = true;
    return false;
  }
  switch (m->message) {
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
      // m->pt is in screen coordinates for client and non-client messages alike, whereas lParam
      // differs between them.
      MouseMove(m->pt);
      return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_RBUTTONDOWN:
      MouseDown(m->pt);
      return true;
    case WM_LBUTTONUP:
    case WM_NCLBUTTONUP:
    case WM_RBUTTONUP:
      MouseUp(m->pt);
      return true;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      switch (m->wParam) {
        case VK_ESCAPE: case VK_MENU: case VK_F10: case VK_LEFT: case VK_RIGHT:
        case VK_UP: case VK_DOWN: case VK_RETURN:
          KeyDown((UINT)m->wParam);
          break;
        default:
          TranslateMessage(m);  // the character comes next, for mnemonics
      }
      return true;
    case WM_CHAR:
    case WM_SYSCHAR:
      // Enter, Escape and the like also arrive as characters after their key message, and are
      // ignored here, as is the space.
      if (m->wParam > ' ') KeyChar((int)m->wParam);
      return true;
    // Swallowed so that the owner does not act on them, for instance on the release of the Alt
    // that closed the menu.
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
      return true;
  }
  return false;
}

// Runs the tracking loop set up in `t`, then sends the choice.
void Run(Tracker* t) {
  HWND owner = t->owner;
  // With the capture, moves and clicks outside the owner also come to this loop.
  SetCapture(owner);
  RunModalLoop(owner, &t->done, TrackFilter, t);
  CloseFrom(0);
  // A handler may have moved the capture elsewhere meanwhile; then it is left alone.
  if (GetCapture() == owner) ReleaseCapture();
  // Cleared before the redraw, so that MenuBarPaint shows no highlight, and before the command is
  // posted, so that its handler may track a menu of its own.
  g_track = nullptr;
  RedrawBar(owner);
  if (t->chosen && IsWindow(owner)) PostMessage(owner, WM_COMMAND, (WPARAM)t->id, 0);
}

// After true, g_track points to the caller's Tracker, so the caller must go on to Run or clear
// g_track itself.
bool Begin(Tracker* t, HWND owner, HMENU bar) {
  if (g_track || !IsWindow(owner)) return false;
  // The pop-up window class has to exist before OpenPopup creates a window of it.
  RegisterControlClasses();
  t->owner = owner;
  t->bar = bar;
  g_track = t;
  // The owner may change its menus in this message, so pointers and indexes taken before Begin
  // need checking again.
  if (bar) SendMessage(owner, WM_INITMENU, bar, 0);
  return g_track == t;
}

void PaintPopup(HWND w) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  Level* l = LevelOf(w);
  // With no level or menu for the window, the background and frame are still painted and the rest
  // is skipped.
  Menu* m = l ? Get(l->menu) : nullptr;
  RECT rc;
  GetClientRect(w, &rc);
  COLORREF bg = GetSysColor(COLOR_MENU), fg = GetSysColor(COLOR_MENUTEXT);
  UiFill(dc, rc, bg);
  UiFrame(dc, rc, CLR_DARK);
  if (m) {
    HGDIOBJ old = SelectObject(dc, UiFont());
    SetBkMode(dc, TRANSPARENT);
    TEXTMETRIC tm = {};
    GetTextMetrics(dc, &tm);
    std::vector<RECT> rs = PopupLayout(m, rc.right);
    for (size_t i = 0; i < m->items.size(); i++) {
      const MenuItem& it = m->items[i];
      RECT r = rs[i];
      if (it.flags & MF_SEPARATOR) {
        int y = (r.top + r.bottom) / 2;
        UiHLine(dc, r.left, r.right, y, CLR_DARK);
        continue;
      }
      bool sel = (int)i == l->sel;
      COLORREF text = Enabled(it) ? fg : CLR_GRAYTEXT;
      if (sel) {
        UiFill(dc, r, GetSysColor(COLOR_HIGHLIGHT));
        // A grayed item keeps its gray text on the highlight, which shows that it can't be chosen.
        if (Enabled(it)) text = GetSysColor(COLOR_HIGHLIGHTTEXT);
      }
      SetTextColor(dc, text);
      int ty = r.top + (r.bottom - r.top - tm.tmHeight) / 2;
      std::string left, right;
      SplitLabel(it.text, &left, &right);
      int u;
      std::string shown = UiStripMnemonic(left.c_str(), &u);
      // 16 plus the item's left edge at 2 makes the left margin of 18 that PopupSize allows for.
      UiDrawLine(dc, r.left + 16, ty, shown, u);
      // Right-aligned against the same margin, so the shortcut texts end in one column whatever
      // their widths.
      if (!right.empty()) UiDrawLine(dc, r.right - 16 - UiTextWidth(dc, right), ty, right, -1);
      if (it.flags & MF_CHECKED) {
        int cx = r.left + 4, cy = ty + tm.tmHeight / 2 - 3;
        static const int pts[][2] = {{0, 2}, {1, 3}, {2, 4}, {3, 3}, {4, 2}, {5, 1}, {6, 0}};
        for (auto& p : pts)
          for (int k = 0; k < 2; k++) SetPixel(dc, cx + p[0], cy + p[1] + k, text);
      }
      if (it.flags & MF_POPUP) {
        int ax = r.right - 8, ay = (r.top + r.bottom) / 2;
        // Each further column loses a pixel at both ends, which makes an arrowhead that points
        // right.
        for (int k = 0; k < 4; k++) UiVLine(dc, ax + k, ay - 3 + k, ay + 4 - k, text);
      }
    }
    SelectObject(dc, old);
  }
  EndPaint(w, &ps);
}

LRESULT PopupProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT:
      PaintPopup(w);
      return 0;
    case WM_ERASEBKGND:
      // Claims the erasing as done; PaintPopup fills the background anyway, and erasing first
      // would flicker.
      return 1;
    case WM_MOUSEACTIVATE:
      return 3;  // never take the activation from the owner
  }
  return DefWindowProc(w, msg, wp, lp);
}

// The resource is a flat list with depths, and `at` is shared by the recursive calls. For depths 0
// (a pop-up), 1, 1, 0 the inner call takes the two items at 1 and stops at the 0, which the outer
// call then takes as its own.
HMENU BuildFromResource(const ResMenu* rm, int* at, int depth, bool popup) {
  HMENU h = popup ? CreatePopupMenu() : CreateMenu();
  while (*at < rm->count) {
    const ResMenuItem& it = rm->items[*at];
    if (it.depth < depth) break;
    if (it.depth > depth) {  // children without a pop-up item before them
      (*at)++;
      continue;
    }
    (*at)++;
    UINT flags = 0;
    if (it.flags & RMF_GRAYED) flags |= MF_GRAYED;
    if (it.flags & RMF_CHECKED) flags |= MF_CHECKED;
    if (it.flags & RMF_SEPARATOR) {
      AppendMenu(h, MF_SEPARATOR, it.id, nullptr);
    } else if (it.flags & RMF_POPUP) {
      // Built before it is appended, since AppendMenu accepts only the handle of an existing menu.
      HMENU sub = BuildFromResource(rm, at, depth + 1, true);
      AppendMenu(h, flags | MF_POPUP, sub, it.text ? it.text : "");
    } else {
      // A null text is passed as "", because MakeItem would turn null into a separator.
      AppendMenu(h, flags | MF_STRING, it.id, it.text ? it.text : "");
    }
  }
  return h;
}

}  // namespace

void RegisterMenuClass() {
  WNDCLASS wc = {};
  wc.style = CS_GLOBALCLASS | CS_SAVEBITS;
  wc.lpfnWndProc = PopupProc;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.lpszClassName = "#32768";
  RegisterClass(&wc);
}

// ---- Menu records --------------------------------------------------------------

HMENU CreateMenu() { return Alloc(false); }
HMENU CreatePopupMenu() { return Alloc(true); }

// Destroys the sub-menus too, and windows that used the menu no longer have one. It does not
// repaint them.
BOOL DestroyMenu(HMENU menu) {
  if (!Get(menu)) return FALSE;
  Destroy(menu);
  return TRUE;
}

HMENU GetMenu(HWND hwnd) {
  auto it = g_windowMenu.find(hwnd);
  if (it == g_windowMenu.end()) return 0;
  if (!Get(it->second)) return 0;
  return it->second;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
  if (!IsWindow(hwnd)) return FALSE;
  // Child windows can't have a menu bar.
  if (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD) return FALSE;
  if (menu && !Get(menu)) return FALSE;
  if (menu)
    g_windowMenu[hwnd] = menu;
  else
    g_windowMenu.erase(hwnd);
  // Called after the map is changed, because the core asks GetMenu again. The window's former menu
  // is not destroyed here.
  WindowMenuChanged(hwnd);
  return TRUE;
}

HMENU GetSubMenu(HMENU menu, int pos) {
  Menu* m = Get(menu);
  if (!m || pos < 0 || pos >= (int)m->items.size()) return 0;
  return (m->items[pos].flags & MF_POPUP) ? m->items[pos].sub : 0;
}

int GetMenuItemCount(HMENU menu) {
  Menu* m = Get(menu);
  return m ? (int)m->items.size() : -1;
}

UINT GetMenuItemID(HMENU menu, int pos) {
  Menu* m = Get(menu);
  if (!m || pos < 0 || pos >= (int)m->items.size()) return (UINT)-1;
  // An item that opens a pop-up has no command id, so it gives the same -1 as a bad position.
  if (m->items[pos].flags & MF_POPUP) return (UINT)-1;
  return m->items[pos].id;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  HMENU owner;
  int i;
  if (!Find(menu, item, flags, &owner, &i)) return (UINT)-1;
  const MenuItem& it = Get(owner)->items[i];
  UINT st = it.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR |
                        MF_MENUBARBREAK | MF_MENUBREAK);
  if (it.flags & MF_POPUP) {
    Menu* s = Get(it.sub);
    // The second byte holds the number of items in the sub-menu: 3 items add 0x300.
    st |= (UINT)((s ? s->items.size() : 0) & 0xFF) << 8;
  }
  return st;
}

int GetMenuString(HMENU menu, UINT item, LPSTR out, int size, UINT flags) {
  HMENU owner;
  int i;
  if (out && size > 0) out[0] = 0;
  if (!Find(menu, item, flags, &owner, &i)) return 0;
  const std::string& s = Get(owner)->items[i].text;
  // Without a buffer the full length is returned, so a caller can size one first.
  if (!out || size <= 0) return (int)s.size();
  // Leaves room for the NUL: a size of 5 copies at most 4 characters, and the result is the number
  // copied.
  int n = std::min((int)s.size(), size - 1);
  memcpy(out, s.data(), (size_t)n);
  out[n] = 0;
  return n;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) {
  HMENU owner;
  int i;
  if (!Find(menu, item, flags, &owner, &i)) return -1;
  MenuItem& it = Get(owner)->items[i];
  UINT prev = it.flags & (MF_GRAYED | MF_DISABLED);
  // Both bits are replaced, so flags with neither of them enable the item.
  it.flags = (it.flags & ~(UINT)(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  // Pop-ups on screen show the change at once. The bar is not repainted here; DrawMenuBar does
  // that.
  if (g_track)
    for (const Level& l : g_track->levels) Invalidate(l);
  return (BOOL)prev;
}

// Returns the previous check bit, or -1 if there is no such item. It repaints nothing.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
  HMENU owner;
  int i;
  if (!Find(menu, item, flags, &owner, &i)) return (DWORD)-1;
  MenuItem& it = Get(owner)->items[i];
  DWORD prev = it.flags & MF_CHECKED;
  it.flags = (it.flags & ~(UINT)MF_CHECKED) | (flags & MF_CHECKED);
  return prev;
}

BOOL ModifyMenu(HMENU menu, UINT item, UINT flags, UINT newItem, LPCSTR text) {
  HMENU owner;
  int i;
  if (!Find(menu, item, flags, &owner, &i)) return FALSE;
  // Checked before the item is touched, so a failed call leaves it as it was.
  if ((flags & MF_POPUP) && !Get((HMENU)newItem)) return FALSE;
  MenuItem& it = Get(owner)->items[i];
  if ((it.flags & MF_POPUP) && !(flags & MF_POPUP)) Destroy(it.sub);
  it = MakeItem(flags, newItem, text);
  return TRUE;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT newItem, LPCSTR text) {
  Menu* m = Get(menu);
  if (!m) return FALSE;
  if ((flags & MF_POPUP) && !Get((HMENU)newItem)) return FALSE;
  m->items.push_back(MakeItem(flags, newItem, text));
  return TRUE;
}

static BOOL RemoveItem(HMENU menu, UINT item, UINT flags, bool destroy) {
  HMENU owner;
  int i;
  if (!Find(menu, item, flags, &owner, &i)) return FALSE;
  Menu* o = Get(owner);
  // Copied, since erasing the item would leave a reference to it dangling and its sub-menu is
  // still needed.
  MenuItem it = o->items[i];
  o->items.erase(o->items.begin() + i);
  if (destroy && (it.flags & MF_POPUP)) Destroy(it.sub);
  return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT item, UINT flags) { return RemoveItem(menu, item, flags, true); }

void DrawMenuBar(HWND hwnd) {
  if (IsWindow(hwnd)) WindowMenuChanged(hwnd);
}

HMENU LoadMenu(HINSTANCE inst, UINT id) {
  const ResMenu* rm = FindResMenu(id);
  if (!rm) return 0;
  int at = 0;
  return BuildFromResource(rm, &at, 0, false);
}

// Returns when tracking has ended. TRUE says that the menu was shown, not that something was
// chosen; the choice comes as WM_COMMAND.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* r) {
  if (!Get(menu)) return FALSE;
  Tracker t;
  if (!Begin(&t, owner, 0)) return FALSE;
  t.buttonDown = (GetKeyState(VK_LBUTTON) < 0) || (GetKeyState(VK_RBUTTON) < 0);
  // If a button is still down, its release must not dismiss the menu, so the pop-up counts as
  // opened by that press. MouseUp only tests for a negative value.
  t.pressOpened = t.buttonDown ? 0 : -1;
  OpenPopup(menu, POINT{x, y}, 0, false);
  if (t.levels.empty()) {
    // Run is not reached on this path, so the pointer to the local Tracker is cleared here.
    g_track = nullptr;
    return FALSE;
  }
  Run(&t);
  return TRUE;
}

// ---- The bar in the window ---------------------------------------------------

int MenuBarHeight(HMENU menu, int windowWidth) {
  Menu* m = Get(menu);
  if (!m) return 0;
  Measure ms;
  int rh = BarRowHeight(ms.lh);
  // Lays the items out to see how many rows they take. With a line height of 13 a row is 19, so
  // one row gives 20 and two give 39, the line included.
  std::vector<RECT> rs = BarLayout(m, RECT{0, 0, windowWidth, rh});
  int bottom = rh;
  for (const RECT& r : rs) bottom = std::max(bottom, (int)r.bottom);
  return bottom + 1;  // the line under the bar
}

void MenuBarPaint(HWND hwnd, HDC dc, RECT bar) {
  Menu* m = Get(GetMenu(hwnd));
  COLORREF bg = GetSysColor(COLOR_MENU), fg = GetSysColor(COLOR_MENUTEXT);
  UiFill(dc, bar, bg);
  UiHLine(dc, bar.left, bar.right, bar.bottom - 1, CLR_DARK);
  if (!m) return;
  HGDIOBJ old = SelectObject(dc, UiFont());
  SetBkMode(dc, TRANSPARENT);
  TEXTMETRIC tm = {};
  GetTextMetrics(dc, &tm);
  RECT inner = bar;
  inner.bottom -= 1;
  std::vector<RECT> rs = BarLayout(m, inner);
  // The highlight belongs to a tracking run on this very window and bar; other windows are painted
  // without one.
  int sel = (g_track && g_track->owner == hwnd && g_track->bar == GetMenu(hwnd)) ? g_track->barSel : -1;
  for (size_t i = 0; i < m->items.size(); i++) {
    const MenuItem& it = m->items[i];
    // A separator keeps its 4 pixels of space but nothing is drawn in it.
    if (it.flags & MF_SEPARATOR) continue;
    RECT r = rs[i];
    COLORREF text = Enabled(it) ? fg : CLR_GRAYTEXT;
    if ((int)i == sel) {
      UiFill(dc, r, GetSysColor(COLOR_HIGHLIGHT));
      if (Enabled(it)) text = GetSysColor(COLOR_HIGHLIGHTTEXT);
    }
    SetTextColor(dc, text);
    int u;
    std::string s = UiStripMnemonic(it.text.c_str(), &u);
    UiDrawLine(dc, r.left + 8, r.top + (r.bottom - r.top - tm.tmHeight) / 2, s, u);
  }
  SelectObject(dc, old);
}

// Called for a press on the bar; returns once the menu is closed again. A press beside the items
// does nothing.
void MenuBarTrackMouse(HWND hwnd, POINT windowPt) {
  HMENU menu = GetMenu(hwnd);
  if (!Get(menu) || !IsWindowEnabled(hwnd)) return;
  RECT bar = WindowMenuBarRect(hwnd);
  std::vector<RECT> rs = BarLayout(Get(menu), bar);
  int hit = -1;
  for (int i = 0; i < (int)rs.size(); i++)
    if (PtInRect(&rs[i], windowPt)) hit = i;
  if (hit < 0) return;
  Tracker t;
  if (!Begin(&t, hwnd, menu)) return;
  // The press that led here is still held, so dragging along the bar opens the neighbours.
  t.buttonDown = true;
  SelectBar(hit, true, false);
  t.pressOpened = hit;
  Run(&t);
}

bool MenuBarKey(HWND hwnd, UINT vk, UINT ch) {
  HMENU menu = GetMenu(hwnd);
  Menu* m = Get(menu);
  if (!m || m->items.empty() || !IsWindowEnabled(hwnd) || g_track) return false;
  int start = -1;
  bool open = false;
  if (ch) {
    int found, count;
    // False leaves the character to the caller, with no beep and no tracking begun.
    if (!MnemonicIn(m, tolower((int)ch), -1, &found, &count)) return false;
    start = found;
    open = true;
  } else if (vk == VK_MENU || vk == VK_F10) {
    start = FirstSelectable(m, 0, 1);
  } else {
    return false;
  }
  Tracker t;
  if (!Begin(&t, hwnd, menu)) return false;
  // WM_INITMENU went out in Begin, and its handler may have replaced or shortened the menu.
  m = Get(menu);
  if (!m || start >= (int)m->items.size()) {
    g_track = nullptr;
    return false;
  }
  // A letter for a plain bar item chooses it straight away; Run then has only to clean up and post
  // the command.
  if (open && !(m->items[start].flags & MF_POPUP)) {
    SelectBar(start, false, false);
    if (Enabled(m->items[start])) Choose(m->items[start].id);
  } else {
    // Alt or F10 alone highlights the first title without opening it; a letter opens its pop-up
    // with the first item highlighted.
    SelectBar(start, open, true);
  }
  Run(&t);
  return true;
}

// ---- For tests --------------------------------------------------------------

bool MenuIsTracking() { return g_track != nullptr; }

bool MenuBarItemScreenRect(HWND hwnd, int pos, RECT* out) {
  Menu* m = Get(GetMenu(hwnd));
  if (!m || pos < 0 || pos >= (int)m->items.size() || !out) return false;
  RECT wr;
  GetWindowRect(hwnd, &wr);
  RECT bar = WindowMenuBarRect(hwnd);
  bar.bottom -= 1;
  std::vector<RECT> rs = BarLayout(m, bar);
  *out = rs[pos];
  // From window to screen coordinates.
  OffsetRect(out, wr.left, wr.top);
  return true;
}

bool MenuPopupItemScreenRect(UINT id, UINT flags, RECT* out) {
  if (!g_track || !out) return false;
  // Innermost level first, so an id present in several open pop-ups gives the one deepest in.
  for (int d = (int)g_track->levels.size() - 1; d >= 0; d--) {
    const Level& l = g_track->levels[d];
    Menu* m = Get(l.menu);
    if (!m) continue;
    for (size_t i = 0; i < m->items.size(); i++) {
      bool match = (flags & MF_BYPOSITION) ? i == id
                                           : (!(m->items[i].flags & (MF_POPUP | MF_SEPARATOR)) &&
                                              m->items[i].id == id);
      if (!match) continue;
      RECT wr;
      GetWindowRect(l.wnd, &wr);
      std::vector<RECT> rs = PopupLayout(m, wr.right - wr.left);
      *out = rs[i];
      OffsetRect(out, wr.left, wr.top);
      return true;
    }
    // A position refers to the innermost pop-up alone; outer levels are not tried.
    if (flags & MF_BYPOSITION) return false;
  }
  return false;
}

// Fills `out` outermost first with up to `max` windows, but returns the full number, which may be
// larger.
int MenuOpenPopups(HWND* out, int max) {
  if (!g_track) return 0;
  int n = 0;
  for (const Level& l : g_track->levels)
    if (n < max && out) out[n++] = l.wnd;
  return (int)g_track->levels.size();
}

// The highlight in the innermost pop-up; -1 stands both for no highlight and for no open pop-up.
int MenuPopupSelection() {
  if (!g_track || g_track->levels.empty()) return -1;
  return g_track->levels.back().sel;
}

int MenuBarSelection() { return g_track ? g_track->barSel : -1; }
