// The synthesizer's mirror pass: modulated reads, every row against its
// declared parameter, the special rules with their worked values, tempo sync
// and transport lock, and finite fields at every parameter's extremes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "MirrorFixture.h"
#include "engine/core/ModIds.h"

namespace {

using namespace mirrortest;

// Checks the modulated read on bare parameters, with no host or pass around it. An offset moves
// the normalized position, not the value, so one offset means a different distance on each
// parameter. The later tests build their expected values with the same function, which makes this
// the place where its rules are pinned to plain numbers.
TEST(ModulatedRead, ShapeStepAndRangeRules) {
  iplug::IParam stepped;
  stepped.InitInt("Stepped", 0, -5, 5);
  iplug::IParam level;
  level.InitDouble("Level", 0.5, 0.0, 1.0, 0.001);
  // On a squared curve a position below 0 would square back into the range.
  iplug::IParam squared;
  // With exponent 2 the value 10 of 40 sits at position sqrt(10/40) = 0.5. An offset of -1 gives
  // -0.5, which squared without a clamp would read 10 again; the wanted result is 0. An offset of
  // 0.25 gives 0.75, and 0.75 * 0.75 * 40 = 22.5.
  squared.InitDouble("Squared", 10.0, 0.0, 40.0, 0.1, "", 0, "", iplug::IParam::ShapePowCurve(2.0));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The wanted values cover four rules: a position past either end stops at the range limit, a NaN
  // or infinite offset leaves the stored value, a null parameter reads 0, and a stepped parameter
  // rounds to a whole step. "Stepped" at 0 sits at position 0.5, so 0.25 more lands on 2.5 and
  // becomes 3, while 0.25 less lands on -2.5 and becomes -3.
  struct Case {
    const iplug::IParam* p;
    double offset;
    double want;
  } cases[] = {
      {&level, 2.0, 1.0},     {&level, -2.0, 0.0},     {&level, nan, 0.5},   {&level, inf, 0.5},
      {&level, 0.25, 0.75},   {&stepped, 0.25, 3.0},   {&stepped, -0.25, -3.0}, {nullptr, 0.3, 0.0},
      {&squared, -1.0, 0.0},  {&squared, 1.0, 40.0},   {&squared, 0.25, 22.5},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(vxnode::vxModValSlow_(c.p, c.offset), c.want) << c.offset;
  EXPECT_EQ(vxnode::roundHalfAway(2.5), 3.0);
  EXPECT_EQ(vxnode::roundHalfAway(-2.5), -3.0);
  // This is the largest double below 0.5. Adding 0.5 and taking the floor would give 1, because
  // the sum itself rounds up to 1.0, so this case rules out that shortcut.
  EXPECT_EQ(vxnode::roundHalfAway(0.49999999999999994), 0.0);
}

TEST(ModulatedRead, ZeroOffsetPassesTheStoredValueUnchanged) {
  Pass pass;
  pass.host.set(4, 123.456); // "Decay", off its display grid
  // The exact comparison is deliberate: a value that went through the normalized position and
  // back, or that was snapped to a step, would differ in its last digits. The product is formed in
  // double and narrowed once, and the expected side has to do the same.
  EXPECT_EQ(pass.run().ampDecaySec, static_cast<float>(123.456 * 0.001));
  // A NaN on the destination must count as no offset, down to the last bit, so that one bad
  // modulation sum cannot spread into the envelope time. The 2.0 that follows drives the same
  // setting to its maximum.
  pass.offsets[88] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(pass.run().ampDecaySec, static_cast<float>(123.456 * 0.001));
  pass.offsets[88] = 2.0f;
  EXPECT_FLOAT_EQ(pass.run().ampDecaySec, static_cast<float>(pass.host.list[4].GetMax() * 0.001));
  vxnode::ModReader r(pass.host, pass.offsets.data());
  EXPECT_EQ(r.mod(vxnode::pid::kNumParams + 5, 88), 0.0); // a missing parameter reads 0
}

// The row tables refer to parameters by bare index, so a wrong or shifted index would still
// compile and read some other setting. Comparing the name kept in the row with the name declared
// at that index catches this.
TEST(MirrorRows, EveryRowNamesItsDeclaredParameter) {
  DeclaredHost host;
  // A row may carry a null name, in which case there is nothing to compare and the row is passed
  // over.
  auto check = [&](int index, const char* name) {
    if (name) {
      EXPECT_EQ(host.name(index), name) << "parameter " << index;
    }
  };
  // Oscillator rows store the first oscillator's name alone; the other two are derived by
  // replacing the first '1'. "O1 Uni Det" becomes "O2 Uni Det" for n = 1, and any later 1 in a
  // name stays. A name without a 1 gives no pattern to derive from, so there just the first index
  // is checked.
  auto checkOsc = [&](const int (&param)[3], const char* name) {
    check(param[0], name);
    const std::string first = name;
    if (first.find('1') == std::string::npos) return;
    for (int n = 1; n < 3; ++n) EXPECT_EQ(host.name(param[n]), renumbered(first, n)) << "parameter " << param[n];
  };
  namespace m = vxnode::mirror;
  for (const auto& r : m::oscCoreFloatRows()) checkOsc(r.param, r.name);
  for (const auto& r : m::oscGrainRows()) checkOsc(r.param, r.name);
  for (const auto& r : m::oscCoreIntRows()) checkOsc(r.param, r.name);
  for (const auto& r : m::oscUnisonRows()) checkOsc(r.param, r.name);
  for (const auto& r : m::oscEqRows()) checkOsc(r.param, r.name);
  for (auto rows : {m::voiceFloatRows(), m::oscArrayFloatRows(), m::routingFloatRows()})
    for (const auto& r : rows) check(r.param, r.name);
  for (auto rows : {m::voiceIntRows(), m::oscArrayIntRows(), m::routingIntRows()})
    for (const auto& r : rows) check(r.param, r.name);
  for (const auto& r : m::oscArrayByteRows()) check(r.param, r.name);
  for (const auto& r : vxnode::mirror::globalModFloatRows()) check(r.param, r.name);
  for (const auto& r : vxnode::mirror::globalModIntRows()) check(r.param, r.name);
  for (const auto& r : vxnode::mirror::globalModByteRows()) check(r.param, r.name);
  for (const auto& r : vxnode::mirror::xyPadRows()) {
    check(r.axis, r.axisName);
    check(r.on, r.onName);
  }
  for (const auto& r : m::fxFloatRows()) check(r.param, r.name);
  for (const auto& r : m::fxIntRows()) check(r.param, r.name);
  for (const auto& r : m::fxBoolRows()) check(r.param, r.name);
  for (const auto& r : m::sampRouteRows()) {
    check(r.send, r.sendName);
    check(r.effectOn, r.effectName);
    check(r.toMaster, r.masterName);
  }
  for (const auto& r : m::fxSyncedRateRows()) {
    check(r.rate, r.rateName);
    check(r.sync, r.syncName);
  }
  for (const auto& r : m::samplerFloatRows()) check(r.param, r.name);
  for (const auto& r : m::samplerIntRows()) check(r.param, r.name);
  for (const auto& r : m::cascadeFloatRows()) check(r.param, r.name);
  for (const auto& r : m::cascadeIntRows()) check(r.param, r.name);
  for (const auto& r : m::samplerCascadeSwitchRows()) check(r.param, r.name);
  for (const auto& r : m::noiseCascadeSwitchRows()) check(r.param, r.name);
  for (const auto& r : m::fxSpecialParams()) check(r.index, r.name);
  for (const auto& r : m::synthSpecialParams()) check(r.index, r.name);
  for (const auto& r : m::oscSpecialParams()) checkOsc(r.index, r.name);
  // Spelled out as UTF-8 bytes, so the comparison with the declared names does not depend on the
  // encoding the compiler assumes for this source.
  const std::string arrow = "\xE2\x86\x92";
  // The names for the master and the three oscillators are put together from the row's effect
  // name. The fourth source does not follow that pattern, so its row brings a full name of its
  // own.
  for (const auto& r : m::fxSlotSwitchRows()) {
    check(r.on, r.onName);
    EXPECT_EQ(host.name(r.toMaster), "Master" + arrow + r.effect) << r.toMaster;
    for (int n = 0; n < 3; ++n)
      EXPECT_EQ(host.name(r.src[n]), "OSC" + std::to_string(n + 1) + arrow + r.effect) << r.src[n];
    check(r.src[3], r.miniName);
  }
}

TEST(MirrorRows, EnvelopeAndLfoTablesNameTheirParameters) {
  DeclaredHost host;
  namespace m = vxnode::mirror;
  // A negative index in these tables stands for a setting the envelope or LFO does not have, and
  // is skipped. Without this test the host would be asked for a record at a huge unsigned index.
  auto expect = [&](int index, const std::string& want) {
    if (index >= 0) {
      EXPECT_EQ(host.name(index), want) << "parameter " << index;
    }
  };
  const auto envs = m::envParamRows();
  for (std::size_t e = 0; e < envs.size(); ++e) {
    const m::EnvParamRow& q = envs[e];
    const std::string env = "Env" + std::to_string(e + 1) + " ";
    // Env4..Env6 were added later with shorter names
    const bool late = e >= 3;
    const std::pair<int, const char*> fields[] = {
        {q.delay, "Delay"},
        {q.attack, "Attack"},
        {q.hold, "Hold"},
        {q.decay, "Decay"},
        {q.sustain, "Sustain"},
        {q.release, "Release"},
        {q.mix, "Mix"},
        {q.atkPow, late ? "AtkPow" : "Atk Pow"},
        {q.decPow, late ? "DecPow" : "Dec Pow"},
        {q.relPow, late ? "RelPow" : "Rel Pow"},
        {q.mode, "Mode"},
        {q.loopAmt, late ? "LoopAmt" : "Loop Amt"},
        {q.retrig, "Retrig"},
        {q.sync, "Sync"},
        {q.loop, "Loop"},
        {q.keyTrack, late ? "KeyTrk" : "KeyTrack"},
        {q.voicing, "Voicing"},
    };
    // The naming exceptions are settled here by index rather than by label. For e = 0 the four
    // stage parameters lose the prefix and must read "Attack", "Decay", "Sustain" and "Release",
    // while the first envelope's other settings keep "Env1 ".
    for (const auto& [index, field] : fields) {
      // Env1's stages are the amplifier's own "Attack" .. "Release"
      const bool stage = index == q.attack || index == q.decay || index == q.sustain || index == q.release;
      expect(index, (e == 0 && stage ? std::string() : env) + field);
    }
    expect(q.polarity, "ENV" + std::to_string(e + 1) + " Polarity");
  }
  const auto lfos = m::lfoParamRows();
  for (std::size_t k = 0; k < lfos.size(); ++k) {
    const m::LfoParamRow& q = lfos[k];
    const std::string lfo = "LFO" + std::to_string(k + 1) + " ";
    // LFO1's rate and depth keep their first names
    expect(q.rate, k == 0 ? std::string("LFO Rate") : lfo + "Rate");
    expect(q.depth, k == 0 ? std::string("LFO Depth") : lfo + "Depth");
    const std::pair<int, const char*> fields[] = {
        {q.shape, "Shape"},   {q.sync, "Sync"}, {q.retrig, "Retrig"}, {q.phase, "Phase"},   {q.smooth, "Smooth"},
        {q.fadeIn, "Fade In"}, {q.delay, "Delay"}, {q.mode, "Mode"},   {q.pol, "Pol"},       {q.stereo, "Stereo"},
        {q.transport, "Transport"}, {q.wtStart, "WT Start"}, {q.wtEnd, "WT End"},
    };
    for (const auto& [index, field] : fields) expect(index, lfo + field);
  }
}

// Walks the float tables and records which parameter each modulation destination belongs to. Two
// parameters on one destination would make a single route move both, which the tests of single
// rows could miss.
TEST(MirrorRows, EachDestinationModulatesOneParameter) {
  namespace m = vxnode::mirror;
  std::map<int, int> owner;
  auto claim = [&](int dst, int param) {
    if (dst == m::kNoDst) return;
    // When the destination is already taken, emplace leaves the first owner in place and returns
    // it. A second row with the same destination and the same parameter therefore passes, and a
    // different parameter fails.
    const auto [it, fresh] = owner.emplace(dst, param);
    EXPECT_EQ(it->second, param) << "destination " << dst;
  };
  for (auto rows : {m::oscCoreFloatRows(), m::oscGrainRows(), m::oscUnisonRows(), m::oscEqRows()})
    for (const auto& r : rows)
      for (int n = 0; n < 3; ++n) claim(r.dst[n], r.param[n]);
  for (auto rows : {m::voiceFloatRows(), m::oscArrayFloatRows(), m::routingFloatRows(), m::globalModFloatRows()})
    for (const auto& r : rows) claim(r.dst, r.param);
  // An effect row can have two destinations. That does not break the rule, which allows several
  // destinations for one parameter but not several parameters for one destination.
  for (const auto& r : m::fxFloatRows()) {
    claim(r.dst, r.param);
    claim(r.dst2, r.param);
  }
  for (const auto& r : m::fxSyncedRateRows()) claim(r.dst, r.rate);
  for (const auto& r : m::samplerFloatRows()) claim(r.dst, r.param);
  for (const auto& r : m::cascadeFloatRows()) claim(r.dst, r.param);
}

// An oscillator's copies spread by its own knobs plus the routes to its own
// unison settings and to the shared "Detune", "Unison Detune Curve", "Unison
// Blend" and "Unison Spread", each added in.
TEST(ParamMirror, UnisonShapeSumsTheOscillatorsOwnAndTheSharedRoutes) {
  namespace d = vxnode::moddst;
  for (int n = 0; n < TestParams::kNumOsc; ++n) {
    SCOPED_TRACE("OSC" + std::to_string(n + 1));
    Pass pass;
    DeclaredHost& h = pass.host;
    h.set(383 + n, 40.0); // "O1 Uni Det"
    h.set(386 + n, 30.0); // "O1 Uni Bln"
    h.set(389 + n, 50.0); // "O1 Uni Sprd"
    h.set(392 + n, 0.5);  // "O1 Det Pow"
    // Each pair joins an oscillator's own destination with the shared one. Adding n to the first
    // oscillator's constant works because the three destinations of one kind lie next to each
    // other. The offsets within a pair differ, so leaving out either one changes the result.
    const struct {
      int dst;
      float offset;
    } routes[] = {{d::kOsc1Detune + n, 0.1f},      {d::kDetune, 0.05f},          {d::kOsc1DetuneCurve + n, 0.1f},
                  {d::kUnisonDetuneCurve, 0.05f}, {d::kOsc1UnisonBlend + n, 0.2f}, {d::kUnisonBlend, 0.1f},
                  {d::kOsc1UnisonSpread + n, 0.1f}, {d::kUnisonSpread, 0.15f}};
    for (const auto& r : routes) pass.offsets[static_cast<std::size_t>(r.dst)] = r.offset;
    const TestParams::OscParams& o = pass.run().osc[n];
    // Both detune routes are summed first and then applied as one offset of 0.15 on the
    // parameter's normalized position.
    EXPECT_FLOAT_EQ(o.uniDetuneCents, static_cast<float>(vxnode::vxModValSlow_(&h.list[383 + n], 0.1f + 0.05f)));
    // The curve treats its two routes differently: the oscillator's own offset goes through the
    // parameter's modulated read, while the shared one is doubled and added to the resulting
    // value, here 2 * 0.05 = 0.1. Only then is the sum turned into the exponent.
    EXPECT_FLOAT_EQ(o.uniDetunePow,
                    vxnode::detunePow(static_cast<float>(vxnode::vxModValSlow_(&h.list[392 + n], 0.1f)) + 2.0f * 0.05f));
    // Blend and spread are plain sums in 0..1: shared 0.1, own 0.2 and the knob's 30 % give 0.6,
    // and for the spread 0.15 + 0.1 + 0.5 gives 0.75. The terms are added as floats, which
    // EXPECT_FLOAT_EQ allows for.
    EXPECT_FLOAT_EQ(o.uniBlend, 0.1f + 0.2f + 0.3f);
    EXPECT_FLOAT_EQ(o.uniSpread, 0.15f + 0.1f + 0.5f);
  }
}

// Settings that need more than a row's scale and limits are checked against numbers worked out by
// hand. All of them are set before a single pass, so they must not disturb one another. The second
// half changes some on the same Pass, and whatever it does not touch keeps its value from the
// first half.
TEST(ParamMirror, WorkedValuesOfTheSpecialRules) {
  Pass pass;
  DeclaredHost& h = pass.host;
  h.set(66, 7.0); // OSC1 Level
  h.set(484, 1.0); // OSC1 PhaseRev
  h.set(37, 16.0); // Unison
  h.set(392, 0.58); // O1 Det Pow
  h.set(787, 10.0); // O1 Uni Stack follows "Unison Stack"
  h.set(100, 3.0);
  h.set(1423, 0.0); // OSC1 Sub Pitch off: the octave decides
  h.set(1069, 1.0); // "-2 Oct"
  h.set(3, 0.5); // Attack at its floor
  h.set(458, 5.0); // Solfeggio 528
  h.set(22, 1000.0);
  h.set(463, 1.0); // Phi ladder
  h.set(23, 0.87);
  h.set(2, 10.0); // Volume
  h.set(80, 61.8); // Env2 Sustain
  h.set(520, 0.7); // Env4 Sustain
  h.set(522, 1.0); // Env4 Mix
  h.set(73, 250.0); // Env1 Delay
  h.set(77, 13.0); // Env2 Attack
  h.set(549, 1.0); // Env5 Voicing global
  h.set(268, 7.0); // OSC2 Amp Env out of range
  h.set(114, 0.4); // FM Depth
  h.set(289, 0.25); // Noise Level
  // The lowest quality caps the unison: the 16 voices asked for above come out as 4.
  h.quality = 0;
  TestParams& p = pass.run();
  // Reversed phase shows as a negative level. The stored 7 becomes -0.7 in the level the voices
  // use, while levelBase keeps the knob's own scale and reads -7.
  EXPECT_NEAR(p.osc[0].level.load(), -0.7f, 1e-6f);
  EXPECT_FLOAT_EQ(p.osc[0].levelBase, -7.0f);
  EXPECT_EQ(p.osc[0].unisonVoices, 4);
  EXPECT_NEAR(p.osc[0].uniDetunePow, 1.4958f, 1e-4f);
  EXPECT_EQ(p.osc[0].uniStack, 3);
  EXPECT_EQ(p.osc[0].subPitch, 1);
  EXPECT_FLOAT_EQ(p.ampAttackSec, 0.0005f);
  // The cutoff moves to 528 Hz shifted by whole octaves. 1000 Hz lies about 0.92 octaves above
  // 528, which rounds to 1 and gives 1056. In the second half 20000 Hz lies about 5.24 octaves
  // above, which rounds to 5 and gives 528 * 32 = 16896.
  EXPECT_FLOAT_EQ(p.filterCutoffHz, 1056.0f);
  EXPECT_FLOAT_EQ(p.filterRes, 0.8166f);
  // The gain is the square of the knob over 7, so 7 is unity and 10 gives (10 / 7)^2 = 2.0408. The
  // race test for the change check inverts the same formula to recover the knob.
  EXPECT_NEAR(p.volumeGain, 2.0408f, 1e-4f);
  // envAdsr and envSustainBase begin at Env2, because Env1's stages are the amplifier's own
  // fields; Env2 is index 0 and Env4 index 2. envMix and envDelayHold begin at Env1. The stored
  // scale differs as well: Env2's sustain is a percentage, 61.8 to 0.618, whereas Env4's 0.7 is
  // taken as it is.
  EXPECT_FLOAT_EQ(p.envAdsr[0].sustain, 0.618f);
  EXPECT_FLOAT_EQ(p.envSustainBase[0], 0.618f);
  EXPECT_FLOAT_EQ(p.envAdsr[2].sustain, 0.7f);
  EXPECT_FLOAT_EQ(p.envMix[3], 1.0f);
  EXPECT_FLOAT_EQ(p.envDelayHold[0].delaySec, 0.25f);
  EXPECT_FLOAT_EQ(p.envAdsr[0].attackMs, 13.0f);
  EXPECT_EQ(p.envVoicing46[1], 1);
  // The stored 7 is held at the top choice, 5.
  EXPECT_EQ(p.oscAmpEnv[1], 5);
  // The single FM depth fills the [0][1] entry and must leave [1][1] at 0.
  EXPECT_FLOAT_EQ(p.fmAmount[0][1], 0.4f);
  EXPECT_FLOAT_EQ(p.fmAmount[1][1], 0.0f);
  EXPECT_FLOAT_EQ(p.noiseLevel, 0.25f);

  h.set(22, 20000.0);
  h.set(463, 2.0);
  h.set(66, 10.0);
  h.set(484, 0.0);
  h.set(37, 1.0);
  h.set(392, 0.0);
  h.set(25, 0.8); // Filter Env Amt
  h.set(312, 0.95); // Comb Feedback
  // These offsets push settings into their limits. Env2's sustain would reach 0.618 + 0.5 and
  // stops at 1 while its base stays at 0.618; the filter amount lands on 0.8 + 0.2 = 1; the comb
  // feedback would reach 1.05 and is held at 0.99, below full feedback.
  pass.offsets[7] = 0.5f;
  pass.offsets[93] = 0.5f;
  pass.offsets[44] = 0.2f;
  pass.offsets[39] = 0.1f;
  pass.offsets[133] = 0.5f;
  // The returned block is not needed here: run refills the same object each time, so p already
  // refers to the new values.
  pass.run();
  EXPECT_FLOAT_EQ(p.filterCutoffHz, 16896.0f);
  // The stored resonance is still 0.87; the other ladder alone moves the result from 0.8166 to
  // 0.8645.
  EXPECT_FLOAT_EQ(p.filterRes, 0.8645f);
  EXPECT_FLOAT_EQ(p.osc[0].level.load(), 1.0f);
  EXPECT_EQ(p.osc[0].unisonVoices, 1);
  EXPECT_FLOAT_EQ(p.osc[0].uniDetunePow, 1.0f);
  EXPECT_FLOAT_EQ(p.envAdsr[0].sustain, 1.0f);
  EXPECT_FLOAT_EQ(p.envSustainBase[0], 0.618f);
  EXPECT_FLOAT_EQ(p.filterEnvAmt[0], 1.0f);
  EXPECT_FLOAT_EQ(p.combFeedback, 0.99f);
  // A plain sum would give 0.75. The expected 1 fits a squared curve: 0.25 sits at position 0.5,
  // and 0.5 more reaches the top. With -0.6 the position becomes -0.1, which must be held at 0
  // rather than squared to 0.01.
  EXPECT_FLOAT_EQ(p.noiseLevel, 1.0f);
  pass.offsets[133] = -0.6f;
  EXPECT_FLOAT_EQ(pass.run().noiseLevel, 0.0f);
}

// Each oscillator's voice mode from its own parameter, 0 included; each warp
// slot's amount moved by its own global and per-oscillator destinations.
TEST(ParamMirror, OscillatorVoiceModesAndWarpAmountDestinations) {
  Pass pass;
  DeclaredHost& h = pass.host;
  h.set(1446, 0.0); // OSC1 Voice
  h.set(1447, 2.0); // OSC2 Voice
  h.set(767, 0.25); // OSC2 Warp2 Amt
  // The global destinations lie one per slot, the oscillators' own ones three per oscillator, so 3
  // * 1 + 1 addresses the second slot of OSC2. That slot gets 0.25 stored + 0.25 global + 0.125
  // own = 0.625, and the same slot of OSC1 gets the global 0.25 alone.
  pass.offsets[vxnode::moddst::kSpectralWarp1Amount + 1] = 0.25f;
  pass.offsets[vxnode::moddst::kOsc1SpectralWarp1 + 3 * 1 + 1] = 0.125f;
  TestParams& p = pass.run();
  EXPECT_EQ(p.oscVoiceMode[0].load(), 0);
  EXPECT_EQ(p.oscVoiceMode[1].load(), 2);
  EXPECT_NEAR(p.osc[1].warpAmount[1], 0.625f, 1e-6f);
  EXPECT_NEAR(p.osc[0].warpAmount[1], 0.25f, 1e-6f) << "the global destination moves every oscillator's slot";
  // The neighbouring slots are compared exactly with 0: a wrong stride in either destination block
  // would put an offset into one of them.
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(p.osc[n].warpAmount[0], 0.0f) << n;
    EXPECT_EQ(p.osc[n].warpAmount[2], 0.0f) << n;
  }
}

// Each oscillator's wavetable window (start and end) reaches its own
// oscillator, the first as the others.
TEST(ParamMirror, EachOscillatorsWavetableWindowReachesIt) {
  Pass pass;
  // Start and end alternate in the parameter list, so the indices of one kind are two apart. The
  // six values all differ, from 0.1 and 0.6 up to 0.3 and 0.8, so a swapped end or oscillator
  // cannot go unnoticed.
  const int start[3] = {1299, 1301, 1303}, end[3] = {1300, 1302, 1304};
  for (int n = 0; n < 3; ++n) {
    pass.host.set(start[n], 0.1 * (n + 1));
    pass.host.set(end[n], 0.5 + 0.1 * (n + 1));
  }
  TestParams& p = pass.run();
  for (int n = 0; n < 3; ++n) {
    EXPECT_FLOAT_EQ(p.osc[n].wtStart, static_cast<float>(0.1 * (n + 1))) << n;
    EXPECT_FLOAT_EQ(p.osc[n].wtEnd, static_cast<float>(0.5 + 0.1 * (n + 1))) << n;
  }
}

// "Chakra OSC" picks the oscillator the drone tones sound on, "All" included.
TEST(ParamMirror, ChakraOscReachesTheVoicePatch) {
  Pass pass;
  EXPECT_EQ(pass.run().voice.chakraOsc, 0);
  // Every choice differs from the one before it, so a field left over from the previous pass would
  // fail.
  for (int choice : {2, 3, 1}) {
    pass.host.set(418, choice);
    EXPECT_EQ(pass.run().voice.chakraOsc, choice);
  }
}

TEST(ParamMirror, EffectSlotEnablesFollowTheMasterAndSourceSwitches) {
  Pass pass;
  DeclaredHost& h = pass.host;
  constexpr int kReverb = 5;
  h.set(1355, 1.0); // FX All On
  h.set(1345, 1.0); // FX Reverb On
  h.set(1361, 1.0); // Master->Reverb
  h.set(873, 1.0);  // OSC1->Reverb
  TestParams& p = pass.run();
  // With both the master and the OSC1 switch on, the effect runs once, on the master. The source
  // entries must then be 0, or OSC1 would pass through the reverb twice.
  EXPECT_EQ(p.fxMasterEnable[kReverb], 1);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(p.fxSrcEnable[r][kReverb], 0) << r;
  h.set(1361, 0.0);
  h.set(873, 0.0);
  h.set(886, 1.0); // OSC2->Reverb
  // The fourth source is switched off explicitly, so that OSC2 is left as the source feeding the
  // slot directly once the master switch is off.
  h.set(16, 0.0);  // Mini to FX Reverb
  pass.run();
  EXPECT_EQ(p.fxSrcEnable[1][kReverb], 1);
  EXPECT_EQ(p.fxSrcEnable[3][kReverb], 0);
  EXPECT_EQ(p.fxMasterEnable[kReverb], 0);
  // OSC2's reverb switch is still on, yet turning off the global switch must clear every slot for
  // the master and for all four sources.
  h.set(1355, 0.0);
  pass.run();
  for (int s = 0; s < TestParams::kFxSlots; ++s) {
    EXPECT_EQ(p.fxMasterEnable[s], 0);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(p.fxSrcEnable[r][s], 0);
  }
  // An arpeggiator counts as active when it is switched on and also has a mode. The first one has
  // the switch without a mode, which gives 0; the second one with both is enough to give 1.
  h.set(1417, 1.0); // Arp On with mode Off
  h.set(43, 0.0);
  h.set(1418, 0.0);
  EXPECT_EQ(pass.run().arpAnyActive, 0);
  h.set(1418, 1.0);
  h.set(1183, 1.0); // Arp 2 Mode "Up"
  EXPECT_EQ(pass.run().arpAnyActive, 1);
}

TEST(ParamMirror, TempoSyncedLfoRates) {
  // The wanted rates follow from the length of the division. At 120 BPM one cycle per beat is 2
  // Hz, and a tempo of 0 counts as 120. A 7/8 bar has 3.5 beats or 1.75 s, hence 0.5714 Hz for the
  // bar division, while the beat division stays at 2 Hz. A numerator of 0 falls back to 4 beats.
  // At 999 BPM, 32 cycles per beat give 16.65 * 32 = 532.8 Hz, so fast rates are not capped here.
  struct Case {
    int sync;
    double tempo;
    int num, den;
    float want;
  } cases[] = {
      {9, 120.0, 4, 4, 2.0f},        {9, 0.0, 4, 4, 2.0f},   {4, 120.0, 7, 8, 0.5714286f}, {9, 120.0, 7, 8, 2.0f},
      {1, 120.0, 4, 4, 0.0625f},     {29, 120.0, 4, 4, 0.75f}, {21, 999.0, 4, 4, 532.8f},  {4, 120.0, 0, 4, 0.5f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(vxnode::lfoSyncedRate(3.0f, c.sync, c.tempo, c.num, c.den), c.want, c.want * 1e-4f) << c.sync;
  // Division 0 means unsynced: the free rate comes back as it went in, even as high as 77 Hz.
  EXPECT_FLOAT_EQ(vxnode::lfoSyncedRate(77.0f, 0, 120.0, 4, 4), 77.0f);
}

TEST(ParamMirror, LfoWaveformsAndStereo) {
  Pass pass;
  // "Sine", "Saw", "Square", "Tri", "S&H", "Custom", "Step", "Saw Dn", "Rnd LP"
  const int ids[] = {0, 2, 4, 1, 5, 7, 8, 3, 6};
  // The choices in the menu and the engine's shape numbers are ordered differently, so the stored
  // value has to go through a table. Choice 1, "Saw", must arrive as shape 2, and choice 3, "Tri",
  // as shape 1.
  for (int shape = 0; shape < 9; ++shape) {
    pass.host.set(198, shape);
    EXPECT_EQ(pass.run().gmod.lfo[0].shape, ids[shape]) << shape;
  }
  // Full negative stereo arrives as -0.5, not -1.
  pass.host.set(1097, -100.0);
  EXPECT_FLOAT_EQ(pass.run().gmod.lfo[0].stereo, -0.5f);
}

TEST(ParamMirror, TransportLockedPhases) {
  Pass pass;
  DeclaredHost& h = pass.host;
  h.transport.running = true;
  h.transport.tempo = 120.0;
  // A synced phase comes straight from the song position. Division 9 is a beat, so PPQ 10.25 is
  // cycle 10 at 0.25. Division 4 is a bar: at PPQ 9 with the bar starting at 8 the phase is (9 -
  // 8) / 4 = 0.25 in bar 8 / 4 = 2, and a host that reports -1 for the bar start must get the same
  // from 9 / 4 = 2.25. In 3/4 the last case gives (7.5 - 6) / 3 = 0.5.
  struct Synced {
    int sync, num, den;
    double ppq, lastBar;
    float phase;
    int cycle;
  } synced[] = {
      {9, 4, 4, 10.25, -1.0, 0.25f, 10}, {4, 4, 4, 9.0, 8.0, 0.25f, 2}, {4, 4, 4, 9.0, -1.0, 0.25f, 2},
      {4, 3, 4, 7.5, 6.0, 0.5f, 2},
  };
  for (const Synced& c : synced) {
    h.set(253, c.sync);
    h.transport.numerator = c.num;
    h.transport.denominator = c.den;
    h.transport.ppqPos = c.ppq;
    h.transport.lastBarPos = c.lastBar;
    TestParams& p = pass.run();
    EXPECT_NEAR(p.gmod.lfo[0].transportPhase01, c.phase, 1e-6f) << c.sync << " " << c.ppq;
    EXPECT_EQ(p.gmod.lfo[0].transportCycle, c.cycle) << c.sync << " " << c.ppq;
  }

  // a free LFO anchors at the song position, then follows what the engine ran
  h.set(253, 0.0);
  h.transport.numerator = h.transport.denominator = 4;
  h.transport.ppqPos = 3.3;
  // The test plays the engine's part and writes the effective rate that the next pass reads back.
  // At 2 Hz and 120 BPM one cycle lasts one beat, so PPQ 3.3 anchors at phase 0.3 of cycle 3.
  pass.params->gmod.lfoRateEffHz[0] = 2.0f;
  // One pass with the transport stopped drops any anchor, so the restart below must take its phase
  // from the song position.
  h.transport.running = false;
  pass.run();
  h.transport.running = true;
  TestParams& p = pass.run();
  EXPECT_NEAR(p.gmod.lfo[0].transportPhase01, 0.3f, 1e-5f);
  EXPECT_EQ(p.gmod.lfo[0].transportCycle, 3);
  pass.params->gmod.lfoCyclesLastRender[0] = 0.02;
  // The song advances by the length of one 64-frame pass, 120 * 64 / (48000 * 60) = 0.0026667
  // beats, so this is no jump. The phase then grows by the 0.02 cycles the render reported, to
  // 0.32; reading it from the song position would give about 0.3027.
  h.transport.ppqPos = 3.3 + 120.0 * 64 / (48000.0 * 60.0);
  pass.run();
  EXPECT_NEAR(p.gmod.lfo[0].transportPhase01, 0.32f, 1e-5f);
  EXPECT_EQ(p.gmod.lfo[0].transportCycle, 3);
  h.transport.running = false;
  pass.run();
  // A phase of -1 says that the transport does not drive this LFO. A plain 0 could not say that,
  // since it is also a valid start of a cycle.
  EXPECT_EQ(p.gmod.lfo[0].transportPhase01, -1.0f);
  EXPECT_EQ(p.gmod.lfo[0].transportCycle, 0);
  EXPECT_FALSE(pass.mirror.transportTracker().lfoXport[0].anchored);
}

// A free LFO at 2 Hz and 120 BPM runs one cycle per beat, so a re-anchor
// lands on the fraction of the song position; the render reports 0.1 cycles,
// which a followed phase adds instead.
TEST(ParamMirror, FreeTransportLfoReanchorsOnJumpsAndFollowsTheRenderOtherwise) {
  // The tolerance for a jump is half of this step, about 0.0013333 beats. An error of 0.0013 still
  // follows the render, 0.25 + 0.1 = 0.35, whereas 0.0014 re-anchors at 16.25 + 0.0026667 + 0.0014
  // = 16.2540667.
  const double step = 120.0 * 64 / (48000.0 * 60.0); // beats of one 64-frame pass
  struct Case {
    const char* what;
    double nextPpq;
    float phase;
    int cycle;
  } cases[] = {
      {"on time", 16.25 + step, 0.35f, 16},
      {"just inside half a pass", 16.25 + step + 0.0013, 0.35f, 16},
      {"just past half a pass", 16.25 + step + 0.0014, 0.2540667f, 16},
      {"loop back to the start", 0.0, 0.0f, 0},
      {"locate", 3.3, 0.3f, 3},
  };
  // LFO 1 free at 2 Hz, anchored by playback starting at PPQ 16.25.
  const auto anchored = [](Pass& pass) {
    DeclaredHost& h = pass.host;
    h.transport.running = true;
    h.transport.tempo = 120.0;
    h.transport.ppqPos = 16.25;
    h.set(253, 0.0);
    pass.params->gmod.lfoRateEffHz[0] = 2.0f;
    TestParams& p = pass.run();
    ASSERT_NEAR(p.gmod.lfo[0].transportPhase01, 0.25f, 1e-5f);
  };
  for (const Case& c : cases) {
    // A new Pass for every case, because the mirror keeps the anchor and the last song position
    // between passes.
    Pass pass;
    anchored(pass);
    TestParams& p = *pass.params;
    // The reported 0.1 cycles are far more than the 0.0026667 that really fit into the pass. The
    // exaggeration keeps a followed phase and a re-anchored one clearly apart.
    p.gmod.lfoCyclesLastRender[0] = 0.1;
    pass.host.transport.ppqPos = c.nextPpq;
    pass.run();
    EXPECT_NEAR(p.gmod.lfo[0].transportPhase01, c.phase, 1e-5f) << c.what;
    EXPECT_EQ(p.gmod.lfo[0].transportCycle, c.cycle) << c.what;
  }

  // An anchored free LFO that spends a pass synced re-anchors when it comes
  // back, even while the song plays on.
  Pass pass;
  anchored(pass);
  DeclaredHost& h = pass.host;
  h.set(253, 9.0);
  // The song position keeps moving by exactly one step per pass, so no jump can trigger the
  // re-anchor. What must trigger it is the synced pass in between. The result is 16.25 + 2 *
  // 0.0026667 = 16.2553333, while an old anchor plus the render would land near 0.35.
  h.transport.ppqPos = 16.25 + step;
  pass.run();
  h.set(253, 0.0);
  pass.params->gmod.lfoCyclesLastRender[0] = 0.1;
  h.transport.ppqPos = 16.25 + 2 * step;
  TestParams& p = pass.run();
  EXPECT_NEAR(p.gmod.lfo[0].transportPhase01, 0.2553333f, 1e-5f);
  EXPECT_EQ(p.gmod.lfo[0].transportCycle, 16);
}

TEST(ParamMirror, PublishedTablesReachTheirLfosAndOscillators) {
  Pass pass;
  DeclaredHost& h = pass.host;
  std::array<float, 11> waves{};
  std::array<vxnode::StepSeq, 8> seqs{};
  // The host stores bare addresses and the mirror passes them on, so these local arrays have to
  // live as long as passes are run with them.
  for (int s = 0; s < 11; ++s) h.waves[static_cast<std::size_t>(s)] = &waves[static_cast<std::size_t>(s)];
  for (int k = 0; k < 8; ++k) h.seqs[static_cast<std::size_t>(k)] = &seqs[static_cast<std::size_t>(k)];
  // Three different tags show whose value was taken. OSC2 alone is set to the live table and must
  // get 8; OSC1 plays another table and must get 0 rather than 7.
  h.live = {7, 8, 9};
  h.set(60, 22.0); // OSC2 on "EditorLive"
  TestParams& p = pass.run();
  for (int k = 0; k < 8; ++k) {
    // The LFOs' tables come after the first three slots, so LFO k reads slot 3 + k, and the eleven
    // slots end exactly with the eighth LFO.
    EXPECT_EQ(p.gmod.lfo[static_cast<std::size_t>(k)].customTable, &waves[static_cast<std::size_t>(3 + k)]) << k;
    EXPECT_EQ(p.gmod.lfo[static_cast<std::size_t>(k)].stepSeq, &seqs[static_cast<std::size_t>(k)]) << k;
  }
  EXPECT_EQ(p.osc[0].liveTableTag, 0);
  EXPECT_EQ(p.osc[1].liveTableTag, 8);
  h.waves[5] = nullptr; // LFO 3's slot not yet published
  EXPECT_EQ(pass.run().gmod.lfo[2].customTable, nullptr);

  // each oscillator takes its own sample, stack and change counter
  std::array<vxnode::SampleView, 3> views{};
  vxnode::SampleStack stack;
  // Null entries are mixed in on purpose: an oscillator without a sample or stack must end up with
  // a null pointer, not with a neighbour's.
  h.samples = {&views[0], nullptr, &views[2]};
  h.stacks = {nullptr, &stack, nullptr};
  h.versions = {4, 0, 9};
  pass.run();
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(p.osc[n].sample, h.samples[static_cast<std::size_t>(n)]) << n;
    EXPECT_EQ(p.osc[n].sampleStack, h.stacks[static_cast<std::size_t>(n)]) << n;
    EXPECT_EQ(p.osc[n].sampleVersion, h.versions[static_cast<std::size_t>(n)]) << n;
  }
}

TEST(ParamMirror, NoteFrequenciesRefillOnlyWhenTheTuningChanges) {
  Pass pass;
  DeclaredHost& h = pass.host;
  TestParams& p = pass.run();
  EXPECT_EQ(p.customTuning, 0); // "KeySet" Standard, "Octave" 0: the table is not used
  EXPECT_EQ(h.noteToFreqCalls, 0);
  h.set(11, 1.0); // "Octave" +1
  pass.run();
  EXPECT_EQ(p.customTuning, 1);
  // One refill asks the host once for each of the 128 notes, so the call counter shows how many
  // refills there were: 128 after the first, 256 after the second.
  EXPECT_EQ(h.noteToFreqCalls, 128);
  EXPECT_FLOAT_EQ(p.noteFreqHz[69], 880.0f);
  // Note 60 lies nine semitones below A at 440 Hz, and the octave setting doubles it. Note 127
  // would be about 12544 * 2 = 25088 Hz and is held at 20000.
  EXPECT_FLOAT_EQ(p.noteFreqHz[60], static_cast<float>(2.0 * 440.0 * std::exp2(-9.0 / 12.0)));
  EXPECT_FLOAT_EQ(p.noteFreqHz[127], 20000.0f); // held below 20 kHz
  pass.run();
  EXPECT_EQ(h.noteToFreqCalls, 128);
  // The reference mode alone must make the table stale, although neither the octave nor the key
  // set has moved.
  h.refMode = 1;
  pass.run();
  EXPECT_EQ(h.noteToFreqCalls, 256);
  h.set(11, 0.0);
  pass.run();
  // Going back to standard tuning clears the flag and leaves the table alone, so no further calls
  // are made to the host.
  EXPECT_EQ(p.customTuning, 0);
  EXPECT_FLOAT_EQ(p.noteFreqHz[69], 880.0f); // kept while unused
  EXPECT_EQ(h.noteToFreqCalls, 256);
}

TEST(MirrorRows, EverySynthRowFeedsItsFieldAndFollowsItsDestination) {
  namespace m = vxnode::mirror;
  // One Pass serves every row. This works because checkFloatRow puts the parameter back and clears
  // the offsets when it is done; a row that left something behind would show up as a failure in a
  // later one.
  Pass pass;
  for (auto rows : {m::voiceFloatRows(), m::oscArrayFloatRows(), m::routingFloatRows(), m::globalModFloatRows()})
    for (const m::FloatRow& row : rows)
      checkFloatRow(pass, row.param, row.dst, row.read, row.scale, row.lo, row.hi,
                    [&](TestParams& t) { return row.field(t); }, row.name);
  // The oscillator tables carry no limits of their own, so the widest ones are passed and the
  // expected value is bounded by the parameter's range alone. Each row is checked three times,
  // with its own parameter and destination for every oscillator.
  for (auto rows : {m::oscCoreFloatRows(), m::oscGrainRows(), m::oscUnisonRows(), m::oscEqRows()})
    for (const m::OscFloatRow& row : rows)
      for (int n = 0; n < TestParams::kNumOsc; ++n)
        checkFloatRow(pass, row.param[n], row.dst[n], row.read, row.scale, -m::kNoLimit, m::kNoLimit,
                      [&](TestParams& t) { return row.field(t.osc[n]); }, renumbered(row.name, n));
}

TEST(MirrorRows, EverySynthIntegerRowFeedsItsField) {
  namespace m = vxnode::mirror;
  Pass pass;
  for (auto rows : {m::voiceIntRows(), m::oscArrayIntRows(), m::routingIntRows(), m::globalModIntRows()})
    for (const m::IntRow& row : rows)
      checkIntRow(pass, row.param, row.conv, row.lo, row.hi, [&](TestParams& t) { return row.field(t); },
                  row.name ? row.name : std::to_string(row.param));
  // The byte is widened to int, so that a failure prints a number instead of a character, and the
  // braces reject any field type that would have to be narrowed.
  for (auto rows : {m::oscArrayByteRows(), m::globalModByteRows()})
    for (const m::ByteRow& row : rows)
      checkIntRow(pass, row.param, row.conv, row.lo, row.hi, [&](TestParams& t) { return int{row.field(t)}; },
                row.name);
  for (const m::OscIntRow& row : m::oscCoreIntRows())
    for (int n = 0; n < TestParams::kNumOsc; ++n)
      checkIntRow(pass, row.param[n], m::Conv::kTrunc, m::kNoClamp, m::kNoClamp,
                  [&](TestParams& t) { return row.field(t.osc[n]); }, renumbered(row.name, n));
}

TEST(ParamMirror, VoiceWideSettingsTempoAndEnvelopeModes) {
  Pass pass;
  DeclaredHost& h = pass.host;
  TestParams& p = pass.run();
  // The mask holds one bit per oscillator: 7 is all three, and clearing OSC2's bit, worth 2,
  // leaves 5.
  EXPECT_EQ(p.oscBendMask, 7); // every oscillator follows the bend by default
  h.set(1486, 0.0);            // "OSC2 Bend" off
  h.set(1336, 50.0);           // "Voice Tolerance" 50 %
  h.set(419, 1.0);             // "Env1 Mode" MultiPoint
  h.set(421, 1.0);             // "Env3 Mode" MultiPoint
  h.transport.tempo = 90.0;
  h.transport.numerator = 7;
  h.transport.denominator = 8;
  pass.run();
  EXPECT_EQ(p.oscBendMask, 5);
  EXPECT_FLOAT_EQ(p.voiceTolerance, 0.5f);
  EXPECT_EQ(p.envMode[0], 1);
  EXPECT_EQ(p.envMode[1], 0);
  EXPECT_EQ(p.envMode[2], 1);
  EXPECT_EQ(p.gmod.env[2].mode, 1);
  EXPECT_FLOAT_EQ(p.tempoBpm, 90.0f);
  // A bar is counted in quarter notes: 7 * 4 / 8 = 3.5.
  EXPECT_FLOAT_EQ(p.beatsPerBar, 3.5f);
  h.set(218, 0.4); // "Osc Drift" pushed past its top by modulation
  pass.offsets[314] = 0.9f;
  h.transport.tempo = 0.0; // no tempo from the host: 120
  h.transport.numerator = 0;
  pass.run();
  EXPECT_FLOAT_EQ(p.oscDrift, 1.0f);
  EXPECT_FLOAT_EQ(p.tempoBpm, 120.0f);
  // The denominator is still 8 here. An unusable numerator therefore makes the whole signature
  // fall back to 4/4, because replacing the numerator alone would give 2.
  EXPECT_FLOAT_EQ(p.beatsPerBar, 4.0f);
}

// Every float field a row or a special rule writes.
std::vector<float> mirroredFloats(TestParams& p) {
  namespace m = vxnode::mirror;
  std::vector<float> out;
  for (int n = 0; n < 3; ++n) {
    auto& o = p.osc[n];
    for (auto rows : {m::oscCoreFloatRows(), m::oscGrainRows(), m::oscUnisonRows(), m::oscEqRows()})
      for (const auto& r : rows) out.push_back(r.field(o));
    for (float v : {o.level.load(), o.fineCents.load(), o.keyTrack.load(), o.randomPhase, o.grainDry, o.uniDetuneCents,
                    o.uniDetunePow, o.uniBlend, o.uniSpread, o.levelBase, o.uniRandomCents, o.uniDriftCents,
                    o.specMorphAmount, o.warpAmount[0], o.warpAmount[1], o.warpAmount[2], o.fineNorm, o.wtStart,
                    o.wtEnd})
      out.push_back(v);
  }
  for (auto rows : {m::voiceFloatRows(), m::oscArrayFloatRows(), m::routingFloatRows(), m::globalModFloatRows()})
    for (const auto& r : rows) out.push_back(r.field(p));
  for (float v : {p.filterCutoffHz, p.filterRes, p.ampAttackSec, p.ampReleaseSec, p.volumeGain, p.filterEnvAmt[0],
                  p.combFeedback, p.combCross, p.noiseLevel, p.noiseColor, p.stackPhase, p.stereoUnison,
                  p.transposeCents.load(), p.masterTuneCents.load(), p.chakraVol.load(), p.tempoBpm,
                  p.beatsPerBar})
    out.push_back(v);
  for (const auto& l : p.gmod.lfo)
    for (float v : {l.rateHz, l.depth, l.stereo, l.fadeInMs, l.delayMs}) out.push_back(v);
  for (int e = 0; e < TestParams::kNumEnvs; ++e) {
    for (float v : {p.envDelayHold[e].delaySec, p.envDelayHold[e].holdSec, p.envCurve[e].atkPow, p.envMix[e],
                    p.envLoopAmt[e]})
      out.push_back(v);
    // Env1 has no entry in envAdsr, and e - 1 would be -1 for it; its attack and release are
    // collected above as the amplifier's fields.
    if (e >= 1)
      for (float v : {p.envAdsr[e - 1].attackMs, p.envAdsr[e - 1].sustain, p.envAdsr[e - 1].releaseMs}) out.push_back(v);
  }
  return out;
}

// Every float field of the effect block.
std::vector<float> mirroredFxFloats(vxnode::FxParams& fx) {
  namespace m = vxnode::mirror;
  std::vector<float> out;
  for (const auto& r : m::fxFloatRows()) out.push_back(r.field(fx));
  for (const auto& r : m::fxSyncedRateRows()) out.push_back(r.field(fx));
  for (float v : {fx.distDrive, fx.distToneHz, fx.compRatio, fx.compKneeDb, fx.delDampHz, fx.compXoverHiHz,
                  fx.distXoverHiHz, fx.vintageJitter})
    out.push_back(v);
  return out;
}

// Every float field of the sampler layer and the two cascades.
std::vector<float> samplerFloats(Pass& pass) {
  namespace m = vxnode::mirror;
  // No pass is run here. The function reads what the last call of Pass::run left in the sampler
  // and the cascades, so the caller has to run one first.
  vxnode::PolySamplerLayer& s = pass.sampler;
  std::vector<float> out;
  for (const auto& r : m::samplerFloatRows()) out.push_back(r.field(s));
  for (float v : {s.transposeCents, s.octaveCents, s.followDelayMs, s.followHoldMs, s.followKeyTrack,
                  s.followAtkCurve, s.followDecCurve, s.followRelCurve, s.followLoopAmt, s.followAttackMs,
                  s.followDecayMs, s.followSustain, s.followReleaseMs, s.modWheel, s.expression, s.srcGrainDensity,
                  s.srcGrainSizeMs, s.srcGrainPos, s.srcGrainScan, s.srcGrainDry, s.srcGrainSpray, s.srcGrainJitter,
                  s.srcGrainPitch, s.srcGrainShimmer, s.srcGrainReverse, s.srcGrainSpread})
    out.push_back(v);
  out.insert(out.end(), s.micGain.begin(), s.micGain.end());
  out.insert(out.end(), s.articulationVolDb.begin(), s.articulationVolDb.end());
  for (const auto* a : {&s.uniSubDetune, &s.uniSubPan, &s.uniSubGain}) out.insert(out.end(), a->begin(), a->end());
  for (vxnode::SamplerFilterCascade* c : {&pass.samplerCascade, &pass.noiseCascade}) {
    for (const auto* a : {&c->slotCutoffHz, &c->slotRes, &c->slotDrive, &c->slotCombFeedback, &c->slotCombDamp,
                          &c->slotCombCross, &c->slotSvfMorph, &c->slotVowelPos, &c->slotFormantY, &c->slotMix,
                          &c->slotKeyTrack})
      out.insert(out.end(), a->begin(), a->end());
    out.push_back(c->keyTrackRefHz);
  }
  return out;
}

// Each setting of Env1..Env6 reaches its own field and nothing else: one
// parameter moved off its default at a time moves only the fields it feeds,
// one destination offset at a time moves only the field it modulates (the
// unmodulated copies stay). Delay and hold turn into seconds, Env2/Env3
// sustain and Env1..Env3 mix from percent into 0..1; attack, decay and
// release stay in milliseconds.
TEST(ParamMirror, EachEnvelopeSettingReachesItsOwnField) {
  namespace m = vxnode::mirror;
  // One cell is one field an envelope setting feeds. The accessor is a plain function pointer, so
  // its lambda cannot capture the envelope number and receives it as an argument, from which it
  // works out the index into its own array.
  struct Cell {
    int env;
    std::string what;
    int param, dst;
    double scale;
    float (*field)(const TestParams&, int);
  };
  using P = const TestParams&;
  std::vector<Cell> cells;
  for (int e = 0; e < TestParams::kNumEnvs; ++e) {
    const m::EnvParamRow& q = m::envParamRows()[static_cast<std::size_t>(e)];
    const m::EnvDstRow& d = m::envDstRows()[static_cast<std::size_t>(e)];
    // The first three envelopes store sustain and mix as percentages, the last three as 0..1.
    const double percent = e < 3 ? 0.01 : 1.0;
    auto add = [&](const char* what, int param, int dst, double scale, float (*field)(P, int)) {
      cells.push_back({e, what, param, dst, scale, field});
    };
    if (e >= 1) {
      add("attack", q.attack, d.attack, 1.0, [](P p, int k) { return p.envAdsr[k - 1].attackMs; });
      add("decay", q.decay, d.decay, 1.0, [](P p, int k) { return p.envAdsr[k - 1].decayMs; });
      add("sustain", q.sustain, d.sustain, percent, [](P p, int k) { return p.envAdsr[k - 1].sustain; });
      add("release", q.release, d.release, 1.0, [](P p, int k) { return p.envAdsr[k - 1].releaseMs; });
      // Shares its parameter with the sustain above but has no destination: moving the knob must
      // change both, and an offset just the first.
      add("sustain base", q.sustain, m::kNoDst, percent, [](P p, int k) { return p.envSustainBase[k - 1]; });
    }
    add("delay", q.delay, d.delay, 0.001, [](P p, int k) { return p.envDelayHold[k].delaySec; });
    add("hold", q.hold, d.hold, 0.001, [](P p, int k) { return p.envDelayHold[k].holdSec; });
    add("attack curve", q.atkPow, d.atkPow, 1.0, [](P p, int k) { return p.envCurve[k].atkPow; });
    add("decay curve", q.decPow, d.decPow, 1.0, [](P p, int k) { return p.envCurve[k].decPow; });
    add("release curve", q.relPow, d.relPow, 1.0, [](P p, int k) { return p.envCurve[k].relPow; });
    add("loop amount", q.loopAmt, d.loopAmt, 1.0, [](P p, int k) { return p.envLoopAmt[k]; });
    add("key track base", q.keyTrack, m::kNoDst, 1.0, [](P p, int k) { return p.envKeyTrackBase[k]; });
    add("sync", q.sync, m::kNoDst, 1.0, [](P p, int k) { return static_cast<float>(p.envSync[k]); });
    add("polarity", q.polarity, m::kNoDst, 1.0, [](P p, int k) { return static_cast<float>(p.envPolarity[k]); });
    add("mix", q.mix, m::kNoDst, percent, [](P p, int k) { return p.envMix[k]; });
    // Loop, retrigger and the modulated key track live in separate arrays for the two groups of
    // envelopes. Those of Env4..Env6 start again at 0, hence k - 3.
    if (e < 3) {
      add("key track", q.keyTrack, d.keyTrack, 1.0, [](P p, int k) { return p.envKeyTrack[k]; });
      add("loop", q.loop, m::kNoDst, 1.0, [](P p, int k) { return static_cast<float>(p.envLoop[k]); });
      add("retrigger", q.retrig, m::kNoDst, 1.0, [](P p, int k) { return static_cast<float>(p.envRetrig[k]); });
    } else {
      add("key track", q.keyTrack, d.keyTrack, 1.0, [](P p, int k) { return p.envKeyTrack46[k - 3]; });
      add("loop", q.loop, m::kNoDst, 1.0, [](P p, int k) { return static_cast<float>(p.envLoop46[k - 3]); });
      add("retrigger", q.retrig, m::kNoDst, 1.0, [](P p, int k) { return static_cast<float>(p.envRetrig46[k - 3]); });
      add("voicing", q.voicing, m::kNoDst, 1.0, [](P p, int k) { return static_cast<float>(p.envVoicing46[k - 3]); });
      add("mode", q.mode, m::kNoDst, 1.0, [](P p, int k) { return static_cast<float>(p.envMode[k]); });
    }
  }
  // Env1 without its stages, Env2 and Env3 with them, Env4..Env6 with voicing and mode too.
  ASSERT_EQ(cells.size(), 13u + 2u * 18u + 3u * 20u);
  // Each destination is the one the matrix names after the envelope's setting.
  const std::map<std::string, std::string> kDstNames = {
      {"attack", "Attack"}, {"decay", "Decay"}, {"sustain", "Sustain"}, {"release", "Release"},
      {"delay", "Delay"}, {"hold", "Hold"}, {"attack curve", "Attack "}, {"decay curve", "Decay "},
      {"release curve", "Release "}, {"loop amount", "Loop Amount"}, {"key track", "Keytrack"}};
  // Names ending in a space are finished here, because the matrix says "Curve" for the first three
  // envelopes and "Power" for the others. A new modulated cell also needs an entry in kDstNames,
  // or at() throws.
  for (const Cell& c : cells) {
    if (c.dst == m::kNoDst) continue;
    std::string name = "Env " + std::to_string(c.env + 1) + " " + kDstNames.at(c.what);
    if (name.back() == ' ') name += c.env < 3 ? "Curve" : "Power";
    EXPECT_EQ(vxnode::modDestLabel(c.dst), name) << name;
  }

  Pass pass;
  const auto read = [&](const TestParams& p) {
    std::vector<float> out;
    for (const Cell& c : cells) out.push_back(c.field(p, c.env));
    return out;
  };
  const std::vector<float> base = read(pass.run());
  // The value a cell holds for its parameter's stored value v moved by off.
  const auto want = [&](const Cell& c, double v, float off) {
    iplug::IParam& param = pass.host.list[c.param];
    return static_cast<float>((off == 0.0f ? v : vxnode::vxModValSlow_(&param, off)) * c.scale);
  };
  // The callback gives the wanted value for a cell that should move and nothing for one that
  // should stay. Cells that stay are compared exactly with the base, and cells that move must also
  // differ from it, so a field that never changes cannot pass by chance.
  const auto expectOnly = [&](const std::vector<float>& got, auto moves, const std::string& cause) {
    for (std::size_t k = 0; k < cells.size(); ++k) {
      const std::string what = "Env" + std::to_string(cells[k].env + 1) + " " + cells[k].what + " after " + cause;
      if (const std::optional<float> w = moves(cells[k])) {
        EXPECT_FLOAT_EQ(got[k], *w) << what;
        EXPECT_NE(got[k], base[k]) << what << ": should move";
      } else {
        EXPECT_EQ(got[k], base[k]) << what << ": moved";
      }
    }
  };
  // Sets are used because several cells can share a parameter, as the sustain and its base do.
  // Each parameter and destination is then moved once, and all of its cells are judged together.
  std::set<int> params, dsts;
  for (const Cell& c : cells) {
    params.insert(c.param);
    if (c.dst != m::kNoDst) dsts.insert(c.dst);
  }
  for (int index : params) {
    iplug::IParam& param = pass.host.list[index];
    const double keep = param.Value();
    const double v = offDefault(param);
    expectOnly(read(pass.run()), [&](const Cell& c) {
      return c.param == index ? std::optional<float>(want(c, v, 0.0f)) : std::nullopt;
    }, "parameter " + std::to_string(index));
    param.Set(keep);
  }
  for (int dst : dsts) {
    // Away from the end of the range the stored value sits at, so that the offset moves it.
    const auto owner = std::find_if(cells.begin(), cells.end(), [dst](const Cell& c) { return c.dst == dst; });
    // A setting stored at its minimum would be held there by a negative offset and would seem not
    // to respond. Moving towards the farther end, 0 to 0.25 or 1 to 0.75, always leaves room.
    const float off = pass.host.list[owner->param].GetNormalized() < 0.5 ? 0.25f : -0.25f;
    pass.offsets[static_cast<std::size_t>(dst)] = off;
    expectOnly(read(pass.run()), [&](const Cell& c) {
      return c.dst == dst ? std::optional<float>(want(c, pass.host.list[c.param].Value(), off)) : std::nullopt;
    }, "destination " + std::to_string(dst));
    pass.offsets[static_cast<std::size_t>(dst)] = 0.0f;
  }
}

TEST(ParamMirror, EveryParameterAtItsExtremesKeepsTheFieldsFinite) {
  Pass pass;
  pass.host.transport.running = true;
  pass.host.transport.ppqPos = 1.0;
  pass.host.set(vxnode::pid::kNoiseType, 11.0); // the noise-sample cascade follows too
  pass.host.set(1119, 1.0);                      // the sampler borrows OSC1's grains
  pass.host.set(1120, 1.0);                      // and its unison
  // A non-zero offset on every destination makes the modulated reads do real work at the extremes,
  // instead of returning the stored value unchanged.
  for (float& o : pass.offsets) o = 0.37f;
  for (int i = 0; i < vxnode::pid::kNumParams; ++i) {
    iplug::IParam& param = pass.host.list[i];
    const double keep = param.Value();
    for (double v : {param.GetMin(), param.GetMax()}) {
      param.Set(v);
      // The order matters: run fills the synthesizer's block and the sampler together, so
      // samplerFloats on the next line reads the same pass. The effect block has its own stage and
      // is run separately.
      for (float f : mirroredFloats(pass.run())) ASSERT_TRUE(std::isfinite(f)) << "parameter " << i << " at " << v;
      for (float f : samplerFloats(pass)) ASSERT_TRUE(std::isfinite(f)) << "parameter " << i << " at " << v;
      for (float f : mirroredFxFloats(pass.runFx())) ASSERT_TRUE(std::isfinite(f)) << "parameter " << i << " at " << v;
    }
    // Put back before the next index, so that one parameter at a time stands at an extreme and the
    // message names the one responsible.
    param.Set(keep);
  }
}

} // namespace

namespace {

// The settings the voices read take the sums without the voices' own
// routes; the whole-instrument envelopes and the sampler's envelope follow
// keep every route; a move of either sum runs the stages again.
TEST(ParamMirror, TheVoicesSettingsLeaveOutTheRoutesTheVoicesApply) {
  constexpr int kOsc1LevelDst = 7, kEnv1AttackDst = 87, kEnv4DelayDst = 459;
  Pass pass;
  DeclaredHost& h = pass.host;
  h.set(66, 7.0);   // OSC1 Level
  h.set(3, 100.0);  // Attack
  h.set(260, 4.0);  // the sampler follows ENV 4
  h.set(516, 20.0); // Env4 Delay
  TestParams& plain = pass.run();
  // Copied as numbers because run returns the same block every time: plain and p below are one
  // object, and comparing through plain would compare the new value with itself.
  const float cell = plain.gmod.envCell[0][0];
  const float follow = pass.sampler.followDelayMs;
  pass.splitVoices = true;
  // The offsets go into the full sums, while voiceOffsets stays at 0. Whatever moves in the next
  // pass has therefore read the full sums, and whatever stays has read the voices' own.
  for (int d : {kOsc1LevelDst, kEnv1AttackDst, kEnv4DelayDst}) pass.offsets[static_cast<std::size_t>(d)] = -0.3f;
  TestParams& p = pass.run();
  EXPECT_NEAR(p.osc[0].level.load(), 0.7f, 1e-6f) << "OSC 1 as its knob stands";
  EXPECT_FLOAT_EQ(p.ampAttackSec, 0.1f);
  EXPECT_NEAR(p.envDelayHold[3].delaySec, 0.02f, 1e-6f);
  EXPECT_LT(p.gmod.envCell[0][0], cell) << "the global envelope 1 takes its route";
  EXPECT_LT(pass.sampler.followDelayMs, follow) << "the sampler's envelope takes its route";
  pass.voiceOffsets[kOsc1LevelDst] = -0.3f;
  // The result is 0.288 rather than 0.4 because the offset acts on the position. This fits a
  // squared curve: 0.7 sits at about 0.8367, less 0.3 is 0.5367, and its square is 0.288.
  EXPECT_NEAR(pass.run().osc[0].level.load(), 0.288f, 1e-3f) << "a route left to the whole instrument";

  // The change check sees the voices' sums too.
  Pass engine;
  // Without counting, the host reports no usable change count and every pass runs whole, so the
  // shortened pass asserted below could not occur.
  engine.host.countChanges();
  engine.splitVoices = true;
  ASSERT_TRUE(engine.pass());
  ASSERT_FALSE(engine.pass());
  // This array is the one thing that changes between the two passes, so a whole pass here proves
  // that the check compares it as well. The pass after it must be short again, which shows that
  // the new sums were remembered.
  engine.voiceOffsets[kOsc1LevelDst] = -0.3f;
  EXPECT_TRUE(engine.pass());
  EXPECT_LT(engine.params->osc[0].level.load(), 0.3f);
  EXPECT_FALSE(engine.pass());
}

} // namespace
