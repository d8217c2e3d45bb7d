/* The floor that scripts/bench-window-sway times a Wayland window run
 * against: the least a client can do to put a picture over a compositor's
 * whole output. One connection; a toplevel asking for full screen on the
 * first output; each configuration acknowledged and answered with a frame of
 * one shared-memory buffer of the output's size (drawn once); done when the
 * compositor has shown a frame committed after the latest configuration.
 * Exits 1 when there is no compositor or it lacks what a window needs. */
#define _GNU_SOURCE
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "xdg-shell-client-protocol.h"

/* State that the listener callbacks fill in while events are dispatched and that main reads
   between dispatches. The globals and the output's size come first; after that, configurations
   counts the configures received, committed_under holds that count as of the last commit, and the
   two differ exactly while a configure still waits for its frame. frame is the callback still
   pending, or NULL. */
struct client {
    struct wl_compositor* compositor;
    struct wl_shm* shm;
    struct xdg_wm_base* shell;
    struct wl_output* output;
    int32_t width, height;
    unsigned configurations, committed_under;
    int shown;
    struct wl_callback* frame;
};

/* Answered from within any dispatch, since a compositor may treat a client that leaves pings
   unanswered as hung. */
static void on_ping(void* data, struct xdg_wm_base* shell, uint32_t serial) {
    (void)data;
    xdg_wm_base_pong(shell, serial);
}
static const struct xdg_wm_base_listener shell_listener = {on_ping};

static void on_geometry(void* d, struct wl_output* o, int32_t x, int32_t y, int32_t pw, int32_t ph,
                        int32_t s, const char* m, const char* n, int32_t t) {
    (void)d, (void)o, (void)x, (void)y, (void)pw, (void)ph, (void)s, (void)m, (void)n, (void)t;
}
static void on_mode(void* data, struct wl_output* o, uint32_t flags, int32_t w, int32_t h,
                    int32_t r) {
    struct client* client = data;
    (void)o, (void)r;
    /* An output may list modes it is not using; only the current one gives the size. Until it
       arrives width stays 0, which main tests for. */
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        client->width = w;
        client->height = h;
    }
}
/* The NULL slots belong to events newer than version 1 of the interface, the version bound in
   on_global, so they are not called. */
static const struct wl_output_listener output_listener = {on_geometry, on_mode, NULL,
                                                          NULL,        NULL,    NULL};

static void on_global(void* data, struct wl_registry* registry, uint32_t name,
                      const char* interface, uint32_t version) {
    struct client* client = data;
    (void)version;
    if (strcmp(interface, wl_compositor_interface.name) == 0) {
        client->compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 1);
    } else if (strcmp(interface, wl_shm_interface.name) == 0) {
        client->shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    } else if (strcmp(interface, xdg_wm_base_interface.name) == 0) {
        client->shell = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
        /* The listener is added before control goes back to the dispatcher, so no event of the new
           object is missed. */
        xdg_wm_base_add_listener(client->shell, &shell_listener, client);
    } else if (client->output == NULL && strcmp(interface, wl_output_interface.name) == 0) {
        client->output = wl_registry_bind(registry, name, &wl_output_interface, 1);
        wl_output_add_listener(client->output, &output_listener, client);
    }
}
static void on_global_remove(void* d, struct wl_registry* r, uint32_t n) {
    (void)d, (void)r, (void)n;
}
static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

static void on_toplevel_configure(void* d, struct xdg_toplevel* t, int32_t w, int32_t h,
                                  struct wl_array* s) {
    (void)d, (void)t, (void)w, (void)h, (void)s;
}
static void on_close(void* d, struct xdg_toplevel* t) { (void)d, (void)t; }
static const struct xdg_toplevel_listener toplevel_listener = {on_toplevel_configure, on_close,
                                                               NULL, NULL};

/* Only acknowledges and counts; the loop in main commits the frame afterwards. Two configures read
   in one dispatch take the count from 1 to 3 and are answered by a single commit. */
static void on_configure(void* data, struct xdg_surface* surface, uint32_t serial) {
    struct client* client = data;
    xdg_surface_ack_configure(surface, serial);
    ++client->configurations;
}
static const struct xdg_surface_listener surface_listener = {on_configure};

static void on_frame(void* data, struct wl_callback* callback, uint32_t time) {
    struct client* client = data;
    (void)time;
    wl_callback_destroy(callback);
    /* Cleared so that the loop in main does not destroy the same callback again. */
    client->frame = NULL;
    client->shown = 1;
}
static const struct wl_callback_listener frame_listener = {on_frame};

int main(void) {
    struct client client = {0};
    struct wl_display* display = wl_display_connect(NULL);
    if (display == NULL) {
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &client);
    wl_display_roundtrip(display);
    /* The first round trip brings the globals, and on_global binds them while it runs. The
       output's mode is sent only in answer to that bind, so it takes a second one. */
    wl_display_roundtrip(display);
    if (client.compositor == NULL || client.shm == NULL || client.shell == NULL ||
        client.output == NULL || client.width <= 0) {
        return 1;
    }
    struct wl_surface* surface = wl_compositor_create_surface(client.compositor);
    struct xdg_surface* shell_surface = xdg_wm_base_get_xdg_surface(client.shell, surface);
    xdg_surface_add_listener(shell_surface, &surface_listener, &client);
    struct xdg_toplevel* toplevel = xdg_surface_get_toplevel(shell_surface);
    xdg_toplevel_add_listener(toplevel, &toplevel_listener, &client);
    xdg_toplevel_set_fullscreen(toplevel, client.output);
    /* A commit without a buffer asks for the first configure; xdg-shell forbids attaching a buffer
       before that has been acknowledged. */
    wl_surface_commit(surface);

    /* Four bytes per XRGB8888 pixel: a 1920 x 1080 output gives a stride of 7680 and a size of
       8294400 bytes. */
    const int32_t stride = client.width * 4;
    const size_t size = (size_t)stride * (size_t)client.height;
    const int memory = memfd_create("floor", MFD_CLOEXEC);
    if (memory < 0 || ftruncate(memory, (off_t)size) != 0) {
        return 1;
    }
    uint32_t* pixels = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
    if (pixels == MAP_FAILED) {
        return 1;
    }
    for (size_t i = 0; i < size / 4; ++i) {
        pixels[i] = (uint32_t)(i % 256);
    }
    struct wl_shm_pool* pool = wl_shm_create_pool(client.shm, memory, (int32_t)size);
    struct wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, client.width, client.height,
                                                         stride, WL_SHM_FORMAT_XRGB8888);
    /* The buffer keeps the pool's memory alive, so the pool object can go at once. */
    wl_shm_pool_destroy(pool);

    /* At first both counts are 0 and shown is 0, so the loop just dispatches. A configure that
       arrives along with the frame's callback makes the counts differ, and one more frame is
       committed. */
    while (!(client.shown && client.committed_under == client.configurations)) {
        if (client.configurations != client.committed_under) {
            /* A callback for a superseded frame must not set shown for the new one. */
            if (client.frame != NULL) {
                wl_callback_destroy(client.frame);
            }
            /* The frame request is part of the state that the next commit applies, so it has to
               come before that commit. */
            client.frame = wl_surface_frame(surface);
            wl_callback_add_listener(client.frame, &frame_listener, &client);
            client.shown = 0;
            client.committed_under = client.configurations;
            wl_surface_attach(surface, buffer, 0, 0);
            wl_surface_damage(surface, 0, 0, client.width, client.height);
            wl_surface_commit(surface);
        }
        /* Also sends the queued requests before it blocks for events. */
        if (wl_display_dispatch(display) < 0) {
            return 1;
        }
    }
    wl_display_disconnect(display);
    return 0;
}
