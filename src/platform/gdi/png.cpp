// PNG files of 0x00RRGGBB pixels for screenshots: 8-bit RGB, no filter,
// one zlib stream.  The file is not opened through a symbolic link.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/gdi/gdi.h"

namespace {

// Builds a complete PNG in memory and then writes it out in one go. Numbers go in high byte first,
// and each chunk is a length, a type, the data and a checksum. The pixel rows are fed through one
// deflate stream, whose output becomes a single data chunk between the header and the end chunk.
// The target is opened only once encoding has succeeded, so an encoding failure leaves an existing
// file as it was.
void Put32(std::vector<unsigned char>& b, uint32_t v) {
  b.push_back((unsigned char)(v >> 24));
  b.push_back((unsigned char)(v >> 16));
  b.push_back((unsigned char)(v >> 8));
  b.push_back((unsigned char)v);
}

void Chunk(std::vector<unsigned char>& out, const char* type, const unsigned char* data, size_t n) {
  Put32(out, (uint32_t)n);
  size_t at = out.size();
  out.insert(out.end(), type, type + 4);
  if (n) out.insert(out.end(), data, data + n);
  // The checksum covers the type and the data but not the length, hence the start at the type.
  uLong crc = crc32(0, out.data() + at, (uInt)(n + 4));
  Put32(out, (uint32_t)crc);
}

}  // namespace

bool GdiWritePng(const char* path, const uint32_t* pixels, int width, int height, int stride) {
  // The stride counts pixels, not bytes; any padding beyond the width is skipped.
  if (!path || !pixels || width <= 0 || height <= 0 || stride < width) return false;
  std::vector<unsigned char> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  unsigned char ihdr[13];
  std::vector<unsigned char> tmp;
  Put32(tmp, (uint32_t)width);
  Put32(tmp, (uint32_t)height);
  memcpy(ihdr, tmp.data(), 8);
  ihdr[8] = 8;   // bits per channel
  ihdr[9] = 2;   // RGB
  ihdr[10] = 0;  // deflate
  ihdr[11] = 0;  // adaptive filtering (every row uses filter 0)
  ihdr[12] = 0;  // no interlace
  Chunk(out, "IHDR", ihdr, sizeof ihdr);

  z_stream z{};
  if (deflateInit(&z, 6) != Z_OK) return false;
  // Each row has a leading filter byte: 100 pixels take 301 bytes.
  std::vector<unsigned char> row((size_t)width * 3 + 1), idat(1 << 16), packed;
  bool ok = true;
  // The extra pass at y == height supplies no input and only finishes the stream.
  for (int y = 0; y <= height && ok; y++) {
    bool last = y == height;
    if (!last) {
      row[0] = 0;
      const uint32_t* p = pixels + (size_t)y * stride;
      for (int x = 0; x < width; x++) {
        row[1 + 3 * x] = (unsigned char)(p[x] >> 16);
        row[2 + 3 * x] = (unsigned char)(p[x] >> 8);
        row[3 + 3 * x] = (unsigned char)p[x];
      }
      z.next_in = row.data();
      z.avail_in = (uInt)row.size();
    } else {
      z.next_in = nullptr;
      z.avail_in = 0;
    }
    int rc;
    // A full output buffer may mean more is waiting, so deflate runs again; the last pass goes on
    // until the stream ends.
    do {
      z.next_out = idat.data();
      z.avail_out = (uInt)idat.size();
      rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      // Z_BUF_ERROR is not a failure here: it only says that nothing was left to do after an
      // exactly filled buffer.
      if (rc == Z_STREAM_ERROR) {
        ok = false;
        break;
      }
      packed.insert(packed.end(), idat.data(), idat.data() + (idat.size() - z.avail_out));
    } while (z.avail_out == 0 || (last && rc != Z_STREAM_END));
  }
  deflateEnd(&z);
  if (!ok) return false;
  Chunk(out, "IDAT", packed.data(), packed.size());
  Chunk(out, "IEND", nullptr, 0);

  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  // A write may take fewer bytes than offered, so the rest is offered again.
  while (done < out.size()) {
    ssize_t n = write(fd, out.data() + done, out.size() - done);
    if (n <= 0) {
      close(fd);
      return false;
    }
    done += (size_t)n;
  }
  // An error from delayed writing can surface at close, so its result counts.
  return close(fd) == 0;
}
