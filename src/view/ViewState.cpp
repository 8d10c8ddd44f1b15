// What all views share: the pending error, the count of live views, the
// drag in progress and the list of formats a view can draw.
#include "view/ViewRecord.h"
#include "view/WaveformView.h"
#include "platform/mmsystem/mmsystem.h"
#include "wavefile/FormatKind.h"

SHORT ViewError = 0;
SHORT ViewCount = 0;
WORD Dragging = 0;
const SHORT DrawableFormatTable[] = {STYLE_PCM, STYLE_FLOAT, STYLE_ALAW, STYLE_MULAW, -1};

SHORT DrawingStyleFor(WORD formatTag) {
  for (const SHORT* t = DrawableFormatTable; *t != -1; ++t)
    if (*t == (SHORT)formatTag) return *t;
  return -1;
}

ViewDrawing DrawingForFormat(const BYTE* record, DWORD size) {
  ViewDrawing none = {-1, 0, 0};
  FormatKind k;
  if (!ClassifyFormat(record, size, &k)) return none;
  // The classic headers keep the classic walk: 8- and 16-bit PCM (even
  // offsets above 8 bits), A-law and mu-law, whatever their block says.
  if (!k.extensible && (k.tag == WAVE_FORMAT_ALAW || k.tag == WAVE_FORMAT_MULAW ||
                        (k.tag == WAVE_FORMAT_PCM && k.bits <= 16)))
    return {(SHORT)k.tag, 0, 0};
  // Everything else is drawn one whole sample at a time and selected in
  // whole blocks; only samples that lie packed, one per channel, in each
  // block can be walked that way.
  if (!k.linear || k.channels == 0 || k.blockAlign != (DWORD)k.channels * k.sampleBytes)
    return none;
  SHORT style = -1;
  switch (k.encoding) {
    case FE_PCM: style = STYLE_PCM; break;
    case FE_FLOAT: style = STYLE_FLOAT; break;
    case FE_ALAW: style = STYLE_ALAW; break;
    case FE_MULAW: style = STYLE_MULAW; break;
    default: return none;
  }
  return {style, k.sampleBytes, k.blockAlign};
}

WORD TakeViewError() {
  WORD e = (WORD)ViewError;
  ViewError = 0;
  return e;
}
