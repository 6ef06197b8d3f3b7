// The sampler's mirror: its rows and its cascades' rows against their
// declared parameters, play modes, the amplifier envelope, the root of a
// single zone, the cascades' rules and what it borrows from the oscillators.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "MirrorFixture.h"
#include "engine/core/ModIds.h"
#include "engine/mirror/MirrorRows.h"

namespace {

using namespace mirrortest;

TEST(MirrorRows, EverySamplerAndCascadeRowFeedsItsFieldAndFollowsItsDestination) {
  namespace m = vxnode::mirror;
  Pass pass;
  pass.host.set(vxnode::pid::kNoiseType, 11.0); // "Sample": the noise-sample cascade follows too
  for (const m::SamplerFloatRow& row : m::samplerFloatRows())
    checkFloatRow(pass, row.param, row.dst, row.read, row.scale, row.lo, row.hi,
                  [&](TestParams&) { return row.field(pass.sampler); }, row.name);
  for (vxnode::SamplerFilterCascade* c : {&pass.samplerCascade, &pass.noiseCascade})
    for (const m::CascadeFloatRow& row : m::cascadeFloatRows())
      checkFloatRow(pass, row.param, row.dst, row.read, row.scale, row.lo, row.hi,
                    [&](TestParams&) { return row.field(*c); }, row.name);
}

TEST(MirrorRows, EverySamplerAndCascadeIntegerRowFeedsItsField) {
  namespace m = vxnode::mirror;
  Pass pass;
  pass.host.set(vxnode::pid::kNoiseType, 11.0);
  for (const m::SamplerIntRow& row : m::samplerIntRows())
    checkIntRow(pass, row.param, row.conv, row.lo, row.hi, [&](TestParams&) { return row.field(pass.sampler); },
                row.name);
  for (vxnode::SamplerFilterCascade* c : {&pass.samplerCascade, &pass.noiseCascade})
    for (const m::CascadeIntRow& row : m::cascadeIntRows())
      checkIntRow(pass, row.param, row.conv, row.lo, row.hi, [&](TestParams&) { return row.field(*c); }, row.name);
  for (const m::CascadeBoolRow& row : m::samplerCascadeSwitchRows())
    checkIntRow(pass, row.param, row.conv, row.lo, row.hi,
                [&](TestParams&) { return int{row.field(pass.samplerCascade)}; }, row.name);
  for (const m::CascadeBoolRow& row : m::noiseCascadeSwitchRows())
    checkIntRow(pass, row.param, row.conv, row.lo, row.hi,
                [&](TestParams&) { return int{row.field(pass.noiseCascade)}; }, row.name);
}

TEST(SamplerMirror, PlayModesMicrophonesAndControllerCopies) {
  Pass pass;
  DeclaredHost& h = pass.host;
  vxnode::PolySamplerLayer& s = pass.sampler;
  // "Samp Play Mode": loop mode, one-shot, reverse
  struct Mode {
    double mode;
    int loop, oneShot, reverse;
  } modes[] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 0, 1, 0}, {3, 0, 0, 1}, {4, 1, 0, 1}, {5, 2, 0, 0}};
  for (const Mode& c : modes) {
    h.set(1121, c.mode);
    pass.run();
    EXPECT_EQ(s.loopMode, c.loop) << c.mode;
    EXPECT_EQ(s.oneShot, c.oneShot) << c.mode;
    EXPECT_EQ(s.reverse, c.reverse) << c.mode;
    EXPECT_EQ(s.drumMode, c.mode == 2 ? 1 : 0) << c.mode; // one-shot plays as drums
  }

  // a time stretch modulated below its floor holds at a quarter
  h.set(869, 0.5);
  pass.offsets[338] = -2.0f;
  pass.run();
  EXPECT_FLOAT_EQ(s.timeStretch, 0.25f);
  pass.offsets[338] = 0.0f;

  // microphones: silent at -90 dB and below, capped at 4 only above +12.04 dB
  struct Mic {
    double db;
    float gain;
  } mics[] = {{-96.0, 0.0f}, {-90.0, 0.0f}, {0.0, 1.0f}, {12.0, 3.9810717f}, {-6.0, 0.5011872f}};
  for (const Mic& c : mics) {
    h.set(946, c.db); // "Mic Amb"
    pass.run();
    EXPECT_NEAR(s.micGain[2], c.gain, 1e-6f) << c.db;
  }

  // tuning copies, rounded pitch and root, the mod wheel and the expression controller
  h.set(11, 1.0);   // "Octave" +1
  h.set(301, -7.0); // "Samp Pitch"
  h.set(294, 64.0); // "Samp Root"
  pass.modWheel = 0.25f;
  s.setController(11, 64);
  pass.run();
  EXPECT_FLOAT_EQ(s.octaveCents, 1200.0f);
  EXPECT_FLOAT_EQ(s.transposeCents, pass.params->transposeCents.load());
  EXPECT_EQ(s.pitchSemitones, -7);
  EXPECT_EQ(s.rootKey, 64);
  EXPECT_FLOAT_EQ(s.modWheel, 0.25f);
  EXPECT_FLOAT_EQ(s.expression, 64.0f / 127.0f);

  // disk streaming is left alone while a restore decides it
  h.set(1118, 0.0);
  pass.run();
  EXPECT_EQ(s.diskStream.load(), 0);
  h.set(1118, 1.0);
  h.restoring = true;
  pass.run();
  EXPECT_EQ(s.diskStream.load(), 0);
  h.restoring = false;
  pass.run();
  EXPECT_EQ(s.diskStream.load(), 1);
}

TEST(SamplerMirror, AmplifierFollowsTheChosenEnvelopeAtItsTempo) {
  Pass pass;
  DeclaredHost& h = pass.host;
  vxnode::PolySamplerLayer& s = pass.sampler;
  h.transport.tempo = 120.0;
  // "ENV 4", free: times as they stand, sustain without the percent scale
  h.set(260, 4.0);
  h.set(517, 5.0);  // Env4 Attack
  h.set(520, 0.7);  // Env4 Sustain
  h.set(516, 20.0); // Env4 Delay
  h.set(526, 1.0);  // Env4 Mode MultiPoint
  TestParams& p = pass.run();
  EXPECT_EQ(p.samplerEnvSource, 4);
  EXPECT_EQ(s.useSynthEnv, 1);
  EXPECT_EQ(s.followIndex, 3);
  EXPECT_EQ(s.followMultiPoint, 1);
  EXPECT_FLOAT_EQ(s.followAttackMs, 5.0f);
  EXPECT_FLOAT_EQ(s.followSustain, 0.7f);
  EXPECT_NEAR(s.followDelayMs, 20.0f, 1e-4f);
  // the envelope's other settings as they stand
  const struct {
    int param;
    double value;
    const float& field;
  } settings[] = {{518, 30.0, s.followHoldMs},   {523, 0.2, s.followAtkCurve}, {524, -0.3, s.followDecCurve},
                  {525, 0.4, s.followRelCurve},  {527, 0.6, s.followLoopAmt},  {531, -0.5, s.followKeyTrack}};
  for (const auto& e : settings) h.set(e.param, e.value);
  pass.run();
  for (const auto& e : settings) EXPECT_NEAR(e.field, e.value, 1e-4) << e.param;

  // "ENV 1" synced to one bar at 120 BPM in 4/4: every time doubles
  h.set(260, 1.0);
  h.set(431, 4.0); // "Env1 Sync" "x1 Bar"
  h.set(3, 100.0); // "Attack"
  h.set(5, 50.0);  // "Sustain" 50 %
  pass.run();
  EXPECT_EQ(s.followIndex, 0);
  EXPECT_EQ(s.followMultiPoint, 0);
  EXPECT_FLOAT_EQ(s.followAttackMs, 200.0f);
  EXPECT_FLOAT_EQ(s.followSustain, 0.5f);
  h.set(431, 15.0); // a quarter of a beat: t = 0.125
  h.set(3, 2.0);
  pass.run();
  EXPECT_FLOAT_EQ(s.followAttackMs, 0.5f); // the floor
  // "SFZ" reads the tables at envelope 1 but is not a multi-point follow
  h.set(260, 0.0);
  h.set(419, 1.0); // "Env1 Mode" MultiPoint
  pass.run();
  EXPECT_EQ(p.samplerEnvSource, 0);
  EXPECT_EQ(s.useSynthEnv, 0);
  EXPECT_EQ(s.followMultiPoint, 0);
}

TEST(SamplerMirror, RootOfASingleZoneSampler) {
  Pass pass;
  DeclaredHost& h = pass.host;
  vxnode::PolySamplerLayer& s = pass.sampler;
  // The pass, then the zones' owner taking what it queued, as the render's
  // block head does (the idle tick stands in for it here).
  const auto block = [&] {
    pass.run();
    s.applyZoneEditsIdle();
  };
  s.addZone(std::vector<float>(64, 0.1f), {}, {});
  s.setZoneRootKey(0, 48);
  h.set(294, 72.0);
  block(); // the first zone set seen keeps its own root
  EXPECT_EQ(s.zoneRootKey(0), 48);
  h.set(294, 70.0);
  s.busy.store(1); // a writer holds the zones: the root waits for their next owner
  block();
  EXPECT_EQ(s.zoneRootKey(0), 48);
  EXPECT_TRUE(s.zoneEditsPending());
  s.busy.store(0);
  block();
  EXPECT_EQ(s.zoneRootKey(0), 70);
  EXPECT_FALSE(s.zoneEditsPending());
  EXPECT_EQ(s.busy.load(), 0);
  s.setZoneRootKey(0, 50); // set by hand: the unchanged parameter leaves it
  block();
  EXPECT_EQ(s.zoneRootKey(0), 50);
  // two zones: the root is recorded, no zone changes
  s.addZone(std::vector<float>(64, 0.1f), {}, {});
  h.set(294, 40.0);
  block();
  s.removeZone(1);
  EXPECT_EQ(s.zoneRootKey(0), 50);
  block();
  EXPECT_EQ(s.zoneRootKey(0), 50);
  // a new zone set keeps its root until the parameter moves again
  s.zoneSetGeneration.fetch_add(1);
  h.set(294, 41.0);
  block();
  EXPECT_EQ(s.zoneRootKey(0), 50);
  h.set(294, 42.0);
  block();
  EXPECT_EQ(s.zoneRootKey(0), 42);
  // a root asked for before a new zone set arrives is not the new set's
  h.set(294, 43.0);
  pass.run();
  s.zoneSetGeneration.fetch_add(1);
  s.applyZoneEditsIdle();
  EXPECT_EQ(s.zoneRootKey(0), 42);
  EXPECT_FALSE(s.zoneEditsPending());
}

TEST(SamplerMirror, CascadeFirstSlotRulesAndKeyTrackingReference) {
  Pass pass;
  DeclaredHost& h = pass.host;
  vxnode::SamplerFilterCascade& c = pass.samplerCascade;
  h.set(22, 1000.0); // "Filter Cutoff"
  struct Cutoff {
    float offset, hz;
  } cutoffs[] = {{0.0f, 1000.0f}, {0.1f, 1995.2623f}, {1.0f, 20000.0f}, {-1.0f, 20.0f}};
  for (const Cutoff& k : cutoffs) {
    pass.offsets[2] = k.offset;
    pass.run();
    EXPECT_NEAR(c.slotCutoffHz[0], k.hz, k.hz * 1e-5f) << k.offset;
  }
  pass.offsets[2] = 0.0f;
  h.set(458, 5.0); // "Solfeggio Lock" 528
  pass.run();
  EXPECT_FLOAT_EQ(c.slotCutoffHz[0], 1056.0f);

  h.set(463, 2.0); // Fib ladder
  h.set(23, 0.87);
  pass.offsets[3] = 0.2f;
  pass.run();
  EXPECT_FLOAT_EQ(c.slotRes[0], 1.0f);
  pass.offsets[3] = -0.5f;
  pass.run();
  EXPECT_FLOAT_EQ(c.slotRes[0], static_cast<float>(0.8645f - 0.5));

  h.set(424, 0.0); // "Vowel Morph" 0: the vowel decides
  h.set(314, 3.0); // "Formant Vowel" O
  pass.run();
  EXPECT_FLOAT_EQ(c.slotVowelPos[0], 0.75f);
  h.set(424, 0.5);
  pass.run();
  EXPECT_FLOAT_EQ(c.slotVowelPos[0], 0.5f);

  h.set(178, 0.5); // "Filter Keytrack" moved twice its offset
  struct Track {
    float offset, want;
  } tracks[] = {{0.4f, 1.0f}, {0.1f, 0.7f}, {-1.0f, -1.0f}};
  for (const Track& k : tracks) {
    pass.offsets[41] = k.offset;
    pass.run();
    EXPECT_NEAR(c.slotKeyTrack[0], k.want, 1e-6f) << k.offset;
  }

  // reference pitch of key tracking: middle C, moved by the octave, or the tuning's own
  EXPECT_FLOAT_EQ(c.keyTrackRefHz, 261.62561f);
  h.set(11, 1.0); // "Octave" +1: a tuning table is filled and the octave shift applies
  pass.run();
  EXPECT_NEAR(c.keyTrackRefHz, pass.params->noteFreqHz[60] * 0.5f, 1e-3f);
  // A tuning that lifts middle C by a semitone lifts the reference with it,
  // so the key C4 as tuned keeps the cutoff where it is.
  std::array<float, 128> cents{};
  cents[60] = 100.0f;
  cents[61] = -300.0f;
  pass.sampler.setKeyTuneCents(cents.data());
  pass.run();
  EXPECT_NEAR(c.keyTrackRefHz, pass.params->noteFreqHz[60] * 0.5f * std::exp2(100.0f / 1200.0f), 1e-3f);
  h.set(11, 0.0);
  h.set(0, 5.0); // "KeySet" Custom SCL
  pass.run();
  EXPECT_NEAR(c.keyTrackRefHz, 277.18263f, 1e-3f);
  cents.fill(0.0f);
  pass.sampler.setKeyTuneCents(cents.data());
  pass.run();
  EXPECT_NEAR(c.keyTrackRefHz, 261.62561f, 1e-3f);
}

TEST(SamplerMirror, NoiseSampleCascadeFollowsOnlyWhileItPlaysASample) {
  Pass pass;
  DeclaredHost& h = pass.host;
  vxnode::SamplerFilterCascade& noise = pass.noiseCascade;
  h.set(vxnode::pid::kNoiseType, 0.0); // White
  h.set(304, 3000.0);                  // "F2 Cutoff"
  h.set(207, 1.0);                     // "Mini+Nz->F1"
  pass.run();
  EXPECT_FLOAT_EQ(noise.slotCutoffHz[1], 20000.0f);
  EXPECT_FALSE(noise.slotOn[0]);
  EXPECT_FLOAT_EQ(pass.samplerCascade.slotCutoffHz[1], 3000.0f); // the sampler's follows on every pass
  h.set(vxnode::pid::kNoiseType, 11.0);
  pass.run();
  EXPECT_FLOAT_EQ(noise.slotCutoffHz[1], 3000.0f);
  EXPECT_TRUE(noise.slotOn[0]);
  h.set(vxnode::pid::kNoiseType, 1.0);
  h.set(304, 500.0);
  pass.run();
  EXPECT_FLOAT_EQ(noise.slotCutoffHz[1], 3000.0f); // kept from the last pass that wrote it
}

TEST(SamplerMirror, BorrowedUnisonTable) {
  Pass pass;
  DeclaredHost& h = pass.host;
  vxnode::PolySamplerLayer& s = pass.sampler;
  s.uniSubGain.fill(0.3f);
  pass.run(); // "Samp Unison OSC" Off: marked off, tables untouched
  EXPECT_EQ(s.uniActive, 0);
  EXPECT_EQ(s.uniComputed, 0);
  EXPECT_EQ(s.uniStackId, 0);
  EXPECT_FLOAT_EQ(s.uniSubGain[5], 0.3f);

  h.set(1120, 2.0); // from OSC2
  h.set(64, 1.0);   // OSC2 "Unison" 1
  pass.run();
  EXPECT_EQ(s.uniActive, 1);
  EXPECT_EQ(s.uniComputed, 1);
  EXPECT_FLOAT_EQ(s.uniSubDetune[0], 0.0f);
  EXPECT_FLOAT_EQ(s.uniSubPan[0], 0.0f);
  EXPECT_NEAR(s.uniSubGain[0], 1.4142135f, 1e-6f);
  for (int i = 1; i < 16; ++i) EXPECT_EQ(s.uniSubGain[static_cast<std::size_t>(i)], 0.0f) << i;

  // the table keeps the power of two centre copies for any pattern, count and blend
  h.set(384, 30.0); // "O2 Uni Det"
  h.set(390, 100.0); // "O2 Uni Sprd"
  for (int mode : {0, 1, 2, 3, 4, 5, 6, 8}) {
    for (double voices : {2.0, 3.0, 4.0, 7.0, 16.0}) {
      for (double blend : {0.0, 35.0, 100.0}) {
        h.set(396, mode); // "O2 Det Mode"
        h.set(64, voices);
        h.set(387, blend); // "O2 Uni Bln"
        pass.run();
        const int n = std::min(static_cast<int>(voices), 8);
        float power = 0.0f;
        for (int i = 0; i < 16; ++i) {
          const float g = s.uniSubGain[static_cast<std::size_t>(i)];
          if (i >= n) {
            EXPECT_EQ(g, 0.0f) << mode << " " << voices << " " << i;
          }
          power += g * g;
          EXPECT_LE(std::fabs(s.uniSubDetune[static_cast<std::size_t>(i)]), 1.0f);
          EXPECT_LE(std::fabs(s.uniSubPan[static_cast<std::size_t>(i)]), 1.0f);
        }
        EXPECT_NEAR(power, 2.0f, 1e-4f) << "mode " << mode << " voices " << voices << " blend " << blend;
      }
    }
  }
  // two copies are both centre copies with weight 1: with equal gains, 1 each
  h.set(396, 0.0);
  h.set(64, 2.0);
  pass.run();
  EXPECT_NEAR(s.uniSubGain[0], 1.0f, 1e-6f);
  EXPECT_NEAR(s.uniSubGain[1], 1.0f, 1e-6f);
  EXPECT_NEAR(s.uniSubDetune[0], -s.uniSubDetune[1], 1e-7f);
  EXPECT_GT(std::fabs(s.uniSubDetune[0]), 0.0f);
  EXPECT_EQ(s.uniStackId, pass.params->osc[1].uniStack);

  // custom bars: detune scaled by the detune cents, gains held to 0..1, nothing past the count
  TestParams::OscParams& o2 = pass.params->osc[1];
  for (int i = 0; i < 16; ++i) {
    o2.customPosA[i] = 0.5f;
    o2.customPosB[i] = -2.0f;
    o2.customGain[i] = 1.4f;
  }
  h.set(396, 7.0);
  h.set(64, 4.0);
  pass.run();
  EXPECT_EQ(s.uniComputed, 0);
  for (int i = 0; i < 16; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (i < 4) {
      EXPECT_FLOAT_EQ(s.uniSubDetune[k], 30.0f * 0.5f / 1200.0f) << i;
      EXPECT_FLOAT_EQ(s.uniSubPan[k], -1.0f) << i;
      EXPECT_FLOAT_EQ(s.uniSubGain[k], 1.0f) << i;
    } else {
      EXPECT_EQ(s.uniSubGain[k], 0.0f) << i;
    }
  }
}

TEST(SamplerMirror, BorrowedGranularSource) {
  Pass pass;
  DeclaredHost& h = pass.host;
  vxnode::PolySamplerLayer& s = pass.sampler;
  h.set(1119, 2.0);  // "Samp Granular OSC" Granular 2
  h.set(1016, 5.0);  // "OSC2 Source" Gran Smp Follow
  h.set(1031, 42.0); // "OSC2 GrDens"
  h.set(1058, 0.6);  // "OSC2 GrRev"
  TestParams& p = pass.run();
  EXPECT_EQ(s.granSourceOsc.load(), 2);
  EXPECT_EQ(s.srcGrainFollow, 1);
  EXPECT_FLOAT_EQ(s.srcGrainDensity, p.osc[1].grainDensity);
  EXPECT_FLOAT_EQ(s.srcGrainDensity, 42.0f);
  EXPECT_FLOAT_EQ(s.srcGrainReverse, 0.6f);
  EXPECT_FLOAT_EQ(s.srcGrainDry, p.osc[1].grainDry);
  h.set(1016, 3.0); // "Gran Smp": not a follow source
  pass.run();
  EXPECT_EQ(s.srcGrainFollow, 0);
  // off: only the selector is written
  h.set(1119, 0.0);
  h.set(1031, 7.0);
  pass.run();
  EXPECT_EQ(s.granSourceOsc.load(), 0);
  EXPECT_FLOAT_EQ(s.srcGrainDensity, 42.0f);
}

// The oscillator's record leaves out the routes its voices apply in their own
// slots; the sampler borrowing its unison and grains has no such slots and
// takes every route, as the record would hold them were they not split off.
TEST(SamplerMirror, TheBorrowedTableAndGrainsTakeTheRoutesTheVoicesApply) {
  namespace d = vxnode::moddst;
  std::vector<int> dests = {d::kOsc2UnisonVoices, d::kOsc1Detune + 1,     d::kDetune,       d::kOsc1DetuneCurve + 1,
                            d::kUnisonDetuneCurve, d::kOsc1UnisonBlend + 1, d::kUnisonBlend,  d::kOsc1UnisonSpread + 1,
                            d::kUnisonSpread};
  for (const auto& row : vxnode::mirror::oscGrainRows())
    if (row.dst[1] != vxnode::mirror::kNoDst) dests.push_back(row.dst[1]);
  struct Heard {
    std::array<float, 16> detune, pan, gain;
    std::array<float, 9> grains;
    int computed;
    bool operator==(const Heard&) const = default;
  };
  auto play = [&](bool routed, bool split) {
    Pass pass;
    DeclaredHost& h = pass.host;
    for (const auto& [param, v] : {std::pair{1120, 2.0}, std::pair{1119, 2.0}, std::pair{64, 5.0}, std::pair{384, 30.0},
                                   std::pair{387, 30.0}, std::pair{390, 50.0}})
      h.set(param, v);
    if (routed)
      for (int k = 0; k < static_cast<int>(dests.size()); ++k)
        pass.offsets[static_cast<std::size_t>(dests[static_cast<std::size_t>(k)])] = 0.05f + 0.01f * static_cast<float>(k);
    pass.splitVoices = split;
    const TestParams& p = pass.run();
    const vxnode::PolySamplerLayer& s = pass.sampler;
    if (split) {
      EXPECT_EQ(p.osc[1].uniDetuneCents, 30.0f) << "the voices take the routes themselves";
    }
    return Heard{s.uniSubDetune,
                 s.uniSubPan,
                 s.uniSubGain,
                 {s.srcGrainDensity, s.srcGrainSizeMs, s.srcGrainPos, s.srcGrainScan, s.srcGrainSpray, s.srcGrainJitter,
                  s.srcGrainPitch, s.srcGrainShimmer, s.srcGrainSpread},
                 s.uniComputed};
  };
  const Heard whole = play(true, false), split = play(true, true), still = play(false, true);
  EXPECT_TRUE(split == whole);
  for (std::size_t k = 0; k < whole.grains.size(); ++k) {
    EXPECT_NE(whole.grains[k], still.grains[k]) << "grain setting " << k << " follows its route";
    EXPECT_EQ(split.grains[k], whole.grains[k]) << "grain setting " << k;
  }
  EXPECT_NE(whole.detune, still.detune);
  EXPECT_NE(whole.pan, still.pan);
  EXPECT_NE(whole.gain, still.gain);
}

// Each oscillator's copies follow the routes to its own detune, curve, blend
// and spread and its own grains, and the sampler borrowing that oscillator
// plays what its record holds.
TEST(SamplerMirror, EachOscillatorsUnisonAndGrainsFollowTheirOwnRoutes) {
  namespace d = vxnode::moddst;
  namespace m = vxnode::mirror;
  using Osc = TestParams::OscParams;
  constexpr int kUnison[3] = {37, 64, 71};
  const m::OscFloatRow* size = nullptr;
  for (const auto& row : m::oscGrainRows())
    if (row.param[0] == 1033) size = &row; // "OSC1 GrSize"
  ASSERT_NE(size, nullptr);
  struct Shape {
    const char* what;
    int dst0; // OSC1's destination; OSC2's and OSC3's follow it
    float (*field)(const Osc&);
  };
  const Shape shapes[] = {
      {"detune", d::kOsc1Detune, [](const Osc& o) { return o.uniDetuneCents; }},
      {"curve", d::kOsc1DetuneCurve, [](const Osc& o) { return o.uniDetunePow; }},
      {"blend", d::kOsc1UnisonBlend, [](const Osc& o) { return o.uniBlend; }},
      {"spread", d::kOsc1UnisonSpread, [](const Osc& o) { return o.uniSpread; }},
      {"grain size", -1, [](const Osc& o) { return o.grainSizeMs; }},
  };
  for (int n = 0; n < TestParams::kNumOsc; ++n) {
    for (const Shape& sh : shapes) {
      SCOPED_TRACE(std::string(sh.what) + " of OSC" + std::to_string(n + 1));
      float before[3] = {}, after[3] = {};
      for (bool routed : {false, true}) {
        Pass pass;
        DeclaredHost& h = pass.host;
        h.set(1120, n + 1.0);
        h.set(1119, n + 1.0);
        for (int k = 0; k < 3; ++k) {
          h.set(kUnison[k], 4.0);
          h.set(383 + k, 30.0); // "O1 Uni Det"
          h.set(386 + k, 30.0); // "O1 Uni Bln"
          h.set(389 + k, 50.0); // "O1 Uni Sprd"
        }
        if (routed) pass.offsets[static_cast<std::size_t>(sh.dst0 < 0 ? size->dst[n] : sh.dst0 + n)] = 0.2f;
        const TestParams& p = pass.run();
        for (int k = 0; k < 3; ++k) (routed ? after : before)[k] = sh.field(p.osc[k]);
        EXPECT_EQ(pass.sampler.srcGrainSizeMs, p.osc[n].grainSizeMs) << "the sampler plays the record's grains";
      }
      for (int k = 0; k < 3; ++k) {
        if (k == n)
          EXPECT_NE(after[k], before[k]) << "the route moves its own oscillator";
        else
          EXPECT_EQ(after[k], before[k]) << "and leaves OSC" << k + 1 << " alone";
      }
    }
  }
}

} // namespace
