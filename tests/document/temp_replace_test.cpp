// Replacing a temporary file whole through a pending file beside it: the
// pending file is private and fresh, the old contents stay until the
// commit, and a commit that cannot be done removes the pending file and
// leaves the old one.
#include <fcntl.h>
#include <sys/file.h>

#include "document/document_fixture.h"
#include "document/TempReplace.h"

namespace documenttest {
namespace {

using TempReplace = DocumentTest;

TEST_F(TempReplace, TheOldContentsStayUntilTheCommit) {
  std::string clip = TempName(TEMP_CLIPBOARD);
  WriteFile(clip, "old clip");
  char pending[TEMP_PENDING_NAME_SIZE];
  ASSERT_TRUE(MakePendingTempFile(TEMP_CLIPBOARD, pending, sizeof pending));
  EXPECT_EQ(std::string(pending).rfind(clip + ".~zw", 0), 0u) << pending;
  struct stat st;
  ASSERT_EQ(lstat(pending, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the user's audio is private";
  char other[TEMP_PENDING_NAME_SIZE];
  ASSERT_TRUE(MakePendingTempFile(TEMP_CLIPBOARD, other, sizeof other));
  EXPECT_STRNE(pending, other) << "each pending file is fresh";
  DropPendingTempFile(other);
  EXPECT_FALSE(Exists(other));

  WriteFile(pending, "new clip");
  EXPECT_EQ(ReadFile(clip), "old clip");
  EXPECT_TRUE(CommitPendingTempFile(TEMP_CLIPBOARD, pending));
  EXPECT_EQ(ReadFile(clip), "new clip");
  EXPECT_FALSE(Exists(pending));
}

TEST_F(TempReplace, ACommitThatCannotBeDoneLeavesTheOldFile) {
  std::string undo = TempName(TEMP_UNDO);
  char pending[TEMP_PENDING_NAME_SIZE];
  ASSERT_TRUE(MakePendingTempFile(TEMP_UNDO, pending, sizeof pending));
  // Something that is no file of ours took the name meanwhile.
  ASSERT_EQ(symlink("elsewhere", undo.c_str()), 0);
  EXPECT_FALSE(CommitPendingTempFile(TEMP_UNDO, pending));
  EXPECT_FALSE(Exists(pending)) << "the pending file is not left behind";
  char target[32] = "";
  EXPECT_EQ(readlink(undo.c_str(), target, sizeof target - 1), 9) << "the link stays";
  unlink(undo.c_str());
  // And none is made while something foreign sits at the name.
  ASSERT_EQ(mkdir(undo.c_str(), 0700), 0);
  EXPECT_FALSE(MakePendingTempFile(TEMP_UNDO, pending, sizeof pending));
  EXPECT_STREQ(pending, "");
  rmdir(undo.c_str());
  EXPECT_FALSE(MakePendingTempFile(TEMP_UNDO, pending, 8)) << "no room for the name";
}

// A pending file stays locked from its making to its commit or drop, its
// maker's descriptor closed or not, so that a sweep of leftovers (which
// passes over locked files) never takes one that is still to be used.
TEST_F(TempReplace, APendingFileStaysLockedUntilItIsUsed) {
  auto locked = [](const char* name) {
    int fd = open(name, O_RDONLY);
    if (fd < 0) return false;
    bool busy = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return busy;
  };
  char kept[TEMP_PENDING_NAME_SIZE], dropped[TEMP_PENDING_NAME_SIZE];
  int fd = -1;
  ASSERT_TRUE(MakePendingTempFile(TEMP_UNDO, kept, sizeof kept, &fd));
  close(fd);  // as SaveUndo does long before KeepUndo
  ASSERT_TRUE(MakePendingTempFile(TEMP_CLIPBOARD, dropped, sizeof dropped));
  EXPECT_TRUE(locked(kept));
  EXPECT_TRUE(locked(dropped));
  ASSERT_TRUE(CommitPendingTempFile(TEMP_UNDO, kept));
  EXPECT_FALSE(locked(TempName(TEMP_UNDO).c_str())) << "the lock went with the pending name";
  DropPendingTempFile(dropped);
}

}  // namespace
}  // namespace documenttest
