// The screen viewer's window through SDL: the functions of viewer_window.h,
// as the viewer's chooser calls them when SDL is the window system.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/viewer_window.h"

bool start_sdl_viewer(std::string& message);
bool choose_sdl_viewer_display(const std::string& monitor, std::string& message);
bool open_sdl_viewer(const char* title, bool fullscreen, std::string& message);
void draw_sdl_viewer(const std::uint8_t* pixels, const std::uint8_t* palette, bool graphics);
void set_sdl_viewer_title(const std::string& title);
std::string sdl_viewer_title();
viewer_wake wait_for_sdl_viewer();
void note_sdl_viewer_changed();
void close_sdl_viewer();
