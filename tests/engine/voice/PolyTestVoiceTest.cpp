// A voice's own note set-up: frequency with tuning, chords and drones, glide
// start and glide steps, unison start phases and jitter.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/core/TestParams.h"
#include "engine/voice/PolyTestVoice.h"

using vxnode::PolyTestVoice;
using vxnode::TestParams;
using vxnode::Voice;

namespace {
struct VoiceRig {
  std::unique_ptr<TestParams> params = std::make_unique<TestParams>();
  vxnode::LastNoteRecord lastNote;
  PolyTestVoice voice;
  VoiceRig() {
    voice.setParams(params.get());
    voice.setLastNoteRecord(&lastNote);
    voice.setGlobalVoiceIdx(3);
    voice.prepare(48000.0, 64);
  }
};
} // namespace

TEST(VoiceNote, FrequencyFromTheKeyTuningChordsAndDrones) {
  struct Case {
    const char* what;
    int note;
    float hz;
  };
  const Case cases[] = {{"A4", 69, 440.0f}, {"middle C", 60, 261.6256f}, {"432 Hz tuning", 69, 432.0f},
                        {"chord residue +14 cents", 64, 329.6276f * std::exp2(14.0f / 1200.0f)},
                        {"drone slot 3 at 285 Hz", 3, 285.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VoiceRig rig;
    vxnode::VoicePatch& vp = rig.params->voice;
    if (c.hz == 432.0f) {
      vp.tuningActive = 1;
      for (int n = 0; n < 128; ++n) vp.tuningHz[static_cast<std::size_t>(n)] = 440.0f * std::exp2((n - 69) / 12.0f);
      vp.tuningHz[69] = 432.0f;
    }
    vp.chordDetuneOn[64] = 1;
    vp.chordCents[64] = 14.0f;
    vp.droneOn[3] = 1;
    vp.droneHz[3] = 285.0f;
    rig.voice.noteOn(c.note, 0.8f);
    EXPECT_NEAR(rig.voice.glideTargetHz(), c.hz, c.hz * 1e-5f);
    EXPECT_NEAR(rig.voice.pitch(), 12.0f * std::log2(c.hz / 440.0f) + 69.0f, 1e-3f);
    EXPECT_EQ(rig.voice.droneFrequency(), c.note == 3);
    EXPECT_EQ(rig.voice.phase, Voice::Attack);
    // An ordinary voice records the last note; a drone voice would not.
    EXPECT_NEAR(rig.lastNote.lastNoteHz, c.hz, c.hz * 1e-5f);
  }
}

TEST(VoiceNote, GlideStartsFromTheLastNoteOnlyWhenAllowed) {
  for (int force : {0, 1}) {
    SCOPED_TRACE(force ? "Glide Force Always" : "Glide Force Legato");
    VoiceRig rig;
    rig.params->glideForce = force;
    rig.params->glideMs = 100.0f;
    PolyTestVoice other;
    other.setParams(rig.params.get());
    other.setLastNoteRecord(&rig.lastNote);
    other.prepare(48000.0, 64);
    other.noteOn(57, 0.8f); // 220 Hz
    rig.voice.noteOn(69, 0.8f);
    for (int o = 0; o < PolyTestVoice::kOscs; ++o)
      EXPECT_NEAR(rig.voice.glideHz(o), force ? 220.0f : 440.0f, 1e-3f);
  }
}

TEST(VoiceNote, LinearGlideMovesInTheLogDomain) {
  // From the last note at 200 Hz to a note tuned to 3200 Hz: four octaves.
  VoiceRig glide;
  glide.params->glideForce = 1;
  glide.params->glideMs = 100.0f;
  glide.lastNote.glideSourceHz = 200.0f;
  glide.lastNote.lastNoteHz = 200.0f;
  glide.params->voice.tuningActive = 1;
  glide.params->voice.tuningHz[69] = 3200.0f;
  glide.voice.noteOn(69, 0.8f);
  ASSERT_NEAR(glide.voice.glideTargetHz(), 3200.0f, 1e-2f);
  ASSERT_NEAR(glide.voice.glideHz(0), 200.0f, 1e-3f);
  const float glideMs = 100.0f;
  const double tau = glideMs * 0.001 * 48000.0 / 4.605;
  const double k = 1.0 - std::exp(-64.0 / tau);
  EXPECT_NEAR(glide.voice.stepGlide_(0, glideMs, 64, false), -4800.0f, 0.01f)
      << "a call that does not advance leaves the glide where it is";
  const float cents = glide.voice.stepGlide_(0, glideMs, 64, true);
  EXPECT_NEAR(glide.voice.glideHz(0), 200.0 * std::pow(16.0, k), 0.05);
  EXPECT_NEAR(cents, -4800.0 * (1.0 - k), 0.05);
  for (int b = 0; b < 400; ++b) glide.voice.stepGlide_(0, glideMs, 64, true);
  EXPECT_NEAR(glide.voice.glideHz(0), 3200.0f, 0.05f);
  // Without a glide time the oscillator sits on the target.
  EXPECT_EQ(glide.voice.stepGlide_(1, 0.0f, 64, true), 0.0f);
  EXPECT_EQ(glide.voice.glideHz(1), 3200.0f);
}

TEST(VoiceNote, UnisonStartPhasesFollowTheSeedsStackAndRandomAmount) {
  const float jitter[16] = {0.5f, 0.25f, 0.75f, 0.125f};
  float out[16];
  // Four sub-voices, no stack phase, no random amount, start phase 0.25.
  PolyTestVoice::unisonStartPhases(4, 0.25f, 0.0f, 0.0f, jitter, out);
  EXPECT_NEAR(out[0], 0.25f, 1e-6f);
  EXPECT_NEAR(out[1], 0.506701f, 1e-6f);
  EXPECT_NEAR(out[2], 0.173271f, 1e-6f);
  EXPECT_NEAR(out[3], 0.085892f, 1e-6f);
  // A full stack phase fans them evenly over half a cycle at s = 1.
  PolyTestVoice::unisonStartPhases(4, 0.0f, 0.0f, 1.0f, jitter, out);
  EXPECT_NEAR(out[1], 0.125f, 1e-6f);
  EXPECT_NEAR(out[3], 0.375f, 1e-6f);
  // A full random amount takes the jitter alone; one sub-voice too.
  PolyTestVoice::unisonStartPhases(4, 0.0f, 1.0f, 0.0f, jitter, out);
  EXPECT_NEAR(out[2], 0.75f, 1e-6f);
  PolyTestVoice::unisonStartPhases(1, 0.9f, 1.0f, 0.0f, jitter, out);
  EXPECT_NEAR(out[0], 0.4f, 1e-6f);
}

TEST(VoiceNote, JitterIsDrawnAfreshForEveryNote) {
  VoiceRig a, b;
  a.voice.noteOn(60, 0.8f);
  const float first = a.voice.jitter(0, 0);
  a.voice.noteOn(60, 0.8f);
  EXPECT_NE(a.voice.jitter(0, 0), first) << "a new note serial draws new values";
  b.voice.noteOn(60, 0.8f);
  for (int k = 0; k < 16; ++k) {
    EXPECT_GE(b.voice.jitter(2, k), 0.0f);
    EXPECT_LE(b.voice.jitter(2, k), 1.0f);
  }
}

TEST(VoiceNote, LegatoOnASilentVoiceStartsAPlainNote) {
  VoiceRig rig;
  rig.voice.noteOnLegato(60, 0.0f);
  EXPECT_EQ(rig.voice.phase, Voice::Attack);
  EXPECT_FLOAT_EQ(rig.voice.velocity(), 0.75f);
  // Unbound to a lane, a release has no tail: the voice is free at once.
  rig.voice.noteOff(0.5f);
  EXPECT_EQ(rig.voice.phase, Voice::Finished);
  EXPECT_EQ(rig.voice.stealLevel(), 0.0f);
}
