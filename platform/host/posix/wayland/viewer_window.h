// The screen viewer's window on a Wayland compositor: the functions of
// viewer_window.h, as the viewer's chooser calls them when Wayland is the
// window system.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/viewer_window.h"

bool start_wayland_viewer(std::string& message);
bool choose_wayland_viewer_display(const std::string& monitor, std::string& message);
bool open_wayland_viewer(const char* title, bool fullscreen, std::string& message);
void draw_wayland_viewer(const std::uint8_t* pixels, const std::uint8_t* palette, bool graphics);
void set_wayland_viewer_title(const std::string& title);
std::string wayland_viewer_title();
viewer_wake wait_for_wayland_viewer();
void note_wayland_viewer_changed();
void close_wayland_viewer();
