// What the two halves of the host audio share.
#pragma once

// The callback's output buffer holds at least bytes (grown, never shrunk); false when
// it cannot grow.
bool audio_scratch_reserve(int bytes);
// The next callback logs "first audio callback" again (a new device).
void audio_first_callback_rearm(void);
