#include "platform/sound.h"

// Placeholder: the player comes next.
void play_music(const char*) {}
void stop_sound() {}
