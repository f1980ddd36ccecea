// Quick Mods over a fake provider table: the offer rule, the sorted list, the toggle with
// its failures, and the resource patterns (the prompt chain itself runs over a fake zenity
// in test_page_pickers.cpp).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher_lib/pages/quick_mods.h"
#include "page_probe.h"
#include "pages_fixture.h"

// A provider whose features the test sets; it records every call.
struct FakeMods {
  // The tests read and change these records in place, and feature_get hands them out by position,
  // so the provider's order is the order of this vector.
  std::vector<TolvModFeatureInfo> features;
  std::vector<std::string> calls;
  int enable_result = 1;
  std::string error;
  TolvModProvider table;

  FakeMods() {
    // Clearing the whole table first leaves callbacks that are not set below null and flags such
    // as hide_locked at 0. The context set next is the object's own address, so a copied FakeMods
    // would still answer from the original.
    memset(&table, 0, sizeof table);
    table.context = this;
    table.feature_count = [](void *c) { return (int)self(c)->features.size(); };
    // The output record is cleared before the range check, so an index below 0 or past the end
    // returns 0 together with an all-zero record, not with stale data.
    table.feature_get = [](void *c, int i, TolvModFeatureInfo *out) {
      memset(out, 0, sizeof *out);
      if (i < 0 || i >= (int)self(c)->features.size()) return 0;
      *out = self(c)->features[i];
      return 1;
    };
    // The call is recorded before the result is returned, so a call made to fail through
    // enable_result also appears in calls. Switching feature cam of package pkg off gives "enable
    // pkg/cam 0".
    table.feature_enable = [](void *c, const char *pkg, const char *feat, int on) {
      self(c)->calls.push_back(std::string("enable ") + pkg + "/" + feat + " " + std::to_string(on));
      return self(c)->enable_result;
    };
    table.error = [](void *c) { return self(c)->error.c_str(); };
  }
  // The table takes plain function pointers, so its lambdas cannot capture anything; they find
  // their object again through the context pointer.
  static FakeMods *self(void *c) { return (FakeMods *)c; }
  // The returned reference points into the vector, and the next call may move the elements. Change
  // the record straight away, or add no further feature while holding the reference. quick_mod
  // starts at 1, so a test has to clear it to keep a feature out of the list.
  TolvModFeatureInfo &feature(const char *pkg, const char *id, const char *name, const char *group = "") {
    TolvModFeatureInfo f;
    memset(&f, 0, sizeof f);
    strcpy(f.package_id, pkg);
    strcpy(f.feature_id, id);
    strcpy(f.name, name);
    strcpy(f.group, group);
    f.quick_mod = 1;
    features.push_back(f);
    return features.back();
  }
};

// The Quick Mods list over the fake provider; names() draws and reads the rows' names.
struct QuickMods : PageRun {
  FakeMods mods;
  QuickMods() : PageRun([](TolvContext *c, const TolvPageLayout *) { tolv_quick_mods(c); }) {
    ctx.mod_provider = &mods.table;
  }
  // Everything recorded as text except the heading counts as a name, so a feature called "Quick
  // Mods" would be missing from the result.
  std::vector<std::string> names() {
    draw();
    std::vector<std::string> out;
    for (const auto &it : probe_items(TOLV_PROBE_TEXT))
      if (std::string(it.label) != "Quick Mods") out.push_back(it.label);
    return out;
  }
};

TEST(QuickMods, OfferRule) {
  TolvModFeatureInfo f;
  memset(&f, 0, sizeof f);
  TolvModProvider hiding;
  memset(&hiding, 0, sizeof hiding);
  hiding.hide_locked = 1;
  EXPECT_FALSE(tolv_mod_feature_visible(nullptr, nullptr));
  EXPECT_TRUE(tolv_mod_feature_visible(nullptr, &f));
  f.locked = 1;
  EXPECT_FALSE(tolv_mod_feature_visible(nullptr, &f)) << "locked and disabled";
  f.enabled = 1;
  EXPECT_TRUE(tolv_mod_feature_visible(nullptr, &f)) << "locked and enabled";
  // The feature is still locked and enabled, which was enough to show it a moment ago; only the
  // provider's hide_locked turns the answer round.
  EXPECT_FALSE(tolv_mod_feature_visible(&hiding, &f));
}

TEST(QuickMods, ALockedEnabledFeatureIsListedAndSwitchesOffALockedDisabledOneIsNot) {
  QuickMods q;
  q.mods.feature("pkg", "cam", "Capture").locked = 1;
  // This must come before the next feature is added, because back() would then be the hidden one.
  q.mods.features.back().enabled = 1;
  q.mods.feature("pkg", "hidden", "Hidden").locked = 1;
  EXPECT_EQ(q.names(), (std::vector<std::string>{"Capture"}));
  auto box = probe_find("##enabled", TOLV_PROBE_CHECK);
  ASSERT_EQ(box.size(), 1u);
  q.click(box[0]);
  EXPECT_EQ(q.mods.calls, (std::vector<std::string>{"enable pkg/cam 0"}));
}

TEST(QuickMods, WithoutQuickModFlagsTheHeaderAndAnEmptyList) {
  QuickMods q;
  q.mods.feature("pkg", "a", "A").quick_mod = 0;
  q.draw();
  EXPECT_EQ(probe_find("Quick Mods", TOLV_PROBE_TEXT).size(), 1u);
  EXPECT_TRUE(q.names().empty());
  // Without a provider the page still draws its heading, so one recorded item is expected, not
  // none.
  q.ctx.mod_provider = nullptr;
  q.draw();
  EXPECT_EQ(g_tolv_probe.count, 1) << "the header alone";
}

TEST(QuickMods, SortedByGroupNamePackageAndFeatureElseTheProvidersOrder) {
  QuickMods q;
  // The rows are added out of order so that each key has to decide once: Zeta in group A comes
  // before Alpha in group B, so group outranks name; p1 comes before p2 by package, and f1 before
  // f2 by feature.
  q.mods.feature("p2", "f1", "Same", "G");
  q.mods.feature("p1", "f2", "Same", "G");
  q.mods.feature("p1", "f1", "Same", "G");
  q.mods.feature("p0", "f0", "Zeta", "A");
  q.mods.feature("p0", "f0", "Alpha", "B");
  std::vector<TolvModListRow> rows;
  for (int i = 0; i < (int)q.mods.features.size(); i++) rows.push_back({i, q.mods.features[i]});
  std::stable_sort(rows.begin(), rows.end(), tolv_mod_feature_order);
  std::vector<std::string> order;
  for (const auto &r : rows) order.push_back(std::string(r.info.package_id) + "/" + r.info.feature_id);
  EXPECT_EQ(order, (std::vector<std::string>{"p0/f0", "p0/f0", "p1/f1", "p1/f2", "p2/f1"}));
  EXPECT_EQ(q.names(), (std::vector<std::string>{"Zeta", "Alpha", "Same", "Same", "Same"}));
  // Equal rows keep the provider's order.
  q.mods.features.clear();
  q.mods.feature("p", "f", "Twin").enabled = 1;
  q.mods.feature("p", "f", "Twin");
  q.draw();
  auto boxes = probe_find("##enabled", TOLV_PROBE_CHECK);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_LT(boxes[0].y, boxes[1].y);
  // The twins differ only in enabled, which is not a sort key. Neither may come before the other,
  // otherwise a stable sort could not keep their order.
  TolvModListRow a{0, q.mods.features[0]}, b{1, q.mods.features[1]};
  EXPECT_FALSE(tolv_mod_feature_order(a, b));
  EXPECT_FALSE(tolv_mod_feature_order(b, a));
}

TEST(QuickMods, ToggleFailuresReportTheProvidersErrorOrTheGeneralMessage) {
  QuickMods q;
  TolvModFeatureInfo &f = q.mods.feature("pkg", "a", "A");
  q.mods.enable_result = 0;
  q.mods.error = "Package is damaged.";
  tolv_mod_feature_toggle(&q.ctx, &f, true);
  EXPECT_STREQ(q.ctx.status_message, "Package is damaged.");
  q.mods.error = "";
  tolv_mod_feature_toggle(&q.ctx, &f, true);
  EXPECT_STREQ(q.ctx.status_message, "The mod operation failed.");
  q.mods.enable_result = 1;
  // The message is emptied and enable_result is back at 1, so the text expected below can only
  // come from the refusal in this call, not from the provider or an earlier failure.
  q.ctx.status_message[0] = 0;
  q.ctx.build_busy = 1; /* the game is not ready: nothing is asked of the provider */
  size_t calls = q.mods.calls.size();
  tolv_mod_feature_toggle(&q.ctx, &f, true);
  EXPECT_EQ(q.mods.calls.size(), calls);
  EXPECT_STREQ(q.ctx.status_message, "The mod operation failed.");
  q.draw();
  EXPECT_EQ(probe_find("##enabled", TOLV_PROBE_CHECK)[0].enabled, 0) << "the list is disabled too";
}

TEST(QuickMods, PatternsAreTrimmedAndFolderFormatsAreExact) {
  TolvModResourceInfo r;
  memset(&r, 0, sizeof r);
  // Split at the commas this gives five pieces: "*.pcm", " *.msu", an empty one, "*.bin" between
  // blanks and tabs, and a last blank one. The pieces with nothing left after trimming are
  // dropped, which leaves 3.
  strcpy(r.file_patterns, "*.pcm, *.msu,, \t*.bin\t ,");
  char out[8][128];
  ASSERT_EQ(tolv_mod_resource_patterns(&r, out, 8), 3);
  EXPECT_STREQ(out[0], "*.pcm");
  EXPECT_STREQ(out[1], "*.msu") << "the blank after the comma is not part of the pattern";
  EXPECT_STREQ(out[2], "*.bin");
  // The last argument is the number of rows in out; the third pattern is left out and the count
  // returned is the number written.
  EXPECT_EQ(tolv_mod_resource_patterns(&r, out, 2), 2);
  struct {
    const char *format;
    // The comparison is case-sensitive, so "Folder" is not a folder format, and an empty format is
    // not one either.
    bool folder;
  } formats[] = {{"directory", true}, {"folder", true}, {"Folder", false}, {"file", false}, {"", false}};
  for (const auto &c : formats) {
    strcpy(r.format, c.format);
    EXPECT_EQ(tolv_mod_resource_is_folder(&r), c.folder) << c.format;
  }
}
