// Voices on their core lanes inside a prepared engine: what a note asks of
// its lane, the end of a voice, fast release, legato envelope carry-over and
// the patch values that reach the core.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/library/WavetableBank.h"
#include "engine/runtime/DspCoreRuntime.h"
#include "engine/core/FpuMode.h"
#include "support/AllocCounter.h"
#include "support/Measure.h"

using vxnode::DspCoreRuntime;
using vxnode::PolyTestVoice;
using vxnode::PolyVoiceCore;
using vxnode::Voice;
using vxnode::CoreOscState;

namespace {
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;

struct Engine {
  DspCoreRuntime dsp;
  std::vector<float> l = std::vector<float>(kBlock), r = std::vector<float>(kBlock);
  Engine() { dsp.prepare(kRate, kBlock); }
  vxnode::TestParams& p() { return dsp.params(); }
  vxnode::VoicePatch& vp() { return dsp.params().voice; }
  void note(int n) {
    vxnode::AudioThreadScope audio;
    dsp.noteOn(n, 0.8f, 1);
  }
  void release(int n) {
    vxnode::AudioThreadScope audio;
    dsp.noteOff(n, 1, 0.5f);
  }
  void blocks(int count) {
    vxnode::AudioThreadScope audio;
    for (int i = 0; i < count; ++i) dsp.renderReplace(l.data(), r.data(), kBlock);
  }
  // Renders count blocks, appending each block's left output to out.
  void record(int count, std::vector<float>& out) {
    for (int i = 0; i < count; ++i) {
      blocks(1);
      out.insert(out.end(), l.begin(), l.end());
    }
  }
  PolyTestVoice* voiceOf(int n) {
    for (int i = 0; i < dsp.voices().voiceCount(); ++i) {
      PolyTestVoice& v = dsp.voices().voice(i);
      if (v.sounding() && v.note() == n && v.layerId == 0) return &v;
    }
    return nullptr;
  }
};
} // namespace

TEST(VoiceLane, NotesAskTheCoreForTheirTunedFrequency) {
  struct Case {
    const char* what;
    int note;
    float tableHz; // 0: equal temperament
    float hz;
  };
  const Case cases[] = {{"A4", 69, 0.0f, 440.0f},
                        {"middle C", 60, 0.0f, 261.626f},
                        {"a tuning table", 69, 432.0f, 432.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine e;
    if (c.tableHz > 0.0f) {
      e.vp().tuningActive = 1;
      e.vp().tuningHz[static_cast<std::size_t>(c.note)] = c.tableHz;
    }
    e.note(c.note);
    PolyTestVoice* v = e.voiceOf(c.note);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->core(), nullptr);
    EXPECT_NEAR(v->core()->laneBaseHz[v->lane()], c.hz, 0.001f);
  }
}

TEST(VoiceLane, BendRangeGlidesTheCoreBendRatio) {
  Engine e;
  e.dsp.setBendRanges(7, 2);
  e.note(60);
  PolyVoiceCore* core = e.voiceOf(60)->core();
  e.blocks(1);
  const float& ratio = core->osc.sharedPitchRatio;
  EXPECT_EQ(ratio, 1.0f);
  e.vp().bendPosition = 1.0f;
  e.blocks(1);
  const float target = std::exp2(7.0f / 12.0f);
  EXPECT_LT(ratio, target) << "the bend glides while the note sounds";
  EXPECT_GT(ratio, 1.0f);
  e.blocks(60);
  EXPECT_FLOAT_EQ(ratio, target);
  EXPECT_NEAR(core->osc.sharedPitchCents, 700.0f, 1e-3f);
  e.vp().bendPosition = -0.5f;
  e.blocks(60);
  EXPECT_FLOAT_EQ(ratio, std::exp2(-1.0f / 12.0f)) << "the down range";
}

// An MPE note's half bend moves its lane by half its channel's range: MPE's
// 48 semitones until the channel is told another, 0 included.
TEST(VoiceLane, MpeBendMovesTheLaneByItsChannelsRange) {
  struct Case {
    const char* what;
    int rangeSemis; // < 0: never told
    float cents;
  };
  for (const Case c : {Case{"never told", -1, 2400.0f}, Case{"24 semitones", 24, 1200.0f}, Case{"0 semitones", 0, 0.0f}}) {
    SCOPED_TRACE(c.what);
    Engine e;
    {
      vxnode::AudioThreadScope audio;
      if (c.rangeSemis >= 0) e.dsp.setMpeBendRange(2, c.rangeSemis);
      e.dsp.noteOn(60, 0.8f, 2);
      e.dsp.stampMpeChannel(60, 2);
      e.dsp.setMpeBendOnChannel(2, 0.5f);
    }
    e.blocks(2);
    PolyTestVoice* v = e.voiceOf(60);
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR(v->core()->osc.lanePitchCents[v->lane()][0], c.cents, 0.5f);
  }
}

TEST(VoiceLane, UnisonStartPhasesReachTheLane) {
  Engine e;
  e.p().osc[0].unisonVoices = 4;
  e.p().osc[0].phase = 0.25f;
  e.note(60);
  PolyTestVoice* v = e.voiceOf(60);
  const float* phases = v->core()->osc.subPhase[v->lane()][0];
  EXPECT_NEAR(phases[1], 0.506701f, 1e-6f);
  EXPECT_NEAR(phases[2], 0.173271f, 1e-6f);
  EXPECT_NEAR(phases[3], 0.085892f, 1e-6f);
}

// The note's modulation of an oscillator's random-phase amount, and of the
// global one, blends the per-note jitter into that oscillator's start
// phases: each route reaches its own oscillators and no other.
TEST(VoiceLane, UnisonStartPhasesTakeTheNotesRandomPhaseModulation) {
  using namespace vxnode;
  struct Case {
    const char* what;
    int dest;
    float amounts[3]; // the random amount each oscillator starts with
  };
  // Knobs: OSC 1..3 at 0.2 and the global amount 0; velocity 1 at depth 0.5.
  const Case cases[] = {{"OSC 1's amount", moddst::kOsc1RandomPhase, {0.7f, 0.2f, 0.2f}},
                        {"OSC 3's amount", moddst::kOsc3RandomPhase, {0.2f, 0.2f, 0.7f}},
                        {"the global amount", moddst::kGlobalRandomPhase, {0.6f, 0.6f, 0.6f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine e;
    for (auto& op : e.p().osc) {
      op.unisonVoices = 4;
      op.randomPhaseBase = 0.2f;
    }
    e.p().randomPhaseGlobalBase = 0.0f;
    e.dsp.extraRoutes().add(static_cast<std::uint8_t>(modsrc::kVelocity), static_cast<std::uint16_t>(c.dest), 0.5f);
    e.dsp.handOverRoutes_();
    e.blocks(1);
    {
      AudioThreadScope audio;
      e.dsp.noteOn(60, 1.0f, 1);
    }
    PolyTestVoice* v = e.voiceOf(60);
    ASSERT_NE(v, nullptr);
    for (int o = 0; o < 3; ++o) {
      SCOPED_TRACE(o);
      const float jitter[4] = {v->jitter(o, 0), v->jitter(o, 1), v->jitter(o, 2), v->jitter(o, 3)};
      float want[4];
      PolyTestVoice::unisonStartPhases(4, 0.0f, c.amounts[o], 0.0f, jitter, want);
      const float* got = v->core()->osc.subPhase[v->lane()][o];
      for (int s = 0; s < 4; ++s) EXPECT_NEAR(got[s], want[s], 1e-5f) << "copy " << s;
    }
  }
}

TEST(VoiceLane, VoiceIsFreedOnceItsEnvelopeEnds) {
  Engine e;
  e.p().ampAttackSec = 0.001f;
  e.p().ampReleaseSec = 0.005f;
  e.note(60);
  e.blocks(4);
  PolyTestVoice* v = e.voiceOf(60);
  ASSERT_NE(v, nullptr);
  const int lane = v->lane();
  PolyVoiceCore* core = v->core();
  e.release(60);
  EXPECT_EQ(v->phase, Voice::Release);
  int blocks = 0;
  while (v->phase != Voice::Finished && blocks < 200) {
    e.blocks(1);
    ++blocks;
  }
  EXPECT_EQ(v->phase, Voice::Finished);
  EXPECT_LT(blocks, 40) << "a 5 ms release ends within a few blocks";
  EXPECT_EQ(core->laneActive[lane], 0);
  EXPECT_FALSE(e.dsp.anyVoiceSounding());
}

TEST(VoiceLane, FastReleaseFadesTheLaneWithinItsTime) {
  Engine e;
  e.p().ampAttackSec = 0.001f;
  e.p().ampReleaseSec = 2.0f; // the ordinary release would be long
  e.note(60);
  e.blocks(8);
  PolyTestVoice* v = e.voiceOf(60);
  ASSERT_NE(v, nullptr);
  EXPECT_GT(v->stealLevel(), 0.5f);
  {
    vxnode::AudioThreadScope audio;
    v->fastRelease(6.0f);
  }
  EXPECT_TRUE(v->fastReleased);
  EXPECT_EQ(v->phase, Voice::Release);
  e.blocks(6); // 6 ms is 4.5 blocks of 64 frames
  EXPECT_EQ(v->stealLevel(), 0.0f);
}

TEST(VoiceLane, LegatoEnvelopeCarriesOverWithoutAllocating) {
  Engine e;
  e.p().envRetrig[0] = 1; // "Legato"
  e.p().ampAttackSec = 2.0f;
  e.note(60);
  e.blocks(10);
  PolyTestVoice* first = e.voiceOf(60);
  ASSERT_NE(first, nullptr);
  PolyVoiceCore* core = first->core();
  // A long multi-point shape on the first lane: the copy takes every point.
  auto& src = core->mod.mpEnv[0].lanes[static_cast<std::size_t>(first->lane())];
  src.points.assign(vxnode::MultiPointEnv::kMaxPoints, vxnode::MultiPointEnv::Point{0.1f, 0.5f, 0.0f, 0});
  src.state = vxnode::MultiPointEnv::kRunning;
  const float level = core->mod.env[0].lanes[static_cast<std::size_t>(first->lane())].level;
  ASSERT_GT(level, 0.0f);
  vxnode::AudioThreadScope audio;
  testsupport::AllocationScope allocations;
  e.dsp.noteOn(64, 0.8f, 1);
  EXPECT_EQ(allocations.count(), 0u);
  PolyTestVoice* second = e.voiceOf(64);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second->lane(), first->lane());
  const std::size_t lane = static_cast<std::size_t>(second->lane());
  EXPECT_FLOAT_EQ(core->mod.env[0].lanes[lane].level, level) << "continues from the running envelope";
  EXPECT_EQ(core->mod.mpEnv[0].lanes[lane].points.size(), static_cast<std::size_t>(vxnode::MultiPointEnv::kMaxPoints));
}

// A legato note in "Voice Mode" Legato glides the sounding lane to the new
// key: what reads the lane's key (grain clouds, the keytracked noise sample,
// the key sources of the voice modulation) follows it, not only the pitch.
TEST(VoiceLane, ALegatoNoteMovesTheLanesKeyWithItsPitch) {
  constexpr std::size_t kPitchClassSource = 58;
  Engine e;
  e.p().voiceMode = 2;
  e.p().osc[0].sourceKind = 2;
  e.p().noiseSampleKeyTrack = 1.0f;
  e.blocks(1);
  e.note(60);
  e.blocks(4);
  PolyTestVoice* first = e.voiceOf(60);
  ASSERT_NE(first, nullptr);
  PolyVoiceCore* core = first->core();
  const int lane = first->lane();
  const std::size_t l = static_cast<std::size_t>(lane);
  const float ratioAt60 = core->osc.noise.laneNoiseKeyRatio[lane];
  e.note(67);
  e.blocks(1);
  ASSERT_EQ(e.voiceOf(67), first) << "the legato note plays on the sounding voice";
  EXPECT_EQ(core->laneNote[lane], 67);
  EXPECT_EQ(core->grains[l].note, 67) << "the grain cloud plays the new key";
  EXPECT_NEAR(core->osc.noise.laneNoiseKeyRatio[lane], ratioAt60 * std::exp2(7.0f / 12.0f), 1e-5f)
      << "the keytracked noise sample a fifth up";
  EXPECT_NEAR(core->mod.srcValue[kPitchClassSource][l], 7.0f / 12.0f, 1e-6f) << "the pitch-class source";
  // Every oscillator's cloud of the gliding lane, on any lane of the core.
  {
    vxnode::AudioThreadScope audio;
    core->noteOnLane(3, 60, 0.8f);
    core->glideLane(3, 64, 1.0, 0.8f);
  }
  EXPECT_EQ(core->laneNote[3], 64);
  EXPECT_NEAR(core->laneBaseHz[3], 329.628f, 0.01f) << "1 Hz or less: the key's equal-tempered one";
  for (int o = 0; o < PolyVoiceCore::kOsc; ++o) EXPECT_EQ(core->grains[o * PolyVoiceCore::kLanes + 3].note, 64) << o;
  // The lowest key takes its own tuning too.
  core->noteCents[0] = 25.0f;
  {
    vxnode::AudioThreadScope audio;
    core->glideLane(3, 0, 8.0, 0.8f);
  }
  EXPECT_EQ(core->grains[3].tuneCents, 25.0f);
}

TEST(VoiceLane, PatchReachesEnvelopeTimesAndFilterTargets) {
  Engine e;
  // "Env1 Sync" one bar at 120 bpm in 4/4: two seconds per unit.
  e.p().envSync[0] = 4;
  e.p().ampAttackSec = 0.25f;
  e.p().filterCutoffHz = 1000.0f;
  e.p().filterKeyTrack = 1.0f;
  e.p().filterRes = 0.5f;
  e.note(72);
  PolyTestVoice* v = e.voiceOf(72);
  PolyVoiceCore* core = v->core();
  const std::size_t lane = static_cast<std::size_t>(v->lane());
  EXPECT_FLOAT_EQ(core->mod.env[0].attack, 0.5f);
  EXPECT_NEAR(core->filt.cutTargetL[0][lane], 2000.0f, 0.01f) << "key tracking 1 on C5 doubles the cutoff";
  EXPECT_NEAR(core->filt.resTarget[0][lane], 2.1125f, 1e-5f);
  e.p().filterKeyTrack = -1.0f;
  e.blocks(1);
  EXPECT_NEAR(core->filt.cutTargetL[0][lane], 500.0f, 0.01f);
  // The lowest key is a key like any other: five octaves under C4.
  e.p().filterKeyTrack = 1.0f;
  e.note(0);
  PolyTestVoice* low = e.voiceOf(0);
  ASSERT_NE(low, nullptr);
  EXPECT_NEAR(low->core()->filt.cutTargetL[0][static_cast<std::size_t>(low->lane())], 31.25f, 0.01f);
}

TEST(VoiceLane, SoloAndSwitchesSetTheOscillatorGains) {
  Engine e;
  const float levels[3] = {0.5f, 0.25f, -0.75f};
  for (int o = 0; o < 3; ++o) {
    e.p().oscOn[o] = 1;
    e.p().osc[o].level.store(levels[o]);
  }
  e.p().oscSolo[1] = 1;
  e.note(60);
  PolyVoiceCore* core = e.voiceOf(60)->core();
  EXPECT_EQ(core->oscGainTarget[0], 0.0f);
  EXPECT_EQ(core->oscGainTarget[1], 0.25f);
  EXPECT_EQ(core->oscGain[1], 0.25f) << "a silent core takes the gain at once";
  EXPECT_EQ(core->oscGainTarget[2], 0.0f);
  e.p().oscSolo[1] = 0;
  e.blocks(1);
  EXPECT_EQ(core->oscGainTarget[2], -0.75f) << "a reversed phase keeps its sign";
}

TEST(VoiceLane, ANoteStartsTheNoiseSampleAtItsRegionsEndInReverse) {
  Engine e;
  auto buf = std::make_shared<vxnode::TestParams::NoiseSampleBuf>();
  buf->left.assign(1001, 0.25f);
  {
    e.p().noiseSample.publish(buf);
  }
  e.p().noiseSampleMode = 3; // "Reverse"
  e.p().noiseSampleStart = 0.25f;
  e.p().noiseSampleEnd = 0.75f;
  e.note(60);
  e.note(62); // the second note finds the sample bound
  PolyTestVoice* v = e.voiceOf(62);
  const auto& lane = v->core()->osc.noise.lanes[static_cast<std::size_t>(v->lane())];
  EXPECT_EQ(lane.pos, 750.0);
  EXPECT_EQ(lane.dir, -1);
}

// A key-tracked noise sample takes the key's own detune as the oscillators
// do: on a first note, after a legato change and when tracking is turned on
// under the note (a chord note 50 cents up reads 50 cents above its key).
TEST(VoiceLane, AKeyTrackedNoiseSamplePlaysItsKeysOwnDetune) {
  constexpr int kPlain = 64, kDetuned = 65;
  struct Play {
    int first, then = -1;
    bool trackLater = false;
  };
  auto speed = [](Play p) {
    Engine e;
    e.dsp.chordDetune().on[kDetuned] = 1;
    e.dsp.chordDetune().cents[kDetuned] = 50.0f;
    auto buf = std::make_shared<vxnode::TestParams::NoiseSampleBuf>();
    buf->left.assign(4800, 0.25f);
    e.p().noiseSample.publish(buf);
    e.p().noiseSampleMode = 1; // "Loop"
    e.p().noiseSampleKeyTrack = p.trackLater ? 0.0f : 1.0f;
    e.p().voiceMode = 2; // "Legato"
    e.blocks(2);
    e.note(p.first);
    PolyTestVoice* v = e.voiceOf(p.first);
    if (p.then >= 0) {
      e.blocks(2);
      e.note(p.then);
      EXPECT_EQ(e.voiceOf(p.then), v) << "the voice plays on";
    }
    if (p.trackLater) e.p().noiseSampleKeyTrack = 1.0f;
    e.blocks(2);
    return static_cast<double>(v->core()->osc.noise.laneNoiseInc[static_cast<std::size_t>(v->lane())]);
  };
  auto cents = [](double a, double b) { return 1200.0 * std::log2(a / b); };
  EXPECT_NEAR(cents(2.0 * speed({kDetuned}), speed({kDetuned + 12})), 50.0, 0.5) << "a chord note";
  EXPECT_NEAR(cents(2.0 * speed({kPlain, kDetuned}), speed({kPlain, kDetuned + 12})), 50.0, 0.5) << "after a legato change";
  EXPECT_NEAR(cents(2.0 * speed({kDetuned, -1, true}), speed({kDetuned + 12, -1, true})), 50.0, 0.5)
      << "tracking turned on under the note";
}

TEST(VoiceLane, NoiseSampleStartsAtItsRegionOrInsideIt) {
  std::uint32_t state = 1;
  // "Reverse" over 0.25..0.75 of 1001 frames reads backwards from frame 750.
  EXPECT_EQ(PolyVoiceCore::noiseSampleStartFrame_(3, 1001, 0.25f, 0.75f, false, state), 750.0);
  EXPECT_EQ(PolyVoiceCore::noiseSampleStartFrame_(4, 1001, 0.25f, 0.75f, false, state), 750.0);
  EXPECT_EQ(PolyVoiceCore::noiseSampleStartFrame_(1, 1001, 0.25f, 0.75f, false, state), 250.0);
  EXPECT_EQ(PolyVoiceCore::noiseSampleStartFrame_(0, 1001, 0.25f, 0.75f, false, state), 0.0) << "Off";
  for (int k = 0; k < 100; ++k) {
    const double p = PolyVoiceCore::noiseSampleStartFrame_(3, 1001, 0.25f, 0.75f, true, state);
    EXPECT_GE(p, 250.0);
    EXPECT_LT(p, 750.0);
  }
}

TEST(VoiceLane, UnisonCopiesAndDetuneFollowThePatchOnTheLane) {
  Engine e;
  e.p().osc[0].unisonVoices = 5;
  e.p().osc[0].unisonCap = 4;
  e.p().osc[0].uniDetuneCents = 20.0f;
  e.note(60);
  PolyTestVoice* v = e.voiceOf(60);
  PolyVoiceCore* core = v->core();
  const int lane = v->lane();
  EXPECT_EQ(core->osc.uniVoices[lane][0], 4) << "the engine's cap";
  EXPECT_EQ(core->osc.uniDetuneCents[lane][0], 20.0f) << "a starting lane takes the detune at once";
  e.blocks(2);
  // A small move on a settled lane glides by the core's glide coefficient and rebuilds the copies.
  e.p().osc[0].uniDetuneCents = 21.0f;
  e.blocks(1);
  const float g = core->patchChunkCoef;
  ASSERT_GT(g, 0.0f);
  ASSERT_LT(g, 1.0f);
  EXPECT_NEAR(core->osc.uniDetuneCents[lane][0], 20.0f + g, 1e-5f);
  EXPECT_EQ(core->patch.laneDetuneBuilt[lane][0], core->osc.uniDetuneCents[lane][0]);
  // A jump beyond five cents is taken at once.
  e.p().osc[0].uniDetuneCents = 31.0f;
  e.blocks(1);
  EXPECT_EQ(core->osc.uniDetuneCents[lane][0], 31.0f);
}

TEST(VoiceLane, PanGlidesOnASettledLaneAndJumpsOnAStartingOne) {
  Engine e;
  e.p().osc[0].pan = 0.5f;
  e.note(60);
  PolyTestVoice* v = e.voiceOf(60);
  CoreOscState& osc = v->core()->osc;
  const int lane = v->lane();
  EXPECT_EQ(osc.lanePan[lane][0], 0.5f);
  e.blocks(2);
  e.p().osc[0].pan = -0.5f;
  e.blocks(1);
  const float c = 0.5f - 0.12f;
  EXPECT_NEAR(osc.lanePan[lane][0], c, 1e-6f) << "12 % of the way per block";
  EXPECT_NEAR(osc.lanePanGainTargetL[lane][0], std::sqrt(1.0f - c), 1e-6f);
  EXPECT_NEAR(osc.lanePanGainTargetR[lane][0], std::sqrt(1.0f + c), 1e-6f);
  // The rendered gains glide toward those sample by sample.
  EXPECT_GT(osc.lanePanGainL[lane][0], std::sqrt(0.5f));
  EXPECT_LT(osc.lanePanGainL[lane][0], std::sqrt(1.0f - c));
  e.blocks(150);
  EXPECT_NEAR(osc.lanePanGainL[lane][0], std::sqrt(1.5f), 1e-4f);
  EXPECT_NEAR(osc.lanePanGainR[lane][0], std::sqrt(0.5f), 1e-4f);
  // A pan beyond either end (a modulated one can be) is hard left or right,
  // never louder on one side than a hard pan.
  for (const float beyond : {1.5f, -1.5f}) {
    e.p().osc[0].pan = beyond;
    e.blocks(150);
    const float loud = std::max(osc.lanePanGainTargetL[lane][0], osc.lanePanGainTargetR[lane][0]);
    const float quiet = std::min(osc.lanePanGainTargetL[lane][0], osc.lanePanGainTargetR[lane][0]);
    EXPECT_NEAR(loud, std::sqrt(2.0f), 1e-4f) << beyond;
    EXPECT_EQ(quiet, 0.0f) << beyond;
  }
}

TEST(VoiceLane, LaneGainMutesAnOscillatorOutsideItsKeyRange) {
  struct Case {
    int note;
    float gain;
  };
  for (const Case c : {Case{59, 0.0f}, Case{60, vxnode::TestParams::kDefaultOsc1Level}}) {
    SCOPED_TRACE(c.note);
    Engine e;
    e.p().oscKeyLo[0] = 60;
    e.note(c.note);
    PolyTestVoice* v = e.voiceOf(c.note);
    ASSERT_NE(v, nullptr);
    PolyVoiceCore* core = v->core();
    EXPECT_TRUE(core->laneGainMode);
    EXPECT_NEAR(core->laneOscGainTarget[v->lane() * PolyVoiceCore::kOsc], c.gain, 1e-6f);
    EXPECT_NEAR(core->laneOscGain[v->lane() * PolyVoiceCore::kOsc], c.gain, 1e-6f) << "a starting lane takes it at once";
  }
}

TEST(VoiceLane, EditorLiveTableBindsAndStaysWhileTheNextShapeLoads) {
  Engine e;
  vxnode::OscTableBank* bank = e.p().oscTableBank;
  ASSERT_NE(bank, nullptr);
  std::vector<vxnode::Wavetable::Frame> frames(2);
  for (int i = 0; i < vxnode::Wavetable::kFrameLength; ++i) {
    frames[0][static_cast<std::size_t>(i)] = std::sin(2.0f * static_cast<float>(M_PI) * i / vxnode::Wavetable::kFrameLength);
    frames[1][static_cast<std::size_t>(i)] = i < vxnode::Wavetable::kFrameLength / 2 ? 0.5f : -0.5f;
  }
  bank->updateTableForOsc(0, frames, 0, false, false);
  bank->customActive[0] = true; // the editor plays its own table
  e.p().osc[0].wave = 22; // "Editor Live"
  e.note(60);
  PolyVoiceCore* core = e.voiceOf(60)->core();
  e.blocks(1);
  const vxnode::Wavetable* live = &bank->activeTable(0);
  EXPECT_EQ(core->osc.oscBoundTable[0], live);
  EXPECT_EQ(core->osc.oscFrameCount[0], 2);
  EXPECT_EQ(core->osc.oscLevelCount[0], vxnode::Wavetable::kLevels);
  EXPECT_EQ(core->osc.oscLevelLength[0][5], 2048);
  EXPECT_EQ(core->osc.oscLevelLength[0][8], 512);
  EXPECT_EQ(bank->holdCount[0][bank->activeSlot[0].load()], 1) << "the core holds the slot it plays";
  // A library shape that is not there yet keeps the live table playing.
  e.p().osc[0].wave = 3;
  e.blocks(2);
  EXPECT_EQ(core->osc.oscBoundTable[0], live);
}

// A route on the filter cutoff that differs between the channels parts the
// two cutoffs the filter models are given: a stereo route moves the left
// cutoff as a plain one does and turns the move over on the right.
TEST(VoiceLane, AStereoRouteOnTheCutoffGivesEachChannelItsOwnCutoff) {
  constexpr std::uint8_t kVelocity = 5;
  constexpr std::uint16_t kFilter1Cutoff = 2;
  constexpr float kCutoff = 1000.0f;
  Engine e;
  e.p().filterBind[0][0] = 1;
  e.p().filterCutoffHz = kCutoff;
  const int route = e.dsp.extraRoutes().add(kVelocity, kFilter1Cutoff, 0.1f);
  e.note(60);
  PolyTestVoice* v = e.voiceOf(60);
  ASSERT_NE(v, nullptr);
  const PolyVoiceCore* core = v->core();
  const int lane = v->lane();
  e.blocks(50);
  const float plainL = core->filt.lane[0].cutPushedL[lane];
  ASSERT_GT(plainL, 1.1f * kCutoff) << "the route opens the filter";
  e.dsp.extraRoutes().setShaping(route, 0, 0.0f, 1);
  e.blocks(50);
  EXPECT_NEAR(core->filt.lane[0].cutPushedL[lane], plainL, 0.01f * plainL) << "the left side as before";
  // The move is in octaves: the right cutoff as far below as the left above.
  const float mirrored = kCutoff * kCutoff / plainL;
  EXPECT_NEAR(core->filt.cutPushedR[0][lane], mirrored, 0.02f * mirrored) << "the right side turned over";
}

TEST(VoiceLane, TheFilterEnvelopeOpensTheFilterOfItsLane) {
  Engine e;
  e.p().filterBind[0][0] = 1;
  e.p().filterCutoffHz = 500.0f;
  e.p().filterEnvAmt[0] = 1.0f; // four octaves at full level
  e.p().filterEnvAttackMs[0] = 1.0f;
  e.p().filterEnvDecayMs[0] = 1.0f;
  e.p().filterEnvSustain[0] = 1.0f;
  e.note(60);
  PolyTestVoice* v = e.voiceOf(60);
  PolyVoiceCore* core = v->core();
  const int lane = v->lane();
  e.blocks(200); // the sustain level glides in
  EXPECT_NEAR(core->filterEnvOut[lane][0], 1.0f, 1e-3f);
  EXPECT_NEAR(core->filt.lane[0].cutPushedL[lane], 8000.0f, 400.0f) << "the cutoff the filter model was given";
}

TEST(VoiceLane, LfoRateModulationFollowsTheLogScaleUnlessSynced) {
  struct Case {
    int sync;
    float hz;
  };
  for (const Case c : {Case{0, 0.70711f}, Case{3, 0.005f}}) {
    SCOPED_TRACE(c.sync);
    Engine e;
    e.p().gmod.lfo[0].rateHz = 0.005f;
    e.p().gmod.lfo[0].sync = c.sync;
    e.note(60);
    PolyTestVoice* v = e.voiceOf(60);
    PolyVoiceCore* core = v->core();
    core->mod.accum[71].setLane(v->lane(), 0.5f); // "L1R" on this lane only
    vxnode::AudioThreadScope audio;
    v->applyPatchLane_(false);
    EXPECT_NEAR(core->mod.lfo[0].lanes[static_cast<std::size_t>(v->lane())].rate(), c.hz, 1e-4f);
    EXPECT_NEAR(core->mod.lfo[0].lanes[static_cast<std::size_t>((v->lane() + 1) % 8)].rate(), 0.005f, 1e-7f);
  }
}

// The lane's "Pitch" modulation reaches the noise sample of that lane alone,
// in cents (a full-depth route is four octaves).
TEST(VoiceLane, PitchModulationReachesTheLanesNoiseSample) {
  constexpr int kDstPitch = 2;
  Engine e;
  e.note(60);
  PolyTestVoice* v = e.voiceOf(60);
  ASSERT_NE(v, nullptr);
  PolyVoiceCore* core = v->core();
  const int lane = v->lane();
  core->mod.accum[kDstPitch].setLane(lane, 0.25f);
  vxnode::AudioThreadScope audio;
  v->applyPatchLane_(false);
  EXPECT_FLOAT_EQ(core->osc.noise.laneNoiseModCents[lane], 1200.0f);
  EXPECT_EQ(core->osc.noise.laneNoiseModCents[(lane + 1) % 8], 0.0f);
}

TEST(VoiceLane, NoiseSettingsReachTheCoreAndTheArpeggiatorSilencesIt) {
  for (const bool arp : {false, true}) {
    SCOPED_TRACE(arp);
    Engine e;
    e.p().noiseType.store(3);
    e.p().noiseLevel = 0.5f;
    e.p().noisePan = -1.0f;
    if (arp) {
      e.p().arpAnyActive = 1;
      e.p().arpRouteOsc[1] = 1;
    }
    e.note(60);
    const vxnode::NoiseLayer& noise = e.voiceOf(60)->core()->osc.noise;
    EXPECT_EQ(noise.type, 3);
    EXPECT_FLOAT_EQ(noise.level, arp ? 0.0f : 0.25f);
    EXPECT_FLOAT_EQ(noise.panTargetL, std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(noise.panTargetR, 0.0f);
  }
}

TEST(VoiceLane, EveryNoiseSampleReplacementReachesTheVoicesAndOldOnesAreFreedOffTheAudioThread) {
  Engine e;
  auto publish = [&](std::size_t frames) {
    auto buf = std::make_shared<vxnode::TestParams::NoiseSampleBuf>();
    buf->left.assign(frames, 0.25f);
    buf->fileRate = 24000.0;
    e.p().noiseSample.publish(buf);
    return std::weak_ptr<const vxnode::TestParams::NoiseSampleBuf>(buf);
  };
  const auto first = publish(1000);
  e.note(60);
  const vxnode::NoiseLayer& noise = e.voiceOf(60)->core()->osc.noise;
  ASSERT_FALSE(first.expired());
  EXPECT_EQ(noise.noiseSampleLeft, first.lock()->left.data());
  EXPECT_FLOAT_EQ(noise.noiseSampleRate, 0.5f) << "a 24 kHz file at 48 kHz";
  // Far more replacements than a fixed retire list would hold.
  for (int i = 1; i <= 100; ++i) {
    publish(1000 + static_cast<std::size_t>(i));
    vxnode::AudioThreadScope audio;
    testsupport::AllocationScope allocations;
    e.blocks(1);
    ASSERT_EQ(allocations.count(), 0u);
    ASSERT_EQ(noise.noiseSampleLength, 1000 + i) << "replacement " << i;
  }
  e.p().noiseSample.collect();
  EXPECT_TRUE(first.expired()) << "freed off the audio thread once the voices moved on";
  EXPECT_EQ(e.p().noiseSample.retiredCount(), 0u);
}

TEST(VoiceLane, SubOscillatorIntervalsAreExactOnWholeOctaves) {
  struct Case {
    int index;
    float fine;
    float ratio;
  };
  const Case cases[] = {{10, 0.0f, 1.0f},  {15, 0.0f, 2.0f}, {0, 0.0f, 0.5f}, {1, 0.0f, 0.25f},
                        {200, 0.0f, 0.5f}, {2, 0.0f, std::exp2(-19.0f / 12.0f)}, {10, 80.0f, std::exp2(50.0f / 1200.0f)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    Engine e;
    e.p().osc[0].subPitch = c.index;
    e.p().osc[0].subFineCents = c.fine;
    e.note(60);
    const float got = e.voiceOf(60)->core()->osc.subOscOctave[0];
    if (c.fine == 0.0f && (c.ratio == 1.0f || c.ratio == 2.0f || c.ratio == 0.5f || c.ratio == 0.25f))
      EXPECT_EQ(got, c.ratio);
    else
      EXPECT_FLOAT_EQ(got, c.ratio);
  }
}

// "OSC1 Sub Wave" (and its OSC2 and OSC3 rows) picks the sub's shape, heard
// in its harmonics: under a sine oscillator at A3 (220 Hz) the sub an octave
// down (110 Hz) shows its third harmonic (330 Hz) and its fourth (440 Hz),
// which the oscillator's own sine does not reach. A value outside 0..3 plays
// the nearest shape.
TEST(VoiceLane, EachSubWaveSoundsItsOwnShapeOnEveryOscillator) {
  const struct Case {
    int wave;
    double third, fourth; // against the sub's fundamental
  } cases[] = {{0, 0.0, 0.0}, {1, 1.0 / 9.0, 0.0}, {2, 1.0 / 3.0, 1.0 / 4.0}, {3, 1.0 / 3.0, 0.0},
               {-1, 0.0, 0.0}, {7, 1.0 / 3.0, 0.0}};
  for (int o = 0; o < 3; ++o)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "OSC" << o + 1 << " sub wave " << c.wave);
      Engine e;
      for (int k = 0; k < 3; ++k) {
        e.p().oscOn[k] = k == o ? 1 : 0;
        e.p().osc[k].wave = 0;
      }
      e.p().osc[o].level.store(0.05f); // well below any saturation of the output
      e.p().osc[o].subLevel = 1.0f;
      e.p().osc[o].subPitch = 0; // -12 semitones
      e.p().oscSubWave[o] = c.wave;
      e.note(57);
      e.blocks(100);
      std::vector<float> out;
      e.record(75, out); // 4,800 frames: whole periods of every harmonic of 110 Hz
      const double base = testsupport::toneAmplitude(out, kRate, 110.0, 0, out.size());
      ASSERT_GT(base, 1e-3);
      EXPECT_NEAR(testsupport::toneAmplitude(out, kRate, 330.0, 0, out.size()) / base, c.third, 0.02);
      EXPECT_NEAR(testsupport::toneAmplitude(out, kRate, 440.0, 0, out.size()) / base, c.fourth, 0.02);
    }
}

namespace {
// Writes the voice's own modulation of a voice-core destination and applies
// its lane patch once, as a note-on call does.
void laneModulate(PolyTestVoice& v, std::initializer_list<std::pair<int, float>> mods) {
  for (const auto& [dst, value] : mods) v.core()->mod.accum[dst].setLane(v.lane(), value);
  vxnode::AudioThreadScope audio;
  v.applyPatchLane_(false);
}
} // namespace

// The note's own modulation of an oscillator's level adds on the knob's
// square-root scale (the mirrored level is its square, with its sign).
TEST(VoiceLane, TheNotesLevelModulationAddsOnTheSquareRootScale) {
  struct Case {
    const char* what;
    float level;
    bool on;
    float mod, gain;
  };
  const Case cases[] = {{"a silent oscillator sounds", 0.0f, true, 0.5f, 0.25f},
                        {"raised", 0.25f, true, 0.25f, 0.5625f},
                        {"lowered", 0.25f, true, -0.25f, 0.0625f},
                        {"a reversed phase keeps its sign", -0.25f, true, 0.25f, -0.5625f},
                        {"never past full level", 0.81f, true, 0.5f, 1.0f},
                        {"a switched-off oscillator stays silent", 0.25f, false, 0.5f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine e;
    e.p().osc[0].level.store(c.level);
    e.p().oscOn[0] = c.on ? 1 : 0;
    e.note(60);
    PolyTestVoice* v = e.voiceOf(60);
    laneModulate(*v, {{180, c.mod}});
    EXPECT_NEAR(v->core()->laneOscGainTarget[v->lane() * PolyVoiceCore::kOsc], c.gain, 1e-6f);
  }
}

TEST(VoiceLane, UnisonDriftCountsTheSharedDriftOnce) {
  struct Case {
    const char* what;
    float matrix, plain, shared, mod, sharedMod, cents;
  };
  // The mirrored matrix value already holds the shared "Uni Drift".
  const Case cases[] = {{"the matrix value, shared drift included", 5.0f, 0.0f, 5.0f, 0.0f, 0.0f, 5.0f},
                        {"absent matrix value: the plain value alone", -1.0f, 3.0f, 5.0f, 0.0f, 0.0f, 3.0f},
                        {"the note's modulation on the 0..100 scale", 10.0f, 0.0f, 0.0f, 0.5f, 0.0f, 60.0f},
                        {"never above 1200 cents", 1190.0f, 0.0f, 100.0f, 0.0f, 0.2f, 1200.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine e;
    e.p().osc[0].uniDriftCents = c.matrix;
    e.p().osc[0].uniDriftBase = c.plain;
    e.p().uniDriftGlobalBase = c.shared;
    e.note(60);
    PolyTestVoice* v = e.voiceOf(60);
    laneModulate(*v, {{250, c.mod}, {253, c.sharedMod}});
    EXPECT_NEAR(v->core()->osc.driftCents[v->lane()][0], c.cents, 1e-3f);
  }
}

TEST(VoiceLane, SpreadGainsFollowTheSpreadSlowlyOnASettledLane) {
  Engine e;
  e.note(60);
  PolyTestVoice* v = e.voiceOf(60);
  CoreOscState& osc = v->core()->osc;
  const int lane = v->lane();
  EXPECT_NEAR(osc.uniOnsetDirect[lane][0], 0.70710677f, 1e-6f) << "spread 0";
  EXPECT_NEAR(osc.uniOnsetCross[lane][0], 0.70710677f, 1e-6f);
  e.p().osc[0].uniSpread = 1.0f;
  e.note(62);
  PolyTestVoice* w = e.voiceOf(62);
  EXPECT_NEAR(osc.uniOnsetDirect[w->lane()][0], 1.0f, 1e-6f) << "a starting lane takes spread 1 at once";
  EXPECT_NEAR(osc.uniOnsetCross[w->lane()][0], 0.0f, 1e-6f);
  e.blocks(2);
  const float g = v->core()->patchChunkCoef;
  const float before = v->core()->patch.laneSpread[lane][0];
  e.blocks(1);
  EXPECT_NEAR(v->core()->patch.laneSpread[lane][0], before + (1.0f - before) * (1.0f - std::pow(1.0f - g, 0.23377f)),
              1e-5f);
}

TEST(VoiceLane, SpectralAndDistortionSpreadsTakeTheNotesModulation) {
  Engine e;
  e.p().osc[1].distSpread = 0.3f;
  e.note(60);
  PolyTestVoice* v = e.voiceOf(60);
  const vxnode::CorePatch& cp = v->core()->patch;
  const int lane = v->lane();
  laneModulate(*v, {{233, 0.4f}, {236, 0.2f}});
  EXPECT_NEAR(cp.laneSpecSpread[lane][1], 0.4f, 1e-6f);
  EXPECT_NEAR(cp.laneDistSpread[lane][1], 0.5f, 1e-6f);
  EXPECT_NEAR(cp.laneDistSpreadSnap[lane][1], 0.5f, 1e-6f) << "a starting lane snaps its distortion spread";
  EXPECT_EQ(cp.laneSpecSpread[lane][0], 0.0f) << "another oscillator";
  e.p().gmod.spreadEff[1][2] = 0.6f; // a global route moved the distortion spread
  laneModulate(*v, {{236, 0.2f}});
  EXPECT_NEAR(cp.laneDistSpread[lane][1], 0.8f, 1e-6f) << "the globally modulated spread is the base";
}

TEST(VoiceLane, GrainLaneSettingsFollowTheirLawsOnTheirOwnLane) {
  Engine e;
  vxnode::TestParams::OscParams& op = e.p().osc[0];
  op.sourceKind = 2;
  op.grainDensity = 100.0f;
  op.grainSizeMs = 50.0f;
  op.grainPitch = -1e9f; // absent: the core's value stays
  op.grainScan = -1.5f;
  e.note(60);
  PolyTestVoice* v = e.voiceOf(60);
  PolyVoiceCore* core = v->core();
  const vxnode::GrainVoice& g = core->grains[v->lane()];
  EXPECT_NEAR(g.overlapNorm, 0.4472136f, 1e-6f);
  laneModulate(*v, {{38, 0.1f}, {35, 2.0f}, {44, 0.5f}});
  const float cube = std::cbrt(45.0f / 495.0f) + 0.1f;
  EXPECT_NEAR(g.sizeMs, 5.0f + 495.0f * cube * cube * cube, 1e-3f) << "the size on its cube law";
  EXPECT_EQ(g.density, 200.0f) << "clamped to its range";
  EXPECT_EQ(g.pitch, -24.0f) << "an absent value is not written";
  EXPECT_EQ(g.scan, -1.5f) << "a backward scan keeps its sign";
  EXPECT_NEAR(g.overlapNorm, vxnode::GrainVoice::overlapNormFor(g.density, g.sizeMs), 1e-7f);
  const vxnode::GrainVoice& other = core->grains[(v->lane() + 1) % 8];
  EXPECT_EQ(other.density, 100.0f) << "other lanes keep the shared settings";
}

// The note's own modulation of the grain position moves its lane's cloud
// alone, held inside the source; a cloud following the note's table
// position takes its position from there.
TEST(VoiceLane, GrainPositionModulationMovesOnlyItsOwnLanesCloud) {
  struct Case {
    const char* what;
    int sourceKind;
    float position, mod, own;
  };
  const Case cases[] = {
      {"from the start", 2, 0.0f, 0.25f, 0.25f},
      {"held at the end", 2, 0.9f, 0.3f, 1.0f},
      {"downward", 2, 0.5f, -0.2f, 0.3f},
      {"held at the start", 3, 0.1f, -0.4f, 0.0f},
      {"following the table", 4, 0.5f, 0.3f, 0.5f}, // table position 0 + grain position 0.5
  };
  for (const Case& c : cases) {
    Engine e;
    vxnode::TestParams::OscParams& op = e.p().osc[1];
    op.sourceKind = c.sourceKind;
    op.grainPosBase = c.position;
    op.wtPos = 0.0f;
    op.grainPos = 0.5f; // the mirrored, globally modulated value; the plain setting comes first
    e.note(60);
    PolyTestVoice* v = e.voiceOf(60);
    laneModulate(*v, {{vxnode::voicedst::kOscGranularPosition[1], c.mod}});
    const vxnode::GrainVoice* g = &v->core()->grains[PolyVoiceCore::kLanes];
    EXPECT_NEAR(g[v->lane()].position, c.own, 1e-6f) << c.what;
    EXPECT_NEAR(g[(v->lane() + 1) % 8].position, c.position, 1e-6f)
        << c.what << ": another lane";
    EXPECT_NEAR(v->core()->grains[v->lane()].position, 0.0f, 1e-6f) << c.what << ": another oscillator";
  }
}

// A key's own detune (a chord note's, a drone tone's frequency) moves a
// grain cloud as it moves the wavetable: on a first note, after a legato
// change and when an oscillator turns to grains under the sounding note.
// Heard as the speed at which the cloud's newest grain reads its source
// against the same key without the detune (fresh engines draw the same grains).
TEST(VoiceLane, AGrainCloudPlaysItsKeysOwnDetune) {
  constexpr int kPlain = 64, kDetuned = 65, kDrone = 3, kDroneChannel = -2;
  constexpr float kDroneHz = 285.0f;
  struct Play {
    int first, then = -1, channel = 1, osc = 0;
    bool grainsLater = false; // the oscillator turns to grains under the note
  };
  auto readSpeed = [](Play p) {
    Engine e;
    vxnode::VoicePatch& vp = e.vp();
    e.dsp.chordDetune().on[kDetuned] = 1; // a chord's note between semitones
    e.dsp.chordDetune().cents[kDetuned] = 50.0f;
    vp.droneOn[kDrone] = 1;
    vp.droneHz[kDrone] = kDroneHz;
    e.p().voiceMode = 2; // "Legato"
    vxnode::TestParams::OscParams& op = e.p().osc[static_cast<std::size_t>(p.osc)];
    op.sourceKind = p.grainsLater ? 0 : 2;
    op.level = 1.0f;
    op.grainDensity = 10.0f;
    e.blocks(2); // the oscillator's table is bound
    {
      vxnode::AudioThreadScope audio;
      e.dsp.noteOn(p.first, 0.8f, p.channel);
    }
    PolyTestVoice* v = e.voiceOf(p.first);
    if (p.then >= 0) {
      e.blocks(4);
      e.note(p.then);
      EXPECT_EQ(e.voiceOf(p.then), v) << "the voice plays on";
      e.blocks(72); // the next grain starts at the new key, 100 ms after the first
    } else if (p.grainsLater) {
      e.blocks(4);
      op.sourceKind = 2;
      // The plain source fades out and the cloud starts as the fade ends.
      const vxnode::GrainVoice& g = v->core()->grains[p.osc * PolyVoiceCore::kLanes + v->lane()];
      for (int b = 0; b < 40 && g.activeMask == 0; ++b) e.blocks(1);
    } else {
      e.blocks(1);
    }
    const vxnode::GrainVoice& g = v->core()->grains[p.osc * PolyVoiceCore::kLanes + v->lane()];
    // The grain started last (grains from a single cycle are short).
    double speed = 0.0;
    float youngest = 2.0f;
    for (const vxnode::GrainSlot& s : g.slots)
      if (s.active && s.winPhase < youngest) {
        youngest = s.winPhase;
        speed = std::fabs(s.readInc);
      }
    EXPECT_GT(speed, 0.0) << "a grain sounds";
    return speed;
  };
  auto cents = [](double a, double b) { return 1200.0 * std::log2(a / b); };
  EXPECT_NEAR(cents(2.0 * readSpeed({kDetuned}), readSpeed({kDetuned + 12})), 50.0, 0.5) << "a chord note";
  EXPECT_NEAR(cents(2.0 * readSpeed({kPlain, kDetuned}), readSpeed({kPlain, kDetuned + 12})), 50.0, 0.5)
      << "after a legato change";
  EXPECT_NEAR(cents(2.0 * readSpeed({kDetuned, -1, 1, 1, true}), readSpeed({kDetuned + 12, -1, 1, 1, true})), 50.0, 0.5)
      << "grains turned on under the note";
  const double middleC = readSpeed({kPlain}) / std::exp2((kPlain - 60) / 12.0);
  EXPECT_NEAR(cents(readSpeed({kDrone, -1, kDroneChannel}), middleC), cents(kDroneHz, 261.6256), 0.5)
      << "a drone tone's frequency";
}

// A source switched from grains to a plain one fades its grains out; they
// keep the shared settings, which still reach every lane when they change.
TEST(VoiceLane, GrainSettingsReachEveryLaneWhileTheGrainsFadeOut) {
  Engine e;
  vxnode::TestParams::OscParams& op = e.p().osc[0];
  op.sourceKind = 2;
  op.grainDensity = 100.0f;
  op.grainSizeMs = 50.0f;
  e.note(60);
  e.note(64);
  e.blocks(2);
  PolyTestVoice* v = e.voiceOf(60);
  PolyVoiceCore* core = v->core();
  laneModulate(*v, {{35, 2.0f}});
  const vxnode::GrainVoice& own = core->grains[v->lane()];
  ASSERT_EQ(own.density, 200.0f) << "the lane's own density";
  auto expectEveryLane = [&](float density, const char* what) {
    for (int l = 0; l < PolyVoiceCore::kLanes; ++l) {
      const vxnode::GrainVoice& g = core->grains[l];
      EXPECT_EQ(g.density, density) << what << ", lane " << l;
      EXPECT_EQ(g.overlapNorm, vxnode::GrainVoice::overlapNormFor(density, 50.0f)) << what << ", lane " << l;
    }
  };
  op.sourceKind = 0;
  e.blocks(1);
  EXPECT_GE(core->osc.oscSourceMode[0], 2) << "the grains still fade out";
  expectEveryLane(100.0f, "the shared density after the switch");
  op.grainDensity = 40.0f;
  e.blocks(1);
  expectEveryLane(40.0f, "a new density while plain");
  e.blocks(3);
  expectEveryLane(40.0f, "blocks with the same settings");
  op.sourceKind = 2;
  op.grainDensity = 60.0f;
  e.blocks(1);
  EXPECT_EQ(core->grains[(v->lane() + 1) % 8].density, 60.0f) << "back on grains";
}

TEST(VoiceLane, CustomDetuneTablesPlaceEachCopyAndGoAway) {
  Engine e;
  vxnode::TestParams::OscParams& op = e.p().osc[0];
  op.detuneMode = 7;
  op.unisonVoices = 3;
  op.panBase = 0.2f;
  op.pan = 0.2f;
  op.uniSpread = 0.5f;
  for (int i = 0; i < 16; ++i) {
    op.customPosA[i] = 2.0f;
    op.customPosB[i] = i == 1 ? 2.0f : -0.4f;
    op.customGain[i] = 0.5f;
  }
  e.note(60);
  PolyTestVoice* v = e.voiceOf(60);
  CoreOscState& osc = v->core()->osc;
  const int lane = v->lane();
  EXPECT_EQ(osc.uniCustomCount[lane][0], 3);
  EXPECT_EQ(osc.uniCustomDetune[lane][0][0], 1.0f) << "detune bars within -1..1";
  EXPECT_NEAR(osc.uniCustomPan[lane][0][0], 0.0f, 1e-6f) << "pan + spread x bar";
  EXPECT_EQ(osc.uniCustomPan[lane][0][1], 1.0f);
  EXPECT_EQ(osc.uniCustomGain[lane][0][2], 0.5f);
  EXPECT_EQ(osc.uniCustomGain[lane][0][3], 0.0f) << "entries past the copies are cleared";
  EXPECT_EQ(osc.lanePan[lane][0], 0.0f) << "the tables carry the placement";
  op.detuneMode = 0;
  e.blocks(1);
  EXPECT_EQ(osc.uniCustomCount[lane][0], 0);
}

TEST(VoiceLane, StereoAmountIsSmoothedAndStackPhaseTakesTheModulation) {
  Engine e;
  e.p().osc[0].stereo = 0.4f;
  e.p().stackPhase = 0.2f;
  e.note(60);
  PolyTestVoice* v = e.voiceOf(60);
  e.blocks(200);
  EXPECT_NEAR(v->core()->osc.laneMonoFold[v->lane()][0], 0.4f, 1e-4f);
  laneModulate(*v, {{218, 0.3f}});
  EXPECT_NEAR(v->core()->patch.laneStackPhase[static_cast<std::size_t>(v->lane())], 0.5f, 1e-6f);
}

TEST(VoiceCorePatch, SampleSettingsReachTheCore) {
  Engine e;
  std::vector<float> data(4800, 0.5f);
  vxnode::SampleView view;
  view.levelData[0] = data.data();
  view.levelLength[0] = 4800;
  view.levelCount = 1;
  view.sourceLength = 4800;
  vxnode::TestParams::OscParams& op = e.p().osc[0];
  op.sample = &view;
  op.sampleRoot = 200;
  op.sampleStart = 0.25f;
  op.sampleEnd = 0.75f;
  op.sampleLoopMode = 2;
  op.loopXfade = 0.8f;
  op.startJitter = 0.3f;
  op.sourceKind = 1;
  e.note(60);
  const CoreOscState& osc = e.voiceOf(60)->core()->osc;
  EXPECT_EQ(osc.oscSampleView[0], &view);
  EXPECT_EQ(osc.oscSampleRootNote[0], 127) << "the root key within 0..127";
  EXPECT_EQ(osc.oscSampleStart[0], 0.25f);
  EXPECT_EQ(osc.oscSampleLen[0], 0.5f);
  EXPECT_EQ(osc.oscPlayMode[0], 2);
  EXPECT_EQ(osc.oscLoopXfade[0], 0.5f) << "at most half the region";
  EXPECT_FLOAT_EQ(osc.oscStartJitter[0], 0.3f);
  op.sourceKind = 3;
  e.blocks(1);
  EXPECT_EQ(osc.oscPlayMode[0], 0) << "the grain sources play the region without a loop mode";
}

TEST(VoiceCorePatch, SpectralMorphGlidesButJumpsAcrossTheCyclicWrap) {
  for (const int mode : {1, 12}) {
    SCOPED_TRACE(mode);
    Engine e;
    e.p().gmod.specMorphMode[0] = mode;
    e.p().osc[0].specMorphAmount = 0.95f;
    e.note(60);
    const vxnode::CorePatch& cp = e.voiceOf(60)->core()->patch;
    EXPECT_EQ(cp.specMorphType[0], mode);
    EXPECT_FLOAT_EQ(cp.specMorphAmount[0], 0.95f);
    const vxnode::SpectralOsc& spec = e.voiceOf(60)->core()->osc.spec;
    EXPECT_EQ(spec.specMorphType[0], mode) << "the spectral oscillator takes the morph";
    EXPECT_FLOAT_EQ(spec.specMorphAmount[0], 0.95f);
    e.blocks(1);
    e.p().osc[0].specMorphAmount = 0.05f;
    e.blocks(1);
    if (mode == 12)
      EXPECT_FLOAT_EQ(cp.specMorphAmount[0], 0.05f);
    else
      EXPECT_GT(cp.specMorphAmount[0], 0.5f);
    // A new shaper type jumps the shaper's own amount, not the morph.
    const float gliding = cp.specMorphAmount[0];
    e.p().osc[0].shapeType = 2;
    e.blocks(2);
    if (mode != 12) {
      EXPECT_LT(cp.specMorphAmount[0], gliding);
      EXPECT_GT(cp.specMorphAmount[0], 0.05f) << "the morph glides on through a shaper change";
    }
  }
}

// The record's source pitch becomes the spectral base when it is a usable
// frequency (1 Hz up to, not including, 20 kHz); anything else keeps 44100 / 2048.
TEST(VoiceCorePatch, TheSpectralBaseIsTheRecordsSourcePitchWithinItsRange) {
  constexpr float kDefault = 21.533203125f;
  struct Case {
    float record, base;
  };
  const Case cases[] = {{0.0f, kDefault},      {1.0f, 1.0f},         {0.99f, kDefault}, {100.0f, 100.0f},
                        {19999.0f, 19999.0f}, {20000.0f, kDefault}, {NAN, kDefault}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    Engine e;
    e.p().osc[1].specBaseHz = c.record;
    e.note(60);
    const vxnode::PolyVoiceCore& core = *e.voiceOf(60)->core();
    EXPECT_EQ(core.patch.specBaseHz[1], c.base);
    EXPECT_EQ(core.osc.spec.specFormantRefHz[1], c.base) << "the Vocode morph's reference";
    EXPECT_EQ(core.osc.spec.specFormantRefHz[0], kDefault) << "the other oscillators keep theirs";
  }
}

namespace {
using PatchEdit = void (*)(vxnode::TestParams&);
// A note of sines (OSC1 at full level) that plays 0.53 s, then takes
// `change` and plays 1.07 s: the left output and the frame of the change.
std::vector<float> playThroughAChange(Engine& e, PatchEdit before, PatchEdit change, int note, std::size_t& at) {
  for (int o = 0; o < 3; ++o) e.p().osc[o].wave = 0;
  e.p().osc[0].level.store(1.0f);
  before(e.p());
  e.note(note);
  std::vector<float> out;
  e.record(400, out);
  at = out.size();
  change(e.p());
  e.record(800, out);
  return out;
}
const PatchEdit kRingOn = [](vxnode::TestParams& p) {
  p.osc[1].level.store(0.5f);
  p.rmAmount[0][1] = 0.9f;
};
const PatchEdit kRingOff = [](vxnode::TestParams& p) { p.rmAmount[0][1] = 0.0f; };
} // namespace

// Moving a core-wide setting while a note sounds never steps the waveform:
// gains, ring mixes, feedback, sub level, shaper and warp amounts all travel
// over a few milliseconds. A step after the change well above the largest step of the
// steady sound on either side of it is a click.
TEST(VoiceCorePatch, MovingASettingWhileANoteSoundsNeverClicks) {
  struct Case {
    const char* what;
    PatchEdit before, change;
  };
  const PatchEdit none = [](vxnode::TestParams&) {};
  const Case cases[] = {
      {"ring modulation up", [](vxnode::TestParams& p) { p.osc[1].level.store(0.5f); },
       [](vxnode::TestParams& p) { p.rmAmount[0][1] = 0.9f; }},
      {"OSC2 solo mutes OSC1", none, [](vxnode::TestParams& p) { p.oscSolo[1] = 1; }},
      {"OSC1 level down", none, [](vxnode::TestParams& p) { p.osc[0].level.store(0.05f); }},
      {"feedback up", none, [](vxnode::TestParams& p) { p.osc[0].feedback = 1.0f; }},
      {"sub level up", none, [](vxnode::TestParams& p) { p.osc[0].subLevel = 1.0f; }},
      {"sub level down", [](vxnode::TestParams& p) { p.osc[0].subLevel = 1.0f; },
       [](vxnode::TestParams& p) { p.osc[0].subLevel = 0.0f; }},
      {"shaper amount up", [](vxnode::TestParams& p) { p.osc[0].shapeType = 1; },
       [](vxnode::TestParams& p) { p.osc[0].shapeAmount = 1.0f; }},
      {"warp amount up", [](vxnode::TestParams& p) { p.osc[0].warpType[0] = 1; },
       [](vxnode::TestParams& p) { p.osc[0].warpAmount[0] = 1.0f; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine e;
    std::size_t at = 0;
    const std::vector<float> out = playThroughAChange(e, c.before, c.change, 57, at);
    const std::size_t window = 4000;
    const double before = testsupport::maxStep(out, at - window, at);
    const double after = testsupport::maxStep(out, out.size() - window, out.size());
    ASSERT_GT(before, 0.0);
    EXPECT_LT(testsupport::maxStep(out, at - 1, out.size()), 1.5 * std::max(before, after));
  }
}

// An oscillator level moved under a note glides on whichever lane of its
// core the note sounds, as it does on the first: a lane taken for silent
// would take the new level at once, a click. The notes played before it
// on the core are let go and have ended, so it sounds alone there.
TEST(VoiceCorePatch, ALevelMovedUnderANoteOnAnyLaneOfItsCoreNeverClicks) {
  for (int lane = 1; lane < 8; ++lane) {
    SCOPED_TRACE(testing::Message() << "lane " << lane);
    Engine e;
    for (int o = 0; o < 3; ++o) e.p().osc[o].wave = 0;
    e.p().osc[0].level.store(1.0f);
    for (int k = 0; k <= lane; ++k) e.note(45 + k);
    e.blocks(8);
    for (int k = 0; k < lane; ++k) e.release(45 + k);
    const int note = 45 + lane;
    for (int b = 0; b < 3000; ++b) {
      bool others = false;
      for (int k = 0; k < lane; ++k) others = others || e.voiceOf(45 + k) != nullptr;
      if (!others) break;
      e.blocks(1);
    }
    PolyTestVoice* v = e.voiceOf(note);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->lane(), lane);
    for (int l = 0; l < 8; ++l) ASSERT_EQ(v->core()->laneActive[l] != 0, l == lane) << "lane " << l << " of the core";
    std::vector<float> out;
    e.record(400, out);
    const std::size_t at = out.size();
    e.p().osc[0].level.store(0.05f);
    e.record(800, out);
    const std::size_t window = 4000;
    const double before = testsupport::maxStep(out, at - window, at);
    const double after = testsupport::maxStep(out, out.size() - window, out.size());
    ASSERT_GT(before, 0.0);
    EXPECT_LT(testsupport::maxStep(out, at - 1, out.size()), 1.5 * std::max(before, after));
  }
}

// The ring product of two sines of one pitch has a large DC part, which its
// DC blocker removes slowly. A ring pair that stops (an oscillator of it
// switched off, its mix turned to nothing) glides its mix down every sample
// and lets the blocker's offset fade before the pair stops: no step stands
// out of the note, and the pair has stopped (its oscillators free to rest)
// well within the second after.
TEST(VoiceCorePatch, ARingPairThatStopsNeverClicks) {
  constexpr int kNote = 45; // 110 Hz: steady steps small against an offset's
  constexpr std::size_t kWindow = 4000;
  struct Case {
    const char* what;
    PatchEdit before, change;
  };
  const PatchEdit ring2x3 = [](vxnode::TestParams& p) {
    p.osc[1].level.store(0.5f);
    p.osc[2].level.store(0.5f);
    p.rmAmount[1][2] = 0.9f;
  };
  const Case stops[] = {
      {"OSC2 off", kRingOn, [](vxnode::TestParams& p) { p.oscOn[1] = 0; }},
      {"OSC1 off", kRingOn, [](vxnode::TestParams& p) { p.oscOn[0] = 0; }},
      {"mix down to nothing", kRingOn, kRingOff},
      {"every oscillator off", kRingOn, [](vxnode::TestParams& p) { p.oscOn[0] = p.oscOn[1] = p.oscOn[2] = 0; }},
      {"RM 2x3 down to nothing", ring2x3, [](vxnode::TestParams& p) { p.rmAmount[1][2] = 0.0f; }},
  };
  for (const Case& c : stops) {
    SCOPED_TRACE(c.what);
    Engine e;
    std::size_t at = 0;
    const std::vector<float> out = playThroughAChange(e, c.before, c.change, kNote, at);
    for (int v = 0; v < e.dsp.voices().voiceCount(); ++v) {
      const PolyVoiceCore* core = e.dsp.voices().voice(v).core();
      EXPECT_EQ(core->osc.oscRingPair[0] | core->osc.oscRingPair[1] | core->osc.oscRingPair[2], 0) << "a pair still rings";
    }
    const double before = testsupport::maxStep(out, at - kWindow, at);
    const double after = testsupport::maxStep(out, out.size() - kWindow, out.size());
    ASSERT_GT(before, 0.0);
    EXPECT_LT(testsupport::maxStep(out, at - 1, out.size()), 1.5 * std::max(before, after));
  }
}

// A note on a silent core starts with its sub oscillator at the level the
// patch asks for, not gliding in from the last note's.
TEST(VoiceCorePatch, ANoteOnASilentCoreTakesTheSubLevelAtOnce) {
  Engine e;
  e.note(57);
  e.blocks(4);
  e.release(57);
  e.blocks(2000);
  ASSERT_EQ(e.voiceOf(57), nullptr) << "the first note has ended";
  e.p().osc[0].subLevel = 1.0f;
  e.note(57);
  const PolyVoiceCore* core = e.voiceOf(57)->core();
  EXPECT_EQ(core->osc.oscSubLevel[0], 1.0f);
  e.p().osc[0].subLevel = 0.0f;
  e.blocks(1);
  EXPECT_GT(core->osc.oscSubLevel[0], core->osc.oscSubLevelTarget[0]) << "a sounding core glides";
}

TEST(VoiceCorePatch, AnEnvelopeSourceChangeFadesFromTheGroupsLevel) {
  Engine e;
  e.note(60);
  e.blocks(20);
  PolyVoiceCore* core = e.voiceOf(60)->core();
  alignas(32) float before[8];
  core->ampGroup[0].store(before);
  ASSERT_GT(before[e.voiceOf(60)->lane()], 0.0f);
  e.p().oscAmpEnv[0] = 9;
  {
    vxnode::AudioThreadScope audio;
    e.voiceOf(60)->applyPatchCore_();
  }
  EXPECT_EQ(core->ampEnvChoice[0], 5) << "within 0..5";
  EXPECT_EQ(core->ampXfadeRemain[0], core->ampXfadeLen);
  alignas(32) float start[8];
  core->ampXfadeStart[0].store(start);
  EXPECT_EQ(start[e.voiceOf(60)->lane()], before[e.voiceOf(60)->lane()]);
  EXPECT_EQ(core->ampEnvChoice[1], 0) << "the other groups keep theirs";
}

TEST(VoiceCorePatch, CrossFmFlagsMarkTheEnvelopeEachFilterReads) {
  struct Case {
    float xfm[3];
    std::uint8_t f2Env, f1Env;
  };
  const Case cases[] = {{{0.5f, 0.0f, 0.0f}, 1, 0}, {{0.0f, 0.0f, -0.5f}, 1, 0}, {{0.0f, 0.5f, 0.0f}, 0, 1},
                        {{1e-5f, 1e-5f, 1e-5f}, 0, 0}};
  for (const Case& c : cases) {
    Engine e;
    for (int f = 0; f < 3; ++f) e.p().crossFm[f] = c.xfm[f];
    e.note(60);
    const vxnode::CorePatch& cp = e.voiceOf(60)->core()->patch;
    EXPECT_EQ(cp.crossFmEnvRead[0], c.f2Env);
    EXPECT_EQ(cp.crossFmEnvRead[1], c.f1Env);
  }
}

// The core learns which of its own sources swing -1..1: an LFO set "Bi"
// (polarity 0), an envelope set Bipolar, which then also reads 2l - 1;
// envelopes 4 to 6 in either run mode. Voice sources: envelopes 1..6, LFOs
// 7..14, multi-point envelopes 4..6 at 53..55.
TEST(VoiceCorePatch, SourcePolaritiesReachTheCoresBipolarMarks) {
  for (const int flip : {0, 1}) {
    SCOPED_TRACE(flip);
    Engine e;
    for (int k = 0; k < 8; ++k) e.p().gmod.lfo[static_cast<std::size_t>(k)].polarity = (k + flip) % 2;
    for (int n = 0; n < 6; ++n) e.p().envPolarity[n] = (n + flip) % 2;
    e.note(60);
    e.blocks(1);
    const vxnode::CoreModState& m = e.voiceOf(60)->core()->mod;
    for (int k = 0; k < 8; ++k)
      EXPECT_EQ(m.srcBipolar[static_cast<std::size_t>(7 + k)], (k + flip) % 2 == 0 ? 1 : 0) << "LFO " << k + 1;
    for (int n = 0; n < 6; ++n) {
      const std::uint8_t bipolar = (n + flip) % 2 != 0 ? 1 : 0;
      EXPECT_EQ(m.envBipolar[static_cast<std::size_t>(n)], bipolar) << "ENV " << n + 1;
      EXPECT_EQ(m.srcBipolar[static_cast<std::size_t>(1 + n)], bipolar) << "ENV " << n + 1;
      if (n >= 3) {
        EXPECT_EQ(m.srcBipolar[static_cast<std::size_t>(50 + n)], bipolar) << "multi-point ENV " << n + 1;
      }
    }
    EXPECT_EQ(m.srcBipolar[27], 1) << "keytrack stays bipolar by nature";
  }
}

// A voice LFO loops while it follows a transport: its switch on and a phase
// from a playing transport. With the switch on and no transport it keeps
// its own mode, as the global LFO does.
TEST(VoiceCorePatch, AVoiceLfoLoopsOnlyWhileItFollowsATransport) {
  constexpr int kLoop = 0, kOneShot = 1;
  struct Case {
    int transport;
    float phase;
    int mode;
  };
  for (const Case c : {Case{0, -1.0f, kOneShot}, Case{1, -1.0f, kOneShot}, Case{1, 0.0f, kLoop}, Case{0, 0.3f, kOneShot}}) {
    SCOPED_TRACE(testing::Message() << c.transport << " " << c.phase);
    Engine e;
    vxnode::GlobalModParams::LfoSettings& s = e.p().gmod.lfo[2];
    s.mode = kOneShot;
    s.transport = c.transport;
    s.transportPhase01 = c.phase;
    e.note(60);
    e.blocks(1);
    for (const vxnode::Lfo& lane : e.voiceOf(60)->core()->mod.lfo[2].lanes) EXPECT_EQ(lane.mode, c.mode);
  }
}

TEST(VoiceLane, LibraryTablesBindAndAWantedOneKeepsThePlayingTable) {
  vxnode::WavetableBank& library = vxnode::WavetableBank::get();
  Engine e;
  ASSERT_GE(library.count(), vxnode::WavetableBank::kReservedSlots);
  int stamp = 0;
  const vxnode::Wavetable* sine = library.get(0, stamp);
  ASSERT_NE(sine, nullptr);
  e.p().osc[0].wave = 0; // entry 0 is never a fallback
  e.note(60);
  PolyVoiceCore* core = e.voiceOf(60)->core();
  EXPECT_EQ(core->osc.oscBoundTable[0], sine);
  EXPECT_EQ(core->osc.oscLevelCount[0], vxnode::Wavetable::kLevels);
  // A shape that is not resident yet: entry 0 answers, the entry is wanted
  // and the table that plays stays while it is live.
  e.p().osc[0].wave = 7;
  e.blocks(2);
  EXPECT_TRUE(library.wanted(7));
  EXPECT_EQ(core->osc.oscBoundTable[0], sine);
  // The placeholder of "Editor Live" binds while the editor plays no table of its own.
  e.p().osc[0].wave = vxnode::WavetableBank::kEditorLive;
  e.blocks(1);
  EXPECT_EQ(core->osc.oscBoundTable[0], &library.editorLiveTable());
}

TEST(VoiceLane, MipChoiceReadsFasterForRingModulationAndAnUpwardBend) {
  struct Case {
    const char* what;
    float ring, bend;
    int mask;
    float mul;
  };
  const Case cases[] = {{"plain", 0.0f, 0.0f, 7, 1.0f},
                        {"ring 1x2 at 0.5", 0.5f, 0.0f, 7, 1.5f},
                        {"bend up an octave", 0.0f, 1.0f, 7, 2.0f},
                        {"bend not followed", 0.0f, 1.0f, 6, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine e;
    e.dsp.setBendRanges(12, 2);
    e.p().oscOn[1] = 1;
    e.p().rmAmount[0][1] = c.ring;
    e.vp().bendPosition = c.bend;
    e.p().oscBendMask = c.mask;
    e.p().osc[0].wave = 0;
    e.note(60);
    EXPECT_NEAR(e.voiceOf(60)->core()->osc.oscMipRateMul[0], c.mul, 1e-4f);
  }
}

namespace vxnode {
struct PolyTestVoiceTestAccess {
  static float laneAttack(const PolyTestVoice& v, int env) { return v.laneTimes_[static_cast<std::size_t>(env)].attack; }
  // Delay, attack, hold, decay and release of an envelope on the voice's lane, in seconds.
  static std::array<float, 5> laneTimes(const PolyTestVoice& v, int env) {
    const auto& t = v.laneTimes_[static_cast<std::size_t>(env)];
    return {t.delay, t.attack, t.hold, t.decay, t.release};
  }
};
} // namespace vxnode

TEST(VoiceLaneEnvelopes, StageTimesFollowSyncRowsAndTheNotesModulation) {
  struct Case {
    const char* what;
    int env;
    float attackMs;
    int sync;
    float mod;
    bool row; // Env2..6: whether the attack's parameter row is present
    float seconds;
  };
  const float cube = std::cbrt(99.5f / 29999.5f) + 0.1f;
  const Case cases[] = {
      {"one bar at 120 bpm in 4/4", 0, 1000.0f, 4, 0.0f, false, 2.0f},
      {"an attack of 0 is half a millisecond", 0, 0.0f, 0, 0.0f, false, 0.0005f},
      {"Env1 on its cube law", 0, 100.0f, 0, 0.1f, false, (0.5f + 29999.5f * cube * cube * cube) * 0.001f},
      {"an absent row leaves the shared time", 1, 200.0f, 0, 0.0f, false, 0.0f},
      {"a present row", 1, 200.0f, 0, 0.0f, true, 0.2f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine e;
    e.p().tempoBpm = 120.0f;
    e.p().beatsPerBar = 4.0f;
    e.p().envSync[c.env] = c.sync;
    if (c.env == 0) {
      e.p().ampAttackBase = c.attackMs;
    } else if (c.row) {
      vxnode::EnvTimeModRow& row = e.p().gmod.envTimeRow[static_cast<std::size_t>(c.env * 4)];
      row.value = c.attackMs;
      row.min = 0.0f;
      row.range = 1000.0f;
      row.scale = 0.001f; // the global envelopes' seconds: the lane reads milliseconds
    }
    e.note(60);
    PolyTestVoice* v = e.voiceOf(60);
    laneModulate(*v, {{125, c.mod}});
    EXPECT_NEAR(vxnode::PolyTestVoiceTestAccess::laneAttack(*v, c.env), c.seconds, 1e-6f);
  }
}

TEST(VoiceLaneEnvelopes, SustainAndMixTakeTheNotesModulation) {
  Engine e;
  e.p().envSustainBase[0] = 0.5f;
  e.p().envSustainBase[1] = -1.0f; // absent: the matrix value
  e.p().envAdsr[1].sustain = 0.25f;
  e.p().envMix[2] = 0.5f;
  e.note(60);
  PolyTestVoice* v = e.voiceOf(60);
  const auto l = static_cast<std::size_t>(v->lane());
  laneModulate(*v, {{120, 0.3f}, {197, 0.25f}});
  const vxnode::CoreModState& mod = v->core()->mod;
  EXPECT_NEAR(mod.env[1].laneSustainTarget[l], 0.8f, 1e-6f);
  EXPECT_NEAR(mod.env[2].laneSustainTarget[l], 0.25f, 1e-6f);
  EXPECT_NEAR(v->core()->patch.laneEnvMix[l][2], 0.75f, 1e-6f);
  EXPECT_EQ(v->core()->patch.envMixPerLane, 1);
}

// Every stage time, curve and loop amount of the six envelopes on a note's
// lane: each reads its own parameter row (Env1's times their own knobs) and
// answers its own modulation id. With every row holding a value of its own,
// modulating one id moves that one setting alone, and back when it ends.
TEST(VoiceLaneEnvelopes, EachSettingReadsItsOwnRowAndModulation) {
  constexpr int kEnvs = 6, kFields = 9; // delay, attack, hold, decay, release, three curves, loop amount
  enum { kDelay, kAttack, kHold, kDecay, kRelease, kAtkCurve, kDecCurve, kRelCurve, kLoop };
  // Rows: attack, decay, sustain and release of every envelope, then each
  // envelope's delay, hold, three curves, loop amount and key tracking.
  auto rowOf = [](int env, int field) {
    switch (field) {
    case kAttack: return env * 4;
    case kDecay: return env * 4 + 1;
    case kRelease: return env * 4 + 3;
    case kDelay: return 24 + env * 7;
    case kHold: return 24 + env * 7 + 1;
    default: return 24 + env * 7 + 2 + (field - kAtkCurve);
    }
  };
  Engine e;
  std::array<float, kEnvs * kFields> want{};
  for (int env = 0; env < kEnvs; ++env)
    for (int f = 0; f < kFields; ++f) {
      vxnode::EnvTimeModRow& row = e.p().gmod.envTimeRow[static_cast<std::size_t>(rowOf(env, f))];
      const float k = static_cast<float>(rowOf(env, f));
      float& w = want[static_cast<std::size_t>(env * kFields + f)];
      if (f < kAtkCurve) {
        row = {10.0f + 3.0f * k, 0.0f, 1000.0f, 1.0f, 0.001f};
        w = row.value * 0.001f;
      } else if (f < kLoop) {
        row = {-0.9f + 0.01f * k, -1.0f, 2.0f, 1.0f, 1.0f};
        w = 20.0f * row.value;
      } else {
        row = {0.1f + 0.005f * k, 0.0f, 1.0f, 1.0f, 1.0f};
        w = row.value;
      }
    }
  // Env1's times come from its own knobs.
  e.p().env1DelayBase = 11.0f;
  e.p().ampAttackBase = 12.0f;
  e.p().env1HoldBase = 13.0f;
  e.p().ampDecayBase = 14.0f;
  e.p().ampReleaseBase = 15.0f;
  for (int f = kDelay; f <= kRelease; ++f) want[static_cast<std::size_t>(f)] = (11.0f + static_cast<float>(f)) * 0.001f;
  // A note before it, so that the one watched plays on a lane of its own.
  e.note(48);
  e.note(60);
  PolyTestVoice* v = e.voiceOf(60);
  ASSERT_NE(v->lane(), e.voiceOf(48)->lane());
  auto settings = [&] {
    std::array<float, kEnvs * kFields> now{};
    for (int env = 0; env < kEnvs; ++env) {
      const std::array<float, 5> t = vxnode::PolyTestVoiceTestAccess::laneTimes(*v, env);
      const vxnode::AdsrEnvPoly& adsr = v->core()->mod.env[env];
      float* at = now.data() + env * kFields;
      std::copy(t.begin(), t.end(), at);
      for (int stage = 0; stage < 3; ++stage) at[kAtkCurve + stage] = adsr.laneCurveOf(stage, v->lane());
      at[kLoop] = adsr.laneLoopOf(v->lane());
    }
    return now;
  };
  const auto base = settings();
  for (std::size_t i = 0; i < base.size(); ++i) EXPECT_NEAR(base[i], want[i], 1e-5f) << "setting " << i;

  // Each modulation id with the setting it moves.
  std::vector<std::pair<int, int>> ids = {{125, kAttack}, {126, kDecay}, {127, kRelease}, {128, kDelay}, {129, kHold}};
  for (int env = 1; env < kEnvs; ++env)
    for (const auto& [first, f] : {std::pair{130, kAttack}, std::pair{135, kDecay}, std::pair{140, kRelease},
                                  std::pair{145, kDelay}, std::pair{150, kHold}})
      ids.emplace_back(first + env - 1, env * kFields + f);
  for (int env = 0; env < kEnvs; ++env)
    for (const auto& [first, f] : {std::pair{155, kAtkCurve}, std::pair{161, kDecCurve}, std::pair{167, kRelCurve},
                                  std::pair{173, kLoop}})
      ids.emplace_back(first + env, env * kFields + f);
  ASSERT_EQ(ids.size(), base.size());
  for (const auto& [id, moved] : ids) {
    SCOPED_TRACE(testing::Message() << "modulation id " << id);
    laneModulate(*v, {{id, 0.05f}});
    const auto now = settings();
    for (std::size_t i = 0; i < now.size(); ++i) {
      if (static_cast<int>(i) == moved)
        EXPECT_GT(std::fabs(now[i] - base[i]), 1e-4f) << "setting " << i << " moves";
      else
        EXPECT_EQ(now[i], base[i]) << "setting " << i << " stays";
    }
    laneModulate(*v, {{id, 0.0f}});
    EXPECT_EQ(settings(), base);
  }
}

// Env1's curve rows of one note: a decay or release power row bends the
// stage it names and leaves the other as it sounds without the row, heard
// as the level of each stage half way through it.
TEST(VoiceLaneEnvelopes, ACurveRowBendsItsOwnStage) {
  constexpr int kDecPowRow = 27, kRelPowRow = 28; // Env1's decay and release power rows
  auto stageLevels = [](int row) {
    Engine e;
    e.p().ampAttackBase = 0.0f;
    e.p().ampDecayBase = 200.0f;
    e.p().ampDecaySec = 0.2f;
    e.p().ampSustain = e.p().ampSustainBase = 0.3f;
    e.p().ampReleaseBase = 200.0f;
    e.p().ampReleaseSec = 0.2f;
    if (row >= 0) {
      vxnode::EnvTimeModRow& r = e.p().gmod.envTimeRow[static_cast<std::size_t>(row)];
      r.value = 0.8f;
      r.min = -1.0f;
      r.range = 2.0f;
    }
    e.note(60);
    auto blockDb = [&] {
      e.blocks(1);
      return 20.0 * std::log10(std::max(testsupport::rms(e.l), 1e-12));
    };
    e.blocks(74); // 100 ms: half the decay
    const double decay = blockDb();
    e.blocks(300);
    e.release(60);
    e.blocks(74);
    const double release = blockDb();
    return std::pair{decay, release};
  };
  const auto plain = stageLevels(-1), releaseRow = stageLevels(kRelPowRow), decayRow = stageLevels(kDecPowRow);
  EXPECT_NEAR(releaseRow.first, plain.first, 0.05) << "the decay is untouched";
  EXPECT_GT(std::fabs(releaseRow.second - plain.second), 3.0) << "the release bends";
  EXPECT_GT(std::fabs(decayRow.first - plain.first), 3.0) << "the decay bends";
  EXPECT_NEAR(decayRow.second, plain.second, 0.05) << "the release is untouched";
}

TEST(VoiceLaneEnvelopes, ARisingTriggerRestartsTheEnvelopeOnlyWhileTheKeyIsHeld) {
  struct Step {
    float trigger;
    bool restarts;
  };
  Engine e;
  e.p().ampAttackBase = 1.0f;
  e.p().ampAttackSec = 0.001f;
  e.p().envSustainBase[0] = 0.5f;
  e.note(60);
  PolyTestVoice* v = e.voiceOf(60);
  const auto l = static_cast<std::size_t>(v->lane());
  vxnode::AdsrEnvPoly& env2 = v->core()->mod.env[1];
  e.blocks(100);
  for (const Step s : {Step{0.2f, false}, Step{0.3f, true}, Step{0.25f, false}, Step{0.9f, false}}) {
    SCOPED_TRACE(s.trigger);
    ASSERT_EQ(env2.stageOf(v->lane()), vxnode::AdsrLane::kSustain);
    laneModulate(*v, {{22, s.trigger}});
    EXPECT_EQ(env2.lanes[l].stage == vxnode::AdsrLane::kAttack, s.restarts);
    e.blocks(100);
  }
  e.release(60);
  laneModulate(*v, {{22, 0.0f}});
  laneModulate(*v, {{22, 1.0f}});
  EXPECT_NE(env2.lanes[l].stage, vxnode::AdsrLane::kAttack) << "not while releasing";
}

// Env1 loops between its sustain of 0.2 and a peak the loop amount sets:
// once the note's own modulation of the amount has come and gone, the loop
// swings as far as the knob says, as heard in a note that never had it.
TEST(VoiceLaneEnvelopes, TheLoopAmountFollowsItsKnobOnceTheNotesModulationEnds) {
  constexpr std::size_t kEnv1LoopRow = 29;
  constexpr int kEnv1LoopAmount = 173;
  auto setKnob = [](Engine& e, float amount) {
    e.p().envLoopAmt[0] = amount;
    vxnode::EnvTimeModRow& row = e.p().gmod.envTimeRow[kEnv1LoopRow];
    row.value = amount;
    row.min = 0.0f;
    row.range = 1.0f;
  };
  auto loopingNote = [&](Engine& e, float amount) {
    e.p().envLoop[0] = 1;
    e.p().ampAttackBase = 5.0f;
    e.p().ampAttackSec = 0.005f;
    e.p().ampDecayBase = 20.0f;
    e.p().ampDecaySec = 0.02f;
    e.p().ampSustain = e.p().ampSustainBase = 0.2f;
    setKnob(e, amount);
    e.note(60);
  };
  // Loudest block over quietest block of 80 ms of looping, in dB.
  auto swingDb = [](Engine& e) {
    double lo = 1e9, hi = 0.0;
    for (int b = 0; b < 60; ++b) {
      e.blocks(1);
      const double level = testsupport::rms(e.l);
      lo = std::min(lo, level);
      hi = std::max(hi, level);
    }
    return 20.0 * std::log10(hi / std::max(lo, 1e-12));
  };
  struct Case {
    const char* what;
    float knobAfter;
  };
  for (const Case c : {Case{"the modulation ends", 0.25f}, Case{"then the knob turns", 0.6f}}) {
    SCOPED_TRACE(c.what);
    Engine reference;
    loopingNote(reference, c.knobAfter);
    reference.blocks(40);
    const double heard = swingDb(reference);

    Engine e;
    loopingNote(e, 0.25f);
    PolyTestVoice* v = e.voiceOf(60);
    laneModulate(*v, {{kEnv1LoopAmount, 0.5f}});
    e.blocks(10);
    setKnob(e, c.knobAfter);
    e.blocks(1);
    laneModulate(*v, {{kEnv1LoopAmount, 0.0f}});
    e.blocks(29);
    EXPECT_NEAR(swingDb(e), heard, 0.3);
  }
}

TEST(VoiceLaneEnvelopes, KeyTrackingAndToleranceScaleTheLaneTimes) {
  struct Case {
    int note;
    float keyTrack, tolerance, scale;
  };
  const Case cases[] = {{72, 1.0f, 0.0f, 2.0f}, {48, 1.0f, 0.0f, 0.5f}, {0, 1.0f, 0.0f, 1.0f / 32.0f},
                        {72, 0.0f, 0.0f, 1.0f}, {72, -1.0f, 0.0f, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "note " << c.note << ", key tracking " << c.keyTrack);
    Engine e;
    e.p().envKeyTrackBase[0] = c.keyTrack;
    e.p().voiceTolerance = c.tolerance;
    e.note(c.note);
    PolyTestVoice* v = e.voiceOf(c.note);
    EXPECT_NEAR(v->core()->mod.env[0].laneMul[static_cast<std::size_t>(v->lane())], c.scale, 1e-5f);
  }
  Engine e;
  e.p().envKeyTrackBase[0] = 1.0f;
  e.p().voiceTolerance = 1.0f;
  e.note(0);
  PolyTestVoice* v = e.voiceOf(0);
  const float r = v->randomOffset(PolyTestVoice::kOffsetEnvTime);
  EXPECT_NEAR(v->core()->mod.env[0].laneMul[static_cast<std::size_t>(v->lane())],
              std::max(std::exp2(-5.0f + 0.14f * r), 1.0f / 48.0f), 1e-6f);
}

// A drawn Env1 falling in a straight line from full level to 0.1 over 400 ms:
// key tracking runs its clock twice as fast an octave up (or with negative
// tracking an octave down) and half as fast an octave down, as it does an
// ADSR's, so the keyed note reaches a level at the scaled time.
TEST(VoiceLaneEnvelopes, KeyTrackingScalesTheTimesOfADrawnEnvelope) {
  struct Window {
    int from, count; // blocks of 64 frames
  };
  struct Case {
    int note;
    float keyTrack;
    Window keyed, unkeyed;
  };
  const Case cases[] = {{72, 1.0f, {71, 8}, {142, 16}},   // 100 ms keyed as 200 ms
                        {72, -1.0f, {120, 60}, {60, 30}}, // 200 ms keyed as 100 ms
                        {48, 1.0f, {120, 60}, {60, 30}}};
  auto windowDb = [](int note, float keyTrack, Window w) {
    Engine e;
    e.p().envMode[0] = 1;
    e.p().gmod.env[0].mode = 1;
    vxnode::MpEnvStore::Shape fall;
    fall.count = 2;
    fall.sustain = 1;
    fall.level[0] = 1.0f;
    fall.time[1] = 0.4f;
    fall.level[1] = 0.1f;
    e.dsp.mpEnvStore().write(0, fall);
    e.p().envKeyTrackBase[0] = keyTrack;
    e.note(note);
    e.blocks(w.from);
    std::vector<float> heard;
    e.record(w.count, heard);
    return 20.0 * std::log10(std::max(testsupport::rms(heard), 1e-12));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "note " << c.note << ", key tracking " << c.keyTrack);
    const double unkeyed = windowDb(c.note, 0.0f, c.unkeyed);
    EXPECT_GT(unkeyed, -30.0) << "the note sounds";
    EXPECT_NEAR(windowDb(c.note, c.keyTrack, c.keyed), unkeyed, 0.3);
  }
}

TEST(VoiceLane, PerVoiceRandomValuesReachBackByTheVoicesSlot) {
  struct Case {
    float spread;
    int polarity;
  };
  for (const Case c : {Case{0.0f, 0}, Case{0.5f, 0}, Case{1.0f, 0}, Case{1.0f, 1}}) {
    SCOPED_TRACE(testing::Message() << "spread " << c.spread << ", polarity " << c.polarity);
    Engine e;
    vxnode::VoicePatch& vp = e.vp();
    vp.randomValue[2] = 0.1f;
    vp.randomSpread[2] = c.spread;
    vp.randomPolarity[2] = c.polarity;
    vp.randomWrite[2] = 10;
    for (int k = 0; k < 16; ++k) vp.randomRing[2][static_cast<std::size_t>(k)] = 0.05f * static_cast<float>(k);
    e.note(60);
    PolyTestVoice* v = e.voiceOf(60);
    const float q = static_cast<float>((7 * v->globalVoiceIdx() + 7) % 16) / 15.0f;
    const int back = static_cast<int>(q * c.spread * 14.0f);
    float h = 0.05f * static_cast<float>(((10 - back - 1) % 16 + 16) % 16);
    if (c.polarity == 1) h = h * 0.5f + 0.5f;
    const float expected = c.spread > 0.001f ? (1.0f - c.spread) * 0.1f + c.spread * h : 0.1f;
    EXPECT_NEAR(v->core()->patch.laneRandom[static_cast<std::size_t>(v->lane())][2], expected, 1e-6f);
  }
}

TEST(VoiceLane, ADroneToneSoundsOnTheChosenOscillatorOnly) {
  struct Case {
    int note, chakra;
    float weights[3];
    int only;
  };
  // Note 11 is the last drone slot; a drone sounds at the drone level.
  const Case cases[] = {{3, 1, {0.0f, 1.0f, 0.0f}, 1},
                        {3, 3, {1.0f, 1.0f, 1.0f}, 1},
                        {11, 1, {0.0f, 1.0f, 0.0f}, 1},
                        {60, 1, {1.0f, 1.0f, 1.0f}, 0}};
  constexpr float kDroneLevel = 0.5f;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "note " << c.note << ", Chakra OSC " << c.chakra);
    Engine e;
    for (const int slot : {3, 11}) {
      e.vp().droneOn[static_cast<std::size_t>(slot)] = 1;
      e.vp().droneHz[static_cast<std::size_t>(slot)] = 136.1f;
    }
    e.vp().chakraOsc = c.chakra;
    e.p().chakraVol.store(kDroneLevel);
    e.p().droneFollowGain.store(1.0f);
    e.note(c.note);
    PolyTestVoice* v = e.voiceOf(c.note);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->droneFrequency(), c.only == 1);
    const CoreOscState& osc = v->core()->osc;
    for (int o = 0; o < 3; ++o) EXPECT_EQ(osc.laneOscWeight[v->lane()][o], c.weights[o]) << o;
    EXPECT_EQ(osc.laneWeightOnly[v->lane()], c.only);
    e.blocks(2);
    EXPECT_NEAR(v->droneGain(), c.only == 1 ? kDroneLevel : 1.0f, 1e-6f);
  }
}

TEST(VoiceLane, PressureNoiseTuneAndPhaseModulationReachTheLane) {
  Engine e;
  e.vp().pressure = 1.5f;
  e.p().noiseSampleTuneSt = 7.0f;
  e.note(60);
  PolyTestVoice* v = e.voiceOf(60);
  PolyVoiceCore* core = v->core();
  const int lane = v->lane();
  EXPECT_EQ(core->mod.lanePressure[lane], 1.0f) << "held within 0..1";
  EXPECT_EQ(core->patch.laneNoiseTune[static_cast<std::size_t>(lane)], 7.0f);
  EXPECT_FLOAT_EQ(core->osc.noise.laneNoiseTransposeTarget[lane], std::exp2(7.0f / 12.0f));
  laneModulate(*v, {{19, 0.25f}});
  EXPECT_EQ(core->osc.lanePmTarget[lane][1], 0.25f);
  EXPECT_EQ(core->osc.lanePm[lane][1], 0.25f) << "a starting lane takes it at once";
  e.blocks(2);
  laneModulate(*v, {{19, 0.5f}});
  EXPECT_EQ(core->osc.lanePmTarget[lane][1], 0.5f);
  EXPECT_EQ(core->osc.lanePm[lane][1], 0.25f) << "a settled lane keeps its note's value";
}

TEST(VoiceLane, SemitoneOctaveStepAndSubPitchTakeTheNotesModulation) {
  struct Case {
    const char* what;
    int dst;
    float mod, semi, step, cents, sub;
  };
  const Case cases[] = {
      {"semitone +0.25 of its 96", 5, 0.25f, 0.0f, 0.0f, 2400.0f, 1.0f},
      {"semitone held at +48", 5, 1.0f, 12.0f, 0.0f, 4800.0f, 1.0f},
      {"octave step -0.5 of its 24", 257, -0.5f, 0.0f, 12.0f, 0.0f, 1.0f},
      {"sub pitch +0.5: an octave up", 260, 0.5f, 0.0f, 0.0f, 0.0f, 2.0f},
      {"sub pitch held at two octaves", 260, 3.0f, 0.0f, 0.0f, 0.0f, 4.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine e;
    e.p().osc[0].semi.store(c.semi);
    e.p().osc[0].pitch12.store(c.step);
    e.note(69);
    PolyTestVoice* v = e.voiceOf(69);
    laneModulate(*v, {{c.dst, c.mod}});
    PolyVoiceCore* core = v->core();
    EXPECT_NEAR(core->osc.lanePitchCents[v->lane()][0], c.cents, 1e-2f);
    EXPECT_NEAR(core->patch.laneSubRatio[static_cast<std::size_t>(v->lane())][0], c.sub, 1e-5f);
  }
}

// The sub oscillator plays its interval under its oscillator wherever the
// oscillator goes: bent by the wheel with it, and moved by the note's own
// sub pitch. A sub left behind sounds a second tone at its old pitch.
TEST(VoiceLane, TheSubOscillatorFollowsTheWheelAndItsPitchModulation) {
  constexpr int kOsc1SubPitch = vxnode::voicedst::kOsc1SubPitch;
  struct Case {
    const char* what;
    float bend;     // wheel position, 12 semitones up at 1
    float subMod;   // the note's sub-pitch modulation: two octaves at 1
    double subHz;   // where the sub must sound
    double staleHz; // where it sounded before the change
  };
  // Note A3 (220 Hz) with its sub an octave down (110 Hz).
  const Case cases[] = {{"the wheel up an octave", 1.0f, 0.0f, 220.0, 110.0},
                        {"sub pitch down an octave", 0.0f, -0.5f, 55.0, 110.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine e;
    e.p().osc[0].level.store(1.0f);
    e.p().osc[0].subLevel = 1.0f;
    e.p().osc[0].subPitch = 0; // -12 semitones
    e.p().pitchBendUpSemis.store(12.0f);
    e.vp().bendPosition = c.bend;
    e.note(57);
    PolyTestVoice* v = e.voiceOf(57);
    ASSERT_NE(v, nullptr);
    if (c.subMod != 0.0f) laneModulate(*v, {{kOsc1SubPitch, c.subMod}});
    e.blocks(100);
    std::vector<float> out;
    for (int b = 0; b < 60; ++b) {
      e.blocks(1);
      out.insert(out.end(), e.l.begin(), e.l.end());
    }
    const double there = testsupport::toneAmplitude(out, kRate, c.subHz, 0, out.size());
    const double stale = testsupport::toneAmplitude(out, kRate, c.staleHz, 0, out.size());
    EXPECT_GT(there, 0.01);
    EXPECT_LT(stale, 0.05 * there) << "the sub stayed at " << c.staleHz << " Hz";
  }
}

// A note that restarts a sounding lane in Poly articulates anew: its
// envelopes start from 0 and the lane's onset ramp carries the level the
// lane sounded at into the new attack. A mono note change rises from that
// level instead, in no less than 2 ms.
TEST(VoiceLaneEnvelopes, APolyRestartAttacksFromZeroAndAMonoChangeFromTheLevel) {
  for (const int mode : {0, 1}) {
    SCOPED_TRACE(mode == 0 ? "Poly" : "Mono");
    Engine e;
    e.p().ampAttackSec = 0.2f;
    e.p().ampAttackBase = 200.0f;
    e.p().voiceMode = mode;
    e.blocks(1);
    e.note(60);
    e.blocks(150);
    PolyTestVoice* v = e.voiceOf(60);
    ASSERT_NE(v, nullptr);
    PolyVoiceCore* core = v->core();
    const int lane = v->lane();
    const std::size_t l = static_cast<std::size_t>(lane);
    const float level = core->mod.env[0].lanes[l].level;
    ASSERT_GT(level, 0.5f) << "the first note sustains";
    // The multi-point form restarts alike, whichever form sounds.
    core->mod.mpEnv[0].lanes[l].level = 0.6f;
    {
      vxnode::AudioThreadScope audio;
      core->noteOnLane(lane, 64, 0.8f);
    }
    EXPECT_EQ(core->mod.mpEnv[0].lanes[l].noteOnStart, mode == 0 ? -1.0f : 0.6f);
    const vxnode::AdsrLane& env = core->mod.env[0].lanes[l];
    if (mode == 0) {
      EXPECT_EQ(env.level, 0.0f);
      EXPECT_EQ(env.phase, 0.0);
      EXPECT_EQ(env.retrigCap, 0.0f);
      EXPECT_EQ(core->mod.startLevel[lane], level) << "the onset ramp starts from the old level";
      EXPECT_EQ(core->mod.filterEnv[0].lanes[l].level, 0.0f);
    } else {
      EXPECT_EQ(env.level, level);
      EXPECT_EQ(env.stage, vxnode::AdsrLane::kAttack);
      EXPECT_NEAR(env.retrigCap, 1.0f / 96.0f, 1e-7f) << "2 ms at 48 kHz";
      EXPECT_EQ(core->mod.startLevel[lane], 0.0f);
    }
    // Ten milliseconds on, the restarted attack is far below where the lane
    // sounded; the mono note never dipped.
    e.blocks(8);
    if (mode == 0)
      EXPECT_LT(core->mod.env[0].lanes[l].level, 0.25f * level);
    else
      EXPECT_GE(core->mod.env[0].lanes[l].level, level);
  }
}

// A mono note change plays on the lane: the unison detune and the warp spread
// glide to the values the patch now asks for, as they do while a note holds.
// A new poly note on its own lane takes them at once.
TEST(VoiceLane, AMonoNoteChangeGlidesTheLanesUnisonAndWarpValues) {
  for (const int mode : {1, 0}) {
    SCOPED_TRACE(mode == 1 ? "Mono" : "Poly");
    Engine e;
    e.p().voiceMode = mode;
    e.p().osc[0].unisonVoices = 4;
    e.p().osc[0].uniDetuneCents = 20.0f;
    e.p().osc[0].warpSpread = 0.2f;
    e.blocks(1);
    e.note(60);
    const PolyTestVoice* first = e.voiceOf(60);
    e.blocks(4);
    e.p().osc[0].uniDetuneCents = 21.0f;
    e.p().osc[0].warpSpread = 0.6f;
    e.note(62);
    PolyTestVoice* v = e.voiceOf(62);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v == first, mode == 1) << "the mono voice plays on, a poly note takes another";
    const CoreOscState& osc = v->core()->osc;
    const int lane = v->lane();
    e.blocks(1);
    const float detune = osc.uniDetuneCents[lane][0];
    const float spread = osc.laneWarpSpread[lane][0];
    if (mode == 1) {
      EXPECT_GT(detune, 20.0f);
      EXPECT_LT(detune, 21.0f) << "the detune jumped with the note";
      EXPECT_GT(spread, 0.2f);
      EXPECT_LT(spread, 0.6f) << "the warp spread jumped with the note";
    } else {
      EXPECT_EQ(detune, 21.0f);
      EXPECT_EQ(spread, 0.6f);
    }
  }
}

// The note a poly restart replaces fades out over the onset ramp whatever
// the new note's envelope does first: a slow attack or a delay starts near
// silence, which would otherwise cut the old note off in one sample.
TEST(VoiceLaneEnvelopes, APolyRestartFadesTheOldNoteWithoutAClick) {
  struct Case {
    const char* what;
    float attackMs, delayMs;
  };
  const Case cases[] = {{"a 5 ms attack", 5.0f, 0.0f},
                        {"a 1 s attack", 1000.0f, 0.0f},
                        {"a 3 s attack", 3000.0f, 0.0f},
                        {"a 50 ms delay", 5.0f, 50.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine e;
    e.p().osc[0].level.store(1.0f);
    e.p().ampAttackSec = c.attackMs * 0.001f;
    e.p().ampAttackBase = c.attackMs;
    e.p().env1DelayBase = c.delayMs;
    e.blocks(1);
    e.note(45);
    std::vector<float> out;
    e.record(4000, out);
    PolyTestVoice* v = e.voiceOf(45);
    ASSERT_NE(v, nullptr);
    const std::size_t at = out.size();
    {
      vxnode::AudioThreadScope audio;
      v->core()->noteOnLane(v->lane(), 45, 0.8f);
    }
    e.record(20, out);
    const double steady = testsupport::maxStep(out, at - 2000, at);
    ASSERT_GT(steady, 0.0);
    EXPECT_LT(testsupport::maxStep(out, at - 2, at + 200), 2.5 * steady);
  }
}

// Settings moved under a held note reach its core on the next block even
// when nothing else moves: a warp spread, a warp amount gliding toward its
// new value, and a small width change gliding without passing its target.
TEST(VoiceLane, WarpAndWidthMovesUnderAHeldNoteReachItsCore) {
  Engine e;
  vxnode::TestParams::OscParams& op = e.p().osc[0];
  op.level = 1.0f;
  op.warpType[0] = 4;
  op.uniWidth = 1.0f;
  e.note(60);
  e.blocks(40);
  const vxnode::CoreOscState& osc = e.voiceOf(60)->core()->osc;
  ASSERT_EQ(osc.oscWidth[0], 1.0f);

  op.warpSpread = 0.5f;
  e.blocks(1);
  EXPECT_GT(osc.warpSpread[0], 0.0f) << "the spread starts moving";
  e.blocks(200);
  EXPECT_NEAR(osc.warpSpread[0], 0.5f, 1e-3f) << "and arrives";

  op.warpAmount[0] = 1.0f;
  e.blocks(1);
  EXPECT_GT(osc.warpTarget[0][0], 0.0f);
  EXPECT_LT(osc.warpTarget[0][0], 1.0f) << "an amount of the same type glides";

  op.uniWidth = 1.3f;
  e.blocks(1);
  EXPECT_GT(osc.oscWidth[0], 1.0f);
  EXPECT_LT(osc.oscWidth[0], 1.3f) << "a small width change glides toward its target";
}
