// A person's session with the real program on a real X server and SDL's
// disk audio driver: recording from a known input file with the mouse,
// selecting and cutting, undo, Save As through the file dialog, Open and
// the recent-file list, the recording format dialog and a second recording
// in the new format, the About box and the help window.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/gdi/gdi.h"
#include "platform/kernel/resource.h"
#include "platform/user/user.h"
#include "resources/ResourceIds.h"
#include "system/e2e_rig.h"

namespace {

using namespace e2e;

// Three seconds of the default format, 8000 bytes a second.
const size_t kInputBytes = 24000;

// The program in a scratch folder on an X server of its own, bare or under
// openbox, recording from `input` on SDL's disk driver (paced faster than
// real time).
struct Session : ::testing::TestWithParam<zx::Bench>, Rig {
  std::unique_ptr<XEventLog> xlog;  // from the program's first window on
  Program program;
  Probe probe;
  bool useProbe = false;  // hand the program the probe at its next start
  std::string input;
  XWin main;
  DialogMap map;

  void SetUp() override {
    Prepare();
    if (Done()) return;
    input = dir.path + "/input.raw";
    WriteText(input, KnownInput(kInputBytes));
    StartDesk(GetParam());
  }

  void StartProgram(const std::vector<std::string>& args = {}) {
    std::vector<std::string> env = ProgramEnv("sdl");
    env.insert(env.end(), {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILEIN=" + input,
                           "SDL_DISKAUDIOFILE=" + dir.path + "/output.raw",
                           // 20 ms for each 128 ms buffer: three seconds in half a second.
                           "SDL_DISKAUDIODELAY=20",
                           // Kept, and shown beside the X server's side, when a test fails.
                           "ZELWAVE_TRACE=msg", "ZELWAVE_TRACE_FILE=" + TraceFile()});
    ASSERT_TRUE(Launch(program, args, env, useProbe ? &probe : nullptr));
    main = WaitWindow(*x, "Zelwave - ", 20);
    program.Drain();
    ASSERT_NE(main.id, 0u) << "no Zelwave window appeared; stderr: " << program.stderrText;
    xlog = std::make_unique<XEventLog>(desk->display(), main.id);
    // Painted: the record button's red face is on the screen.
    XWin painted = WaitPainted("Zelwave - ", &map);
    ASSERT_NE(painted.id, 0u) << "the panel with its record button is not shown: bar " << map.top
                              << "; " << Describe();
    main = painted;
  }

  std::string TraceFile() const { return dir.path + "/trace.txt"; }

  // A failed test leaves the program's trace and the X server's side of the
  // session under the build's failures folder, and shows the end of it.
  void TearDown() override {
    if (!dir.path.empty()) KeepSessionLogOnFailure(TraceFile(), xlog.get());
  }

  // The windows on the screen and a picture of the main window, for a
  // failure's message.
  std::string Describe() {
    std::string text = "focus " + Shell("DISPLAY=" + desk->display() + " xdotool getwindowfocus 2>&1") +
                       " main " + std::to_string(main.id) + " active by the window manager " +
                       std::to_string(x->ActiveByWm()) + "; windows:";
    for (const XWin& w : x->Windows())
      text += " \"" + w.title + "\" " + std::to_string(w.id) + " at " + std::to_string(w.x) + "," +
              std::to_string(w.y);
    XPixels p = Shot();
    std::string png = std::string(ZEL_BINARY_DIR) + "/screenshots/e2e_failure.png";
    mkdir((std::string(ZEL_BINARY_DIR) + "/screenshots").c_str(), 0755);
    if (!p.pixels.empty() && GdiWritePng(png.c_str(), p.pixels.data(), p.width, p.height, p.width))
      text += "; main window in " + png;
    if (OnPath("import"))
      Shell("DISPLAY=" + desk->display() + " import -window root -crop 600x400+0+0 '" +
            std::string(ZEL_BINARY_DIR) + "/screenshots/e2e_failure_screen.png'");
    program.Drain();
    return text + "; stderr: " + program.stderrText;
  }

  // The window's desktop icons (_NET_WM_ICON) are the program's icon at
  // 16, 32, 48 and 64 pixels: the resource's own pixels at 32, each one
  // doubled at 64, and the smaller and in-between sizes covering the same
  // share of their square in the same colours.
  void ExpectProgramIcon(const XWin& w) {
    SCOPED_TRACE("icon of \"" + w.title + "\"");
    RegisterResourceTable(&g_zelResources);
    const ResImage* res = FindResImage(RES_ICON, IDI_MAIN_ICON);
    ASSERT_TRUE(res && res->pixels);
    ASSERT_EQ(res->width, 32);
    ASSERT_EQ(res->height, 32);
    auto src = [&](int x, int y) {
      uint32_t p = res->pixels[(size_t)y * 32 + x];
      return p >> 24 ? p : 0u;  // a transparent pixel's colour is nobody's
    };
    // Coverage (the sum of alpha over the square) and the colour under it.
    struct Look {
      double cover = 0, r = 0, g = 0, b = 0;
    };
    auto look = [](int size, const std::function<uint32_t(int, int)>& at) {
      Look l;
      for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
          uint32_t p = at(x, y);
          double a = (p >> 24) / 255.0;
          l.cover += a;
          l.r += ((p >> 16) & 0xFF) * a, l.g += ((p >> 8) & 0xFF) * a, l.b += (p & 0xFF) * a;
        }
      if (l.cover > 0) l.r /= l.cover, l.g /= l.cover, l.b /= l.cover;
      l.cover /= (double)size * size;
      return l;
    };
    Look want = look(32, src);
    std::vector<unsigned long> v = x->Property32(w.id, "_NET_WM_ICON", 20000);
    std::vector<int> sizes;
    for (size_t i = 0; i + 2 <= v.size();) {
      int width = (int)v[i], height = (int)v[i + 1];
      ASSERT_EQ(width, height) << "icon " << sizes.size();
      ASSERT_LE(i + 2 + (size_t)width * height, v.size()) << "icon of " << width << " cut short";
      const unsigned long* px = v.data() + i + 2;
      auto at = [&](int xx, int yy) {
        uint32_t p = (uint32_t)px[(size_t)yy * width + xx];
        return p >> 24 ? p : 0u;
      };
      sizes.push_back(width);
      if (width == 32 || width == 64) {
        int k = width / 32, wrong = 0;
        for (int yy = 0; yy < width; yy++)
          for (int xx = 0; xx < width; xx++) wrong += at(xx, yy) != src(xx / k, yy / k);
        EXPECT_EQ(wrong, 0) << "pixels of the " << width << "-pixel icon unlike the resource";
      }
      Look got = look(width, at);
      EXPECT_NEAR(got.cover, want.cover, 0.02) << width;
      EXPECT_NEAR(got.r, want.r, 4) << width;
      EXPECT_NEAR(got.g, want.g, 4) << width;
      EXPECT_NEAR(got.b, want.b, 4) << width;
      i += 2 + (size_t)width * height;
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 64}));
  }

  // The menu bar's items: runs of columns with dark text, apart by more
  // than a letter's gap.
  static std::vector<std::pair<int, int>> BarItems(const XPixels& p, int barBottom) {
    std::vector<std::pair<int, int>> items;
    int gap = 1000;
    for (int xx = 0; xx < p.width; xx++) {
      bool ink = Count(p, xx, 2, xx + 1, barBottom - 2, [](uint32_t c) {
                   return (c >> 16) < 0x90 && ((c >> 8) & 0xFF) < 0x90 && (c & 0xFF) < 0x90;
                 }) > 0;
      if (ink) {
        if (gap > 8 || items.empty()) items.push_back({xx, xx});
        items.back().second = xx;
        gap = 0;
      } else {
        gap++;
      }
    }
    return items;
  }

  XPixels Shot() {
    XPixels p;
    x->Grab(main.id, &p);
    return p;
  }

  // The play button shows its black face only when there is something to
  // play: after a recording has been loaded.
  bool PlayEnabled() {
    XPixels p = Shot();
    return Count(p, map.X(14) + 6, map.Y(69) + 4, map.X(54) - 6, map.Y(79) - 4,
                 [](uint32_t c) { return c == 0x000000; }) > 10;
  }

  // Record with the mouse until SDL has read the whole input file, then
  // stop with the mouse; returns when the recording is the document.
  void RecordTheInput() {
    FileWatch watch(input);
    ASSERT_GE(watch.fd, 0);
    watch.Reset();
    ASSERT_TRUE(in.Click(main.id, map.X(173), map.Y(74)));  // record
    // The disk driver opens the file with the device and closes it at its end.
    ASSERT_TRUE(WaitFor([&] {
      watch.Read();
      return watch.opens > 0 && watch.closes >= watch.opens;
    }, 20)) << "the recording did not read the input file to its end";
    ASSERT_TRUE(in.Click(main.id, map.X(71), map.Y(74)));  // stop
    ASSERT_TRUE(WaitFor([&] { return PlayEnabled(); }, 20)) << "the recording was not loaded";
  }

  // Chooses the n-th item (from 0) of the File menu with the mouse: the
  // pop-up is an untitled window of its own, its items bands of text.
  void FileMenuItem(int n) {
    std::vector<unsigned long> before;
    for (const XWin& w : x->Windows(true)) before.push_back(w.id);
    ASSERT_TRUE(in.Click(main.id, 15, map.top / 2));
    XWin pop;
    ASSERT_TRUE(WaitFor([&] {
      for (const XWin& w : x->Windows(true))
        if (w.title.empty() && std::find(before.begin(), before.end(), w.id) == before.end()) {
          pop = w;
          return true;
        }
      return false;
    })) << "the File menu did not open";
    std::vector<std::pair<int, int>> bands;
    ASSERT_TRUE(WaitFor([&] {
      XPixels p;
      if (!x->Grab(pop.id, &p)) return false;
      bands.clear();
      int gap = 1000;  // an underlined letter's line, 2 rows down, stays with its item
      for (int yy = 2; yy < p.height - 2; yy++) {
        bool ink = Count(p, 4, yy, p.width / 2, yy + 1, [](uint32_t c) {
          return (c >> 16) < 0x90 && ((c >> 8) & 0xFF) < 0x90 && (c & 0xFF) < 0x90;
        }) > 0;
        if (ink && (gap > 3 || bands.empty())) bands.push_back({yy, yy});
        if (ink) {
          bands.back().second = yy;
          gap = 0;
        } else {
          gap++;
        }
      }
      return (int)bands.size() > n;
    })) << "the File menu shows " << bands.size() << " items";
    ASSERT_TRUE(in.Click(pop.id, pop.width / 4, (bands[n].first + bands[n].second) / 2));
  }

  void SaveAs(const std::string& path) {
    FileMenuItem(3);  // New, Open, Save, Save As
    XWin dlg = WaitWindow(*x, "Save As");
    ASSERT_NE(dlg.id, 0u) << "no Save As dialog; " << Describe();
    ASSERT_TRUE(in.WaitFocus(dlg.id)) << "the Save As dialog never took the keyboard";
    ASSERT_TRUE(in.Type(path));
    ASSERT_TRUE(in.Key("Return"));
    ASSERT_TRUE(WaitGone(*x, dlg.id));
    std::string name = path.substr(path.rfind('/') + 1);
    ASSERT_TRUE(WaitTitle(*x, main.id, "Zelwave - " + name))
        << "title: " << TitleOf(*x, main.id) << "; " << Describe();
    // The caption names the file before the save is done (it reaches the
    // disk before it takes the name): wait for the file itself.
    ASSERT_TRUE(WaitFor([&] { return FileSize(path) > 44; })) << "size " << FileSize(path);
    // The keyboard goes back to the main window: the program gives it on a
    // bare server, the window manager under one.
    ASSERT_TRUE(in.WaitFocus(main.id)) << "the main window did not get the keyboard back; "
                                       << Describe();
  }

  void FileMenu(const std::string& key) {
    ASSERT_TRUE(in.Click(main.id, 15, map.top / 2));
    ASSERT_TRUE(in.Key(key));
  }

  void Quit() {
    program.Drain();
    ASSERT_TRUE(in.Key("alt+F4"));
    EXPECT_EQ(program.Wait(), 0) << program.stderrText;
  }

  // The recording must be the input file and then SDL's silence.
  static void ExpectInputThenSilence(const std::string& data, const std::string& known) {
    ASSERT_GE(data.size(), known.size());
    EXPECT_EQ(data.substr(0, known.size()), known) << "the recording differs from the input";
    size_t loud = 0;
    for (size_t i = known.size(); i < data.size(); i++)
      if ((uint8_t)data[i] != 0x80) loud++;
    EXPECT_EQ(loud, 0u) << "bytes after the input's end that are not silence";
  }
};

TEST_P(Session, RecordSelectCutUndoSaveOpenAndReopenFromTheRecentFiles) {
  useProbe = true;
  StartProgram();
  ASSERT_EQ(TitleOf(*x, main.id), "Zelwave - (Untitled) ");
  RecordTheInput();
  EXPECT_EQ(TitleOf(*x, main.id), "Zelwave - (Untitled)*");
  std::string known = KnownInput(kInputBytes);
  std::string recorded = ReadText(work + "/~000000~.REC");
  ExpectInputThenSilence(recorded, known);

  // Select from a third of the view to two thirds with the mouse; the
  // program's probe says what it selected.
  DragOverView(main, map, 1.0 / 3, 2.0 / 3);
  Selection sel;
  std::string last;
  ASSERT_TRUE(WaitDragSelection(probe, &sel, &last)) << "the drag selected nothing: " << last;
  ASSERT_TRUE(IsMiddleThird(sel)) << "the drag over the middle third selected " << sel.Text();
  ASSERT_EQ(sel.length, recorded.size()) << "the probe reads another document";

  // Cut: the clipboard file holds the stretch, the undo file the whole.
  ASSERT_TRUE(in.Key("ctrl+x"));
  ASSERT_TRUE(WaitFor([&] { return FileSize(work + "/~000000~.CLP") > 44; }));
  Wave clip = ReadWave(work + "/~000000~.CLP");
  ASSERT_TRUE(clip.ok);
  EXPECT_GT(clip.data.size(), recorded.size() / 6);
  EXPECT_LT(clip.data.size(), recorded.size() / 2);
  EXPECT_TRUE(clip.data == recorded.substr(sel.start, sel.end - sel.start))
      << "the clipboard holds other bytes than the selection " << sel.Text();
  std::string cutPath = work + "/cut take.wav";
  SaveAs(cutPath);
  Wave cut = ReadWave(cutPath);
  ASSERT_TRUE(cut.ok);
  ASSERT_EQ(cut.data.size() + clip.data.size(), recorded.size());
  // The cut file is the recording with exactly the clip taken out.
  size_t start = 0;
  while (start < cut.data.size() && cut.data[start] == recorded[start]) start++;
  bool found = false;
  for (size_t s = start + 1; s-- > 0 && !found;)
    found = recorded.compare(s, clip.data.size(), clip.data) == 0 &&
            cut.data == recorded.substr(0, s) + recorded.substr(s + clip.data.size());
  EXPECT_TRUE(found) << "the cut is not the recording less the clipboard's stretch";

  // Undo brings the whole recording back; saved under a new name.
  ASSERT_TRUE(in.Key("ctrl+z"));
  std::string newPath = work + "/new take.wav";
  SaveAs(newPath);
  Wave saved = ReadWave(newPath);
  ASSERT_TRUE(saved.ok);
  EXPECT_EQ(saved.tag, 1);
  EXPECT_EQ(saved.channels, 1);
  EXPECT_EQ(saved.rate, 8000u);
  EXPECT_EQ(saved.bits, 8);
  EXPECT_EQ(saved.data, recorded);
  ExpectInputThenSilence(saved.data, known);
  if (OnPath("sox")) {
    EXPECT_EQ(SoxSamples(newPath), recorded) << "sox reads other samples";
  }

  // Open it through the dialog (which puts it on the list), start anew,
  // and take it again from the recent-file list.
  FileMenu("n");
  ASSERT_TRUE(WaitTitle(*x, main.id, "Zelwave - (Untitled)"));
  ASSERT_TRUE(in.Key("ctrl+o"));
  XWin open = WaitWindow(*x, "Open");
  ASSERT_NE(open.id, 0u) << "no Open dialog";
  ASSERT_TRUE(in.WaitFocus(open.id)) << "the Open dialog never took the keyboard";
  ASSERT_TRUE(in.Type(newPath));
  ASSERT_TRUE(in.Key("Return"));
  ASSERT_TRUE(WaitTitle(*x, main.id, "Zelwave - new take.wav"));
  FileMenu("n");
  ASSERT_TRUE(WaitTitle(*x, main.id, "Zelwave - (Untitled)"));
  FileMenu("1");
  ASSERT_TRUE(WaitTitle(*x, main.id, "Zelwave - new take.wav "))
      << "title: " << TitleOf(*x, main.id);
  // What was reopened is what was saved.
  std::string againPath = work + "/again.wav";
  SaveAs(againPath);
  EXPECT_EQ(ReadWave(againPath).data, recorded);

  Quit();
  std::string ini = ReadText(dir.path + "/zelwave.INI");
  EXPECT_NE(ini.find("FILE1=" + newPath + "\n"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("FILE2="), std::string::npos) << ini;
  // The temporary files went with the panel.
  EXPECT_EQ(FileSize(work + "/~000000~.REC"), -1);
  EXPECT_EQ(FileSize(work + "/~000000~.CLP"), -1);
  EXPECT_EQ(FileSize(work + "/~000000~.UND"), -1);
}

TEST_P(Session, ANewRecordingFormatFromItsDialogIsRecordedAndKept) {
  StartProgram();
  // Options is the third item of the menu bar.
  std::vector<std::pair<int, int>> items = BarItems(Shot(), map.top);
  ASSERT_GE(items.size(), 4u) << "the menu bar shows " << items.size() << " items";
  ASSERT_TRUE(in.Click(main.id, (items[2].first + items[2].second) / 2, map.top / 2));
  ASSERT_TRUE(in.Key("r"));
  XWin dlg = WaitWindow(*x, "Default Recording Format");
  std::string spans;
  for (auto& it : items) spans += " " + std::to_string(it.first) + "-" + std::to_string(it.second);
  ASSERT_NE(dlg.id, 0u) << "no Default Recording Format dialog; bar items" << spans << "; "
                        << Describe();
  DialogMap d;
  d.width = dlg.width, d.height = dlg.height, d.duWidth = 233, d.duHeight = 119;
  // The next sample rate with the keyboard, Stereo and OK with the mouse.
  ASSERT_TRUE(in.WaitFocus(dlg.id)) << "the dialog " << dlg.id << " never took the keyboard; "
                                    << Describe();
  ASSERT_TRUE(in.Key("Tab"));
  ASSERT_TRUE(in.Key("Down"));
  ASSERT_TRUE(in.Click(dlg.id, d.X(170), d.Y(53)));
  ASSERT_TRUE(in.Click(dlg.id, d.X(49), d.Y(105)));
  ASSERT_TRUE(WaitGone(*x, dlg.id)) << "the dialog stayed";

  // The empty document took the new format: record into it.
  RecordTheInput();
  std::string path = work + "/stereo.wav";
  SaveAs(path);
  Wave w = ReadWave(path);
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.tag, 1);
  EXPECT_EQ(w.channels, 2);
  EXPECT_EQ(w.rate, 11025u);
  EXPECT_EQ(w.bits, 8);
  EXPECT_EQ(w.align, 2);
  EXPECT_EQ(w.avg, 22050u);
  // The device took the raw bytes in the new layout, so they are the input's.
  ExpectInputThenSilence(w.data, KnownInput(kInputBytes));
  EXPECT_EQ(w.data.size() % 2, 0u);
  if (OnPath("soxi")) {
    EXPECT_EQ(Shell("soxi -c '" + path + "'"), "2\n");
    EXPECT_EQ(Shell("soxi -r '" + path + "'"), "11025\n");
  }
  Quit();
  // The format is kept for the next start.
  std::string ini = ReadText(dir.path + "/zelwave.INI");
  for (const char* kv : {"CHANNELS=2\n", "SAMPLERATE=11025\n", "AVGBYTES=22050\n", "ALIGN=2\n",
                         "BITS=8\n"})
    EXPECT_NE(ini.find(kv), std::string::npos) << kv << " in\n" << ini;
}

// Save As through the keyboard as a person does it: a folder typed and
// Enter, then the name typed straight over the filter that the folder
// change selected.  The next Save As starts in that folder with the
// sound's name, and a new name typed replaces it.
TEST_P(Session, AFolderTypedInSaveAsThenANameSavesThereAndSaveAsComesBackThere) {
  StartProgram();
  RecordTheInput();
  std::string sub = work + "/sub folder";
  mkdir(sub.c_str(), 0755);
  auto saveAs = [&](const std::vector<std::string>& typed, const std::string& name) {
    FileMenuItem(3);  // New, Open, Save, Save As
    XWin dlg = WaitWindow(*x, "Save As");
    ASSERT_NE(dlg.id, 0u) << "no Save As dialog; " << Describe();
    ASSERT_TRUE(in.WaitFocus(dlg.id)) << "the Save As dialog never took the keyboard; " << Describe();
    DialogMap d;
    d.width = dlg.width, d.height = dlg.height, d.duWidth = 264, d.duHeight = 134;
    for (size_t i = 0; i < typed.size(); i++) {
      ASSERT_TRUE(in.Type(typed[i]));
      ASSERT_TRUE(in.Key("Return"));
      if (i + 1 == typed.size()) break;
      // The folder is shown with the filter selected in the name field.
      XPixels shot;
      ASSERT_TRUE(WaitFor([&] {
        return x->Grab(dlg.id, &shot) &&
               Count(shot, d.X(6), d.Y(16), d.X(96), d.Y(28),
                     [](uint32_t c) { return c == 0x000080; }) > 20;
      })) << "the filter is not selected after the folder change; " << Describe();
      mkdir((std::string(ZEL_BINARY_DIR) + "/screenshots").c_str(), 0755);
      std::string png = std::string(ZEL_BINARY_DIR) + "/screenshots/e2e_save_as_folder_" +
                        zx::BenchName(GetParam()) + ".png";
      EXPECT_TRUE(GdiWritePng(png.c_str(), shot.pixels.data(), shot.width, shot.height, shot.width));
    }
    ASSERT_TRUE(WaitGone(*x, dlg.id)) << "the Save As dialog stayed; " << Describe();
    ASSERT_TRUE(WaitTitle(*x, main.id, "Zelwave - " + name))
        << "title: " << TitleOf(*x, main.id) << "; " << Describe();
    ASSERT_TRUE(WaitFor([&] { return FileSize(sub + "/" + name) > 44; }))
        << "nothing saved as " << sub << "/" << name << "; in the work folder: "
        << Shell("ls -R '" + work + "'");
    ASSERT_TRUE(in.WaitFocus(main.id)) << "the keyboard did not come back; " << Describe();
  };
  saveAs({"sub folder", "take"}, "take.WAV");
  saveAs({"second"}, "second.WAV");
  EXPECT_EQ(ReadWave(sub + "/second.WAV").data, ReadWave(sub + "/take.WAV").data);
  EXPECT_EQ(FileSize(work + "/take.WAV"), -1);
  Quit();
}

// The recording format dialog's sample-rate list opened with the mouse on
// the real display: a window of its own below the field, tall enough for
// all four rates, that a click on a row chooses from while the keyboard
// stays with the dialog (Return then is its OK).
TEST_P(Session, TheFormatDialogsListShowsAllItsRowsAndAClickChooses) {
  StartProgram();
  std::vector<std::pair<int, int>> items = BarItems(Shot(), map.top);
  ASSERT_GE(items.size(), 4u) << "the menu bar shows " << items.size() << " items";
  ASSERT_TRUE(in.Click(main.id, (items[2].first + items[2].second) / 2, map.top / 2));
  ASSERT_TRUE(in.Key("r"));
  XWin dlg = WaitWindow(*x, "Default Recording Format");
  ASSERT_NE(dlg.id, 0u) << "no Default Recording Format dialog; " << Describe();
  ASSERT_TRUE(in.WaitFocus(dlg.id)) << "the dialog never took the keyboard; " << Describe();
  ASSERT_GE(dlg.x, 0) << "the dialog starts left of the screen";
  DialogMap d;
  d.width = dlg.width, d.height = dlg.height, d.duWidth = 233, d.duHeight = 119;
  std::vector<unsigned long> before;
  for (const XWin& w : x->Windows(true)) before.push_back(w.id);
  ASSERT_TRUE(in.Click(dlg.id, d.X(196), d.Y(14)));  // the Sample Rate field
  XWin pop;
  ASSERT_TRUE(WaitFor([&] {
    for (const XWin& w : x->Windows(true))
      if (w.title.empty() && std::find(before.begin(), before.end(), w.id) == before.end()) {
        pop = w;
        return true;
      }
    return false;
  })) << "the list did not open; " << Describe();
  // Four rows of at least 13 pixels each (the old list showed two and a half).
  EXPECT_GT(pop.height, 4 * 13) << "the list is " << pop.height << " pixels tall";
  EXPECT_GT(pop.y, dlg.y + d.Y(9)) << "the list is not below the field";
  EXPECT_LT(pop.y, dlg.y + d.Y(30)) << "the list is not below the field";
  // A picture of the dialog with its list open, as on the screen.
  XPixels dp, lp;
  ASSERT_TRUE(WaitFor([&] {
    return x->Grab(dlg.id, &dp) && x->Grab(pop.id, &lp) &&
           Count(lp, 2, 2, lp.width - 2, lp.height - 2, [](uint32_t c) { return c == 0x000080; }) > 20;
  })) << "the list shows no chosen row";
  int left = std::min(dlg.x, pop.x), top = std::min(dlg.y, pop.y);
  int w = std::max(dlg.x + dp.width, pop.x + lp.width) - left;
  int h = std::max(dlg.y + dp.height, pop.y + lp.height) - top;
  std::vector<uint32_t> px((size_t)w * h, 0x808080);
  for (const auto& [p, at] : {std::make_pair(&dp, &dlg), std::make_pair(&lp, &pop)})
    for (int yy = 0; yy < p->height; yy++)
      for (int xx = 0; xx < p->width; xx++)
        px[(size_t)(at->y - top + yy) * w + (at->x - left + xx)] = p->At(xx, yy);
  mkdir((std::string(ZEL_BINARY_DIR) + "/screenshots").c_str(), 0755);
  std::string png = std::string(ZEL_BINARY_DIR) + "/screenshots/e2e_format_list_open_" +
                    zx::BenchName(GetParam()) + ".png";
  EXPECT_TRUE(GdiWritePng(png.c_str(), px.data(), w, h, w));
  // The third rate, 22,050 Hz: the list closes, the dialog keeps the keyboard.
  ASSERT_TRUE(in.Click(pop.id, pop.width / 3, 1 + (pop.height - 2) * 5 / 8));
  ASSERT_TRUE(WaitGone(*x, pop.id)) << "the list stayed open; " << Describe();
  ASSERT_TRUE(in.WaitFocus(dlg.id)) << "the dialog lost the keyboard to its list; " << Describe();
  ASSERT_TRUE(in.Key("Return"));
  ASSERT_TRUE(WaitGone(*x, dlg.id)) << "Return did not close the dialog";
  Quit();
  std::string ini = ReadText(dir.path + "/zelwave.INI");
  EXPECT_NE(ini.find("SAMPLERATE=22050\n"), std::string::npos) << ini;
}

TEST_P(Session, TheAboutBoxAndTheHelpWindowOpenAndClose) {
  StartProgram();
  ExpectProgramIcon(main);
  ASSERT_TRUE(in.Key("ctrl+a"));
  XWin about = WaitWindow(*x, "About Zelwave");
  ASSERT_NE(about.id, 0u) << "no About box";
  ExpectProgramIcon(about);
  DialogMap d;
  d.width = about.width, d.height = about.height, d.duWidth = 200, d.duHeight = 105;
  ASSERT_TRUE(in.Click(about.id, d.X(100), d.Y(51)));  // OK
  ASSERT_TRUE(WaitGone(*x, about.id)) << "OK did not close the About box";
  ASSERT_TRUE(in.WaitFocus(main.id)) << "the keyboard did not come back; " << Describe();

  // The keyboard is back with the main window: F1 opens the help, Esc
  // closes it, and so does Alt+F4 without ending the program.
  ASSERT_TRUE(in.Key("F1"));
  XWin help = WaitWindow(*x, "Zelwave Help");
  ASSERT_NE(help.id, 0u) << "no help window";
  ExpectProgramIcon(help);
  ASSERT_TRUE(in.WaitFocus(help.id)) << "the help window never took the keyboard";
  ASSERT_TRUE(in.Key("Escape"));
  ASSERT_TRUE(WaitGone(*x, help.id)) << "Esc did not close the help window";
  ASSERT_TRUE(in.WaitFocus(main.id)) << "the keyboard did not come back; " << Describe();
  ASSERT_TRUE(in.Key("F1"));
  help = WaitWindow(*x, "Zelwave Help");
  ASSERT_NE(help.id, 0u) << "the help window did not open again";
  ASSERT_TRUE(in.WaitFocus(help.id)) << "the help window never took the keyboard";
  ASSERT_TRUE(in.Key("alt+F4"));
  ASSERT_TRUE(WaitGone(*x, help.id)) << "Alt+F4 did not close the help window";
  EXPECT_TRUE(program.Running()) << "Alt+F4 in the help window ended the program";
  EXPECT_NE(TitleOf(*x, main.id), "");
  ASSERT_TRUE(in.WaitFocus(main.id)) << "the keyboard did not come back; " << Describe();
  Quit();
}

// The help window's contents page on the screen: its links (rows of blue
// text right of the topic list) and the topic the list marks as shown
// (its row of selection colour), counted in rows from the list's top.
struct HelpPage {
  int links = 0;
  std::vector<int> linkY;
  int selectedTop = -1, selectedHeight = 0;
};
HelpPage ReadHelp(XClient& x, unsigned long id) {
  HelpPage page;
  XPixels p;
  if (!x.Grab(id, &p)) return page;
  int last = -10;
  int start = -1;
  for (int y = 0; y < p.height; y++) {
    bool blue = false, marked = false;
    for (int xx = p.width * 2 / 5; xx < p.width && !blue; xx++) blue = p.At(xx, y) == 0x0000FF;
    for (int xx = 8; xx < p.width / 5 && !marked; xx++) marked = p.At(xx, y) == 0x000080;
    if (marked && page.selectedTop < 0) page.selectedTop = y;
    if (marked && page.selectedTop >= 0 && y == page.selectedTop + page.selectedHeight) page.selectedHeight++;
    if (!blue) continue;
    if (y - last > 3) {
      if (start >= 0) page.linkY.push_back((start + last) / 2);
      start = y;
    }
    last = y;
  }
  if (start >= 0) page.linkY.push_back((start + last) / 2);
  page.links = (int)page.linkY.size();
  return page;
}

// The contents page links to every topic: a click on the last one ("Sounds
// in other documents") opens it and Back returns; from the keyboard, Tab
// steps to a link and Enter opens it, Backspace returns to the same link.
TEST_P(Session, TheHelpContentsLinksOpenTheirTopicsByClickAndByKeys) {
  StartProgram();
  ASSERT_TRUE(in.Key("F1"));
  XWin help = WaitWindow(*x, "Zelwave Help");
  ASSERT_NE(help.id, 0u) << "no help window";
  ASSERT_TRUE(in.WaitFocus(help.id)) << "the help window never took the keyboard; " << Describe();
  HelpPage contents;
  ASSERT_TRUE(WaitFor([&] {
    contents = ReadHelp(*x, help.id);
    return contents.links == 8 && contents.selectedHeight > 0;
  })) << "links on the contents: " << contents.links;
  int row0 = contents.selectedTop, rowH = contents.selectedHeight;
  auto shownRow = [&](HelpPage& page) {
    page = ReadHelp(*x, help.id);
    return page.selectedHeight > 0 ? (page.selectedTop - row0 + rowH / 2) / rowH : -1;
  };
  HelpPage now;
  ASSERT_TRUE(in.Click(help.id, help.width * 2 / 3, contents.linkY.back()));
  ASSERT_TRUE(WaitFor([&] { return shownRow(now) == 8 && now.links == 0; }))
      << "the last link did not open the last topic: row " << shownRow(now) << ", links " << now.links;
  ASSERT_TRUE(in.Click(help.id, 132, 14));  // Back
  ASSERT_TRUE(WaitFor([&] { return shownRow(now) == 0 && now.links == 8; }))
      << "Back did not return to the contents: row " << shownRow(now);

  // From the keyboard: opened anew, the window has it on the first link.
  ASSERT_TRUE(in.Key("Escape"));
  ASSERT_TRUE(WaitGone(*x, help.id));
  ASSERT_TRUE(in.WaitFocus(main.id)) << Describe();
  ASSERT_TRUE(in.Key("F1"));
  help = WaitWindow(*x, "Zelwave Help");
  ASSERT_NE(help.id, 0u) << "no help window";
  ASSERT_TRUE(in.WaitFocus(help.id)) << "the help window never took the keyboard; " << Describe();
  ASSERT_TRUE(WaitFor([&] { return shownRow(now) == 0 && now.links == 8; }));
  ASSERT_TRUE(in.Key("Tab"));
  ASSERT_TRUE(in.Key("Tab"));
  ASSERT_TRUE(in.Key("Return"));
  ASSERT_TRUE(WaitFor([&] { return shownRow(now) == 3; })) << "Tab, Tab, Enter: row " << shownRow(now);
  ASSERT_TRUE(in.Key("BackSpace"));
  ASSERT_TRUE(WaitFor([&] { return shownRow(now) == 0 && now.links == 8; }));
  ASSERT_TRUE(in.Key("Return"));
  ASSERT_TRUE(WaitFor([&] { return shownRow(now) == 3; })) << "Enter after Back: row " << shownRow(now);
  ASSERT_TRUE(in.Key("Escape"));
  ASSERT_TRUE(WaitGone(*x, help.id));
  Quit();
}

// What a window manager changes, seen from the screen: the client area is
// where the program put it (the frame grows around it), a dialog is
// centred over its owner's client area, stays above it and keeps the
// keyboard when the owner is clicked, and the manager's close reaches the
// program as a close with its save prompt: Cancel keeps it running, No
// ends it without saving.
TEST_P(Session, WindowsSitWhereTheProgramPutsThemAndTheDesktopsCloseAsksToSave) {
  WriteText(dir.path + "/zelwave.INI", "[Zelwave]\nSTARTX=120\nSTARTY=90\n");
  StartProgram();
  // The surface (menu bar and client area) lies inside the window by the
  // frame and caption that the program counts for its style.
  RECT frame{0, 0, 0, 0};
  AdjustWindowRect(&frame, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, FALSE);
  EXPECT_EQ(main.x, 120 - frame.left) << Describe();
  EXPECT_EQ(main.y, 90 - frame.top) << Describe();

  auto centredOver = [&](const XWin& box, const XWin& owner) {
    return std::abs((box.x + box.width / 2) - (owner.x + owner.width / 2)) <= 2 &&
           std::abs((box.y + box.height / 2) - (owner.y + owner.height / 2)) <= 2;
  };
  auto where = [](const XWin& w) {
    return std::to_string(w.width) + "x" + std::to_string(w.height) + "+" + std::to_string(w.x) +
           "+" + std::to_string(w.y);
  };
  ASSERT_TRUE(in.Key("ctrl+a"));
  XWin about = WaitWindow(*x, "About Zelwave");
  ASSERT_NE(about.id, 0u) << "no About box";
  ASSERT_TRUE(in.WaitFocus(about.id)) << "the About box never took the keyboard; " << Describe();
  EXPECT_TRUE(centredOver(about, main)) << "About " << where(about) << " over " << where(main);
  EXPECT_TRUE(x->StackedAbove(about.id, main.id)) << "the About box is below its owner";
  // A click on the owner leaves the box on top with the keyboard.
  ASSERT_TRUE(in.Click(main.id, main.width / 2, main.height - 4));
  ASSERT_TRUE(WaitFor([&] { return x->StackedAbove(about.id, main.id); }))
      << "the About box went below its owner";
  ASSERT_TRUE(in.WaitFocus(about.id)) << "the owner took the keyboard from its dialog; "
                                      << Describe();
  ASSERT_TRUE(in.Key("Return"));
  ASSERT_TRUE(WaitGone(*x, about.id)) << "Return did not close the About box";
  ASSERT_TRUE(in.WaitFocus(main.id)) << "the keyboard did not come back; " << Describe();

  // A change, so closing asks.
  RecordTheInput();
  ASSERT_TRUE(WaitTitle(*x, main.id, "Zelwave - (Untitled)*"));
  bool wm = GetParam() == zx::Bench::kOpenbox;
  // As a taskbar asks the window manager to close it; with none, the
  // message it would send.
  ASSERT_TRUE(wm ? x->AskWmToClose(main.id) : x->SendDeleteWindow(main.id));
  XWin box = WaitWindowTitled(*x, "Zelwave");
  ASSERT_NE(box.id, 0u) << "no save prompt; " << Describe();
  ASSERT_TRUE(in.WaitFocus(box.id)) << "the save prompt never took the keyboard; " << Describe();
  EXPECT_TRUE(centredOver(box, main)) << "prompt " << where(box) << " over " << where(main);
  EXPECT_TRUE(x->StackedAbove(box.id, main.id)) << "the save prompt is below its owner";
  ASSERT_TRUE(in.Key("Escape"));  // Cancel
  ASSERT_TRUE(WaitGone(*x, box.id));
  ASSERT_TRUE(in.WaitFocus(main.id)) << "the keyboard did not come back; " << Describe();
  EXPECT_TRUE(program.Running()) << "Cancel in the save prompt ended the program";
  EXPECT_EQ(TitleOf(*x, main.id), "Zelwave - (Untitled)*");

  // Again, with the frame's close button under openbox (the right-hand
  // end of its title bar), with Alt+F4 on the bare server; No this time.
  program.Drain();
  if (wm) {
    XWin f = x->Where(x->TopOf(main.id));
    ASSERT_TRUE(f.id != 0 && f.id != main.id) << "no frame around the main window";
    int title = main.y - f.y;
    ASSERT_GT(title, 8) << "the frame has no title bar above the client: " << where(f);
    ASSERT_TRUE(in.Click(f.id, f.width - title / 2 - 2, title / 2));
  } else {
    ASSERT_TRUE(in.Key("alt+F4"));
  }
  box = WaitWindowTitled(*x, "Zelwave");
  ASSERT_NE(box.id, 0u) << "no save prompt; " << Describe();
  ASSERT_TRUE(in.WaitFocus(box.id)) << "the save prompt never took the keyboard; " << Describe();
  ASSERT_TRUE(in.Key("n"));
  EXPECT_EQ(program.Wait(), 0) << program.stderrText;
  EXPECT_EQ(FileSize(work + "/~000000~.REC"), -1) << "the temporary files stayed";
}

// Under a window manager or none, each thing a person does moves the
// keyboard once, to the window they expect: F1 and the help window (a
// topic clicked, Back, Esc, Alt+F4), the About box, the recording format
// dialog (its Cancel clicked), the Open dialog and a message box, opened
// and closed.  Each of
// them is transient for the main window, above it and typed as a dialog,
// and the windows of one size offer no maximise.
TEST_P(Session, EachActionMovesTheKeyboardOnceAndEveryWindowBelongsToTheMainWindow) {
  StartProgram();
  bool wm = GetParam() == zx::Bench::kOpenbox;
  ActiveWatch watch(desk->display(), main.id);
  ASSERT_TRUE(watch.Ok()) << "cannot record the X server's focus events";
  ASSERT_TRUE(in.WaitFocus(main.id)) << Describe();
  if (wm) ASSERT_TRUE(WaitFor([&] { return x->ActiveByWm() == main.id; })) << Describe();
  EXPECT_TRUE(x->FixedSize(main.id));
  if (wm) EXPECT_FALSE(x->HasAtom(main.id, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_MAXIMIZE_VERT"));

  unsigned long now = main.id;  // the window with the keyboard
  // Does `act`, waits until `target` names the window that should have the
  // keyboard and has it, and checks that the keyboard went there at once.
  auto step = [&](const std::string& what, const std::function<void()>& act,
                  const std::function<unsigned long()>& target) -> unsigned long {
    SCOPED_TRACE(what);
    watch.Begin();
    act();
    unsigned long to = target();
    EXPECT_NE(to, 0u) << "no window; " << Describe();
    if (!to) return 0;
    EXPECT_TRUE(in.WaitFocus(to)) << "the keyboard is not with " << to << "; " << Describe();
    if (wm)
      EXPECT_TRUE(WaitFor([&] { return x->ActiveByWm() == to; })) << "the window manager made "
                                                                 << x->ActiveByWm() << " active";
    std::vector<unsigned long> once;
    if (to != now) once.push_back(to);
    EXPECT_EQ(watch.FocusIns(), once) << watch.Report();
    if (wm) {
      EXPECT_EQ(watch.ActiveChanges(), once) << watch.Report();
      EXPECT_LE(watch.ActiveNotes(), 2) << watch.Report();
    }
    now = to;
    return to;
  };
  auto owned = [&](unsigned long id, bool fixed) {
    EXPECT_EQ(x->TransientFor(id), main.id) << "not transient for the main window";
    EXPECT_TRUE(x->StackedAbove(id, main.id)) << "below the main window";
    EXPECT_TRUE(x->HasAtom(id, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG"));
    EXPECT_EQ(x->FixedSize(id), fixed);
    if (wm && fixed)
      EXPECT_FALSE(x->HasAtom(id, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_MAXIMIZE_VERT"));
  };
  auto titled = [&](const char* prefix) { return [this, prefix] { return WaitWindow(*x, prefix).id; }; };
  auto key = [&](const char* k) { return [this, k] { ASSERT_TRUE(in.Key(k)); }; };
  auto backToMain = [&] { return WaitFor([&] { return TitleOf(*x, now).empty(); }) ? main.id : 0; };

  // The help window: the topic list's chosen row is the one shown dark.
  unsigned long help = step("F1", key("F1"), titled("Zelwave Help"));
  ASSERT_NE(help, 0u);
  owned(help, false);
  auto chosenRow = [&] {
    XPixels p;
    if (!x->Grab(help, &p)) return -1;
    for (int yy = 0; yy < p.height; yy++)
      if (Count(p, 10, yy, 60, yy + 1, [](uint32_t c) { return c == 0x000080; }) > 40) return yy;
    return -1;
  };
  int first = -1;
  ASSERT_TRUE(WaitFor([&] { return (first = chosenRow()) > 0; })) << "no topic is chosen";
  int other = -1;
  step("a topic clicked", [&] { ASSERT_TRUE(in.Click(help, 40, first + 2 * 15 + 7)); }, [&] {
    return WaitFor([&] { return (other = chosenRow()) > first + 20; }) ? help : 0;
  });
  step("Back", [&] { ASSERT_TRUE(in.Click(help, 120, first / 2)); }, [&] {
    return WaitFor([&] { return chosenRow() == first; }) ? help : 0;
  });
  step("Esc in the help window", key("Escape"), backToMain);
  // Esc with the topic list holding the keyboard, after a click in it.
  help = step("F1 again", key("F1"), titled("Zelwave Help"));
  ASSERT_TRUE(WaitFor([&] { return (first = chosenRow()) > 0; })) << "no topic is chosen";
  step("a topic clicked again", [&] { ASSERT_TRUE(in.Click(help, 40, first + 15 + 7)); }, [&] {
    return WaitFor([&] { return chosenRow() > first + 10; }) ? help : 0;
  });
  step("Esc in the topic list", key("Escape"), backToMain);
  help = step("F1 once more", key("F1"), titled("Zelwave Help"));
  step("Alt+F4 in the help window", key("alt+F4"), backToMain);
  EXPECT_TRUE(program.Running());

  unsigned long about = step("Ctrl+A", key("ctrl+a"), titled("About Zelwave"));
  owned(about, true);
  step("Return in the About box", key("Return"), backToMain);

  std::vector<std::pair<int, int>> items = BarItems(Shot(), map.top);
  ASSERT_GE(items.size(), 4u);
  unsigned long format = step("Options, Recording Format", [&] {
    ASSERT_TRUE(in.Click(main.id, (items[2].first + items[2].second) / 2, map.top / 2));
    ASSERT_TRUE(in.Key("r"));
  }, titled("Default Recording Format"));
  owned(format, true);
  XWin f = x->Where(format);
  DialogMap d;
  d.width = f.width, d.height = f.height, d.duWidth = 233, d.duHeight = 119;
  step("Cancel clicked in the format dialog",
       [&] { ASSERT_TRUE(in.Click(format, d.X(128), d.Y(105))); }, backToMain);

  unsigned long open = step("Ctrl+O", key("ctrl+o"), titled("Open"));
  owned(open, true);
  step("Esc in the Open dialog", key("Escape"), backToMain);

  // Without its help file, F1 says so in a message box.
  ASSERT_EQ(unlink((dir.path + "/zelwave.HLP").c_str()), 0);
  unsigned long box = step("F1 without the help file", key("F1"), titled("Help"));
  owned(box, true);
  step("Return in the message box", key("Return"), backToMain);
  Quit();
}

// The place the settings give is where the window opens, and the place
// saved at the end is that same place: three sessions in a row leave the
// window where it was, from a place of the user's and from the default.
// The last of each ends on Ctrl+Q.
TEST_P(Session, ThreeSessionsInARowOpenTheWindowWhereTheLastOneLeftIt) {
  RECT frame{0, 0, 0, 0};
  AdjustWindowRect(&frame, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, FALSE);
  struct Case {
    const char* settings;
    int x, y;
  };
  const Case cases[] = {{"[Zelwave]\nSTARTX=120\nSTARTY=90\n", 120, 90}, {"", 10, 10}};
  std::string ini = dir.path + "/zelwave.INI";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    if (*c.settings)
      WriteText(ini, c.settings);
    else
      unlink(ini.c_str());
    for (int run = 1; run <= 3; run++) {
      SCOPED_TRACE(run);
      StartProgram();
      if (HasFatalFailure()) return;
      EXPECT_EQ(main.x, c.x - frame.left) << Describe();
      EXPECT_EQ(main.y, c.y - frame.top) << Describe();
      if (run < 3) {
        Quit();
      } else {  // Ctrl+Q ends it as Alt+F4 does
        program.Drain();
        ASSERT_TRUE(in.Key("ctrl+q"));
        EXPECT_EQ(program.Wait(), 0) << program.stderrText;
      }
      std::string saved = ReadText(ini);
      EXPECT_NE(saved.find("STARTX=" + std::to_string(c.x) + "\n"), std::string::npos) << saved;
      EXPECT_NE(saved.find("STARTY=" + std::to_string(c.y) + "\n"), std::string::npos) << saved;
    }
  }
}

// The window manager going away leaves a program that goes on: the keyboard
// follows its windows as on a bare server (the program gives it now),
// and the manager's leaving is no error worth a word.
TEST_P(Session, WhenTheWindowManagerEndsTheKeyboardStillFollowsTheWindows) {
  if (GetParam() != zx::Bench::kOpenbox) GTEST_SKIP() << "needs a window manager to end";
  StartProgram();
  ASSERT_TRUE(in.WaitFocus(main.id)) << Describe();
  ASSERT_GT(desk->wm.pid, 0);
  kill(desk->wm.pid, SIGTERM);
  ASSERT_EQ(waitpid(desk->wm.pid, nullptr, 0), desk->wm.pid);
  desk->wm.pid = -1;
  ASSERT_TRUE(WaitFor([&] { return zx::SupportingWmCheck(desk->display()) == 0; }));
  // Where the manager left the keyboard is its business: give it back.
  ASSERT_TRUE(in.Click(main.id, main.width / 2, main.height - 4));
  ASSERT_TRUE(in.WaitFocus(main.id)) << Describe();
  ASSERT_TRUE(in.Key("F1"));
  XWin help = WaitWindow(*x, "Zelwave Help");
  ASSERT_NE(help.id, 0u) << Describe();
  ASSERT_TRUE(in.WaitFocus(help.id)) << "the help window never took the keyboard; " << Describe();
  ASSERT_TRUE(in.Key("Escape"));
  ASSERT_TRUE(WaitGone(*x, help.id));
  ASSERT_TRUE(in.WaitFocus(main.id)) << Describe();
  ASSERT_TRUE(in.Key("ctrl+a"));
  XWin about = WaitWindow(*x, "About Zelwave");
  ASSERT_NE(about.id, 0u) << Describe();
  ASSERT_TRUE(in.WaitFocus(about.id)) << "the About box never took the keyboard; " << Describe();
  ASSERT_TRUE(in.Key("Return"));
  ASSERT_TRUE(WaitGone(*x, about.id));
  ASSERT_TRUE(in.WaitFocus(main.id)) << Describe();
  Quit();
  EXPECT_EQ(program.stderrText, "");
}

// Text typed on a German keyboard (Y and Z swapped, '/' on Shift+7, '_' on
// Shift+minus, umlauts and sharp s on keys of their own, '@' and braces
// on AltGr) reaches the file name field as the characters typed: the
// file gets the name the person typed, in UTF-8 as Linux names have it.
TEST_P(Session, TextTypedOnAGermanKeyboardNamesTheFileAsTyped) {
  ASSERT_TRUE(OnPath("setxkbmap")) << "setxkbmap is needed";
  ASSERT_EQ(system(("setxkbmap -display " + desk->display() + " de").c_str()), 0);
  StartProgram();
  RecordTheInput();
  std::string name = "zy_Gr\xC3\xB6\xC3\x9F" "e-\xC3\x84@{1}.wav";
  SaveAs(work + "/" + name);
  EXPECT_TRUE(ReadWave(work + "/" + name).ok) << "no file named as typed";
  Quit();
}

// Letters that no key of the US layout makes, on spare keys mapped to them
// (as a person's own layout would have them), reach the name box as the
// text typed: each file gets the name that was typed, in UTF-8.  The keys
// are mapped before the program starts: xdotool's own way, mapping a key
// for the moment of one press and back, can take the letter away before a
// program on a busy machine has read the key.
TEST_P(Session, AccentedAndNonLatinLettersTypedInTheNameBoxNameTheFile) {
  ASSERT_TRUE(OnPath("xmodmap")) << "xmodmap is needed (x11-xserver-utils)";
  ASSERT_EQ(system(("xmodmap -display " + desk->display() +
                    " -e 'keycode any = eacute' -e 'keycode any = udiaeresis'"
                    " -e 'keycode any = ssharp' -e 'keycode any = U65E5'"
                    " -e 'keycode any = U672C'")
                       .c_str()),
            0);
  StartProgram();
  RecordTheInput();
  const char* names[] = {"caf\xC3\xA9.wav", "gr\xC3\xBCn.wav", "gro\xC3\x9F.wav",
                         "\xE6\x97\xA5\xE6\x9C\xAC.wav"};  // café, grün, groß, 日本
  for (const char* name : names) {
    SCOPED_TRACE(name);
    SaveAs(work + "/" + name);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(ReadWave(work + "/" + name).ok) << "no file named as typed";
  }
  Quit();
}

// A WAVE file dragged from a file manager and dropped on the waveform
// opens as File, Open would: the save prompt for the recording first (No),
// then the dropped sound with its name in the caption.  Its name has a
// space and a letter beyond ASCII, as the file manager sends them
// (percent-escaped in a file URI).
TEST_P(Session, AWaveFileDroppedOnTheWindowOpensAfterTheSavePrompt) {
  std::string dropped = work + "/drop caf\xC3\xA9.wav";
  WriteText(dropped, MonoWave8k(KnownInput(4000)));
  StartProgram();
  RecordTheInput();
  ASSERT_TRUE(WaitTitle(*x, main.id, "Zelwave - (Untitled)*"));
  XdndSource source(desk->display());
  ASSERT_TRUE(source.Ok());
  std::string why;
  // The drop waits on the program's save prompt: the prompt is answered
  // while the drop is still under way.
  bool done = false;
  std::thread answer([&] {
    XWin box = WaitWindowTitled(*x, "Zelwave");
    if (box.id && in.WaitFocus(box.id)) in.Key("n");
    done = box.id != 0;
  });
  bool ok = source.Drop(main.id, map.X(100), map.Y(30), {dropped}, &why);
  answer.join();
  ASSERT_TRUE(ok) << why << "; " << Describe();
  ASSERT_TRUE(done) << "no save prompt; " << Describe();
  ASSERT_TRUE(WaitTitle(*x, main.id, "Zelwave - drop caf\xC3\xA9.wav "))
      << "title: " << TitleOf(*x, main.id) << "; " << Describe();
  Quit();
  std::string ini = ReadText(dir.path + "/zelwave.INI");
  EXPECT_NE(ini.find("FILE1=" + dropped + "\n"), std::string::npos) << ini;
}

INSTANTIATE_TEST_SUITE_P(Benches, Session,
                         ::testing::Values(zx::Bench::kBareX, zx::Bench::kOpenbox),
                         [](const ::testing::TestParamInfo<zx::Bench>& i) {
                           return std::string(zx::BenchName(i.param));
                         });

}  // namespace
