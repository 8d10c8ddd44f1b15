// Menus: a bar from a resource, chosen by mouse and by keyboard (Alt,
// F10, Alt+mnemonic, arrows, Enter, Esc), grayed items that do nothing,
// the item calls (modify, append, delete, check, enable), key labels
// after '\b', "&&" for an ampersand, and the look of the bar and pop-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/resource.h"
#include "platform/user/internal.h"
#include "platform/user/menu.h"
#include "platform/user/user.h"
#include "platform/user/windowcore.h"
#include "support/harness.h"

namespace {

const ResMenuItem kItems[] = {
    {0, RMF_POPUP, 0, "&File"},
    {1, 0, 103, "&New      \bCtrl+N"},
    {1, 0, 105, "&Open...  \bCtrl+O"},
    {1, RMF_SEPARATOR, 0, nullptr},
    {1, 0, 109, "E&xit     \bAlt+F4"},
    {0, RMF_POPUP, 0, "&Edit"},
    {1, RMF_GRAYED, 111, "&Undo     \bCtrl+Z"},
    {1, RMF_SEPARATOR, 0, nullptr},
    {1, 0, 112, "Cu&t      \bCtrl+X"},
    {1, 0, 115, "&Delete   \bDel"},
    {0, RMF_POPUP, 0, "&Help"},
    {1, 0, 117, "&Help Contents \bF1"},
    {1, 0, 118, "&About Zelwave..."},
};
const ResMenu kMenus[] = {{701, (WORD)(sizeof kItems / sizeof kItems[0]), kItems}};
ResourceTable g_table;

std::vector<std::pair<WPARAM, LPARAM>> g_cmds;

// Mouse input at a screen point without running a loop of the test's own:
// the menu's tracking loop must see it.
void InjectAtScreen(POINT s, UINT event) {
  POINT p = s;
  HWND top = WindowFromPoint(p);
  top = top ? WindowTopLevel(top) : 0;
  ASSERT_TRUE(top) << "nothing at " << s.x << "," << s.y;
  RECT wr;
  GetWindowRect(top, &wr);
  POINT off = WindowSurfaceOffset(top);
  InputMouse(top, s.x - wr.left - off.x, s.y - wr.top - off.y, event);
}
void ClickAtScreen(POINT s) {
  InjectAtScreen(s, WM_MOUSEMOVE);
  InjectAtScreen(s, WM_LBUTTONDOWN);
  InjectAtScreen(s, WM_LBUTTONUP);
}
int g_initMenus = 0, g_initPopups = 0;

LRESULT MainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_COMMAND: g_cmds.push_back({w, l}); return 0;
    case WM_INITMENU: g_initMenus++; return 0;
    case WM_INITMENUPOPUP: g_initPopups++; return 0;
  }
  return DefWindowProc(h, m, w, l);
}

class MenuTest : public zt::UiTest {
 protected:
  HWND main = 0;
  void SetUp() override {
    zt::UiTest::SetUp();
    g_table = ResourceTable{};
    g_table.menus = kMenus;
    g_table.menuCount = 1;
    RegisterResourceTable(&g_table);
    WNDCLASS wc = {};
    wc.style = CS_DBLCLKS | CS_VREDRAW;
    wc.lpfnWndProc = MainProc;
    wc.hbrBackground = (HBRUSH)GetStockObject(LTGRAY_BRUSH);
    wc.lpszMenuName = MAKEINTRESOURCE(701);
    wc.lpszClassName = "MenuTestMain";
    RegisterClass(&wc);
    main = CreateWindow("MenuTestMain", "Zelwave", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
                        50, 50, 360, 220, 0, 0, ZEL_HINSTANCE, nullptr);
    ASSERT_TRUE(main);
    ASSERT_TRUE(GetMenu(main));
    zt::RunUntilIdle();
    g_cmds.clear();
    g_initMenus = g_initPopups = 0;
  }
  void TearDown() override {
    zt::UiTest::TearDown();
    UnregisterResourceTable(&g_table);
  }
  // Window coordinates of the middle of bar item `pos`.
  POINT BarPoint(int pos) {
    RECT r, wr;
    EXPECT_TRUE(MenuBarItemScreenRect(main, pos, &r));
    GetWindowRect(main, &wr);
    return POINT{(r.left + r.right) / 2 - wr.left, (r.top + r.bottom) / 2 - wr.top};
  }
  // A reply that clicks item `id` of the open pop-up.
  void ReplyClickItem(UINT id) {
    zt::ReplyWith([id](HWND) {
      RECT r;
      ASSERT_TRUE(MenuPopupItemScreenRect(id, MF_BYCOMMAND, &r)) << "item " << id << " not shown";
      ClickAtScreen(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    });
  }
  std::vector<WPARAM> Ids() {
    std::vector<WPARAM> v;
    for (auto& c : g_cmds) v.push_back(c.first);
    return v;
  }
};

TEST_F(MenuTest, ChosenByMouse) {
  bool popupShown = false;
  zt::ReplyWith([&](HWND) {
    popupShown = MenuOpenPopups(nullptr, 0) == 1 && MenuBarSelection() == 0;
    HWND pops[1];
    MenuOpenPopups(pops, 1);
    zt::SavePng(pops[0], "menu_file_popup.png");
    zt::SavePng(main, "menu_bar_open.png");
  });
  ReplyClickItem(105);
  zt::ClickMenuBar(main, BarPoint(0));
  zt::RunUntilIdle();
  EXPECT_TRUE(popupShown);
  EXPECT_FALSE(MenuIsTracking());
  ASSERT_EQ(g_cmds.size(), 1u);
  EXPECT_EQ(g_cmds[0].first, 105u);
  EXPECT_EQ(g_cmds[0].second, 0);
  EXPECT_EQ(g_initMenus, 1);
  EXPECT_GE(g_initPopups, 1);

  // Moving along the bar with the pop-up open switches pop-ups; a click
  // outside every menu closes without a command.
  int barSelAfterMove = -1;
  zt::ReplyWith([&](HWND) {
    RECT r;
    MenuBarItemScreenRect(main, 1, &r);
    InjectAtScreen(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, WM_MOUSEMOVE);
  });
  zt::ReplyWith([&](HWND) {
    barSelAfterMove = MenuBarSelection();
    POINT p = {150, 150};
    ClientToScreen(main, &p);
    ClickAtScreen(p);
  });
  zt::ClickMenuBar(main, BarPoint(0));
  zt::RunUntilIdle();
  EXPECT_EQ(barSelAfterMove, 1);
  EXPECT_EQ(g_cmds.size(), 1u);
  EXPECT_FALSE(MenuIsTracking());
}

TEST_F(MenuTest, ChosenByKeyboard) {
  // Alt+F opens File with its first item; Down, Enter gives Open.
  zt::ReplyKey(VK_DOWN);
  zt::ReplyKey(VK_RETURN);
  zt::PressKey('F', FALT);
  // Alt alone selects the bar; Right, Down opens Edit; Down skips the
  // separator to Cut; Enter.
  zt::ReplyWith([&](HWND) { EXPECT_EQ(MenuBarSelection(), 0); });
  zt::ReplyKey(VK_RIGHT);
  zt::ReplyKey(VK_DOWN);
  zt::ReplyWith([&](HWND) { EXPECT_EQ(MenuPopupSelection(), 0); });
  zt::ReplyKey(VK_DOWN);
  zt::ReplyWith([&](HWND) { EXPECT_EQ(MenuPopupSelection(), 2); });
  zt::ReplyKey(VK_RETURN);
  zt::PressKey(VK_MENU);
  // F10, then a mnemonic on the bar and one in the pop-up.
  zt::ReplyKey('H');
  zt::ReplyKey('A');
  zt::PressKey(VK_F10);
  // Left from the first pop-up wraps to the last; Esc twice leaves.
  zt::ReplyKey(VK_LEFT);
  zt::ReplyWith([&](HWND) { EXPECT_EQ(MenuBarSelection(), 2); });
  zt::ReplyKey(VK_ESCAPE);
  zt::ReplyWith([&](HWND) { EXPECT_EQ(MenuOpenPopups(nullptr, 0), 0); });
  zt::ReplyKey(VK_ESCAPE);
  zt::PressKey('F', FALT);
  zt::RunUntilIdle();
  EXPECT_EQ(Ids(), (std::vector<WPARAM>{105, 112, 118}));
  EXPECT_FALSE(MenuIsTracking());
  EXPECT_EQ(zt::PendingReplies(), 0u);
}

TEST_F(MenuTest, GrayedItemDoesNothing) {
  zt::ReplyWith([&](HWND) { EXPECT_EQ(MenuPopupSelection(), 0); });  // the grayed Undo
  zt::ReplyKey(VK_RETURN);      // nothing; the menu stays
  ReplyClickItem(111);          // nothing either
  zt::ReplyWith([&](HWND) { EXPECT_TRUE(MenuIsTracking()); });
  zt::ReplyKey('U');            // its mnemonic neither
  zt::ReplyKey(VK_ESCAPE);
  zt::ReplyKey(VK_ESCAPE);
  zt::PressKey('E', FALT);
  zt::RunUntilIdle();
  EXPECT_TRUE(g_cmds.empty());
  EXPECT_FALSE(zt::ChooseMenu(main, 111));

  // Enabled again by command, it works.
  HMENU menu = GetMenu(main);
  EXPECT_EQ(EnableMenuItem(menu, 111, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
  EXPECT_EQ(EnableMenuItem(menu, 4242, MF_BYCOMMAND | MF_ENABLED), -1);
  zt::ReplyKey('U');
  zt::PressKey('E', FALT);
  zt::RunUntilIdle();
  EXPECT_EQ(Ids(), (std::vector<WPARAM>{111}));
}

TEST_F(MenuTest, ItemCallsAndTexts) {
  HMENU menu = GetMenu(main);
  HMENU file = GetSubMenu(menu, 0);
  ASSERT_TRUE(file);
  EXPECT_EQ(GetMenuItemCount(menu), 3);
  EXPECT_EQ(GetMenuItemCount(file), 4);
  EXPECT_EQ(GetMenuItemID(menu, 0), (UINT)-1);
  EXPECT_EQ(GetMenuItemID(file, 1), 105u);
  EXPECT_EQ(GetMenuState(file, 2, MF_BYPOSITION) & MF_SEPARATOR, (UINT)MF_SEPARATOR);
  EXPECT_EQ(GetMenuState(menu, 9999, MF_BYCOMMAND), (UINT)-1);

  // Save becomes Update in the embedded form, with a literal ampersand.
  ASSERT_TRUE(AppendMenu(file, MF_STRING, 106, "&Save     \bCtrl+S"));
  ASSERT_TRUE(ModifyMenu(menu, 106, MF_BYCOMMAND | MF_STRING, 108, "&Update MEMO.WRI"));
  ASSERT_TRUE(ModifyMenu(menu, 109, MF_BYCOMMAND | MF_STRING, 109, "E&xit && Return to MEMO.WRI"));
  EXPECT_FALSE(ModifyMenu(menu, 106, MF_BYCOMMAND | MF_STRING, 106, "&Save"));  // gone
  EXPECT_EQ(zt::MenuText(main, 108), "&Update MEMO.WRI");
  EXPECT_EQ(zt::MenuText(main, 109), "E&xit && Return to MEMO.WRI");
  // Recent files after a separator, then deleted again by command.
  ASSERT_TRUE(AppendMenu(file, MF_SEPARATOR, 130, nullptr));
  ASSERT_TRUE(AppendMenu(file, MF_STRING, 131, "&1 C:\\WAVES\\BELL.WAV"));
  EXPECT_EQ(GetMenuItemCount(file), 7);
  EXPECT_TRUE(DeleteMenu(menu, 131, MF_BYCOMMAND));
  EXPECT_TRUE(DeleteMenu(menu, 130, MF_BYCOMMAND));
  EXPECT_FALSE(DeleteMenu(menu, 131, MF_BYCOMMAND));
  EXPECT_EQ(GetMenuItemCount(file), 5);
  EXPECT_EQ(CheckMenuItem(menu, 105, MF_BYCOMMAND | MF_CHECKED), (DWORD)MF_UNCHECKED);
  EXPECT_EQ(zt::MenuState(main, 105) & MF_CHECKED, (UINT)MF_CHECKED);
  DrawMenuBar(main);

  // The "&&" item's mnemonic is x: the literal ampersand is not one.
  zt::ReplyWith([&](HWND) {
    HWND pops[1];
    MenuOpenPopups(pops, 1);
    zt::SavePng(pops[0], "menu_embedded_file.png");
  });
  zt::ReplyKey('X');
  zt::PressKey('F', FALT);
  zt::RunUntilIdle();
  EXPECT_EQ(Ids(), (std::vector<WPARAM>{109}));

  // A narrow window wraps the bar into more rows.
  int wide = MenuBarHeight(menu, 360);
  EXPECT_GT(wide, 10);
  EXPECT_GT(MenuBarHeight(menu, 60), wide);
  EXPECT_EQ(MenuBarHeight(0, 360), 0);
  EXPECT_TRUE(DestroyMenu(CreatePopupMenu()));
  EXPECT_FALSE(DestroyMenu(0));
}

TEST_F(MenuTest, BarLooksRight) {
  RECT bar = WindowMenuBarRect(main);
  ASSERT_GT(bar.bottom, bar.top);
  zt::SavePng(main, "menu_bar.png");
  // A pop-up opened from the floating menu call, chosen by key.
  HMENU pop = CreatePopupMenu();
  AppendMenu(pop, MF_STRING, 501, "&First");
  AppendMenu(pop, MF_STRING | MF_GRAYED, 502, "&Second");
  AppendMenu(pop, MF_STRING, 503, "&Third");
  zt::ReplyKey(VK_DOWN);
  zt::ReplyKey(VK_DOWN);  // past the grayed one? it is selectable but does nothing
  zt::ReplyKey(VK_DOWN);
  zt::ReplyKey(VK_RETURN);
  EXPECT_TRUE(TrackPopupMenu(pop, 0, 120, 120, 0, main, nullptr));
  zt::RunUntilIdle();
  EXPECT_EQ(Ids(), (std::vector<WPARAM>{503}));
  DestroyMenu(pop);
}

}  // namespace
