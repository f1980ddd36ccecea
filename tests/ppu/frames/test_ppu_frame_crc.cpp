// Every frame of each public picture cartridge, drawn with margins of 0 and with the wide
// tilemap's records disabled, folded into one CRC-32 per cartridge. The table holds the
// CRCs of the pictures the renderer drew before the widescreen machinery was added: an
// inert wide map and inert side rules must leave every frame as it was. A deliberate change
// of the picture updates the table (the failure prints the new value).
#include "support/machine_fixture.h"
#include "support/shared_files.h"

#include "platform/hash.h"
#include "ppu/ppu.h"

#include <climits>
#include <cctype>
#include <cstdio>
#include <string>
#include <gtest/gtest.h>

namespace {

// Each table row becomes one test: the cartridge is loaded, run frame by frame, and the rows of
// each picture are fed into a running CRC that is compared with the stored one. Because the CRC
// carries over from frame to frame, a difference in a single pixel of an early frame changes the
// final value, but the value does not tell which frame differed. The machine and its picture are
// reached through the machine_fixture calls and the global g_ppu, so the load has to come before
// any frame is run or read. The file name of the row also names its test.
struct FrameCrcCase {
  const char *rel; /* under the shared folder */
  int frames;      /* long enough for the cartridge to show its picture */
  u32 crc;         /* CRC-32 over the 256x224 pictures of frames 1..frames */
};

// Rows may share a CRC, as obj-size-grid-3, -6 and -7 do, so an equal value is not in itself a
// copying slip. A row's frame count and CRC belong together: running 41 frames instead of 40 folds
// in one more picture and needs a new value.
const FrameCrcCase kFrameCrcs[] = {
    {"roms/ppu/neser-colormath-tests/brightness-steps.sfc", 200, 0x4cf6cddau},
    {"roms/ppu/neser-colormath-tests/cm-add-clamp.sfc", 40, 0xe255f125u},
    {"roms/ppu/neser-colormath-tests/cm-add-half.sfc", 40, 0xcb5d55fdu},
    {"roms/ppu/neser-colormath-tests/cm-fixed-add.sfc", 40, 0x63ae59b1u},
    {"roms/ppu/neser-colormath-tests/cm-fixed-sub-half.sfc", 40, 0x9adff50bu},
    {"roms/ppu/neser-colormath-tests/cm-obj-palettes.sfc", 40, 0x81af93cu},
    {"roms/ppu/neser-colormath-tests/cm-sub-backdrop.sfc", 40, 0xd051d1b8u},
    {"roms/ppu/neser-colormath-tests/cm-sub-floor.sfc", 40, 0xa4aa4558u},
    {"roms/ppu/neser-colormath-tests/cm-sub-half.sfc", 40, 0xe86d83dcu},
    {"roms/ppu/neser-colormath-tests/cm-window-clip.sfc", 40, 0x3af4f855u},
    {"roms/ppu/neser-colormath-tests/win-layer-masks.sfc", 40, 0x2de69cc2u},
    {"roms/ppu/neser-obj-tests/first-sprite-rotation.sfc", 40, 0x62fd893fu},
    {"roms/ppu/neser-obj-tests/oam-x8.sfc", 40, 0x3df1b594u},
    {"roms/ppu/neser-obj-tests/obj-bg-priority.sfc", 40, 0xb7fd1f61u},
    {"roms/ppu/neser-obj-tests/obj-palettes.sfc", 40, 0xf5902b85u},
    {"roms/ppu/neser-obj-tests/obj-priority.sfc", 40, 0x8148a50bu},
    {"roms/ppu/neser-obj-tests/obj-size-grid-0.sfc", 40, 0x6a2134dfu},
    {"roms/ppu/neser-obj-tests/obj-size-grid-1.sfc", 40, 0xe67575e9u},
    {"roms/ppu/neser-obj-tests/obj-size-grid-2.sfc", 40, 0x767d24cau},
    {"roms/ppu/neser-obj-tests/obj-size-grid-3.sfc", 40, 0x2540ef76u},
    {"roms/ppu/neser-obj-tests/obj-size-grid-4.sfc", 40, 0xb548be55u},
    {"roms/ppu/neser-obj-tests/obj-size-grid-5.sfc", 40, 0x9c60fddcu},
    {"roms/ppu/neser-obj-tests/obj-size-grid-6.sfc", 40, 0x2540ef76u},
    {"roms/ppu/neser-obj-tests/obj-size-grid-7.sfc", 40, 0x2540ef76u},
    {"roms/ppu/neser-obj-tests/obj-y-wrap.sfc", 40, 0xddac433au},
    {"roms/ppu/undisbeliever-inidisp/hdma-2100-glitch-2ch-0a.sfc", 40, 0xeae6a4cfu},
    {"roms/ppu/undisbeliever-inidisp/hdma-2100-glitch-2ch-81.sfc", 40, 0x99f04b8cu},
    {"roms/ppu/undisbeliever-inidisp/hdma-2100-glitch.sfc", 40, 0x7ebe4f2bu},
    {"roms/ppu/undisbeliever-inidisp/hdma-21ff-2100-0f-glitch.sfc", 40, 0x7ebe4f2bu},
    {"roms/ppu/undisbeliever-inidisp/hdma-21ff-2100-glitch.sfc", 40, 0xfb129778u},
    {"roms/ppu/undisbeliever-inidisp/hdma-21ff-glitch.sfc", 40, 0x7ebe4f2bu},
    {"roms/ppu/undisbeliever-inidisp/hdmaen_latch_test.sfc", 40, 0x2649b966u},
    {"roms/ppu/undisbeliever-inidisp/hdmaen_latch_test_2.sfc", 40, 0x2649b966u},
    {"roms/ppu/undisbeliever-inidisp/inidisp_brightness_delay.sfc", 40, 0xd401c9dau},
    {"roms/ppu/undisbeliever-inidisp/inidisp_d7_glitch_test.sfc", 40, 0x1e1f753cu},
    {"roms/ppu/undisbeliever-inidisp/inidisp_enable_display_mid_frame.sfc", 40, 0x457f20d2u},
    {"roms/ppu/undisbeliever-inidisp/inidisp_forgot_to_force_blank.sfc", 40, 0xe4031da3u},
    {"roms/ppu/undisbeliever-inidisp/inidisp_hammer_0f.sfc", 40, 0x1e1f753cu},
    {"roms/ppu/undisbeliever-inidisp/inidisp_hammer_0f00.sfc", 40, 0x1e1f753cu},
    {"roms/ppu/undisbeliever-inidisp/inidisp_hammer_0f0f.sfc", 40, 0x1e1f753cu},
    {"roms/ppu/undisbeliever-inidisp/inidisp_hammer_0f8f.sfc", 40, 0x1e1f753cu},
    {"roms/ppu/undisbeliever-inidisp/inidisp_hammer_0f8f_fast.sfc", 40, 0x1e1f753cu},
    {"roms/ppu/undisbeliever-inidisp/inidisp_hammer_0f_long.sfc", 40, 0x1e1f753cu},
    {"roms/ppu/undisbeliever-inidisp/inidisp_hammer_8f0f.sfc", 40, 0xdace8405u},
    {"roms/ppu/undisbeliever-inidisp/scpu-a-dma-bug-1.sfc", 40, 0xd5925ec0u},
    {"roms/ppu/undisbeliever-inidisp/scpu-a-dma-bug-2.sfc", 40, 0xd9dd93f7u},
    {"roms/ppu/undisbeliever-inidisp/scpu-a-dma-bug-3.sfc", 40, 0xf2db0143u},
    {"roms/ppu/undisbeliever-inidisp/scpu-a-dma-bug-5.sfc", 40, 0xa33dd79u},
    {"roms/ppu/undisbeliever-inidisp/scpu-a-dma-bug-ch0.sfc", 40, 0xd9dd93f7u},
    {"roms/ppu/undisbeliever-inidisp/scpu-a-dma-bug-fix.sfc", 40, 0xd9dd93f7u},
    {"roms/ppu/undisbeliever-inidisp/scpu-a-dma-bug-fix2.sfc", 40, 0xd9dd93f7u},
    {"roms/ppu/undisbeliever-inidisp/scpu-a-dma-bug-r2.sfc", 40, 0xd5925ec0u},
    {"roms/ppu/undisbeliever-inidisp/scpu-a-dma-bug-strange.sfc", 40, 0xd5925ec0u},
    {"roms/ppu/undisbeliever-inidisp/scpu-a-dma-bug-two-regs.sfc", 40, 0xd9dd93f7u},
    {"roms/ppu/undisbeliever-ppu-bg/textbuffer-hello-world.sfc", 40, 0xf7c4f81au},
    {"roms/ppu/undisbeliever-ppu-bg/vmain-1bpp-no-remapping.sfc", 200, 0x54869975u},
    {"roms/ppu/undisbeliever-ppu-bg/vmain-1bpp-tiles-0.sfc", 200, 0x9e92e516u},
    {"roms/ppu/undisbeliever-ppu-bg/vmain-1bpp-tiles-1.sfc", 200, 0x92629d5u},
    {"roms/ppu/undisbeliever-ppu-bg/vmain-1bpp-with-remapping.sfc", 200, 0xf2c5ddeu},
    {"roms/ppu/undisbeliever-ppu-bg/vmain-2bpp-no-remapping.sfc", 200, 0x5a52ea71u},
    {"roms/ppu/undisbeliever-ppu-bg/vmain-2bpp-split-with-remapping.sfc", 200, 0x2addd7e4u},
    {"roms/ppu/undisbeliever-ppu-bg/vmain-2bpp-with-remapping.sfc", 200, 0x2addd7e4u},
    {"roms/ppu/undisbeliever-ppu-bg/vmain-4bpp-no-remapping-word.sfc", 200, 0x4e3a2729u},
    {"roms/ppu/undisbeliever-ppu-bg/vmain-4bpp-no-remapping.sfc", 200, 0x4e3a2729u},
    {"roms/ppu/undisbeliever-ppu-bg/vmain-4bpp-with-remapping-word.sfc", 200, 0xebdbb031u},
    {"roms/ppu/undisbeliever-ppu-bg/vmain-4bpp-with-remapping.sfc", 200, 0xebdbb031u},
    {"roms/ppu/undisbeliever-ppu-bg/vmain-8bpp-no-remapping.sfc", 200, 0xfcf18eb0u},
    {"roms/ppu/undisbeliever-ppu-bg/vmain-8bpp-with-remapping.sfc", 200, 0x4d5ca8d4u},
    {"roms/ppu/undisbeliever-ppu-bg/vmain-horizontal-scrolling.sfc", 200, 0xbc523f81u},
    {"roms/ppu/undisbeliever-ppu-bg/vmain-vertical-scrolling-2-rows.sfc", 200, 0xae37e7e8u},
    {"roms/ppu/undisbeliever-ppu-bg/vmain-vertical-scrolling.sfc", 200, 0xc04d8230u},
    {"roms/ppu/undisbeliever-ppu-bg/vram-writes-without-dma.sfc", 40, 0xb80703d5u},
    {"roms/ppu/undisbeliever-ppu-obj/object-dropout-test.sfc", 40, 0xedfaffcbu},
    {"roms/ppu/undisbeliever-ppu-window/inidisp_fadein_fadeout.sfc", 40, 0xd15b88fcu},
    {"roms/ppu/undisbeliever-ppu-window/window-mask-logic.sfc", 40, 0xe198c9b8u},
    {"roms/ppu/undisbeliever-ppu-window/window-precalculated-single.sfc", 40, 0x81a26c29u},
    {"roms/ppu/undisbeliever-ppu-window/window-precalculated-symmetrical.sfc", 40, 0xfffaa45du},
    {"roms/ppu/undisbeliever-ppu-window/window-shapes-single.sfc", 40, 0x9e1a513cu},
};

class PpuFrameCrc : public ::testing::TestWithParam<FrameCrcCase> {};

TEST_P(PpuFrameCrc, FramesKeepTheirCrc) {
  const FrameCrcCase &c = GetParam();
  char path[PATH_MAX];
  machine_fixture_shared_path(c.rel, path, sizeof path);
  REQUIRE_SHARED_FILE(path);
  ASSERT_EQ(machine_fixture_load_file(path), 1);
  // The loop below reads 256 pixels a row, the picture's width without margins. Stopping here
  // keeps a wrong margin setup from showing up as a puzzling CRC mismatch.
  ASSERT_EQ(g_ppu->max_margin, 0);
  // The usual CRC-32 start of all ones, matched by the inversion after the loop. In between, the
  // raw state passes from call to call, so the rows count as one long run of bytes.
  u32 crc = 0xFFFFFFFFu;
  for (int f = 0; f < c.frames; f++) {
    // One frame per call, so that its rows are read before the next frame is drawn.
    machine_fixture_run_frames(1, 0, true);
    // Four bytes a pixel make 1024 bytes a row and 229376 a frame, or 9175040 for a 40-frame case.
    // All four bytes count, so a change of pixel layout alters the CRC even if the picture looks
    // the same.
    for (int y = 0; y < 224; y++) crc = crc32_update(crc, machine_fixture_frame_row(y), 256 * 4);
  }
  crc = ~crc;
  // The message is written in the form of a table row, ready to be pasted. The hex output is not
  // padded, which is why some table values, such as 0x81af93cu, have only seven digits.
  EXPECT_EQ(crc, c.crc) << c.rel << ": {\"" << c.rel << "\", " << std::dec << c.frames << ", 0x" << std::hex << crc << "u},";
}

// Turns the path into a test name: roms/ppu/neser-obj-tests/oam-x8.sfc gives oam_x8_sfc.
// GoogleTest needs these names to be unique within the suite, and the folder is dropped, so two
// rows with the same file name in different folders would clash, as would names that differ only
// in - and _.
std::string case_name(const ::testing::TestParamInfo<FrameCrcCase> &info) {
  std::string s = info.param.rel;
  size_t slash = s.rfind('/');
  // A path without a slash is kept whole.
  s = s.substr(slash == std::string::npos ? 0 : slash + 1);
  // GoogleTest accepts only letters, digits and underscores here. The cast matters because isalnum
  // is undefined for a negative char other than EOF.
  for (char &ch : s)
    if (!isalnum((unsigned char)ch)) ch = '_';
  return s;
}

// The full name of a case reads PublicCartridges/PpuFrameCrc.FramesKeepTheirCrc/oam_x8_sfc, which
// a test filter can use to run one cartridge alone.
INSTANTIATE_TEST_SUITE_P(PublicCartridges, PpuFrameCrc, ::testing::ValuesIn(kFrameCrcs), case_name);

} // namespace
