// "Voice Mode" Legato and Mono heard through the instrument: a key pressed
// while another is held moves the sounding note to the new pitch; the
// amplitude envelope goes on where it was unless its own Retrig mode asks it
// to rise again, and the voice's filters ring on through the change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/Corvalith.h"
#include "engine/core/ModIds.h"
#include "framework/plugin/IParam.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"

namespace {

using testsupport::OfflineRender;
using testsupport::StereoBuffer;

constexpr double kRate = 48000.0;
constexpr int kAttack = 3, kDecay = 4, kSustain = 5, kVoiceMode = 236, kEnv1Retrig = 428;
constexpr int kCutoff = 22, kModel = 177, kCombFeedback = 312, kOsc1Voice = 1446;

void set(OfflineRender& r, int index, double value) { r.plug().GetParam(index)->Set(value); }
std::size_t frames(double s) { return static_cast<std::size_t>(s * kRate); }
double db(double v) { return 20.0 * std::log10(std::max(v, 1e-12)); }

// C4 held into its sustain (30 %), E4 pressed at 0.6 s while C4 stays down.
StereoBuffer legatoLine(int voiceMode, int env1Retrig, int filterModel = 0, double cutoff = 20000.0, int osc1Voice = 0) {
  OfflineRender r(kRate, 64);
  set(r, kOsc1Voice, osc1Voice);
  set(r, kModel, filterModel);
  set(r, kCutoff, cutoff);
  set(r, kCombFeedback, 0.9);
  set(r, 310, 0.0); // Uni Drift
  set(r, kAttack, 5.0);
  set(r, kDecay, 100.0);
  set(r, kSustain, 30.0);
  set(r, kVoiceMode, voiceMode);
  set(r, kEnv1Retrig, env1Retrig);
  r.noteOn(0, 60);
  r.noteOn(static_cast<std::int64_t>(frames(0.6)), 64);
  return r.render(static_cast<std::int64_t>(frames(1.0)));
}

TEST(LegatoEnvelope, ALegatoNoteMovesThePitchAndLeavesTheEnvelopeWhereItWas) {
  const StereoBuffer out = legatoLine(2, 1); // Legato, "Env1 Retrig" Legato
  const double before = testsupport::rms(out.left, frames(0.45), frames(0.6));
  // The envelope's attack and decay would take the level up by 10 dB and
  // back in the first 0.1 s.
  const double after = testsupport::rms(out.left, frames(0.6), frames(0.7));
  EXPECT_NEAR(db(after / before), 0.0, 1.0);
  const double f = testsupport::fundamentalByPhase(out.left, kRate, 200.0, 400.0, frames(0.8), frames(0.15));
  EXPECT_NEAR(1200.0 * std::log2(f / 329.63), 0.0, 10.0) << "E4 sounds";
}

// The envelope in its "Retrig" mode, the default, rises again from where it
// is on a legato note, as it does in Mono.
TEST(LegatoEnvelope, AnEnvelopeInRetrigModeRisesAgainOnALegatoNote) {
  for (const int mode : {1, 2}) {
    SCOPED_TRACE(mode == 1 ? "Mono" : "Legato");
    const StereoBuffer out = legatoLine(mode, 0);
    const double before = testsupport::rms(out.left, frames(0.45), frames(0.6));
    const double peak = testsupport::rms(out.left, frames(0.6), frames(0.625));
    EXPECT_GT(db(peak / before), 6.0);
  }
}

// A new key in Mono moves the sounding voice on as a legato note does, here
// with the amplitude envelope in its Legato mode: the filter keeps its state,
// so a comb or formant filter rings on instead of restarting its loop or its
// bands from silence. The same holds for the voice of an oscillator set to
// "Mono" in a Poly patch against one set to "Legato".
TEST(LegatoEnvelope, AMonoNoteKeepsTheFilterRinging) {
  struct Case {
    const char* name;
    int model;
    double cutoff;
    bool layer;
  };
  for (const Case& c : {Case{"Comb", 2, 200.0, false}, Case{"Formant", 3, 2000.0, false},
                        Case{"Formant, OSC1 Voice", 3, 2000.0, true}}) {
    SCOPED_TRACE(c.name);
    const StereoBuffer mono = c.layer ? legatoLine(0, 1, c.model, c.cutoff, 1) : legatoLine(1, 1, c.model, c.cutoff);
    const StereoBuffer legato = c.layer ? legatoLine(0, 1, c.model, c.cutoff, 2) : legatoLine(2, 1, c.model, c.cutoff);
    const std::size_t onset = frames(0.6);
    std::vector<float> diff(mono.left.size());
    for (std::size_t i = 0; i < diff.size(); ++i) diff[i] = mono.left[i] - legato.left[i];
    const double level = testsupport::rms(legato.left, onset, onset + frames(0.02));
    ASSERT_GT(level, 1e-3);
    EXPECT_LT(db(testsupport::rms(diff, onset, onset + frames(0.02)) / level), -30.0)
        << "the 20 ms after the key differ from the legato move";
  }
}

// In Mono a key the voice does not move to (Highest keeps E4 when D4 comes)
// leaves the global envelopes where they are: ENV 2, routed to "Master Tune",
// has swept back to rest and the pitch stays on E4, with no sweep up again.
// A key the voice takes starts the sweep as before.
TEST(LegatoEnvelope, AKeyTheMonoVoiceDoesNotTakeStartsNoGlobalEnvelope) {
  constexpr int kNotePriority = 279, kEnv2Attack = 77, kEnv2Decay = 79, kEnv2Sustain = 80;
  struct Case {
    const char* what;
    int second;
    bool sweeps;
  };
  for (const Case& c : {Case{"a lower key stays unplayed", 62, false}, Case{"a higher key is played", 67, true}}) {
    SCOPED_TRACE(c.what);
    OfflineRender r(kRate, 64);
    set(r, 310, 0.0); // Uni Drift
    set(r, kVoiceMode, 1);
    set(r, kNotePriority, 0); // Highest
    set(r, kEnv2Attack, 0.5);
    set(r, kEnv2Decay, 60.0);
    set(r, kEnv2Sustain, 0.0);
    ASSERT_GE(r.plug().addExtraModSlot(vxnode::modsrc::kEnv2, vxnode::moddst::kMasterTune, 1.0f), 0);
    r.noteOn(0, 64);
    r.noteOn(static_cast<std::int64_t>(frames(0.6)), c.second);
    const StereoBuffer out = r.render(static_cast<std::int64_t>(frames(0.8)));
    // Against the pitch the first key settled on, moved to the second key's
    // by equal temperament when that one plays.
    const double settled = testsupport::fundamentalByPhase(out.left, kRate, 200.0, 500.0, frames(0.4), frames(0.18));
    const double reference = c.sweeps ? settled * std::exp2((c.second - 64) / 12.0) : settled;
    const auto [low, high] = testsupport::pitchRangeCents(out.left, kRate, frames(0.62), frames(0.66), reference);
    if (c.sweeps) {
      EXPECT_GT(high, 20.0) << "the new note sweeps down from above";
    } else {
      EXPECT_NEAR(low, 0.0, 5.0);
      EXPECT_NEAR(high, 0.0, 5.0);
    }
  }
}

// A global envelope in its Legato mode is not started again by a key that
// joins a held one: ENV 2 (and likewise ENV 3 and ENV 4, whose switches sit
// in the other parameter block) on "Master Tune" has swept back to rest
// under E4, and the move to G4 leaves it there. In its Retrig mode it sweeps
// again.
TEST(LegatoEnvelope, AGlobalEnvelopeInLegatoModeRunsOnUnderAJoiningKey) {
  struct Env {
    const char* name;
    int source, attack, decay, sustain, retrig;
  };
  const Env envs[] = {
      {"ENV 2", vxnode::modsrc::kEnv2, 77, 79, 80, 429},
      {"ENV 3", vxnode::modsrc::kEnv3, 84, 86, 87, 430},
      {"ENV 4", vxnode::modsrc::kEnv4, 517, 519, 520, 528},
  };
  for (const Env& e : envs) {
    for (const bool legato : {false, true}) {
      SCOPED_TRACE(testing::Message() << e.name << (legato ? ", Legato" : ", Retrig"));
      OfflineRender r(kRate, 64);
      set(r, 310, 0.0); // Uni Drift
      set(r, kVoiceMode, 2);
      set(r, e.attack, 0.5);
      set(r, e.decay, 60.0);
      set(r, e.sustain, 0.0);
      set(r, e.retrig, legato ? 1.0 : 0.0);
      ASSERT_GE(r.plug().addExtraModSlot(e.source, vxnode::moddst::kMasterTune, 1.0f), 0);
      r.noteOn(0, 64);
      r.noteOn(static_cast<std::int64_t>(frames(0.6)), 67);
      const StereoBuffer out = r.render(static_cast<std::int64_t>(frames(0.8)));
      const double settled = testsupport::fundamentalByPhase(out.left, kRate, 200.0, 500.0, frames(0.4), frames(0.18));
      const auto [low, high] =
          testsupport::pitchRangeCents(out.left, kRate, frames(0.62), frames(0.66), settled * std::exp2(3.0 / 12.0));
      if (legato) {
        EXPECT_NEAR(low, 0.0, 5.0);
        EXPECT_NEAR(high, 0.0, 5.0);
      } else {
        EXPECT_GT(high, 20.0) << "the joining key sweeps down from above";
      }
    }
  }
}

} // namespace
