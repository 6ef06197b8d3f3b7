/*
 * Supplies the fixed tables behind the sync drop-downs as function-local statics, each built on
 * its first call and then handed out by const reference. Two layouts meet here: order, envLabels
 * and lfoLabels run in parallel by menu position, while randEnumLabels is indexed by sync value
 * and randOrder turns a position into that value. The two remaining random-generator lists are
 * derived by walking randOrder, so they follow its sequence on their own.
 */
#include "ui/voice/VoiceSync.h"

namespace vxsync {

namespace {
constexpr int kRandNote = 8;
} // namespace

// Position 5 holds value 2, and entry 5 of lfoLabels reads "4 Bar"; an entry moved here must move
// in both label lists too.
const std::vector<int>& order() {
  static const std::vector<int> v{0,  22, 1,  23, 24, 2,  25, 26, 3,  27, 28, 4,  29, 5,  6,  7,
                                  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 30, 20, 31, 21};
  return v;
}

const std::vector<const char*>& envLabels() {
  static const std::vector<const char*> v{
      "Free",    "\u00D78 BarD", "\u00D78 Bar",  "\u00D78 BarT",  "\u00D74 BarD", "\u00D74 Bar",  "\u00D74 BarT",
      "\u00D72 BarD", "\u00D72 Bar",  "\u00D72 BarT",  "\u00D71 BarD", "\u00D71 Bar",  "\u00D71 BarT", "\u00D71/2D",
      "\u00D71/2",  "\u00D71/2T",  "\u00D71/4D",  "\u00D71/4",   "\u00D71/4T",  "\u00D71/8D",  "\u00D71/8",
      "\u00D71/8T", "\u00D71/16D", "\u00D71/16",  "\u00D71/16T", "\u00D71/32D", "\u00D71/32",  "\u00D71/32T",
      "\u00D71/64D", "\u00D71/64",  "\u00D71/64T", "\u00D71/128"};
  return v;
}

const std::vector<const char*>& lfoLabels() {
  static const std::vector<const char*> v{"Free",   "8 BarD", "8 Bar",  "8 BarT", "4 BarD", "4 Bar",  "4 BarT", "2 BarD",
                                          "2 Bar",  "2 BarT", "1 BarD", "1 Bar",  "1 BarT", "1/2D",   "1/2",    "1/2T",
                                          "1/4D",   "1/4",    "1/4T",   "1/8D",   "1/8",    "1/8T",   "1/16D",  "1/16",
                                          "1/16T",  "1/32D",  "1/32",   "1/32T",  "1/64D",  "1/64",   "1/64T",  "1/128"};
  return v;
}

const std::vector<const char*>& randEnumLabels() {
  static const std::vector<const char*> v{
      "Free",   "1/1",    "1/2",    "1/4",    "1/8",    "1/16",   "1/4T",  "1/8T",  "Note (Global)",
      "8 Bar",  "4 Bar",  "2 Bar",  "1 Bar",  "1/2D",   "1/2T",   "1/4D",  "1/8D",  "1/16D",
      "1/16T",  "1/32D",  "1/32",   "1/32T",  "1/64",   "1/128",  "8 BarD", "8 BarT", "4 BarD",
      "4 BarT", "2 BarD", "2 BarT", "1 BarD", "1 BarT", "1/64D",  "1/64T"};
  return v;
}

const std::vector<int>& randOrder() {
  static const std::vector<int> v{0, 24, 9,  25, 26, 10, 27, 28, 11, 29, 30, 12, 31, 1,  13, 2,  14,
                                  15, 3, 6,  16, 4,  7,  17, 5,  18, 19, 20, 21, 32, 22, 33, 23, 8};
  return v;
}

const std::vector<const char*>& randMenuLabels() {
  // Each value of randOrder is an unchecked index, so it must stay within 0..33. Position 2 holds
  // value 9, which gives "8 Bar".
  static const std::vector<const char*> v = [] {
    std::vector<const char*> out;
    for (int value : randOrder()) out.push_back(randEnumLabels()[static_cast<std::size_t>(value)]);
    return out;
  }();
  return v;
}

const std::vector<const char*>& randLabels() {
  static const std::vector<const char*> v = [] {
    std::vector<const char*> out;
    // Value 8 stands last in randOrder, so the short text lands at position 33.
    for (int value : randOrder()) out.push_back(value == kRandNote ? "Note" : randEnumLabels()[static_cast<std::size_t>(value)]);
    return out;
  }();
  return v;
}

} // namespace vxsync
