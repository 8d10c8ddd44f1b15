// The help engine: a window opened at a context number and at the
// contents, topics chosen from the list, Back, quit, and the errors for a
// missing file and an unknown context.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/help/help.h"
#include "platform/user/controls.h"
#include "platform/user/user.h"
#include "support/harness.h"
#include "support/scratch_dir.h"

namespace {

class HelpTest : public zt::UiTest {
 protected:
  ScratchDir scratch;
  std::string dir, file;
  void SetUp() override {
    zt::UiTest::SetUp();
    dir = scratch.path;
    ASSERT_FALSE(dir.empty());
    file = dir + "/zelwave.HLP";
    std::ofstream(file) << "# Zelwave help\n"
                           ".TITLE Zelwave\n"
                           ".CONTENTS 100\n"
                           ".TOPIC 100 Contents\n"
                           "Recording, playing and editing sounds.\n"
                           ".TOPIC 1 Default Recording Format\n"
                           "Choose the compression, the sample rate,\n"
                           "the sample size and the channels.\n"
                           "\n"
                           "The read-outs show the bytes per second and per minute.\n"
                           ".TOPIC 2 Editing\n"
                           "Cut, copy, paste and delete work on the selection.\n"
                           "  Ctrl+X   Cut\n";
    WinHelp(0, nullptr, HELP_QUIT, 0);
  }
  void TearDown() override {
    WinHelp(0, nullptr, HELP_QUIT, 0);
    zt::UiTest::TearDown();
  }
};

TEST_F(HelpTest, OpensAtAContextAndMovesBetweenTopics) {
  // The program names its help file in capitals; the file is found anyway.
  std::string asked = dir + "/ZELWAVE.HLP";
  ASSERT_TRUE(WinHelp(0, asked.c_str(), HELP_CONTEXT, 1));
  HWND w = HelpWindow();
  ASSERT_TRUE(w);
  zt::RunUntilIdle();
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_EQ(HelpShownContext(), 1u);
  EXPECT_STREQ(HelpShownTitle(), "Default Recording Format");
  EXPECT_EQ(zt::Text(w), "Zelwave Help");
  zt::SavePng(w, "help_context_1.png");
  EXPECT_EQ(zt::Pixel(GetDlgItem(w, HELP_ID_TEXT), 20, 20), RGB(255, 255, 255));

  // A topic chosen from the list, then Back, then Contents.
  HWND list = GetDlgItem(w, HELP_ID_TOPICS);
  EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 3);
  int ih = UiLineHeight(ControlFont(list)) + 2;
  zt::Click(list, POINT{10, 2 + 2 * ih + ih / 2});
  EXPECT_EQ(HelpShownContext(), 2u);
  zt::Click(w, HELP_ID_BACK);
  EXPECT_EQ(HelpShownContext(), 1u);
  zt::Click(w, HELP_ID_CONTENTS);
  EXPECT_EQ(HelpShownContext(), 100u);

  // Asked again, the same window moves to the new place.
  ASSERT_TRUE(WinHelp(0, file.c_str(), HELP_CONTEXT, 2));
  EXPECT_EQ(HelpWindow(), w);
  EXPECT_EQ(HelpShownContext(), 2u);
  ASSERT_TRUE(WinHelp(0, file.c_str(), HELP_INDEX, 0));
  EXPECT_EQ(HelpShownContext(), 100u);

  EXPECT_TRUE(WinHelp(0, file.c_str(), HELP_QUIT, 0));
  zt::RunUntilIdle();
  EXPECT_FALSE(HelpWindow());
  EXPECT_FALSE(IsWindow(w));
}

TEST_F(HelpTest, MissingFileAndUnknownContext) {
  std::string msg;
  zt::ReplyWith([&](HWND) { msg = zt::LastModalText(); });
  zt::ReplyButton(IDOK);
  std::string missing = dir + "/none.HLP";
  EXPECT_FALSE(WinHelp(0, missing.c_str(), HELP_INDEX, 0));
  EXPECT_NE(msg.find("Cannot open the help file"), std::string::npos) << msg;
  EXPECT_FALSE(HelpWindow());

  // An unknown context shows the contents and says it did not find the topic.
  EXPECT_FALSE(WinHelp(0, file.c_str(), HELP_CONTEXT, 4242));
  EXPECT_TRUE(HelpWindow());
  EXPECT_EQ(HelpShownContext(), 100u);
  EXPECT_FALSE(WinHelp(0, file.c_str(), 0x7777, 0));  // not a command
}

}  // namespace

namespace {

// Asked from a window (a control of it, as a dialog's Help button asks),
// the help window belongs to that window's top-level: a desktop keeps it
// over its owner, and it goes when the owner goes.
TEST_F(HelpTest, BelongsToTheWindowItIsAskedFromAndGoesWithIt) {
  HWND owner = CreateWindow("STATIC", "Owner", WS_OVERLAPPED | WS_CAPTION, 10, 10, 200, 100, 0, 0,
                            ZEL_HINSTANCE, nullptr);
  ASSERT_TRUE(owner);
  HWND button = CreateWindow("BUTTON", "Help", WS_CHILD | WS_VISIBLE, 4, 4, 50, 20, owner, 0,
                             ZEL_HINSTANCE, nullptr);
  ShowWindow(owner, SW_SHOW);
  ASSERT_TRUE(WinHelp(button, file.c_str(), HELP_INDEX, 0));
  HWND w = HelpWindow();
  ASSERT_TRUE(w);
  EXPECT_EQ(GetWindow(w, GW_OWNER), owner);
  zt::RunUntilIdle();
  EXPECT_EQ(GetActiveWindow(), w);
  zt::PressKey(VK_ESCAPE);
  zt::RunUntilIdle();
  EXPECT_FALSE(HelpWindow());
  // With the topic list holding the keyboard (after a click) as well.
  ASSERT_TRUE(WinHelp(button, file.c_str(), HELP_INDEX, 0));
  zt::RunUntilIdle();
  HWND list = GetDlgItem(HelpWindow(), HELP_ID_TOPICS);
  zt::Click(list, POINT{10, 4});
  ASSERT_EQ(GetFocus(), list);
  zt::PressKey(VK_ESCAPE);
  EXPECT_FALSE(HelpWindow());
  ASSERT_TRUE(WinHelp(button, file.c_str(), HELP_INDEX, 0));
  w = HelpWindow();
  DestroyWindow(owner);
  zt::RunUntilIdle();
  EXPECT_FALSE(HelpWindow());
  // Asked from nowhere, it belongs to nobody.
  ASSERT_TRUE(WinHelp(0, file.c_str(), HELP_INDEX, 0));
  ASSERT_TRUE(HelpWindow());
  EXPECT_EQ(GetWindow(HelpWindow(), GW_OWNER), (HWND)0);
}

}  // namespace
