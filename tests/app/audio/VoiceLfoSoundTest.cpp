// A voice's LFO starts each note where its settings say, heard through a
// route to the voice's pitch: a slow sine LFO at a quarter of its cycle sits
// at its peak, which a quarter-depth route turns into an octave up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "app/Corvalith.h"
#include "support/OfflineRender.h"

namespace {

constexpr double kRate = 48000.0;

struct LfoParams {
  std::uint8_t source;
  int rate, mode, phase, retrig;
};
constexpr LfoParams kLfo1{1, 28, 1005, 925, 921};
constexpr LfoParams kLfo5{52, 1213, 1223, 1219, 1218};

// An LFO restarted by every note, at a rate, in a mode, from a phase.
void setRetriggered(Corvalith& plug, const LfoParams& lfo, double hz, int mode, double phase) {
  plug.GetParam(lfo.rate)->Set(hz);
  plug.GetParam(lfo.mode)->Set(mode);
  plug.GetParam(lfo.phase)->Set(phase);
  plug.GetParam(lfo.retrig)->Set(1.0);
}

TEST(VoiceLfoSound, ANoteStartsItsLfoAtTheLfoPhase) {
  constexpr std::uint16_t kPitchDest = 1;
  constexpr int kLoop = 0, kOneShot = 1;
  struct Case {
    const char* what;
    LfoParams lfo;
    int mode;
    double phase;
    double hz;
  };
  const Case cases[] = {
      {"LFO 1 one-shot at a quarter", kLfo1, kOneShot, 0.25, 880.0},
      {"LFO 1 one-shot at the start", kLfo1, kOneShot, 0.0, 440.0},
      {"LFO 5 one-shot at a quarter", kLfo5, kOneShot, 0.25, 880.0},
      {"LFO 1 looping, retriggered, at a quarter", kLfo1, kLoop, 0.25, 880.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::OfflineRender r(kRate, 64);
    Corvalith& plug = r.plug();
    setRetriggered(plug, c.lfo, 0.05, c.mode, c.phase);
    plug.addExtraModSlot(c.lfo.source, kPitchDest, 0.25f);
    r.noteOn(0, 69);
    // The note's first tenth of a second: the LFO moves 0.5 % of its cycle.
    const auto tenth = static_cast<std::size_t>(kRate / 10);
    const testsupport::StereoBuffer out = r.render(static_cast<std::int64_t>(tenth));
    ASSERT_GT(testsupport::rms(out.left), 1e-3) << "the note sounds";
    EXPECT_NEAR(testsupport::dominantFrequency(out.left, kRate, 300.0, 1200.0, 0, tenth), c.hz, 8.0);
  }
}

// With the LFO's output smoothed, a new note still starts at its own LFO
// value: the smoothing does not glide it from where the last note's LFO
// stood. The first note ends at the LFO's peak (an octave up); the next
// one starts at phase 0, so at the note's pitch.
TEST(VoiceLfoSound, ASmoothedLfoStartsEachNoteAtItsOwnValue) {
  constexpr std::uint16_t kPitchDest = 1;
  constexpr int kOneShot = 1, kLfo1Smooth = 929;
  testsupport::OfflineRender r(kRate, 64);
  Corvalith& plug = r.plug();
  setRetriggered(plug, kLfo1, 0.05, kOneShot, 0.25);
  plug.GetParam(kLfo1Smooth)->Set(0.7); // about 0.9 s
  plug.addExtraModSlot(kLfo1.source, kPitchDest, 0.25f);
  const auto tenth = static_cast<std::size_t>(kRate / 10);
  r.noteOn(0, 69);
  const testsupport::StereoBuffer first = r.render(static_cast<std::int64_t>(tenth));
  ASSERT_NEAR(testsupport::dominantFrequency(first.left, kRate, 300.0, 1200.0, 0, tenth), 880.0, 8.0);
  r.noteOff(0, 69);
  r.render(static_cast<std::int64_t>(2 * kRate));
  plug.GetParam(kLfo1.phase)->Set(0.0);
  r.noteOn(0, 69);
  const testsupport::StereoBuffer next = r.render(static_cast<std::int64_t>(tenth));
  ASSERT_GT(testsupport::rms(next.left), 1e-3) << "the note sounds";
  EXPECT_NEAR(testsupport::dominantFrequency(next.left, kRate, 300.0, 1200.0, 0, tenth), 440.0, 8.0);
}

// A random LFO of the voices draws from each voice's own seed: two notes
// struck together under a sample-and-hold route to the pitch each take a
// value of their own, so the octave between them does not stay an octave.
// Drawn from one seed for every voice, both would move by the same amount.
TEST(VoiceLfoSound, NotesStruckTogetherHoldRandomValuesOfTheirOwn) {
  constexpr std::uint16_t kPitchDest = 1;
  constexpr int kLoop = 0, kLfo1Shape = 198, kSampleHold = 4;
  testsupport::OfflineRender r(kRate, 64);
  Corvalith& plug = r.plug();
  plug.GetParam(kLfo1Shape)->Set(kSampleHold);
  plug.GetParam(kLfo1.rate)->Set(0.05);
  plug.GetParam(kLfo1.mode)->Set(kLoop);
  plug.GetParam(kLfo1.retrig)->Set(1.0);
  // A twentieth of the depth: the held value moves a note by at most 2.4 semitones.
  plug.addExtraModSlot(kLfo1.source, kPitchDest, 0.05f);
  r.noteOn(0, 57);
  r.noteOn(0, 69);
  const auto fifth = static_cast<std::size_t>(kRate / 5);
  const testsupport::StereoBuffer out = r.render(static_cast<std::int64_t>(fifth));
  ASSERT_GT(testsupport::rms(out.left), 1e-3) << "the notes sound";
  const std::size_t from = fifth / 4, span = fifth - from;
  const double low = testsupport::dominantFrequency(out.left, kRate, 150.0, 300.0, from, span);
  const double high = testsupport::dominantFrequency(out.left, kRate, 330.0, 660.0, from, span);
  const double offOctave = 1200.0 * std::log2(high / low) - 1200.0;
  EXPECT_GT(std::fabs(offOctave), 20.0) << low << " Hz and " << high << " Hz";
}


// A one-shot LFO whose "Transport" switch is on follows no transport while
// none plays (the standalone's case): it runs its one cycle and holds, as it
// does with the switch off, rather than looping on. A 2 Hz sine from phase
// 0 ends at 0 after half a second; looping, as it does locked to a playing
// transport, it stands at its peak, an octave up, a little after 1.1 s.
TEST(VoiceLfoSound, AOneShotLfoRunsOnceWhileNoTransportPlays) {
  constexpr std::uint16_t kPitchDest = 1;
  constexpr int kOneShot = 1, kLfo1Transport = 1110;
  struct Case {
    const char* what;
    bool transport, hostPlays;
    double hz;
  };
  const Case cases[] = {
      {"switch off", false, false, 440.0},
      {"switch on, no transport", true, false, 440.0},
      {"switch on, a transport playing", true, true, 880.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::OfflineRender r(kRate, 64);
    Corvalith& plug = r.plug();
    setRetriggered(plug, kLfo1, 2.0, kOneShot, 0.0);
    plug.GetParam(kLfo1Transport)->Set(c.transport ? 1.0 : 0.0);
    plug.addExtraModSlot(kLfo1.source, kPitchDest, 0.25f);
    if (c.hostPlays) r.hostPlaysFrom(0.0);
    r.noteOn(0, 69);
    const testsupport::StereoBuffer out = r.render(static_cast<std::int64_t>(1.2 * kRate));
    const auto from = static_cast<std::size_t>(1.1 * kRate), span = static_cast<std::size_t>(0.05 * kRate);
    ASSERT_GT(testsupport::rms(out.left), 1e-3) << "the note sounds";
    EXPECT_NEAR(testsupport::dominantFrequency(out.left, kRate, 300.0, 1200.0, from, span), c.hz, 12.0);
  }
}

} // namespace
