// Installing the build tree: `cmake --install` into a scratch DESTDIR puts
// every file where the desktop looks for it, byte for byte, and
// `make uninstall` removes exactly what the install manifest lists.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef ZEL_CMAKE_COMMAND
#define ZEL_CMAKE_COMMAND "cmake"
#endif
#ifndef ZEL_HAS_PROGRAM
#define ZEL_HAS_PROGRAM 0
#endif
#ifndef ZEL_HAS_EMBED
#define ZEL_HAS_EMBED 0
#endif

namespace fs = std::filesystem;

namespace {

const char kPrefix[] = "/usr/local";

struct Ran {
  int status = -1;
  std::string output;
};

// Runs a shell command, both output streams together.
Ran Shell(const std::string& cmd) {
  Ran r;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool ReadAll(const fs::path& p, std::string* out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return true;
}

bool OnPath(const char* tool) {
  return Shell(std::string("command -v ") + tool + " >/dev/null").status == 0;
}

// A PNG's size and RGBA pixels (zrc writes 8-bit RGBA, one IDAT).
struct Png {
  uint32_t width = 0, height = 0;
  int colourType = -1;
  std::vector<uint8_t> rows;  // filter byte + width * 4 per row
};

uint32_t Be32(const std::string& s, size_t at) {
  return (uint32_t)(uint8_t)s[at] << 24 | (uint32_t)(uint8_t)s[at + 1] << 16 |
         (uint32_t)(uint8_t)s[at + 2] << 8 | (uint32_t)(uint8_t)s[at + 3];
}

bool ReadPng(const fs::path& p, Png* png, std::string* why) {
  std::string b;
  if (!ReadAll(p, &b)) return *why = "cannot read", false;
  if (b.size() < 33 || b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return *why = "not a PNG", false;
  std::string idat;
  for (size_t at = 8; at + 12 <= b.size();) {
    uint32_t len = Be32(b, at);
    if (at + 12 + len > b.size()) return *why = "chunk runs past the end", false;
    std::string type = b.substr(at + 4, 4), data = b.substr(at + 8, len);
    if (type == "IHDR" && len >= 13) {
      png->width = Be32(data, 0);
      png->height = Be32(data, 4);
      png->colourType = (uint8_t)data[9];
      if ((uint8_t)data[8] != 8) return *why = "not 8 bits a channel", false;
    } else if (type == "IDAT") {
      idat += data;
    }
    at += 12 + len;
  }
  if (png->colourType != 6) return *why = "not RGBA", false;
  uLongf size = (uLongf)png->height * (1 + png->width * 4);
  png->rows.assign(size, 0);
  if (uncompress(png->rows.data(), &size, (const Bytef*)idat.data(), idat.size()) != Z_OK ||
      size != png->rows.size())
    return *why = "pixel data does not inflate to the image's size", false;
  for (uint32_t y = 0; y < png->height; y++)
    if (png->rows[(size_t)y * (1 + png->width * 4)] != 0) return *why = "filtered rows", false;
  return true;
}

uint32_t Pixel(const Png& p, uint32_t x, uint32_t y) {
  const uint8_t* q = &p.rows[(size_t)y * (1 + p.width * 4) + 1 + (size_t)x * 4];
  return (uint32_t)q[0] << 24 | (uint32_t)q[1] << 16 | (uint32_t)q[2] << 8 | q[3];
}

// The keys of a desktop entry's [Desktop Entry] group.
std::map<std::string, std::string> DesktopKeys(const std::string& text) {
  std::map<std::string, std::string> keys;
  std::istringstream in(text);
  std::string line, group;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      group = line;
      continue;
    }
    size_t eq = line.find('=');
    if (group == "[Desktop Entry]" && eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

std::set<std::string> SplitList(const std::string& v) {
  std::set<std::string> out;
  std::string item;
  std::istringstream in(v);
  while (std::getline(in, item, ';'))
    if (!item.empty()) out.insert(item);
  return out;
}

// The install rewrites the build tree's manifest; a real installation's
// manifest (what `make uninstall` would remove) is put back afterwards.
class InstallTree : public ::testing::Test {
 protected:
  void SetUp() override {
    manifest = fs::path(ZEL_BINARY_DIR) / "install_manifest.txt";
    hadManifest = ReadAll(manifest, &savedManifest);
    char tmpl[] = "/tmp/zelwave-install-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    destdir = tmpl;
  }
  void TearDown() override {
    if (hadManifest) {
      std::ofstream(manifest, std::ios::binary) << savedManifest;
    } else {
      std::error_code ec;
      fs::remove(manifest, ec);
    }
    std::error_code ec;
    if (!destdir.empty()) fs::remove_all(destdir, ec);
  }

  Ran Install() {
    return Shell("DESTDIR=" + Quote(destdir.string()) + " " + Quote(ZEL_CMAKE_COMMAND) +
                 " --install " + Quote(ZEL_BINARY_DIR) + " --prefix " + kPrefix);
  }
  Ran Uninstall(const std::string& build) {
    return Shell("make -s -C " + Quote(ZEL_SOURCE_DIR) + " uninstall BUILD=" + Quote(build) +
                 " DESTDIR=" + Quote(destdir.string()));
  }
  fs::path Staged(const std::string& rel) const { return destdir / (std::string(kPrefix + 1) + "/" + rel); }
  std::vector<std::string> ManifestLines() {
    std::string text;
    ReadAll(manifest, &text);
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l))
      if (!l.empty()) lines.push_back(l);
    return lines;
  }

  fs::path manifest, destdir;
  bool hadManifest = false;
  std::string savedManifest;
};

TEST_F(InstallTree, PutsEveryFileInPlaceAndUninstallTakesThemAway) {
  Ran in = Install();
  ASSERT_EQ(in.status, 0) << in.output;

  const std::string src = ZEL_SOURCE_DIR, bin = ZEL_BINARY_DIR;
  struct Expected {
    std::string installed, origin;
    bool executable;
  };
  std::vector<Expected> expected = {
      {"share/applications/zelwave.desktop", src + "/resources/desktop/zelwave.desktop", false},
      {"share/man/man1/zelwave.1", src + "/docs/man/zelwave.1", false},
      {"share/man/man1/zelwave-embed.1", src + "/docs/man/zelwave-embed.1", false},
  };
  for (int size : {32, 64, 128, 256}) {
    std::string s = std::to_string(size) + "x" + std::to_string(size);
    expected.push_back({"share/icons/hicolor/" + s + "/apps/zelwave.png", bin + "/icons/" + s + "/zelwave.png", false});
  }
  if (ZEL_HAS_PROGRAM) {
    expected.push_back({"bin/zelwave", bin + "/zelwave", true});
    // The program opens its help file beside itself.
    expected.push_back({"bin/zelwave.HLP", src + "/resources/zelwave.HLP", false});
  }
  if (ZEL_HAS_EMBED) expected.push_back({"bin/zelwave-embed", bin + "/zelwave-embed", true});

  for (const Expected& e : expected) {
    fs::path p = Staged(e.installed);
    std::string got, want;
    ASSERT_TRUE(ReadAll(p, &got)) << e.installed << " was not installed\n" << in.output;
    ASSERT_TRUE(ReadAll(e.origin, &want)) << e.origin << " is missing from the tree";
    EXPECT_FALSE(got.empty()) << e.installed;
    EXPECT_TRUE(got == want) << e.installed << " differs from " << e.origin;
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ((st.st_mode & 0111) != 0, e.executable) << e.installed << " mode " << std::oct << st.st_mode;
    EXPECT_TRUE(st.st_mode & S_IROTH) << e.installed << " is not readable by everyone";
  }

  // The manifest names exactly the files under DESTDIR, without DESTDIR.
  std::vector<std::string> listed = ManifestLines();
  std::set<std::string> listedSet(listed.begin(), listed.end());
  std::set<std::string> onDisk;
  for (auto& f : fs::recursive_directory_iterator(destdir))
    if (!f.is_directory()) onDisk.insert("/" + fs::relative(f.path(), destdir).string());
  EXPECT_EQ(listedSet, onDisk);
  for (const Expected& e : expected)
    EXPECT_TRUE(listedSet.count(std::string(kPrefix) + "/" + e.installed)) << e.installed;

  // The desktop entry opens WAVE files with the program.
  std::string entry;
  ASSERT_TRUE(ReadAll(Staged("share/applications/zelwave.desktop"), &entry));
  auto keys = DesktopKeys(entry);
  EXPECT_EQ(keys["Type"], "Application");
  EXPECT_EQ(keys["Name"], "Zelwave");
  EXPECT_EQ(keys["Exec"], "zelwave %f");
  EXPECT_EQ(keys["Icon"], "zelwave");
  EXPECT_EQ(keys["Terminal"], "false");
  EXPECT_EQ(SplitList(keys["Categories"]), (std::set<std::string>{"AudioVideo", "Audio", "Recorder"}));
  EXPECT_EQ(SplitList(keys["MimeType"]),
            (std::set<std::string>{"audio/x-wav", "audio/wav", "audio/vnd.wave"}));
  if (OnPath("desktop-file-validate")) {
    Ran v = Shell("desktop-file-validate " + Quote(Staged("share/applications/zelwave.desktop").string()));
    EXPECT_EQ(v.status, 0) << v.output;
  }

  // The icons: each size is the 32-pixel icon with every pixel made a square.
  Png small;
  std::string why;
  ASSERT_TRUE(ReadPng(Staged("share/icons/hicolor/32x32/apps/zelwave.png"), &small, &why)) << why;
  ASSERT_EQ(small.width, 32u);
  ASSERT_EQ(small.height, 32u);
  std::set<uint32_t> alphas;
  for (uint32_t y = 0; y < 32; y++)
    for (uint32_t x = 0; x < 32; x++) alphas.insert(Pixel(small, x, y) & 0xFF);
  EXPECT_TRUE(alphas.count(0) && alphas.count(255)) << "the icon should have a transparent surround";
  for (uint32_t size : {64u, 128u, 256u}) {
    std::string s = std::to_string(size) + "x" + std::to_string(size);
    Png big;
    ASSERT_TRUE(ReadPng(Staged("share/icons/hicolor/" + s + "/apps/zelwave.png"), &big, &why)) << s << ": " << why;
    ASSERT_EQ(big.width, size);
    ASSERT_EQ(big.height, size);
    uint32_t k = size / 32;
    int differ = 0;
    for (uint32_t y = 0; y < size; y++)
      for (uint32_t x = 0; x < size; x++)
        if (Pixel(big, x, y) != Pixel(small, x / k, y / k)) differ++;
    EXPECT_EQ(differ, 0) << s << ": pixels that are not the 32-pixel icon's";
  }

  // The manual pages format without a complaint.
  for (const char* page : {"zelwave", "zelwave-embed"}) {
    fs::path p = Staged(std::string("share/man/man1/") + page + ".1");
    if (!OnPath("man")) {
      std::string text;
      ASSERT_TRUE(ReadAll(p, &text));
      EXPECT_NE(text.find(".TH "), std::string::npos) << page;
      continue;
    }
    Ran err = Shell("{ MANWIDTH=80 man --warnings -l " + Quote(p.string()) + " 2>&1 >/dev/null; }");
    EXPECT_EQ(err.status, 0) << page;
    EXPECT_EQ(err.output, "") << page << ": man's warnings";
    // Not a terminal: man leaves out the bold and underlining.
    Ran text = Shell("MANWIDTH=80 man -l " + Quote(p.string()));
    std::string flat;
    for (char c : text.output)
      if (!(c == ' ' || c == '\n') || flat.empty() || flat.back() != ' ') flat += c == '\n' ? ' ' : c;
    EXPECT_NE(flat.find(std::string("NAME ") + page + " - "), std::string::npos) << text.output;
    EXPECT_NE(flat.find("SYNOPSIS"), std::string::npos) << page;
  }

  // Uninstall removes every file the manifest lists, and only those.
  fs::path stray = Staged("share/applications/other.desktop");
  std::ofstream(stray) << "[Desktop Entry]\n";
  Ran out = Uninstall(bin);
  ASSERT_EQ(out.status, 0) << out.output;
  for (const std::string& f : listed) EXPECT_FALSE(fs::exists(destdir / f.substr(1))) << f << " is still there";
  EXPECT_TRUE(fs::exists(stray)) << "uninstall removed a file it did not install";
}

TEST_F(InstallTree, UninstallWithoutAManifestSaysSoAndRemovesNothing) {
  fs::path kept = Staged("bin/zelwave");
  fs::create_directories(kept.parent_path());
  std::ofstream(kept) << "not ours to remove";
  fs::path emptyBuild = destdir / "no-build";
  fs::create_directories(emptyBuild);
  Ran r = Uninstall(emptyBuild.string());
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("nothing was installed"), std::string::npos) << r.output;
  EXPECT_TRUE(fs::exists(kept));
}

}  // namespace
