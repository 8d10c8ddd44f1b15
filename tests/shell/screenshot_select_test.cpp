// The screenshot mode's --select drags across the real waveform view; the
// columns it drags to must select what the times say, up to the very end
// of the sound.
#include "shell/Screenshot.h"
#include "shell_fixture.h"

using namespace shelltest;

namespace {

class ScreenshotSelectTest : public ShellTest {};

TEST_F(ScreenshotSelectTest, TheColumnsOfASpanSelectItUpToTheEndOfTheSound) {
  std::string a = WriteWave("two.wav", 16000);  // two seconds at 8000 bytes a second
  ASSERT_TRUE(Start({a}));
  HWND view = ViewWindow();
  ASSERT_TRUE(view);
  RECT r;
  GetClientRect(view, &r);
  int y = r.bottom / 2;
  struct Case {
    double from, to;
    DWORD start, end;
  } cases[] = {{1.0, 2.0, 8000, 16000}, {0.0, 2.0, 0, 16000}, {1.5, 9.0, 12000, 16000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + ":" + std::to_string(c.to));
    int x1 = SelectionColumn(c.from, 8000, 16000, r.right);
    int x2 = SelectionColumn(c.to, 8000, 16000, r.right);
    zt::Drag(view, POINT{x1, y}, POINT{x2, y});
    zt::RunUntilIdle();
    DWORD s = 0, e = 0;
    ASSERT_EQ(GetSelectionBytes(EditState, &s, &e), 0);
    // A column covers 16000 / width bytes: the start lies within one.
    EXPECT_NEAR((double)s, (double)c.start, 16000.0 / r.right + 1);
    EXPECT_EQ(e, c.end) << "the end of the span";
  }
}

}  // namespace
