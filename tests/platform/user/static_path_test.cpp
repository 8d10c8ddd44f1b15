// A static control with SS_PATHELLIPSIS: a path that fits is drawn whole;
// one too long is drawn as its last parts after "...", as if that were
// its text, while the window text stays the whole path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/user/controls.h"
#include "platform/user/user.h"
#include "support/harness.h"

namespace {

// The owner only has to exist and paint its background, so default handling is enough.
LRESULT PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

class StaticPathTest : public zt::UiTest {
 protected:
  HWND owner = 0;
  void SetUp() override {
    zt::UiTest::SetUp();
    RegisterControlClasses();
    WNDCLASS wc{};
    wc.lpfnWndProc = PlainProc;
    wc.hInstance = ZEL_HINSTANCE;
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.lpszClassName = "StaticPathOwner";
    RegisterClass(&wc);
    owner = CreateWindow("StaticPathOwner", "", WS_POPUP | WS_VISIBLE, 10, 10, 300, 80, 0, 0,
                         ZEL_HINSTANCE, nullptr);
    ASSERT_NE(owner, 0);
  }
  void TearDown() override {
    // The window goes before its class, because a class cannot be unregistered while a window of
    // it exists.
    DestroyWindow(owner);
    UnregisterClass("StaticPathOwner", ZEL_HINSTANCE);
    zt::UiTest::TearDown();
  }
  // Both controls of a pair are made here, so they differ only in text, style and y. The id comes
  // from y: 105 for the control at 5 and 140 for the one at 40.
  HWND Make(const std::string& text, DWORD style, int y) {
    HWND h = CreateWindow("STATIC", text.c_str(),
                          WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX | style, 5, y,
                          150, 16, owner, (HMENU)(uintptr_t)(100 + y), ZEL_HINSTANCE, nullptr);
    EXPECT_NE(h, 0);
    return h;
  }
  // Reads the 150 by 16 pixels row by row. The bounds repeat the size given in Make and must
  // change with it.
  std::vector<COLORREF> Pixels(HWND h) {
    std::vector<COLORREF> v;
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 150; x++) v.push_back(zt::Pixel(h, x, y));
    return v;
  }
};

// The expected text is drawn by a plain control and compared pixel by pixel, so no font widths are
// needed here. In the second row the leading folders give way to "..." and the last two parts
// stay. In the third the last part is kept whole although it is too long, and in the fourth there
// is no slash to cut at, so the text is unchanged.
TEST_F(StaticPathTest, ALongPathShowsItsEnd) {
  const struct {
    std::string path, shown;
  } cases[] = {
      {"/tmp/short", "/tmp/short"},
      {"/home/someone/recordings/2026/december/sub folder", ".../december/sub folder"},
      {"/home/someone/a-folder-name-far-too-long-to-fit-at-all", ".../a-folder-name-far-too-long-to-fit-at-all"},
      {"no-slash-at-all-and-rather-long-too-long-to-fit", "no-slash-at-all-and-rather-long-too-long-to-fit"},
  };
  for (const auto& c : cases) {
    HWND path = Make(c.path, SS_PATHELLIPSIS, 5);
    HWND plain = Make(c.shown, 0, 40);
    // Both controls must have painted before their pixels are read.
    zt::RunUntilIdle();
    EXPECT_EQ(zt::Text(path), c.path);
    EXPECT_EQ(Pixels(path), Pixels(plain)) << c.path;
    DestroyWindow(path);
    DestroyWindow(plain);
  }
}

}  // namespace
