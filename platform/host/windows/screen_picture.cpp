/*
 * Turns the screen's palette pixels into a picture in a window, and sets up the window class,
 * monitor rectangle and DPI mode such a window needs. The palette is first widened into the
 * bitmap's colour table; painting then fits the picture into the client area, blackens the rest,
 * scales the pixels through that table and hands the result to GDI. A palette change therefore
 * shows only at the next paint. The GDI and user32 calls go through the tables of
 * desktop_libraries.h.
 */
#include "platform/host/windows/screen_picture.h"

#include <vector>

#include "platform/host/picture_fit.h"
#include "platform/host/windows/desktop_libraries.h"

void prepare_screen_bitmap(screen_bitmap& bitmap) { bitmap = {}; }

// Takes three bytes an entry in the order red, green, blue: entry 5 comes from bytes 15, 16 and
// 17.
void set_screen_bitmap_palette(screen_bitmap& bitmap, const std::uint8_t* palette) {
    for (int i = 0; i < palette_entry_count; ++i) {
        RGBQUAD& colour = bitmap.colours[i];
        colour.rgbRed = expand_channel_to_8_bits(palette[i * 3]);
        colour.rgbGreen = expand_channel_to_8_bits(palette[i * 3 + 1]);
        colour.rgbBlue = expand_channel_to_8_bits(palette[i * 3 + 2]);
        colour.rgbReserved = 0;
    }
}

void paint_screen(HDC context, const RECT& client, const std::uint8_t* pixels,
                  const screen_bitmap& bitmap) {
    const int width = static_cast<int>(client.right - client.left);
    const int height = static_cast<int>(client.bottom - client.top);
    const picture_area place = fit_picture(width, height);
    const auto black = static_cast<HBRUSH>(gdi32().GetStockObject(BLACK_BRUSH));
    // The bars around the picture; the picture's own pixels are drawn once.
    const RECT bars[] = {
        {0, 0, width, place.y},
        {0, place.y + place.height, width, height},
        {0, place.y, place.x, place.y + place.height},
        {place.x + place.width, place.y, width, place.y + place.height},
    };
    // Bars without area are skipped. A 1440 by 1080 picture at x 240 in a 1920 by 1080 client
    // leaves the top and bottom bars empty and fills columns 0 to 239 and 1680 to 1919.
    for (const RECT& bar : bars) {
        if (bar.right > bar.left && bar.bottom > bar.top) {
            user32().FillRect(context, &bar, black);
        }
    }
    // Without pixels the picture's area is blackened too, so that the whole client area is still
    // covered.
    if (pixels == nullptr) {
        const RECT picture{place.x, place.y, place.x + place.width, place.y + place.height};
        user32().FillRect(context, &picture, black);
        return;
    }
    // Scaled by the scaler that every host's window shares, then drawn at
    // one screen pixel a pixel: Windows' own stretching would be nearest
    // only (COLORONCOLOR), with uneven columns and rows between multiples.
    std::uint32_t colours[palette_entry_count];
    for (int i = 0; i < palette_entry_count; ++i) {
        const RGBQUAD& colour = bitmap.colours[i];
        // Packed as 0x00RRGGBB, the layout of a 32-bit BI_RGB pixel: red 255, green 128, blue 0
        // gives 0x00FF8000.
        colours[i] = static_cast<std::uint32_t>(colour.rgbRed) << 16 |
                     static_cast<std::uint32_t>(colour.rgbGreen) << 8 | colour.rgbBlue;
    }
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(place.width) *
                                       static_cast<std::size_t>(place.height));
    scale_picture(pixels, colours, place.width, place.height, picture.data(), place.width);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = place.width;
    header.biHeight = -place.height;  // top row first
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    // The bare header can stand for a BITMAPINFO because 32-bit BI_RGB has no colour table to
    // read.
    gdi32().StretchDIBits(context, place.x, place.y, place.width, place.height, 0, 0, place.width,
                          place.height, picture.data(),
                          reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS, SRCCOPY);
}

bool paint_screen_window(HWND window, const std::uint8_t* pixels, const screen_bitmap& bitmap) {
    PAINTSTRUCT painting;
    // BeginPaint also marks the window's invalid area as painted; without it Windows would keep
    // sending WM_PAINT.
    const HDC context = user32().BeginPaint(window, &painting);
    if (context != nullptr) {
        RECT client;
        user32().GetClientRect(window, &client);
        paint_screen(context, client, pixels, bitmap);
    }
    user32().EndPaint(window, &painting);
    return context != nullptr;
}

bool register_screen_window_class(const wchar_t* name, WNDPROC procedure, HCURSOR cursor) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    // A change of size invalidates the whole client area, as the picture's place and scale depend
    // on it.
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = cursor;
    // No background brush: Windows erases nothing before a paint, which avoids a flash, so
    // painting must cover the whole client area itself.
    window_class.hbrBackground = nullptr;
    window_class.lpszClassName = name;
    return user32().RegisterClassExW(&window_class) != 0;
}

RECT monitor_rect_of(HWND window) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (user32().GetMonitorInfoW(user32().MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST),
                                 &info) == 0) {
        // Falls back to the primary monitor, whose top left corner is the origin; another
        // monitor's rectangle may start elsewhere, even at negative coordinates.
        return {0, 0, user32().GetSystemMetrics(SM_CXSCREEN),
                user32().GetSystemMetrics(SM_CYSCREEN)};
    }
    return info.rcMonitor;
}

// Must run before the window is created, on the thread that creates it, since a window takes its
// DPI awareness from that thread then. Where the per-monitor mode can't be had, the whole process
// is made aware of the system DPI instead.
void use_monitor_pixels() {
    const auto set_context = user32_dpi_context().SetThreadDpiAwarenessContext;
    if (set_context == nullptr ||
        set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) == nullptr) {
        user32().SetProcessDPIAware();
    }
}
