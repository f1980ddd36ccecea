// The input-script runner of --script: a line-oriented command file for automated runs. It
// holds pad buttons for given numbers of frames, waits, writes bytes into work RAM (once,
// for some frames, or before and after every frame), loads state slots, resets, toggles
// turbo or the renderer, waits for a work-RAM value with a time-out, writes state dumps
// and quits. A time-out ends the program with exit status 3. The file is read whole at
// start-up; the frame loop steps the script once per simulated frame (not while paused)
// and ORs its pad word into the console's input word. Every message goes to standard
// error. Main thread only.
//
// The file: one command a line, at most 255 characters (a longer line is reported and
// skipped whole), "#" starts a comment, commands are case-sensitive:
//   wait N                    adds N frames to the delay before the next entry
//   press BUTTONS [N]         holds the buttons for N frames (1 when absent)
//   turbo on | turbo off      sets turbo
//   renderer toggle           switches between the whole-line and per-pixel renderers
//   loadstate S               loads save-state slot S (0-11, 12 the quick slot)
//   reset                     resets the console
//   poke ADDR HEX             writes the bytes once
//   pokefor ADDR HEX N        writes the bytes at the start of each of N frames
//   forcepoke ADDR HEX        writes the bytes before and after every later frame
//   until ADDR OP VALUE [T]   waits until the byte at ADDR compares as OP ("==" or "!=")
//   until16 ADDR OP VALUE [T] the same on the little-endian word; T frames at most
//                             (36,000 when absent), then the script fails
//   dump LABEL                writes the state dump LABEL.* into MORVEK_DUMP_DIR
//   quit                      ends the run (status 0)
// ADDR and VALUE are hexadecimal work-RAM offsets and values (0x allowed); HEX is an even
// number of hex digits, one byte a pair; every address range must lie inside the 128 KiB
// of work RAM. BUTTONS are start, select, up, down, left, right, a, b, x, y, l, r joined
// by "+", "," or "|", each optionally prefixed "p1:" (the default) or "p2:".
#pragma once
#include <cstddef>

#include "platform/types.h"

enum {
  SCRIPT_LINE_MAX = 255,              /* characters of a line, its line end not counted */
  SCRIPT_FILE_MAX_BYTES = 1024 * 1024, /* a larger file is refused */
  SCRIPT_LABEL_MAX = 63,              /* characters of a dump label */
  SCRIPT_UNTIL_TIMEOUT = 36000,       /* frames, when an until line gives none */
};

struct ScriptStep {
  u32 pad;         /* the script's pad word for this frame */
  bool finished;   /* the script ended: the loop ends */
  bool timed_out;  /* it ended by its time-out (or a line that fails the run) */
  bool connect_p1; /* the script forces controller 1 (2) connected */
  bool connect_p2;
  // When finished, why, for the exit line: "script quit", "script until timed out", or
  // for a line that fails the run "script line N failed (what was expected: the line)".
  // Valid until the next load.
  const char *reason;
};

// The script's end, for the frame loop and host main (owner: host/script.cpp).
extern u8 g_script_done;   /* a quit, a time-out or a failing line ended the script */
extern u8 g_script_failed; /* it ended by a time-out or a failing line: exit status 3 */

// Reads the file whole (a regular file of at most 1 MiB) and loads it as
// script_load_text does. 0, after "script: cannot open '%s'", when it cannot be read:
// nothing changes and no script runs.
int script_load(const char *path);
// Parses a script's text (len bytes, no NUL needed) and makes it the script of the run,
// in place of any earlier one and its permanent pokes; name is used in the messages. Bad
// lines are reported and skipped; a turbo or renderer line without its word ends the run
// at its first frame as failed.
void script_load_text(const char *text, size_t len, const char *name);
// Forgets the script and its permanent pokes: no script runs.
void script_unload(void);
// A script was loaded.
bool script_active(void);
// Advances the script by one frame: the permanent pokes are written first, then the
// script acts and answers the pad word to hold in the frame about to run. frame is the
// loop's simulated-frame count; the messages carry the console's g_frame_counter, which
// follows resets and loaded states.
ScriptStep script_step(u32 frame);
// Writes every permanent poke into work RAM; the frame loop calls it after every frame.
void host_apply_pokes(void);
// The pad bits of a button list (player 2 in bits 12-23); 0 when a part is empty or
// longer than 31 characters. An unknown name prints "script: unknown button '%s'" and
// adds nothing.
u32 script_parse_buttons(const char *text);
