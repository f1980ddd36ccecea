// The page harness's controller part: the fields and fakes the controller pages read
// (seat GUIDs and names, pad entries, virtual gamepads, a netplay game, a mod with a
// camera feature, assist rows), the script's input for the capture feed, and the per-frame
// work a launcher does while captures run.
#pragma once
#include "launcher_lib/context.h"

// "--set NAME=VALUE" for the inputs below (the plain fields these pages read, such as
// settings.pad_guid[i], pad_name[i], settings.key_codes[s*24+r] or hotkey_labels[i], are
// in the harness's table); 1 handled, 0 unknown name, -1 bad value.
//   seat_tab=N        the controller panel's shown seat
//   pad=NAME,GUID,INSTANCE[,GYRO_RATE]   one connected gamepad entry (no device)
//   virtual_pad=NAME  a virtual SDL gamepad, connected (entry and slot, its own GUID)
//   seat_pad=N        seat N takes the first virtual pad as its gamepad
//   netplay_seat=N    a netplay game that reports local seat N (0-based)
//   camera_mod=1      a mod provider with one enabled camera feature
//   assist_labels=A,B,...  the shortcut rows (capture_row_count stays as set)
int harness_controllers_set(TolvContext *ctx, const char *name, const char *value);
// After the context is filled: the labels from the binding files, as a creator does,
// without writing any of them (the library's first read, which writes a missing file or
// one of another layout, is made on copies in a scratch folder). False when that could
// not be done, with a line on stderr.
bool harness_controllers_ready(TolvContext *ctx);
// At the start of every frame: SDL's events pumped, the capture's release checked.
void harness_controllers_frame(TolvContext *ctx);
// "key NAME": the key's scancode (SDL's name, or an ImGui key name) to the capture feed.
void harness_controllers_key(TolvContext *ctx, const char *name);
// Script commands of this part: "mouse N" (a mouse button to the capture feed),
// "pad button B down|up", "pad axis A VALUE" (the first virtual pad). 1 handled, 0 not a
// command of this part, -1 a bad argument.
int harness_controllers_command(TolvContext *ctx, const char *cmd, const char *arg);
// Before exit: the virtual pads detached.
void harness_controllers_done(void);
