// Asking the wave-input device which recording formats it takes: one
// query-only open per candidate record, walked in table order and stopped
// at the first acceptance, and the channel count of its capability record.
#include "format/Format.h"
#include "platform/mmsystem/mmsystem.h"

bool QueryInputFormat(const BYTE* record) {
  if (!record) return false;
  return waveInOpen(nullptr, WAVE_MAPPER, (const WAVEFORMATEX*)record, 0, 0, WAVE_FORMAT_QUERY) ==
         MMSYSERR_NOERROR;
}

namespace {

// The probes build full records, extra word included.
const UINT kProbeSize = 20;

bool Accepted(const CompressionEntry* e, const ChannelRow* ch, const RateRow* rate,
              const SizeRow* size) {
  BYTE record[kProbeSize] = {};
  BuildFormatRecord(e, ch, rate, size, record, kProbeSize);
  return QueryInputFormat(record);
}

bool Usable(const CompressionEntry* e) { return e && e->tag && e->channels && e->rates && e->sizes; }

}  // namespace

bool AcceptsAnyFormat(const CompressionEntry* entry) {
  if (!Usable(entry)) return false;
  for (const ChannelRow* ch = entry->channels; ch->value; ch++)
    for (const RateRow* rate = entry->rates; rate->value; rate++)
      for (const SizeRow* size = entry->sizes; size->value; size++)
        if (Accepted(entry, ch, rate, size)) return true;
  return false;
}

bool AcceptsRate(const CompressionEntry* entry, DWORD rate) {
  if (!Usable(entry)) return false;
  const RateRow fixed = {rate, ""};
  for (const ChannelRow* ch = entry->channels; ch->value; ch++)
    for (const SizeRow* size = entry->sizes; size->value; size++)
      if (Accepted(entry, ch, &fixed, size)) return true;
  return false;
}

bool AcceptsSize(const CompressionEntry* entry, WORD bits) {
  if (!Usable(entry)) return false;
  const SizeRow fixed = {bits, ""};
  for (const ChannelRow* ch = entry->channels; ch->value; ch++)
    for (const RateRow* rate = entry->rates; rate->value; rate++)
      if (Accepted(entry, ch, rate, &fixed)) return true;
  return false;
}

bool DeviceHasStereo() {
  // When neither device answers there is no channel count to test, and
  // the answer is no.
  WAVEINCAPS caps = {};
  if (waveInGetDevCaps(WAVE_MAPPER, &caps, sizeof caps) != MMSYSERR_NOERROR) {
    caps = WAVEINCAPS{};
    if (waveInGetDevCaps(0, &caps, sizeof caps) != MMSYSERR_NOERROR) return false;
  }
  return caps.wChannels == 2;
}
