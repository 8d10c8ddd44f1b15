// A feed for recording tests through a real sound server, and the reading
// of a take back against it.  The feed is a staircase of 10 ms steps whose
// levels follow a de Bruijn sequence of 16 levels: any four steps in a row
// occur once, so a few steps of a take say where in the feed it is, at
// any rate, size, channel count or companding the server converts to, and
// every edge where the steps put it says no frame was lost or repeated.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/mmsystem/wavedrv.h"

namespace zs {

inline const int kLevels = 16;
inline const double kStepSec = 0.010;
inline const unsigned kFeedRate = 44100;
inline const unsigned kStepFrames = 441;  // of the feed
inline int Level(int symbol) { return symbol * 3000 - 22500; }  // never 0: silence is told apart

// de Bruijn sequence B(k, n): every n symbols in a row occur once.
inline std::vector<int> DeBruijn(int k, int n) {
  std::vector<int> a(k * n, 0), seq;
  std::function<void(int, int)> db = [&](int t, int p) {
    if (t > n) {
      if (n % p == 0)
        for (int j = 1; j <= p; j++) seq.push_back(a[j]);
    } else {
      a[t] = a[t - p];
      db(t + 1, p);
      for (int j = a[t - p] + 1; j < k; j++) {
        a[t] = j;
        db(t + 1, t);
      }
    }
  };
  db(1, 1);
  return seq;
}

inline const std::vector<int>& Steps() {
  static const std::vector<int> s = DeBruijn(kLevels, 4);
  return s;
}

// Silence before the first step: a server may drop the first
// milliseconds of a new stream (until its sink next mixes).
inline const double kLeadSec = 0.050;
inline const size_t kLeadFrames = 2205;

// `seconds` of the feed, 16-bit stereo at 44.1 kHz, both channels alike.
inline std::vector<uint8_t> FeedBytes(double seconds) {
  size_t steps = (size_t)(seconds / kStepSec);
  std::vector<uint8_t> v((kLeadFrames + steps * kStepFrames) * 4, 0);
  for (size_t k = 0; k < steps; k++) {
    int16_t s = (int16_t)Level(Steps()[k]);
    for (unsigned i = 0; i < kStepFrames; i++) {
      uint8_t* p = &v[(kLeadFrames + k * kStepFrames + i) * 4];
      std::memcpy(p, &s, 2);
      std::memcpy(p + 2, &s, 2);
    }
  }
  return v;
}

// The left channel of a take's frame, as a 16-bit linear sample.
inline int Sample(WORD tag, WORD bits, const uint8_t* p) {
  switch (tag) {
    case WAVE_FORMAT_ALAW: return AlawToLinear(p[0]);
    case WAVE_FORMAT_MULAW: return MulawToLinear(p[0]);
    default:
      if (bits == 8) return ((int)p[0] - 128) << 8;
      int16_t s;
      std::memcpy(&s, p, 2);
      return s;
  }
}

// A take read back as steps of the feed.
struct Reading {
  bool ok = false;
  std::string why;
  double startAt = 0;  // feed time (s) of the take's first frame (the feed's start is 0)
  double endAt = 0;    // and of the frame after its last
  double silenceSec = 0;  // silence before the feed, at the take's start
  long firstStep = -1;    // the first whole step after that silence
  double gain = 1;        // of the server, from the feed to the take
};

inline Reading ReadTake(WORD tag, DWORD rate, WORD bits, WORD channels, const std::vector<uint8_t>& bytes) {
  Reading r;
  size_t block = (size_t)channels * bits / 8, n = bytes.size() / block;
  double seg = rate * kStepSec;
  // The server's gain: a mono take of the two alike channels is their
  // mean on one server and their sum less 3 dB on another.  The gain that
  // puts the samples nearest to the levels, sought on every 16th frame.
  std::vector<int> v(n);
  for (size_t j = 0; j < n; j++) v[j] = Sample(tag, bits, &bytes[j * block]);
  auto nearest = [](double x) {
    long s = std::lround((x + 22500) / 3000);
    return (int)std::min<long>(kLevels - 1, std::max<long>(0, s));
  };
  double gain = 1, bestErr = -1;
  for (double g = 0.6; g <= 1.6; g += 0.002) {
    double err = 0;
    for (size_t j = 0; j < n; j += 16) {
      if (std::abs(v[j]) < 700) continue;
      err += std::fabs(v[j] - g * Level(nearest(v[j] / g)));
    }
    if (bestErr < 0 || err < bestErr) bestErr = err, gain = g;
  }
  r.gain = gain;
  // Each frame: silence (-1) or the nearest level.
  std::vector<int> cls(n);
  for (size_t j = 0; j < n; j++) cls[j] = std::abs(v[j]) < 700 ? -1 : nearest(v[j] / gain);
  // Runs of one class; the short ones are a step's edge passing through
  // the levels between, and belong to the run after them.
  struct Span {
    int cls;
    size_t at, len;
  };
  std::vector<Span> runs;
  for (size_t j = 0; j < n;) {
    size_t e = j;
    while (e < n && cls[e] == cls[j]) e++;
    runs.push_back({cls[j], j, e - j});
    j = e;
  }
  std::vector<Span> kept;
  size_t minLen = (size_t)std::max(2.0, seg * 0.4);
  for (size_t i = 0; i < runs.size(); i++) {
    bool edge = i == 0 || i + 1 == runs.size();
    // A take may begin or end on a step's edge, and a step from -1500 to
    // 1500 passes through silence: a short silent run there is that edge.
    if ((!edge || runs[i].cls < 0) && runs[i].len < minLen) continue;
    if (!kept.empty() && kept.back().cls == runs[i].cls) {
      kept.back().len = runs[i].at + runs[i].len - kept.back().at;
      continue;
    }
    if (!kept.empty()) kept.back().len = runs[i].at - kept.back().at;
    kept.push_back(runs[i]);
  }
  size_t first = 0;
  if (!kept.empty() && kept[0].cls < 0) {
    r.silenceSec = kept[0].len / (double)rate;
    first = 1;
  }
  // The whole steps: every run but the first (partial unless it follows
  // the silence) and the last.
  std::vector<int> seq;
  std::vector<std::pair<size_t, size_t>> bounds;  // (frame, step count before it)
  const size_t interiorFrom = 1;  // after the silence, or the first step's part
  if (kept.size() < interiorFrom + 5) {
    r.why = "too few steps in the take (" + std::to_string(kept.size()) + " runs)";
    return r;
  }
  for (size_t i = interiorFrom; i + 1 < kept.size(); i++) {
    if (kept[i].cls < 0) {
      r.why = "silence inside the take at " + std::to_string(kept[i].at / (double)rate) + " s";
      return r;
    }
    long steps = std::lround(kept[i].len / seg);
    if (steps < 1) {
      r.why = "a step cut short at " + std::to_string(kept[i].at / (double)rate) + " s";
      return r;
    }
    bounds.push_back({kept[i].at, seq.size()});
    for (long k = 0; k < steps; k++) seq.push_back(kept[i].cls);
  }
  bounds.push_back({kept.back().at, seq.size()});
  if (kept.back().cls < 0) {
    r.why = "silence at the take's end";
    return r;
  }
  // Where in the feed: the first four steps occur once.
  const std::vector<int>& s = Steps();
  long k1 = -1;
  for (size_t k = 0; k + 4 <= s.size() && k1 < 0; k++)
    if (std::equal(seq.begin(), seq.begin() + 4, s.begin() + (long)k)) k1 = (long)k;
  if (k1 < 0) {
    r.why = "the take is not the feed";
    return r;
  }
  for (size_t i = 0; i < seq.size(); i++)
    if ((size_t)k1 + i >= s.size() || seq[i] != s[(size_t)k1 + i]) {
      r.why = "the feed is not contiguous at step " + std::to_string(i) + " of the take";
      return r;
    }
  if (first == 0 && k1 > 0 && kept[0].len >= minLen && kept[0].cls != s[(size_t)k1 - 1]) {
    r.why = "the take's first frames are not the step before";
    return r;
  }
  if (kept.back().len >= minLen && kept.back().cls != s[(size_t)k1 + seq.size()]) {
    r.why = "the take's last frames are not the step after";
    return r;
  }
  // Each edge where the steps put it: a lost or a repeated frame moves
  // every edge after it.
  std::vector<double> offs;
  for (auto& b : bounds) offs.push_back((double)b.first - b.second * seg);
  std::vector<double> sorted = offs;
  std::sort(sorted.begin(), sorted.end());
  double at0 = sorted[sorted.size() / 2];
  double tol = std::max(4.0, seg * 0.05);
  for (size_t i = 0; i < offs.size(); i++)
    if (std::fabs(offs[i] - at0) > tol) {
      r.why = "frames lost or repeated before " + std::to_string(bounds[i].first / (double)rate) +
              " s (edge " + std::to_string(offs[i] - at0) + " frames off)";
      return r;
    }
  r.firstStep = first == 1 ? k1 : -1;
  r.startAt = kLeadSec + k1 * kStepSec - at0 / rate;
  r.endAt = r.startAt + n / (double)rate;
  r.ok = true;
  return r;
}

}  // namespace zs
