// Stems of exported file names: the characters a file name cannot hold, the
// ends a file manager hides, and the cut at 80 bytes between characters.
#include <gtest/gtest.h>

#include <string>

#include "io/SafeStem.h"

namespace {

// Appends whole pieces until at least the given number of bytes is reached, so it can overshoot: a
// three-byte piece asked for 100 gives 102, while 78 is met exactly by 26 pieces.
std::string times(const std::string& piece, std::size_t bytes) {
  std::string s;
  while (s.size() < bytes) s += piece;
  return s;
}

// The limit counts bytes, not characters. After "x", 26 three-byte characters end at byte 79 and
// one more would end at 82, so the stem stops at 79.
TEST(SafeStem, NamesBecomeStemsAFileSystemTakes) {
  // The control-character case adds its d separately, because \x01d would be read as one escape.
  struct Case {
    const char* what;
    std::string in, out;
  } cases[] = {
      {"forbidden characters", "a\"b*c/d:e<f>g?h\\i|j", "a_b_c_d_e_f_g_h_i_j"},
      {"control characters", std::string("a\tb\nc\x01", 6) + "d", "a_b_c_d"},
      {"trailing dots and blanks", "Kick . . ", "Kick"},
      {"nothing left", " ..", "pad"},
      {"empty", "", "pad"},
      {"80 bytes stay whole", times("a", 80), times("a", 80)},
      {"81 bytes lose the last", times("a", 81), times("a", 80)},
      {"two-byte characters", times("\xC3\xA9", 100), times("\xC3\xA9", 80)},
      {"three-byte characters stop before the split one", times("\xE2\x82\xAC", 100), times("\xE2\x82\xAC", 78)},
      {"four-byte characters", times("\xF0\x9F\x8E\xB9", 100), times("\xF0\x9F\x8E\xB9", 80)},
      {"a split character after ASCII", "x" + times("\xE3\x83\xB4", 99), "x" + times("\xE3\x83\xB4", 78)},
      {"bytes that are no characters are cut where they fall", times("\x80", 100), times("\x80", 80)},
  };
  for (const Case& c : cases) EXPECT_EQ(vxwav::safeStem(c.in), c.out) << c.what;
}

} // namespace
