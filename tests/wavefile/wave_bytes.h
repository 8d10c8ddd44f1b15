// Building WAVE files byte by byte for the tests, and reading files back.
#pragma once

#include <stdint.h>

#include <fstream>
#include <sstream>
#include <string>

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void Spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string Le16(uint16_t v) { return std::string{(char)v, (char)(v >> 8)}; }
inline std::string Le32(uint32_t v) {
  std::string s(4, 0);
  for (int i = 0; i < 4; i++) s[i] = (char)(v >> (8 * i));
  return s;
}

// A chunk with its pad byte; `claimed` overrides the size field.
inline std::string Chunk(const char* id, const std::string& body, int64_t claimed = -1) {
  std::string s = std::string(id, 4) + Le32(claimed < 0 ? (uint32_t)body.size() : (uint32_t)claimed) + body;
  if (body.size() & 1) s += '\0';
  return s;
}

inline std::string Riff(const std::string& chunks) { return Chunk("RIFF", "WAVE" + chunks); }

// The first 16 bytes of a format record.
inline std::string Fmt16(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  uint16_t align = (uint16_t)(channels * ((bits + 7) / 8));
  return Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * align) + Le16(align) + Le16(bits);
}

inline std::string Samples(size_t n) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; i++) s[i] = (char)(i * 37 + 11);
  return s;
}

// A 40-byte extensible record whose subformat is the base GUID with
// `subTag`; `bits` is the container, `valid` the bits that carry sound.
inline std::string FmtExtensible(uint16_t subTag, uint16_t channels, uint32_t rate, uint16_t bits,
                                 uint16_t valid, uint32_t mask) {
  uint16_t align = (uint16_t)(channels * ((bits + 7) / 8));
  static const char tail[12] = {0x00, 0x00, 0x10, 0x00, (char)0x80, 0x00,
                                0x00, (char)0xAA, 0x00, 0x38, (char)0x9B, 0x71};
  return Le16(0xFFFE) + Le16(channels) + Le32(rate) + Le32(rate * align) + Le16(align) +
         Le16(bits) + Le16(22) + Le16(valid) + Le32(mask) + Le32(subTag) + std::string(tail, 12);
}

inline std::string Le64(uint64_t v) { return Le32((uint32_t)v) + Le32((uint32_t)(v >> 32)); }

// An RF64 file: sizes of 0xFFFFFFFF, the real ones in "ds64" (RIFF size,
// data size, sample count, an empty table).
inline std::string Rf64(const std::string& chunks, uint64_t dataSize, const char* form = "RF64") {
  std::string ds64 = Chunk("ds64", Le64(4 + 36 + chunks.size()) + Le64(dataSize) + Le64(0) + Le32(0));
  return std::string(form, 4) + Le32(0xFFFFFFFF) + "WAVE" + ds64 + chunks;
}
