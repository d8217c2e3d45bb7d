// Where the 320 x 200 screen goes in an output of a given size (a window, a
// monitor), for every host's window: at 4:3, as large as fits, centred
// between black bars.
#pragma once

#include <algorithm>

struct picture_area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The picture's shape on a 4:3 monitor: 320 x 200 pixels 1.2 times as tall as
// they are wide. Sizes are rounded to the nearest pixel, and are at least one;
// an output with no pixels has no picture (all zero).
inline picture_area fit_picture(int output_width, int output_height) {
    constexpr int aspect_width = 4;
    constexpr int aspect_height = 3;
    picture_area area;
    if (output_width <= 0 || output_height <= 0) {
        return area;
    }
    if (output_width * aspect_height <= output_height * aspect_width) {
        // Width-limited: bars above and below.
        area.width = output_width;
        area.height = std::min(
            output_height, (output_width * aspect_height * 2 + aspect_width) / (aspect_width * 2));
    } else {
        // Height-limited: bars left and right.
        area.height = output_height;
        area.width = std::min(
            output_width, (output_height * aspect_width * 2 + aspect_height) / (aspect_height * 2));
    }
    area.width = std::max(1, area.width);
    area.height = std::max(1, area.height);
    area.x = (output_width - area.width) / 2;
    area.y = (output_height - area.height) / 2;
    return area;
}
