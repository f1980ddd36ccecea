// Folder trees: removal never follows a link out of the tree, links are found, and a
// staged folder replaces another whole.
#include "platform/file_tree.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/test_files.h"

#ifndef MORVEK_TEST_OUT_DIR
#define MORVEK_TEST_OUT_DIR "."
#endif

namespace {

// Each test builds small trees under a folder of its own, runs the platform calls on them and then
// looks at what is left on disk. The folder name carries the test name and the process id, so
// tests running at the same time do not share one. The helpers take paths relative to that folder,
// while the platform calls are given the full path.
class FileTreeTest : public testing::Test {
protected:
  void SetUp() override {
    dir_ = std::string(MORVEK_TEST_OUT_DIR) + "/tree_" +
           testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + std::to_string(getpid());
    // Clears what an earlier run with the same process id may have left; an absent folder is no
    // error here.
    platform_remove_tree(dir_.c_str());
    ASSERT_EQ(platform_make_dirs(dir_.c_str()), 1);
  }
  void TearDown() override {
    // A failed test keeps its folder for inspection.
    if (!HasFailure()) platform_remove_tree(dir_.c_str());
  }
  void file(const std::string &rel, const std::string &text) {
    const std::string path = dir_ + "/" + rel;
    // Makes the parents first: for "tree/a/b/c/deep.txt" everything up to the last slash, for
    // "f.txt" just dir_.
    platform_make_dirs(path.substr(0, path.rfind('/')).c_str());
    ASSERT_TRUE(test_file_write(path, text)) << path;
  }
  bool exists(const std::string &rel) {
    struct stat st;
    // lstat looks at the link itself, so a dangling link still counts as existing.
    return lstat((dir_ + "/" + rel).c_str(), &st) == 0;
  }
  std::string dir_;
};

TEST_F(FileTreeTest, RemovalNeverFollowsLinks) {
  file("outside/keep.txt", "keep");
  file("tree/a/b/c/deep.txt", "x");
  for (int i = 0; i < 300; i++) file("tree/many/f" + std::to_string(i), "x");
  ASSERT_EQ(symlink((dir_ + "/outside").c_str(), (dir_ + "/tree/a/link_dir").c_str()), 0);
  ASSERT_EQ(symlink((dir_ + "/outside/keep.txt").c_str(), (dir_ + "/tree/link_file").c_str()), 0);
  ASSERT_EQ(symlink("/nonexistent", (dir_ + "/tree/dangling").c_str()), 0);
  char found[1024];
  EXPECT_EQ(platform_tree_has_link((dir_ + "/tree").c_str(), found, sizeof found), 1);
  // The tree holds three links and any of them may be met first, so only the start of the reported
  // path is checked.
  EXPECT_EQ(std::string(found).rfind(dir_ + "/tree/", 0), 0u) << found;
  EXPECT_EQ(platform_remove_tree((dir_ + "/tree").c_str()), 1);
  EXPECT_FALSE(exists("tree"));
  EXPECT_EQ(test_file_read(dir_ + "/outside/keep.txt"), "keep");
  EXPECT_EQ(platform_remove_tree((dir_ + "/tree").c_str()), 1); /* already gone */
  EXPECT_EQ(platform_tree_has_link((dir_ + "/outside").c_str(), found, sizeof found), 0);
  // The buffer still held the earlier link's path, so this shows that a search without a find
  // empties it.
  EXPECT_STREQ(found, "");
  // A link given as the tree is removed itself.
  ASSERT_EQ(symlink((dir_ + "/outside").c_str(), (dir_ + "/top_link").c_str()), 0);
  EXPECT_EQ(platform_remove_tree((dir_ + "/top_link").c_str()), 1);
  EXPECT_FALSE(exists("top_link"));
  EXPECT_TRUE(exists("outside/keep.txt"));
}

TEST_F(FileTreeTest, ReplaceSwapsTheStagedFolderIn) {
  file("staged/new.txt", "new");
  EXPECT_EQ(platform_replace_dir((dir_ + "/staged").c_str(), (dir_ + "/target").c_str(), (dir_ + "/.old").c_str()),
            1);
  EXPECT_EQ(test_file_read(dir_ + "/target/new.txt"), "new");
  // The first swap moved the staged folder away, so it is built again, this time with a target
  // already in place.
  file("staged/newer.txt", "newer");
  EXPECT_EQ(platform_replace_dir((dir_ + "/staged").c_str(), (dir_ + "/target").c_str(), (dir_ + "/.old").c_str()),
            1);
  EXPECT_EQ(test_file_read(dir_ + "/target/newer.txt"), "newer");
  EXPECT_FALSE(exists("target/new.txt"));
  EXPECT_FALSE(exists("staged"));
  EXPECT_FALSE(exists(".old"));
  // With nothing staged the call must fail before the existing target is lost.
  EXPECT_EQ(platform_replace_dir((dir_ + "/missing").c_str(), (dir_ + "/target").c_str(), (dir_ + "/.old").c_str()),
            0);
  EXPECT_TRUE(exists("target/newer.txt"));
}

TEST_F(FileTreeTest, RemoveFileLeavesFolders) {
  file("f.txt", "x");
  EXPECT_EQ(platform_remove_file((dir_ + "/f.txt").c_str()), 1);
  EXPECT_EQ(platform_remove_file((dir_ + "/f.txt").c_str()), 1);
  EXPECT_EQ(platform_remove_file(dir_.c_str()), 0);
  EXPECT_TRUE(exists(""));
}

} // namespace
