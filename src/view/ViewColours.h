// The waveform view's colours by role, named once for the code that draws
// and for the tests that look at what it drew.
#pragma once

#include "platform/wintypes.h"

#define VIEW_BACKGROUND RGB(192, 192, 192)  // behind the trace
#define VIEW_PEN RGB(255, 255, 0)           // the trace (a new view's penColour)
#define VIEW_CENTRE_LINE RGB(0, 0, 0)       // the zero line of a cleared view

// The selection and the caret are not painted over the drawing: every
// pixel under them is XORed with this mask, so drawing them a second time
// (a caret that moves on, a selection that shrinks) gives the drawing back.
#define VIEW_SELECTION_MASK RGB(255, 255, 255)

// What a pixel drawn in `colour` shows inside the selection or under the caret.
constexpr COLORREF ViewSelected(COLORREF colour) { return (colour ^ VIEW_SELECTION_MASK) & 0xFFFFFF; }

#define VIEW_SELECTION ViewSelected(VIEW_BACKGROUND)  // the selected background
#define VIEW_SELECTED_PEN ViewSelected(VIEW_PEN)      // the selected trace
