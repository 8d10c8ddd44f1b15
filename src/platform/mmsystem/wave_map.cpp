// The wave mapper's conversions for output: a format that the device
// cannot take as it is is played as one it can, converted block by block
// in the device's own callback.  Extensible headers are unwrapped to
// their subformat, 24-bit samples widened to 32 bits, 64-bit floats
// narrowed to 32, and IMA and Microsoft ADPCM decoded to 16-bit PCM.
// Positions stay counted in the caller's own bytes.
#include <algorithm>
#include <cstring>

#include "platform/mmsystem/wavedrv.h"

namespace {

WORD Word(const BYTE* p) { return (WORD)(p[0] | p[1] << 8); }
DWORD Dword(const BYTE* p) { return (DWORD)Word(p) | (DWORD)Word(p + 2) << 16; }

// The subformats of the classic families: the base GUID with the family's
// tag in its first word; these are the bytes after that word.
const BYTE kBaseGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

const unsigned kMaxChannels = 8;
const DWORD kMaxRate = 768000;
const DWORD kChunkFrames = 1024;  // frames of linear PCM converted at a time

// ---- IMA ADPCM ------------------------------------------------------------
// Four-bit codes scaled by a step that adapts through a table of 89 steps,
// each about 1.1 times the one before.

const int16_t kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
const int kImaIndexMove[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

struct ImaState {
  int sample;
  int index;
};

inline int16_t Clamp16(int v) { return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

inline int16_t ImaNext(ImaState& s, unsigned code) {
  int step = kImaSteps[s.index];
  int diff = step >> 3;
  if (code & 1) diff += step >> 2;
  if (code & 2) diff += step >> 1;
  if (code & 4) diff += step;
  s.sample = Clamp16(code & 8 ? s.sample - diff : s.sample + diff);
  s.index += kImaIndexMove[code & 7];
  s.index = s.index < 0 ? 0 : s.index > 88 ? 88 : s.index;
  return (int16_t)s.sample;
}

// One block: per channel a 4-byte header (the first sample, the step
// index, a reserved byte), then per channel runs of 4 bytes (8 codes, low
// nibble first) in turn.
void DecodeImaBlock(const BYTE* src, WORD channels, DWORD frames, int16_t* out) {
  ImaState st[kMaxChannels];
  for (WORD c = 0; c < channels; ++c) {
    st[c].sample = (int16_t)Word(src + 4 * c);
    st[c].index = std::min<int>(src[4 * c + 2], 88);
    out[c] = (int16_t)st[c].sample;
  }
  const BYTE* p = src + 4 * channels;
  DWORD frame = 1;
  while (frame < frames) {
    DWORD run = std::min<DWORD>(8, frames - frame);
    for (WORD c = 0; c < channels; ++c) {
      for (DWORD i = 0; i < run; ++i) {
        BYTE b = p[i / 2];
        unsigned code = i & 1 ? b >> 4 : b & 0x0F;
        out[(size_t)(frame + i) * channels + c] = ImaNext(st[c], code);
      }
      p += 4;
    }
    frame += run;
  }
}

// ---- Microsoft ADPCM --------------------------------------------------------
// Each sample is predicted from the two before it by one of the header's
// coefficient pairs, and a four-bit code scaled by an adapting delta says
// how far the prediction missed.

const int kMsAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                          768, 614, 512, 409, 307, 230, 230, 230};

// One block: per channel the coefficient pair's number (a byte), then per
// channel the delta, then the second and then the first of the two
// starting samples (16 bits each; the "first" is the later one); then the
// codes, high nibble first, taking the channels in turn.
void DecodeMsBlock(const BYTE* src, WORD channels, DWORD frames, const int16_t (*coef)[2],
                   WORD numCoef, int16_t* out) {
  int c1[kMaxChannels], c2[kMaxChannels], delta[kMaxChannels], s1[kMaxChannels],
      s2[kMaxChannels];
  const BYTE* p = src;
  for (WORD c = 0; c < channels; ++c) {
    WORD k = std::min<WORD>(p[c], (WORD)(numCoef - 1));
    c1[c] = coef[k][0];
    c2[c] = coef[k][1];
  }
  p += channels;
  for (WORD c = 0; c < channels; ++c) delta[c] = (int16_t)Word(p + 2 * c);
  p += 2 * channels;
  for (WORD c = 0; c < channels; ++c) s1[c] = (int16_t)Word(p + 2 * c);
  p += 2 * channels;
  for (WORD c = 0; c < channels; ++c) s2[c] = (int16_t)Word(p + 2 * c);
  p += 2 * channels;
  for (WORD c = 0; c < channels; ++c) {
    out[c] = (int16_t)s2[c];
    if (frames > 1) out[channels + c] = (int16_t)s1[c];
  }
  size_t codes = frames > 2 ? (size_t)(frames - 2) * channels : 0;
  int16_t* o = out + 2 * (size_t)channels;
  for (size_t i = 0; i < codes; ++i) {
    BYTE b = p[i / 2];
    unsigned code = i & 1 ? b & 0x0F : b >> 4;
    WORD c = (WORD)(i % channels);
    int signedCode = code & 8 ? (int)code - 16 : (int)code;
    // The coefficients are fixed point with 8 fraction bits; the
    // prediction is rounded down, as the encoders expect it.
    int predicted = (s1[c] * c1[c] + s2[c] * c2[c]) >> 8;
    int sample = Clamp16(predicted + signedCode * delta[c]);
    s2[c] = s1[c];
    s1[c] = sample;
    // A stream no encoder made may grow its delta without end; it is held
    // where every sample already saturates, so nothing overflows.
    int64_t grown = (int64_t)kMsAdapt[code] * delta[c] / 256;
    delta[c] = grown < 16 ? 16 : grown > (1 << 20) ? (1 << 20) : (int)grown;
    o[i] = (int16_t)sample;
  }
}

}  // namespace

// ---- The plan -----------------------------------------------------------------

bool WaveMapPlanFor(const WAVEFORMATEX* fmt, WaveMapPlan* plan) {
  if (!fmt || !plan) return false;
  *plan = WaveMapPlan{};
  const BYTE* r = (const BYTE*)fmt;
  WORD tag = fmt->wFormatTag;
  WORD channels = fmt->nChannels;
  DWORD rate = fmt->nSamplesPerSec;
  WORD align = fmt->nBlockAlign;
  WORD bits = fmt->wBitsPerSample;
  // A PCM record may end before its count of extra bytes; any other tag
  // has one, and its extra bytes follow it.
  WORD extra = tag == WAVE_FORMAT_PCM ? 0 : fmt->cbSize;
  const BYTE* x = r + sizeof(WAVEFORMATEX);
  if (tag == WAVE_FORMAT_EXTENSIBLE) {
    if (extra < 22 || std::memcmp(x + 10, kBaseGuidTail, 12) != 0) return false;
    DWORD family = Dword(x + 6);
    if (family > 0xFFFF) return false;
    tag = (WORD)family;
    if (tag == WAVE_FORMAT_EXTENSIBLE) return false;
    // Its own extra bytes stand where an ADPCM header keeps them: none.
    extra = 0;
  }
  if (channels < 1 || channels > kMaxChannels || rate < 1 || rate > kMaxRate || align == 0)
    return false;

  // The linear codings' byte rate follows from the rate and the block;
  // the header's average field is a writer's estimate, often wrong (the
  // rate itself, or 0), so it is not asked to agree: the device is given
  // the stream's own, worked out below.

  WAVEFORMATEX& s = plan->stream;
  s.nChannels = channels;
  s.nSamplesPerSec = rate;
  plan->channels = channels;
  plan->sourceBlock = align;
  plan->framesPerBlock = 1;
  WORD outBytes = 0;  // of one sample in the stream
  switch (tag) {
    case WAVE_FORMAT_PCM: {
      WORD sampleBytes = (WORD)((bits + 7) / 8);
      // Samples in slots wider than their bits (24 in 4 bytes) carry the
      // valid bits at the top, as an extensible header says: played as
      // samples of the slot's size.
      WORD slot = (WORD)(align / channels);
      if (sampleBytes >= 2 && align == channels * slot && slot > sampleBytes && slot <= 4)
        sampleBytes = slot;
      if (sampleBytes < 1 || sampleBytes > 4 || align != channels * sampleBytes)
        return false;
      s.wFormatTag = WAVE_FORMAT_PCM;
      outBytes = sampleBytes == 3 ? 4 : sampleBytes;
      plan->kind = sampleBytes == 3 ? WAVE_CONV_WIDEN24 : WAVE_CONV_NONE;
      break;
    }
    case WAVE_FORMAT_IEEE_FLOAT:
      if ((bits != 32 && bits != 64) || align != channels * bits / 8) return false;
      s.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
      outBytes = 4;
      plan->kind = bits == 64 ? WAVE_CONV_NARROW64 : WAVE_CONV_NONE;
      break;
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
      if (bits != 8 || align != channels) return false;
      s.wFormatTag = tag;
      outBytes = 1;
      plan->kind = WAVE_CONV_NONE;
      break;
    case WAVE_FORMAT_IMA_ADPCM: {
      // Whole runs of 4 bytes per channel after the headers (one channel
      // may end in a part of one).
      if (bits != 4 || align <= 4u * channels ||
          (channels > 1 && (align - 4u * channels) % (4u * channels)))
        return false;
      DWORD frames = (DWORD)(align - 4u * channels) * 2 / channels + 1;
      if (extra >= 2) {
        WORD told = Word(x);
        if (told < 1 || told > frames) return false;
        frames = told;
      }
      s.wFormatTag = WAVE_FORMAT_PCM;
      outBytes = 2;
      plan->kind = WAVE_CONV_IMA;
      plan->framesPerBlock = frames;
      break;
    }
    case WAVE_FORMAT_ADPCM: {
      // The coefficient pairs are the header's own: without them nothing
      // can be decoded.
      if (bits != 4 || align < 7u * channels || extra < 4) return false;
      DWORD frames = (DWORD)(align - 7u * channels) * 2 / channels + 2;
      WORD told = Word(x);
      WORD numCoef = Word(x + 2);
      if (told < 2 || told > frames || numCoef < 1 || numCoef > WAVE_MAP_MAX_COEF ||
          extra < 4u + 4u * numCoef)
        return false;
      for (WORD i = 0; i < numCoef; ++i) {
        plan->coef[i][0] = (int16_t)Word(x + 4 + 4 * i);
        plan->coef[i][1] = (int16_t)Word(x + 6 + 4 * i);
      }
      s.wFormatTag = WAVE_FORMAT_PCM;
      outBytes = 2;
      plan->kind = WAVE_CONV_MSADPCM;
      plan->framesPerBlock = told;
      plan->numCoef = numCoef;
      break;
    }
    default:
      return false;
  }
  s.wBitsPerSample = (WORD)(outBytes * 8);
  s.nBlockAlign = (WORD)(channels * outBytes);
  s.nAvgBytesPerSec = rate * s.nBlockAlign;
  s.cbSize = 0;
  return true;
}

// ---- The converter --------------------------------------------------------------

WaveConverter* WaveConverterNew(const WaveMapPlan& plan) {
  WaveConverter* c = new WaveConverter;
  c->plan = plan;
  size_t frames = plan.kind == WAVE_CONV_IMA || plan.kind == WAVE_CONV_MSADPCM
                      ? plan.framesPerBlock
                      : kChunkFrames;
  c->out.resize(frames * plan.stream.nBlockAlign);
  return c;
}

void WaveConverterFree(WaveConverter* c) { delete c; }

void WaveConverterReset(WaveConverter* c) {
  if (!c) return;
  c->outPos = c->outLen = 0;
  c->marks.clear();
  c->headerOpen = false;
  c->sourceDone = 0;
}

DWORD WaveConvTake(const WaveConverter* c, DWORD left) {
  DWORD unit = c->plan.sourceBlock;
  if (left < unit) return 0;
  if (c->plan.kind == WAVE_CONV_IMA || c->plan.kind == WAVE_CONV_MSADPCM) return unit;
  return std::min<DWORD>(left / unit, kChunkFrames) * unit;
}

uint64_t WaveConvStreamBytes(const WaveConverter* c, DWORD sourceBytes) {
  const WaveMapPlan& p = c->plan;
  return (uint64_t)(sourceBytes / p.sourceBlock) * p.framesPerBlock * p.stream.nBlockAlign;
}

size_t WaveConvRun(WaveConverter* c, const BYTE* src, DWORD bytes) {
  const WaveMapPlan& p = c->plan;
  BYTE* out = c->out.data();
  size_t samples = (size_t)(bytes / p.sourceBlock) * p.channels;
  switch (p.kind) {
    case WAVE_CONV_WIDEN24:
      // The three bytes become the top three of four: the sample keeps
      // its scale, the lowest byte is 0.
      for (size_t i = 0; i < samples; ++i) {
        out[4 * i] = 0;
        out[4 * i + 1] = src[3 * i];
        out[4 * i + 2] = src[3 * i + 1];
        out[4 * i + 3] = src[3 * i + 2];
      }
      return samples * 4;
    case WAVE_CONV_NARROW64:
      for (size_t i = 0; i < samples; ++i) {
        double v;
        std::memcpy(&v, src + 8 * i, 8);
        float f = (float)v;
        std::memcpy(out + 4 * i, &f, 4);
      }
      return samples * 4;
    case WAVE_CONV_IMA:
    case WAVE_CONV_MSADPCM: {
      // Decoded into a block of its own, then laid out as little-endian
      // bytes whatever the machine.
      static_assert(sizeof(int16_t) == 2, "16-bit samples");
      int16_t* pcm = (int16_t*)(void*)out;
      if (p.kind == WAVE_CONV_IMA)
        DecodeImaBlock(src, p.channels, p.framesPerBlock, pcm);
      else
        DecodeMsBlock(src, p.channels, p.framesPerBlock, p.coef, p.numCoef, pcm);
      size_t n = (size_t)p.framesPerBlock * p.channels;
      for (size_t i = 0; i < n; ++i) {
        uint16_t v = (uint16_t)pcm[i];
        out[2 * i] = (BYTE)v;
        out[2 * i + 1] = (BYTE)(v >> 8);
      }
      return n * 2;
    }
    default:
      std::memcpy(out, src, bytes);
      return bytes;
  }
}

DWORD WaveConvSourceWithin(const WaveConverter* c, uint64_t streamBytes, DWORD length) {
  const WaveMapPlan& p = c->plan;
  uint64_t frames = streamBytes / p.stream.nBlockAlign;
  uint64_t blocks = frames / p.framesPerBlock;
  uint64_t rest = frames % p.framesPerBlock;
  uint64_t source = blocks * p.sourceBlock + rest * p.sourceBlock / p.framesPerBlock;
  return source < length ? (DWORD)source : length;
}
