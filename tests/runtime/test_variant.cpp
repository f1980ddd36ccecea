// Variant registry: package registration, collisions with built-ins, the 32-record limit,
// boot-poke capping and compaction with the selection.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/variant.h"

namespace {

// The registry lives in globals that outlast a test, so all three are cleared together: a
// selection left set would point into a zeroed record, and a count left above zero would make
// empty records look registered.
void reset_registry(void) {
  memset(g_variants, 0, sizeof g_variants);
  g_variant_count = 0;
  g_variant_selected = nullptr;
}

// Zeroing first leaves every other text empty and every number zero, so a test sets just the
// fields it is about. An id too long for the field is cut and stays terminated.
VariantDescriptor desc(const char *id) {
  VariantDescriptor d;
  memset(&d, 0, sizeof d);
  snprintf(d.id, sizeof d.id, "%s", id);
  return d;
}

// Takes a record straight from variant_find_or_add, bypassing package registration, and fills in
// the id itself. Status 1 differs from the 0 a newly registered package gets, so a test can tell
// if the record was overwritten.
Variant *add_builtin(const char *id) {
  Variant *v = variant_find_or_add(id);
  snprintf(v->desc.id, sizeof v->desc.id, "%s", id);
  v->status = 1;
  return v;
}

class VariantRegistry : public ::testing::Test {
 protected:
  void SetUp() override { reset_registry(); }
  void TearDown() override { reset_registry(); }
};

// An empty display name or save namespace falls back to the id, an empty group to "default", and
// the poke count is capped at 8: 12 and 0xFFFFFFFF both become 8, while 0 and 8 pass unchanged.
TEST_F(VariantRegistry, PackageVariantGetsItsDefaults) {
  struct Case {
    const char *display, *save_ns, *group;
    u32 pokes;
    const char *want_display, *want_save_ns, *want_group;
    u32 want_pokes;
  } cases[] = {
      {"", "", "", 0, "pkg.v", "pkg.v", "default", 0},
      {"Shown", "ns", "grp", 8, "Shown", "ns", "grp", 8},
      {"", "ns", "", 12, "pkg.v", "ns", "default", 8},
      {"Shown", "", "g", 0xFFFFFFFFu, "Shown", "pkg.v", "g", 8},
  };
  for (const Case &c : cases) {
    // Each row uses the id "pkg.v", so without this reset later rows would update the first row's
    // record instead of creating one.
    reset_registry();
    VariantDescriptor d = desc("pkg.v");
    snprintf(d.display_name, sizeof d.display_name, "%s", c.display);
    snprintf(d.save_namespace, sizeof d.save_namespace, "%s", c.save_ns);
    snprintf(d.selector_group, sizeof d.selector_group, "%s", c.group);
    d.boot_poke_count = c.pokes;
    d.boot_entry = 0xC08000;
    Variant *v = variant_register_package(&d);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->desc.display_name, c.want_display);
    EXPECT_STREQ(v->desc.save_namespace, c.want_save_ns);
    EXPECT_STREQ(v->desc.selector_group, c.want_group);
    EXPECT_EQ(v->desc.boot_poke_count, c.want_pokes);
    EXPECT_EQ(v->desc.boot_entry, 0xC08000u);
    EXPECT_EQ(v->status, 0u);
    EXPECT_STREQ(v->status_text, "not yet checked");
    EXPECT_EQ(v->checked, 0u);
  }
}

TEST_F(VariantRegistry, NullAndEmptyIdsAreRefused) {
  VariantDescriptor d = desc("");
  EXPECT_EQ(variant_register_package(nullptr), nullptr);
  EXPECT_EQ(variant_register_package(&d), nullptr);
  // A refused registration must not use up a slot.
  EXPECT_EQ(g_variant_count, 0u);
}

TEST_F(VariantRegistry, SameIdTwiceUpdatesOneRecord) {
  VariantDescriptor d = desc("pkg.a");
  Variant *a = variant_register_package(&d);
  // Changing a field between the two calls shows that the second one rewrites the record rather
  // than just returning it.
  snprintf(d.display_name, sizeof d.display_name, "second");
  Variant *b = variant_register_package(&d);
  EXPECT_EQ(a, b);
  EXPECT_EQ(g_variant_count, 1u);
  EXPECT_STREQ(b->desc.display_name, "second");
}

TEST_F(VariantRegistry, CollisionWithBuiltinIsRefused) {
  Variant *bi = add_builtin("title.hard");
  snprintf(bi->desc.display_name, sizeof bi->desc.display_name, "Hard");
  VariantDescriptor d = desc("title.hard");
  snprintf(d.display_name, sizeof d.display_name, "Hijack");
  // Capturing has to start before the call that prints; GetCapturedStderr then ends it and returns
  // the text.
  testing::internal::CaptureStderr();
  EXPECT_EQ(variant_register_package(&d), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[variant] package variant 'title.hard' collides with the title's builtin variant; ignored\n");
  // The refusal must leave the built-in as it was: no added record, and its name and status
  // intact.
  EXPECT_EQ(g_variant_count, 1u);
  EXPECT_STREQ(bi->desc.display_name, "Hard");
  EXPECT_EQ(bi->status, 1u);
}

TEST_F(VariantRegistry, ThirtyThirdIdIsDropped) {
  char id[32];
  // Fills the slots in order with "pkg.0" to "pkg.31", so the number in an id is also its index in
  // g_variants.
  for (int i = 0; i < VARIANT_MAX; i++) {
    snprintf(id, sizeof id, "pkg.%d", i);
    VariantDescriptor d = desc(id);
    ASSERT_NE(variant_register_package(&d), nullptr);
  }
  VariantDescriptor d = desc("pkg.extra");
  testing::internal::CaptureStderr();
  EXPECT_EQ(variant_register_package(&d), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[variant] registry full (32); 'pkg.extra' dropped\n");
  EXPECT_EQ(g_variant_count, 32u);
  // An existing id still updates while the registry is full.
  VariantDescriptor again = desc("pkg.3");
  EXPECT_EQ(variant_register_package(&again), &g_variants[3]);
}

TEST_F(VariantRegistry, FindOrAddMatchesByIdAndNullAlwaysAppends) {
  Variant *a = add_builtin("x");
  EXPECT_EQ(variant_find_or_add("x"), a);
  // A null id matches nothing, not even the empty-id record the previous null call made, so the
  // count goes from 1 to 3.
  Variant *n1 = variant_find_or_add(nullptr);
  Variant *n2 = variant_find_or_add(nullptr);
  EXPECT_NE(n1, n2);
  EXPECT_EQ(g_variant_count, 3u);
  EXPECT_EQ(n1->status, 0u);
  EXPECT_EQ(n1->desc.id[0], 0);
}

TEST_F(VariantRegistry, UnterminatedDescriptorTextsStayInsideTheirFields) {
  VariantDescriptor d = desc("");
  // Overwrites the terminator desc() wrote, so a copy that trusted it would run on into the next
  // field.
  memset(d.id, 'i', sizeof d.id); /* no terminator anywhere */
  memset(d.display_name, 'n', sizeof d.display_name);
  Variant *v = variant_register_package(&d);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(strlen(v->desc.id), (size_t)VARIANT_TEXT - 1);
  EXPECT_EQ(strlen(v->desc.display_name), (size_t)VARIANT_TEXT - 1);
  EXPECT_EQ(variant_register_package(&d), v); /* the same truncated id finds the record */
}

TEST_F(VariantRegistry, CompactKeepsBuiltinsInOrderAndFixesTheSelection) {
  struct Case {
    const char *layout; /* B = built-in, P = package */
    int selected;       /* index before compaction, -1 = none */
    const char *kept;   /* ids kept, in order */
    int want_selected;  /* index after, -1 = none */
  } cases[] = {
      {"PPP", 1, "", -1},
      {"PPP", -1, "", -1},
      {"BPB", 1, "0 2", 0},   /* the selected package variant went: the first remains */
      {"PBPB", 3, "1 3", 1},  /* a kept selection follows its record down */
      {"PBPB", -1, "1 3", 0}, /* no selection and records left: the first */
      {"BB", 1, "0 1", 1},
  };
  for (const Case &c : cases) {
    reset_registry();
    int n = (int)strlen(c.layout);
    for (int i = 0; i < n; i++) {
      // The id is the record's position before compaction, so the ids left afterwards show which
      // records survived and in what order.
      char id[16];
      snprintf(id, sizeof id, "%d", i);
      if (c.layout[i] == 'B') {
        add_builtin(id);
      } else {
        VariantDescriptor d = desc(id);
        variant_register_package(&d);
      }
    }
    // The selection is a pointer into g_variants, not an index, so moving records down means
    // repointing it. In "PBPB" with 3 selected, record "3" moves to slot 1 and the pointer must
    // follow.
    g_variant_selected = c.selected >= 0 ? &g_variants[c.selected] : nullptr;
    variant_registry_compact();
    std::string kept;
    for (u32 i = 0; i < g_variant_count; i++) kept += (i ? " " : "") + std::string(g_variants[i].desc.id);
    EXPECT_EQ(kept, c.kept) << c.layout;
    Variant *want = c.want_selected < 0 ? nullptr : &g_variants[c.want_selected];
    EXPECT_EQ(g_variant_selected, want) << c.layout;
  }
}

} // namespace
