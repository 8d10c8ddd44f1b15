// Files dropped from the desktop: the window that accepts them (or the
// nearest ancestor that does) gets one WM_DROPFILES; DragQueryFile gives
// the count, the lengths and the names (cut to a short buffer),
// DragQueryPoint the place; nobody accepting, or a disabled window, takes
// nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/user/windowcore.h"
#include "recorder.h"
#include "support/harness.h"

namespace {

class DropTest : public zt::UiTest {
 protected:
  void SetUp() override {
    zt::UiTest::SetUp();
    ResetRec();
    RegisterRecClass();
    // The drop is the receiver's: read it as it comes, then free it.
    SetRecHook([this](HWND h, UINT msg, WPARAM wp, LPARAM, LRESULT* result) {
      if (msg != WM_DROPFILES) return false;
      HDROP d = (HDROP)wp;
      Got g;
      g.hwnd = h;
      g.count = DragQueryFile(d, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < g.count; i++) {
        UINT len = DragQueryFile(d, i, nullptr, 0);
        std::string name(len + 1, '\0');
        EXPECT_EQ(DragQueryFile(d, i, &name[0], len + 1), len);
        name.resize(len);
        g.names.push_back(name);
      }
      char shortBuf[5];
      g.cut = DragQueryFile(d, 0, shortBuf, sizeof shortBuf);
      g.cutText = shortBuf;
      g.beyond = DragQueryFile(d, g.count, shortBuf, sizeof shortBuf);
      g.inClient = DragQueryPoint(d, &g.point);
      DragFinish(d);
      got.push_back(g);
      *result = 0;
      return true;
    });
    top = MakeTop("Top", 50, 40, 300, 200);
    child = MakeChild(top, 1, 10, 10, 100, 80);
    zt::RunUntilIdle();
  }
  void TearDown() override {
    SetRecHook(nullptr);
    ResetRec();
    zt::UiTest::TearDown();
  }
  struct Got {
    HWND hwnd = 0;
    UINT count = 0;
    std::vector<std::string> names;
    UINT cut = 0, beyond = 0;
    std::string cutText;
    BOOL inClient = FALSE;
    POINT point{0, 0};
  };
  std::vector<Got> got;
  HWND top = 0, child = 0;
};

TEST_F(DropTest, TheWindowThatAcceptsFilesGetsTheirNamesAndThePlace) {
  std::vector<std::string> files = {"/tmp/tone one.wav", "/tmp/caf\xC3\xA9.wav"};
  // Nobody accepts files yet.
  EXPECT_FALSE(zt::Drop(child, POINT{5, 5}, files));
  EXPECT_TRUE(got.empty());

  // The top-level accepts: a drop on its child reaches it, at the place
  // in its own client coordinates.
  DragAcceptFiles(top, TRUE);
  ASSERT_TRUE(zt::Drop(child, POINT{5, 6}, files));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].hwnd, top);
  EXPECT_EQ(got[0].count, 2u);
  EXPECT_EQ(got[0].names, files);
  EXPECT_EQ(got[0].cut, 4u);
  EXPECT_EQ(got[0].cutText, "/tmp");
  EXPECT_EQ(got[0].beyond, 0u);
  EXPECT_TRUE(got[0].inClient);
  EXPECT_EQ(got[0].point.x, 15);
  EXPECT_EQ(got[0].point.y, 16);

  // A child that accepts takes what is dropped on it.
  DragAcceptFiles(child, TRUE);
  ASSERT_TRUE(zt::Drop(child, POINT{1, 2}, {"/a.wav"}));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].hwnd, child);
  EXPECT_EQ(got[1].names, std::vector<std::string>{"/a.wav"});
  EXPECT_EQ(got[1].point.x, 1);

  // Disabled, or no longer accepting: nothing is sent.
  EnableWindow(top, FALSE);
  EXPECT_FALSE(zt::Drop(child, POINT{1, 2}, {"/a.wav"}));
  EnableWindow(top, TRUE);
  DragAcceptFiles(child, FALSE);
  DragAcceptFiles(top, FALSE);
  EXPECT_FALSE(zt::Drop(child, POINT{1, 2}, {"/a.wav"}));
  // Nothing to drop, or a name that no file can have.
  DragAcceptFiles(top, TRUE);
  EXPECT_FALSE(zt::Drop(top, POINT{1, 2}, {}));
  EXPECT_FALSE(zt::Drop(top, POINT{1, 2}, {""}));
  EXPECT_EQ(got.size(), 2u);
  // What is no drop reads as nothing.
  EXPECT_EQ(DragQueryFile(0, 0xFFFFFFFF, nullptr, 0), 0u);
  POINT p;
  EXPECT_FALSE(DragQueryPoint(0, &p));
}

}  // namespace
