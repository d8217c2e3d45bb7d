/* The floor that scripts/bench-window times a window run against: the least
 * a program can do to put a picture over the whole screen of an X server.
 * One xcb connection, one override-redirect window over the screen, mapped;
 * once it is exposed, one image of the screen's size put into it from shared
 * memory (MIT-SHM), and a round trip so that the server has drawn it. Exits 1
 * when there is no display or no shared memory. */
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

int main(void) {
    xcb_connection_t* connection = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(connection)) {
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const uint16_t width = screen->width_in_pixels;
    const uint16_t height = screen->height_in_pixels;
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t values[] = {screen->black_pixel, 1, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, width, height,
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, window, 0, NULL);
    xcb_map_window(connection, window);
    const size_t bytes = (size_t)width * height * 4;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    unsigned char* pixels = id >= 0 ? shmat(id, NULL, 0) : (void*)-1;
    if (pixels == (void*)-1) {
        return 1;
    }
    const xcb_shm_seg_t segment = xcb_generate_id(connection);
    xcb_shm_attach(connection, segment, (uint32_t)id, 1);
    for (size_t i = 0; i < bytes; i += 4) {
        pixels[i] = (unsigned char)(i / 4 % 256);
    }
    xcb_flush(connection);
    xcb_generic_event_t* event;
    while ((event = xcb_wait_for_event(connection)) != NULL &&
           (event->response_type & 0x7F) != XCB_EXPOSE) {
        free(event);
    }
    free(event);
    xcb_shm_put_image(connection, window, gc, width, height, 0, 0, width, height, 0, 0,
                      screen->root_depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment, 0);
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), NULL));
    shmctl(id, IPC_RMID, NULL);
    xcb_disconnect(connection);
    return 0;
}
