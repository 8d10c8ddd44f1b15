// The idle status line as the user reads it, built from the parts of a
// format, so that a test says which format it expects the line to name
// and the way the line is worded is written down once, here.
#pragma once

#include <stdint.h>

#include <string>

namespace zt {

// "PCM, 8000Hz, 8 bit, Mono": the name the program gives the format's tag
// ("Unknown" for a tag it does not know), the rate and the bits per sample
// as the record holds them, and Mono, Stereo or "N channels".
inline std::string IdleStatus(const std::string& name, uint32_t rate, unsigned bits,
                              unsigned channels) {
  std::string ch = channels == 1   ? "Mono"
                   : channels == 2 ? "Stereo"
                                   : std::to_string(channels) + " channels";
  return name + ", " + std::to_string(rate) + "Hz, " + std::to_string(bits) + " bit, " + ch;
}

}  // namespace zt
