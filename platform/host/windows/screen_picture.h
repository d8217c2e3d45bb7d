// How a Windows window shows the 320 x 200 indexed screen, for SHAPEGEN's own
// window and the screen viewer alike: the screen's pixels through the
// palette, scaled to 4:3 by the scaler that every host's window shares
// (picture_fit.h: whole multiples, then one linear step), as large as fits
// and centred between black bars, drawn as a 32-bit DIB at one pixel a pixel
// in the monitor's own pixels.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/display.h"

// The screen's colours, as the palette gives them.
struct screen_bitmap {
    RGBQUAD colours[palette_entry_count];
};

// The colours, black.
void prepare_screen_bitmap(screen_bitmap& bitmap);

// The colour table from the palette (256 x RGB, 0..63 a channel).
void set_screen_bitmap_palette(screen_bitmap& bitmap, const std::uint8_t* palette);

// Paints the client area: the bars black, the picture (placed by
// picture_fit.h, as on POSIX) from pixels through the bitmap's colours, or
// black all over when pixels is null.
void paint_screen(HDC context, const RECT& client, const std::uint8_t* pixels,
                  const screen_bitmap& bitmap);

// Answers WM_PAINT for a window that shows the screen: the whole client
// area painted as paint_screen paints it. False when Windows gave no context
// to paint into.
bool paint_screen_window(HWND window, const std::uint8_t* pixels, const screen_bitmap& bitmap);

// Registers the class of a window that shows the screen: redrawn whole on a
// size change, no background of its own (the paint covers every pixel), the
// given cursor (null: none).
bool register_screen_window_class(const wchar_t* name, WNDPROC procedure, HCURSOR cursor);

// The whole area of the monitor a window is on, or of the nearest one when
// that one is gone; the primary screen's when Windows cannot say.
RECT monitor_rect_of(HWND window);

// The calling thread's windows get the monitor's own pixels, whatever
// scaling the monitor has: a window left to Windows' scaling would be
// enlarged again, blurred.
void use_monitor_pixels();
