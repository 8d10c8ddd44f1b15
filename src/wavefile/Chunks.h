// The chunks of a WAVE file besides its samples: titles (LIST/INFO),
// broadcast fields ("bext"), markers ("cue " with their LIST/adtl labels),
// sampler loops ("smpl"), the sample count ("fact") and whatever other
// programs wrote.  The reader keeps them in order, with the places of
// "fmt " and "data" among them; the writer writes them back byte for
// byte.  The chunks that count in samples follow the edits of the
// samples; those that depend on the samples in ways we cannot follow
// ("PEAK", and every chunk we do not know) go with the first edit.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/wintypes.h"

// A chunk id as its four bytes lie in the file, first byte lowest.
inline DWORD ChunkId(const char id[4]) {
  return (DWORD)(BYTE)id[0] | (DWORD)(BYTE)id[1] << 8 | (DWORD)(BYTE)id[2] << 16 |
         (DWORD)(BYTE)id[3] << 24;
}

struct WaveChunk {
  DWORD id;
  // The chunk's bytes without its header and pad byte.  Empty for the
  // places of "fmt " and "data", whose bytes are the document's own; the
  // place of "fact" keeps what it held (its count is written anew).
  std::string body;
};

struct WaveChunkList {
  // In file order.  A list without a place for "fmt " or "data" gets
  // them where a plain file has them (first, and after the others).
  std::vector<WaveChunk> chunks;
  // Samples a "fact" said fewer than the data's whole blocks hold: the
  // padding of an ADPCM file's last block.  Stays with the last block.
  DWORD factShortfall = 0;
};

// The document's bytes `bytes` in sample frames for the format record
// `fmt` (a frame: one sample of every channel); FALSE when the coding does
// not tell (it is not linear PCM, float, A-law, mu-law, IMA or Microsoft
// ADPCM).
BOOL FramesOfBytes(const BYTE* fmt, DWORD fmtSize, DWORD bytes, uint64_t* frames);

// Whether a save writes a "fact" for this format (every coding but PCM),
// and the count it writes for `bytes` of data: worked out from the bytes
// where the coding tells (less an ADPCM file's padding), else the count
// the file's own "fact" said.  FALSE when no count is known.
BOOL FormatNeedsFact(const BYTE* fmt, DWORD fmtSize);
BOOL FactCount(const WaveChunkList* list, const BYTE* fmt, DWORD fmtSize, DWORD bytes,
               DWORD* count);

// The list's edits: `len` bytes removed at `pos`, or `len` bytes put in
// at `pos`, of a document of `length` bytes (before the edit) in the
// format `fmt`.  Positions are on whole blocks.  Markers and loops move
// with the sound they mark; those in a removed stretch go (a loop cut in
// half too); "PEAK" and the chunks we do not know go.  FALSE when memory
// ran out (the list is then as it was).
BOOL ChunkListRemove(WaveChunkList* list, const BYTE* fmt, DWORD fmtSize, DWORD length, DWORD pos,
                     DWORD len);
BOOL ChunkListInsert(WaveChunkList* list, const BYTE* fmt, DWORD fmtSize, DWORD length, DWORD pos,
                     DWORD len);

// A LIST/INFO with the date of a recording (ICRD, "YYYY-MM-DD") and the
// program that made it (ISFT), put after the place of "fmt ".
void ChunkListAddRecordingInfo(WaveChunkList* list, const char* date, const char* software);

// The value of an INFO field (e.g. "INAM"), empty when the list has none.
std::string ChunkListInfo(const WaveChunkList& list, const char id[4]);
