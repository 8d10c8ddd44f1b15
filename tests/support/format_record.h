// Wave format records for the tests: the leading fields of the published
// WAVEFORMATEX layout, little-endian, in the order tag, channels, rate,
// bytes per second (rate x block alignment), block alignment, bits; then
// zero bytes (cbSize and the extra bytes) up to `size`.  16 bytes is a
// plain record, 20 the size of the program's own records.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

inline std::string FormatRecordBytes(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                                     uint16_t align, size_t size = 16) {
  std::string s;
  auto put = [&s](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) s += (char)(v >> (8 * i));
  };
  put(tag, 2);
  put(channels, 2);
  put(rate, 4);
  put(rate * align, 4);
  put(align, 2);
  put(bits, 2);
  s.resize(size, '\0');
  return s;
}

inline std::vector<uint8_t> FormatRecord(uint16_t tag, uint16_t channels, uint32_t rate,
                                         uint16_t bits, uint16_t align, size_t size = 16) {
  std::string s = FormatRecordBytes(tag, channels, rate, bits, align, size);
  return std::vector<uint8_t>(s.begin(), s.end());
}
