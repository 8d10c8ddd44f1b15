// What a wave format record holds, told once for everyone who has to know
// it: the idle description, the reader's sanity check, the drawing, the
// editing in whole blocks and the playback conversion.  An extensible
// header (tag 0xFFFE) is taken for what its subformat says.  Nothing here
// allocates or depends on anything but the record's bytes.
#pragma once

#include "platform/mmsystem/mmsystem.h"  // the format tags
#include <stdint.h>

#include "platform/wintypes.h"

// ---- The wave format record ---------------------------------------------
// The bytes of a "fmt " chunk, kept exactly as read.  Leading fields, all
// little-endian (the WAVEFORMATEX layout):
#define WFR_TAG 0            // 16-bit format tag, 1 = PCM
#define WFR_CHANNELS 2       // 16-bit, 1 mono, 2 stereo
#define WFR_RATE 4           // 32-bit samples per second
#define WFR_AVGBYTES 8       // 32-bit average bytes per second
#define WFR_BLOCKALIGN 12    // 16-bit block alignment in bytes
#define WFR_BITS 14          // 16-bit bits per sample
#define WFR_EXTRACOUNT 16    // 16-bit count of extra bytes that follow
#define WFR_EXTRA 18         // the extra bytes, carried, not interpreted
// The shortest record a file may hold: everything up to the bits per sample.
#define WFR_MIN_SIZE 16

// The extensible header's fields after the 18 bytes of the common ones.
#define WFR_VALIDBITS 18     // 16-bit valid bits in each sample's container
#define WFR_CHANNELMASK 20   // 32-bit speaker positions
#define WFR_SUBFORMAT 24     // 16-byte GUID; a tag in the base GUID's first word
#define WFR_EXTENSIBLE_SIZE 40

// The one reader of a record's fields: a field of a record of `size`
// bytes, 0 when the record is absent or too short to hold it (the bound is
// worked out in 64 bits, so no offset wraps round to a small one).
WORD FormatRecordWord(const BYTE* record, DWORD size, DWORD offset);
DWORD FormatRecordDword(const BYTE* record, DWORD size, DWORD offset);
// The two fields the program divides by, never 0: a record that says 0
// (or is too short) counts as 1.
WORD FormatBlockAlign(const BYTE* record, DWORD size);
DWORD FormatAvgBytesPerSec(const BYTE* record, DWORD size);

// How the samples are coded.
enum FormatEncoding {
  FE_OTHER = 0,   // anything else: carried and edited in blocks, not decoded
  FE_PCM,         // linear integers, 8 bits unsigned, wider signed
  FE_FLOAT,       // IEEE floating point
  FE_ALAW,
  FE_MULAW,
  FE_MS_ADPCM,
  FE_IMA_ADPCM,
};

struct FormatKind {
  WORD tag;            // the header's own tag (0xFFFE for an extensible one)
  WORD subTag;         // the tag it stands for: its subformat's when extensible,
                       // else the tag; 0xFFFE for a subformat of no known family
  BOOL extensible;     // tag 0xFFFE with the whole extension present
  BYTE encoding;       // FE_*, from subTag
  WORD channels;
  DWORD rate;
  WORD blockAlign;     // bytes of one block (one frame for the linear codings)
  WORD bits;           // bits per sample (for extensible: of the container)
  WORD validBits;      // of those, the ones that carry sound (= bits when not told)
  DWORD channelMask;   // 0 when not told
  WORD sampleBytes;    // linear codings: bytes of one channel's sample, ceil(bits / 8)
  BOOL linear;         // one sample per channel in every block of sampleBytes each:
                       // PCM of 1 to 4 bytes, float of 4 or 8, A-law and µ-law of 1
  BOOL sound;          // channels, rate and block alignment can carry sound
  DWORD framesPerBlock;  // frames (one sample of every channel) in a block: 1 for
                         // the linear codings, the samples per block of IMA and
                         // Microsoft ADPCM; 0 when the coding does not tell
};

// Tells what `record` (of `size` bytes) is.  FALSE, with *kind cleared,
// for a record shorter than the 16 bytes up to the bits per sample.
BOOL ClassifyFormat(const BYTE* record, DWORD size, FormatKind* kind);

// A header nothing can be played or drawn from: no channels, a rate of 0,
// or a block too small for one sample of every channel.  The reader
// refuses such a file as not in proper format.
BOOL FormatRecordIsSound(const BYTE* record, DWORD size);

// Hundredths of a second that `offset` bytes of the data last, from the
// rate and the block (and the samples per block of ADPCM); the average
// bytes per second only for a coding that tells nothing better.  FALSE
// (and 0) when neither gives a time.
BOOL FormatHundredths(const BYTE* record, DWORD size, DWORD offset, uint64_t* hundredths);
// Bytes of data per second as a fraction (bytes / seconds), by the same
// rule; FALSE when none is known.
BOOL FormatByteRate(const BYTE* record, DWORD size, uint64_t* bytes, uint64_t* seconds);
