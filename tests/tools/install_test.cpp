// Installing the build tree: `make install` into a scratch DESTDIR builds
// what is out of date without asking the package manager for anything,
// puts every file where the desktop and a distribution look for it, byte
// for byte, and `make uninstall` removes exactly what the manifest lists
// and the folders the install made.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <map>

#include "install_support.h"

namespace {

using namespace installtest;

const char kPrefix[] = "/usr/local";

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

std::string Gunzip(const fs::path& p) {
  return Shell("gzip -dc " + Quote(p.string())).output;
}

// The title line of a manual page's source.
std::string TitleLine(const std::string& page) {
  for (const std::string& l : Lines(page))
    if (l.rfind(".TH ", 0) == 0) return l;
  return "";
}

std::string UtcDate(time_t t, const char* format) {
  char buf[64];
  struct tm tm;
  gmtime_r(&t, &tm);
  strftime(buf, sizeof buf, format, &tm);
  return buf;
}

class InstallTree : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lock.held());
    char tmpl[] = "/tmp/zelwave-install-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    scratch = tmpl;
    destdir = scratch / "root";
    fs::create_directories(destdir);
    // The package manager is out of reach: apt fails, and dpkg-query says
    // nothing is installed, so a step that ran the dependency installer
    // would try apt and stop.
    noApt = FailingPackageTools(scratch / "fake-bin", scratch / "apt.log",
                                {"apt-get", "apt", "dpkg-query", "sudo"});
  }
  void TearDown() override {
    std::error_code ec;
    if (!scratch.empty()) fs::remove_all(scratch, ec);
  }

  Ran Install() {
    return Shell(noApt + " " + Make("install") + " PREFIX=" + kPrefix + " DESTDIR=" + Quote(destdir.string()));
  }
  Ran Uninstall(const std::string& build = ZEL_BINARY_DIR) {
    return Shell(noApt + " " + Make("uninstall", build) + " DESTDIR=" + Quote(destdir.string()));
  }
  std::string AptCalls() {
    std::string log;
    ReadAll(scratch / "apt.log", &log);
    return log;
  }
  fs::path Staged(const std::string& rel) const { return destdir / (std::string(kPrefix + 1) + "/" + rel); }
  std::vector<std::string> ManifestLines() {
    std::string text;
    ReadAll(fs::path(ZEL_BINARY_DIR) / "install_manifest.txt", &text);
    return Lines(text);
  }
  // Runs the installed program in a folder of its own, settings and
  // temporary files kept in the scratch folder.
  Ran RunInstalled(const std::string& args) {
    fs::create_directories(scratch / "work");
    return Shell("cd " + Quote((scratch / "work").string()) + " && XDG_CONFIG_HOME=" +
                 Quote((scratch / "config").string()) + " " + Quote(Staged("bin/zelwave").string()) + " " + args);
  }

  TreeLock lock;
  SavedLists lists;
  fs::path scratch, destdir;
  std::string noApt;
};

TEST_F(InstallTree, PutsEveryFileInPlaceAndUninstallTakesThemAway) {
  Ran in = Install();
  ASSERT_EQ(in.status, 0) << in.output;
  EXPECT_EQ(AptCalls(), "") << "make install reached for the package manager";

  const std::string src = ZEL_SOURCE_DIR, bin = ZEL_BINARY_DIR;
  struct Expected {
    std::string installed, origin;
    bool executable;
  };
  std::vector<Expected> expected = {
      {"share/applications/zelwave.desktop", src + "/resources/desktop/zelwave.desktop", false},
      {"share/metainfo/zelwave.metainfo.xml", src + "/resources/desktop/zelwave.metainfo.xml", false},
      {"share/man/man1/zelwave.1.gz", bin + "/man/zelwave.1.gz", false},
      {"share/man/man1/zelwave-embed.1.gz", bin + "/man/zelwave-embed.1.gz", false},
      {"share/doc/zelwave/copyright", src + "/resources/copyright", false},
      {"share/doc/zelwave/changelog.gz", bin + "/doc/changelog.gz", false},
  };
  const uint32_t kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
  for (uint32_t size : kSizes) {
    std::string s = std::to_string(size) + "x" + std::to_string(size);
    expected.push_back({"share/icons/hicolor/" + s + "/apps/zelwave.png", bin + "/icons/" + s + "/zelwave.png", false});
  }
  if (ZEL_HAS_PROGRAM) {
    expected.push_back({"bin/zelwave", bin + "/zelwave", true});
    // Data lives apart from the programs.
    expected.push_back({"share/zelwave/zelwave.HLP", src + "/resources/zelwave.HLP", false});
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
  EXPECT_FALSE(fs::exists(Staged("bin/zelwave.HLP"))) << "data in the programs' folder";

  // The manifest names exactly the files under DESTDIR, without DESTDIR,
  // and nothing beyond what is listed above.
  std::vector<std::string> listed = ManifestLines();
  std::set<std::string> listedSet(listed.begin(), listed.end());
  std::set<std::string> onDisk, foldersOnDisk;
  Tree(destdir, &onDisk, &foldersOnDisk);
  EXPECT_EQ(listedSet, onDisk);
  std::set<std::string> expectedSet;
  for (const Expected& e : expected) expectedSet.insert(std::string(kPrefix) + "/" + e.installed);
  EXPECT_EQ(listedSet, expectedSet);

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
  const std::set<std::string> kTypes = {"audio/x-wav", "audio/wav", "audio/vnd.wave"};
  EXPECT_EQ(SplitList(keys["MimeType"]), kTypes);
  if (OnPath("desktop-file-validate")) {
    Ran v = Shell("desktop-file-validate " + Quote(Staged("share/applications/zelwave.desktop").string()));
    EXPECT_EQ(v.status, 0) << v.output;
  }

  // The software centres' listing: valid, launching that desktop entry and
  // offering the same file types.
  std::string meta;
  ASSERT_TRUE(ReadAll(Staged("share/metainfo/zelwave.metainfo.xml"), &meta));
  EXPECT_NE(meta.find("<launchable type=\"desktop-id\">zelwave.desktop</launchable>"), std::string::npos);
  for (const std::string& t : kTypes)
    EXPECT_NE(meta.find("<mediatype>" + t + "</mediatype>"), std::string::npos) << t;
  for (const char* tag : {"<id>", "<name>Zelwave</name>", "<summary>", "<description>", "<categories>",
                          "<content_rating", "<metadata_license>"})
    EXPECT_NE(meta.find(tag), std::string::npos) << tag;
  ASSERT_TRUE(OnPath("appstreamcli")) << "scripts/install-deps.sh installs appstream";
  Ran valid = Shell("appstreamcli validate --no-net " + Quote(Staged("share/metainfo/zelwave.metainfo.xml").string()));
  EXPECT_EQ(valid.status, 0) << valid.output;
  for (const std::string& l : Lines(valid.output))
    EXPECT_TRUE(l.rfind("E:", 0) != 0 && l.rfind("W:", 0) != 0) << l;

  // The icons: every size decodes; whole multiples of 32 are the 32-pixel
  // icon with every pixel made a square; the sizes between hold only the
  // icon's own colours (nothing blended) and keep its black outline at
  // the edges of what they draw.
  Png small;
  std::string why;
  ASSERT_TRUE(ReadPng(Staged("share/icons/hicolor/32x32/apps/zelwave.png"), &small, &why)) << why;
  ASSERT_EQ(small.width, 32u);
  ASSERT_EQ(small.height, 32u);
  std::set<uint32_t> alphas, colours;
  for (uint32_t y = 0; y < 32; y++)
    for (uint32_t x = 0; x < 32; x++) {
      alphas.insert(Pixel(small, x, y) & 0xFF);
      colours.insert(Pixel(small, x, y));
    }
  EXPECT_TRUE(alphas.count(0) && alphas.count(255)) << "the icon should have a transparent surround";
  for (uint32_t size : kSizes) {
    std::string s = std::to_string(size) + "x" + std::to_string(size);
    SCOPED_TRACE(s);
    Png icon;
    ASSERT_TRUE(ReadPng(Staged("share/icons/hicolor/" + s + "/apps/zelwave.png"), &icon, &why)) << why;
    ASSERT_EQ(icon.width, size);
    ASSERT_EQ(icon.height, size);
    if (size % 32 == 0) {
      uint32_t k = size / 32;
      int differ = 0;
      for (uint32_t y = 0; y < size; y++)
        for (uint32_t x = 0; x < size; x++)
          if (Pixel(icon, x, y) != Pixel(small, x / k, y / k)) differ++;
      EXPECT_EQ(differ, 0) << "pixels that are not the 32-pixel icon's";
      continue;
    }
    std::set<uint32_t> seen;
    uint32_t x0 = size, x1 = 0, y0 = size, y1 = 0;
    for (uint32_t y = 0; y < size; y++)
      for (uint32_t x = 0; x < size; x++) {
        uint32_t p = Pixel(icon, x, y);
        seen.insert(p);
        if (p & 0xFF) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
    for (uint32_t p : seen) EXPECT_TRUE(colours.count(p)) << std::hex << p << " is not a colour of the icon";
    for (uint32_t p : {0x000000FFu, 0xFFFFFFFFu, 0xFF0000FFu, 0x00FF00FFu, 0x00000000u})
      EXPECT_TRUE(seen.count(p)) << std::hex << p << " was lost";
    ASSERT_LT(x0, x1);
    ASSERT_LT(y0, y1);
    // Drawn where the 32-pixel icon is, scaled, within a pixel.
    EXPECT_NEAR(x0 * 32.0 / size, 1, 1.0);
    EXPECT_NEAR((y1 + 1) * 32.0 / size, 29, 1.5);
    int edge = 0;
    for (uint32_t x = x0; x <= x1; x++)
      for (uint32_t y : {y0, y1}) edge += Pixel(icon, x, y) != 0x000000FFu && (Pixel(icon, x, y) & 0xFF);
    for (uint32_t y = y0; y <= y1; y++)
      for (uint32_t x : {x0, x1}) edge += Pixel(icon, x, y) != 0x000000FFu && (Pixel(icon, x, y) & 0xFF);
    EXPECT_EQ(edge, 0) << "the outline is broken";
  }

  // The manual pages carry the project's version and a date, and format
  // without a complaint.
  for (const char* page : {"zelwave", "zelwave-embed"}) {
    fs::path p = Staged(std::string("share/man/man1/") + page + ".1.gz");
    std::string title = TitleLine(Gunzip(p));
    EXPECT_NE(title.find(std::string("\"Zelwave ") + ZEL_VERSION + "\""), std::string::npos) << title;
    size_t q = title.find(" 1 \"");
    ASSERT_NE(q, std::string::npos) << title;
    std::string date = title.substr(q + 4, 10);
    EXPECT_TRUE(date.size() == 10 && date[4] == '-' && date[7] == '-' && std::isdigit((unsigned char)date[0]) &&
                title[q + 14] == '"')
        << title;
    if (!OnPath("man")) continue;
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

  // The installed program opens its help file from share/zelwave at the
  // recording format's topic, the same picture as the build tree's
  // program shows from the help file beside it; without that file it
  // says which one it missed.
  if (ZEL_HAS_PROGRAM) {
    fs::path shot = scratch / "help.png", built = scratch / "help-built.png";
    Ran h = RunInstalled("--screenshot " + Quote(shot.string()) + " --dialog help");
    ASSERT_EQ(h.status, 0) << h.output;
    // The build tree's program and help file, copied to a folder of
    // their own (the program keeps its settings beside itself there).
    fs::create_directories(scratch / "copy");
    fs::copy_file(bin + "/zelwave", scratch / "copy/zelwave");
    fs::copy_file(src + "/resources/zelwave.HLP", scratch / "copy/zelwave.HLP");
    Ran b = Shell("cd " + Quote((scratch / "work").string()) + " && " + Quote((scratch / "copy/zelwave").string()) +
                  " --screenshot " + Quote(built.string()) + " --dialog help");
    ASSERT_EQ(b.status, 0) << b.output;
    Png help, helpBuilt;
    ASSERT_TRUE(ReadPng(shot, &help, &why)) << why;
    ASSERT_TRUE(ReadPng(built, &helpBuilt, &why)) << why;
    EXPECT_GT(help.width, 100u);
    EXPECT_TRUE(help.width == helpBuilt.width && help.height == helpBuilt.height && help.rows == helpBuilt.rows)
        << "the installed program's help window differs from the build tree's";
    std::string kept;
    ASSERT_TRUE(ReadAll(Staged("share/zelwave/zelwave.HLP"), &kept));
    fs::remove(Staged("share/zelwave/zelwave.HLP"));
    Ran missing = RunInstalled("--screenshot " + Quote(shot.string()) + " --dialog help");
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.output.find("Cannot open the help file " + Staged("bin/zelwave.HLP").string()),
              std::string::npos)
        << missing.output;
    std::ofstream(Staged("share/zelwave/zelwave.HLP"), std::ios::binary) << kept;
  }

  // Uninstall removes every file the manifest lists and the folders the
  // install made, but no file it did not install and no folder still
  // holding one.
  fs::path stray = Staged("share/applications/other.desktop");
  std::ofstream(stray) << "[Desktop Entry]\n";
  Ran out = Uninstall();
  ASSERT_EQ(out.status, 0) << out.output;
  EXPECT_EQ(AptCalls(), "") << "make uninstall reached for the package manager";
  std::set<std::string> filesLeft, foldersLeft;
  Tree(destdir, &filesLeft, &foldersLeft);
  EXPECT_EQ(filesLeft, (std::set<std::string>{"/usr/local/share/applications/other.desktop"}));
  EXPECT_EQ(foldersLeft, (std::set<std::string>{"/usr", "/usr/local", "/usr/local/share",
                                                 "/usr/local/share/applications"}));
}

// Folders that were there before the install stay, empty or not; a
// second install over the first still knows which folders it made.
TEST_F(InstallTree, UninstallLeavesTheFoldersThatWereThereBefore) {
  fs::create_directories(Staged("share/icons/hicolor/48x48/apps"));
  fs::create_directories(Staged("bin"));
  ASSERT_EQ(Install().status, 0);
  Ran again = Install();
  ASSERT_EQ(again.status, 0) << again.output;
  Ran out = Uninstall();
  ASSERT_EQ(out.status, 0) << out.output;
  std::set<std::string> files, folders;
  Tree(destdir, &files, &folders);
  EXPECT_EQ(files, std::set<std::string>{});
  EXPECT_EQ(folders, (std::set<std::string>{"/usr", "/usr/local", "/usr/local/bin", "/usr/local/share",
                                            "/usr/local/share/icons", "/usr/local/share/icons/hicolor",
                                            "/usr/local/share/icons/hicolor/48x48",
                                            "/usr/local/share/icons/hicolor/48x48/apps"}));
  EXPECT_EQ(AptCalls(), "");
}

TEST_F(InstallTree, UninstallWithoutAManifestSaysSoAndRemovesNothing) {
  fs::path kept = Staged("bin/zelwave");
  fs::create_directories(kept.parent_path());
  std::ofstream(kept) << "not ours to remove";
  fs::path emptyBuild = scratch / "no-build";
  fs::create_directories(emptyBuild);
  Ran r = Uninstall(emptyBuild.string());
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("nothing was installed"), std::string::npos) << r.output;
  EXPECT_TRUE(fs::exists(kept));
}

// The manual pages and the change log are dated by SOURCE_DATE_EPOCH when
// it is set (a reproducible build), and by the day of the build without.
TEST(DatedFiles, TakeTheBuildsDateSource) {
  char tmpl[] = "/tmp/zelwave-dated-XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  fs::path dir = tmpl;
  const std::string src = ZEL_SOURCE_DIR;
  auto manPage = [&](const std::string& env) {
    fs::path out = dir / "zelwave.1";
    Ran r = Shell(env + " " + Quote(ZEL_CMAKE_COMMAND) + " -DIN=" + Quote(src + "/docs/man/zelwave.1") +
                  " -DOUT=" + Quote(out.string()) + " -DVERSION=9.8.7 -P " + Quote(src + "/cmake/ManPage.cmake"));
    std::string text;
    EXPECT_EQ(r.status, 0) << r.output;
    ReadAll(out, &text);
    return TitleLine(text);
  };
  auto changelog = [&](const std::string& env) {
    fs::path out = dir / "changelog";
    Ran r = Shell(env + " " + Quote(ZEL_CMAKE_COMMAND) + " -DOUT=" + Quote(out.string()) +
                  " -DVERSION=9.8.7 '-DMAINTAINER=A B <a@b.example>' -P " + Quote(src + "/cmake/Changelog.cmake"));
    std::string text;
    EXPECT_EQ(r.status, 0) << r.output;
    ReadAll(out, &text);
    return text;
  };
  EXPECT_EQ(manPage("SOURCE_DATE_EPOCH=1700000000"),
            ".TH ZELWAVE 1 \"2023-11-14\" \"Zelwave 9.8.7\" \"User Commands\"");
  EXPECT_EQ(manPage("SOURCE_DATE_EPOCH=0"), ".TH ZELWAVE 1 \"1970-01-01\" \"Zelwave 9.8.7\" \"User Commands\"");
  std::string log = changelog("SOURCE_DATE_EPOCH=1700000000");
  EXPECT_EQ(log.rfind("zelwave (9.8.7) unstable; urgency=medium\n", 0), 0u) << log;
  EXPECT_NE(log.find("\n -- A B <a@b.example>  Tue, 14 Nov 2023 22:13:20 +0000\n"), std::string::npos) << log;

  time_t before = time(nullptr);
  std::string today = manPage("env -u SOURCE_DATE_EPOCH");
  time_t after = time(nullptr);
  std::set<std::string> days = {UtcDate(before, "%Y-%m-%d"), UtcDate(after, "%Y-%m-%d")};
  bool dated = false;
  for (const std::string& d : days)
    dated |= today == ".TH ZELWAVE 1 \"" + d + "\" \"Zelwave 9.8.7\" \"User Commands\"";
  EXPECT_TRUE(dated) << today;

  // A page whose title line has nothing to fill in is an error, not a
  // page with a stale date.
  std::ofstream(dir / "plain.1") << ".TH X 1 \"2024\" \"X 1.0\"\n";
  Ran bad = Shell(Quote(ZEL_CMAKE_COMMAND) + " -DIN=" + Quote((dir / "plain.1").string()) + " -DOUT=" +
                  Quote((dir / "out.1").string()) + " -DVERSION=1 -P " + Quote(src + "/cmake/ManPage.cmake"));
  EXPECT_NE(bad.status, 0);
  EXPECT_FALSE(fs::exists(dir / "out.1"));
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
