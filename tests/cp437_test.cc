#include "text/cp437.h"

#include <gtest/gtest.h>

namespace zelmor {
namespace {

// The host's UTF-8 becomes the CP437 bytes it stands for; anything that is not UTF-8, or that
// CP437 cannot show, is left as the host gave it.
TEST(HostTextToCp437, OnlyWellFormedUtf8OfCharactersCp437HasIsConverted) {
  const struct {
    const char* what;
    std::string host;
    std::string cp437;
  } cases[] = {
      {"ASCII", "JOHN DOE", "JOHN DOE"},
      {"two-byte forms", "CAF\xC3\x89 \xC3\xA0", "CAF\x90 \x85"},
      {"three-byte forms", "\xE2\x94\x80\xE2\x96\x92", "\xC4\xB1"},
      {"a character CP437 lacks", "\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"a cut form", "A\xC3", "A\xC3"},
      {"a lone continuation byte", "A\x85", "A\x85"},
      {"an overlong three-byte form of \xC3\xA0", "\xE0\x83\xA0", "\xE0\x83\xA0"},
      {"an overlong four-byte form of \xC3\xA0", "\xF0\x80\x83\xA0", "\xF0\x80\x83\xA0"},
      {"an overlong two-byte form", "\xC1\xA1", "\xC1\xA1"},
      {"a lead byte beyond UTF-8", "\xF8\x80\x83\xA0", "\xF8\x80\x83\xA0"},
  };
  for (const auto& c : cases) EXPECT_EQ(HostTextToCp437(c.host), c.cp437) << c.what;
}

}  // namespace
}  // namespace zelmor
