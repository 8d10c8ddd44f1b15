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

namespace {

// The program's own help file: its contents page links to every other
// topic, in the file's order.  Each link is a band of rows with blue text
// in the text pane, found on the screen as a person sees it.
class HelpLinksTest : public zt::UiTest {
 protected:
  std::string file = std::string(ZEL_SOURCE_DIR) + "/resources/zelwave.HLP";
  void SetUp() override {
    zt::UiTest::SetUp();
    WinHelp(0, nullptr, HELP_QUIT, 0);
  }
  void TearDown() override {
    WinHelp(0, nullptr, HELP_QUIT, 0);
    zt::UiTest::TearDown();
  }
  HWND Pane() { return GetDlgItem(HelpWindow(), HELP_ID_TEXT); }
  // The vertical middle of each link shown, top to bottom.
  std::vector<int> Links() {
    std::vector<int> out;
    HWND pane = Pane();
    RECT rc;
    GetClientRect(pane, &rc);
    // Rows with blue ink; a link's letters and its underline, a row or two
    // apart, are one band.
    int start = -1, last = -10;
    for (int y = 0; y < rc.bottom; y++) {
      bool blue = false;
      for (int x = 0; x < rc.right && !blue; x++) blue = zt::Pixel(pane, x, y) == RGB(0, 0, 255);
      if (!blue) continue;
      if (y - last > 3) {
        if (start >= 0) out.push_back((start + last) / 2);
        start = y;
      }
      last = y;
    }
    if (start >= 0) out.push_back((start + last) / 2);
    return out;
  }
  // The topics of the file, in order: (context, title).
  std::vector<std::pair<DWORD, std::string>> Topics() {
    std::vector<std::pair<DWORD, std::string>> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(".TOPIC ", 0) == 0) {
        char* end = nullptr;
        DWORD n = (DWORD)strtoul(line.c_str() + 7, &end, 10);
        std::string title = end;
        title.erase(0, title.find_first_not_of(' '));
        out.push_back({n, title});
      }
    return out;
  }
};

TEST_F(HelpLinksTest, EveryTopicIsALinkOnTheContentsThatAClickOpensAndBackReturns) {
  std::vector<std::pair<DWORD, std::string>> topics = Topics();
  ASSERT_GE(topics.size(), 9u);
  ASSERT_EQ(topics[0].first, 100u);  // the contents first, then the rest
  ASSERT_TRUE(WinHelp(0, file.c_str(), HELP_INDEX, 0));
  zt::RunUntilIdle();
  ASSERT_EQ(HelpShownContext(), 100u);
  std::vector<int> links = Links();
  ASSERT_EQ(links.size(), topics.size() - 1) << "a link for every topic but the contents";
  bool other = false;
  for (size_t k = 0; k < links.size(); k++) {
    SCOPED_TRACE(topics[k + 1].second);
    other = other || topics[k + 1].second == "Sounds in other documents";
    zt::Click(Pane(), POINT{40, links[k]});
    EXPECT_EQ(HelpShownContext(), topics[k + 1].first);
    EXPECT_EQ(HelpShownTitle(), topics[k + 1].second);
    EXPECT_TRUE(Links().empty()) << "a topic's page shows the contents' links";
    zt::Click(HelpWindow(), HELP_ID_BACK);
    EXPECT_EQ(HelpShownContext(), 100u) << "Back did not return to the contents";
    EXPECT_EQ(Links(), links);
  }
  EXPECT_TRUE(other) << "\"Sounds in other documents\" is not on the contents";
  // Beside a link's text nothing happens.
  RECT rc;
  GetClientRect(Pane(), &rc);
  zt::Click(Pane(), POINT{rc.right - 4, links[0]});
  EXPECT_EQ(HelpShownContext(), 100u);
}

TEST_F(HelpLinksTest, TabStepsThroughTheLinksAndEnterOpensOne) {
  std::vector<std::pair<DWORD, std::string>> topics = Topics();
  ASSERT_TRUE(WinHelp(0, file.c_str(), HELP_INDEX, 0));
  zt::RunUntilIdle();
  HWND pane = Pane();
  EXPECT_EQ(GetFocus(), pane) << "the keyboard does not start on the page";
  size_t links = topics.size() - 1;
  // The keyboard starts on the first link; Tab moves on one at a time.
  for (size_t k = 0; k < links; k++) {
    SCOPED_TRACE(topics[k + 1].second);
    for (size_t t = 0; t < k; t++) zt::PressKey(VK_TAB);
    zt::PressKey(VK_RETURN);
    EXPECT_EQ(HelpShownContext(), topics[k + 1].first);
    zt::PressKey(VK_BACK);
    EXPECT_EQ(HelpShownContext(), 100u);
    // Back on the contents the keyboard is on the link followed: Shift+Tab
    // steps back to the first one.
    for (size_t t = 0; t < k; t++) zt::PressKey(VK_TAB, FSHIFT);
  }
  // Past the last link Tab leaves the page for the buttons and the list,
  // and comes round to the page's first link.
  for (size_t t = 0; t + 1 < links; t++) zt::PressKey(VK_TAB);
  zt::PressKey(VK_TAB);
  EXPECT_EQ(GetFocus(), GetDlgItem(HelpWindow(), HELP_ID_CONTENTS));
  zt::PressKey(VK_TAB, FSHIFT);
  EXPECT_EQ(GetFocus(), pane);
  zt::PressKey(VK_RETURN);
  EXPECT_EQ(HelpShownContext(), topics.back().first) << "Shift+Tab into the page is on its last link";
  zt::PressKey(VK_BACK);
  zt::PressKey(VK_TAB);  // Contents (Back is grayed with no history: skipped), then the list
  zt::PressKey(VK_TAB);
  EXPECT_EQ(GetFocus(), GetDlgItem(HelpWindow(), HELP_ID_TOPICS));
  zt::PressKey(VK_TAB);
  EXPECT_EQ(GetFocus(), pane);
  zt::PressKey(VK_RETURN);
  EXPECT_EQ(HelpShownContext(), topics[1].first);
}

}  // namespace
