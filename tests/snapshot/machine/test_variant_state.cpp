// Blobs of a running machine under the title's variant: the envelope follows the variant
// the title answers (this build's title has none, so a test title answers one).
#include "save_dir_fixture.h"
#include "state_test_support.h"

#include "snapshot/state_envelope.h"
#include "support/machine_fixture.h"

#include <string>

namespace {

// The title's current variant, switched by the tests.
std::string g_variant;
// A flag beside the string, because an empty g_variant could not say "no variant" by itself: with
// the flag down the hook answers null.
bool g_has_variant;
// The pointer leads into g_variant, so it holds only until the next use() assigns the string.
const char *variant_hook(void) { return g_has_variant ? g_variant.c_str() : nullptr; }

class EnvelopeStateTest : public SaveDirTest {
protected:
  void SetUp() override {
    SaveDirTest::SetUp();
    ASSERT_TRUE(machine_fixture_load_test_rom("floor_nmi"));
    machine_fixture_run_frames(5, 0, false);
    // The hook reads globals that outlive a test, so each test calls use() before it serializes
    // anything.
    g_fixture.game_info.variant_id = variant_hook;
  }
  void use(const char *id) {
    g_has_variant = id != nullptr;
    g_variant = id ? id : "";
  }
};

TEST_F(EnvelopeStateTest, BlobsFollowTheTitlesVariant) {
  use(nullptr);
  Blob plain = serialize_now();
  use("a");
  Blob under_a = serialize_now();
  // No frame runs between the two calls, so both hold the same machine: the envelope adds 52 bytes
  // in all, and the plain blob follows its head unchanged.
  ASSERT_EQ(under_a.size(), plain.size() + 52);
  EXPECT_EQ(0, memcmp(under_a.data() + STATE_ENVELOPE_HEAD, plain.data(), plain.size()));
  EXPECT_TRUE(snes_state_apply(under_a.data(), under_a.size()));
  EXPECT_FALSE(snes_state_apply(plain.data(), plain.size())) << "a plain blob while the title names a variant";
  // "ab" begins with "a", so comparing just the stored id's length would wrongly accept this blob.
  use("ab");
  EXPECT_FALSE(snes_state_apply(under_a.data(), under_a.size()));
  use(nullptr);
  EXPECT_FALSE(snes_state_apply(under_a.data(), under_a.size()));
  EXPECT_TRUE(snes_state_apply(plain.data(), plain.size()));
}

TEST_F(EnvelopeStateTest, IdOf31CharactersSavesAnd32Fails) {
  snes_saves_mkdirs();
  use(std::string(31, 'x').c_str());
  ASSERT_TRUE(snes_state_write_file("saves/v.sav"));
  Blob file;
  {
    std::string f = read_file("saves/v.sav");
    file.assign(f.begin(), f.end());
  }
  EXPECT_EQ(file.size(), snes_state_serialize(nullptr, 0));
  EXPECT_EQ(0, memcmp(file.data(), "KWGUARD\x01", 8));
  EXPECT_TRUE(snes_state_load_file("saves/v.sav"));

  use(std::string(32, 'x').c_str());
  // Size 0 is the failure answer, and the file writer must then leave no file behind.
  EXPECT_EQ(snes_state_serialize(nullptr, 0), 0u);
  EXPECT_FALSE(snes_state_write_file("saves/w.sav"));
  EXPECT_FALSE(file_exists("saves/w.sav"));
}

} // namespace
