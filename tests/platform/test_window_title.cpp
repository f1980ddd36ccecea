// The window title in Latin-1, as WM_NAME's STRING type holds it (the UTF-8 title goes
// to _NET_WM_NAME unchanged).
#include <gtest/gtest.h>

#include <cstring>

#include "platform/window_title.h"

namespace {

TEST(WindowTitle, Latin1KeepsWhatItCanAndStandsInForTheRest) {
  struct {
    const char *utf8, *latin1;
  } cases[] = {
      {"Elvarin: Vandry \xE2\x80\x94 Launcher", "Elvarin: Vandry - Launcher"}, /* em dash */
      {"Men\xC3\xBA Espa\xC3\xB1ol", "Men\xFA Espa\xF1ol"},                    /* U+00FA, U+00F1 kept as bytes */
      {"\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x98s\xE2\x80\x99 \xE2\x80\xA6", "\"q\" 's' ..."},
      {"\xE6\x97\xA5\xF0\x9F\x8E\xAE", "??"}, /* beyond Latin-1, three and four bytes */
      {"a\xFF"
       "b\xC3",
       "a?b?"},                       /* bytes that start no sequence, a cut one */
      {"\xC0\xAF\xED\xA0\x80", "??"}, /* an overlong form and a surrogate: one each */
      {"tab\there", "tab?here"},      /* control characters are not kept */
      {"", ""},
  };
  for (const auto &c : cases) {
    char out[64];
    const int n = window_title_latin1(c.utf8, out, sizeof out);
    EXPECT_STREQ(out, c.latin1) << c.utf8;
    EXPECT_EQ(n, (int)strlen(c.latin1)) << c.utf8;
  }
  // Cut to fit, never past the buffer; a stand-in that does not fit whole is left out.
  char small[6];
  EXPECT_EQ(window_title_latin1("abcd\xE2\x80\xA6xyz", small, sizeof small), 4);
  EXPECT_STREQ(small, "abcd");
  EXPECT_EQ(window_title_latin1(nullptr, small, sizeof small), 0);
  EXPECT_STREQ(small, "");
}

} // namespace
