// Message boxes: every style answered by mouse and by keyboard, the
// owner disabled while the box runs, the icon and the texts shown.
#include <gtest/gtest.h>

#include "support/harness.h"
#include "platform/user/user.h"

namespace {

// Answers real MessageBox calls from replies queued beforehand. MessageBox returns only once its
// box is answered, so each test first queues what to do while the box is up, then makes the call,
// and afterwards checks the result and the caption and text the harness kept. The fixture supplies
// a visible owner window with default handling, so its disabled state can be read during the box
// and again after it.
LRESULT OwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

class MsgBoxTest : public zt::UiTest {
 protected:
  HWND owner = 0;
  void SetUp() override {
    zt::UiTest::SetUp();
    // A class brush given as a system colour is the colour index plus one, so that index 0 is not
    // taken for a null brush.
    zt::RegisterTestClass({"MsgBoxOwner", OwnerProc, (HBRUSH)(COLOR_WINDOW + 1)});
    owner = CreateWindow("MsgBoxOwner", "Owner", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
                         100, 100, 400, 300, 0, 0, ZEL_HINSTANCE, nullptr);
    ASSERT_TRUE(owner);
    zt::RunUntilIdle();
  }
};

struct Answer {
  UINT style;
  const char* how;  // "click N", "key" with keys below
  int clickId;
  // Used only when clickId is 0. The low 16 bits hold the virtual key and bit 0x10000 asks for
  // Shift: VK_TAB | 0x10000 is 0x10009, sent as key 9 with FSHIFT.
  std::vector<UINT> keys;
  int want;
};

TEST_F(MsgBoxTest, EveryStyleAnswersByMouseAndKeyboard) {
  const Answer cases[] = {
      {MB_OK | MB_ICONEXCLAMATION, "click OK", IDOK, {}, IDOK},
      {MB_OK, "Enter", 0, {VK_RETURN}, IDOK},
      {MB_OK | MB_ICONASTERISK, "Esc on a lone OK", 0, {VK_ESCAPE}, IDOK},
      {MB_OKCANCEL, "click Cancel", IDCANCEL, {}, IDCANCEL},
      {MB_OKCANCEL, "Enter", 0, {VK_RETURN}, IDOK},
      {MB_OKCANCEL, "Esc", 0, {VK_ESCAPE}, IDCANCEL},
      {MB_OKCANCEL | MB_DEFBUTTON2, "Enter on the second default", 0, {VK_RETURN}, IDCANCEL},
      {MB_OKCANCEL, "Tab then Space", 0, {VK_TAB, VK_SPACE}, IDCANCEL},
      {MB_YESNOCANCEL | MB_ICONEXCLAMATION, "click Yes", IDYES, {}, IDYES},
      {MB_YESNOCANCEL | MB_ICONEXCLAMATION, "click No", IDNO, {}, IDNO},
      {MB_YESNOCANCEL | MB_ICONEXCLAMATION, "click Cancel", IDCANCEL, {}, IDCANCEL},
      {MB_YESNOCANCEL, "mnemonic N", 0, {'N'}, IDNO},
      {MB_YESNOCANCEL, "Right arrow then Enter", 0, {VK_RIGHT, VK_RETURN}, IDNO},
      {MB_YESNOCANCEL, "Shift+Tab then Enter", 0, {VK_TAB | 0x10000, VK_RETURN}, IDCANCEL},
      {MB_YESNOCANCEL, "Esc", 0, {VK_ESCAPE}, IDCANCEL},
      {MB_YESNO, "Esc does nothing, then Y", 0, {VK_ESCAPE, 'Y'}, IDYES},
      {MB_YESNO | MB_ICONQUESTION, "click No", IDNO, {}, IDNO},
  };
  for (const Answer& c : cases) {
    SCOPED_TRACE(c.how);
    bool ownerDisabled = false;
    // Queued ahead of the answer, because the owner's state must be read while the box is still
    // open.
    zt::ReplyWith([&](HWND) { ownerDisabled = !IsWindowEnabled(owner); });
    if (c.clickId) {
      zt::ReplyButton(c.clickId);
    } else {
      for (UINT k : c.keys) zt::ReplyKey(k & 0xFFFF, (k & 0x10000) ? FSHIFT : 0);
    }
    int r = MessageBox(owner, "The file take1.wav has been changed.\n\nSave changes?", "Zelwave",
                       c.style);
    EXPECT_EQ(r, c.want);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(IsWindowEnabled(owner));
    // A leftover reply would answer the next case's box, so each case must use up its own.
    EXPECT_EQ(zt::PendingReplies(), 0u);
    EXPECT_EQ(zt::LastModalCaption(), "Zelwave");
    EXPECT_NE(zt::LastModalText().find("Save changes?"), std::string::npos);
  }
}

TEST_F(MsgBoxTest, LooksLikeTheSystemAndNamesItsButtons) {
  HWND box = 0;
  std::string text;
  COLORREF face = 0;
  zt::ReplyWith([&](HWND m) {
    box = m;
    // Taken while the box is open; the checks below find the button labels in this text too, with
    // their mnemonic marks.
    text = zt::LastModalText();
    RECT r;
    GetClientRect(m, &r);
    // Three pixels in from the top right corner, to sample the background.
    face = zt::Pixel(m, r.right - 3, 3);
    zt::SavePng(m, "msgbox_yesnocancel.png");
  });
  zt::ReplyButton(IDYES);
  EXPECT_EQ(MessageBox(owner, "Record limit reached", nullptr, MB_YESNOCANCEL | MB_ICONEXCLAMATION),
            IDYES);
  EXPECT_EQ(face, RGB(192, 192, 192));
  EXPECT_EQ(zt::LastModalCaption(), "Error");  // no caption given
  EXPECT_NE(text.find("&Yes"), std::string::npos);
  EXPECT_NE(text.find("&No"), std::string::npos);
  EXPECT_NE(text.find("Cancel"), std::string::npos);
  EXPECT_FALSE(IsWindow(box));
  // Without an owner it still runs and answers.
  zt::ReplyKey(VK_RETURN);
  EXPECT_EQ(MessageBox(0, "No owner", "Alone", MB_OK), IDOK);
}

}  // namespace
