// The state dump of the input script's "dump" line on running machines: every file at
// its size and in its format, the picture's columns for each pitch and margin, the labels
// and folders it refuses, the counted files on a full disk, the whole PPU write log of a
// busy frame and the SuperFX run log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

#include "../dump_test_support.h"
#include "apu/apu.h"
#include "coprocessors/superfx.h"
#include "core/cart.h"
#include "core/cpu_state.h"
#include "ppu/ppu.h"
#include "support/machine_fixture.h"

namespace {

class StateDump : public DumpDirTest {
protected:
  void load(const char *rom_path) {
    testing::internal::CaptureStderr();
    const int ok = machine_fixture_load_file(rom_path);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(ok, 1) << rom_path;
  }
  // state_dump into the test folder with the messages captured into err.
  int dump(const char *name, const u32 *pixels, int pitch, int margin, int height, std::string *err = nullptr,
           const std::string &folder = "") {
    testing::internal::CaptureStderr();
    const int r = state_dump((folder.empty() ? dir_ : folder).c_str(), name, pixels, pitch, margin, height,
                             g_frame_counter);
    const std::string e = testing::internal::GetCapturedStderr();
    if (err) *err = e;
    return r;
  }
  std::string file(const std::string &name) const { return test_file_read(at(name), "<missing>"); }
};

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A picture in the frame buffer that differs per pixel, rows pitch bytes apart.
void fill_frame(int pitch, int rows) {
  for (int y = 0; y < rows; y++)
    for (int x = 0; x < pitch / 4; x++)
      g_frame_buffer[(size_t)y * (pitch / 4) + x] = (u32)(x * 0x010305 + y * 0x0B0000 + 0x000101) & 0xFFFFFF;
}

TEST_F(StateDump, TheDemoCartridgeDumpsEveryFileAtItsSize) {
  load(MORVEK_DEMO_ROM);
  machine_fixture_run_frames(30, 0, true);
  const Cart *cart = g_machine->cart;
  ASSERT_TRUE(cart->sram_size > 0) << "the demo keeps its boot count in battery RAM";
  // As the script runner calls it at a 400-pixel render width: pitch 1,600, margin 72.
  std::string err;
  ASSERT_EQ(dump("demo", g_frame_buffer, 1600, 72, 224, &err), 0) << err;
  EXPECT_EQ(err, "");
  struct Size {
    const char *suffix;
    long long bytes;
  } sizes[] = {{".wram.bin", 131072},      {".vram.bin", 65536},     {".cgram.bin", 512},
               {".oam.bin", 544},          {".apu_ram.bin", 65536},  {".sram.bin", (long long)cart->sram_size},
               {".fb.bgrx", 400 * 224 * 4}, {".fb.bmp", 54 + 1200 * 224}};
  for (const Size &s : sizes) EXPECT_EQ(size_of(at(std::string("demo") + s.suffix)), s.bytes) << s.suffix;
  EXPECT_FALSE(exists(at("demo.gsu.tsv"))) << "no SuperFX on the demo cartridge";

  EXPECT_EQ(file("demo.wram.bin"), std::string((const char *)g_ram, 131072));
  EXPECT_EQ(file("demo.sram.bin"), std::string((const char *)cart->sram, cart->sram_size));
  EXPECT_EQ(file("demo.apu_ram.bin"), std::string((const char *)g_machine->apu->aram, 65536));
  const std::string oam = file("demo.oam.bin");
  EXPECT_EQ(oam.substr(0, 512), std::string((const char *)g_ppu->oam, 512));
  EXPECT_EQ(oam.substr(512), std::string((const char *)g_ppu->oam_hi, 32));
  const std::string fb = file("demo.fb.bgrx");
  for (int y = 0; y < 224; y += 37)
    EXPECT_EQ(fb.substr((size_t)y * 1600, 1600), std::string((const char *)g_frame_buffer + (size_t)y * 1600, 1600))
        << "row " << y;

  // ".regs.json" ends with the eight DMA channel lines, the last one without a comma.
  const std::vector<std::string> regs = lines_of(file("demo.regs.json"));
  ASSERT_GE(regs.size(), 10u);
  EXPECT_EQ(regs[regs.size() - 1], "}");
  EXPECT_EQ(regs[regs.size() - 2], "  ]");
  for (int ch = 0; ch < 8; ch++) {
    const std::string &line = regs[regs.size() - 10 + ch];
    EXPECT_EQ(line.rfind("    {\"ch\": " + std::to_string(ch) + ", \"mode\": ", 0), 0u) << line;
    EXPECT_EQ(line.back(), ch < 7 ? ',' : '}') << line;
  }
  EXPECT_EQ(regs[regs.size() - 11], "  \"dma\": [");
  EXPECT_EQ(file("demo.dma.tsv"), "# frame\tline\tphase\tchannel\tdir\tsource\tbreg\tdest\tsize\n");
  EXPECT_EQ(lines_of(file("demo.ppuw.tsv"))[0].rfind("# frame\tline\taddr\tvalue\tsource", 0), 0u);
  const std::vector<std::string> apu = lines_of(file("demo.apu.tsv"));
  ASSERT_GE(apu.size(), 2u) << "the demo talks to its sound program";
  EXPECT_EQ(apu[0], "# frame\tscanline\thclock\tevent\tport\tvalue\tsample");

  char info[400];
  snprintf(info, sizeof info,
           "{\"frame\": %u, \"fb_width\": 400, \"fb_height\": 224, \"pixel_format\": \"BGRX8888\", \"source\": "
           "\"morvek\", \"layer_mask\": %u, \"sram_size\": %u, \"master_clock\": %llu, \"vpos\": %u, \"hpos\": %u}\n",
           g_frame_counter, g_ppu_layer_mask, cart->sram_size, (unsigned long long)g_cpu.master_cycles,
           g_machine->vpos, g_machine->hpos);
  EXPECT_EQ(file("demo.info.json"), info);
  EXPECT_EQ(dump_check("json '" + at("demo.regs.json") + "' '" + at("demo.info.json") + "'"), 0);
  const std::string rgb = at("demo.rgb");
  ASSERT_TRUE(test_file_write(rgb, rgb_of(g_frame_buffer, 1600, 400, 224)));
  EXPECT_EQ(dump_check("bmp '" + at("demo.fb.bmp") + "' '" + rgb + "' 400 224"), 0);
}

TEST_F(StateDump, ThePictureTakesTheColumnsThePitchHolds) {
  load(MORVEK_DEMO_ROM);
  struct Case {
    const char *what;
    int pitch, margin, width, column;
  } cases[] = {
      {"the whole widescreen row", 1600, 72, 400, 0},
      {"a 1,024-byte row holds only the 256 centre pixels", 1024, 72, 256, 0},
      {"no margin", 1024, 0, 256, 0},
      {"a row that holds the centre past the margin but not the right margin", 1312, 72, 256, 72},
      {"one pixel each side: rows of 258", 1032, 1, 258, 0},
      {"a negative margin reads from column 0", 1024, -5, 256, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fill_frame(c.pitch, 224);
    std::string err;
    ASSERT_EQ(dump("pic", g_frame_buffer, c.pitch, c.margin, 224, &err), 0) << err;
    const std::string fb = file("pic.fb.bgrx");
    ASSERT_EQ(fb.size(), (size_t)c.width * 224 * 4);
    for (int y : {0, 1, 111, 223})
      EXPECT_EQ(fb.substr((size_t)y * c.width * 4, (size_t)c.width * 4),
                std::string((const char *)g_frame_buffer + (size_t)y * c.pitch + (size_t)c.column * 4,
                            (size_t)c.width * 4))
          << "row " << y;
    const long long row = ((long long)c.width * 3 + 3) / 4 * 4;
    EXPECT_EQ(size_of(at("pic.fb.bmp")), 54 + row * 224);
    if (c.width == 258) {
      EXPECT_EQ(row, 776);
      ASSERT_TRUE(test_file_write(at("pic.rgb"), rgb_of(g_frame_buffer, c.pitch, 258, 224)));
      EXPECT_EQ(dump_check("bmp '" + at("pic.fb.bmp") + "' '" + at("pic.rgb") + "' 258 224"), 0);
    }
  }
  // Without a picture: no picture files and a height of 0.
  std::filesystem::remove(at("pic.fb.bgrx"));
  std::filesystem::remove(at("pic.fb.bmp"));
  ASSERT_EQ(dump("pic", nullptr, 1024, 0, 224), 0);
  EXPECT_FALSE(exists(at("pic.fb.bgrx")));
  EXPECT_FALSE(exists(at("pic.fb.bmp")));
  EXPECT_NE(file("pic.info.json").find("\"fb_height\": 0,"), std::string::npos);
}

TEST_F(StateDump, LabelsThatLeaveTheFolderAreRefused) {
  load(MORVEK_DEMO_ROM);
  const char *bad[] = {"", "a/b", "../up", "..", "x..y", "a\\b", "/abs"};
  for (const char *name : bad) {
    std::string err;
    EXPECT_EQ(dump(name, g_frame_buffer, 1024, 0, 224, &err), -1) << name;
    EXPECT_EQ(err, std::string("state_dump: bad label '") + name + "'\n");
  }
  std::string err;
  testing::internal::CaptureStderr();
  EXPECT_EQ(state_dump(dir_.c_str(), nullptr, g_frame_buffer, 1024, 0, 224, 0), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "state_dump: bad label ''\n");
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{});
  EXPECT_FALSE(exists(dir_ + "/../up.wram.bin"));
}

TEST_F(StateDump, AFolderThatCannotBeWrittenGivesMinusOne) {
  load(MORVEK_DEMO_ROM);
  ASSERT_TRUE(test_file_write(at("plain"), "x"));
  const std::string folder = at("plain/sub"); /* under a regular file: nothing opens */
  std::string err;
  EXPECT_EQ(dump("d", g_frame_buffer, 1024, 0, 224, &err, folder), -1);
  EXPECT_EQ(err.rfind("state_dump: cannot open '" + folder + "/d.fb.bgrx'\n", 0), 0u) << err;
  EXPECT_NE(err.find("state_dump: cannot open '" + folder + "/d.info.json'\n"), std::string::npos) << err;
  // A folder and label too long for the longest file name are refused before any file:
  // the folder some 850 characters long, wherever the test folder is, so that the label
  // is a name of its own length.
  std::string deep = dir_;
  for (char c = 'a'; deep.size() < 800; c++) deep += "/" + std::string(std::min<size_t>(200, 850 - deep.size()), c);
  ASSERT_LT(deep.size(), 1000u) << "the test folder leaves no room for a label";
  std::filesystem::create_directories(deep);
  const std::string label(1011 - deep.size(), 'n'); /* with ".apu_ram.bin" 1,024 characters */
  EXPECT_EQ(dump(label.c_str(), g_frame_buffer, 1024, 0, 224, &err, deep), -1);
  EXPECT_NE(err.find("state_dump: path too long"), std::string::npos) << err;
  EXPECT_EQ(names_in(deep), std::vector<std::string>{});
  // One character less fits every name.
  const std::string fits(1010 - deep.size(), 'n');
  EXPECT_EQ(dump(fits.c_str(), g_frame_buffer, 1024, 0, 224, &err, deep), 0) << err;
  EXPECT_EQ(size_of(deep + "/" + fits + ".apu_ram.bin"), 65536);
}

// A full disk: the counted files (the picture, the memories) make the result -1, the
// others do not.
// A device under a file's name is never written (it is refused before the open, as a
// folder or FIFO is); for a counted file that makes the dump partial. The device is made
// in the test's own folder, with the numbers of the "full" device (every write fails).
TEST_F(StateDump, ADeviceUnderACountedFileIsRefusedAndCounted) {
  if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  load(MORVEK_DEMO_ROM);
  struct Case {
    const char *suffix;
    int result;
  } cases[] = {{".fb.bmp", -1},   {".fb.bgrx", -1},   {".wram.bin", -1}, {".oam.bin", -1},
               {".sram.bin", -1}, {".apu_ram.bin", 0}, {".regs.json", 0}, {".info.json", 0}};
  for (const Case &c : cases) {
    std::filesystem::remove_all(at("full"));
    std::filesystem::create_directory(at("full"));
    const std::string node = at(std::string("full/d") + c.suffix);
    ASSERT_EQ(mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << strerror(errno);
    std::string err;
    EXPECT_EQ(dump("d", g_frame_buffer, 1024, 0, 224, &err, at("full")), c.result) << c.suffix << err;
    EXPECT_NE(err.find(std::string("state_dump: cannot open '") + node + "'"), std::string::npos) << err;
    struct stat st;
    ASSERT_EQ(lstat(node.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << c.suffix << ": the device node stays a device node";
  }
}

// A frame with more PPU writes than half the write-log ring keeps every one of them.
TEST_F(StateDump, TheWholeWriteLogOfABusyFrameIsWritten) {
  load(MORVEK_DEMO_ROM);
  machine_fixture_run_frames(2, 0, true);
  g_frame_counter += 1000; /* a frame of its own */
  for (u32 i = 0; i < 100000; i++) ppu_wlog_append((u16)(0x2100 + (i & 0x3F)), (u8)i);
  ASSERT_EQ(dump("busy", nullptr, 0, 0, 0), 0);
  const std::vector<std::string> lines = lines_of(file("busy.ppuw.tsv"));
  ASSERT_EQ(lines.size(), 100001u);
  EXPECT_EQ(lines[0], "# frame\tline\taddr\tvalue\tsource");
  char last[64];
  snprintf(last, sizeof last, "%u\t0\t%04X\t%02X\tcpu", g_frame_counter, 0x2100 + (99999 & 0x3F), 99999 & 0xFF);
  EXPECT_EQ(lines.back(), last);
}

TEST_F(StateDump, ASuperFxCartridgeAddsItsRunLog) {
  load(MORVEK_TEST_ROM_DIR "/superfx_plot.sfc");
  ASSERT_NE(cart_superfx(g_machine->cart), nullptr);
  machine_fixture_run_frames(3, 0, true);
  ASSERT_EQ(dump("gsu", g_frame_buffer, PPU_FB_MIN_PITCH, 0, 224), 0);
  const std::vector<std::string> lines = lines_of(file("gsu.gsu.tsv"));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "# start_master\tstop_master\tclocks\tpc24");
  const u32 count = superfx_run_log_count();
  EXPECT_EQ(lines.size() - 1, (size_t)(count < 4096 ? count : 4096));
  SuperFxRunLogEntry e;
  ASSERT_EQ(superfx_get_run_log(&e, 1), 1); /* the newest: the last line */
  char want[96];
  snprintf(want, sizeof want, "%llu\t%llu\t%lld\t%06X", (unsigned long long)e.start, (unsigned long long)e.stop,
           e.stop ? (long long)(e.stop - e.start) : -1LL, e.address);
  EXPECT_EQ(lines.back(), want);
  EXPECT_EQ(lines.back().substr(lines.back().size() - 6), "008000") << "the program the cartridge starts";
}

} // namespace
