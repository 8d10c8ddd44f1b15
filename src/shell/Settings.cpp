// The settings file and the recent-file list: the default recording
// format, the display and undo options, the Play verb's options and the
// window's place, read at start and written at the end; the four files
// opened last, written whenever a file is opened and shown in the File menu.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/EditState.h"
#include "panel/EditPanel.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "resources/ResourceIds.h"
#include "shell/Shell.h"
#include "wavefile/WaveFile.h"

SHORT StartX = START_UNSET;
SHORT StartY = START_UNSET;
char RecentFiles[RECENT_COUNT][RECENT_SIZE];
int RecentCount = 0;

void ResetSettings() {
  ResetDefaultRecordingFormat();
  PlaySync = 1;
  PlayShow = 2;
  DisplayMode = 0;
  StartX = START_UNSET;
  StartY = START_UNSET;
  UndoDisabled = 0;
  memset(RecentFiles, 0, sizeof RecentFiles);
  RecentCount = 0;
}

// The user's configuration folder for the program, made when missing.
static std::string ConfigFolder() {
  std::string base;
  const char* xdg = getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = getenv("HOME");
    if (!home || !*home) return std::string();
    base = std::string(home) + "/.config";
  }
  mkdir(base.c_str(), 0700);
  std::string dir = base + "/zelwave";
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  return dir;
}

LPCSTR SettingsFilePath() {
  static char path[MODULE_PATH_SIZE + 64];
  // ModulePath doubles as the help file's name; ".INI" goes back first.
  lstrcpyn(ModulePath + ExtensionOffset, ".INI", (int)(sizeof ModulePath - ExtensionOffset));
  std::string beside = ModulePath;
  size_t slash = beside.rfind('/');
  std::string folder = slash == std::string::npos ? "." : beside.substr(0, slash ? slash : 1);
  // Beside the program when its folder can be written (a build tree, a
  // portable copy); an installed program keeps it in the user's folder.
  // A program in a "bin" folder is installed even where root could write
  // there: settings do not belong in /usr/bin.
  bool installed = folder.size() >= 4 && folder.compare(folder.size() - 4, 4, "/bin") == 0;
  if (!installed && access(folder.c_str(), W_OK) == 0) {
    lstrcpyn(path, ModulePath, sizeof path);
    return path;
  }
  std::string dir = ConfigFolder();
  std::string name = slash == std::string::npos ? beside : beside.substr(slash + 1);
  std::string alt = dir.empty() ? beside : dir + "/" + name;
  lstrcpyn(path, alt.c_str(), sizeof path);
  return path;
}

LONG ReadSetting(LPCSTR key, LONG def) {
  char text[128];
  GetPrivateProfileString(SETTINGS_SECTION, key, "", text, sizeof text, SettingsFilePath());
  if (!text[0]) return def;
  const char* p = text;
  while (*p == ' ' || *p == '\t') p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint32_t v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10u + (uint32_t)(*p++ - '0');  // wraps at 32 bits
  if (negative) v = 0u - v;
  return (LONG)v;
}

void WriteSetting(LPCSTR key, LONG value) {
  char text[128];
  wsprintf(text, "%ld", value);
  WritePrivateProfileString(SETTINGS_SECTION, key, text, SettingsFilePath());
}

// A value whose upper 16 bits are 0 and whose lower ones lie in [lo, hi].
static bool InRange(LONG v, WORD lo, WORD hi) {
  DWORD u = (DWORD)v;
  return (u >> 16) == 0 && (WORD)u >= lo && (WORD)u <= hi;
}

void LoadSettings() {
  // Read once, not once per key.
  ProfileHoldWrites(SettingsFilePath());
  WaveFormatRecord& f = DefaultRecordingFormat;
  f.wFormatTag = (WORD)ReadSetting("FORMAT", 1);
  LONG v = ReadSetting("CHANNELS", 1);
  if (InRange(v, 1, 2)) f.nChannels = (WORD)v;
  f.nSamplesPerSec = (DWORD)ReadSetting("SAMPLERATE", 8000);
  f.nAvgBytesPerSec = (DWORD)ReadSetting("AVGBYTES", 8000);
  f.nBlockAlign = (WORD)ReadSetting("ALIGN", 1);
  f.wBitsPerSample = (WORD)ReadSetting("BITS", 8);
  f.cbSize = (WORD)ReadSetting("EXTRABYTES", 0);
  f.extraData = (WORD)ReadSetting("EXTRADATA", 0);
  v = ReadSetting("SYNC", 1);
  if (InRange(v, 0, 1)) PlaySync = (SHORT)v;
  v = ReadSetting("SHOW", 0);
  if (InRange(v, 0, 2)) PlayShow = (SHORT)v;
  v = ReadSetting("DISPLAYMODE", 0);
  if (InRange(v, 0, 1)) DisplayMode = (WORD)v;
  v = ReadSetting("STARTX", 10);
  if (StartX == START_UNSET) StartX = (SHORT)(WORD)v;
  v = ReadSetting("STARTY", 10);
  if (StartY == START_UNSET) StartY = (SHORT)(WORD)v;
  v = ReadSetting("NOUNDO", 0);
  if (InRange(v, 0, 1)) UndoDisabled = (WORD)v;
  ProfileFlushWrites();
}

void SaveSettings(HWND mainWindow) {
  // One write of the file for all the keys, none when nothing changed.
  ProfileHoldWrites(SettingsFilePath());
  const WaveFormatRecord& f = DefaultRecordingFormat;
  WriteSetting("FORMAT", (LONG)(DWORD)f.wFormatTag);
  WriteSetting("CHANNELS", (LONG)(DWORD)f.nChannels);
  WriteSetting("SAMPLERATE", (LONG)f.nSamplesPerSec);
  WriteSetting("AVGBYTES", (LONG)f.nAvgBytesPerSec);
  WriteSetting("ALIGN", (LONG)(DWORD)f.nBlockAlign);
  WriteSetting("BITS", (LONG)(DWORD)f.wBitsPerSample);
  WriteSetting("EXTRABYTES", (LONG)(DWORD)f.cbSize);
  WriteSetting("EXTRADATA", (LONG)(DWORD)f.extraData);
  WriteSetting("SYNC", (LONG)PlaySync);
  WriteSetting("SHOW", (LONG)PlayShow);
  WriteSetting("DISPLAYMODE", (LONG)(SHORT)DisplayMode);
  if (mainWindow && !IsIconic(mainWindow)) {
    RECT r;
    GetWindowRect(mainWindow, &r);
    WriteSetting("STARTX", (LONG)(SHORT)r.left);
    WriteSetting("STARTY", (LONG)(SHORT)r.top);
  }
  WriteSetting("NOUNDO", (LONG)(SHORT)UndoDisabled);
  ProfileFlushWrites();
}

int LoadRecentFiles(HWND hwnd) {
  LPCSTR file = SettingsFilePath();
  RecentCount = 0;
  for (int i = 0; i < RECENT_COUNT; i++) {
    char key[8];
    wsprintf(key, "FILE%d", i + 1);
    GetPrivateProfileString(SETTINGS_SECTION, key, "", RecentFiles[i], RECENT_SIZE, file);
    if (!RecentFiles[i][0]) break;
    RecentCount++;
  }
  if (RecentCount == 0) return 0;
  HMENU menu = hwnd ? PopupHolding(GetMenu(hwnd), IDM_OPEN) : 0;
  if (!menu) return RecentCount;
  AppendMenu(menu, MF_SEPARATOR, IDM_RECENT_SEPARATOR, NULL);
  for (int i = 0; i < RecentCount; i++) {
    char text[140];
    wsprintf(text, "&%d %-1.120s", i + 1, (LPCSTR)RecentFiles[i]);
    AppendMenu(menu, MF_STRING, IDM_RECENT_FIRST + i, text);
  }
  return RecentCount;
}

// A path is stored as it is, whole; one that begins or ends with a blank
// or a quote goes in double quotes, which the reading takes off again.
static void WriteRecentPath(LPCSTR key, LPCSTR path, LPCSTR file) {
  std::string value = path;
  auto edge = [](char c) { return c == ' ' || c == '\t' || c == '"'; };
  if (!value.empty() && (edge(value.front()) || edge(value.back()))) value = '"' + value + '"';
  WritePrivateProfileString(SETTINGS_SECTION, key, value.c_str(), file);
}

void AddRecentFile(LPCSTR path) {
  HMENU menu = MainWindow ? PopupHolding(GetMenu(MainWindow), IDM_OPEN) : 0;
  if (menu)
    for (UINT id = IDM_RECENT_SEPARATOR; id < IDM_RECENT_FIRST + RECENT_COUNT; id++)
      DeleteMenu(menu, id, MF_BYCOMMAND);
  LPCSTR file = SettingsFilePath();
  // The list is written as one change of the file.
  ProfileHoldWrites(file);
  WriteRecentPath("FILE1", path, file);
  int next = 2;
  for (int i = 0; i < RecentCount && next <= RECENT_COUNT; i++) {
    if (lstrcmpi(RecentFiles[i], path) == 0) continue;
    char key[8];
    wsprintf(key, "FILE%d", next++);
    WriteRecentPath(key, RecentFiles[i], file);
  }
  ProfileFlushWrites();
  LoadRecentFiles(MainWindow);
}
