// The application shell: start-up, the main window and its message loop,
// command dispatch, the state of menus and buttons, the settings file with
// the recent-file list, and the file commands with their save prompts.
#pragma once

#include <string>
#include <vector>

#include "core/EditState.h"
#include "oleserver/OleServer.h"
#include "platform/commdlg/commdlg.h"
#include "platform/olesvr/ole.h"
#include "platform/wintypes.h"
#include "resources/ResourceIds.h"

// ---- Start-up and the main window ------------------------------------------
extern char ModulePath[MODULE_PATH_SIZE];  // the program file's full path
extern WORD ExtensionOffset;  // where ".INI" or ".HLP" goes in ModulePath
extern WORD FirstInstance;
// ProgramInstance and ScreenDpiX/Y: core/EditState.h; NativeFormat,
// OwnerLinkFormat and ObjectLinkFormat: oleserver/OleServer.h.

#define MAIN_CLASS_NAME "ZELWV"
#define MAIN_WINDOW_STYLE (WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX)

// The whole program: start-up, the message loop and the end.  `args` are
// the program's arguments, one word each (the file name may hold spaces).
// Returns the quit message's code, or 0 when start-up fails.
int ZelwaveMain(HINSTANCE inst, HINSTANCE prev, const std::vector<std::string>& args, int show);
// The start-up half (steps up to the command line); FALSE when the program
// must end without a message loop (the method tables are then freed).
BOOL ZelwaveStart(HINSTANCE inst, HINSTANCE prev, const std::vector<std::string>& args, int show);
// The message loop with accelerator table 700; returns the quit code.
int ZelwaveMessageLoop();
// The end: frees the method tables.
void ZelwaveEnd();
// What a new process starts with: the settings' built-in values, no
// update pending, and the server and every layer below it reset
// (ResetServerState).  Call once the main window is gone.  The files in
// the folder stay.
void ResetProgramState();

// Makes the loss of the display end the program through the recovery
// path (LostDisplay.cpp): a changed document is kept as a recovery image,
// threads are joined, temporary files removed, the reason said on
// standard error, status 1.
void EndOnLostDisplayInstall();

// Offers the recovery images of instances that no longer run, one by one
// (RecoveryOffer.cpp): Yes opens one as an untitled, changed document, No
// removes it.  Called once at start-up, after the command line.
void OfferRecoveryImages();
// FALSE for a start that must leave them for the user (the screenshot
// mode answers every question by itself).
extern BOOL RecoveryOfferWanted;

// Notes the module path and where its extension begins (appended to a
// program file that has none).
void NoteModulePath();
BOOL RegisterMainClass(HINSTANCE inst);
BOOL InitInstance(HINSTANCE inst);
BOOL ProcessCommandLine(const std::vector<std::string>& args, int show, HWND mainWindow);
LRESULT MainWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- Commands and the state of menus and buttons ----------------------------
LRESULT DispatchCommand(HWND hwnd, WPARAM id, LPARAM lParam);
// A file dropped on the main window: opened as File, Open opens the file
// chosen in its dialog (the save prompt first); nothing while the menu
// offers no Open.
void OpenDroppedFile(HWND hwnd, LPCSTR name);
// The command an accelerator key's command `id` stands for with the menu
// as it is now (106 becomes 108 while an object is edited); 0 when the
// menu holds no such item or holds it grayed.  Keys of no menu item
// (Play, Record, Stop, Pause) are returned as they are.
UINT KeyCommand(HWND hwnd, UINT id);
// A row of the command table (resources/commands.def), as the dispatcher
// holds it: the ids it answers (id .. id + count - 1, and alsoId, a
// transport button), whether its keys follow the menu, the item whose
// place it takes at run time (0 for none) and what it does.
#define COMMAND_OTHER 0
#define COMMAND_MENU_ITEM 1  // a menu item: its keys follow the menu
struct CommandRow {
  UINT id, alsoId, count, standsFor;
  BYTE kind;
  LRESULT (*run)(HWND hwnd, UINT id, LPARAM lParam);
};
// The row that answers command `id`, or nullptr.
const CommandRow* FindCommand(UINT id);
// The pop-up of `bar` that holds the item `command`, at any depth; 0 when
// none does.  Menus are found by what they hold, never by place.
HMENU PopupHolding(HMENU bar, UINT command);
void UpdateMenuState();
void UpdateTransportButtons();
void SetToggleText(WORD flag, UINT command, UINT idWhenSet, UINT idWhenClear);
// The help file: ModulePath with ".HLP" at its extension, or the same name
// in ../share/zelwave from the program's folder when only that exists.
LPCSTR HelpFilePath();

// ---- Settings and recent files --------------------------------------------
// DisplayMode (positions as time or numbers) belongs to the edit panel.
// PlaySync and PlayShow, the Play verb's settings, are oleserver/OleServer.h's.
extern SHORT StartX, StartY;  // the main window's place; -32768 until set
#define START_UNSET ((SHORT)-32768)
#define SETTINGS_SECTION "Zelwave"

#define RECENT_COUNT 4
#define RECENT_SIZE 4096  // a whole path, as long as the system allows
extern char RecentFiles[RECENT_COUNT][RECENT_SIZE];
extern int RecentCount;

// The settings file: ModulePath with ".INI" at its extension when that
// folder can be written, else the same name in the user's configuration
// folder ($XDG_CONFIG_HOME/zelwave, or ~/.config/zelwave).
LPCSTR SettingsFilePath();
LONG ReadSetting(LPCSTR key, LONG def);
void WriteSetting(LPCSTR key, LONG value);
void LoadSettings();
void SaveSettings(HWND mainWindow);
int LoadRecentFiles(HWND hwnd);
void AddRecentFile(LPCSTR path);
// Puts the settings variables back to their built-in values.
void ResetSettings();

// ---- File commands -----------------------------------------------------------
#define QSC_NOTHING_ASKED 1
int QuerySaveChanges(WORD* updateLater);
extern WORD UpdateLater;
BOOL NewUntitled();
// The one way out of the current document for everything that replaces
// it (New, Open, a dropped file, the renewal after a format change),
// after the save or update question: the closed notification when the
// client takes the update only now, the revoke and the wait for its
// release, and the File menu in file form.  FALSE when the library
// refused the revoke (message 9128 when `tellRefusal`).
BOOL LetGoOfDocument(BOOL tellRefusal);
// New: the question, LetGoOfDocument, the untitled document and an empty
// waveform in the default recording format.  FALSE when it stopped.
BOOL RenewUntitled();
void NewCommand();
BOOL OpenDocumentFile(LPCSTR name, LHSERVERDOC handle, WORD mode);
// Tells the user, once, that the file just opened held less sound than its
// header said (a file cut short, or written to a pipe); the document is
// what it held, and a save writes the right sizes.  Also tells once that
// it held more than one stretch of sound, of which Save keeps the first.
void TellIfFileWasCut();
// Offers back, once each, the takes that instances which no longer run
// left unsaved in the temporary folder: Yes makes one the untitled,
// changed document (the others wait for a later start), No removes it.
void OfferLeftoverTakes();
// FALSE in the screenshot mode, which answers every question by itself
// and must not take a user's recording away.
extern BOOL OfferTakesAtStart;
BOOL OpenCommand(LPCSTR name);
BOOL SaveCurrent();
BOOL SaveUnderName(LPCSTR name);
BOOL SaveAs();
// The name buffers hold DOCUMENT_NAME_SIZE bytes (document/Title.h): a
// path as long as the system allows.
void InitFileDialog(OPENFILENAME* ofn, LPSTR nameBuffer);
BOOL ChooseOpenFile(LPSTR nameBuffer);
// A file document's Save As starts in its folder with its name.
BOOL ChooseSaveFile(LPSTR nameBuffer);

// The File menu while an object is edited for a client (SetUpdateItems,
// SetEmbeddedMenus, SetFileMenus) is the server's: oleserver/OleServer.h.
