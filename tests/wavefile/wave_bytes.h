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
