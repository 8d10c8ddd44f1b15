// The embedding server in the running program: registration entries, the
// client table, the closed notification, when a release by the library
// ends the program and when it does not, the revoke that the library
// refuses, and the Play verb.
#include "shell/shell_fixture.h"

#include "platform/backend/wave_virtual.h"

using namespace shelltest;

namespace {

// Drives the server's callbacks directly on the global ServerRecord, DocumentRecord and
// ObjectRecord, as the OLE library would. Notices to clients come back through one shared vtable
// into g_calls, where their order and target can be checked. What a release changes at once, such
// as ServerHandle, is read right after the call; the end of the window and the program shows only
// once zt::RunUntilIdle has run the queue. Replies to message boxes are queued before the call
// that opens them.
struct Call {
  LPOLECLIENT client;
  int code;
  LPOLEOBJECT object;
};
std::vector<Call> g_calls;
// Appends, so an index in g_calls is the position of the notice; the client table test relies on
// this when it matches entry 19 with clients[19].
int RecordCallBack(LPOLECLIENT c, int code, LPOLEOBJECT o) {
  g_calls.push_back({c, code, o});
  return 1;
}
OLECLIENTVTBL g_clientVtbl = {RecordCallBack};

class ServerTest : public ShellTest {
 protected:
  // One more than the table's twenty slots, so clients[20] is the one that finds no room.
  OLECLIENT clients[21];
  void SetUp() override {
    ShellTest::SetUp();
    for (OLECLIENT& c : clients) c.lpvtbl = &g_clientVtbl;
    // The vector is global and outlives a test; calls left in it would be counted by the next one.
    g_calls.clear();
  }
  // Status and object are handed back separately because a full table gives both an error and a
  // valid object. Starting from null shows whether DocGetObject filled the pointer in.
  LPOLEOBJECT GetObjectFor(OLECLIENT* c, OLESTATUS* rc) {
    LPOLEOBJECT obj = nullptr;
    *rc = DocGetObject(&DocumentRecord, "WAVEOBJECT", &obj, c);
    return obj;
  }
};

TEST_F(ServerTest, TheClientTableHoldsTwentyAndEachClientOnce) {
  ASSERT_TRUE(Start());
  OLESTATUS rc;
  LPOLEOBJECT obj = GetObjectFor(&clients[0], &rc);
  EXPECT_EQ(rc, OLE_OK);
  EXPECT_EQ(obj, &ObjectRecord.object);
  EXPECT_EQ(obj->lpvtbl, &ObjectMethods);
  GetObjectFor(&clients[0], &rc);  // asks twice: one slot
  EXPECT_EQ(rc, OLE_OK);
  // Clients 1 to 19 take the remaining slots. Had the repeated request of clients[0] used a second
  // slot, clients[19] would be refused here.
  for (int i = 1; i < 20; i++) {
    GetObjectFor(&clients[i], &rc);
    EXPECT_EQ(rc, OLE_OK) << i;
  }
  EXPECT_EQ(GetObjectFor(&clients[20], &rc), &ObjectRecord.object);  // handed back even so
  EXPECT_EQ(rc, OLE_ERROR_MEMORY);
  for (int i = 0; i < 20; i++) EXPECT_EQ(ObjectRecord.ClientTable[i], &clients[i]);

  NotifyClients(OLE_CLOSED);
  // Twenty calls, not twenty-one: the refused client is not notified.
  ASSERT_EQ(g_calls.size(), 20u);
  EXPECT_EQ(g_calls[0].client, &clients[0]);
  EXPECT_EQ(g_calls[0].code, OLE_CLOSED);
  EXPECT_EQ(g_calls[0].object, &ObjectRecord.object);
  EXPECT_EQ(g_calls[19].client, &clients[19]);

  EXPECT_EQ(ObjRelease(obj), OLE_OK);
  // One release empties the whole table, whichever client asked, but leaves the object's vtable in
  // place.
  for (LPOLECLIENT c : ObjectRecord.ClientTable) EXPECT_EQ(c, nullptr);
  EXPECT_EQ(ObjectRecord.object.lpvtbl, &ObjectMethods);
  g_calls.clear();
  NotifyClients(OLE_CLOSED);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(ServerTest, SmallAnswersOfTheMethods) {
  ASSERT_TRUE(Start());
  LPOLEOBJECT obj = &ObjectRecord.object;
  EXPECT_EQ(ObjQueryProtocol(obj, "StdFileEditing"), obj);
  // The protocol name is compared with case.
  EXPECT_EQ(ObjQueryProtocol(obj, "stdfileediting"), nullptr);
  EXPECT_EQ(ObjQueryProtocol(obj, "StdExecute"), nullptr);
  EXPECT_EQ(SrvExecute(&ServerRecord, 0), OLE_ERROR_COMMAND);
  EXPECT_EQ(DocExecute(&DocumentRecord, 0), OLE_ERROR_COMMAND);
  EXPECT_EQ(DocSetColorScheme(&DocumentRecord, nullptr), OLE_ERROR_GENERIC);
  EXPECT_EQ(ObjSetColorScheme(obj, nullptr), OLE_ERROR_GENERIC);
  EXPECT_EQ(ObjSetBounds(obj, nullptr), OLE_ERROR_GENERIC);
  EXPECT_EQ(DocSetDocDimensions(&DocumentRecord, nullptr), OLE_OK);
  EXPECT_EQ(ObjDoVerb(obj, 2, TRUE, TRUE), OLE_ERROR_DOVERB);
  // Saving is for file documents only.
  EXPECT_EQ(DocSave(&DocumentRecord), OLE_ERROR_GENERIC);
  // The formats in their order.
  UINT f = 0;
  // Each answer is passed back in as the next argument; 0 both starts the list and ends it. A
  // format outside the list also gives 0.
  std::vector<UINT> order;
  while ((f = ObjEnumFormats(obj, f)) != 0) order.push_back(f);
  EXPECT_EQ(order, (std::vector<UINT>{NativeFormat, OwnerLinkFormat, CF_METAFILEPICT, CF_BITMAP,
                                      ObjectLinkFormat}));
  EXPECT_EQ(ObjEnumFormats(obj, 12345), 0u);
}

TEST_F(ServerTest, AReleaseByTheLibraryEndsTheProgramOnlyWhenNobodyUsesIt) {
  WriteWave("a.wav");
  ASSERT_TRUE(Start({"a.wav"}));
  // A visible file document: the program goes on.
  EXPECT_EQ(SrvRelease(&ServerRecord), OLE_OK);
  zt::RunUntilIdle();
  EXPECT_TRUE(IsWindow(Main()));
  EXPECT_NE(ServerHandle, 0u);
  // While New or Open replace the document, neither.
  ShowWindow(Main(), SW_HIDE);
  // With the window already hidden, only this zero keeps the release from ending the program.
  RevokeOnRelease = 0;
  SrvRelease(&ServerRecord);
  zt::RunUntilIdle();
  EXPECT_TRUE(IsWindow(Main()));
  RevokeOnRelease = 1;
  // Hidden: the server is revoked and the program ends.
  SrvRelease(&ServerRecord);
  // The handle is cleared inside the call, before any queued message runs.
  EXPECT_EQ(ServerHandle, 0u);
  zt::RunUntilIdle();
  EXPECT_FALSE(IsWindow(EditState.hwndParent));
  EXPECT_TRUE(zt::QuitSeen());
  EXPECT_EQ(IniValue("SAMPLERATE"), "8000");  // the settings went out on the way
}

TEST_F(ServerTest, ExitAndAnEmbeddedObjectsReleaseEndTheProgram) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(SrvExit(&ServerRecord), OLE_OK);
  EXPECT_FALSE(IsWindowVisible(Main()));
  zt::RunUntilIdle();
  EXPECT_TRUE(zt::QuitSeen());

  // The second half needs a fresh program, since the first has already quit.
  ResetProgram();
  ASSERT_TRUE(Start());
  LPOLESERVERDOC doc = nullptr;
  ASSERT_EQ(SrvEdit(&ServerRecord, DocumentHandle, "ZELWV", "object", &doc), OLE_OK);
  EXPECT_EQ(doc, &DocumentRecord);
  EXPECT_TRUE(IsWindowVisible(Main()));
  SrvRelease(&ServerRecord);  // embedded: visible or not, it ends
  zt::RunUntilIdle();
  EXPECT_TRUE(zt::QuitSeen());
}

TEST_F(ServerTest, RevokingWithoutAServerSaysSo) {
  ASSERT_TRUE(Start());
  LHSERVER h = ServerHandle;
  // The handle is only set aside, not revoked, and put back below so that Close can end the
  // program normally.
  ServerHandle = 0;
  zt::ReplyButton(IDOK);
  EXPECT_EQ(StartRevokingServer(), 0);
  EXPECT_EQ(zt::LastModalText(), "StartRevokingServer called on NULL server.\nOK");
  EXPECT_TRUE(IsWindowVisible(Main()));
  ServerHandle = h;
  EXPECT_TRUE(Close());
}

TEST_F(ServerTest, ARevokeTheLibraryRefuses) {
  ASSERT_TRUE(Start());
  ASSERT_NE(DocumentNameAtom, 0);
  DocumentHandle = 0x7777;  // a handle the library never gave
  zt::ReplyButton(IDOK);
  // New replaces the document, so it first revokes the current handle, which is the bogus one.
  Command(IDM_NEW);
  EXPECT_EQ(zt::LastModalText(), "Cannot revoke client document\nOK");
  EXPECT_EQ(DocumentHandle, 0u);
  EXPECT_EQ(DocumentNameAtom, 0);  // no Release will come for it
  EXPECT_EQ(RevokeOnRelease, 0);
  // No revoke is left pending, so nothing waits for a release that cannot arrive.
  EXPECT_EQ(DocRevokePending, 0);
}

TEST_F(ServerTest, ThePlayVerbPlaysHiddenWaitsAndEnds) {
  WriteWave("a.wav", 1600);
  ASSERT_TRUE(Start({"-Embedding", "a.wav"}));
  // The checks below depend on both settings: the window stays hidden and the verb returns only
  // after the sound has ended.
  ASSERT_EQ(PlayShow, 0);
  ASSERT_EQ(PlaySync, 1);
  EXPECT_FALSE(IsWindowVisible(Main()));
  EXPECT_EQ(ObjDoVerb(&ObjectRecord.object, 0, TRUE, TRUE), OLE_OK);
  // PlaySync: the verb came back after playback had ended.
  EXPECT_EQ(EditState.hWaveOut, 0);
  // One byte per sample, so 1600 samples give 1600 bytes.
  EXPECT_EQ(VirtualWavePlayedBytes().size(), 1600u);
  EXPECT_FALSE(IsWindowVisible(Main()));
  EXPECT_EQ(ServerHandle, 0u);
  zt::RunUntilIdle();
  EXPECT_TRUE(zt::QuitSeen());
}

TEST_F(ServerTest, APlayVerbThatCannotPlayKeepsTheServer) {
  ASSERT_TRUE(Start({"-Embedding"}));
  zt::ReplyButton(IDOK);
  // Started without a file, there is no sound to play. The failed verb leaves the server
  // registered, so the Edit verb can still follow.
  EXPECT_EQ(ObjDoVerb(&ObjectRecord.object, 0, TRUE, TRUE), OLE_ERROR_DOVERB);
  EXPECT_EQ(zt::LastModalText(), "Cannot perform this operation without a waveform.\nOK");
  EXPECT_NE(ServerHandle, 0u);
  // The Edit verb shows the window.
  EXPECT_EQ(ObjDoVerb(&ObjectRecord.object, 1, TRUE, TRUE), OLE_OK);
  EXPECT_TRUE(IsWindowVisible(Main()));
}

TEST_F(ServerTest, AFailingWriteOfTheFirstEntryStopsTheRest) {
  WriteFile(Path("plain-file"), "");
  // A path beneath a plain file cannot be created, so the write fails. The second call succeeds in
  // the same process, which needs the variable to be read anew each time.
  setenv("ZELWAVE_REGISTRY", Path("plain-file/registry").c_str(), 1);
  EXPECT_FALSE(RegisterClassKeys("ZELWV", "Zelwave", ".WAV"));
  setenv("ZELWAVE_REGISTRY", Path("registry").c_str(), 1);
  EXPECT_TRUE(RegisterClassKeys("ZELWV", "Zelwave", ".WAV"));
  char v[64];
  // Holds the buffer's capacity going in and the value's length coming out.
  LONG size = sizeof v;
  ASSERT_EQ(RegQueryValue(HKEY_CLASSES_ROOT, ".WAV", v, &size), ERROR_SUCCESS);
  EXPECT_STREQ(v, "ZELWV");
}

}  // namespace
