// The SDL display's word to an X window manager about one window (see
// display_sdl_x11.cpp); kept apart so that X11's names stay out of the
// window core's.
#pragma once

#include <vector>

struct SDL_Window;

struct X11WindowRole {
  bool dialog = false;       // owned by another window of ours
  bool modal = false;        // its owner takes no input while it is up
  bool minimizeBox = false;  // frame buttons the style asks for
  bool maximizeBox = false;
  bool sizable = false;
};

// Call before the window is first shown.  Does nothing off X11.
void X11DescribeWindow(SDL_Window* win, const X11WindowRole& role);

// Sets the window's icons (_NET_WM_ICON): each entry a square picture of
// `size` pixels, 0xAARRGGBB row by row.  False off X11 (SDL then takes one).
struct X11Icon {
  int size = 0;
  std::vector<unsigned int> argb;
};
bool X11SetIcons(SDL_Window* win, const std::vector<X11Icon>& icons);

// The X window of `win` (0 off X11), for the trace.
unsigned long X11WindowId(SDL_Window* win);

// The X connection's file descriptor after sending what is buffered, or -1
// off X11: the loop waits on it itself (see display_sdl.cpp).  Sending reads
// what the server sent meanwhile into Xlib's queue, where the descriptor no
// longer shows it: `queued` says whether events wait there (the loop must
// then not sleep on the descriptor).
int X11FlushedConnection(SDL_Window* win, bool* queued);
// Whether a window manager runs on the X display of `win` now (it may
// come or go while the program runs); false off X11.
bool X11WindowManagerRunning(SDL_Window* win);
// Maps a pop-up (a menu) above the others without the keyboard, which
// SDL would give any window it shows when no window manager runs.  False
// off X11 (then show it through SDL).
bool X11MapWithoutFocus(SDL_Window* win);
// Unmaps what X11MapWithoutFocus mapped (SDL may not have seen it shown yet,
// and would then not hide it).
void X11Unmap(SDL_Window* win);
// Makes the loss of the X connection (Xlib's I/O error, after which no
// call may reach the display again) end the program through DisplayLost
// instead of Xlib's exit, which ran the program's destructors on threads
// still running and aborted.
void X11EndOnLostConnection();
// Keeps an X error (a request about a window already gone, which a
// window manager or another thread can make happen at any time) from
// ending the program, as Xlib's own handler would; says it once.
void X11KeepGoingOnErrors();
