/* The floor that scripts/bench-window times a window run against: the least
 * a program can do to put a picture over the whole screen of an X server.
 * One connection, one override-redirect window over the screen, mapped; once
 * it is exposed, one image of the screen's size put into it, and a round
 * trip so that the server has drawn it. Exits 1 when there is no display. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdlib.h>

int main(void) {
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        return 1;
    }
    const int screen = DefaultScreen(display);
    const unsigned width = (unsigned)DisplayWidth(display, screen);
    const unsigned height = (unsigned)DisplayHeight(display, screen);
    XSetWindowAttributes attributes;
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display, screen);
    attributes.event_mask = ExposureMask;
    const Window window = XCreateWindow(
        display, RootWindow(display, screen), 0, 0, width, height, 0, CopyFromParent, InputOutput,
        CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XMapWindow(display, window);
    XEvent event;
    do {
        XNextEvent(display, &event);
    } while (event.type != Expose);
    char* pixels = calloc((size_t)width * height, 4);
    if (pixels == NULL) {
        return 1;
    }
    for (size_t i = 0; i < (size_t)width * height * 4; i += 4) {
        pixels[i] = (char)(i / 4 % 256);
    }
    XImage* image = XCreateImage(display, DefaultVisual(display, screen),
                                 (unsigned)DefaultDepth(display, screen), ZPixmap, 0, pixels, width,
                                 height, 32, 0);
    XPutImage(display, window, DefaultGC(display, screen), image, 0, 0, 0, 0, width, height);
    XSync(display, False);
    XDestroyImage(image);
    XCloseDisplay(display);
    return 0;
}
