// The offer at start-up of the sounds an earlier instance could not keep:
// its recovery images in the temporary folder, each with its time and its
// length.  Yes opens one as an untitled, changed document (the user saves
// it where they like); No removes it.  Images of an instance that still
// runs are never offered or touched.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <string>

#include "core/EditState.h"
#include "core/FormatKind.h"
#include "core/Messages.h"
#include "core/Title.h"
#include "document/Document.h"
#include "document/TempFiles.h"
#include "oleserver/OleServer.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "resources/ResourceIds.h"
#include "shell/Shell.h"

static std::string Loaded(UINT id) {
  char text[256] = "";
  LoadString(ProgramInstance, id, text, sizeof text);
  return text;
}

// How long the sound lasts, from its format's bytes per second.
static std::string LengthText(const RecoveryInfo& info) {
  DWORD perSecond = FormatRecordDword(info.format, sizeof info.format, WFR_AVGBYTES);
  char text[64];
  if (!perSecond || info.formatSize < 16) {
    wsprintfn(text, sizeof text, "%lu bytes", (unsigned long)info.dataLength);
    return text;
  }
  unsigned long long hundredths = (unsigned long long)info.dataLength * 100 / perSecond;
  unsigned long long seconds = hundredths / 100;
  if (seconds < 60)
    snprintf(text, sizeof text, Loaded(IDS_RECOVER_SECONDS).c_str(), (unsigned)seconds,
             (unsigned)(hundredths % 100));
  else if (seconds < 3600)
    snprintf(text, sizeof text, Loaded(IDS_RECOVER_MINUTES).c_str(), (unsigned)(seconds / 60),
             (unsigned)(seconds % 60));
  else
    snprintf(text, sizeof text, Loaded(IDS_RECOVER_HOURS).c_str(), (unsigned)(seconds / 3600),
             (unsigned)(seconds / 60 % 60));
  return text;
}

std::string RecoveryQuestion(const RecoveryInfo& info) {
  char when[64] = "";
  struct tm local;
  if (localtime_r(&info.changed, &local)) strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
  std::string named = info.name[0] ? std::string(": \"") + FileNamePart(info.name) + "\"" : "";
  UINT id = strcmp(info.kind, "recording") == 0 ? IDS_RECOVER_RECORDING : IDS_RECOVER_DOCUMENT;
  std::string length = LengthText(info);
  char text[RECOVERY_NAME_SIZE + 512];
  snprintf(text, sizeof text, Loaded(id).c_str(), named.c_str(), when, length.c_str());
  return text;
}

// The image becomes the document, untitled and changed; the document the
// start-up made (untitled, or a file just opened and not changed) goes.
static BOOL OpenRecovered(const RecoveryInfo& info) {
  if (LoadDocument(EditState, info.image) != 0) return FALSE;
  RevokeOnRelease = 0;
  OLESTATUS rc = RevokeDocument();
  if (rc == OLE_WAIT_FOR_RELEASE) WaitForRelease(&DocRevokePending);
  RevokeOnRelease = 1;
  SetFileMenus();
  NewUntitled();
  SetDocumentDirty(true);
  // Before the image goes: the journal keeps its bytes.
  JournalRecoveredDocument(EditState, info.image);
  ReplaceTransportFlags(TF_PLAYABLE | TF_RECORDABLE);
  RefreshTitle();
  UpdateMenuState();
  UpdateTransportButtons();
  return TRUE;
}

BOOL RecoveryOfferWanted = TRUE;

void OfferRecoveryImages() {
  if (!RecoveryOfferWanted) return;
  int numbers[16];
  int count = FindLeftoverRecoveryImages(numbers, 16);
  for (int i = 0; i < count; i++) {
    RecoveryInfo info;
    if (!ReadRecoveryInfo(numbers[i], &info)) continue;
    std::string question = RecoveryQuestion(info);
    char caption[128];
    FetchString(IDS_PRODUCT_NAME, caption);
    int answer = MessageBox(MainWindow, question.c_str(), caption, MB_YESNO | MB_ICONQUESTION);
    if (answer != IDYES) {
      RemoveRecoveryImage(info.number);
      continue;
    }
    if (!OpenRecovered(info)) {
      char text[TEMP_NAME_SIZE + 256];
      snprintf(text, sizeof text, Loaded(IDS_RECOVER_UNREADABLE).c_str(), info.image);
      MessageBox(MainWindow, text, caption, MB_OK | MB_ICONEXCLAMATION);
      continue;
    }
    // In memory now, and changed: it is the user's to save.  One document
    // at a time; the rest wait for the next start.
    RemoveRecoveryImage(info.number);
    return;
  }
}
