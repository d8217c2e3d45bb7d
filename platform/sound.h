// The speaker: music strings played by the timer-driven player.
#pragma once

// Opens the speaker's audio device, or settles on the clock, within the same
// bound as play_music does it itself, so that what can fail in a device or a
// sound library fails here, before a step changes its records. The time spent
// looking counts as part of the next tune, as it does when play_music looks.
void open_speaker();

// Parses the music string, queues its tones and silences for the player, and
// returns when at most one tone has not yet started and the element now
// sounding has at most one tick left. The rest plays on.
void play_music(const char* music);

// Silences the speaker at once and drops whatever is still queued.
void stop_sound();
