// The program-wide state has one owner: the flags change only through
// their setters, and one reset per layer puts it back as a new process
// has it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "core/EditState.h"
#include <fcntl.h>
#include <sys/file.h>

#include "core/Title.h"
#include "document/TempReplace.h"
#include "document/document_fixture.h"
#include "wavefile/Chunks.h"

namespace {

// Every line of the program's sources that writes a flag word directly,
// as "file:line: text".  The setters in core/EditState.cpp are the only
// writers allowed, so that a search for them finds every change.
std::string DirectFlagWrites() {
  namespace fs = std::filesystem;
  const std::regex write(
      R"(\b(EditFlags|TransportFlags|DocumentDirty)\s*(\|=|&=|\^=|\+\+|--|=(?!=)))"
      R"(|(\+\+|--)\s*(EditFlags|TransportFlags|DocumentDirty)\b)");
  const fs::path src = fs::path(ZEL_SOURCE_DIR) / "src";
  std::string found;
  for (const auto& e : fs::recursive_directory_iterator(src)) {
    std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    std::string rel = fs::relative(e.path(), src).generic_string();
    if (rel == "core/EditState.cpp") continue;
    std::ifstream in(e.path());
    std::string line;
    for (int n = 1; std::getline(in, line); n++) {
      std::string code = line.substr(0, line.find("//"));
      if (std::regex_search(code, write)) found += rel + ":" + std::to_string(n) + ": " + line + "\n";
    }
  }
  return found;
}

TEST(FlagWriters, OnlyTheSettersWriteTheFlags) {
  EXPECT_EQ(DirectFlagWrites(), "")
      << "write these through SetDocumentDirty, SetEditFlags, SetTransportFlags, "
         "ReplaceEditFlags or ReplaceTransportFlags";
}

// ---- The document's reset --------------------------------------------------
// After a case that loaded a file with chunks of its own, cut (undo and
// clipboard files, the journal), named the document, set every flag and
// changed the recording format, the reset leaves the state a new process
// starts with and no file of ours in the folder.
class DocumentReset : public documenttest::DocumentTest {};

TEST_F(DocumentReset, LeavesTheStartStateAndNoFileOfOurs) {
  using namespace documenttest;
  // A file with a chunk besides its format and samples.
  std::string image = WaveImage(Pcm8Mono(), Ramp(100)) + "zelx" + std::string("\4\0\0\0abcd", 8);
  DWORD riff = (DWORD)image.size() - 8;
  for (int i = 0; i < 4; i++) image[4 + i] = (char)(riff >> (8 * i));
  WriteFile("a.wav", image);
  ASSERT_EQ(LoadDocument(ws, "a.wav"), 0);
  ASSERT_FALSE(DocumentChunks().chunks.empty());
  zt::RunUntilIdle();
  Select(10, 30);
  ASSERT_EQ(EditSelection(ws, EDIT_CUT), 0);
  std::string undo = TempName(TEMP_UNDO), clip = TempName(TEMP_CLIPBOARD);
  ASSERT_TRUE(Exists(undo) && Exists(clip));
  SetTitle("b.wav", FALSE);
  ASSERT_NE(DocumentNameAtom, 0);
  LaunchMode = LAUNCH_FILE;
  SetTransportFlags(TF_BUSY | TF_PLAYABLE, true);
  SetDocumentDirty(true);
  UndoDisabled = 1;
  LastError = 5;
  WaveFormatRecord start = DefaultRecordingFormat;
  DefaultRecordingFormat.nSamplesPerSec = 22050;
  HGLOBAL data = ws.hData, format = ws.hFormat;
  ASSERT_TRUE(data && format);

  ResetDocumentState();

  EXPECT_EQ(EditFlags, EF_EDITING);
  EXPECT_EQ(TransportFlags, 0);
  EXPECT_EQ(DocumentDirty, 0);
  EXPECT_EQ(UndoDisabled, 0);
  EXPECT_EQ(LastError, 0);
  EXPECT_EQ(MainWindow, (HWND)0);
  EXPECT_EQ(LaunchMode, LAUNCH_UNTITLED);
  EXPECT_EQ(DocumentNameAtom, 0);
  EXPECT_EQ(GlobalFindAtom("b.wav"), 0) << "the document's name is still an atom";
  WaveEditState zero;
  memset(&zero, 0, sizeof zero);
  EXPECT_EQ(memcmp(&ws, &zero, sizeof ws), 0) << "the edit state keeps a handle or a length";
  EXPECT_EQ(GlobalSize(data), 0u) << "the sample block was not freed";
  EXPECT_EQ(GlobalSize(format), 0u) << "the format block was not freed";
  EXPECT_FALSE(IsWindow(view));
  EXPECT_TRUE(DocumentChunks().chunks.empty());
  EXPECT_EQ(memcmp(&DefaultRecordingFormat, &start, sizeof start), 0);
  std::string left;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename() != "a.wav") left += e.path().filename().string() + " ";
  EXPECT_EQ(left, "") << "files left behind";
  EXPECT_FALSE(Exists(undo) || Exists(clip));
}

size_t OpenDescriptors() {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n += !e.path().empty();
  return n;
}

// The undo image written from an edit's record is made as a pending file
// beside the undo file, which holds a lock of its own until it is let go;
// written many times in one process it must give each lock back, or the
// table of locks fills and a later pending file goes unlocked, open to
// another instance's sweep of leftovers.
TEST_F(DocumentReset, TheUndoImageGivesBackItsPendingFile) {
  using namespace documenttest;
  SetDoc(Ramp(100));
  Select(10, 30);
  ASSERT_EQ(EditSelection(ws, EDIT_CUT), 0);
  ASSERT_TRUE(WriteUndoImage(ws, "image.wav"));
  size_t before = OpenDescriptors();
  for (int i = 0; i < 10; i++) ASSERT_TRUE(WriteUndoImage(ws, "image.wav"));
  EXPECT_EQ(OpenDescriptors(), before);
  char pending[TEMP_PENDING_NAME_SIZE];
  ASSERT_TRUE(MakePendingTempFile(TEMP_CLIPBOARD, pending, sizeof pending));
  int fd = open(pending, O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0) << "the pending file is not locked";
  close(fd);
  DropPendingTempFile(pending);
}

}  // namespace
