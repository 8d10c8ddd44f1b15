// Accelerators: control characters, virtual keys with and without Alt,
// modifiers that must match exactly, and commands held back while their
// menu item is grayed.
#include <gtest/gtest.h>

#include <vector>

#include "platform/kernel/resource.h"
#include "platform/user/user.h"
#include "support/harness.h"

namespace {

const ResAccel kKeys[] = {
    {0, 14, 105},                     // Ctrl+N (the control character)
    {0, 1, 118},                      // Ctrl+A
    {FVIRTKEY, VK_DELETE, 115},       // Del
    {FVIRTKEY, VK_ESCAPE, 102},       // Esc
    {FVIRTKEY, VK_F1, 117},           // F1
    {FVIRTKEY | FALT, VK_F4, 109},    // Alt+F4
    {FVIRTKEY, VK_SPACE, 101},        // Space
    {FVIRTKEY | FSHIFT, VK_F1, 200},  // Shift+F1, apart from F1
};
const ResAccelTable kTables[] = {{700, (WORD)(sizeof kKeys / sizeof kKeys[0]), kKeys}};
const ResMenuItem kItems[] = {{0, RMF_POPUP, 0, "&Edit"}, {1, RMF_GRAYED, 115, "&Delete\bDel"}};
const ResMenu kMenus[] = {{702, 2, kItems}};
ResourceTable g_table;

std::vector<std::pair<WPARAM, LPARAM>> g_cmds;
int g_chars = 0;
LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND) g_cmds.push_back({w, l});
  if (m == WM_CHAR) g_chars++;
  if (m == WM_CLOSE) return 0;  // Alt+F4 must come as the command, not a close
  return DefWindowProc(h, m, w, l);
}

class AccelTest : public zt::UiTest {
 protected:
  HWND main = 0;
  void SetUp() override {
    zt::UiTest::SetUp();
    g_table = ResourceTable{};
    g_table.accels = kTables;
    g_table.accelCount = 1;
    g_table.menus = kMenus;
    g_table.menuCount = 1;
    RegisterResourceTable(&g_table);
    zt::RegisterTestClass({"AccelMain", Proc});
    main = CreateWindow("AccelMain", "Zelwave", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 200, 100,
                        0, LoadMenu(ZEL_HINSTANCE, 702), ZEL_HINSTANCE, nullptr);
    ASSERT_TRUE(main);
    SetFocus(main);
    HACCEL a = LoadAccelerators(ZEL_HINSTANCE, 700);
    ASSERT_TRUE(a);
    EXPECT_EQ(LoadAccelerators(ZEL_HINSTANCE, 700), a);
    EXPECT_EQ(LoadAccelerators(ZEL_HINSTANCE, 7777), 0);
    zt::SetAccelerators(main, a);
    zt::RunUntilIdle();
    g_cmds.clear();
    g_chars = 0;
  }
  void TearDown() override {
    zt::UiTest::TearDown();
    UnregisterResourceTable(&g_table);
  }
};

TEST_F(AccelTest, KeysGiveTheirCommands) {
  struct Case {
    UINT vk, mods;
    WPARAM want;  // 0: no command
  } cases[] = {
      {'N', FCONTROL, 105}, {'A', FCONTROL, 118}, {VK_ESCAPE, 0, 102}, {VK_F1, 0, 117},
      {VK_F4, FALT, 109},   {VK_SPACE, 0, 101},   {VK_F1, FSHIFT, 200}, {'N', 0, 0},
      {VK_F4, 0, 0},        {VK_ESCAPE, FSHIFT, 0}, {VK_DELETE, 0, 0},  // grayed in the menu
  };
  for (const Case& c : cases) {
    g_cmds.clear();
    zt::PressKey(c.vk, c.mods);
    if (c.want) {
      ASSERT_EQ(g_cmds.size(), 1u) << "key " << c.vk << " mods " << c.mods;
      EXPECT_EQ(g_cmds[0].first, c.want);
      EXPECT_EQ(HIWORD(g_cmds[0].second), 1);  // from an accelerator
    } else {
      EXPECT_TRUE(g_cmds.empty()) << "key " << c.vk << " mods " << c.mods;
    }
  }
  // Enabled, Del works; the plain 'n' reached the window as a character.
  EnableMenuItem(GetMenu(main), 115, MF_BYCOMMAND | MF_ENABLED);
  g_cmds.clear();
  zt::PressKey(VK_DELETE);
  ASSERT_EQ(g_cmds.size(), 1u);
  EXPECT_EQ(g_cmds[0].first, 115u);
  EXPECT_GE(g_chars, 1);
}

}  // namespace
