// `make package`: the Debian package of the build tree holds exactly what
// `make install PREFIX=/usr` installs, says what it is and what it needs,
// passes lintian, and runs from where dpkg unpacks it.
#include <gtest/gtest.h>

#include <map>

#include "install_support.h"
#include "support/scratch_dir.h"

namespace {

using namespace installtest;

// The control fields of a package, by name (continuation lines joined).
std::map<std::string, std::string> ControlFields(const std::string& text) {
  std::map<std::string, std::string> fields;
  std::string last;
  for (const std::string& l : Lines(text)) {
    if (l[0] == ' ' && !last.empty()) {
      fields[last] += "\n" + l;
      continue;
    }
    size_t colon = l.find(':');
    if (colon == std::string::npos) continue;
    last = l.substr(0, colon);
    size_t v = l.find_first_not_of(' ', colon + 1);
    fields[last] = v == std::string::npos ? "" : l.substr(v);
  }
  return fields;
}

// The package names of a Depends field.
std::set<std::string> DependedOn(const std::string& depends) {
  std::set<std::string> names;
  std::string item;
  std::istringstream in(depends);
  while (std::getline(in, item, ',')) {
    size_t a = item.find_first_not_of(' ');
    if (a == std::string::npos) continue;
    size_t b = item.find_first_of(" (|", a);
    names.insert(item.substr(a, b == std::string::npos ? std::string::npos : b - a));
  }
  return names;
}

bool IsElf(const fs::path& p) {
  std::string b;
  return ReadAll(p, &b) && b.compare(0, 4, "\x7f" "ELF") == 0;
}

TEST(Package, HoldsWhatInstallPutsInPlaceAndRunsUnpacked) {
  TreeLock lock;
  ASSERT_TRUE(lock.held());
  SavedLists lists;
  ScratchDir folder("", "zelwave-package");
  ASSERT_FALSE(folder.path.empty());
  fs::path scratch = folder.path;
  // dpkg-shlibdeps asks dpkg which packages hold the libraries, so only
  // apt itself is out of reach here.
  std::string noApt = FailingPackageTools(scratch / "fake-bin", scratch / "apt.log", {"apt-get", "apt", "sudo"});

  Ran arch = Shell("dpkg --print-architecture");
  ASSERT_EQ(arch.status, 0) << arch.output;
  std::string architecture = Lines(arch.output).at(0);
  fs::path deb = fs::path(ZEL_BINARY_DIR) / ("zelwave_" + std::string(ZEL_VERSION) + "_" + architecture + ".deb");
  std::error_code ec;
  fs::remove(deb, ec);
  // Packaging leaves the manifest of a real installation alone, or
  // `make uninstall` would then remove the package's files.
  const fs::path manifestPath = fs::path(ZEL_BINARY_DIR) / "install_manifest.txt";
  const std::string sentinel = "/opt/zelwave-test/bin/zelwave\n";
  std::ofstream(manifestPath, std::ios::binary) << sentinel;
  Ran made = Shell(noApt + " " + Make("package"));
  ASSERT_EQ(made.status, 0) << made.output;
  std::string afterPackage;
  ReadAll(manifestPath, &afterPackage);
  EXPECT_EQ(afterPackage, sentinel);
  ASSERT_TRUE(fs::exists(deb)) << made.output;
  std::string aptLog;
  ReadAll(scratch / "apt.log", &aptLog);
  EXPECT_EQ(aptLog, "") << "make package reached for the package manager";

  // What `make install PREFIX=/usr` puts in place, by its manifest.
  fs::path staged = scratch / "staged";
  Ran in = Shell(noApt + " " + Make("install") + " PREFIX=/usr DESTDIR=" + Quote(staged.string()));
  ASSERT_EQ(in.status, 0) << in.output;
  std::string manifestText;
  ASSERT_TRUE(ReadAll(manifestPath, &manifestText));
  std::vector<std::string> manifest = Lines(manifestText);
  std::set<std::string> installed(manifest.begin(), manifest.end());
  ASSERT_FALSE(installed.empty());
  EXPECT_TRUE(installed.count("/usr/bin/zelwave") || !ZEL_HAS_PROGRAM);

  // The package's files are those, in the folders above them.
  Ran contents = Shell("dpkg-deb --contents " + Quote(deb.string()));
  ASSERT_EQ(contents.status, 0) << contents.output;
  std::set<std::string> packedFiles, packedFolders;
  for (const std::string& l : Lines(contents.output)) {
    size_t dot = l.find(" ./");
    ASSERT_NE(dot, std::string::npos) << l;
    std::string path = l.substr(dot + 2);
    if (path.size() > 1 && path.back() == '/')
      packedFolders.insert(path.substr(0, path.size() - 1));
    else if (path != "/")
      packedFiles.insert(path);
    EXPECT_NE(l.find(" root/root "), std::string::npos) << l;
  }
  EXPECT_EQ(packedFiles, installed);
  EXPECT_EQ(packedFolders, Folders(installed));

  // The control fields.
  Ran info = Shell("dpkg-deb --field " + Quote(deb.string()));
  ASSERT_EQ(info.status, 0) << info.output;
  auto fields = ControlFields(info.output);
  EXPECT_EQ(fields["Package"], "zelwave");
  EXPECT_EQ(fields["Version"], ZEL_VERSION);
  EXPECT_EQ(fields["Architecture"], architecture);
  EXPECT_EQ(fields["Section"], "sound");
  EXPECT_EQ(fields["Priority"], "optional");
  const std::string& maint = fields["Maintainer"];
  EXPECT_TRUE(maint.find(" <") != std::string::npos && maint.back() == '>' && maint.find('@') != std::string::npos)
      << maint;
  std::vector<std::string> description = Lines(fields["Description"]);
  ASSERT_GE(description.size(), 2u) << fields["Description"];
  EXPECT_EQ(description[0], "sound recorder and waveform editor");
  for (size_t i = 1; i < description.size(); i++) {
    EXPECT_EQ(description[i][0], ' ') << description[i];
    EXPECT_LE(description[i].size(), 81u) << description[i];
  }
  // The libraries the programs link, found by dpkg-shlibdeps, and the
  // font they draw their text in.
  std::set<std::string> needs = DependedOn(fields["Depends"]);
  for (const char* p : {"libc6", "libstdc++6", "libsdl2-2.0-0", "libsdl2-ttf-2.0-0", "zlib1g", "fonts-dejavu-core"})
    EXPECT_TRUE(needs.count(p)) << p << " missing from Depends: " << fields["Depends"];
  EXPECT_NE(fields["Depends"].find("libsdl2-2.0-0 (>= "), std::string::npos) << fields["Depends"];
  EXPECT_TRUE(DependedOn(fields["Recommends"]).count("fonts-droid-fallback")) << fields["Recommends"];
  EXPECT_GT(std::stol(fields["Installed-Size"]), 0);

  if (OnPath("lintian")) {
    Ran lint = Shell("lintian " + Quote(deb.string()));
    for (const std::string& l : Lines(lint.output)) EXPECT_NE(l.rfind("E: ", 0), 0u) << l;
  }

  // Unpacked as dpkg would install it: the same files as the install,
  // byte for byte but for the programs, which the package holds stripped.
  fs::path root = scratch / "root";
  Ran x = Shell("dpkg -x " + Quote(deb.string()) + " " + Quote(root.string()));
  ASSERT_EQ(x.status, 0) << x.output;
  for (const std::string& f : installed) {
    std::string a, b;
    ASSERT_TRUE(ReadAll(root / f.substr(1), &a)) << f;
    ASSERT_TRUE(ReadAll(staged / f.substr(1), &b)) << f;
    if (IsElf(staged / f.substr(1)))
      EXPECT_LE(a.size(), b.size()) << f;
    else
      EXPECT_TRUE(a == b) << f << " differs from what make install put in place";
  }
  if (!ZEL_HAS_PROGRAM) return;

  // It runs from there: the version, a picture of the main window, and
  // its help file found in the unpacked share/zelwave.
  fs::path work = scratch / "work";
  fs::create_directories(work);
  std::string run = "cd " + Quote(work.string()) + " && XDG_CONFIG_HOME=" + Quote((scratch / "config").string()) +
                    " " + Quote((root / "usr/bin/zelwave").string());
  Ran v = Shell(run + " --version");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.output, std::string("zelwave ") + ZEL_VERSION + "\n");
  if (ZEL_HAS_EMBED) {
    Ran e = Shell(Quote((root / "usr/bin/zelwave-embed").string()) + " --version");
    EXPECT_EQ(e.status, 0);
    EXPECT_NE(e.output.find(ZEL_VERSION), std::string::npos) << e.output;
  }
  std::string why;
  for (const char* extra : {"", " --dialog help"}) {
    SCOPED_TRACE(extra);
    fs::path shot = scratch / "shot.png";
    fs::remove(shot, ec);
    Ran s = Shell(run + " --screenshot " + Quote(shot.string()) + extra);
    ASSERT_EQ(s.status, 0) << s.output;
    Png png;
    ASSERT_TRUE(ReadPng(shot, &png, &why)) << why;
    EXPECT_GT(png.width, 100u);
    EXPECT_GT(png.height, 100u);
  }
  EXPECT_FALSE(fs::exists(root / "usr/bin/zelwave.INI")) << "settings written among the programs";
}

}  // namespace
