// What all views share: the pending error, the count of live views, the
// drag in progress and the list of formats a view can draw.
#include "view/ViewRecord.h"
#include "view/WaveformView.h"

SHORT ViewError = 0;
SHORT ViewCount = 0;
WORD Dragging = 0;
const SHORT DrawableFormatTable[] = {STYLE_PCM, STYLE_ALAW, STYLE_MULAW, -1};

SHORT DrawingStyleFor(WORD formatTag) {
  for (const SHORT* t = DrawableFormatTable; *t != -1; ++t)
    if (*t == (SHORT)formatTag) return *t;
  return -1;
}

WORD TakeViewError() {
  WORD e = (WORD)ViewError;
  ViewError = 0;
  return e;
}
