// Whether a key still sounds after its MIDI: keys, the sustain pedal, all
// notes off and a flood of messages that fills the engine's event ring,
// through the instrument's MIDI and block entries only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "support/Measure.h"
#include "support/OfflineRender.h"

namespace {

using testsupport::OfflineRender;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kKey = 67;

struct Msg {
  std::int64_t frame;
  std::uint8_t status, d1, d2;
  int repeat = 1; // the same message this many times at the same frame
};

Msg on(std::int64_t frame) { return {frame, 0x90, kKey, 100}; }
Msg off(std::int64_t frame) { return {frame, 0x80, kKey, 0}; }
Msg cc(std::int64_t frame, int controller, int value, int repeat = 1) {
  return {frame, 0xB0, static_cast<std::uint8_t>(controller), static_cast<std::uint8_t>(value), repeat};
}

TEST(HeldNotes, AKeySoundsOnlyWhileAKeyOrAPedalHoldsIt) {
  constexpr int kPedal = 64, kAllNotesOff = 123, kModWheel = 1, kSoftPedal = 67;
  // Frames past the first block, so the engine has run once.
  constexpr std::int64_t t = kBlock;
  struct Case {
    const char* name;
    std::vector<Msg> midi;
    bool sounds; // a second after the last message
  };
  const Case cases[] = {
      {"a released key stops", {on(t), off(t + 4800)}, false},
      {"the pedal holds a released key", {cc(t, kPedal, 127), on(t + 100), off(t + 4800)}, true},
      {"lifting the pedal releases it", {cc(t, kPedal, 127), on(t + 100), off(t + 4800), cc(t + 9600, kPedal, 0)}, false},
      {"all notes off stops a held key", {on(t), cc(t + 4800, kAllNotesOff, 0)}, false},
      {"the pedal held through all notes off holds a new key",
       {cc(t, kPedal, 127), cc(t + 100, kAllNotesOff, 0), on(t + 200), off(t + 200 + kBlock)}, true},
      {"and lifting it afterwards releases the key",
       {cc(t, kPedal, 127), cc(t + 100, kAllNotesOff, 0), on(t + 200), off(t + 200 + kBlock), cc(t + 9600, kPedal, 0)},
       false},
      // Within one host block: the key, enough messages to fill the ring, then
      // the key's release, which the ring no longer takes.
      {"a release past a full event ring still follows its key",
       {on(t + 5), cc(t + 6, kModWheel, 10, 500), cc(t + 7, kSoftPedal, 0, 20), off(t + 8)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OfflineRender r(kRate, kBlock);
    std::int64_t last = 0;
    for (const Msg& m : c.midi) {
      for (int i = 0; i < m.repeat; ++i) r.midi(m.frame, m.status, m.d1, m.d2);
      last = std::max(last, m.frame);
    }
    r.skip(last + static_cast<std::int64_t>(kRate)); // past the default release
    const testsupport::StereoBuffer tail = r.render(static_cast<std::int64_t>(0.2 * kRate));
    const double level = testsupport::peak(tail.left);
    if (c.sounds)
      EXPECT_GT(level, 1e-2);
    else
      EXPECT_LT(level, 1e-5);
  }
}

} // namespace
