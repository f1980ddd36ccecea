// The dumps of the executable itself on the demo cartridge, with SDL's dummy drivers: the
// --framedump series over a frame range and the frame-BMP series, each picture compared
// with the screenshot the present path takes of the same frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "exe_fixture.h"
#include "platform/types.h"
#include "support/test_command.h"

namespace {

// Starts the built executable on the demo cartridge and checks the picture files it leaves in the
// test's folder. Each test sets the run up with environment words and arguments; the two tests
// that expect files then list the output folder and reduce the BMP and PPM files to one common RGB
// form, so a dumped frame can be compared byte for byte with a screenshot. The same pictures also
// go to a Python script as a second, independent reader. The last test names folders that do not
// exist and reads standard error instead.
class DumpRun : public ExecutableTest {
protected:
  // Runs the executable with the extra NAME=value words; its status, standard error in err.
  int run(const std::string &env, const std::string &args, std::string *err) {
    // The qualifier is needed: this three-argument run hides the base class's run, so a plain call
    // would not find the base one.
    const ExeRun r = ExecutableTest::run(env, args);
    *err = r.err;
    return r.status;
  }
  static std::vector<std::string> names_in(const std::string &folder) {
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
    // A directory iterator gives its entries in no specified order; sorting lets callers compare
    // with a sorted list.
    std::sort(out.begin(), out.end());
    return out;
  }
};

// A width of 0 marks a file that could not be parsed. Two such results compare equal, so the tests
// assert a width above 0 on the screenshot before they compare.
struct Rgb {
  int w = 0, h = 0;
  std::string bytes; /* R, G, B per pixel, rows top-down */
  bool operator==(const Rgb &o) const { return w == o.w && h == o.h && bytes == o.bytes; }
};

// A 32-bit top-down BMP as RGB (empty when it is not one).
Rgb rgb_of_bmp(const std::string &b) {
  Rgb out;
  if (b.size() < 54 || b.compare(0, 2, "BM") != 0) return out;
  i32 w, h;
  memcpy(&w, b.data() + 18, 4);
  memcpy(&h, b.data() + 22, 4);
  // A negative height is how a BMP marks rows stored top-down. The size must be exactly the 54
  // header bytes plus four per pixel, so a cut-off file gives the empty result; 256 x 224 would
  // need 54 + 229376 = 229430 bytes.
  if (w < 1 || h > -1 || b[28] != 32 || b.size() != 54 + (size_t)w * (size_t)-h * 4) return out;
  out.w = w, out.h = -h;
  // Pixels are stored as B, G, R and a fourth byte, which is dropped.
  for (size_t i = 54; i < b.size(); i += 4) out.bytes += {b[i + 2], b[i + 1], b[i]};
  return out;
}

// A binary PPM ("P6\n%d %d\n255\n") as RGB.
Rgb rgb_of_ppm(const std::string &p) {
  Rgb out;
  int w = 0, h = 0, n = 0;
  // sscanf does not count %n in its result, so 2 proves just the two sizes; n stays 0 unless the
  // 255 was matched as well.
  if (sscanf(p.c_str(), "P6\n%d %d\n255\n%n", &w, &h, &n) != 2 || n == 0) return out;
  if (p.size() != (size_t)n + (size_t)w * (size_t)h * 3) return out;
  out.w = w, out.h = h, out.bytes = p.substr((size_t)n);
  return out;
}

int dump_check(const std::string &args) {
  const std::string cmd = std::string("'") + MORVEK_PYTHON3 + "' '" + MORVEK_TEST_SOURCE_DIR +
                          "/snapshot/dump_check.py' " + args;
  const int rc = test_system(cmd.c_str());
  // A script that did not exit normally gives -1, which fails the callers' comparison with 0.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST_F(DumpRun, FramedumpWritesItsRangeAndThePicturesAsShown) {
  std::string err;
  // The start is given in hexadecimal and the end in decimal, and the run goes on ten frames past
  // the end, so a dump that did not stop would leave extra files.
  ASSERT_EQ(run("MORVEK_FRAMEDUMP_PIXELS=1 MORVEK_FRAMEDUMP_VIDEO=1 MORVEK_FRAMEDUMP_START=0x10 "
                "MORVEK_FRAMEDUMP_END=40 MORVEK_RUN_FRAMES=50 MORVEK_SCREENSHOT=shot.ppm MORVEK_SCREENSHOT_FRAME=40",
                "--framedump out --no-launcher demo.sfc", &err),
            0)
      << err;
  EXPECT_NE(err.find("framedump: writing to '" + dir_ + "/out' frames 16..40\n"), std::string::npos) << err;
  std::vector<std::string> want;
  // Both ends are included: 25 frames with six files each, 150 names.
  for (int f = 16; f <= 40; f++)
    for (const char *suffix : {".json", "_wram.bin", ".bmp", "_vram.bin", "_cgram.bin", "_ppu.json"}) {
      char name[48];
      snprintf(name, sizeof name, "frame_%06d%s", f, suffix);
      want.push_back(name);
    }
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names_in("out"), want) << "frames 16 to 40 only";
  const Rgb shot = rgb_of_ppm(read("shot.ppm"));
  ASSERT_GT(shot.w, 0);
  EXPECT_TRUE(rgb_of_bmp(read("out/frame_000039.bmp")) == shot) << "the present of frame 40 is dumped as 39";
  // Without this check the comparison above could pass just because all frames look alike.
  EXPECT_FALSE(rgb_of_bmp(read("out/frame_000016.bmp")) == shot) << "the demo's picture moves";
  // Raw bytes without a header, hence the width and height passed to the script beside the file
  // name.
  write("shot.rgb", shot.bytes);
  const std::string size = std::to_string(shot.w) + " " + std::to_string(shot.h);
  EXPECT_EQ(dump_check("bmp out/frame_000039.bmp shot.rgb " + size), 0);
  EXPECT_EQ(dump_check("framedump out"), 0);
}

TEST_F(DumpRun, FrameBmpSeriesHoldsThePicturesOfItsFrames) {
  // Both folders are made beforehand because the program does not create them, as the last test
  // shows.
  std::filesystem::create_directory("bmps");
  std::filesystem::create_directory("shots");
  std::string err;
  ASSERT_EQ(run("MORVEK_FRAME_BMP_DIR=bmps MORVEK_FRAME_BMP_START=100 MORVEK_FRAME_BMP_STEP=50 "
                "MORVEK_FRAME_BMP_END=200 MORVEK_RUN_FRAMES=210 MORVEK_SCREENSHOT_DIR=shots "
                "MORVEK_SCREENSHOT_FROM=100 MORVEK_SCREENSHOT_TO=200",
                "--no-launcher demo.sfc", &err),
            0)
      << err;
  EXPECT_EQ(names_in("bmps"), (std::vector<std::string>{"frame_000100.bmp", "frame_000150.bmp", "frame_000200.bmp"}));
  // presents.csv numbers the screenshots: present,frame,...
  std::map<int, int> present_of_frame;
  std::istringstream csv(read("shots/presents.csv"));
  std::string line;
  std::getline(csv, line);
  EXPECT_EQ(line, "present,frame,alpha,crc32,luma");
  while (std::getline(csv, line)) {
    int present = 0, frame = 0;
    // A frame can be presented more than once; the first present of it is kept.
    if (sscanf(line.c_str(), "%d,%d,", &present, &frame) == 2 && !present_of_frame.count(frame))
      present_of_frame[frame] = present;
  }
  std::string check;
  for (int frame : {100, 150, 200}) {
    SCOPED_TRACE(frame);
    ASSERT_TRUE(present_of_frame.count(frame));
    char shot[64], bmp[64];
    snprintf(shot, sizeof shot, "shots/present_%06d.ppm", present_of_frame[frame]);
    snprintf(bmp, sizeof bmp, "bmps/frame_%06d.bmp", frame);
    const Rgb s = rgb_of_ppm(read(shot));
    ASSERT_GT(s.w, 0);
    EXPECT_TRUE(rgb_of_bmp(read(bmp)) == s);
    const std::string rgb = "shot" + std::to_string(frame) + ".rgb";
    write(rgb, s.bytes);
    // Four words per picture, collected so that one script run checks all three.
    check += std::string(" ") + bmp + " " + rgb + " " + std::to_string(s.w) + " " + std::to_string(s.h);
  }
  EXPECT_EQ(dump_check("bmp" + check), 0) << "ImageMagick and a struct parse read the same pictures";
}

// Series folders that are not there: each is said once in the run, naming it, and the run
// goes on as without them.
TEST_F(DumpRun, MissingSeriesFoldersAreSaidOnceARun) {
  std::string err;
  ASSERT_EQ(run("MORVEK_FRAME_BMP_DIR=no_bmps MORVEK_FRAME_BMP_STEP=1 MORVEK_SCREENSHOT_DIR=no_shots "
                "MORVEK_RUN_FRAMES=120",
                "--no-launcher demo.sfc", &err),
            0)
      << err;
  for (const std::string said : {"frame_bmp: no folder 'no_bmps' (MORVEK_FRAME_BMP_DIR); no series written\n",
                                 "screenshot: no folder 'no_shots' (MORVEK_SCREENSHOT_DIR); no series written\n"}) {
    const size_t at = err.find(said);
    EXPECT_NE(at, std::string::npos) << said << err;
    // The first and the last match at the same place mean one occurrence. Both searches also agree
    // when the text is absent, which the line above rules out.
    EXPECT_EQ(at, err.rfind(said)) << said << err;
  }
  EXPECT_EQ(err.find("cannot open"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists("no_bmps"));
  EXPECT_FALSE(std::filesystem::exists("no_shots"));
}

} // namespace
