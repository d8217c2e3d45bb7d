// The speaker: music strings played by the timer-driven player.
#pragma once

// Parses the music string, queues its tones and silences for the player, and
// returns when at most one tone has not yet started and the element now
// sounding has at most one tick left. The rest plays on.
void play_music(const char* music);

// Silences the speaker at once and drops whatever is still queued.
void stop_sound();
