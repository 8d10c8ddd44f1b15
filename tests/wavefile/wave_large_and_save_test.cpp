// Files the program cannot hold whole (above 4 GB, or with sizes that
// wrapped past 4 GB), made as sparse files so no gigabytes reach the disk;
// and the writer's two forms: the user's document (a link followed, mode,
// owner and group kept, written in place when only the folder is closed,
// synced, every failure told) and the program's own files (0600).
#include <gtest/gtest.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <limits.h>

#include <algorithm>
#include <vector>

#include "platform/kernel/kernel.h"
#include "support/global_block.h"
#include "support/scratch_dir.h"
#include "wave_bytes.h"
#include "wavefile/WaveFile.h"

namespace {

using zt::Block;

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> out;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) out.push_back(e->d_name);
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A file of `size` bytes that begins with `head`; the rest is a hole.
bool Sparse(const std::string& path, const std::string& head, int64_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = write(fd, head.data(), head.size()) == (ssize_t)head.size() &&
            ftruncate(fd, (off_t)size) == 0;
  close(fd);
  return ok;
}

const int64_t k4G = 0x100000000LL;

// The header a writer without 64-bit sizes leaves for `dataBytes` of PCM:
// both sizes taken modulo 4 GB.
std::string WrappedHeader(int64_t dataBytes) {
  return "RIFF" + Le32((uint32_t)(36 + dataBytes)) + "WAVE" + Chunk("fmt ", Fmt16(1, 2, 44100, 16)) +
         "data" + Le32((uint32_t)dataBytes);
}

TEST(WaveTooLarge, RefusedWholeInsteadOfReadInPart) {
  ScratchDir dir;
  const std::string fmt = Chunk("fmt ", Fmt16(1, 1, 8000, 8));
  struct Case {
    const char* name;
    std::string head;
    int64_t size;
    WORD status;
  } cases[] = {
      // 4.5 GB of sound whose sizes wrapped: it claims its first 205 MB.
      {"wrapped 4.5 GB", WrappedHeader(4500000000LL - 44), 4500000000LL, WF_TOO_LARGE},
      // Consistent small sizes, but longer than any RIFF header can tell.
      {"past the RIFF limit", Riff(fmt + Chunk("data", Samples(100))), k4G + 100, WF_TOO_LARGE},
      // 4 GB and a few bytes, its data chunk ending gigabytes early.
      {"short data in 4 GB", "RIFF" + Le32(0xFFFFFFFC) + "WAVE" + fmt + Chunk("data", Samples(100)),
       k4G + 4, WF_TOO_LARGE},
      // The same size, the data running to the end: a whole 32-bit file.
      {"4 GB of data", "RIFF" + Le32(0xFFFFFFFC) + "WAVE" + fmt + "data" + Le32(0xFFFFFFFC - 4 - 24 - 8),
       k4G + 4, WF_OK},
      // The longest file a RIFF header can tell, and one byte more.
      {"the RIFF limit", "RIFF" + Le32(0xFFFFFFFF) + "WAVE" + fmt + "data" + Le32(0xFFFFFFFF - 36),
       k4G + 7, WF_OK},
      {"one byte past it", "RIFF" + Le32(0xFFFFFFFF) + "WAVE" + fmt + "data" + Le32(0xFFFFFFFF - 36),
       k4G + 8, WF_TOO_LARGE},
      // A tail after the data of 64 MB is still allowed, more is a wrap.
      {"64 MB of tail", "RIFF" + Le32(0xFFFFFFFC) + "WAVE" + fmt + "data" +
       Le32(0xFFFFFFFC - 36 - (64 << 20)), k4G + 4, WF_OK},
      {"a byte more", "RIFF" + Le32(0xFFFFFFFC) + "WAVE" + fmt + "data" +
       Le32(0xFFFFFFFC - 36 - (64 << 20) - 1), k4G + 4, WF_TOO_LARGE},
      // Under 4 GB a long tail after the data is no sign of wrapping.
      {"long tail under 4 GB", Riff(fmt + Chunk("data", Samples(100))), 0xFFFFFF00LL, WF_OK},
  };
  for (const Case& c : cases) {
    std::string path = dir / "big.wav";
    ASSERT_TRUE(Sparse(path, c.head, c.size)) << c.name;
    HGLOBAL f = 0, d = 0;
    DWORD fs = 0, ds = 0;
    EXPECT_EQ(ReadWaveFile(path.c_str(), &f, &fs, &d, &ds, WAVE_FORMAT_ONLY), c.status) << c.name;
    if (c.status != WF_OK) {
      EXPECT_EQ(f, 0) << c.name;
      EXPECT_EQ(ds, 0u) << c.name;
      // Reading the samples is refused the same way, before any block exists.
      EXPECT_EQ(ReadWaveFile(path.c_str(), &f, &fs, &d, &ds, 0), c.status) << c.name;
      EXPECT_EQ(d, 0) << c.name;
    }
    if (f) GlobalFree(f);
    unlink(path.c_str());
  }
}

class WaveSave : public ::testing::Test {
 protected:
  ScratchDir dir;
  HGLOBAL format = 0, data = 0;
  std::string pcm = Samples(200000);  // more than one buffer: several writes
  void SetUp() override {
    ResetDefaultRecordingFormat();
    format = Block(std::string((const char*)&DefaultRecordingFormat, 20));
    data = Block(pcm);
  }
  void TearDown() override {
    KernelFailWrite(0, 0);
    GlobalFree(format);
    GlobalFree(data);
  }
  WORD Save(const std::string& path) {
    return SaveWaveFile(path.c_str(), format, 20, data, 0, (DWORD)pcm.size(), FALSE);
  }
  std::string Written() const {
    return "RIFF" + Le32((uint32_t)(4 + 28 + 8 + pcm.size())) + "WAVE" + "fmt " + Le32(20) +
           std::string((const char*)&DefaultRecordingFormat, 20) + "data" +
           Le32((uint32_t)pcm.size()) + pcm;
  }
};

// The link stays a link; the file it leads to (through a chain, relative
// or absolute) gets the new contents.  The program's own writer still
// refuses a link at its names.
TEST_F(WaveSave, ALinkIsFollowedAndStaysALink) {
  ASSERT_EQ(mkdir((dir / "sounds").c_str(), 0755), 0);
  std::string real = dir / "sounds/real.wav";
  Spit(real, "old");
  ASSERT_EQ(symlink("sounds/real.wav", (dir / "near.wav").c_str()), 0);
  ASSERT_EQ(symlink((dir / "near.wav").c_str(), (dir / "far.wav").c_str()), 0);
  for (const char* name : {"near.wav", "far.wav"}) {
    Spit(real, "old");
    ASSERT_EQ(Save(dir / name), WF_OK) << name;
    EXPECT_EQ(Slurp(real), Written()) << name;
    struct stat st;
    ASSERT_EQ(lstat((dir / name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
  }
  EXPECT_EQ(Names(dir.path), (std::vector<std::string>{"far.wav", "near.wav", "sounds"}));
  EXPECT_EQ(Names(dir / "sounds"), (std::vector<std::string>{"real.wav"}));
  Spit(real, "old");
  EXPECT_EQ(WriteWaveFile((dir / "near.wav").c_str(), format, 20, data, 0, 10, FALSE), WF_CANNOT_OPEN);
  EXPECT_EQ(Slurp(real), "old");
  // A loop of links is no regular file.
  ASSERT_EQ(symlink("loop2", (dir / "loop1").c_str()), 0);
  ASSERT_EQ(symlink("loop1", (dir / "loop2").c_str()), 0);
  EXPECT_EQ(Save(dir / "loop1"), WF_CANNOT_OPEN);
  EXPECT_EQ(LastWaveWriteFault(), WWF_NOT_REGULAR);
}

// Mode, owner and group of the replaced file survive the rename (owner and
// group only where the user may set them: root in CI); new files get the
// usual permissions for a document, 0600 for the program's own.
TEST_F(WaveSave, PermissionsOwnerAndGroupAreKept) {
  std::string path = dir / "shared.wav";
  Spit(path, "old");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  bool root = geteuid() == 0;
  if (root) ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
  ASSERT_EQ(Save(path), WF_OK);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
  }
  mode_t old = umask(0);
  ASSERT_EQ(Save(dir / "new.wav"), WF_OK);
  ASSERT_EQ(WriteWaveFile((dir / "own.UND").c_str(), format, 20, data, 0, 10, FALSE), WF_OK);
  umask(027);
  ASSERT_EQ(Save(dir / "new027.wav"), WF_OK);
  umask(old);
  ASSERT_EQ(stat((dir / "new.wav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  ASSERT_EQ(stat((dir / "new027.wav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(stat((dir / "own.UND").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Every write of a save failing in turn (the 1st, 2nd, ... transfer or
// the flush to the disk): the file that was there stays byte for byte,
// no temporary is left, and the reason is the error's.
TEST_F(WaveSave, AWriteFailingAnywhereLeavesTheTargetUnchanged) {
  std::string path = dir / "take.wav";
  const std::string before = Samples(777);
  struct Error {
    int error;
    WORD fault;
  } errors[] = {{ENOSPC, WWF_DISK_FULL}, {EDQUOT, WWF_DISK_FULL}, {EIO, WWF_DEVICE},
                {EFBIG, WWF_TOO_BIG},    {EROFS, WWF_READ_ONLY},  {EACCES, WWF_PERMISSION}};
  for (const Error& e : errors) {
    int failures = 0;
    for (int n = 1; n < 100; n++) {
      Spit(path, before);
      KernelFailWrite(n, e.error);
      WORD rc = Save(path);
      KernelFailWrite(0, 0);
      if (rc == WF_OK) break;
      failures++;
      EXPECT_EQ(Slurp(path), before) << strerror(e.error) << " at write " << n;
      EXPECT_EQ(LastWaveWriteFault(), e.fault) << strerror(e.error) << " at write " << n;
      EXPECT_EQ(Names(dir.path), std::vector<std::string>{"take.wav"}) << "at write " << n;
    }
    // Headers, samples, the pad and size fields, the flush to the disk.
    EXPECT_GE(failures, 3) << strerror(e.error);
    EXPECT_EQ(Slurp(path), Written()) << strerror(e.error);
    EXPECT_EQ(LastWaveWriteFault(), WWF_NONE);
  }
}

// The program's own files go through the same transfers but are not
// flushed to the disk (they are thrown away at the end); a document is,
// before its rename: one failure point more.
TEST_F(WaveSave, ADocumentReachesTheDiskBeforeItsRename) {
  auto failurePoints = [&](bool document) {
    std::string path = dir / (document ? "doc.wav" : "own.UND");
    int failures = 0;
    for (int n = 1; n < 100; n++) {
      KernelFailWrite(n, EIO);
      WORD rc = document ? Save(path)
                         : WriteWaveFile(path.c_str(), format, 20, data, 0, (DWORD)pcm.size(), FALSE);
      KernelFailWrite(0, 0);
      if (rc == WF_OK) break;
      failures++;
    }
    return failures;
  };
  int own = failurePoints(false);
  EXPECT_GE(own, 3);
  EXPECT_EQ(failurePoints(true), own + 1);
}

// The same with a real file-size limit in a child process.
TEST_F(WaveSave, AFileSizeLimitLeavesTheTargetUnchanged) {
  std::string path = dir / "take.wav";
  Spit(path, "the user's take");
  for (rlim_t limit : {(rlim_t)30, (rlim_t)5000, (rlim_t)199999}) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit rl = {limit, limit};
      if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(100);
      WORD rc = Save(path);
      _exit(rc * 16 + LastWaveWriteFault());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status) / 16, WF_OK) << limit;
    EXPECT_EQ(WEXITSTATUS(status) % 16, WWF_TOO_BIG) << limit;
    EXPECT_EQ(Slurp(path), "the user's take") << limit;
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{"take.wav"}) << limit;
  }
}

// A folder that takes no new file: a file there that the user may write is
// written in place (the same file, no temporary); one the user may not
// write stays and the reason is told, also in a folder open to all.  Run
// as another user when root.
TEST_F(WaveSave, AClosedFolderStillLetsAWritableFileBeSaved) {
  ASSERT_EQ(mkdir((dir / "closed").c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  std::string open = dir / "closed/open.wav", shut = dir / "closed/shut.wav";
  Spit(open, std::string(300000, 'x'));  // longer than the new file: the rest is cut off
  Spit(shut, "shut");
  ASSERT_EQ(mkdir((dir / "open").c_str(), 0777), 0);
  ASSERT_EQ(chmod((dir / "open").c_str(), 0777), 0);
  std::string theirs = dir / "open/theirs.wav";
  Spit(theirs, "theirs");
  ASSERT_EQ(chmod(theirs.c_str(), 0444), 0);
  std::string limited = dir / "closed/limited.wav";
  Spit(limited, "limited");
  ASSERT_EQ(chmod(limited.c_str(), 0666), 0);
  ASSERT_EQ(chmod(open.c_str(), 0666), 0);
  ASSERT_EQ(chmod(shut.c_str(), 0644), 0);
  bool root = geteuid() == 0;
  if (!root) ASSERT_EQ(chmod((dir / "closed").c_str(), 0555), 0);
  struct stat st;
  ASSERT_EQ(stat(open.c_str(), &st), 0);
  ino_t inode = st.st_ino;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    if (!root && chmod(shut.c_str(), 0444) != 0) _exit(101);
    WORD a = Save(open);
    // In a folder open to all, a file the user may not write is not
    // replaced by a new one either.
    if (Save(theirs) != WF_CANNOT_OPEN || LastWaveWriteFault() != WWF_PERMISSION) _exit(104);
    WORD b = Save(shut);
    WORD fault = LastWaveWriteFault();
    // Written in place, the file would be cut short by a size limit: the
    // limit is checked first and the file stays.
    struct rlimit rl = {100000, 100000};
    signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(102);
    if (Save(limited) != WF_CANNOT_OPEN || LastWaveWriteFault() != WWF_TOO_BIG) _exit(103);
    _exit(a * 64 + b * 8 + fault);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  chmod((dir / "closed").c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  int code = WEXITSTATUS(status);
  EXPECT_EQ(code / 64, WF_OK);
  EXPECT_EQ(code / 8 % 8, WF_CANNOT_OPEN);
  EXPECT_EQ(code % 8, WWF_PERMISSION);
  EXPECT_EQ(Slurp(open), Written());
  ASSERT_EQ(stat(open.c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(Slurp(shut), "shut");
  EXPECT_EQ(Slurp(limited), "limited");
  EXPECT_EQ(Slurp(theirs), "theirs");
  EXPECT_EQ(Names(dir / "open"), std::vector<std::string>{"theirs.wav"});
  EXPECT_EQ(Names(dir / "closed"),
            (std::vector<std::string>{"limited.wav", "open.wav", "shut.wav"}));
}

// A real full disk: a small file system of its own (a tmpfs in a mount
// namespace of a child, skipped where the system allows neither).  A save
// that runs out of room keeps the file; one written in place (the folder
// closed to the user) finds the lack of room before it touches the file.
TEST_F(WaveSave, ARealFullDiskKeepsTheFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a file system of its own";
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  std::string small = dir / "small";
  ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", small.c_str(), "tmpfs", 0, "size=512k,mode=0755") != 0)
      _exit(200);
    std::string open = small + "/open.wav", closed = small + "/closed";
    std::string inPlace = closed + "/take.wav";
    const std::string old = Samples(100000);
    Spit(open, old);
    if (mkdir(closed.c_str(), 0755) != 0) _exit(201);
    Spit(inPlace, old);
    chmod(inPlace.c_str(), 0666);
    // Leave about 50 KB free: less than the 200 KB a new file needs and
    // the 100 KB more the file written in place needs.
    std::string filler = small + "/filler";
    Spit(filler, std::string(512 * 1024 - 2 * 100000 - 50 * 1024, (char)0x66));
    int bad = 0;
    if (Save(open) != WF_OK && LastWaveWriteFault() == WWF_DISK_FULL) {
      if (Slurp(open) != old) bad |= 2;
    } else {
      bad |= 1;
    }
    if (Names(small) != std::vector<std::string>{"closed", "filler", "open.wav"}) bad |= 4;
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(202);
    if (Save(inPlace) != WF_CANNOT_OPEN || LastWaveWriteFault() != WWF_DISK_FULL) bad |= 8;
    if (Slurp(inPlace) != old) bad |= 16;
    _exit(bad);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 200) GTEST_SKIP() << "no file system of its own here";
  // 1: the save did not fail as a full disk, 2: the file changed, 4: a
  // temporary was left, 8: the in-place save did not refuse, 16: it wrote.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// What is not a plain file is never replaced, and a name too long for a
// temporary beside it is still saved.
TEST_F(WaveSave, NotARegularFileAndLongNames) {
  ASSERT_EQ(mkdir((dir / "folder.wav").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir / "pipe.wav").c_str(), 0644), 0);
  for (const char* name : {"folder.wav", "pipe.wav"}) {
    EXPECT_EQ(Save(dir / name), WF_CANNOT_OPEN) << name;
    EXPECT_EQ(LastWaveWriteFault(), WWF_NOT_REGULAR) << name;
  }
  EXPECT_EQ(Names(dir.path), (std::vector<std::string>{"folder.wav", "pipe.wav"}));
  EXPECT_EQ(Save(dir / "no/such/folder.wav"), WF_CANNOT_OPEN);
  EXPECT_EQ(LastWaveWriteFault(), WWF_NO_FOLDER);
  std::string longName = std::string(NAME_MAX - 4, 'n') + ".wav";
  Spit(dir / longName, "old");
  ASSERT_EQ(Save(dir / longName), WF_OK);
  EXPECT_EQ(Slurp(dir / longName), Written());
}

}  // namespace
