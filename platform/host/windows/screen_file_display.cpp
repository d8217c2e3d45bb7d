/*
 * Offers no display backend: a caller asking for one gets null.
 */
#include "platform/host/display_backend.h"

const display_backend* screen_file_display() { return nullptr; }
