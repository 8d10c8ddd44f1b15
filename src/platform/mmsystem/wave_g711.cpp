// A-law and mu-law companding (ITU-T G.711) between 8-bit codes and
// 16-bit linear samples, so that devices that only move linear PCM can
// play and record the two telephone formats.
#include "platform/mmsystem/wavedrv.h"

namespace {

// Segment of a magnitude: the number of the highest set bit above the
// segment's first step (0..7), or 8 when it lies beyond the last segment.
int Segment(int value, int firstEnd) {
  int seg = 0;
  int end = firstEnd;
  while (seg < 8 && value > end) {
    end = (end << 1) | 1;
    seg++;
  }
  return seg;
}

}  // namespace

int16_t AlawToLinear(uint8_t a) {
  a ^= 0x55;
  int t = (a & 0x0F) << 4;
  int seg = (a & 0x70) >> 4;
  if (seg == 0)
    t += 8;
  else
    t = (t + 0x108) << (seg - 1);
  return (int16_t)((a & 0x80) ? t : -t);
}

uint8_t LinearToAlaw(int16_t pcm) {
  // A-law works on 13 bits; the sign bit set means positive.
  int v = pcm >> 3;
  int mask;
  if (v >= 0) {
    mask = 0xD5;
  } else {
    mask = 0x55;
    v = -v - 1;
  }
  int seg = Segment(v, 0x1F);
  if (seg >= 8) return (uint8_t)(0x7F ^ mask);
  int code = seg << 4;
  code |= (seg < 2 ? (v >> 1) : (v >> seg)) & 0x0F;
  return (uint8_t)(code ^ mask);
}

int16_t MulawToLinear(uint8_t u) {
  u = (uint8_t)~u;
  int t = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
  return (int16_t)((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

uint8_t LinearToMulaw(int16_t pcm) {
  // mu-law works on 14 bits with a bias of 33 so that every segment starts
  // on a power of two.
  int v = pcm >> 2;
  int mask;
  if (v < 0) {
    v = -v;
    mask = 0x7F;
  } else {
    mask = 0xFF;
  }
  if (v > 8159) v = 8159;
  v += 0x21;
  int seg = Segment(v, 0x3F);
  if (seg >= 8) return (uint8_t)(0x7F ^ mask);
  int code = (seg << 4) | ((v >> (seg + 1)) & 0x0F);
  return (uint8_t)(code ^ mask);
}
