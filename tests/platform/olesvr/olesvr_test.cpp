// The embedding library: the wire codec, and the server side driven over
// a real socketpair by a container speaking the wire protocol, with the
// program's method tables replaced by recording fakes.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/olesvr/ole.h"
#include "platform/olesvr/olesvr_internal.h"
#include "platform/olesvr/olewire.h"
#include "platform/registry/registry.h"
#include "support/harness.h"
#include "platform/olesvr/olesvr_fakes.h"
#include "support/scratch_dir.h"

namespace {

// ---- The codec --------------------------------------------------------------

OleMsg Sample() {
  OleMsg m;
  m.kind = OLEMSG_OBJ_SETDATA;
  m.seq = 77;
  // Negative numbers here and in rect, and the full 32 bits in b, show whether signs and high bits
  // survive the wire.
  m.status = -3;
  m.a = 1;
  m.b = 0xFFFFFFFF;
  m.c = 9;
  m.rect[0] = -1;
  m.rect[3] = 400;
  m.s1 = "Native";
  m.s2 = "";
  m.s3 = "C:\\DOCS\\MEMO.WRI";
  // The zero byte in the middle shows that data goes by its length and does not end at a NUL.
  m.data = {'R', 'I', 'F', 'F', 0, 1, 2};
  return m;
}

TEST(OleWire, RoundTripKeepsEveryField) {
  OleMsg m = Sample();
  std::vector<uint8_t> b = OleWireEncode(m);
  // The message starts with an 8-byte length that the body decoder does not take. Without this
  // check a shorter result would make size() - 8 wrap around.
  ASSERT_GT(b.size(), 8u);
  OleMsg d;
  ASSERT_TRUE(OleWireDecodeBody(b.data() + 8, b.size() - 8, &d));
  EXPECT_EQ(d.kind, m.kind);
  EXPECT_EQ(d.seq, 77u);
  EXPECT_EQ(d.status, -3);
  EXPECT_EQ(d.b, 0xFFFFFFFFu);
  EXPECT_EQ(d.rect[0], -1);
  EXPECT_EQ(d.rect[3], 400);
  EXPECT_EQ(d.s1, "Native");
  EXPECT_EQ(d.s3, "C:\\DOCS\\MEMO.WRI");
  EXPECT_EQ(d.data, m.data);
}

TEST(OleWire, DecoderRefusesMalformedBodies) {
  // Each case below starts from this good message and spoils one thing, so a refusal can be put
  // down to that one change.
  std::vector<uint8_t> good = OleWireEncode(Sample());
  std::vector<uint8_t> body(good.begin() + 8, good.end());
  // Offsets in the body: kind 0, numbers 1..36, s1 length at 37.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  {
    auto b = body;
    b[0] = 0xEE;
    cases.push_back({"unknown kind", b});
  }
  cases.push_back({"empty", {}});
  // 20 bytes end inside the number fields, which run up to offset 36.
  cases.push_back({"cut in the numbers", std::vector<uint8_t>(body.begin(), body.begin() + 20)});
  cases.push_back({"cut in the data", std::vector<uint8_t>(body.begin(), body.end() - 1)});
  {
    auto b = body;
    b.push_back(0);
    cases.push_back({"bytes left over", b});
  }
  {
    auto b = body;
    // The two bytes make a length of at least 65535, while the whole body is under 100 bytes.
    b[37] = 0xFF;
    b[38] = 0xFF;
    cases.push_back({"string longer than the body", b});
  }
  {
    auto b = body;
    b[37 + 4] = 0;  // a NUL inside "Native"
    cases.push_back({"NUL inside a string", b});
  }
  {
    // Built by the encoder, so its lengths agree with its contents and the string limit alone is
    // what refuses it.
    OleMsg big = Sample();
    big.s2.assign(OLEWIRE_MAX_STRING + 1, 'x');
    auto e = OleWireEncode(big);
    cases.push_back({"string over the limit", std::vector<uint8_t>(e.begin() + 8, e.end())});
  }
  for (const Case& c : cases) {
    OleMsg out;
    EXPECT_FALSE(OleWireDecodeBody(c.bytes.data(), c.bytes.size(), &out)) << c.what;
  }
}

TEST(OleWire, ReaderNeverTrustsAClaimedLength) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // Claims 1 TB, sends 10 bytes and hangs up.
  uint8_t claim[8] = {0, 0, 0, 0, 0, 1, 0, 0};
  ASSERT_EQ(write(sv[1], claim, 8), 8);
  ASSERT_EQ(write(sv[1], "0123456789", 10), 10);
  // With the writing end closed, the reader meets the end of the stream instead of waiting for the
  // rest.
  close(sv[1]);
  OleMsg m;
  // The limit of 2^44 lies above the claimed 2^40 bytes, so it is the stream ending early, not the
  // limit, that makes this fail.
  EXPECT_EQ(OleWireRead(sv[0], &m, (uint64_t)1 << 44), -1);
  close(sv[0]);

  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  std::vector<uint8_t> b = OleWireEncode(Sample());
  ASSERT_EQ(write(sv[1], b.data(), b.size()), (ssize_t)b.size());
  EXPECT_EQ(OleWireRead(sv[0], &m, 16), -1) << "a body above the limit is refused";
  close(sv[0]);
  close(sv[1]);
}

// ---- The server side ----------------------------------------------------------

using namespace olefakes;

// Plays the container and the program in one thread. The test holds one end of a socketpair in
// peer_, the library reads the other, and its requests wait in a queue until Serve hands them to
// the fake's methods. A test that needs a connection calls RegisterWithContainer first and then
// usually talks through Call.
class OleServerTest : public zt::UiTest {
 protected:
  void SetUp() override {
    zt::UiTest::SetUp();
    // The library's state outlives a test, so each one starts and ends with a reset.
    OleServerResetForTests();
    dir_ = scratch_.path;
    ASSERT_FALSE(dir_.empty());
    // A registry file of the test's own keeps class entries from one test out of the next.
    setenv("ZELWAVE_REGISTRY", (dir_ + "/registry").c_str(), 1);
    fake_.server.lpvtbl = &g_srvVtbl;
    fake_.doc.lpvtbl = &g_docVtbl;
    fake_.object.lpvtbl = &g_objVtbl;
    g_fake = &fake_;
  }
  void TearDown() override {
    if (peer_ >= 0) close(peer_);
    OleServerResetForTests();
    // Cleared only after the reset, so that a method called during it would still find the fake.
    g_fake = nullptr;
    unsetenv("ZELWAVE_OLE_FD");
    zt::UiTest::TearDown();
  }
  void RegisterClass() {
    ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "ZELWV\\protocol\\StdFileEditing\\server", REG_SZ,
                          "/usr/bin/zelwave", 16),
              ERROR_SUCCESS);
  }
  // Registers with a container connected through a socketpair.
  void RegisterWithContainer() {
    RegisterClass();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    peer_ = sv[0];
    // The library learns its end of the pair from this variable, as a decimal descriptor number,
    // so it must be set before the registration.
    setenv("ZELWAVE_OLE_FD", std::to_string(sv[1]).c_str(), 1);
    ASSERT_EQ(OleRegisterServer("ZELWV", &fake_.server, &fake_.serverHandle, ZEL_HINSTANCE, 0),
              OLE_OK);
    EXPECT_EQ(getenv("ZELWAVE_OLE_FD"), nullptr) << "the descriptor is not passed on";
  }
  // Sends a request and runs the server until its reply arrives.
  OleMsg Call(OleMsg m) {
    // A number of its own for each request lets the loop below tell its reply from anything else
    // that arrives.
    m.seq = ++seq_;
    EXPECT_TRUE(OleWriteMsg(peer_, m));
    for (int i = 0; i < 100; i++) {
      OleMsg r;
      // Looks without waiting, and before serving, since a reply may already be there.
      if (Readable(0) && ReadPeer(&r)) {
        if (r.kind == OLEMSG_REPLY && r.seq == m.seq) return r;
        // Notices can arrive ahead of the reply; they are set aside rather than lost.
        notices_.push_back(r);
        continue;
      }
      // Either a request has reached the queue or an answer is already on the socket; five seconds
      // with neither fails the test.
      EXPECT_TRUE(OleServerWaitQueued(5000) || Readable(0));
      Serve();
    }
    ADD_FAILURE() << "no reply to kind " << (int)m.kind;
    return OleMsg();
  }
  // Hands what has arrived to the methods, the way the program's wait
  // loop does, then lets the message loop run.
  void Serve() {
    // One call does not have to empty the queue, so the loop goes on until the library says that
    // nothing more is waiting.
    BOOL more = TRUE;
    while (more) OleUnblockServer(fake_.serverHandle, &more);
    zt::RunUntilIdle();
  }
  bool Readable(int ms) {
    struct pollfd p = {peer_, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
  }
  // Only a result of 1 is a whole message. Bodies over 1 MiB are refused, so larger replies have
  // to be read from peer_ directly.
  bool ReadPeer(OleMsg* m) { return OleWireRead(peer_, m, 1 << 20) == 1; }
  static OleMsg Req(uint8_t kind, const char* s1 = "", const char* s2 = "") {
    OleMsg m;
    m.kind = kind;
    m.s1 = s1;
    m.s2 = s2;
    return m;
  }

  Fake fake_;
  ScratchDir scratch_;
  std::string dir_;
  // -1 while there is no connection, which TearDown checks before closing it.
  int peer_ = -1;
  uint32_t seq_ = 0;
  std::vector<OleMsg> notices_;
};

TEST_F(OleServerTest, AnUnregisteredClassAnswers20UntilItsEntriesExist) {
  LHSERVER h = 0;
  EXPECT_EQ(OleRegisterServer("ZELWV", &fake_.server, &h, ZEL_HINSTANCE, 0), OLE_ERROR_CLASS);
  RegisterClass();
  // The same call now succeeds, so the earlier refusal was not remembered.
  EXPECT_EQ(OleRegisterServer("ZELWV", &fake_.server, &h, ZEL_HINSTANCE, 0), OLE_OK);
  EXPECT_NE(h, 0u);
}

TEST_F(OleServerTest, RevokesWithoutAContainerFinishThroughTheQueue) {
  RegisterClass();
  ASSERT_EQ(OleRegisterServer("ZELWV", &fake_.server, &fake_.serverHandle, ZEL_HINSTANCE, 0),
            OLE_OK);
  LHSERVERDOC doc = 0;
  ASSERT_EQ(OleRegisterServerDoc(fake_.serverHandle, "(Untitled)", &fake_.doc, &doc), OLE_OK);

  EXPECT_EQ(OleRevokeServerDoc(doc), OLE_WAIT_FOR_RELEASE);
  EXPECT_TRUE(fake_.calls.empty()) << "the Release comes later, not inside the revoke";
  BOOL more = TRUE;
  OleUnblockServer(fake_.serverHandle, &more);
  // One call was enough: the release was the only thing waiting.
  EXPECT_FALSE(more);
  ASSERT_EQ(fake_.calls, std::vector<std::string>{"DocRelease"});

  LHSERVER h = fake_.serverHandle;
  // Cleared before the revoke, as the program does, so that the fake's release does not start a
  // second one.
  fake_.serverHandle = 0;
  EXPECT_EQ(OleRevokeServer(h), OLE_WAIT_FOR_RELEASE);
  zt::RunUntilIdle();  // the message loop alone finishes it
  EXPECT_EQ(fake_.calls.back(), "ServerRelease");
  EXPECT_EQ(OleRevokeServer(h), OLE_ERROR_HANDLE) << "revoked for good";
}

TEST_F(OleServerTest, AContainerDrivesTheMethodsAndGetsTheData) {
  RegisterWithContainer();
  OleMsg hello = Req(OLEMSG_HELLO);
  hello.a = OLEWIRE_VERSION;
  EXPECT_EQ(Call(hello).status, OLE_OK);
  // The library calls the table's Edit, which the fake logs as "Create".
  EXPECT_EQ(Call(Req(OLEMSG_SRV_EDIT, "ZELWV", "Sound in MEMO")).status, OLE_OK);
  EXPECT_EQ(Call(Req(OLEMSG_DOC_SETHOSTNAMES, "Write", "C:\\DOCS\\MEMO.WRI")).status, OLE_OK);
  EXPECT_EQ(Call(Req(OLEMSG_DOC_GETOBJECT, "WAVEOBJECT")).status, OLE_OK);

  OleMsg q = Call(Req(OLEMSG_OBJ_QUERYPROTOCOL, "StdFileEditing"));
  // The answer is a yes or no in `a`: 1 when the object returned an interface pointer, 0 for the
  // protocol it does not know.
  EXPECT_EQ(q.a, 1u);
  EXPECT_EQ(Call(Req(OLEMSG_OBJ_QUERYPROTOCOL, "StdExecute")).a, 0u);

  OleMsg set = Req(OLEMSG_OBJ_SETDATA, "Native");
  set.data = {1, 2, 3, 4, 5};
  EXPECT_EQ(Call(set).status, OLE_OK);
  EXPECT_EQ(fake_.setData, set.data);

  OleMsg get = Call(Req(OLEMSG_OBJ_GETDATA, "Native"));
  EXPECT_EQ(get.status, OLE_OK);
  EXPECT_EQ(std::string(get.data.begin(), get.data.end()), "WAVE");
  // The fake refuses this format before logging, so the list at the end gains no entry from it.
  EXPECT_EQ(Call(Req(OLEMSG_OBJ_GETDATA, "Unknown Format")).status, OLE_ERROR_FORMAT);

  OleMsg e1 = Call(Req(OLEMSG_OBJ_ENUMFORMATS));
  EXPECT_EQ(e1.s1, "Native") << "registered formats travel by name";
  // Naming the last format asks for the one after it; the empty name above asked for the first.
  OleMsg e2 = Req(OLEMSG_OBJ_ENUMFORMATS, "Native");
  OleMsg e2r = Call(e2);
  // A predefined format has no name to send, so its number goes in `a` and the string stays empty.
  EXPECT_EQ(e2r.a, (uint32_t)CF_METAFILEPICT);
  EXPECT_TRUE(e2r.s1.empty());

  OleMsg verb = Req(OLEMSG_OBJ_DOVERB);
  verb.a = 7;
  EXPECT_EQ(Call(verb).status, OLE_ERROR_DOVERB);

  // The program tells its client the object closed: the data goes along.
  ASSERT_NE(fake_.client, nullptr);
  // The library fetches the data from the object for this notice, which accounts for the second
  // "GetData Native" at the end.
  fake_.client->lpvtbl->CallBack(fake_.client, OLE_CLOSED, &fake_.object);
  OleMsg n;
  ASSERT_TRUE(Readable(5000) && ReadPeer(&n));
  EXPECT_EQ(n.kind, OLEMSG_NOTIFY);
  EXPECT_EQ(n.a, (uint32_t)OLE_CLOSED);
  EXPECT_EQ(std::string(n.data.begin(), n.data.end()), "WAVE");

  std::vector<std::string> want = {"Create ZELWV Sound in MEMO",
                                   "SetHostNames Write C:\\DOCS\\MEMO.WRI",
                                   "GetObject WAVEOBJECT", "SetData", "GetData Native",
                                   "GetData Native"};
  EXPECT_EQ(fake_.calls, want);
}

TEST_F(OleServerTest, SavedAnswers52WhenTheClientUpdatesOnlyOnClose) {
  RegisterWithContainer();
  OleMsg hello = Req(OLEMSG_HELLO);
  hello.a = OLEWIRE_VERSION;
  // Apart from this flag the exchange is the same as in the next test, where the save does reach
  // the container.
  hello.b = OLEWIRE_UPDATE_ON_CLOSE;
  ASSERT_EQ(Call(hello).status, OLE_OK);
  ASSERT_EQ(Call(Req(OLEMSG_SRV_EDIT, "ZELWV", "x")).status, OLE_OK);
  ASSERT_EQ(Call(Req(OLEMSG_DOC_GETOBJECT, "")).status, OLE_OK);
  EXPECT_EQ(OleSavedServerDoc(fake_.docHandle), OLE_ERROR_CANT_UPDATE_CLIENT);
}

TEST_F(OleServerTest, SavedSendsTheDataToAClientThatTakesUpdates) {
  RegisterWithContainer();
  OleMsg hello = Req(OLEMSG_HELLO);
  hello.a = OLEWIRE_VERSION;
  ASSERT_EQ(Call(hello).status, OLE_OK);
  ASSERT_EQ(Call(Req(OLEMSG_SRV_EDIT, "ZELWV", "x")).status, OLE_OK);
  ASSERT_EQ(Call(Req(OLEMSG_DOC_GETOBJECT, "")).status, OLE_OK);
  EXPECT_EQ(OleSavedServerDoc(fake_.docHandle), OLE_OK);
  OleMsg n;
  ASSERT_TRUE(Readable(5000) && ReadPeer(&n));
  EXPECT_EQ(n.a, (uint32_t)OLE_SAVED);
  EXPECT_EQ(n.b, 1u);
  // The four bytes "WAVE" that the fake hands out.
  EXPECT_EQ(n.data.size(), 4u);
}

TEST_F(OleServerTest, AMalformedMessageClosesTheConnectionWithoutTouchingTheDocument) {
  RegisterWithContainer();
  OleMsg hello = Req(OLEMSG_HELLO);
  hello.a = OLEWIRE_VERSION;
  ASSERT_EQ(Call(hello).status, OLE_OK);
  ASSERT_EQ(Call(Req(OLEMSG_SRV_EDIT, "ZELWV", "x")).status, OLE_OK);
  ASSERT_EQ(Call(Req(OLEMSG_DOC_GETOBJECT, "")).status, OLE_OK);
  // Emptied so that the checks below can count from the first call after the bad message.
  fake_.calls.clear();

  // A SetData whose data length runs past the body.
  OleMsg set = Req(OLEMSG_OBJ_SETDATA, "Native");
  set.data = {1, 2, 3};
  std::vector<uint8_t> b = OleWireEncode(set);
  // The three data bytes come last, so size() - 4 is the last byte of the length before them. The
  // length of the whole message stays right, so the body arrives complete and its decoding is what
  // fails.
  b[b.size() - 4] = 0x7F;  // inside the data length field
  ASSERT_EQ(write(peer_, b.data(), b.size()), (ssize_t)b.size());

  OleMsg err;
  // The error reply can be read before Serve has run, so it does not depend on the program
  // handling its queue.
  ASSERT_TRUE(Readable(5000) && ReadPeer(&err));
  EXPECT_EQ(err.kind, OLEMSG_REPLY);
  EXPECT_EQ(err.status, OLE_ERROR_PROTOCOL);
  // The disconnect waits in the queue like a request; the object and the server are let go only
  // when Serve takes it.
  ASSERT_TRUE(OleServerWaitQueued(5000));
  Serve();
  EXPECT_FALSE(OleServerConnected());
  for (const std::string& c : fake_.calls) EXPECT_NE(c, "SetData");
  // The container is gone: the object and then the server are released.
  ASSERT_GE(fake_.calls.size(), 2u);
  EXPECT_EQ(fake_.calls[0], "ObjRelease");
  EXPECT_EQ(fake_.calls[1], "ServerRelease");
  char c;
  EXPECT_LE(read(peer_, &c, 1), 0) << "the server's end is closed";
}

TEST_F(OleServerTest, TheContainerLettingGoReleasesTheServer) {
  RegisterWithContainer();
  OleMsg hello = Req(OLEMSG_HELLO);
  hello.a = OLEWIRE_VERSION;
  ASSERT_EQ(Call(hello).status, OLE_OK);
  // Keeps the fake from starting a revoke, so that the log shows just the release brought by the
  // container's goodbye.
  fake_.revokeOnRelease = false;
  OleMsg bye = Req(OLEMSG_BYE);
  // Written directly and not through Call, which would wait for a reply.
  ASSERT_TRUE(OleWriteMsg(peer_, bye));
  ASSERT_TRUE(OleServerWaitQueued(5000));
  Serve();
  // No object was opened, so there is no ObjRelease before it.
  EXPECT_EQ(fake_.calls, std::vector<std::string>{"ServerRelease"});
  EXPECT_FALSE(OleServerConnected());
}

// A window of the test's own that counts its paints.
int g_paints = 0;
LRESULT CountPaints(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    // Beginning and ending the paint marks the window as valid; without it WM_PAINT would keep
    // coming and the message loop would not become idle.
    BeginPaint(h, &ps);
    EndPaint(h, &ps);
    g_paints++;
    return 0;
  }
  return DefWindowProc(h, msg, w, l);
}

TEST_F(OleServerTest, AContainerThatStopsReadingIsHungUpOnPastTheBound) {
  // The time limit is set far off so that the number of waiting bytes, 1 MiB, is what ends the
  // connection here.
  OleServerSetSendLimitsForTests(1u << 20, 60000);
  RegisterWithContainer();
  OleMsg hello = Req(OLEMSG_HELLO);
  hello.a = OLEWIRE_VERSION;
  ASSERT_EQ(Call(hello).status, OLE_OK);
  ASSERT_EQ(Call(Req(OLEMSG_SRV_EDIT, "ZELWV", "x")).status, OLE_OK);
  ASSERT_EQ(Call(Req(OLEMSG_DOC_GETOBJECT, "")).status, OLE_OK);
  fake_.calls.clear();
  fake_.native.assign(100000, 7);
  zt::RegisterTestClass({"PaintCounter", CountPaints});
  HWND w = CreateWindow("PaintCounter", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, 0, 0,
                        ZEL_HINSTANCE, nullptr);
  ASSERT_TRUE(w);
  zt::RunUntilIdle();

  // Eight replies of 100 KB, none read: they wait, and the thread that
  // handed them over goes on (before, it stopped inside send()).
  for (int i = 0; i < 8; i++) ASSERT_TRUE(OleWriteMsg(peer_, Req(OLEMSG_OBJ_GETDATA, "Native")));
  for (int served = 0; served < 8;) {
    ASSERT_TRUE(OleServerWaitQueued(5000));
    BOOL more = TRUE;
    while (more && served < 8) {
      OleUnblockServer(fake_.serverHandle, &more);
      // The log was emptied above and each request adds one "GetData Native", so its size is the
      // number of requests served.
      served = (int)fake_.calls.size();
    }
  }
  // The eight replies come to about 800000 bytes. The socket takes some of them, so the check asks
  // for just over half, and the total stays under the 1048576 allowed.
  EXPECT_GT(OleServerWaitingBytes(), 400000u);
  EXPECT_TRUE(OleServerConnected());
  int before = g_paints;
  InvalidateRect(w, NULL, FALSE);
  zt::RunUntilIdle();
  EXPECT_GT(g_paints, before) << "the window paints while the replies wait";

  // Past the bound (1 MB behind the first), the container is hung up on
  // and let go of as if it had left.
  for (int i = 0; i < 8; i++) ASSERT_TRUE(OleWriteMsg(peer_, Req(OLEMSG_OBJ_GETDATA, "Native")));
  // Sixteen replies are about 1.6 million bytes, more than the bound plus the first reply. The
  // hang-up may take several rounds to show, and the count of 100 keeps a failure from looping
  // forever.
  for (int i = 0; i < 100 && OleServerConnected(); i++) {
    ASSERT_TRUE(OleServerWaitQueued(5000));
    Serve();
  }
  EXPECT_FALSE(OleServerConnected());
  // The release of the server can come in a later round than the disconnect, so serving goes on
  // until it is the last call logged.
  for (int i = 0; i < 100 && (fake_.calls.empty() || fake_.calls.back() != "ServerRelease"); i++) {
    if (OleServerWaitQueued(5000)) Serve();
  }
  auto obj = std::find(fake_.calls.begin(), fake_.calls.end(), "ObjRelease");
  EXPECT_NE(obj, fake_.calls.end()) << "the object is let go";
  // Searching from the object's release onwards checks the order as well as the presence.
  EXPECT_NE(std::find(obj, fake_.calls.end(), "ServerRelease"), fake_.calls.end())
      << "then the server";
  // What was still waiting for the container is dropped with the connection.
  EXPECT_EQ(OleServerWaitingBytes(), 0u);
  // What the container still reads ends at a closed connection.
  std::vector<uint8_t> b(1 << 16);
  ssize_t r;
  size_t total = 0;
  while ((r = read(peer_, b.data(), b.size())) > 0) total += (size_t)r;
  // 0 is an orderly end of the stream; a read error would give -1.
  EXPECT_EQ(r, 0);
  EXPECT_LT(total, 16u * 100000u) << "not every reply went out";
  DestroyWindow(w);
}

TEST_F(OleServerTest, AContainerThatReadsNothingForTooLongIsHungUpOn) {
  OleServerSetSendLimitsForTests(0, 300);
  RegisterWithContainer();
  OleMsg hello = Req(OLEMSG_HELLO);
  hello.a = OLEWIRE_VERSION;
  ASSERT_EQ(Call(hello).status, OLE_OK);
  ASSERT_EQ(Call(Req(OLEMSG_SRV_EDIT, "ZELWV", "x")).status, OLE_OK);
  ASSERT_EQ(Call(Req(OLEMSG_DOC_GETOBJECT, "")).status, OLE_OK);
  fake_.calls.clear();
  // 4 MiB, so part of the reply is still waiting when the 300 ms run out.
  fake_.native.assign(4u << 20, 1);  // more than the socket holds
  ASSERT_TRUE(OleWriteMsg(peer_, Req(OLEMSG_OBJ_GETDATA, "Native")));
  ASSERT_TRUE(OleServerWaitQueued(5000));
  Serve();
  EXPECT_TRUE(OleServerConnected()) << "a reply that waits is no reason yet";
  // Nothing read: the connection's thread hangs up when the time is up,
  // and the disconnect arrives like any other.
  ASSERT_TRUE(OleServerWaitQueued(10000));
  Serve();
  EXPECT_FALSE(OleServerConnected());
  ASSERT_GE(fake_.calls.size(), 2u);
  EXPECT_EQ(fake_.calls.back(), "ServerRelease");
}

// What waits behind the message being written counts down as it goes
// out: a container that reads every burst, although more than the bound
// passes through in all, stays connected and gets every reply.
TEST_F(OleServerTest, WhatWaitsBehindCountsDownAsTheContainerReads) {
  OleServerSetSendLimitsForTests(1u << 20, 60000);
  RegisterWithContainer();
  OleMsg hello = Req(OLEMSG_HELLO);
  hello.a = OLEWIRE_VERSION;
  ASSERT_EQ(Call(hello).status, OLE_OK);
  ASSERT_EQ(Call(Req(OLEMSG_SRV_EDIT, "ZELWV", "x")).status, OLE_OK);
  ASSERT_EQ(Call(Req(OLEMSG_DOC_GETOBJECT, "")).status, OLE_OK);
  fake_.calls.clear();
  fake_.native.assign(100000, 7);
  // Six bursts of eight 100 KB replies, 4.8 MB in all: each burst waits
  // (about 700 KB behind its first), then the container reads it whole.
  for (int burst = 0; burst < 6; burst++) {
    SCOPED_TRACE(burst);
    for (int i = 0; i < 8; i++) ASSERT_TRUE(OleWriteMsg(peer_, Req(OLEMSG_OBJ_GETDATA, "Native")));
    size_t target = (size_t)(burst + 1) * 8;
    while (fake_.calls.size() < target) {
      ASSERT_TRUE(OleServerWaitQueued(5000));
      BOOL more = TRUE;
      while (more && fake_.calls.size() < target) OleUnblockServer(fake_.serverHandle, &more);
    }
    EXPECT_GT(OleServerWaitingBytes(), 100000u) << "the burst waits for the container";
    for (int i = 0; i < 8; i++) {
      OleMsg r;
      ASSERT_EQ(OleWireRead(peer_, &r, 1 << 20), 1) << "hung up on at reply " << i;
      EXPECT_EQ(r.kind, OLEMSG_REPLY);
      EXPECT_EQ(r.data.size(), 100000u);
    }
    EXPECT_EQ(OleServerWaitingBytes(), 0u);
  }
  EXPECT_TRUE(OleServerConnected());
  EXPECT_FALSE(OleServerWaitQueued(0)) << "no hang-up is on its way";
}

// The stall clock starts again whenever bytes go out: a container that
// reads a large reply slowly but steadily is no stalled one.
TEST_F(OleServerTest, AContainerThatReadsSlowlyButSteadilyIsNoStalledOne) {
  OleServerSetSendLimitsForTests(0, 300);
  RegisterWithContainer();
  OleMsg hello = Req(OLEMSG_HELLO);
  hello.a = OLEWIRE_VERSION;
  ASSERT_EQ(Call(hello).status, OLE_OK);
  ASSERT_EQ(Call(Req(OLEMSG_SRV_EDIT, "ZELWV", "x")).status, OLE_OK);
  ASSERT_EQ(Call(Req(OLEMSG_DOC_GETOBJECT, "")).status, OLE_OK);
  fake_.native.assign(4u << 20, 3);
  ASSERT_TRUE(OleWriteMsg(peer_, Req(OLEMSG_OBJ_GETDATA, "Native")));
  ASSERT_TRUE(OleServerWaitQueued(5000));
  Serve();
  // 64 KB every 100 ms: the whole reply takes seconds, far past the
  // 300 ms bound, and no pause between reads comes near it.
  std::vector<uint8_t> got;
  std::vector<uint8_t> piece(64 << 10);
  uint64_t want = 0;
  for (;;) {
    size_t n = 0;
    while (n < piece.size()) {
      ssize_t r = read(peer_, piece.data() + n, piece.size() - n);
      if (r <= 0) break;
      n += (size_t)r;
      if (want && got.size() + n >= want) break;
    }
    got.insert(got.end(), piece.begin(), piece.begin() + n);
    if (!want && got.size() >= 8)
      for (int i = 7; i >= 0; i--) want = want << 8 | got[i];
    if (want) want = std::max<uint64_t>(want, 8);
    if (n == 0 || (want && got.size() >= want + 8)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_GT(want, 4u << 20);
  EXPECT_EQ(got.size(), want + 8) << "the reply was cut off";
  OleMsg r;
  EXPECT_TRUE(OleWireDecodeBody(got.data() + 8, got.size() - 8, &r));
  EXPECT_EQ(r.data.size(), 4u << 20);
  EXPECT_TRUE(OleServerConnected());
  EXPECT_FALSE(OleServerWaitQueued(0)) << "no hang-up is on its way";
}

TEST(OleWire, AMessageHoldsMemoryForWhatArrivedNotForWhatItClaims) {
  struct Case {
    const char* what;
    // `claim` is the length put in the prefix, `feed` the bytes that really follow, and `rc` the
    // parser's last answer.
    uint64_t claim;
    size_t feed;
    int rc;
  } cases[] = {{"4 GB claimed, 1 MB fed", (uint64_t)1 << 32, 1u << 20, OLEWIRE_MORE},
               {"the largest a sound can need", OLEWIRE_MAX_BODY, 3u << 20, OLEWIRE_MORE},
               {"one byte more", OLEWIRE_MAX_BODY + 1, 1u << 20, OLEWIRE_BAD},
               {"8 GB claimed", (uint64_t)8 << 30, 1u << 20, OLEWIRE_BAD},
               {"nothing claimed", 0, 1u << 20, OLEWIRE_BAD}};
  std::vector<uint8_t> chunk(4096, 0x42);
  for (const Case& c : cases) {
    OleWireParser p;
    uint8_t len[8];
    // The length goes lowest byte first: for 2^32, byte 4 is 1 and the other seven are 0.
    for (int i = 0; i < 8; i++) len[i] = (uint8_t)(c.claim >> (8 * i));
    OleMsg m;
    size_t used = 0;
    // A length of zero or above the maximum is refused on the prefix alone, so the feeding loop
    // does not start for it.
    int rc = OleWireFeed(&p, len, 8, &used, &m);
    for (size_t fed = 0; rc == OLEWIRE_MORE && fed < c.feed; fed += chunk.size())
      rc = OleWireFeed(&p, chunk.data(), chunk.size(), &used, &m);
    EXPECT_EQ(rc, c.rc) << c.what;
    if (rc == OLEWIRE_MORE) {
      // The feeds are whole multiples of the 4096-byte chunk, so the count is exact; the 8 prefix
      // bytes are not part of it.
      EXPECT_EQ(p.have, c.feed) << c.what;
      // Room to grow is allowed, but at most 1 MiB beyond what arrived: 2 MiB in the first case,
      // against the 4 GiB claimed.
      EXPECT_LE(p.Held(), c.feed + (1u << 20)) << c.what;
    } else {
      EXPECT_LE(p.Held(), 64u * 1024) << c.what << ": refused before holding anything";
    }
  }
  // Messages fed a byte at a time come out whole, one after the other.
  OleMsg a = Sample(), b = Sample();
  b.seq = 78;
  std::vector<uint8_t> bytes = OleWireEncode(a), more = OleWireEncode(b);
  bytes.insert(bytes.end(), more.begin(), more.end());
  OleWireParser p;
  std::vector<uint32_t> seqs;
  for (size_t at = 0; at < bytes.size();) {
    OleMsg m;
    size_t used = 0;
    int rc = OleWireFeed(&p, &bytes[at], 1, &used, &m);
    ASSERT_NE(rc, OLEWIRE_BAD);
    // The position moves by what the parser says it took, so a byte it did not take is offered
    // again.
    at += used;
    if (rc == OLEWIRE_MESSAGE) seqs.push_back(m.seq);
  }
  // Both numbers in order show that the parser starts afresh after a whole message, with no reset
  // by the caller.
  EXPECT_EQ(seqs, (std::vector<uint32_t>{77, 78}));
}

}  // namespace
