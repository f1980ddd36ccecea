// Host audio: the audio-stream callback that plays the S-DSP output (one block of rate/60
// frames at a time, silence until the ring is primed), the back-pressure wait that keeps
// the main thread from running far ahead of the device, the flush, the volume, and the
// device's opening and closing. The callback runs on the audio device's thread; the rest
// runs on the main thread.
#pragma once
#include "platform/types.h"

struct SdlLayerAudioStream;

enum {
  HOST_AUDIO_PRIME_FRAMES = 2135,        /* the callback starts once more than this wait */
  HOST_AUDIO_BACKPRESSURE_FRAMES = 4097, /* the main thread waits while this many wait */
  HOST_AUDIO_BACKPRESSURE_GIVE_UP_MS = 249,
};

extern SdlLayerAudioStream *g_audio_stream; /* owner: host/audio.cpp; null while closed or muted */
extern u32 g_audio_device;
extern int g_audio_channels;      /* 2 */
extern int g_audio_block_frames;  /* frames in one block */
extern i16 *g_audio_block;        /* g_audio_block_frames x g_audio_channels samples */
extern u8 *g_audio_block_pos;     /* cursor into the block; pos = end: used up */
extern u8 *g_audio_block_end;
extern u8 g_audio_primed;         /* 0 until the first block is rendered, and after a flush */
extern int g_audio_volume_scale;  /* 0..128, 128 = unity */

// The stream's callback (userdata and total bytes are not used): host_audio_fill into its
// scratch buffer, then the bytes go to the stream.
void host_audio_callback(void *user, SdlLayerAudioStream *stream, int additional_bytes, int total_bytes);
// The callback's work: n bytes of the current and next blocks at the volume, inside the
// emulation lock; a block is rendered when the ring is primed, else it is silence and an
// underflow. Needs an open (or muted) device.
void host_audio_fill(u8 *dst, int n);
// The back-pressure wait, registered with the core when the stream opens.
void host_audio_backpressure(void);
// Drops buffered sound: the rest of the current block and what the stream holds; the
// callback plays silence until the ring is primed again.
void host_audio_flush(void);
// g_audio_volume_scale from the Volume setting, clamped to 0..100 and stored back.
void host_apply_volume(void);

// Opens the default playback device at the requested rate (stereo, 16-bit) with samples
// frames a buffer and starts it; sets the block, the output rate and the back-pressure
// wait. When no device can be opened the host runs muted: one message, the block exists
// and host_audio_drain_muted keeps the ring moving. 1 = a device plays, 0 = muted.
int host_audio_open(int rate, int samples);
bool host_audio_muted(void);
// Muted only: renders and drops one block, as the device would have consumed it. The frame
// loop calls it once a simulated frame.
void host_audio_drain_muted(void);
// Pause or start the device. The device's thread holds the device lock while it waits for
// the emulation lock in the callback, so these refuse (false, with a message) when the
// caller holds the emulation lock.
bool host_audio_pause(bool pause);
// Pauses and destroys the stream and frees the block; refuses like host_audio_pause.
bool host_audio_close(void);
