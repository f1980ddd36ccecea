// Frame BMPs through a fake present loop (the single picture, the series, numbers passed
// at once), the BMP writer read back by ImageMagick and a struct parse, and the frame dump
// of --framedump: its range, its switches, its refusals and its files read back in Python.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dump_test_support.h"
#include "platform/platform.h"
#include "ppu/ppu.h"

namespace {

// A picture that differs per pixel and per seed.
std::vector<u32> picture(int w, int h, u32 seed) {
  // Pixels are 0x00RRGGBB with the top byte zero: x 1, y 0, seed 0 gives 0x070001. Each channel is
  // cut to 8 bits, so seeds 256 apart give the same picture; expectations that must differ need
  // seeds with different low bytes.
  std::vector<u32> px((size_t)w * (size_t)h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      px[(size_t)y * w + x] = ((u32)(x * 7 + seed * 13) & 0xFF) << 16 | ((u32)(y * 5 + seed) & 0xFF) << 8 |
                              ((u32)((x ^ y) + seed * 3) & 0xFF);
  return px;
}

// The pixels of a 32-bit top-down BMP (empty when the header is not that).
std::vector<u32> bmp32_pixels(const std::string &path, int *w = nullptr, int *h = nullptr) {
  // The fields are copied out with memcpy because the header puts them at offsets 18 and 22 of a
  // plain byte string. A negative height marks rows stored top first.
  const std::string b = test_file_read(path, "");
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return {};
  i32 width, height;
  memcpy(&width, b.data() + 18, 4);
  memcpy(&height, b.data() + 22, 4);
  // The length must match exactly: 16 by 8 pixels need 54 + 16 * 8 * 4 = 566 bytes, so a cut or
  // padded file also comes back empty.
  if (width < 1 || height > -1 || b.size() != 54 + (size_t)width * (size_t)-height * 4) return {};
  // Set only after every check has passed; a caller that wants to notice a refusal gives them a
  // start value first.
  if (w) *w = width;
  if (h) *h = -height;
  std::vector<u32> px(((size_t)b.size() - 54) / 4);
  memcpy(px.data(), b.data() + 54, b.size() - 54);
  return px;
}

enum { PW = 16, PH = 8 };

// One present of the picture of `seed` with the frame counter at `counter`.
void present(u32 counter, u32 seed) {
  // The counter goes first, since frame_bmp_present is handed no frame number of its own.
  g_frame_counter = counter;
  std::vector<u32> frame = picture(PW, PH, seed), dst(PW * PH);
  frame_bmp_present(dst.data(), PW * 4, frame.data(), PW, PH);
  // A fatal assertion in a helper ends the helper alone; the test that called it goes on to its
  // own checks.
  ASSERT_EQ(dst, frame) << "the copy";
}

using FrameBmp = DumpDirTest;

TEST_F(FrameBmp, SingleBmpWithoutAFrameIsWrittenEverySixtiethCall) {
  const std::string path = at("single.bmp");
  platform_setenv("MORVEK_FRAME_BMP", path.c_str());
  for (u32 call = 1; call <= 130; call++) {
    // Going by the counter would show: it reaches 1020, a multiple of 60, at call 20, where the
    // file must still be absent.
    present(1000 + call, call); /* the counter does not matter: the calls are counted */
    if (call < 60) {
      ASSERT_FALSE(exists(path)) << "call " << call;
    } else {
      // Compared after every call, so a write between 60 and 120, or one in 121 to 130, would show
      // as a picture of the wrong seed.
      ASSERT_EQ(bmp32_pixels(path), picture(PW, PH, call < 120 ? 60 : 120)) << "call " << call;
    }
  }
}

TEST_F(FrameBmp, SingleBmpWithAFrameIsWrittenOnceWhenTheCounterReachesIt) {
  const std::string path = at("once.bmp");
  platform_setenv("MORVEK_FRAME_BMP", path.c_str());
  platform_setenv("MORVEK_FRAME_BMP_FRAME", "5");
  for (u32 counter : {1u, 3u}) present(counter, counter);
  EXPECT_FALSE(exists(path));
  // Frame 5 itself is not presented: the counter goes from 3 to 7, so a test for equality would
  // miss it. The later counters carry other pictures and must leave the file alone.
  for (u32 counter : {7u, 8u, 60u, 120u}) present(counter, counter);
  EXPECT_EQ(bmp32_pixels(path), picture(PW, PH, 7)) << "the first present at or past frame 5, never again";
}

TEST_F(FrameBmp, SeriesWritesEachNumberOnceWithThePictureOfItsPresent) {
  std::vector<u32> every;
  for (u32 c = 0; c <= 300; c++) every.push_back(c);
  struct Case {
    const char *what, *start, *step, *end;
    std::vector<u32> counters;
    // In the second case counter 160 passes 100 and 150 at once, so both files get its picture;
    // 170 owes nothing, and 250 still writes number 200. The end limits the file numbers, not the
    // counter that writes them.
    std::map<int, u32> expect; /* file number -> counter (seed) of the present that wrote it */
  } cases[] = {
      {"start 100, step 50, end 200", "100", "50", "200", every, {{100, 100}, {150, 150}, {200, 200}}},
      {"a counter jumping past two numbers", "100", "50", "200", {0, 99, 160, 170, 250, 300},
       {{100, 160}, {150, 160}, {200, 250}}},
      {"a step below 1 means 60, start 0 by default", nullptr, "0", "130", every, {{0, 0}, {60, 60}, {120, 120}}},
      {"an end before the start writes nothing", "50", "10", "40", every, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string series = at("series");
    // The listing is compared as a whole below, so files of the case before must be gone.
    std::filesystem::remove_all(series);
    std::filesystem::create_directory(series);
    forget();
    platform_setenv("MORVEK_FRAME_BMP_DIR", series.c_str());
    // The third case leaves the start out after two cases that set it to 100, so its default of 0
    // relies on forget() having dropped the old value.
    if (c.start) platform_setenv("MORVEK_FRAME_BMP_START", c.start);
    platform_setenv("MORVEK_FRAME_BMP_STEP", c.step);
    platform_setenv("MORVEK_FRAME_BMP_END", c.end);
    for (u32 counter : c.counters) present(counter, counter);
    std::vector<std::string> want;
    // The map runs in ascending order and the numbers are padded with zeros, so want is in name
    // order without sorting.
    for (const auto &[number, seed] : c.expect) {
      char name[32];
      snprintf(name, sizeof name, "frame_%06d.bmp", number);
      want.push_back(name);
      EXPECT_EQ(bmp32_pixels(series + "/" + name), picture(PW, PH, seed)) << name;
    }
    // The full listing also catches extra files, such as a number past the end.
    EXPECT_EQ(names_in(series), want);
  }
}

TEST_F(FrameBmp, TheCopyReadsTheFrameAtItsPitchAndWritesTheTargetAtItsOwn) {
  // A title without the widescreen flag keeps 256-pixel rows at any render width: a
  // 300-pixel picture reads into the next row, and the BMP shows what the copy holds.
  const std::string path = at("narrow.bmp");
  platform_setenv("MORVEK_FRAME_BMP", path.c_str());
  // Frame 0 makes the very first present due, so one call is enough to get the file.
  platform_setenv("MORVEK_FRAME_BMP_FRAME", "0");
  g_frame_counter = 0;
  // Five source rows for a picture of four: the last row starts at pixel 768 and reads 300, up to
  // 1068, which is past the 1024 pixels that four rows hold. The fill value has a nonzero top
  // byte, so no picture pixel can be mistaken for it.
  std::vector<u32> frame = picture(256, 5, 9), dst(320 * 4, 0xDEADBEEF), want;
  // Both pitches are in bytes: the target has 320 pixels a row, the source 1024 / 4 = 256.
  frame_bmp_present_pitched(dst.data(), 320 * 4, frame.data(), 1024, 300, 4);
  for (int y = 0; y < 4; y++) {
    EXPECT_EQ(memcmp(&dst[(size_t)y * 320], &frame[(size_t)y * 256], 300 * 4), 0) << "row " << y;
    EXPECT_EQ(dst[(size_t)y * 320 + 300], 0xDEADBEEFu) << "nothing past the width";
    // The file is expected packed, 300 pixels a row, without the 20 spare pixels of the target.
    want.insert(want.end(), dst.begin() + y * 320, dst.begin() + y * 320 + 300);
  }
  EXPECT_EQ(bmp32_pixels(path), want);
}

TEST_F(FrameBmp, AFolderTooLongForItsNamesIsRefused) {
  const std::string series = dir_ + "/" + std::string(1000, 'd');
  platform_setenv("MORVEK_FRAME_BMP_DIR", series.c_str());
  platform_setenv("MORVEK_FRAME_BMP_STEP", "1");
  testing::internal::CaptureStderr();
  // With step 1 each of these presents would owe a file, so the empty folder comes from the
  // refusal and not from nothing being due.
  for (u32 counter = 0; counter < 3; counter++) present(counter, counter);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("frame_bmp: folder name too long"), std::string::npos) << err;
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{}) << "nothing written under a cut name";
}

// A series folder that is not there (or is a file) is said once, naming it, and nothing
// is written; the single BMP beside it is written all the same.
TEST_F(FrameBmp, ASeriesFolderThatIsNotThereIsSaidOnce) {
  const std::string file = dir_ + "/a_file", single = dir_ + "/single.bmp";
  FILE *f = fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  for (const std::string &series : {dir_ + "/missing", file}) {
    SCOPED_TRACE(series);
    // Both rounds expect the message and the single picture, each a once-only event, so the state
    // of the first round has to be dropped before the second.
    frame_bmp_reset();
    remove(single.c_str());
    platform_setenv("MORVEK_FRAME_BMP_DIR", series.c_str());
    platform_setenv("MORVEK_FRAME_BMP_STEP", "1");
    platform_setenv("MORVEK_FRAME_BMP", single.c_str());
    platform_setenv("MORVEK_FRAME_BMP_FRAME", "1");
    testing::internal::CaptureStderr();
    for (u32 counter = 0; counter < 3; counter++) present(counter, counter);
    const std::string err = testing::internal::GetCapturedStderr();
    // Equality rather than a search: three presents hit the bad folder, and a second message would
    // fail here.
    EXPECT_EQ(err, "frame_bmp: no folder '" + series + "' (MORVEK_FRAME_BMP_DIR); no series written\n");
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"a_file", "single.bmp"}));
  }
}

// Both forms of the writer, at widths with every padding, read back by two readers.
TEST_F(FrameBmp, EveryBmpReadsBackAsThePicture) {
  std::string check;
  for (int bits : {32, 24}) {
    // At 24 bits, widths 1, 2, 3 and 4 take 3, 6, 9 and 12 bytes a row and so need 1, 2, 3 and 0
    // bytes of padding.
    for (int w : {1, 2, 3, 4, 256, 258, 401}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, width " << w);
      const int h = 5, pitch = (w + 3) * 4; /* rows read at a pitch wider than the picture */
      // The three spare pixels of each row hold picture data too, so a writer that ignored the
      // pitch would shift every row after the first.
      std::vector<u32> rows = picture(w + 3, h, (u32)w);
      const std::string stem = at("w" + std::to_string(w) + "_" + std::to_string(bits));
      const std::string bmp = stem + ".bmp", rgb = stem + ".rgb";
      FILE *f = fopen(bmp.c_str(), "wb");
      ASSERT_TRUE(f);
      EXPECT_EQ(dump_bmp_stream(f, rows.data(), pitch, w, h, bits), 1);
      fclose(f);
      // Rounded up to a multiple of 4: width 258 takes 774 bytes, and 777 / 4 * 4 gives 776. At 32
      // bits a row needs no padding.
      const long long row_bytes = bits == 32 ? 4LL * w : (3LL * w + 3) / 4 * 4;
      EXPECT_EQ(size_of(bmp), 54 + row_bytes * h);
      if (w == 258 && bits == 24) {
        EXPECT_EQ(row_bytes, 776);
      }
      ASSERT_TRUE(test_file_write(rgb, rgb_of(rows.data(), pitch, w, h)));
      // The arguments of all fourteen files are gathered so that the outside check runs once,
      // after the loops.
      check += " '" + bmp + "' '" + rgb + "' " + std::to_string(w) + " " + std::to_string(h);
    }
  }
  EXPECT_EQ(dump_check("bmp" + check), 0);
  std::vector<u32> packed = picture(7, 3, 1);
  EXPECT_EQ(frame_bmp_write(at("p.bmp").c_str(), packed.data(), 7, 3), 1);
  int w = 0, h = 0;
  EXPECT_EQ(bmp32_pixels(at("p.bmp"), &w, &h), packed);
  // Both sizes in one number: 7 * 10 + 3.
  EXPECT_EQ(w * 10 + h, 73);
  // What the writer refuses.
  FILE *f = fopen(at("bad.bmp").c_str(), "wb");
  ASSERT_TRUE(f);
  // The file is open and the pixels are good, so each 0 here comes from the one bad argument; this
  // pitch is 24 bytes for a row of 28.
  EXPECT_EQ(dump_bmp_stream(f, packed.data(), 7 * 4 - 4, 7, 3, 32), 0) << "a pitch shorter than the row";
  EXPECT_EQ(dump_bmp_stream(f, packed.data(), 0, 0, 3, 32), 0) << "no width";
  EXPECT_EQ(dump_bmp_stream(f, packed.data(), 28, 7, 3, 16), 0) << "16 bits";
  EXPECT_EQ(dump_bmp_stream(f, nullptr, 28, 7, 3, 32), 0) << "no pixels";
  fclose(f);
  EXPECT_EQ(frame_bmp_write(at("no/such/folder.bmp").c_str(), packed.data(), 7, 3), 0);
}

// ---- Frame dump ----

using FrameDump = DumpDirTest;

// A folder under a regular file cannot be made.
std::string unmakeable(const std::string &dir) {
  // A path through a regular file fails whatever rights the user has, which a write-protected
  // folder would not guarantee. Calling this twice is harmless: the same file is written again and
  // the same path returned.
  test_file_write(dir + "/plain", "x");
  return dir + "/plain/frames";
}

TEST_F(FrameDump, WorkRamFilesForEveryFrameInRangeWhatever_PIXELS_Says) {
  const std::string out = at("frames");
  platform_setenv("MORVEK_FRAMEDUMP_START", "0x10");
  platform_setenv("MORVEK_FRAMEDUMP_END", "20");
  platform_setenv("MORVEK_FRAMEDUMP_PIXELS", "yes"); /* only exactly "1" turns the pictures on */
  testing::internal::CaptureStderr();
  ASSERT_EQ(framedump_init(out.c_str()), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "framedump: writing to '" + out + "' frames 16..20\n");
  // Init installs the callback, but the loop below calls the writers directly, so no machine has
  // to run.
  EXPECT_EQ(g_frame_callback, framedump_write_frame);

  std::vector<u8> wram(131072);
  std::vector<u32> pic = picture(8, 4, 0);
  for (u32 frame = 0; frame < 30; frame++) {
    // Frame 16 is all zeros, so its file must still come out at the full 131072 bytes; the other
    // frames get a pattern that moves with the frame number.
    for (size_t i = 0; i < wram.size(); i++) wram[i] = frame == 16 ? 0 : (u8)(i * 31 + frame);
    framedump_write_frame(frame, wram.data());
    // Offered for every frame, so the missing BMPs in the listing are due to the switch.
    framedump_write_bmp(frame, pic.data(), 32, 8, 4);
  }
  framedump_write_frame(18, nullptr); /* no work RAM: nothing, no crash */
  std::vector<std::string> want;
  // Both ends belong to the range: 0x10 to 20 is five frames with two files each.
  for (u32 frame = 16; frame <= 20; frame++) {
    char name[40];
    snprintf(name, sizeof name, "frame_%06u.json", frame);
    want.push_back(name);
    snprintf(name, sizeof name, "frame_%06u_wram.bin", frame);
    want.push_back(name);
  }
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names_in(out), want) << "no BMPs, no frames outside 16..20";
  EXPECT_EQ(test_file_read(out + "/frame_000016_wram.bin"), std::string(131072, '\0'));
  EXPECT_EQ(dump_check("framedump '" + out + "' 16"), 0);

  framedump_stop();
  EXPECT_EQ(g_frame_callback, nullptr);
}

TEST_F(FrameDump, PicturesAndVideoFilesPerPresentWhileTheirSwitchesSayExactly1) {
  const std::string out = at("frames");
  platform_setenv("MORVEK_FRAMEDUMP_PIXELS", "1");
  platform_setenv("MORVEK_FRAMEDUMP_START", "3");
  platform_setenv("MORVEK_FRAMEDUMP_END", "5");
  platform_setenv("MORVEK_FRAMEDUMP_VIDEO", "1");
  ASSERT_EQ(framedump_init(out.c_str()), 1);
  // Zeroed, so the fields not set below have a known value when the files are written.
  Ppu *ppu = (Ppu *)calloc(1, sizeof(Ppu));
  ASSERT_TRUE(ppu);
  for (int i = 0; i < 32768; i++) ppu->vram[i] = (u16)(i * 3);
  for (int i = 0; i < 256; i++) ppu->cgram[i] = (u16)(i * 129);
  // The JSON expected below prints these in decimal: 0x4321 is 17185, 0x17 is 23, 0x030201 is
  // 197121.
  ppu->bgmode = 1, ppu->bg_tile_adr = 0x4321, ppu->cgadsub = 0x81, ppu->cgwsel = 2, ppu->fixed_color = 0x7FFF;
  ppu->windowsel = 0x030201, ppu->tm = 0x17, ppu->ts = 4, ppu->tmw = 1, ppu->tsw = 2;
  for (int i = 0; i < 4; i++) ppu->bgsc[i] = (u8)(i + 1), ppu->hscroll[i] = (u16)(1000 + i),
                               ppu->vscroll[i] = (u16)(20 + i), ppu->window[i] = (u8)(200 + i);

  // A pitch of 64 bytes is 16 pixels, so 6 pixels of each target row lie outside the picture and
  // must not reach the file.
  const int w = 10, h = 6, pitch = 64; /* the picture read at the target's pitch */
  std::vector<u32> target = picture(16, h, 5);
  for (u32 frame = 0; frame < 8; frame++) {
    // Frame 5 is inside the range, so it gets its BMP but no video files: the switch is looked up
    // again after init.
    if (frame == 5) unsetenv("MORVEK_FRAMEDUMP_VIDEO"); /* read at every present */
    framedump_write_bmp(frame, target.data(), pitch, w, h);
    framedump_write_video(frame, ppu);
  }
  EXPECT_TRUE(exists(out + "/frame_000005.bmp"));
  // Removed so that the bad calls below, made for a frame that is in range, can be seen to write
  // nothing.
  std::filesystem::remove(out + "/frame_000005.bmp");
  struct Bad {
    const char *what;
    const u32 *pixels;
    // The last case has a pitch long enough for its row, so the width alone refuses it. That must
    // happen before any pixel is read, as the target holds just 16 * 6 = 96.
    int pitch, w, h;
  } bad[] = {{"no pixels", nullptr, pitch, w, h},
             {"a pitch shorter than the row", target.data(), w * 4 - 4, w, h},
             {"no width", target.data(), pitch, 0, h},
             {"no height", target.data(), pitch, w, 0},
             {"a width past 16,384", target.data(), 65540 * 4, 16385, 1}};
  for (const Bad &b : bad) {
    framedump_write_bmp(5, b.pixels, b.pitch, b.w, b.h);
    EXPECT_FALSE(exists(out + "/frame_000005.bmp")) << b.what;
  }
  // Switched on again, so that the null PPU and not the switch is what stops the write.
  setenv("MORVEK_FRAMEDUMP_VIDEO", "1", 1);
  framedump_write_video(5, nullptr); /* no PPU: nothing */
  std::vector<std::string> want = {"frame_000003.bmp",      "frame_000003_cgram.bin", "frame_000003_ppu.json",
                                   "frame_000003_vram.bin", "frame_000004.bmp",       "frame_000004_cgram.bin",
                                   "frame_000004_ppu.json", "frame_000004_vram.bin"};
  EXPECT_EQ(names_in(out), want);
  int bw = 0, bh = 0;
  std::vector<u32> got = bmp32_pixels(out + "/frame_000004.bmp", &bw, &bh);
  ASSERT_EQ(bw * 100 + bh, w * 100 + h);
  // The file is packed at 10 pixels a row while the target steps by 16.
  for (int y = 0; y < h; y++)
    EXPECT_EQ(memcmp(&got[(size_t)y * w], &target[(size_t)y * 16], (size_t)w * 4), 0) << "row " << y;
  // 32768 words of two bytes make 65536, and the 256 colours make 512; the files are the arrays as
  // they lie in memory.
  EXPECT_EQ(test_file_read(out + "/frame_000003_vram.bin"), std::string((const char *)ppu->vram, 65536));
  EXPECT_EQ(test_file_read(out + "/frame_000003_cgram.bin"), std::string((const char *)ppu->cgram, 512));
  EXPECT_EQ(test_file_read(out + "/frame_000004_ppu.json"),
            "{\"frame\":4,\"bgmode\":1,\"bg_tile_address\":17185,\"bg_maps\":[1,2,3,4],"
            "\"hscroll\":[1000,1001,1002,1003],\"vscroll\":[20,21,22,23],\"screen_enabled\":[23,4],"
            "\"screen_windowed\":[1,2],\"cgadsub\":129,\"cgwsel\":2,\"fixed_color\":32767,\"windowsel\":197121,"
            "\"window_positions\":[200,201,202,203]}\n");
  EXPECT_EQ(dump_check("framedump '" + out + "'"), 0);
  free(ppu);
}

// A folder name of exactly n characters under base, in parts short enough for the file
// system.
std::string folder_of_length(const std::string &base, size_t n) {
  // The base must leave room for this first part of 101 characters; with n smaller than that the
  // unsigned subtraction below would wrap round. From a base of 20 and n 512 the length goes 121,
  // 222, 323, 424, and the last part adds the remaining 88.
  std::string out = base + "/" + std::string(100, 'f');
  while (n - out.size() > 101) out += "/" + std::string(100, 'f');
  const size_t rest = n - out.size();
  // A single missing character cannot be a part of its own, since that takes a slash and a letter,
  // so it lengthens the last part to 101 instead.
  if (rest >= 2) out += "/" + std::string(rest - 1, 'f');
  else if (rest == 1) out += "f";
  return out;
}

TEST_F(FrameDump, FoldersItCannotUseAreRefusedAndSaidSo) {
  // One character over the limit; the 511 used further down is the longest that must work.
  const std::string too_long = folder_of_length(dir_, 512);
  struct Case {
    const char *what;
    std::string folder, message;
  } cases[] = {
      {"a 512-character folder", too_long, "framedump: folder name too long (512 characters, at most 511)"},
      {"a folder that cannot be made", unmakeable(dir_), "framedump: cannot create '" + unmakeable(dir_) + "'"},
      {"no folder", "", "framedump: no folder given"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStderr();
    EXPECT_EQ(framedump_init(c.folder.c_str()), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(err.find("writing to"), std::string::npos) << err;
    // A refused init must not leave a callback behind, or frames would be handed to a dump without
    // a folder.
    EXPECT_EQ(g_frame_callback, nullptr);
    std::vector<u32> pic = picture(4, 4, 0);
    framedump_write_bmp(0, pic.data(), 16, 4, 4); /* inactive: nothing, wherever */
  }
  EXPECT_FALSE(exists(too_long));
  // 511 characters are accepted, and the longest name still fits its path.
  const std::string fits = folder_of_length(dir_, 511);
  platform_setenv("MORVEK_FRAMEDUMP_PIXELS", "1");
  platform_setenv("MORVEK_FRAMEDUMP_VIDEO", "1");
  testing::internal::CaptureStderr();
  EXPECT_EQ(framedump_init(fits.c_str()), 1);
  // Taken and dropped: gtest allows one capture of stderr at a time, so each has to be ended.
  testing::internal::GetCapturedStderr();
  Ppu *ppu = (Ppu *)calloc(1, sizeof(Ppu));
  // The largest frame number has ten digits, more than the six of the padding, and lies in the
  // default range. Its longest name has 26 characters, so the path is 511 + 1 + 26 = 538 long.
  framedump_write_video(4294967295u, ppu);
  free(ppu);
  EXPECT_EQ(size_of(fits + "/frame_4294967295_cgram.bin"), 512);
}

TEST_F(FrameDump, RangeValuesFollowCIntegerSyntax) {
  struct Case {
    const char *start, *end;
    u32 first, last;
  } cases[] = {
      {"0x10", "040", 16, 32},           /* hexadecimal and octal */
      {"", "", 0, 4294967295u},          /* set but empty keeps the defaults */
      {"7", "0x1FFFFFFFF", 7, 4294967295u}, /* held to 32 bits, not wrapped */
  };
  for (const Case &c : cases) {
    platform_setenv("MORVEK_FRAMEDUMP_START", c.start);
    platform_setenv("MORVEK_FRAMEDUMP_END", c.end);
    testing::internal::CaptureStderr();
    // Init runs again for each case without a stop between them, so every call must take the range
    // afresh from the environment.
    ASSERT_EQ(framedump_init(at("r").c_str()), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string want = "framedump: writing to '" + at("r") + "' frames " + std::to_string(c.first) + ".." +
                             std::to_string(c.last) + "\n";
    EXPECT_EQ(err, want) << c.start << " " << c.end;
  }
}

} // namespace
