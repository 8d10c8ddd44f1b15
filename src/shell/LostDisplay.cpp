// The end of the program when its display is gone: nothing more can be
// shown or asked, so a changed document is kept as a recovery image for
// the next start to offer, the threads that post to us are stopped and
// joined, the temporary files go, and the program says why it ends.
#include <stdio.h>
#include <unistd.h>

#include <atomic>

#include "core/EditState.h"
#include "core/Title.h"
#include "document/Document.h"
#include "document/TempFiles.h"
#include "platform/backend/backend.h"
#include "platform/kernel/kernel.h"
#include "shell/Shell.h"

#define LOST_DISPLAY_STATUS 1

static void EndOnLostDisplay() {
  // The display is gone for every thread: whoever comes second waits for
  // nothing and ends at once.
  static std::atomic<bool> entered{false};
  if (entered.exchange(true)) _exit(LOST_DISPLAY_STATUS);
  WaveEditState& ws = EditState;
  char image[TEMP_NAME_SIZE] = "";
  bool kept = false;
  if (DocumentDirty && ws.hData && ws.dataLength) {
    char name[RECOVERY_NAME_SIZE] = "";
    if (LaunchMode == LAUNCH_FILE && DocumentNameAtom)
      GlobalGetAtomName(DocumentNameAtom, name, sizeof name);
    kept = WriteRecoveryImage(ws, "document", name) == 0;
    if (kept) {
      TempFileNameFor(RECOVERY_IMAGE_PATTERN, TempFileNumber(), image, sizeof image);
      if (image[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) {
          char full[TEMP_NAME_SIZE + 4096];
          snprintf(full, sizeof full, "%s/%s", cwd, image);
          lstrcpyn(image, full, sizeof image);
        }
      }
    }
  }
  // Sound devices, the embedding connection, the signal watcher: each is
  // stopped and joined before the process goes.
  PlatformStopThreads();
  DeleteTempFiles();
  if (kept)
    fprintf(stderr, "zelwave: the display was lost; the changed document is kept in %s\n", image);
  else if (DocumentDirty && ws.dataLength)
    fprintf(stderr, "zelwave: the display was lost; the changed document could not be kept\n");
  else
    fprintf(stderr, "zelwave: the display was lost\n");
  fflush(stderr);
  _exit(LOST_DISPLAY_STATUS);
}

void EndOnLostDisplayInstall() { SetDisplayLostHandler(EndOnLostDisplay); }
