// One voice playing keys from several MPE member channels (Mono, Legato, or
// an oscillator set to Legato in a Poly patch): the note it sounds bends with
// the channel of the key it plays now, also when it goes back to a key still
// held after the newer one is let go.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "support/Measure.h"
#include "support/OfflineRender.h"
#include "support/ToneStages.h"

namespace {

constexpr double kRate = 48000.0;

double keyHz(int note) { return 440.0 * std::exp2((note - 69) / 12.0); }

} // namespace

// MPE's default range is 48 semitones, so a quarter bend is an octave.
// A (69) is held on channel 2; C (72) comes on channel 3, bent an octave up
// before its key; then channel 2 bends an octave down and C is let go.
TEST(MonoMpe, TheVoiceBendsWithTheChannelOfTheKeyItPlays) {
  const struct Mode {
    const char* what;
    double voiceMode, osc1Voice;
  } modes[] = {{"Mono", 1, 0}, {"Legato", 2, 0}, {"Legato layer of a Poly patch", 0, 2}};
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.what);
    testsupport::OfflineRender r{kRate, 64};
    r.idleTickEachBlock();
    ASSERT_TRUE(r.setByName("MPE", 1.0));
    ASSERT_TRUE(r.setByName("Voice Mode", m.voiceMode));
    ASSERT_TRUE(r.setByName("OSC1 Voice", m.osc1Voice));
    r.render(960);
    const std::int64_t t0 = r.position();
    const auto q = static_cast<std::int64_t>(kRate / 4);
    r.noteOn(t0, 69, 100, 1);
    r.pitchBend(t0 + q, 2, 0.25);
    r.noteOn(t0 + q + 64, 72, 100, 2);
    r.pitchBend(t0 + 2 * q, 1, -0.25);
    r.noteOff(t0 + 3 * q, 72, 2);
    const testsupport::StereoBuffer out = r.render(4 * q);
    ASSERT_TRUE(testsupport::allFinite(out.left));
    testsupport::expectToneStages(out.left, kRate, q,
                                  {{"the first key at rest", keyHz(69)},
                                   {"the new key with its own channel's bend", 2.0 * keyHz(72)},
                                   {"the first key's channel bends, the sounding note stays", 2.0 * keyHz(72)},
                                   {"back to the held key, bent by its channel", 0.5 * keyHz(69)}},
                                  3000.0);
  }
}
