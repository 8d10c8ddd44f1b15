// Strings and arithmetic: the lstr* calls, MulDiv and wsprintf.  wsprintf
// here always knows the size of the buffer it writes and cuts a longer
// text instead of running past it.
#include <stdint.h>
#include <string.h>

#include "platform/kernel/kernel.h"

int lstrlen(LPCSTR s) { return s ? (int)strlen(s) : 0; }

LPSTR lstrcpy(LPSTR d, LPCSTR s) {
  if (!d) return d;
  if (!s) s = "";
  memmove(d, s, strlen(s) + 1);
  return d;
}

LPSTR lstrcpyn(LPSTR d, LPCSTR s, int n) {
  if (!d || n <= 0) return d;
  if (!s) s = "";
  size_t len = strnlen(s, (size_t)n - 1);
  memmove(d, s, len);
  d[len] = 0;
  return d;
}

LPSTR lstrcat(LPSTR d, LPCSTR s) {
  if (!d || !s) return d;
  memmove(d + strlen(d), s, strlen(s) + 1);
  return d;
}

int lstrcmp(LPCSTR a, LPCSTR b) { return strcmp(a ? a : "", b ? b : ""); }

static int Lower(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
static int Upper(int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

int lstrcmpi(LPCSTR a, LPCSTR b) {
  const unsigned char* p = (const unsigned char*)(a ? a : "");
  const unsigned char* q = (const unsigned char*)(b ? b : "");
  while (*p && Lower(*p) == Lower(*q)) p++, q++;
  return Lower(*p) - Lower(*q);
}

LPSTR AnsiUpper(LPSTR s) {
  for (char* p = s; p && *p; p++) *p = (char)Upper((unsigned char)*p);
  return s;
}

LPSTR AnsiLower(LPSTR s) {
  for (char* p = s; p && *p; p++) *p = (char)Lower((unsigned char)*p);
  return s;
}

// a*b/c with a 64-bit product, rounded half away from zero; -1 when c is 0
// or the result does not fit an int.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  int64_t p = (int64_t)a * b;
  int64_t q = c;
  bool negative = (p < 0) != (q < 0);
  uint64_t up = p < 0 ? (uint64_t)(-p) : (uint64_t)p;
  uint64_t uq = q < 0 ? (uint64_t)(-q) : (uint64_t)q;
  uint64_t r = (up + uq / 2) / uq;
  if (r > (uint64_t)INT32_MAX + (negative ? 1 : 0)) return -1;
  return negative ? (int)(-(int64_t)r) : (int)r;
}

namespace {

// The output side of wsprintf: never past `size`, terminator included.
struct Sink {
  char* out;
  size_t size;
  size_t len = 0;
  void Put(char c) {
    if (len + 1 < size) out[len++] = c;
  }
  void Repeat(char c, int n) {
    for (int i = 0; i < n; i++) Put(c);
  }
  void Text(const char* s, size_t n) {
    for (size_t i = 0; i < n; i++) Put(s[i]);
  }
};

// Digits of v in the given base, most significant first; returns the count.
int Digits(uint32_t v, unsigned base, bool upper, char* buf) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char tmp[16];
  int n = 0;
  do {
    tmp[n++] = set[v % base];
    v /= base;
  } while (v);
  for (int i = 0; i < n; i++) buf[i] = tmp[n - 1 - i];
  return n;
}

}  // namespace

// The conversions take the widths the program passes: %d %i %u %x %c an
// int, %ld %lu %lx a 32-bit LONG or DWORD, %s a string (NULL prints
// "(null)").  An unknown conversion is copied as it stands.
int wvsprintfn(LPSTR out, size_t size, LPCSTR fmt, va_list args) {
  if (!out || size == 0) return 0;
  Sink sink{out, size};
  if (!fmt) fmt = "";
  for (const char* p = fmt; *p; p++) {
    if (*p != '%') {
      sink.Put(*p);
      continue;
    }
    const char* start = p++;
    bool left = false, zero = false, alt = false;
    for (;; p++) {
      if (*p == '-') left = true;
      else if (*p == '0') zero = true;
      else if (*p == '#') alt = true;
      else break;
    }
    int width = 0;
    while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    int precision = -1;
    if (*p == '.') {
      p++;
      precision = 0;
      while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
    }
    if (*p == 'l' || *p == 'h') p++;
    char conv = *p;
    if (conv == 0) {
      sink.Text(start, (size_t)(p - start));
      break;
    }
    char digits[16];
    const char* body = digits;
    size_t bodyLen = 0;
    const char* sign = "";
    bool numeric = true;
    switch (conv) {
      case 'd':
      case 'i': {
        int32_t v = (int32_t)va_arg(args, int);
        uint32_t mag = v < 0 ? (uint32_t)0 - (uint32_t)v : (uint32_t)v;
        if (v < 0) sign = "-";
        bodyLen = (size_t)Digits(mag, 10, false, digits);
        break;
      }
      case 'u':
        bodyLen = (size_t)Digits((uint32_t)va_arg(args, unsigned), 10, false, digits);
        break;
      case 'x':
      case 'X': {
        uint32_t v = (uint32_t)va_arg(args, unsigned);
        bodyLen = (size_t)Digits(v, 16, conv == 'X', digits);
        if (alt && v) sign = conv == 'X' ? "0X" : "0x";
        break;
      }
      case 'c':
        digits[0] = (char)va_arg(args, int);
        bodyLen = 1;
        numeric = false;
        break;
      case 's': {
        const char* s = va_arg(args, const char*);
        if (!s) s = "(null)";
        body = s;
        bodyLen = precision >= 0 ? strnlen(s, (size_t)precision) : strlen(s);
        numeric = false;
        break;
      }
      case '%':
        sink.Put('%');
        continue;
      default:
        sink.Text(start, (size_t)(p - start + 1));
        continue;
    }
    // A precision on a number is the least count of digits.
    int leadZeros = 0;
    if (numeric && precision >= 0 && (size_t)precision > bodyLen) leadZeros = precision - (int)bodyLen;
    int total = (int)(strlen(sign) + (size_t)leadZeros + bodyLen);
    int pad = width > total ? width - total : 0;
    if (left) {
      sink.Text(sign, strlen(sign));
      sink.Repeat('0', leadZeros);
      sink.Text(body, bodyLen);
      sink.Repeat(' ', pad);
    } else if (zero && numeric) {
      sink.Text(sign, strlen(sign));
      sink.Repeat('0', pad + leadZeros);
      sink.Text(body, bodyLen);
    } else {
      sink.Repeat(' ', pad);
      sink.Text(sign, strlen(sign));
      sink.Repeat('0', leadZeros);
      sink.Text(body, bodyLen);
    }
  }
  out[sink.len] = 0;
  return (int)sink.len;
}

int wsprintfn(LPSTR out, size_t size, LPCSTR fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = wvsprintfn(out, size, fmt, args);
  va_end(args);
  return n;
}
