// The harness itself: clicking controls by id, typing into an edit
// control, choosing menu commands (refused when grayed), reading menu
// states, answering message boxes, and failing clearly when a modal loop
// waits with no reply or replies are left over.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "recorder.h"
#include "support/harness.h"

namespace {

// Checks the test harness against a small window with a menu, a button and an edit field. The
// fixture builds them afresh and empties the message log, so the tests see just the messages they
// cause. Direct calls such as Click and ChooseMenu act at once, while replies are queued before a
// message box opens and are used up in order by its modal loop.
class HarnessTest : public zt::UiTest {
 protected:
  void SetUp() override {
    zt::UiTest::SetUp();
    ResetRec();
    RegisterRecClass();
    top = MakeTop("Harness", 20, 20, 300, 200);
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenu(file, MF_STRING, 100, "&Open");
    AppendMenu(file, MF_STRING | MF_GRAYED, 101, "&Save");
    AppendMenu(bar, MF_POPUP, file, "&File");
    SetMenu(top, bar);
    button = CreateWindow("BUTTON", "Go", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 60, 24,
                          top, (HMENU)300, ZEL_HINSTANCE, 0);
    edit = CreateWindow("EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 50, 150, 24, top,
                        (HMENU)301, ZEL_HINSTANCE, 0);
    zt::RunUntilIdle();
    // Creating the windows has already logged messages, and the tests count exact entries.
    Log().clear();
  }
  void TearDown() override {
    ResetRec();
    zt::UiTest::TearDown();
  }
  HWND top = 0, button = 0, edit = 0;
};

TEST_F(HarnessTest, ClickControlTypeTextAndReadBack) {
  ASSERT_TRUE(button && edit);
  // Clicks the child with id 300, and the command arrives at its parent.
  zt::Click(top, 300);
  auto cmds = LogOf(top, WM_COMMAND);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(LOWORD(cmds[0].wParam), 300);
  SetFocus(edit);
  zt::TypeText("Hello, World!");
  EXPECT_EQ(zt::ControlText(top, 301), "Hello, World!");
  EXPECT_EQ(zt::Text(top), "Harness");
  EXPECT_EQ(zt::FindTopLevel("Harness"), top);
}

TEST_F(HarnessTest, MenuCommandsAndStates) {
  EXPECT_EQ(zt::MenuState(top, 100) & MF_GRAYED, 0u);
  EXPECT_TRUE(zt::MenuState(top, 101) & MF_GRAYED);
  // An id that is in no menu gives all bits set, so this has to be compared as a whole; masked
  // with MF_GRAYED it would look grayed.
  EXPECT_EQ(zt::MenuState(top, 999), (UINT)-1);
  EXPECT_EQ(zt::MenuText(top, 100), "&Open");
  EXPECT_TRUE(zt::ChooseMenu(top, 100));
  EXPECT_FALSE(zt::ChooseMenu(top, 101));  // grayed: nothing is sent
  EXPECT_FALSE(zt::ChooseMenu(top, 999));
  std::vector<WPARAM> ids;
  for (auto& r : LogOf(top, WM_COMMAND)) ids.push_back(r.wParam);
  // One entry proves that neither the grayed item nor the unknown id sent a command.
  EXPECT_EQ(ids, (std::vector<WPARAM>{100}));
  EXPECT_FALSE(LogOf(top, WM_INITMENUPOPUP).empty());  // as when the menu opens
}

TEST_F(HarnessTest, RepliesAnswerMessageBoxesInOrder) {
  zt::ReplyButton(IDNO);
  // Meant for the second box, where Enter presses OK.
  zt::ReplyKey(VK_RETURN);
  EXPECT_EQ(MessageBox(top, "Save changes?", "Zelwave", MB_YESNOCANCEL), IDNO);
  EXPECT_EQ(MessageBox(top, "Done.", "Zelwave", MB_OK), IDOK);
  ASSERT_EQ(zt::ModalHistory().size(), 2u);
  EXPECT_EQ(zt::ModalHistory()[0].caption, "Zelwave");
  EXPECT_NE(zt::ModalHistory()[0].text.find("Save changes?"), std::string::npos);
  EXPECT_NE(zt::LastModalText().find("Done."), std::string::npos);
}

TEST_F(HarnessTest, AModalLoopWithoutAReplyFailsWithItsText) {
  int result = 0;
  // The macro catches the expected failure and passes if its message contains the given text, so
  // the box's own wording must appear in the report.
  EXPECT_NONFATAL_FAILURE(result = MessageBox(top, "Disk full", "Zelwave", MB_OKCANCEL),
                          "text \"Disk full");
  EXPECT_EQ(result, IDCANCEL);  // escaped
}

TEST_F(HarnessTest, LeftOverRepliesAreReported) {
  zt::ReplyButton(IDOK);
  EXPECT_NONFATAL_FAILURE(zt::Stop(), "never used: [button 1]");
  // The failing Stop has emptied the queue as well.
  EXPECT_EQ(zt::PendingReplies(), 0u);
}

}  // namespace
