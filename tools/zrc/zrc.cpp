// zrc: the resource compiler.  Reads the readable resource sources (.rc
// scripts and .zpm text pictures) and writes one C++ source that defines
// g_zelResources in the layout of platform/kernel/resource.h.
//
//   zrc -o OUT.cpp [--names HEADER]... [-I DIR]... FILE.rc...
//   zrc --dump [--names HEADER]... [-I DIR]... FILE.rc...   (readable listing)
//   zrc --png DIR [--scale N | --size N] ... FILE.rc...    (pictures as PNG)
//
// Any error stops with "file:line: error: ..." and exit status 1, and no
// output file is left behind, so the build stops and reruns after a fix.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// ---- Errors -------------------------------------------------------------

struct ZrcError {
  std::string file;
  int line;
  std::string message;
};

[[noreturn]] void Fail(const std::string& file, int line, const std::string& msg) {
  throw ZrcError{file, line, msg};
}

// ---- Model ------------------------------------------------------------------

// Values that resource.h fixes.
constexpr unsigned kRmfGrayed = 0x0001, kRmfChecked = 0x0008, kRmfPopup = 0x0010,
                   kRmfSeparator = 0x0800;
constexpr int kResCursor = 1, kResBitmap = 2, kResIcon = 3;

struct Where {
  std::string file;
  int line = 0;
};

struct StringRes {
  unsigned id;
  std::string text;
  Where at;
};
struct MenuItem {
  unsigned depth, flags, id;
  std::string text;
  std::string file;
  int line;
};
struct Menu {
  unsigned id;
  std::vector<MenuItem> items;
  Where at;
};
struct Accel {
  unsigned fVirt, key, cmd;
  std::string file;
  int line;
};
struct AccelTable {
  unsigned id;
  std::vector<Accel> items;
  Where at;
};
struct DlgItem {
  std::string cls, text;
  unsigned id;
  int x, y, cx, cy;
  uint32_t style;
};
struct Dialog {
  unsigned id = 0;
  uint32_t style = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
  std::string caption, cls, font;
  bool hasClass = false, hasFont = false;
  unsigned pointSize = 0;
  std::vector<DlgItem> items;
  Where at;
};
struct Image {
  int type = 0;
  unsigned id = 0;
  int width = 0, height = 0, bpp = 4;
  int hotX = 0, hotY = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB
  std::string source;
  Where at;
};

struct Resources {
  std::vector<StringRes> strings;
  std::vector<Menu> menus;
  std::vector<AccelTable> accels;
  std::vector<Dialog> dialogs;
  std::vector<Image> images;
};

// ---- Names from the platform headers ---------------------------------------
// Style and key names are taken from the headers themselves, so a flag
// added there is usable in a script at once and the values never drift.

std::map<std::string, int64_t> g_names;

struct CTok {
  char kind;  // 'n' number, 'i' name, 'p' punctuation, 'e' end
  std::string text;
  int64_t value = 0;
};

std::vector<CTok> TokenizeCExpr(const std::string& s) {
  std::vector<CTok> out;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (isdigit((unsigned char)c)) {
      size_t j = i;
      int64_t v = 0;
      if (c == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        j = i + 2;
        while (j < s.size() && isxdigit((unsigned char)s[j])) {
          v = v * 16 + (isdigit((unsigned char)s[j]) ? s[j] - '0' : (tolower(s[j]) - 'a' + 10));
          ++j;
        }
      } else {
        while (j < s.size() && isdigit((unsigned char)s[j])) v = v * 10 + (s[j++] - '0');
      }
      while (j < s.size() && (s[j] == 'L' || s[j] == 'l' || s[j] == 'U' || s[j] == 'u')) ++j;
      out.push_back({'n', s.substr(i, j - i), v});
      i = j;
    } else if (isalpha((unsigned char)c) || c == '_') {
      size_t j = i;
      while (j < s.size() && (isalnum((unsigned char)s[j]) || s[j] == '_')) ++j;
      out.push_back({'i', s.substr(i, j - i), 0});
      i = j;
    } else if (c == '<' && i + 1 < s.size() && s[i + 1] == '<') {
      out.push_back({'p', "<<", 0});
      i += 2;
    } else if (strchr("()|+-~&", c)) {
      out.push_back({'p', std::string(1, c), 0});
      ++i;
    } else {
      out.push_back({'p', std::string(1, c), 0});  // anything else makes the define unusable
      ++i;
    }
  }
  out.push_back({'e', "", 0});
  return out;
}

// A tiny evaluator for the constant expressions the headers use.
struct CExpr {
  const std::vector<CTok>& t;
  size_t p = 0;
  bool ok = true;
  int64_t Primary() {
    const CTok& k = t[p];
    if (k.kind == 'n') { ++p; return k.value; }
    if (k.kind == 'i') {
      auto it = g_names.find(k.text);
      ++p;
      if (it == g_names.end()) { ok = false; return 0; }
      return it->second;
    }
    if (k.kind == 'p' && k.text == "(") {
      ++p;
      int64_t v = Or();
      if (t[p].kind == 'p' && t[p].text == ")") ++p; else ok = false;
      return v;
    }
    if (k.kind == 'p' && k.text == "-") { ++p; return -Primary(); }
    if (k.kind == 'p' && k.text == "~") { ++p; return ~Primary(); }
    ok = false;
    return 0;
  }
  int64_t Sum() {
    int64_t v = Primary();
    while (ok && t[p].kind == 'p' && (t[p].text == "+" || t[p].text == "-")) {
      bool add = t[p++].text == "+";
      int64_t r = Primary();
      v = add ? v + r : v - r;
    }
    return v;
  }
  int64_t Shift() {
    int64_t v = Sum();
    while (ok && t[p].kind == 'p' && t[p].text == "<<") { ++p; v <<= Sum(); }
    return v;
  }
  int64_t And() {
    int64_t v = Shift();
    while (ok && t[p].kind == 'p' && t[p].text == "&") { ++p; v &= Shift(); }
    return v;
  }
  int64_t Or() {
    int64_t v = And();
    while (ok && t[p].kind == 'p' && t[p].text == "|") { ++p; v |= And(); }
    return v;
  }
};

void ReadNames(const std::string& path) {
  std::ifstream in(path);
  if (!in) Fail(path, 0, "cannot open the header");
  std::string line, logical;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.back() == '\\') {
      logical += line.substr(0, line.size() - 1) + " ";
      continue;
    }
    logical += line;
    std::string l = logical;
    logical.clear();
    size_t cm = l.find("//");
    if (cm != std::string::npos) l.resize(cm);
    size_t a = l.find_first_not_of(" \t");
    if (a == std::string::npos || l[a] != '#') continue;
    std::istringstream ss(l.substr(a + 1));
    std::string kw, name;
    ss >> kw;
    if (kw != "define") continue;
    ss >> name;
    if (name.empty() || name.find('(') != std::string::npos) continue;  // function-like
    std::string rest;
    std::getline(ss, rest);
    std::vector<CTok> toks = TokenizeCExpr(rest);
    if (toks.size() == 1) continue;
    CExpr e{toks};
    int64_t v = e.Or();
    if (e.ok && toks[e.p].kind == 'e') g_names[name] = v;
  }
}

// ---- Script lexer -----------------------------------------------------------

enum class T { End, Ident, Number, String, Punct };
struct Token {
  T kind;
  std::string text;   // identifier, punctuation, or the decoded string
  int64_t value = 0;  // numbers
  int line = 0;
  const std::string* file = nullptr;  // a #line line may change it
};

class Lexer {
 public:
  Lexer(std::string file, std::string src) : file_(Name(file)), s_(std::move(src)) {}

  std::vector<Token> Run() {
    std::vector<Token> out;
    for (;;) {
      Stamp(out);
      SkipBlank();
      if (i_ >= s_.size()) break;
      char c = s_[i_];
      int line = line_;
      if (c == '#') {
        LineDirective();
        continue;
      }
      if (isdigit((unsigned char)c)) {
        out.push_back(Number());
      } else if (isalpha((unsigned char)c) || c == '_') {
        size_t j = i_;
        while (j < s_.size() && (isalnum((unsigned char)s_[j]) || s_[j] == '_')) ++j;
        out.push_back({T::Ident, s_.substr(i_, j - i_), 0, line});
        i_ = j;
      } else if (c == '"') {
        std::string text = String();
        // Adjacent literals join, as in C, so long texts can be split.
        for (;;) {
          size_t save = i_;
          int saveLine = line_;
          SkipBlank();
          if (i_ < s_.size() && s_[i_] == '"') {
            text += String();
          } else {
            i_ = save;
            line_ = saveLine;
            break;
          }
        }
        out.push_back({T::String, text, 0, line});
      } else if (strchr(",|(){}+-~", c)) {
        out.push_back({T::Punct, std::string(1, c), 0, line});
        ++i_;
      } else {
        Fail(*file_, line, std::string("unexpected character '") + c + "'");
      }
    }
    out.push_back({T::End, "", 0, line_});
    Stamp(out);
    return out;
  }

 private:
  void Stamp(std::vector<Token>& out) const {
    for (size_t i = out.size(); i-- > 0 && !out[i].file;) out[i].file = file_;
  }

  // File names live as long as the run, so tokens and errors can point at them.
  static const std::string* Name(const std::string& file) {
    static std::vector<std::unique_ptr<std::string>> names;
    for (auto& n : names)
      if (*n == file) return n.get();
    names.push_back(std::make_unique<std::string>(file));
    return names.back().get();
  }

  // `#line N "file"`, as a script written by a program says where its
  // lines came from, so that errors name the source; nothing else that
  // starts with # is understood.
  void LineDirective() {
    int line = line_;
    size_t end = s_.find('\n', i_);
    std::string text = s_.substr(i_, end == std::string::npos ? std::string::npos : end - i_);
    unsigned long n = 0;
    char name[1024];
    if (sscanf(text.c_str(), "#line %lu \"%1023[^\"]\"", &n, name) != 2 || n == 0 || n > 100000000)
      Fail(*file_, line, "preprocessor lines are not supported (only #line N \"file\"); use numbers");
    i_ = end == std::string::npos ? s_.size() : end + 1;
    // The next line is line n of that file.
    line_ = (int)n;
    file_ = Name(name);
  }

  void SkipBlank() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '\n') {
        ++line_;
        ++i_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++i_;
      } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
        int start = line_;
        i_ += 2;
        while (i_ + 1 < s_.size() && !(s_[i_] == '*' && s_[i_ + 1] == '/')) {
          if (s_[i_] == '\n') ++line_;
          ++i_;
        }
        if (i_ + 1 >= s_.size()) Fail(*file_, start, "unterminated comment");
        i_ += 2;
      } else {
        break;
      }
    }
  }

  Token Number() {
    int line = line_;
    size_t j = i_;
    int64_t v = 0;
    if (s_[j] == '0' && j + 1 < s_.size() && (s_[j + 1] == 'x' || s_[j + 1] == 'X')) {
      j += 2;
      size_t d = j;
      while (j < s_.size() && isxdigit((unsigned char)s_[j])) {
        v = v * 16 + (isdigit((unsigned char)s_[j]) ? s_[j] - '0' : tolower(s_[j]) - 'a' + 10);
        if (v > 0xFFFFFFFFLL) Fail(*file_, line, "number too large");
        ++j;
      }
      if (j == d) Fail(*file_, line, "hexadecimal number without digits");
    } else {
      while (j < s_.size() && isdigit((unsigned char)s_[j])) {
        v = v * 10 + (s_[j++] - '0');
        if (v > 0xFFFFFFFFLL) Fail(*file_, line, "number too large");
      }
    }
    if (j < s_.size() && (s_[j] == 'L' || s_[j] == 'l')) ++j;
    if (j < s_.size() && (isalnum((unsigned char)s_[j]) || s_[j] == '_'))
      Fail(*file_, line, "malformed number");
    i_ = j;
    return {T::Number, "", v, line};
  }

  // A quoted text: C escapes (\n \t \b \a \r \\ \" \xHH \ooo) and "" for a quote.
  std::string String() {
    int line = line_;
    ++i_;
    std::string out;
    for (;;) {
      if (i_ >= s_.size() || s_[i_] == '\n') Fail(*file_, line, "unterminated string");
      char c = s_[i_++];
      if (c == '"') {
        if (i_ < s_.size() && s_[i_] == '"') {
          out += '"';
          ++i_;
          continue;
        }
        break;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) Fail(*file_, line, "unterminated string");
      char e = s_[i_++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'a': out += '\a'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case '\'': out += '\''; break;
        case 'x': {
          int v = 0, n = 0;
          while (n < 2 && i_ < s_.size() && isxdigit((unsigned char)s_[i_])) {
            char h = s_[i_++];
            v = v * 16 + (isdigit((unsigned char)h) ? h - '0' : tolower(h) - 'a' + 10);
            ++n;
          }
          if (n == 0) Fail(*file_, line, "\\x without hexadecimal digits");
          if (v == 0) Fail(*file_, line, "a text cannot hold the character 0");
          out += (char)v;
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            int v = e - '0', n = 1;
            while (n < 3 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7') {
              v = v * 8 + (s_[i_++] - '0');
              ++n;
            }
            if (v == 0 || v > 255) Fail(*file_, line, "octal escape out of range");
            out += (char)v;
          } else {
            Fail(*file_, line, std::string("unknown escape '\\") + e + "'");
          }
      }
    }
    return out;
  }

  const std::string* file_;
  std::string s_;
  size_t i_ = 0;
  int line_ = 1;
};

// ---- Pictures: the .zpm text format ----------------------------------------
//
//   ZPM <width> <height> [BITS <1|4>]
//   HOTSPOT <x> <y>                (cursors)
//   COLOR <char> #RRGGBB | NONE    (NONE: transparent, icons and cursors only)
//   PIXELS
//   <height rows of exactly width palette characters>
//
// Lines starting with // are comments (not between the rows).  The palette
// may hold at most 2^BITS opaque colours (BITS 4 by default: 16 colours).

std::vector<std::string> g_searchDirs;
std::vector<std::string> g_inputsRead;

std::string FindFile(const std::string& name, const Where& at) {
  if (!name.empty() && name[0] == '/') return name;
  std::string base = at.file;
  size_t slash = base.rfind('/');
  std::vector<std::string> dirs;
  dirs.push_back(slash == std::string::npos ? "." : base.substr(0, slash));
  for (auto& d : g_searchDirs) dirs.push_back(d);
  for (auto& d : dirs) {
    std::string p = d + "/" + name;
    std::ifstream f(p);
    if (f) return p;
  }
  Fail(at.file, at.line, "picture file \"" + name + "\" not found");
}

void ReadPicture(Image& img, const std::string& path) {
  std::ifstream in(path);
  if (!in) Fail(path, 0, "cannot open the picture");
  g_inputsRead.push_back(path);
  std::string line;
  int ln = 0;
  bool haveSize = false, inPixels = false;
  std::map<char, uint32_t> palette;  // colour with alpha; 0 = transparent
  int opaque = 0;
  bool hasHot = false;
  std::vector<std::string> rows;
  while (std::getline(in, line)) {
    ++ln;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (inPixels && (int)rows.size() < img.height) {
      if ((int)line.size() != img.width)
        Fail(path, ln, "row has " + std::to_string(line.size()) + " pixels, expected " +
                           std::to_string(img.width));
      for (char c : line)
        if (!palette.count(c)) Fail(path, ln, std::string("colour '") + c + "' is not in the palette");
      rows.push_back(line);
      continue;
    }
    size_t a = line.find_first_not_of(" \t");
    if (a == std::string::npos || line.compare(a, 2, "//") == 0) continue;
    if (inPixels) Fail(path, ln, "text after the last row");
    std::istringstream ss(line);
    std::string kw;
    ss >> kw;
    if (kw == "ZPM") {
      if (haveSize) Fail(path, ln, "second ZPM line");
      std::string bitsKw;
      if (!(ss >> img.width >> img.height)) Fail(path, ln, "ZPM needs a width and a height");
      if (img.width <= 0 || img.height <= 0 || img.width > 4096 || img.height > 4096)
        Fail(path, ln, "picture size out of range");
      if (ss >> bitsKw) {
        if (bitsKw != "BITS" || !(ss >> img.bpp) || (img.bpp != 1 && img.bpp != 4))
          Fail(path, ln, "expected BITS 1 or BITS 4");
      }
      haveSize = true;
    } else if (!haveSize) {
      Fail(path, ln, "a picture starts with ZPM <width> <height>");
    } else if (kw == "HOTSPOT") {
      if (!(ss >> img.hotX >> img.hotY)) Fail(path, ln, "HOTSPOT needs x and y");
      if (img.hotX < 0 || img.hotY < 0 || img.hotX >= img.width || img.hotY >= img.height)
        Fail(path, ln, "hot spot outside the picture");
      hasHot = true;
    } else if (kw == "COLOR") {
      std::string key, val;
      if (!(ss >> key >> val) || key.size() != 1) Fail(path, ln, "COLOR needs one character and a colour");
      if (palette.count(key[0])) Fail(path, ln, std::string("colour '") + key + "' defined twice");
      if (val == "NONE") {
        palette[key[0]] = 0;
      } else {
        if (val.size() != 7 || val[0] != '#' ||
            val.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
          Fail(path, ln, "colour must be #RRGGBB or NONE");
        palette[key[0]] = 0xFF000000u | (uint32_t)strtoul(val.c_str() + 1, nullptr, 16);
        ++opaque;
        if (opaque > (1 << img.bpp))
          Fail(path, ln, "more than " + std::to_string(1 << img.bpp) + " colours");
      }
    } else if (kw == "PIXELS") {
      if (palette.empty()) Fail(path, ln, "PIXELS before any COLOR");
      inPixels = true;
    } else {
      Fail(path, ln, "unknown line '" + kw + "'");
    }
  }
  if (!inPixels) Fail(path, ln, "no PIXELS section");
  if ((int)rows.size() != img.height)
    Fail(path, ln, "picture has " + std::to_string(rows.size()) + " rows, expected " +
                       std::to_string(img.height));
  if (hasHot && img.type != kResCursor) Fail(path, ln, "HOTSPOT is only for cursors");
  img.pixels.reserve((size_t)img.width * img.height);
  for (auto& r : rows)
    for (char c : r) {
      uint32_t px = palette[c];
      if (px == 0 && img.type == kResBitmap)
        Fail(path, ln, "a bitmap cannot have transparent pixels");
      img.pixels.push_back(px);
    }
}

// ---- Script parser ------------------------------------------------------

class Parser {
 public:
  Parser(std::string file, std::vector<Token> toks, Resources& out)
      : file_(std::move(file)), t_(std::move(toks)), r_(out) {}

  void Run() {
    while (Peek().kind != T::End) Statement();
  }

 private:
  const Token& Peek(size_t ahead = 0) const { return t_[std::min(p_ + ahead, t_.size() - 1)]; }
  const Token& Next() {
    const Token& k = t_[p_];
    if (p_ + 1 < t_.size()) ++p_;
    return k;
  }
  [[noreturn]] void Error(const std::string& msg) const { Fail(*Peek().file, Peek().line, msg); }
  [[noreturn]] void ErrorAt(const Where& at, const std::string& msg) const { Fail(at.file, at.line, msg); }
  static std::string Describe(const Token& k) {
    switch (k.kind) {
      case T::End: return "end of file";
      case T::Ident: return "'" + k.text + "'";
      case T::Number: return "a number";
      case T::String: return "a string";
      case T::Punct: return "'" + k.text + "'";
    }
    return "?";
  }
  bool IsIdent(const char* w, size_t ahead = 0) const {
    return Peek(ahead).kind == T::Ident && Peek(ahead).text == w;
  }
  bool IsPunct(const char* w) const { return Peek().kind == T::Punct && Peek().text == w; }
  bool Accept(const char* punct) {
    if (IsPunct(punct)) { Next(); return true; }
    return false;
  }
  void Expect(const char* punct) {
    if (!Accept(punct)) Error(std::string("expected '") + punct + "', found " + Describe(Peek()));
  }
  void Comma() { Expect(","); }
  void Begin() {
    if (IsIdent("BEGIN") || IsPunct("{")) { Next(); return; }
    Error("expected BEGIN, found " + Describe(Peek()));
  }
  bool AtEnd() const { return IsIdent("END") || IsPunct("}"); }
  std::string Str(const char* what) {
    if (Peek().kind != T::String) Error(std::string("expected ") + what + " (a quoted text), found " + Describe(Peek()));
    return Next().text;
  }

  // Integer expressions: numbers, names from the headers, | + - ~ ( ).
  int64_t Primary() {
    const Token& k = Peek();
    if (k.kind == T::Number) { Next(); return k.value; }
    if (k.kind == T::Ident) {
      auto it = g_names.find(k.text);
      if (it == g_names.end()) Error("unknown name '" + k.text + "'");
      Next();
      return it->second;
    }
    if (Accept("(")) {
      int64_t v = Expr();
      Expect(")");
      return v;
    }
    if (Accept("-")) return -Primary();
    if (Accept("~")) return ~Primary();
    Error("expected a number, found " + Describe(k));
  }
  int64_t Expr() {
    int64_t v = Primary();
    for (;;) {
      if (Accept("|")) v |= Primary();
      else if (Accept("+")) v += Primary();
      else if (Accept("-")) v -= Primary();
      else return v;
    }
  }
  int64_t Int(const char* what, int64_t lo, int64_t hi) {
    Where line = Here();
    int64_t v = Expr();
    if (v < lo || v > hi)
      ErrorAt(line, std::string(what) + " " + std::to_string(v) + " out of range " +
                        std::to_string(lo) + ".." + std::to_string(hi));
    return v;
  }
  unsigned ResId() { return (unsigned)Int("resource id", 1, 65535); }
  unsigned CtlId() { return (unsigned)(Int("control id", -1, 65535) & 0xFFFF); }
  int Coord(const char* what) { return (int)Int(what, -32768, 32767); }

  // A style: terms joined by |, each may be NOT name to remove bits from
  // the defaults of the statement.
  void Style(uint32_t& set, uint32_t& clear) {
    for (;;) {
      if (IsIdent("NOT")) {
        Next();
        clear |= (uint32_t)Primary();
      } else {
        set |= (uint32_t)Primary();
      }
      if (!Accept("|")) break;
    }
  }

  // Load options that classic scripts carry; they mean nothing here.
  void SkipMemoryOptions() {
    static const std::set<std::string> opts = {"PRELOAD", "LOADONCALL", "FIXED", "MOVEABLE",
                                               "DISCARDABLE", "PURE", "IMPURE"};
    while (Peek().kind == T::Ident && opts.count(Peek().text)) Next();
  }

  Where Here() const { return {*Peek().file, Peek().line}; }

  void Statement() {
    if (IsIdent("STRINGTABLE")) {
      Next();
      StringTable();
      return;
    }
    Where at = Here();
    if (Peek().kind == T::Ident && !g_names.count(Peek().text))
      Error("expected a resource id or STRINGTABLE, found " + Describe(Peek()));
    unsigned id = ResId();
    if (Peek().kind != T::Ident) Error("expected a resource type after the id, found " + Describe(Peek()));
    std::string type = Next().text;
    if (type == "MENU") Menu_(id, at);
    else if (type == "ACCELERATORS") Accelerators(id, at);
    else if (type == "DIALOG") Dialog_(id, at);
    else if (type == "BITMAP") Picture(kResBitmap, id, at);
    else if (type == "ICON") Picture(kResIcon, id, at);
    else if (type == "CURSOR") Picture(kResCursor, id, at);
    else ErrorAt(at, "unknown resource type '" + type + "'");
  }

  void StringTable() {
    SkipMemoryOptions();
    Begin();
    while (!AtEnd()) {
      if (Peek().kind == T::End) Error("STRINGTABLE without END");
      Where at = Here();
      unsigned id = (unsigned)Int("string id", 0, 65535);
      Accept(",");
      std::string text = Str("the string's text");
      r_.strings.push_back({id, text, at});
    }
    Next();
  }

  void Menu_(unsigned id, const Where& at) {
    Menu m{id, {}, at};
    SkipMemoryOptions();
    Begin();
    MenuBody(m, 0);
    if (m.items.empty()) ErrorAt(at, "empty menu");
    r_.menus.push_back(std::move(m));
  }

  unsigned MenuOptions() {
    unsigned flags = 0;
    for (;;) {
      if (Accept(",")) continue;
      if (IsIdent("GRAYED")) { Next(); flags |= kRmfGrayed; continue; }
      if (IsIdent("CHECKED")) { Next(); flags |= kRmfChecked; continue; }
      if (Peek().kind == T::Ident && Peek().text != "BEGIN" && Peek().text != "END" &&
          Peek().text != "MENUITEM" && Peek().text != "POPUP")
        Error("unknown menu option '" + Peek().text + "'");
      return flags;
    }
  }

  void MenuBody(Menu& m, unsigned depth) {
    if (depth > 255) Error("menus nested too deep");
    while (!AtEnd()) {
      if (IsIdent("MENUITEM")) {
        Where at = Here();
        Next();
        if (IsIdent("SEPARATOR")) {
          Next();
          m.items.push_back({depth, kRmfSeparator, 0, "", at.file, at.line});
          continue;
        }
        std::string text = Str("the item's text");
        Comma();
        unsigned cmd = (unsigned)Int("command id", 0, 65535);
        unsigned flags = MenuOptions();
        m.items.push_back({depth, flags, cmd, text, at.file, at.line});
      } else if (IsIdent("POPUP")) {
        Where popupLine = Here();
        Next();
        std::string text = Str("the pop-up's text");
        unsigned flags = MenuOptions();
        m.items.push_back({depth, flags | kRmfPopup, 0, text, popupLine.file, popupLine.line});
        size_t at = m.items.size();
        Begin();
        MenuBody(m, depth + 1);
        if (m.items.size() == at) ErrorAt(popupLine, "empty pop-up \"" + text + "\"");
      } else if (Peek().kind == T::End) {
        Error("menu without END");
      } else {
        Error("expected MENUITEM, POPUP or END, found " + Describe(Peek()));
      }
    }
    Next();
  }

  void Accelerators(unsigned id, const Where& at) {
    AccelTable a{id, {}, at};
    SkipMemoryOptions();
    Begin();
    constexpr unsigned kVirt = 0x01, kNoInvert = 0x02, kShift = 0x04, kControl = 0x08, kAlt = 0x10;
    while (!AtEnd()) {
      if (Peek().kind == T::End) Error("ACCELERATORS without END");
      Where line = Here();
      unsigned key = 0;
      bool fromText = false;
      if (Peek().kind == T::String) {
        std::string s = Next().text;
        fromText = true;
        if (s.size() == 2 && s[0] == '^') {
          char c = (char)toupper((unsigned char)s[1]);
          if (c < 'A' || c > 'Z') ErrorAt(line, "\"^x\" needs a letter");
          key = (unsigned)(c - 'A' + 1);
        } else if (s.size() == 1) {
          key = (unsigned char)s[0];
        } else {
          ErrorAt(line, "an accelerator text is one character or ^ and a letter");
        }
      } else {
        key = (unsigned)Int("key", 1, 255);
      }
      Comma();
      unsigned cmd = (unsigned)Int("command id", 0, 65535);
      unsigned flags = 0;
      bool ascii = false;
      while (Accept(",")) {
        if (Peek().kind != T::Ident) Error("expected an accelerator option, found " + Describe(Peek()));
        std::string o = Next().text;
        if (o == "VIRTKEY") flags |= kVirt;
        else if (o == "ASCII") ascii = true;
        else if (o == "NOINVERT") flags |= kNoInvert;
        else if (o == "SHIFT") flags |= kShift;
        else if (o == "CONTROL") flags |= kControl;
        else if (o == "ALT") flags |= kAlt;
        else ErrorAt(line, "unknown accelerator option '" + o + "'");
      }
      if (ascii && (flags & kVirt)) ErrorAt(line, "an accelerator cannot be both ASCII and VIRTKEY");
      if ((flags & (kShift | kControl | kAlt)) && !(flags & kVirt))
        ErrorAt(line, "SHIFT, CONTROL and ALT need VIRTKEY");
      if (!fromText && !(flags & kVirt) && !ascii)
        ErrorAt(line, "a key given by number needs VIRTKEY or ASCII");
      if (fromText && (flags & kVirt)) key = (unsigned)toupper((int)key);
      a.items.push_back({flags, key, cmd, line.file, line.line});
    }
    Next();
    if (a.items.empty()) ErrorAt(at, "empty accelerator table");
    r_.accels.push_back(std::move(a));
  }

  // The window-style values the dialog statements imply.
  uint32_t N(const char* name) const {
    auto it = g_names.find(name);
    if (it == g_names.end()) Error(std::string("the headers do not define ") + name);
    return (uint32_t)it->second;
  }

  void Dialog_(unsigned id, const Where& at) {
    Dialog d;
    d.id = id;
    d.at = at;
    SkipMemoryOptions();
    d.x = Coord("x");
    Comma();
    d.y = Coord("y");
    Comma();
    d.cx = (int)Int("width", 0, 32767);
    Comma();
    d.cy = (int)Int("height", 0, 32767);
    bool haveStyle = false;
    uint32_t set = 0, clear = 0;
    for (;;) {
      if (IsIdent("STYLE")) {
        Next();
        if (haveStyle) Error("second STYLE");
        Style(set, clear);
        haveStyle = true;
      } else if (IsIdent("CAPTION")) {
        Next();
        d.caption = Str("the caption");
        set |= N("WS_CAPTION");
      } else if (IsIdent("CLASS")) {
        Next();
        d.cls = Str("the class name");
        if (d.cls.empty()) Error("empty class name");
        d.hasClass = true;
      } else if (IsIdent("FONT")) {
        Next();
        d.pointSize = (unsigned)Int("point size", 1, 255);
        Comma();
        d.font = Str("the font name");
        d.hasFont = true;
        set |= N("DS_SETFONT");
      } else {
        break;
      }
    }
    uint32_t base = haveStyle ? 0 : (N("WS_POPUP") | N("WS_BORDER") | N("WS_SYSMENU"));
    d.style = (base | set) & ~clear;
    Begin();
    while (!AtEnd()) {
      if (Peek().kind == T::End) Error("DIALOG without END");
      d.items.push_back(Control());
    }
    Next();
    std::set<unsigned> ids;
    for (auto& it : d.items)
      if (it.id != 0xFFFF && !ids.insert(it.id).second)
        ErrorAt(at, "dialog " + std::to_string(id) + " has control id " +
                             std::to_string(it.id) + " twice");
    r_.dialogs.push_back(std::move(d));
  }

  void Rect(DlgItem& it) {
    it.x = Coord("x");
    Comma();
    it.y = Coord("y");
    Comma();
    it.cx = (int)Int("width", 0, 32767);
    Comma();
    it.cy = (int)Int("height", 0, 32767);
  }

  DlgItem Control() {
    if (Peek().kind != T::Ident) Error("expected a control statement, found " + Describe(Peek()));
    Where line = Here();
    std::string kw = Next().text;
    DlgItem it{};
    uint32_t child = N("WS_CHILD") | N("WS_VISIBLE");
    uint32_t defaults = 0, set = 0, clear = 0;

    // Each statement implies a class and default styles; `kindMask` holds
    // the bits that choose the control's kind, which a given style
    // replaces rather than adds to (COMBOBOX with CBS_DROPDOWN must not
    // become CBS_DROPDOWNLIST).
    struct Kind {
      const char* kw;
      const char* cls;
      const char* style1;
      const char* style2;
      uint32_t kindMask;
    };
    static const Kind textKinds[] = {
        {"LTEXT", "STATIC", "SS_LEFT", "WS_GROUP", 0x0F},
        {"RTEXT", "STATIC", "SS_RIGHT", "WS_GROUP", 0x0F},
        {"CTEXT", "STATIC", "SS_CENTER", "WS_GROUP", 0x0F},
        {"PUSHBUTTON", "BUTTON", "BS_PUSHBUTTON", "WS_TABSTOP", 0x0F},
        {"DEFPUSHBUTTON", "BUTTON", "BS_DEFPUSHBUTTON", "WS_TABSTOP", 0x0F},
        {"GROUPBOX", "BUTTON", "BS_GROUPBOX", nullptr, 0x0F},
        {"RADIOBUTTON", "BUTTON", "BS_RADIOBUTTON", "WS_TABSTOP", 0x0F},
        {"AUTORADIOBUTTON", "BUTTON", "BS_AUTORADIOBUTTON", "WS_TABSTOP", 0x0F},
        {"CHECKBOX", "BUTTON", "BS_CHECKBOX", "WS_TABSTOP", 0x0F},
        {"AUTOCHECKBOX", "BUTTON", "BS_AUTOCHECKBOX", "WS_TABSTOP", 0x0F},
    };
    static const Kind bareKinds[] = {
        {"COMBOBOX", "COMBOBOX", "CBS_SIMPLE", "WS_TABSTOP", 0x03},
        {"LISTBOX", "LISTBOX", "LBS_NOTIFY", "WS_BORDER", 0},
        {"EDITTEXT", "EDIT", "ES_LEFT", "WS_BORDER", 0x03},
        {"SCROLLBAR", "SCROLLBAR", "SBS_HORZ", nullptr, 0x01},
    };
    auto finish = [&](const Kind& k) {
      defaults = N(k.style1) | (k.style2 ? N(k.style2) : 0);
      if (set & k.kindMask) defaults &= ~k.kindMask;
      it.style = (child | defaults | set) & ~clear;
    };

    if (kw == "CONTROL") {
      it.text = Str("the control's text");
      Comma();
      it.id = CtlId();
      Comma();
      if (Peek().kind == T::String) {
        it.cls = Next().text;
        if (it.cls.empty()) ErrorAt(line, "empty class name");
      } else if (Peek().kind == T::Ident) {
        static const std::set<std::string> known = {"BUTTON", "STATIC", "EDIT", "LISTBOX",
                                                    "COMBOBOX", "SCROLLBAR"};
        if (!known.count(Peek().text)) Error("unknown control class '" + Peek().text + "'; quote a registered class name");
        it.cls = Next().text;
      } else {
        Error("expected the control's class, found " + Describe(Peek()));
      }
      Comma();
      Style(set, clear);
      Comma();
      Rect(it);
      it.style = (child | set) & ~clear;
      return it;
    }
    if (kw == "ICON") {
      // ICON icon, id, x, y [, cx, cy [, style]]: the text names the icon.
      if (Peek().kind == T::String) it.text = Next().text;
      else it.text = "#" + std::to_string(Int("icon id", 1, 65535));
      Comma();
      it.id = CtlId();
      Comma();
      it.x = Coord("x");
      Comma();
      it.y = Coord("y");
      it.cx = it.cy = 0;
      if (Accept(",")) {
        it.cx = (int)Int("width", 0, 32767);
        Comma();
        it.cy = (int)Int("height", 0, 32767);
        if (Accept(",")) Style(set, clear);
      }
      it.cls = "STATIC";
      it.style = (child | N("SS_ICON") | set) & ~clear;
      return it;
    }
    for (auto& k : textKinds) {
      if (kw != k.kw) continue;
      it.cls = k.cls;
      it.text = Str("the control's text");
      Comma();
      it.id = CtlId();
      Comma();
      Rect(it);
      if (Accept(",")) Style(set, clear);
      finish(k);
      return it;
    }
    for (auto& k : bareKinds) {
      if (kw != k.kw) continue;
      it.cls = k.cls;
      it.id = CtlId();
      Comma();
      Rect(it);
      if (Accept(",")) Style(set, clear);
      finish(k);
      return it;
    }
    ErrorAt(line, "unknown control statement '" + kw + "'");
  }

  void Picture(int type, unsigned id, const Where& at) {
    SkipMemoryOptions();
    Image img;
    img.type = type;
    img.id = id;
    img.at = at;
    img.source = Str("the picture's file name");
    ReadPicture(img, FindFile(img.source, at));
    r_.images.push_back(std::move(img));
  }

  std::string file_;
  std::vector<Token> t_;
  size_t p_ = 0;
  Resources& r_;
};

// ---- Checks across all files ------------------------------------------

template <class V, class Key>
void CheckUnique(const V& items, const char* kind, Key key) {
  std::map<unsigned, const Where*> seen;
  for (auto& it : items) {
    unsigned k = key(it);
    auto found = seen.find(k);
    if (found != seen.end())
      Fail(it.at.file, it.at.line,
           std::string(kind) + " " + std::to_string(k & 0xFFFF) + " already defined at " +
               found->second->file + ":" + std::to_string(found->second->line));
    seen[k] = &it.at;
  }
}

// ---- Keys and the labels that show them ----------------------------------
// A key as the user presses it.  Ctrl+A is both the control character 1
// ("^A") and the virtual key 'A' with CONTROL: the same keys give both.
struct Key {
  bool typed;  // a character (ASCII), not a key
  bool ctrl, shift, alt;
  unsigned code;
  bool operator<(const Key& o) const {
    return std::tie(typed, ctrl, shift, alt, code) < std::tie(o.typed, o.ctrl, o.shift, o.alt, o.code);
  }
  bool operator==(const Key& o) const { return !(*this < o) && !(o < *this); }
};

constexpr unsigned kAccVirt = 0x01, kAccShift = 0x04, kAccControl = 0x08, kAccAlt = 0x10;

Key KeyOf(const Accel& a) {
  if (a.fVirt & kAccVirt)
    return {false, (a.fVirt & kAccControl) != 0, (a.fVirt & kAccShift) != 0, (a.fVirt & kAccAlt) != 0, a.key};
  if (a.key >= 1 && a.key <= 26) return {false, true, false, false, 'A' + a.key - 1};
  return {true, false, false, false, a.key};
}

// The names labels give keys, with the header names of their values.
const std::pair<const char*, const char*> kKeyNames[] = {
    {"Del", "VK_DELETE"},  {"Delete", "VK_DELETE"}, {"Ins", "VK_INSERT"}, {"Insert", "VK_INSERT"},
    {"Esc", "VK_ESCAPE"},  {"Space", "VK_SPACE"},   {"Tab", "VK_TAB"},    {"Enter", "VK_RETURN"},
    {"Backspace", "VK_BACK"}, {"Home", "VK_HOME"},  {"End", "VK_END"},    {"PgUp", "VK_PRIOR"},
    {"PgDn", "VK_NEXT"},   {"Up", "VK_UP"},         {"Down", "VK_DOWN"},  {"Left", "VK_LEFT"},
    {"Right", "VK_RIGHT"},
};

bool NameValue(const std::string& name, unsigned* v) {
  auto it = g_names.find(name);
  if (it == g_names.end()) return false;
  *v = (unsigned)it->second;
  return true;
}

std::string Describe(const Key& k) {
  if (k.typed) return k.code > 32 && k.code < 127 ? std::string("'") + (char)k.code + "'" : "character " + std::to_string(k.code);
  std::string s = std::string(k.ctrl ? "Ctrl+" : "") + (k.shift ? "Shift+" : "") + (k.alt ? "Alt+" : "");
  if ((k.code >= 'A' && k.code <= 'Z') || (k.code >= '0' && k.code <= '9')) return s + (char)k.code;
  unsigned v;
  for (int f = 1; f <= 24; ++f)
    if (NameValue("VK_F" + std::to_string(f), &v) && v == k.code) return s + "F" + std::to_string(f);
  for (auto& n : kKeyNames)
    if (NameValue(n.second, &v) && v == k.code) return s + n.first;
  return s + "key " + std::to_string(k.code);
}

// The key a label such as "Ctrl+N", "Del" or "Alt+F4" names; false when
// it names none.
bool ParseLabel(const std::string& label, Key* k) {
  *k = {false, false, false, false, 0};
  std::string rest = label;
  for (;;) {
    size_t plus = rest.find('+');
    if (plus == std::string::npos || plus + 1 == rest.size()) break;
    std::string mod = rest.substr(0, plus);
    if (mod == "Ctrl") k->ctrl = true;
    else if (mod == "Shift") k->shift = true;
    else if (mod == "Alt") k->alt = true;
    else return false;
    rest = rest.substr(plus + 1);
  }
  if (rest.size() == 1 && isalnum((unsigned char)rest[0])) {
    k->code = (unsigned)toupper((unsigned char)rest[0]);
    return true;
  }
  if (rest.size() >= 2 && rest[0] == 'F' && rest.find_first_not_of("0123456789", 1) == std::string::npos)
    return NameValue("VK_" + rest, &k->code);
  for (auto& n : kKeyNames)
    if (rest == n.first) return NameValue(n.second, &k->code);
  return false;
}

std::string At(const std::string& file, int line) { return file + ":" + std::to_string(line); }

// A key bound twice in one table, and a menu label whose key is not one
// bound to that item's command, stop the build: either leaves the menu
// saying one thing and the key doing another.
void CheckKeys(const Resources& r) {
  std::map<Key, const Accel*> all;
  for (auto& t : r.accels) {
    std::map<Key, const Accel*> seen;
    for (auto& a : t.items) {
      Key k = KeyOf(a);
      auto found = seen.find(k);
      if (found != seen.end())
        Fail(a.file, a.line,
             "key " + Describe(k) + " is bound twice: to command " + std::to_string(a.cmd) +
                 " here and to command " + std::to_string(found->second->cmd) + " at " +
                 At(found->second->file, found->second->line));
      seen[k] = &a;
      all.emplace(k, &a);
    }
  }
  for (auto& m : r.menus)
    for (auto& it : m.items) {
      if (it.flags & (kRmfPopup | kRmfSeparator)) continue;
      size_t tab = it.text.find_first_of("\b\t");
      if (tab == std::string::npos) continue;
      std::string label = it.text.substr(tab + 1);
      std::string item = "the label of command " + std::to_string(it.id) + " shows ";
      Key k;
      if (!ParseLabel(label, &k)) Fail(it.file, it.line, item + "\"" + label + "\", which names no key");
      bool bound = false;
      const Accel* other = nullptr;
      for (auto& t : r.accels)
        for (auto& a : t.items)
          if (KeyOf(a) == k) {
            if (a.cmd == it.id) bound = true;
            else other = &a;
          }
      if (bound) continue;
      if (other)
        Fail(it.file, it.line,
             item + Describe(k) + ", but " + Describe(k) + " gives command " + std::to_string(other->cmd) +
                 " (" + At(other->file, other->line) + ")");
      Fail(it.file, it.line, item + Describe(k) + ", but no key " + Describe(k) + " is bound");
    }
}

void CheckAll(Resources& r) {
  CheckKeys(r);
  CheckUnique(r.strings, "string", [](const StringRes& s) { return s.id; });
  CheckUnique(r.menus, "menu", [](const Menu& m) { return m.id; });
  CheckUnique(r.accels, "accelerator table", [](const AccelTable& a) { return a.id; });
  CheckUnique(r.dialogs, "dialog", [](const Dialog& d) { return d.id; });
  CheckUnique(r.images, "picture", [](const Image& i) { return (unsigned)i.type << 16 | i.id; });
  std::stable_sort(r.strings.begin(), r.strings.end(),
                   [](const StringRes& a, const StringRes& b) { return a.id < b.id; });
  auto byId = [](const auto& a, const auto& b) { return a.id < b.id; };
  std::stable_sort(r.menus.begin(), r.menus.end(), byId);
  std::stable_sort(r.accels.begin(), r.accels.end(), byId);
  std::stable_sort(r.dialogs.begin(), r.dialogs.end(), byId);
  std::stable_sort(r.images.begin(), r.images.end(), [](const Image& a, const Image& b) {
    return a.type != b.type ? a.type < b.type : a.id < b.id;
  });
}

// ---- Output -------------------------------------------------------------

std::string CQuote(const std::string& s) {
  std::string o = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      o += '\\';
      o += (char)c;
    } else if (c == '\n') {
      o += "\\n";
    } else if (c == '\t') {
      o += "\\t";
    } else if (c < 32 || c >= 127) {
      char b[8];
      snprintf(b, sizeof b, "\\%03o", c);
      o += b;
    } else {
      o += (char)c;
    }
  }
  return o + "\"";
}

const char* TypeName(int t) { return t == kResBitmap ? "bitmap" : t == kResIcon ? "icon" : "cursor"; }

std::string Hex(uint32_t v) {
  char b[16];
  snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

std::string EmitCpp(const Resources& r) {
  std::ostringstream o;
  o << "// Generated by zrc from the scripts and pictures in src/resources.\n"
       "// Do not edit: change the sources and rebuild.\n"
       "#include \"platform/kernel/resource.h\"\n\nnamespace {\n\n";
  if (!r.strings.empty()) {
    o << "const ResString kStrings[] = {\n";
    for (auto& s : r.strings) o << "    {" << s.id << ", " << CQuote(s.text) << "},\n";
    o << "};\n\n";
  }
  for (auto& m : r.menus) {
    o << "const ResMenuItem kMenu" << m.id << "[] = {\n";
    for (auto& it : m.items)
      o << "    {" << it.depth << ", 0x" << std::hex << it.flags << std::dec << ", " << it.id << ", "
        << CQuote(it.text) << "},\n";
    o << "};\n";
  }
  if (!r.menus.empty()) {
    o << "const ResMenu kMenus[] = {\n";
    for (auto& m : r.menus) o << "    {" << m.id << ", " << m.items.size() << ", kMenu" << m.id << "},\n";
    o << "};\n\n";
  }
  for (auto& a : r.accels) {
    o << "const ResAccel kAccel" << a.id << "[] = {\n";
    for (auto& it : a.items)
      o << "    {0x" << std::hex << it.fVirt << std::dec << ", " << it.key << ", " << it.cmd << "},\n";
    o << "};\n";
  }
  if (!r.accels.empty()) {
    o << "const ResAccelTable kAccels[] = {\n";
    for (auto& a : r.accels) o << "    {" << a.id << ", " << a.items.size() << ", kAccel" << a.id << "},\n";
    o << "};\n\n";
  }
  for (auto& d : r.dialogs) {
    if (d.items.empty()) continue;
    o << "const ResDialogItem kDialog" << d.id << "[] = {\n";
    for (auto& it : d.items)
      o << "    {" << CQuote(it.cls) << ", " << CQuote(it.text) << ", " << it.id << ", " << it.x
        << ", " << it.y << ", " << it.cx << ", " << it.cy << ", " << Hex(it.style) << "},\n";
    o << "};\n";
  }
  if (!r.dialogs.empty()) {
    o << "const ResDialog kDialogs[] = {\n";
    for (auto& d : r.dialogs) {
      o << "    {" << d.id << ", " << Hex(d.style) << ", " << d.x << ", " << d.y << ", " << d.cx
        << ", " << d.cy << ", " << CQuote(d.caption) << ", "
        << (d.hasClass ? CQuote(d.cls) : std::string("nullptr")) << ", "
        << (d.hasFont ? CQuote(d.font) : std::string("nullptr")) << ", " << d.pointSize << ", "
        << d.items.size() << ", " << (d.items.empty() ? std::string("nullptr") : "kDialog" + std::to_string(d.id))
        << "},\n";
    }
    o << "};\n\n";
  }
  for (auto& im : r.images) {
    o << "// " << TypeName(im.type) << " " << im.id << " from " << im.source << "\n";
    o << "const DWORD kPixels_" << im.type << "_" << im.id << "[] = {";
    for (size_t i = 0; i < im.pixels.size(); ++i) {
      if (i % 8 == 0) o << "\n   ";
      o << " " << Hex(im.pixels[i]) << ",";
    }
    o << "\n};\n";
  }
  if (!r.images.empty()) {
    o << "const ResImage kImages[] = {\n";
    for (auto& im : r.images)
      o << "    {" << im.type << ", " << im.id << ", " << im.width << ", " << im.height << ", "
        << im.bpp << ", " << im.hotX << ", " << im.hotY << ", kPixels_" << im.type << "_" << im.id
        << "},\n";
    o << "};\n\n";
  }
  o << "}  // namespace\n\n";
  o << "extern const ResourceTable g_zelResources = {\n";
  auto part = [&](bool has, const char* name, size_t n) {
    o << "    " << (has ? name : "nullptr") << ", " << n << ",\n";
  };
  part(!r.strings.empty(), "kStrings", r.strings.size());
  part(!r.menus.empty(), "kMenus", r.menus.size());
  part(!r.accels.empty(), "kAccels", r.accels.size());
  part(!r.dialogs.empty(), "kDialogs", r.dialogs.size());
  part(!r.images.empty(), "kImages", r.images.size());
  o << "};\n";
  return o.str();
}

std::string Dump(const Resources& r) {
  std::ostringstream o;
  for (auto& s : r.strings) o << "string " << s.id << " " << CQuote(s.text) << "\n";
  for (auto& m : r.menus) {
    o << "menu " << m.id << "\n";
    for (auto& it : m.items) {
      o << "  " << it.depth << " ";
      if (it.flags & kRmfSeparator) o << "separator";
      else if (it.flags & kRmfPopup) o << "popup " << CQuote(it.text);
      else o << "item " << it.id << " " << CQuote(it.text);
      if (it.flags & kRmfGrayed) o << " grayed";
      if (it.flags & kRmfChecked) o << " checked";
      o << "\n";
    }
  }
  for (auto& a : r.accels) {
    o << "accelerators " << a.id << "\n";
    for (auto& it : a.items)
      o << "  key " << it.key << " flags 0x" << std::hex << it.fVirt << std::dec << " cmd " << it.cmd << "\n";
  }
  for (auto& d : r.dialogs) {
    o << "dialog " << d.id << " " << d.x << "," << d.y << " " << d.cx << "x" << d.cy << " style "
      << Hex(d.style) << " caption " << CQuote(d.caption);
    if (d.hasClass) o << " class " << CQuote(d.cls);
    if (d.hasFont) o << " font " << d.pointSize << " " << CQuote(d.font);
    o << "\n";
    for (auto& it : d.items)
      o << "  " << CQuote(it.cls) << " " << CQuote(it.text) << " id " << it.id << " " << it.x << ","
        << it.y << " " << it.cx << "x" << it.cy << " style " << Hex(it.style) << "\n";
  }
  for (auto& im : r.images) {
    o << TypeName(im.type) << " " << im.id << " " << im.width << "x" << im.height << " bits " << im.bpp;
    if (im.type == kResCursor) o << " hotspot " << im.hotX << "," << im.hotY;
    std::set<uint32_t> colours(im.pixels.begin(), im.pixels.end());
    o << " colours " << colours.size() << "\n";
  }
  return o.str();
}

// ---- PNG output, for looking at the pictures ----------------------------

uint32_t Crc(const unsigned char* p, size_t n, uint32_t c = 0xFFFFFFFFu) {
  static uint32_t table[256];
  static bool made = false;
  if (!made) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t v = i;
      for (int k = 0; k < 8; ++k) v = (v & 1) ? 0xEDB88320u ^ (v >> 1) : v >> 1;
      table[i] = v;
    }
    made = true;
  }
  for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c;
}

void Be32(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s += (char)((v >> (8 * i)) & 0xFF);
}

void Chunk(std::string& png, const char* type, const std::string& data) {
  Be32(png, (uint32_t)data.size());
  std::string body = std::string(type, 4) + data;
  png += body;
  Be32(png, Crc((const unsigned char*)body.data(), body.size()) ^ 0xFFFFFFFFu);
}

// An RGBA PNG with stored (uncompressed) deflate blocks: no library needed.
bool WritePng(const std::string& path, const Image& im, int scale) {
  int w = im.width * scale, h = im.height * scale;
  std::string raw;
  for (int y = 0; y < h; ++y) {
    raw += '\0';
    for (int x = 0; x < w; ++x) {
      uint32_t p = im.pixels[(size_t)(y / scale) * im.width + x / scale];
      raw += (char)((p >> 16) & 0xFF);
      raw += (char)((p >> 8) & 0xFF);
      raw += (char)(p & 0xFF);
      raw += (char)((p >> 24) & 0xFF);
    }
  }
  std::string z = "\x78\x01";
  size_t pos = 0;
  do {
    size_t n = std::min<size_t>(65535, raw.size() - pos);
    z += (char)(pos + n == raw.size() ? 1 : 0);
    z += (char)(n & 0xFF);
    z += (char)(n >> 8);
    z += (char)(~n & 0xFF);
    z += (char)((~n >> 8) & 0xFF);
    z.append(raw, pos, n);
    pos += n;
  } while (pos < raw.size());
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  Be32(z, b << 16 | a);
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  Be32(ihdr, (uint32_t)w);
  Be32(ihdr, (uint32_t)h);
  ihdr += "\x08\x06";
  ihdr += std::string(3, '\0');
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", "");
  std::ofstream f(path, std::ios::binary);
  f << png;
  return (bool)f;
}

// Which of `lines` (the rows or the columns of a picture, as pixels) to
// keep so that `count` of them remain, in order.  Each kept line stays
// within one line of its evenly spread place, so shapes keep their
// proportions; among those choices the lines left out are the ones most
// like a kept neighbour (fewest differing pixels), so a one-pixel outline
// or stroke is kept where a plain fill gives way.  The first and last
// lines (the picture's outline) are always kept.
std::vector<int> KeptLines(const std::vector<std::vector<uint32_t>>& lines, int count) {
  int have = (int)lines.size(), n = std::clamp(count, 1, have);
  std::vector<int> all;
  for (int i = 0; i < have; ++i) all.push_back(i);
  if (n == have) return all;
  if (n == 1) return {0};
  auto differ = [&](int a, int b) {
    int64_t k = 0;
    for (size_t p = 0; p < lines[(size_t)a].size(); ++p) k += lines[(size_t)a][p] != lines[(size_t)b][p];
    return k;
  };
  // What leaving out the lines between kept lines a and b loses.
  auto gap = [&](int a, int b) {
    int64_t k = 0;
    for (int i = a + 1; i < b; ++i) k += std::min(differ(i, a), differ(i, b));
    return k;
  };
  auto ideal = [&](int d) { return (d + 0.5) * have / n - 0.5; };
  auto allowed = [&](int d, int j) {
    if (d == 0) return j == 0;
    if (d == n - 1) return j == have - 1;
    return std::abs(j - ideal(d)) <= 1.0;
  };
  // Lost pixels count first; nearness to the even place breaks ties.
  auto off = [&](int d, int j) { return (int64_t)(std::abs(j - ideal(d)) * 16); };
  const int64_t kNone = INT64_MAX / 4;
  std::vector<std::vector<int64_t>> cost((size_t)n, std::vector<int64_t>((size_t)have, kNone));
  std::vector<std::vector<int>> from((size_t)n, std::vector<int>((size_t)have, -1));
  cost[0][0] = 0;
  for (int d = 1; d < n; ++d)
    for (int j = 0; j < have; ++j) {
      if (!allowed(d, j)) continue;
      for (int i = 0; i < j; ++i) {
        if (cost[(size_t)d - 1][(size_t)i] >= kNone) continue;
        int64_t c = cost[(size_t)d - 1][(size_t)i] + gap(i, j) * 1024 + off(d, j);
        if (c < cost[(size_t)d][(size_t)j]) cost[(size_t)d][(size_t)j] = c, from[(size_t)d][(size_t)j] = i;
      }
    }
  std::vector<int> kept((size_t)n);
  int j = have - 1;
  if (cost[(size_t)n - 1][(size_t)j] >= kNone) {
    // No choice fits the window (it always does while shrinking): spread evenly.
    for (int d = 0; d < n; ++d) kept[(size_t)d] = (int)((int64_t)d * (have - 1) / (n - 1));
    return kept;
  }
  for (int d = n - 1; d >= 0; --d) {
    kept[(size_t)d] = j;
    j = from[(size_t)d][(size_t)j];
  }
  return kept;
}

// The picture drawn `size` pixels wide (and as high, for a square one),
// for the desktop's icon sizes.  A whole multiple of the width makes each
// pixel a square, as --scale does.  Any other size takes whole pixels of
// the picture and never blends two, so edges stay sharp: the box of
// pixels that are not transparent goes onto the same box scaled.  Growing
// draws some pixels twice as wide, evenly spread; shrinking leaves out
// whole rows and columns, the most alike first (KeptLines), so outlines
// and strokes one pixel wide stay.
Image Resized(const Image& im, int size) {
  Image out = im;
  out.width = size;
  out.height = std::max(1, (int)((int64_t)im.height * size / std::max(1, im.width)));
  out.pixels.assign((size_t)out.width * out.height, 0);
  if (im.width <= 0 || im.height <= 0) return out;
  auto at = [&](int x, int y) { return im.pixels[(size_t)y * im.width + x]; };
  if (size % im.width == 0) {
    int k = size / im.width;
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x) out.pixels[(size_t)y * out.width + x] = at(x / k, y / k);
    return out;
  }
  int x0 = im.width, x1 = -1, y0 = im.height, y1 = -1;
  for (int y = 0; y < im.height; ++y)
    for (int x = 0; x < im.width; ++x)
      if (at(x, y) >> 24) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  if (x1 < 0) return out;
  // One axis: where the span [lo, hi] of `from` pixels goes among `to`,
  // and the source line of each pixel there (-1 outside it).
  auto axis = [](int lo, int hi, int from, int to, const std::vector<std::vector<uint32_t>>& lines) {
    std::vector<int> src((size_t)to, -1);
    int a = (int)(((int64_t)lo * to * 2 + from) / (2 * from));
    int b = (int)(((int64_t)(hi + 1) * to * 2 + from) / (2 * from)) - 1;
    a = std::clamp(a, 0, to - 1);
    b = std::clamp(b, a, to - 1);
    int n = b - a + 1, have = hi - lo + 1;
    if (n < have) {
      std::vector<int> kept = KeptLines(lines, n);
      for (int d = 0; d < n; ++d) src[(size_t)(a + d)] = lo + kept[(size_t)d];
    } else {
      for (int d = a; d <= b; ++d)
        src[(size_t)d] = b == a ? lo : lo + (int)(((int64_t)(d - a) * (hi - lo) * 2 + (b - a)) / (2 * (b - a)));
    }
    return src;
  };
  std::vector<std::vector<uint32_t>> cols, rows;
  for (int x = x0; x <= x1; ++x) {
    cols.emplace_back();
    for (int y = y0; y <= y1; ++y) cols.back().push_back(at(x, y));
  }
  for (int y = y0; y <= y1; ++y) {
    rows.emplace_back();
    for (int x = x0; x <= x1; ++x) rows.back().push_back(at(x, y));
  }
  std::vector<int> sx = axis(x0, x1, im.width, out.width, cols);
  std::vector<int> sy = axis(y0, y1, im.height, out.height, rows);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      if (sx[(size_t)x] >= 0 && sy[(size_t)y] >= 0)
        out.pixels[(size_t)y * out.width + x] = at(sx[(size_t)x], sy[(size_t)y]);
  return out;
}

// All the small pictures side by side on the panel's grey, for a look at
// them together; pictures wider than 64 pixels are left out.
Image Sheet(const std::vector<Image>& images) {
  Image sheet;
  sheet.width = 4;
  sheet.height = 0;
  for (auto& im : images) {
    if (im.width > 64) continue;
    sheet.width += im.width + 4;
    sheet.height = std::max(sheet.height, im.height + 8);
  }
  sheet.pixels.assign((size_t)sheet.width * sheet.height, 0xFFC0C0C0u);
  int x0 = 4;
  for (auto& im : images) {
    if (im.width > 64) continue;
    for (int y = 0; y < im.height; ++y)
      for (int x = 0; x < im.width; ++x) {
        uint32_t p = im.pixels[(size_t)y * im.width + x];
        if (p >> 24) sheet.pixels[(size_t)(y + 4) * sheet.width + x0 + x] = p;
      }
    x0 += im.width + 4;
  }
  return sheet;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(path, 0, "cannot open the script");
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int Usage() {
  fprintf(stderr,
          "usage: zrc (-o OUT.cpp | --dump | --png DIR [--scale N | --size N]) [--names HEADER]... "
          "[-I DIR]... [--depfile FILE] FILE.rc...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, pngDir, depfile;
  bool dump = false;
  int scale = 1, size = 0;
  std::vector<std::string> scripts, headers;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto arg = [&]() -> std::string {
      if (i + 1 >= argc) {
        fprintf(stderr, "zrc: %s needs an argument\n", a.c_str());
        exit(2);
      }
      return argv[++i];
    };
    if (a == "-o") out = arg();
    else if (a == "--dump") dump = true;
    else if (a == "--png") pngDir = arg();
    else if (a == "--scale") scale = std::max(1, atoi(arg().c_str()));
    else if (a == "--size") size = std::max(1, atoi(arg().c_str()));
    else if (a == "--names") headers.push_back(arg());
    else if (a == "-I") g_searchDirs.push_back(arg());
    else if (a == "--depfile") depfile = arg();
    else if (!a.empty() && a[0] == '-') return Usage();
    else scripts.push_back(a);
  }
  if (scripts.empty() || (out.empty() && !dump && pngDir.empty())) return Usage();

  Resources res;
  try {
    for (auto& h : headers) ReadNames(h);
    for (auto& s : scripts) {
      g_inputsRead.push_back(s);
      Lexer lx(s, ReadWhole(s));
      Parser ps(s, lx.Run(), res);
      ps.Run();
    }
    CheckAll(res);
  } catch (const ZrcError& e) {
    if (e.line > 0) fprintf(stderr, "%s:%d: error: %s\n", e.file.c_str(), e.line, e.message.c_str());
    else fprintf(stderr, "%s: error: %s\n", e.file.c_str(), e.message.c_str());
    if (!out.empty()) remove(out.c_str());
    return 1;
  }

  if (dump) fputs(Dump(res).c_str(), stdout);
  if (!pngDir.empty()) {
    for (auto& im : res.images) {
      std::string p = pngDir + "/" + TypeName(im.type) + std::to_string(im.id) + ".png";
      if (!(size ? WritePng(p, Resized(im, size), 1) : WritePng(p, im, scale))) {
        fprintf(stderr, "zrc: cannot write %s\n", p.c_str());
        return 1;
      }
    }
    if (!res.images.empty() && !WritePng(pngDir + "/sheet.png", Sheet(res.images), scale)) {
      fprintf(stderr, "zrc: cannot write %s/sheet.png\n", pngDir.c_str());
      return 1;
    }
  }
  if (!out.empty()) {
    // Write beside the target and rename, so an interrupted run never
    // leaves a half-written source that looks up to date.
    std::string tmp = out + ".tmp";
    {
      std::ofstream f(tmp, std::ios::binary);
      f << EmitCpp(res);
      if (!f) {
        fprintf(stderr, "zrc: cannot write %s\n", tmp.c_str());
        return 1;
      }
    }
    if (rename(tmp.c_str(), out.c_str()) != 0) {
      fprintf(stderr, "zrc: cannot replace %s\n", out.c_str());
      remove(tmp.c_str());
      return 1;
    }
    if (!depfile.empty()) {
      std::ofstream d(depfile);
      d << out << ":";
      for (auto& f : g_inputsRead) d << " \\\n  " << f;
      for (auto& h : headers) d << " \\\n  " << h;
      d << "\n";
    }
  }
  return 0;
}
