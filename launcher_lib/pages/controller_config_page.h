// The controller configuration page (page 2, panel "controller_config"): one player
// seat's configuration in stacked bordered blocks: its input source with the gamepad
// profile buttons and dead zone, its accessory, mouse options for a keyboard seat, motion
// (gyro) settings with a live meter and the 3D camera keys of an enabled mod (seat 1
// only), the binding grid, the light-gun options and the shortcut block. The page starts
// captures and shows their state; tolv_capture_feed (capture.h) completes them.
#pragma once
#include "launcher_lib/pages/panels.h"

enum : i32 { TOLV_GYRO_OUTPUT_MAX = 1536 };

void tolv_page_controller_config(TolvContext *ctx, const TolvPageLayout *layout);

// The gyro meter's output for a sensor reading in radians per second at a sensitivity:
// -t x 128 x sensitivity clamped to -1536..1536.
float tolv_gyro_output(float rate, float sensitivity);

// The mod feature that shows the camera block: the first enabled feature of the provider
// whose camera_feature is set. 1 when there is one.
int tolv_camera_feature_enabled(const TolvContext *ctx);
