// A change of an oscillator's source while a note sounds ("OSC2 Source" say)
// fades that oscillator's own signal out and the new source in, and nothing
// else: what it feeds another oscillator as FM or ring modulator fades with
// it, so the change does not click there, and its sub oscillator plays on
// through the change at its level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "support/Measure.h"
#include "support/OfflineRender.h"

namespace {

constexpr double kRate = 48000.0;
constexpr std::int64_t kSwitchAt = 14400; // 0.3 s, on a block edge
constexpr std::size_t kFadeFrames = 96;   // 2 ms out, then 2 ms in
constexpr double kSample = 1.0;           // "Sample", none loaded: the new source is silent

struct Setting {
  const char* name;
  double value;
};

// A held sine note with the settings, `source` switched to the sample source
// at kSwitchAt (or from the start), 0.1 s on past it; the left channel.
std::vector<float> play(const std::vector<Setting>& patch, const char* source, bool fromStart = false) {
  testsupport::OfflineRender r(kRate, 64);
  EXPECT_TRUE(r.setByName("Waveform", 0.0));
  EXPECT_TRUE(r.setByName("Sustain", 100.0));
  for (const Setting& s : patch) EXPECT_TRUE(r.setByName(s.name, s.value)) << s.name;
  if (fromStart) r.setByName(source, kSample);
  r.noteOn(0, 60, 100);
  std::vector<float> out = r.render(kSwitchAt).left;
  EXPECT_TRUE(r.setByName(source, kSample)) << source;
  const std::vector<float> after = r.render(static_cast<std::int64_t>(0.1 * kRate)).left;
  out.insert(out.end(), after.begin(), after.end());
  return out;
}

TEST(SourceSwapSound, AModulatorsSourceChangeDoesNotClickInItsTarget) {
  // Oscillator 2 at level 0 is heard only as oscillator 1's FM, or as its
  // ring product with oscillator 3.
  const struct {
    const char* what;
    std::vector<Setting> patch;
  } cases[] = {
      {"FM 2>1", {{"OSC2 Wave", 0.0}, {"FM 2>1", 0.5}}},
      {"RM 2x3", {{"OSC2 Wave", 0.0}, {"OSC3 Wave", 0.0}, {"OSC3 Semi", 7.0}, {"RM 2x3", 0.5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<float> x = play(c.patch, "OSC2 Source");
    const auto at = static_cast<std::size_t>(kSwitchAt);
    const double steady = testsupport::maxStep(x, at - 4800, at);
    const double across = testsupport::maxStep(x, at - 64, at + 5 * kFadeFrames);
    // no step larger than the modulated tone makes by itself
    EXPECT_LE(across, steady);
  }
}

TEST(SourceSwapSound, TheSubOscillatorPlaysOnThroughItsOscillatorsSourceChange) {
  const std::vector<Setting> patch = {{"OSC1 Sub", 1.0}};
  const std::vector<float> swapped = play(patch, "OSC1 Source");
  const std::vector<float> subAlone = play(patch, "OSC1 Source", true);
  // The first millisecond of the fade-in: the old source is gone, the new is
  // silent, the sub should be all there is, at its level.
  const std::size_t from = static_cast<std::size_t>(kSwitchAt) + kFadeFrames, to = from + 48;
  const double db = 20.0 * std::log10(testsupport::rms(swapped, from, to) / testsupport::rms(subAlone, from, to));
  EXPECT_NEAR(db, 0.0, 0.5);
  ASSERT_GT(testsupport::rms(subAlone, from, to), 0.05);
}

} // namespace
