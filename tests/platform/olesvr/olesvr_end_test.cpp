// The server ends while its container is still sending: the library's
// reader is busy taking requests off the socket when the program revokes
// the server, the platform shuts down, or the library is reset.  Each way
// the reader is stopped and joined before the call returns, the
// container sees the connection close, and nothing hangs; under
// ThreadSanitizer (`make tsan`) no race is reported.  Many rounds, since
// a race at the end shows only now and then.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/olesvr/ole.h"
#include "platform/olesvr/olesvr_fakes.h"
#include "platform/olesvr/olesvr_internal.h"
#include "platform/olesvr/olewire.h"
#include "platform/registry/registry.h"
#include "support/harness.h"
#include "support/scratch_dir.h"

namespace {

using namespace olefakes;

// The threads this process runs now, as the kernel counts them: one
// number read at once (a listing of /proc/self/task can skip an entry
// while another thread exits, and count one too few).
int Threads() {
  FILE* f = fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  int n = -1;
  while (fgets(line, sizeof line, f))
    if (strncmp(line, "Threads:", 8) == 0) n = atoi(line + 8);
  fclose(f);
  return n;
}

// The count once it is down to `want`, or what it is after 2 s: a thread
// just joined may still be listed for a moment while the kernel lets go
// of it.
int ThreadsSettledTo(int want) {
  int n = Threads();
  for (int waited = 0; n > want && waited < 2000; waited++) {
    poll(nullptr, 0, 1);
    n = Threads();
  }
  return n;
}

// A container that sends requests as fast as the socket takes them and
// reads every reply, until the server's end goes away.  Its two threads
// then wait to be let go, so that the test knows how many threads are
// its own while it counts.
struct Flood {
  int fd = -1;
  std::thread writer, reader;
  std::atomic<long> sent{0};
  std::atomic<bool> writerDone{false}, readerDone{false}, letGo{false};
  void Linger() {
    while (!letGo) poll(nullptr, 0, 1);
  }

  void Start(int peer) {
    fd = peer;
    OleMsg m;
    m.kind = OLEMSG_OBJ_ENUMFORMATS;
    std::vector<uint8_t> one = OleWireEncode(m);
    writer = std::thread([this, one] {
      for (;;) {
        ssize_t n = send(fd, one.data(), one.size(), MSG_NOSIGNAL);
        if (n != (ssize_t)one.size()) break;
        sent++;
      }
      writerDone = true;
      Linger();
    });
    reader = std::thread([this] {
      char buf[4096];
      while (read(fd, buf, sizeof buf) > 0) {
      }
      readerDone = true;
      Linger();
    });
  }
  // Both ends seen closed within the time.  Once the server has let go,
  // each blocked call returns: a write with EPIPE, a read with the end of
  // the stream.
  bool EndedWithin(int ms) {
    for (int waited = 0; waited < ms && !(writerDone && readerDone); waited += 10) poll(nullptr, 0, 10);
    return writerDone && readerDone;
  }
  void Join() {
    shutdown(fd, SHUT_RDWR);  // does not hang the test when the server failed to let go
    letGo = true;
    writer.join();
    reader.join();
    close(fd);
  }
};

class OleServerEndTest : public zt::UiTest {
 protected:
  void SetUp() override {
    zt::UiTest::SetUp();
    OleServerResetForTests();
    dir_ = scratch_.path;
    ASSERT_FALSE(dir_.empty());
    setenv("ZELWAVE_REGISTRY", (dir_ + "/registry").c_str(), 1);
    ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "ZELWV\\protocol\\StdFileEditing\\server", REG_SZ,
                          "/usr/bin/zelwave", 16),
              ERROR_SUCCESS);
    g_fake = &fake_;
  }
  void TearDown() override {
    OleServerResetForTests();
    g_fake = nullptr;
    unsetenv("ZELWAVE_OLE_FD");
    zt::UiTest::TearDown();
  }
  // A new server connected to a flooding container; returns once the
  // library has replies going out and requests still coming in.
  void StartBusy(Flood* flood) {
    fake_ = Fake();
    fake_.server.lpvtbl = &g_srvVtbl;
    fake_.doc.lpvtbl = &g_docVtbl;
    fake_.object.lpvtbl = &g_objVtbl;
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    setenv("ZELWAVE_OLE_FD", std::to_string(sv[1]).c_str(), 1);
    ASSERT_EQ(OleRegisterServer("ZELWV", &fake_.server, &fake_.serverHandle, ZEL_HINSTANCE, 0),
              OLE_OK);
    flood->Start(sv[0]);
    for (int served = 0; served < 5;) {
      ASSERT_TRUE(OleServerWaitQueued(5000)) << "the container's requests do not arrive";
      BOOL more = FALSE;
      OleUnblockServer(fake_.serverHandle, &more);
      served++;
    }
    long now = flood->sent.load();
    while (flood->sent.load() < now + 5) std::this_thread::yield();  // still sending
  }
  bool Released() {
    for (const std::string& c : fake_.calls)
      if (c == "ServerRelease") return true;
    return false;
  }
  Fake fake_;
  ScratchDir scratch_;
  std::string dir_;
};

enum EndBy { kRevoke, kPlatformShutdown, kReset };

TEST_F(OleServerEndTest, ASendingContainerNeitherRacesNorHangsTheEnd) {
  struct Case {
    const char* what;
    EndBy by;
  } cases[] = {{"the program revokes the server", kRevoke},
               {"the platform shuts down", kPlatformShutdown},
               {"the library is reset", kReset}};
  const int kRounds = 100;
  // A sanitizer starts a helper thread of its own with the first thread.
  std::thread([] {}).join();
  int base = Threads();
  for (int i = 0; i < 50; i++) {  // the least seen: that one's exit is behind us
    poll(nullptr, 0, 1);
    base = std::min(base, Threads());
  }
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    for (int round = 0; round < kRounds; round++) {
      ASSERT_EQ(ThreadsSettledTo(base), base) << "round " << round << ": threads left behind";
      Flood flood;
      StartBusy(&flood);
      if (HasFatalFailure()) return;
      switch (k.by) {
        case kRevoke: {
          LHSERVER h = fake_.serverHandle;
          fake_.serverHandle = 0;
          ASSERT_EQ(OleRevokeServer(h), OLE_WAIT_FOR_RELEASE);
          // The program's wait loop: every queued request, then the release.
          for (int i = 0; !Released(); i++) {
            ASSERT_LT(i, 10000000) << "the release never came";
            BOOL more = FALSE;
            OleUnblockServer(h, &more);
          }
          EXPECT_FALSE(OleServerConnected());
          break;
        }
        case kPlatformShutdown:
          PlatformShutdown();
          ASSERT_TRUE(PlatformInitWith("headless"));
          break;
        case kReset:
          OleServerResetForTests();
          break;
      }
      // The library's reader has been stopped: only the container's two
      // threads are more than before.
      int now = ThreadsSettledTo(base + 2);
      bool ended = flood.EndedWithin(10000);
      flood.Join();
      ASSERT_EQ(now, base + 2) << "round " << round << ": the library's reader still runs";
      ASSERT_TRUE(ended) << "round " << round << ": the connection stayed open";
      OleServerResetForTests();
      zt::Start();
    }
  }
}

}  // namespace
