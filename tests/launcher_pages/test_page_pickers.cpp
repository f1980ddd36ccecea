// The pages' pickers end to end over a fake zenity: the mod resource prompts one after the
// other, a cancel that stops them, a "Folder" format that still opens a file picker, the
// trimmed resource patterns accepting a ".msu" file, and a faded memory-card slot whose
// Browse button still picks a card.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher_lib/console_desc.h"
#include "launcher_lib/pages/quick_mods.h"
#include "launcher_lib/pages/save_panels.h"
#include "launcher_lib/save_media.h"
#include "page_probe.h"
#include "pages_fixture.h"
#include "support/fake_desktop.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

// A provider with one feature and the resources the test adds; a set path is kept.
struct Resources {
  std::vector<TolvModResourceInfo> list;
  std::vector<std::string> set;
  TolvModProvider table;
  Resources() {
    // The zeroed table leaves null the provider callbacks that are not assigned below.
    memset(&table, 0, sizeof table);
    // The callbacks reach their object through this pointer alone, so a copied Resources would
    // still read and write the original's lists. The fixture keeps its one object in place as a
    // member.
    table.context = this;
    table.feature_resource_count = [](void *c, const char *, const char *) { return (int)self(c)->list.size(); };
    // The record is cleared before the range check, so an index outside the list returns 0 and
    // leaves zeroes in *out.
    table.feature_resource_get = [](void *c, const char *, const char *, int i, TolvModResourceInfo *out) {
      memset(out, 0, sizeof *out);
      if (i < 0 || i >= (int)self(c)->list.size()) return 0;
      *out = self(c)->list[i];
      return 1;
    };
    // Logs the call as "id=path" in call order, then stores the path in the matching resource, so
    // that a later get returns it. An unknown id is still logged and answered with 1.
    table.feature_resource_set_path = [](void *c, const char *, const char *, const char *id, const char *path) {
      Resources *r = self(c);
      r->set.push_back(std::string(id) + "=" + path);
      for (auto &res : r->list)
        if (strcmp(res.id, id) == 0) snprintf(res.path, sizeof res.path, "%s", path);
      return 1;
    };
  }
  static Resources *self(void *c) { return (Resources *)c; }
  // The texts are copied without a length check and must fit the fields of TolvModResourceInfo.
  // Prompts are expected in the order of the add calls.
  void add(const char *id, const char *label, const char *patterns, const char *format = "") {
    TolvModResourceInfo r;
    memset(&r, 0, sizeof r);
    strcpy(r.id, id);
    strcpy(r.label, label);
    strcpy(r.file_patterns, patterns);
    strcpy(r.format, format);
    r.required = 1;
    list.push_back(r);
  }
};

class PagePickers : public testing::Test {
protected:
  void SetUp() override {
    dir_ = pages_test_dir("page_pickers");
    desktop_.enter((dir_ / "bin").string());
    // Zeroing has to come before the provider is set, or it would wipe the pointer again. It also
    // leaves the memory-card slots disabled.
    memset(&ctx_, 0, sizeof ctx_);
    ctx_.mod_provider = &res_.table;
  }
  void TearDown() override {
    desktop_.leave();
    fs::remove_all(dir_);
  }
  // The fake zenity (shell builtins only: PATH holds nothing else): each run appends its
  // arguments and a "--" line to runs.txt, then answers with the next of the answers
  // ("CANCEL" exits 1).
  void answers(const std::vector<std::string> &lines) {
    // Answer files are numbered from 1 because the script raises the count before it reads: the
    // first run turns 0 into 1 and opens answer1.
    for (size_t i = 0; i < lines.size(); i++)
      ASSERT_TRUE(test_file_write((dir_ / ("answer" + std::to_string(i + 1))).string(), lines[i] + "\n"));
    // A second call restarts at answer1, but runs.txt keeps growing, so a test that prompts twice
    // removes that file itself.
    ASSERT_TRUE(test_file_write((dir_ / "count").string(), "0\n"));
    std::string d = dir_.string();
    desktop_.program("zenity", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + d + "/runs.txt'\necho -- >> '" + d +
                                   "/runs.txt'\nread n < '" + d + "/count'\nn=$((n + 1))\necho $n > '" + d +
                                   "/count'\nread -r line < '" + d + "/answer'$n\n[ \"$line\" = CANCEL ] && exit 1\n"
                                   "printf '%s\\n' \"$line\"\n");
  }
  std::vector<std::string> runs() {
    // The last entry is the run being collected, and a "--" line closes it by opening an empty
    // one. The text "--title=A", "--" gives {"--title=A ", ""}, and the final pop_back drops the
    // open entry, so no runs at all give an empty list.
    std::vector<std::string> out(1);
    std::string text = test_file_read((dir_ / "runs.txt").string(), "");
    for (size_t at = 0; at < text.size();) {
      size_t nl = text.find('\n', at);
      // Without a final newline nl is npos; the huge length that results is cut by substr to the
      // rest of the text.
      std::string line = text.substr(at, nl - at);
      if (line == "--")
        out.push_back("");
      else
        out.back() += line + " ";
      at = nl == std::string::npos ? text.size() : nl + 1;
    }
    out.pop_back();
    return out;
  }
  // Creates the file that the fake picker will name, so the answered path exists on disk.
  std::string file(const std::string &name) {
    std::string p = (dir_ / name).string();
    EXPECT_TRUE(test_file_write(p, "x"));
    return p;
  }
  fs::path dir_;
  FakeDesktop desktop_;
  TolvContext ctx_;
  Resources res_;
};

} // namespace

TEST_F(PagePickers, TwoRequiredResourcesAreAskedOneAfterTheOther) {
  res_.add("track", "Music track", "*.pcm");
  res_.add("data", "MSU data", "*.msu");
  std::string pcm = file("a.pcm"), msu = file("b.msu");
  answers({pcm, msu});
  tolv_mod_resource_prompt(&ctx_, "pkg", "feat", 0);
  EXPECT_EQ(res_.set, (std::vector<std::string>{"track=" + pcm, "data=" + msu}));
  auto r = runs();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_NE(r[0].find("--title=Music track"), std::string::npos) << r[0];
  EXPECT_NE(r[1].find("--title=MSU data"), std::string::npos) << r[1];
  // One message is left after both prompts, the one for the last resource.
  EXPECT_STREQ(ctx_.status_message, "MSU data verified. Changes apply on PLAY.");
}

TEST_F(PagePickers, CancellingTheFirstResourceWritesItsLabelAndAsksNothingMore) {
  res_.add("track", "Music track", "*.pcm");
  res_.add("data", "MSU data", "*.msu");
  // A valid second answer is ready on purpose: had the prompting gone on after the cancel, the
  // path would show up in res_.set and runs() would count two.
  answers({"CANCEL", file("b.msu")});
  tolv_mod_resource_prompt(&ctx_, "pkg", "feat", 0);
  EXPECT_TRUE(res_.set.empty());
  EXPECT_EQ(runs().size(), 1u);
  EXPECT_STREQ(ctx_.status_message, "Music track not selected. Select it under Files before PLAY.");
}

TEST_F(PagePickers, AFolderFormatOpensAFolderPickerButCapitalFolderAFilePicker) {
  res_.add("dir", "Pack folder", "", "folder");
  answers({dir_.string()});
  tolv_mod_resource_prompt(&ctx_, "pkg", "feat", 0);
  auto r = runs();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NE(r[0].find("--directory"), std::string::npos) << r[0];
  res_.list.clear();
  res_.set.clear();
  // The script appends to runs.txt, so without this removal the second runs() would still hold the
  // folder prompt and its size would be 2.
  fs::remove(dir_ / "runs.txt");
  // Only the capital letter differs from the first half, which shows that the format is compared
  // with case.
  res_.add("dir", "Pack folder", "", "Folder");
  answers({file("pack.zip")});
  tolv_mod_resource_prompt(&ctx_, "pkg", "feat", 0);
  r = runs();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].find("--directory"), std::string::npos) << "a file picker: " << r[0];
  EXPECT_EQ(res_.set.size(), 1u);
}

// Patterns written with blanks after the commas are trimmed, so the second one matches.
TEST_F(PagePickers, PatternsWithBlanksAfterCommasAcceptTheSecondExtension) {
  // Split at the comma alone, the second pattern would be " *.msu" with a leading blank, which
  // "game.msu" does not match.
  res_.add("data", "MSU data", "*.pcm, *.msu");
  std::string msu = file("game.msu");
  answers({msu});
  tolv_mod_resource_prompt(&ctx_, "pkg", "feat", 0);
  EXPECT_EQ(res_.set, (std::vector<std::string>{"data=" + msu}));
}

TEST_F(PagePickers, AFadedMemoryCardSlotStillPicksACard) {
  PagesFixture f;
  // The context keeps a pointer to this local copy, so the copy must live until the last frame is
  // drawn.
  TolvConsoleDesc desc = *tolv_console_desc_find("psx");
  ctx_.console = &desc;
  std::string card = (dir_ / "card2.mcd").string();
  ASSERT_EQ(tolv_memcard_create(card.c_str()), 0);
  answers({card});
  auto draw = [&] { tolv_panel_save_draw(&ctx_, &f.layout()); };
  f.frame(draw);
  f.frame(draw);
  auto browse = probe_find("Browse", TOLV_PROBE_BUTTON);
  // One Browse button belongs to each of the two slots; index 1 is the second slot, the same index
  // as in memcard_paths below.
  ASSERT_EQ(browse.size(), 2u);
  // 102 is 0.4 of a full 255, so this confirms that the button is drawn faded before the click
  // shows that it still works.
  EXPECT_EQ(browse[1].colour & 0xFF, 102u);
  f.click(browse[1], draw);
  EXPECT_STREQ(ctx_.settings.memcard_paths[1], card.c_str());
}
