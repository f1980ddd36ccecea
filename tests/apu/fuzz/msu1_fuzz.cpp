// Fuzz target of the MSU-1 media: the input is a media set (the ".msu" data file and one
// "-N.pcm" track) and what the game does with it through the eight registers, with the
// mixer asked for blocks in between, in the target's own folder.
//
// The input: one control byte, the data file's bytes, "@@@@", the track's bytes, "@@@@",
// then the game's script, two bytes a step: 0-7 write the value to $2000 + the step,
// 8-15 read $2000 + (the step - 8), anything else mixes a block of 1 + value x 4 frames.
// The control byte: bits 0-1 the track's number (0-3), bit 2 names the media by its
// folder (the set is found in it) in place of its base path, bits 3-4 the host's output
// rate (32,040, 44,100, 48,000 or 22,050 frames a second), bit 5 leaves the track out.
//
// Besides a crash, an overread or undefined behaviour, it stops when
//  - a read of the data port gives another byte than the data file holds at the position
//    the seek registers set and the reads since moved on (0 past the end);
//  - the status register says a track plays that is not there, or none is missing after a
//    track that is not there was selected;
//  - the mixer adds to a block while no track plays.
// Standard output and error (the MSU-1's lines) are closed by the test's run
// (-close_fd_mask=3).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "apu/audio_out.h"
#include "apu/msu1.h"

#include "../../launcher_lib/fuzz/fuzz_scratch.h"

static const FuzzScratch s_scratch("msu1_fuzz");

[[noreturn]] static void fault(const char *what) {
  fprintf(stderr, "msu1 fuzz: %s\n", what);
  abort();
}

static std::string part(const std::string &s, size_t *at) {
  const size_t cut = s.find("@@@@", *at);
  std::string p = s.substr(*at < s.size() ? *at : s.size(), cut == std::string::npos ? std::string::npos : cut - *at);
  *at = cut == std::string::npos ? s.size() : cut + 4;
  return p;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  mkdir(s_scratch.path("media").c_str(), 0777);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const u8 control = data[0];
  const std::string rest((const char *)data + 1, size - 1);
  size_t at = 0;
  const std::string msu = part(rest, &at), pcm = part(rest, &at), script = rest.substr(at);
  const unsigned track = control & 3;
  const bool with_track = !(control & 0x20);
  // A folder without a track names no set: the base is then the folder, beside which
  // there is no data file.
  const std::string seen = (control & 4) && !with_track ? std::string() : msu;
  const std::string base = s_scratch.path("media/set");
  fuzz_write(base + ".msu", msu.data(), msu.size());
  const std::string track_path = base + "-" + std::to_string(track) + ".pcm";
  if (with_track) fuzz_write(track_path, pcm.data(), pcm.size());
  static const double k_rates[4] = {32040.0, 44100.0, 48000.0, 22050.0};
  g_audio_output_rate = k_rates[(control >> 3) & 3];

  setenv("MORVEK_MSU1", control & 4 ? s_scratch.path("media").c_str() : base.c_str(), 1);
  msu1_init();
  if (!msu1_active()) fault("the media set is not taken");

  u32 seek = 0;
  u64 pos = 0; /* where the data port reads next */
  u8 seek_regs[4] = {0, 0, 0, 0};
  u8 track_lo = 0;
  bool selected = false, selected_there = false;
  static i16 block[1021 * 2];
  for (size_t i = 0; i + 1 < script.size() && i < 512; i += 2) {
    const u8 step = (u8)script[i], value = (u8)script[i + 1];
    if (step < 8) {
      msu1_write((u16)(0x2000 + step), value);
      if (step < 4) seek_regs[step] = value;
      if (step == 3) {
        seek = (u32)seek_regs[0] | (u32)seek_regs[1] << 8 | (u32)seek_regs[2] << 16 | (u32)seek_regs[3] << 24;
        pos = seek;
      }
      if (step == 4) track_lo = value;
      if (step == 5) {
        selected = true;
        selected_there = with_track && (unsigned)value * 256u + track_lo == track;
      }
    } else if (step < 16) {
      const u8 got = msu1_read((u16)(0x2000 + (step - 8)));
      if (step == 9) {
        const u8 want = pos < seen.size() ? (u8)seen[(size_t)pos] : 0;
        if (got != want) fault("the data port reads another byte than the file holds");
        if (pos < seen.size()) pos++;
      } else if (step == 8) {
        if ((got & 16) && !(selected && selected_there)) fault("a track plays that is not there");
        if (selected && !selected_there && !(got & 8)) fault("a missing track is not said");
      }
    } else {
      const int frames = 1 + value * 4;
      memset(block, 0, sizeof block);
      const bool playing = (msu1_read(0x2000) & 16) != 0;
      msu1_mix_audio(block, frames);
      if (!playing)
        for (int k = 0; k < frames * 2; k++)
          if (block[k] != 0) fault("the mixer adds a track that does not play");
    }
  }

  // Every file closed again, before the next input's are written.
  unsetenv("MORVEK_MSU1");
  msu1_init();
  remove((base + ".msu").c_str());
  remove(track_path.c_str());
  return 0;
}
