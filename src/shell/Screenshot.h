// The screenshot mode: the program started on the headless display, driven
// as a person would drive it (a selection dragged, commands, a dialog or a
// menu opened), pictured into a PNG file, and closed again.
#pragma once

#include <string>
#include <vector>

#include "platform/wintypes.h"

// Takes argv[*i] when it is a screenshot option (moving *i past its
// value): 1 taken, 0 not one of them, -1 a bad or missing value (said on
// standard error).
int TakeScreenshotOption(int argc, char** argv, int* i);
// After all options: whether a picture is wanted (--screenshot given);
// -1 when the options do not go together (said on standard error).
int ScreenshotWanted();
// Runs the mode with the program's arguments; the exit code.
int RunScreenshot(const std::vector<std::string>& words);
// The column of the waveform view, `width` pixels wide over `length`
// bytes, that a drag must reach to select up to `seconds` into the sound:
// 0 to `width`, where `width` is the end of the sound.
int SelectionColumn(double seconds, double bytesPerSecond, DWORD length, int width);
