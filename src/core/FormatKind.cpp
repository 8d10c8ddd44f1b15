// Classification of a wave format record; see FormatKind.h.
#include "core/FormatKind.h"

#include <string.h>

#include "platform/mmsystem/mmsystem.h"

WORD FormatRecordWord(const BYTE* r, DWORD size, DWORD at) {
  if (!r || (uint64_t)at + 2 > size) return 0;
  return (WORD)(r[at] | r[at + 1] << 8);
}

DWORD FormatRecordDword(const BYTE* r, DWORD size, DWORD at) {
  if (!r || (uint64_t)at + 4 > size) return 0;
  return (DWORD)r[at] | (DWORD)r[at + 1] << 8 | (DWORD)r[at + 2] << 16 | (DWORD)r[at + 3] << 24;
}

WORD FormatBlockAlign(const BYTE* r, DWORD size) {
  WORD v = FormatRecordWord(r, size, WFR_BLOCKALIGN);
  return v ? v : 1;
}

DWORD FormatAvgBytesPerSec(const BYTE* r, DWORD size) {
  DWORD v = FormatRecordDword(r, size, WFR_AVGBYTES);
  return v ? v : 1;
}


// Every subformat of the classic families is the base GUID
// xxxxxxxx-0000-0010-8000-00AA00389B71 with the family's tag in its first
// 32-bit word; the bytes after that word, as they lie in the file.
static const BYTE kBaseGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                       0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

BOOL ClassifyFormat(const BYTE* r, DWORD size, FormatKind* k) {
  if (!k) return FALSE;
  memset(k, 0, sizeof *k);
  if (!r || size < 16) return FALSE;
  k->tag = FormatRecordWord(r, size, WFR_TAG);
  k->channels = FormatRecordWord(r, size, WFR_CHANNELS);
  k->rate = FormatRecordDword(r, size, WFR_RATE);
  k->blockAlign = FormatRecordWord(r, size, WFR_BLOCKALIGN);
  k->bits = FormatRecordWord(r, size, WFR_BITS);
  k->validBits = k->bits;
  k->subTag = k->tag;
  if (k->tag == WAVE_FORMAT_EXTENSIBLE && size >= WFR_EXTENSIBLE_SIZE) {
    k->extensible = TRUE;
    WORD valid = FormatRecordWord(r, size, WFR_VALIDBITS);
    if (valid) k->validBits = valid;
    k->channelMask = FormatRecordDword(r, size, WFR_CHANNELMASK);
    DWORD family = FormatRecordDword(r, size, WFR_SUBFORMAT);
    bool base = family <= 0xFFFF && memcmp(r + WFR_SUBFORMAT + 4, kBaseGuidTail, 12) == 0;
    k->subTag = base ? (WORD)family : WAVE_FORMAT_EXTENSIBLE;
  }
  switch (k->subTag) {
    case WAVE_FORMAT_PCM: k->encoding = FE_PCM; break;
    case WAVE_FORMAT_IEEE_FLOAT: k->encoding = FE_FLOAT; break;
    case WAVE_FORMAT_ALAW: k->encoding = FE_ALAW; break;
    case WAVE_FORMAT_MULAW: k->encoding = FE_MULAW; break;
    case WAVE_FORMAT_ADPCM: k->encoding = FE_MS_ADPCM; break;
    case WAVE_FORMAT_IMA_ADPCM: k->encoding = FE_IMA_ADPCM; break;
    default: k->encoding = FE_OTHER; break;
  }
  DWORD sampleBytes = ((DWORD)k->bits + 7) / 8;
  switch (k->encoding) {
    case FE_PCM: k->linear = sampleBytes >= 1 && sampleBytes <= 4; break;
    case FE_FLOAT: k->linear = k->bits == 32 || k->bits == 64; break;
    case FE_ALAW:
    case FE_MULAW: k->linear = k->bits == 8; break;
    default: break;
  }
  if (k->linear) k->sampleBytes = (WORD)sampleBytes;
  // PCM whose block gives each sample more room than its bits need
  // (24 bits in 4-byte slots): the slot is the sample, its valid bits
  // the top ones, as an extensible header would say it.
  if (k->encoding == FE_PCM && k->linear && sampleBytes >= 2 && !k->extensible && k->channels &&
      k->blockAlign % k->channels == 0 && k->blockAlign / k->channels > sampleBytes &&
      k->blockAlign / k->channels <= 4) {
    k->sampleBytes = (WORD)(k->blockAlign / k->channels);
    k->bits = (WORD)(k->sampleBytes * 8);
  }
  if (k->linear) k->framesPerBlock = 1;
  if (k->channels && (k->encoding == FE_IMA_ADPCM || k->encoding == FE_MS_ADPCM)) {
    // The samples per block the header tells (after its count of extra
    // bytes), else what a block of that size holds.
    DWORD head = k->encoding == FE_IMA_ADPCM ? 4u : 7u;
    DWORD lead = k->encoding == FE_IMA_ADPCM ? 1u : 2u;
    DWORD holds = k->blockAlign > head * k->channels
                      ? (k->blockAlign - head * k->channels) * 2 / k->channels + lead
                      : 0;
    WORD told = FormatRecordWord(r, size, WFR_EXTRACOUNT) >= 2 ? FormatRecordWord(r, size, WFR_EXTRA) : 0;
    k->framesPerBlock = told && told <= holds ? told : holds;
  }
  // One sample of every channel must fit in a block: whole bytes of each
  // for the linear codings, at least the bits for the others.  A coding
  // that gives no sample size (bits 0, as MPEG does) cannot be judged and
  // is carried as it is.
  DWORD need = k->linear ? (DWORD)k->channels * k->sampleBytes
                         : ((DWORD)k->channels * k->bits + 7) / 8;
  k->sound = k->channels != 0 && k->rate != 0 && k->blockAlign >= need;
  return TRUE;
}

BOOL FormatRecordIsSound(const BYTE* record, DWORD size) {
  FormatKind k;
  return ClassifyFormat(record, size, &k) && k.sound;
}

BOOL FormatByteRate(const BYTE* r, DWORD size, uint64_t* bytes, uint64_t* seconds) {
  *bytes = 0;
  *seconds = 1;
  FormatKind k;
  if (!ClassifyFormat(r, size, &k)) return FALSE;
  if (k.sound && k.framesPerBlock) {
    *bytes = (uint64_t)k.rate * k.blockAlign;
    *seconds = k.framesPerBlock;
    return TRUE;
  }
  DWORD avg = FormatRecordDword(r, size, WFR_AVGBYTES);
  *bytes = avg;
  return avg != 0;
}

BOOL FormatHundredths(const BYTE* r, DWORD size, DWORD offset, uint64_t* hundredths) {
  uint64_t bytes, seconds;
  *hundredths = 0;
  if (!FormatByteRate(r, size, &bytes, &seconds)) return FALSE;
  // 100 x 4 GB x 65535 samples per block stays inside 64 bits.
  *hundredths = (uint64_t)offset * 100 * seconds / bytes;
  return TRUE;
}
