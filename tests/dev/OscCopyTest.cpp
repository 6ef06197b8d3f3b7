#include <gtest/gtest.h>

#include "dev/OscCopy.h"

namespace {

TEST(OscCopyText, ReadsTwoNumbersAndTheUndoRedoSuffix) {
  const struct {
    const char* text;
    bool ok;
    int from, to;
    bool undo, redo;
  } cases[] = {
      {"1:2", true, 1, 2, false, false},   {"1:2:u", true, 1, 2, true, false}, {"1:2:ur", true, 1, 2, true, true},
      {"3:1:r", true, 3, 1, false, false}, {"0:2", true, 0, 2, false, false},  {"-1:2:uX", true, -1, 2, true, false},
      {"1:2u", true, 1, 2, false, false},  {"1", false, 0, 0, false, false},   {"1:", false, 0, 0, false, false},
      {":2", false, 0, 0, false, false},   {"a:b", false, 0, 0, false, false}, {"", false, 0, 0, false, false},
  };
  for (const auto& k : cases) {
    vxdev::OscCopyText t;
    t.from = 77;
    EXPECT_EQ(vxdev::parseOscCopyText(k.text, t), k.ok) << k.text;
    if (!k.ok) {
      EXPECT_EQ(t.from, 77) << k.text;
      continue;
    }
    EXPECT_EQ(t.from, k.from) << k.text;
    EXPECT_EQ(t.to, k.to) << k.text;
    EXPECT_EQ(t.undo, k.undo) << k.text;
    EXPECT_EQ(t.redo, k.redo) << k.text;
  }
}

} // namespace
