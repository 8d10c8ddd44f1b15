// The program's reset: after a session that opened a file, edited it and
// changed the settings, what the next start-up finds is what a new
// process has, in every layer from the shell down to the edit state.
#include "shell_fixture.h"
#include "transport/TransportInternal.h"

using namespace shelltest;

namespace {

class ProgramStateTest : public ShellTest {};

size_t FakeRoom(size_t) { return 0; }

TEST_F(ProgramStateTest, TheResetLeavesWhatANewProcessHas) {
  std::string file = WriteWave("a.wav", 800);
  ASSERT_TRUE(Start({"a.wav"}));
  ASSERT_EQ(LaunchMode, LAUNCH_FILE);
  ASSERT_NE(DocumentHandle, 0u);
  HWND view = ViewWindow();
  ASSERT_NE(view, 0);
  zt::Drag(view, POINT{20, 20}, POINT{80, 20});
  Command(IDM_CUT);  // an undo file, the clipboard and the journal
  ASSERT_TRUE(EditFlags & EF_UNDO);
  Change();
  PlaySync = 0;
  PlayShow = 0;
  StartX = 40;
  UpdateLater = 1;
  lstrcpy(ClientDocName, "Report");
  RecordHeapRoom = FakeRoom;
  ASSERT_NE(RecentCount, 0);
  ASSERT_NE(DocumentNameAtom, 0);

  ResetProgram();

  EXPECT_EQ(PlaySync, 1);
  EXPECT_EQ(PlayShow, 2);
  EXPECT_EQ(StartX, START_UNSET);
  EXPECT_EQ(RecentCount, 0);
  EXPECT_EQ(UpdateLater, 0);
  EXPECT_EQ(ServerHandle, 0u);
  EXPECT_EQ(DocumentHandle, 0u);
  EXPECT_STREQ(ClientDocName, "Client Document");
  EXPECT_EQ(RecordHeapRoom, &GlobalCompact);
  EXPECT_EQ(LaunchMode, LAUNCH_UNTITLED);
  EXPECT_EQ(DocumentNameAtom, 0);
  EXPECT_EQ(EditFlags, EF_EDITING);
  EXPECT_EQ(TransportFlags, 0);
  EXPECT_EQ(DocumentDirty, 0);
  EXPECT_EQ(LastError, 0);
  EXPECT_EQ(MainWindow, (HWND)0);
  EXPECT_EQ(EditState.hFormat, (HGLOBAL)0);
  EXPECT_EQ(EditState.hData, (HGLOBAL)0);
  std::string ours;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string()[0] == '~') ours += e.path().filename().string() + " ";
  EXPECT_EQ(ours, "") << "temporary files left behind";

  // And the next start-up is a first one: the untitled document, unchanged.
  ASSERT_TRUE(Start());
  EXPECT_EQ(Caption(), "Zelwave - (Untitled) ");
  EXPECT_EQ(DocumentDirty, 0);
  EXPECT_TRUE(Grayed(IDM_UNDO));
}

}  // namespace
