// The host log: stamps, the breadcrumb ring, the length limit, the fatal record and the
// build identity.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_log.h"

namespace {

// Checks the host log through its two outputs, the text on stderr and the ring of stored messages.
// The log's state outlasts a single test, so the tests that read it back call host_log_reset
// first. The helper copies the ring oldest first, without the stamps.
std::vector<std::string> breadcrumbs() {
  std::vector<std::string> v;
  host_log_each_breadcrumb([](const HostBreadcrumb *b, void *u) { ((std::vector<std::string> *)u)->push_back(b->msg); },
                           &v);
  return v;
}

TEST(HostLog, FirstStampIsZero) {
  host_log_reset();
  testing::internal::CaptureStderr();
  host_log("first %d", 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[host +0.000s] first 1\n");
}

TEST(HostLog, RingKeepsTheLast160) {
  host_log_reset();
  testing::internal::CaptureStderr();
  for (int i = 0; i < 200; i++) host_log("message %d", i);
  testing::internal::GetCapturedStderr();
  // The write index counts all 200 messages and does not wrap at 160; messages 0 to 39 were
  // overwritten, so the oldest left is 40.
  EXPECT_EQ(host_log_write_index(), 200u);
  std::vector<std::string> v = breadcrumbs();
  ASSERT_EQ(v.size(), 160u);
  EXPECT_EQ(v.front(), "message 40");
  EXPECT_EQ(v.back(), "message 199");
}

TEST(HostLog, LongMessageIsCutTo191) {
  host_log_reset();
  std::string text(300, 'q');
  testing::internal::CaptureStderr();
  host_log("%s", text.c_str());
  std::string err = testing::internal::GetCapturedStderr();
  // The 191 limit covers the message alone: the stamp and the newline are added in full.
  EXPECT_EQ(err, "[host +0.000s] " + text.substr(0, 191) + "\n");
  EXPECT_EQ(breadcrumbs().at(0), text.substr(0, 191));
}

TEST(HostLog, FatalAndIdentity) {
  host_log_reset();
  EXPECT_FALSE(host_log_has_fatal());
  EXPECT_STREQ(host_report_game(), "unknown");
  EXPECT_STREQ(host_report_version(), "dev");
  testing::internal::CaptureStderr();
  host_log_fatal(nullptr);
  host_report_identity("Elvarin: Vandry", nullptr);
  // The temporary string dies with this statement, so the later version check also needs the log
  // to hold its own copy, cut to 63 characters.
  host_report_identity(nullptr, std::string(100, 'v').c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(host_log_has_fatal());
  EXPECT_STREQ(host_log_fatal_message(), "(null)");
  EXPECT_NE(err.find("] FATAL: (null)\n"), std::string::npos);
  EXPECT_NE(err.find("] host_report: Elvarin: Vandry dev\n"), std::string::npos);
  EXPECT_EQ(std::string(host_report_version()), std::string(63, 'v'));
}

TEST(HostLogDeathTest, FatalErrorPrintsAndExits) {
  // EXPECT_EXIT runs the call in a child process, so its exit does not end the test run.
  EXPECT_EXIT(host_fatal_error("Too many keys"), testing::ExitedWithCode(1), "Error: Too many keys\n");
}

} // namespace
