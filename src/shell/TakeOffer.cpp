// The offer, at start, of a take that an instance which no longer runs was
// recording when it ended (a crash, a kill, a power cut): Yes makes it the
// untitled, changed document; No removes it.  Each take is offered once.
#include <time.h>

#include "core/EditState.h"
#include "core/Messages.h"
#include "core/Refresh.h"
#include "core/Title.h"
#include "document/Document.h"
#include "oleserver/OleServer.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "resources/ErrorCodes.h"
#include "resources/ResourceIds.h"
#include "shell/Shell.h"
#include "transport/TakeRecovery.h"
#include "wavefile/WaveFile.h"

// "2027-01-04 13:47:18", in local time.
static void ChangedText(time_t t, char* out, size_t size) {
  struct tm tm;
  if (!localtime_r(&t, &tm) || !strftime(out, size, "%Y-%m-%d %H:%M:%S", &tm))
    lstrcpyn(out, "?", (int)size);
}

// The take's length in time, to a tenth of a second under an hour.
static void LengthText(const LeftoverTake& t, char* out, size_t size) {
  const BYTE* f = (const BYTE*)GlobalLock(t.hFormat);
  DWORD perSecond = FormatAvgBytesPerSec(f, t.formatSize);
  GlobalUnlock(t.hFormat);
  uint64_t tenths = (uint64_t)t.length * 10 / perSecond;
  char format[64];
  if (tenths < 600) {
    LoadString(ProgramInstance, IDS_TAKE_SECONDS, format, sizeof format);
    wsprintfn(out, size, format, (unsigned long)(tenths / 10), (unsigned long)(tenths % 10));
  } else if (tenths < 36000) {
    LoadString(ProgramInstance, IDS_TAKE_MINUTES, format, sizeof format);
    wsprintfn(out, size, format, (unsigned long)(tenths / 600), (unsigned long)(tenths / 10 % 60),
              (unsigned long)(tenths % 10));
  } else {
    uint64_t s = tenths / 10;
    LoadString(ProgramInstance, IDS_TAKE_HOURS, format, sizeof format);
    wsprintfn(out, size, format, (unsigned long)(s / 3600), (unsigned long)(s / 60 % 60),
              (unsigned long)(s % 60));
  }
}

static int Ask(UINT id, const char* a, const char* b, UINT style) {
  char format[256], text[512], caption[128];
  LoadString(ProgramInstance, id, format, sizeof format);
  wsprintfn(text, sizeof text, format, a, b);
  LoadString(ProgramInstance, IDS_PRODUCT_NAME, caption, sizeof caption);
  return MessageBox(MainWindowHandle(), text, caption, style);
}

// The take as the untitled document, changed since nothing holds it yet:
// the document there goes as New lets it go (it was just opened, so
// unchanged).  FALSE when the untitled document could not be made.
static BOOL OpenTakeAsUntitled(HGLOBAL format, DWORD formatSize, HGLOBAL data, DWORD length) {
  RevokeOnRelease = 0;
  OLESTATUS rc = RevokeDocument();
  if (rc > OLE_WAIT_FOR_RELEASE) {
    RevokeOnRelease = 1;
    ShowMessage(IDS_CANNOT_REVOKE, MB_OK);
    return FALSE;
  }
  if (rc == OLE_WAIT_FOR_RELEASE) WaitForRelease(&DocRevokePending);
  RevokeOnRelease = 1;
  SetFileMenus();
  if (!NewUntitled()) return FALSE;
  SetDocumentData(EditState, format, formatSize, data, length, TRUE);
  SetTransportFlags(TF_PLAYABLE, true);
  SetDocumentDirty(true);
  // Its record file goes after this: the journal holds the take instead.
  JournalRecoveredDocument(EditState, NULL);
  RefreshTitle();
  UpdateMenuState();
  UpdateTransportButtons();
  ShowIdleStatus();
  return TRUE;
}

BOOL OfferTakesAtStart = TRUE;

void OfferLeftoverTakes() {
  if (!OfferTakesAtStart) return;
  LeftoverTake take;
  for (int after = -1; FindLeftoverTake(after, &take); after = take.number) {
    char changed[64];
    ChangedText(take.changed, changed, sizeof changed);
    if (take.damaged) {
      Ask(IDS_TAKE_DAMAGED, changed, "", MB_OK | MB_ICONEXCLAMATION);
      DiscardLeftoverTake(&take);
      continue;
    }
    char length[64];
    LengthText(take, length, sizeof length);
    if (Ask(IDS_TAKE_FOUND, changed, length, MB_YESNO | MB_ICONQUESTION) != IDYES) {
      DiscardLeftoverTake(&take);
      continue;
    }
    HGLOBAL data = 0;
    DWORD bytes = 0;
    WORD err = LoadLeftoverTake(&take, &data, &bytes);
    if (err) {
      // Not now (memory, most likely): the take stays for a later start.
      KeepLeftoverTake(&take);
      ShowError(err);
      return;
    }
    // The document owns the format block from here.
    HGLOBAL format = take.hFormat;
    DWORD formatSize = take.formatSize;
    take.hFormat = 0;
    if (!OpenTakeAsUntitled(format, formatSize, data, bytes)) {
      GlobalFree(format);
      GlobalFree(data);
      KeepLeftoverTake(&take);
      return;
    }
    DiscardLeftoverTake(&take);
    return;  // one document at a time: any other take waits for the next start
  }
}
