// The mirror pass: modulated reads, every row against its declared parameter,
// the special rules with their worked values, tempo sync and transport lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "engine/core/FxParams.h"
#include "engine/cascade/SamplerFilterCascade.h"
#include "engine/mirror/GlobalModMirror.h"
#include "engine/mirror/MirrorRows.h"
#include "engine/mirror/ModRead.h"
#include "engine/mirror/ParamMirror.h"
#include "engine/mod/StepSeq.h"
#include "engine/osc/Unison.h"
#include "engine/sampler/PolySamplerLayer.h"
#include "engine/core/SampleView.h"
#include "engine/runtime/EngineFront.h"
#include "engine/core/EngineParamIds.h"
#include "params/ParamFixture.h"
#include "params/ParamSet.h"

namespace {

using vxnode::TestParams;

// The engine's view of a fully declared parameter set.
class DeclaredHost final : public vxnode::FrontHost {
public:
  DeclaredHost() {
    vxparams::declareAll(*list.table);
    vxparams::finishDeclarations(*list.table);
  }
  double sampleRate() const override { return rate; }
  int declaredInputs() const override { return 2; }
  int declaredOutputs() const override { return 2; }
  int inputChannelsConnected() const override { return 2; }
  double paramValue(int index) const override {
    const iplug::IParam* p = param(index);
    return p ? p->Value() : 0.0;
  }
  const iplug::IParam* param(int index) const override {
    return (index >= 0 && index < vxnode::pid::kNumParams) ? list.records[static_cast<std::size_t>(index)].get()
                                                            : nullptr;
  }
  void readTransport(vxnode::HostTransport& t) const override { t = transport; }
  void sendMidi(const iplug::IMidiMsg&) override {}
  int engineQuality() const override { return quality; }
  const float* customWave(int slot) const override { return waves[static_cast<std::size_t>(slot)]; }
  const vxnode::StepSeq* stepSeq(int lfo) const override { return seqs[static_cast<std::size_t>(lfo)]; }
  int liveTableValue(int osc) const override { return live[static_cast<std::size_t>(osc)]; }
  const vxnode::SampleView* oscSample(int osc) const override { return samples[static_cast<std::size_t>(osc)]; }
  const vxnode::SampleStack* oscSampleStack(int osc) const override { return stacks[static_cast<std::size_t>(osc)]; }
  int oscSampleVersion(int osc) const override { return versions[static_cast<std::size_t>(osc)]; }
  bool restoreInProgress() const override { return restoring; }
  int refFreqMode() const override { return refMode; }
  double noteToFreq(int note) const override {
    ++noteToFreqCalls;
    return FrontHost::noteToFreq(note);
  }

  void set(int index, double v) { list[index].Set(v); }
  std::string name(int index) const { return list.records[static_cast<std::size_t>(index)]->GetName(); }

  paramtest::ParamList list;
  double rate = 48000.0;
  int quality = 2;
  vxnode::HostTransport transport{};
  std::array<const float*, 11> waves{};
  std::array<const vxnode::StepSeq*, 8> seqs{};
  std::array<int, 3> live{};
  std::array<const vxnode::SampleView*, 3> samples{};
  std::array<const vxnode::SampleStack*, 3> stacks{};
  std::array<int, 3> versions{};
  bool restoring = false;
  int refMode = 0;
  mutable int noteToFreqCalls = 0;
};

// One pass of the synthesizer's stages and the sampler's, as the engine runs them.
struct Pass {
  DeclaredHost host;
  std::unique_ptr<TestParams> params = std::make_unique<TestParams>();
  vxnode::ParamMirror mirror;
  std::array<float, vxnode::ModReader::kNumDestinations> offsets{};
  vxnode::PolySamplerLayer sampler;
  vxnode::SamplerFilterCascade samplerCascade;
  vxnode::SamplerFilterCascade noiseCascade;
  float modWheel = 0.0f;

  TestParams& run(int frames = 64) {
    vxnode::MirrorInputs in;
    in.modOffset = offsets.data();
    in.transport = &host.transport;
    in.sampleRate = host.rate;
    in.engineQuality = host.quality;
    in.sampler = &sampler;
    in.samplerCascade = &samplerCascade;
    in.noiseCascade = &noiseCascade;
    in.modWheel = modWheel;
    mirror.run(host, *params, in, frames);
    vxnode::mirrorSamplerFx(host, *params, in);
    return *params;
  }
  // The effect stage alone, into a block that starts from the constructor's values.
  vxnode::FxParams& runFx() {
    vxnode::MirrorInputs in;
    in.modOffset = offsets.data();
    in.transport = &host.transport;
    in.sampleRate = host.rate;
    vxnode::mirrorFxBlock(host, *fx, in);
    return *fx;
  }
  std::unique_ptr<vxnode::FxParams> fx = std::make_unique<vxnode::FxParams>();
};

// OSC2 and OSC3 carry OSC1's name with their own number in place of the first 1.
std::string renumbered(std::string name, int osc) {
  const auto at = name.find('1');
  if (at != std::string::npos) name[at] = static_cast<char>('1' + osc);
  return name;
}

TEST(ModulatedRead, ShapeStepAndRangeRules) {
  iplug::IParam stepped;
  stepped.InitInt("Stepped", 0, -5, 5);
  iplug::IParam level;
  level.InitDouble("Level", 0.5, 0.0, 1.0, 0.001);
  // On a squared curve a position below 0 would square back into the range.
  iplug::IParam squared;
  squared.InitDouble("Squared", 10.0, 0.0, 40.0, 0.1, "", 0, "", iplug::IParam::ShapePowCurve(2.0));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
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
  EXPECT_EQ(vxnode::roundHalfAway(0.49999999999999994), 0.0);
}

TEST(ModulatedRead, ZeroOffsetPassesTheStoredValueUnchanged) {
  Pass pass;
  pass.host.set(4, 123.456); // "Decay", off its display grid
  EXPECT_EQ(pass.run().ampDecaySec, static_cast<float>(123.456 * 0.001));
  pass.offsets[88] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(pass.run().ampDecaySec, static_cast<float>(123.456 * 0.001));
  pass.offsets[88] = 2.0f;
  EXPECT_FLOAT_EQ(pass.run().ampDecaySec, static_cast<float>(pass.host.list[4].GetMax() * 0.001));
  vxnode::ModReader r(pass.host, pass.offsets.data());
  EXPECT_EQ(r.mod(vxnode::pid::kNumParams + 5, 88), 0.0); // a missing parameter reads 0
}

TEST(MirrorRows, EveryRowNamesItsDeclaredParameter) {
  DeclaredHost host;
  auto check = [&](int index, const char* name) {
    if (name) {
      EXPECT_EQ(host.name(index), name) << "parameter " << index;
    }
  };
  auto checkOsc = [&](const int (&param)[3], const char* name) {
    check(param[0], name);
    const std::string first = name;
    if (first.find('1') == std::string::npos) return;
    for (int n = 1; n < 3; ++n) EXPECT_EQ(host.name(param[n]), renumbered(first, n)) << "parameter " << param[n];
  };
  namespace m = vxnode::mirror;
  for (const auto& r : m::oscCoreFloatRows()) checkOsc(r.param, r.name);
  for (const auto& r : m::oscCoreIntRows()) checkOsc(r.param, r.name);
  for (const auto& r : m::oscUnisonRows()) checkOsc(r.param, r.name);
  for (const auto& r : m::oscEqRows()) checkOsc(r.param, r.name);
  for (auto rows : {m::voiceFloatRows(), m::oscArrayFloatRows(), m::routingFloatRows()})
    for (const auto& r : rows) check(r.param, r.name);
  for (auto rows : {m::voiceIntRows(), m::oscArrayIntRows(), m::routingIntRows()})
    for (const auto& r : rows) check(r.param, r.name);
  for (const auto& r : m::oscArrayByteRows()) check(r.param, r.name);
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
  const std::string arrow = "\xE2\x86\x92";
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

TEST(MirrorRows, EachDestinationModulatesOneParameter) {
  namespace m = vxnode::mirror;
  std::map<int, int> owner;
  auto claim = [&](int dst, int param) {
    if (dst == m::kNoDst) return;
    const auto [it, fresh] = owner.emplace(dst, param);
    EXPECT_EQ(it->second, param) << "destination " << dst;
  };
  for (auto rows : {m::oscCoreFloatRows(), m::oscUnisonRows(), m::oscEqRows()})
    for (const auto& r : rows)
      for (int n = 0; n < 3; ++n) claim(r.dst[n], r.param[n]);
  for (auto rows : {m::voiceFloatRows(), m::oscArrayFloatRows(), m::routingFloatRows()})
    for (const auto& r : rows) claim(r.dst, r.param);
  for (const auto& r : m::fxFloatRows()) {
    claim(r.dst, r.param);
    claim(r.dst2, r.param);
  }
  for (const auto& r : m::fxSyncedRateRows()) claim(r.dst, r.rate);
  for (const auto& r : m::samplerFloatRows()) claim(r.dst, r.param);
  for (const auto& r : m::cascadeFloatRows()) claim(r.dst, r.param);
}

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
  h.quality = 0;
  TestParams& p = pass.run();
  EXPECT_NEAR(p.osc[0].level.load(), -0.7f, 1e-6f);
  EXPECT_FLOAT_EQ(p.osc[0].levelBase, -7.0f);
  EXPECT_EQ(p.osc[0].unisonVoices, 4);
  EXPECT_NEAR(p.osc[0].uniDetunePow, 1.4958f, 1e-4f);
  EXPECT_EQ(p.osc[0].uniStack, 3);
  EXPECT_EQ(p.osc[0].subPitch, 1);
  EXPECT_FLOAT_EQ(p.ampAttackSec, 0.0005f);
  EXPECT_FLOAT_EQ(p.filterCutoffHz, 1056.0f);
  EXPECT_FLOAT_EQ(p.filterRes, 0.8166f);
  EXPECT_NEAR(p.volumeGain, 2.0408f, 1e-4f);
  EXPECT_FLOAT_EQ(p.envAdsr[0].sustain, 0.618f);
  EXPECT_FLOAT_EQ(p.envSustainBase[0], 0.618f);
  EXPECT_FLOAT_EQ(p.envAdsr[2].sustain, 0.7f);
  EXPECT_FLOAT_EQ(p.envMix[3], 1.0f);
  EXPECT_FLOAT_EQ(p.envDelayHold[0].delaySec, 0.25f);
  EXPECT_FLOAT_EQ(p.envAdsr[0].attackMs, 13.0f);
  EXPECT_EQ(p.envVoicing46[1], 1);
  EXPECT_EQ(p.oscAmpEnv[1], 5);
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
  pass.offsets[7] = 0.5f;
  pass.offsets[93] = 0.5f;
  pass.offsets[44] = 0.2f;
  pass.offsets[39] = 0.1f;
  pass.offsets[133] = 0.5f;
  pass.run();
  EXPECT_FLOAT_EQ(p.filterCutoffHz, 16896.0f);
  EXPECT_FLOAT_EQ(p.filterRes, 0.8645f);
  EXPECT_FLOAT_EQ(p.osc[0].level.load(), 1.0f);
  EXPECT_EQ(p.osc[0].unisonVoices, 1);
  EXPECT_FLOAT_EQ(p.osc[0].uniDetunePow, 1.0f);
  EXPECT_FLOAT_EQ(p.envAdsr[0].sustain, 1.0f);
  EXPECT_FLOAT_EQ(p.envSustainBase[0], 0.618f);
  EXPECT_FLOAT_EQ(p.filterEnvAmt[0], 1.0f);
  EXPECT_FLOAT_EQ(p.combFeedback, 0.99f);
  EXPECT_FLOAT_EQ(p.noiseLevel, 1.0f);
  pass.offsets[133] = -0.6f;
  EXPECT_FLOAT_EQ(pass.run().noiseLevel, 0.0f);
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
  EXPECT_EQ(p.fxMasterEnable[kReverb], 1);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(p.fxSrcEnable[r][kReverb], 0) << r;
  h.set(1361, 0.0);
  h.set(873, 0.0);
  h.set(886, 1.0); // OSC2->Reverb
  h.set(16, 0.0);  // Mini to FX Reverb
  pass.run();
  EXPECT_EQ(p.fxSrcEnable[1][kReverb], 1);
  EXPECT_EQ(p.fxSrcEnable[3][kReverb], 0);
  EXPECT_EQ(p.fxMasterEnable[kReverb], 0);
  h.set(1355, 0.0);
  pass.run();
  for (int s = 0; s < TestParams::kFxSlots; ++s) {
    EXPECT_EQ(p.fxMasterEnable[s], 0);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(p.fxSrcEnable[r][s], 0);
  }
  h.set(1417, 1.0); // Arp On with mode Off
  h.set(43, 0.0);
  h.set(1418, 0.0);
  EXPECT_EQ(pass.run().arpAnyActive, 0);
  h.set(1418, 1.0);
  h.set(1183, 1.0); // Arp 2 Mode "Up"
  EXPECT_EQ(pass.run().arpAnyActive, 1);
}

TEST(ParamMirror, TempoSyncedLfoRates) {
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
  EXPECT_FLOAT_EQ(vxnode::lfoSyncedRate(77.0f, 0, 120.0, 4, 4), 77.0f);
}

TEST(ParamMirror, LfoWaveformsAndStereo) {
  Pass pass;
  // "Sine", "Saw", "Square", "Tri", "S&H", "Custom", "Step", "Saw Dn", "Rnd LP"
  const int ids[] = {0, 2, 4, 1, 5, 7, 8, 3, 6};
  for (int shape = 0; shape < 9; ++shape) {
    pass.host.set(198, shape);
    EXPECT_EQ(pass.run().gmod.lfo[0].shape, ids[shape]) << shape;
  }
  pass.host.set(1097, -100.0);
  EXPECT_FLOAT_EQ(pass.run().gmod.lfo[0].stereo, -0.5f);
}

TEST(ParamMirror, TransportLockedPhases) {
  Pass pass;
  DeclaredHost& h = pass.host;
  h.transport.running = true;
  h.transport.tempo = 120.0;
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
  pass.params->gmod.lfoRateEffHz[0] = 2.0f;
  h.transport.running = false;
  pass.run();
  h.transport.running = true;
  TestParams& p = pass.run();
  EXPECT_NEAR(p.gmod.lfo[0].transportPhase01, 0.3f, 1e-5f);
  EXPECT_EQ(p.gmod.lfo[0].transportCycle, 3);
  pass.params->gmod.lfoCyclesLastRender[0] = 0.02;
  h.transport.ppqPos = 3.3 + 120.0 * 64 / (48000.0 * 60.0);
  pass.run();
  EXPECT_NEAR(p.gmod.lfo[0].transportPhase01, 0.32f, 1e-5f);
  EXPECT_EQ(p.gmod.lfo[0].transportCycle, 3);
  h.transport.running = false;
  pass.run();
  EXPECT_EQ(p.gmod.lfo[0].transportPhase01, -1.0f);
  EXPECT_EQ(p.gmod.lfo[0].transportCycle, 0);
  EXPECT_FALSE(pass.mirror.transportTracker().lfoXport[0].anchored);
}

TEST(ParamMirror, PublishedTablesReachTheirLfosAndOscillators) {
  Pass pass;
  DeclaredHost& h = pass.host;
  std::array<float, 11> waves{};
  std::array<vxnode::StepSeq, 8> seqs{};
  for (int s = 0; s < 11; ++s) h.waves[static_cast<std::size_t>(s)] = &waves[static_cast<std::size_t>(s)];
  for (int k = 0; k < 8; ++k) h.seqs[static_cast<std::size_t>(k)] = &seqs[static_cast<std::size_t>(k)];
  h.live = {7, 8, 9};
  h.set(60, 22.0); // OSC2 on "EditorLive"
  TestParams& p = pass.run();
  for (int k = 0; k < 8; ++k) {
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
  EXPECT_EQ(h.noteToFreqCalls, 128);
  EXPECT_FLOAT_EQ(p.noteFreqHz[69], 880.0f);
  EXPECT_FLOAT_EQ(p.noteFreqHz[60], static_cast<float>(2.0 * 440.0 * std::exp2(-9.0 / 12.0)));
  EXPECT_FLOAT_EQ(p.noteFreqHz[127], 20000.0f); // held below 20 kHz
  pass.run();
  EXPECT_EQ(h.noteToFreqCalls, 128);
  h.refMode = 1;
  pass.run();
  EXPECT_EQ(h.noteToFreqCalls, 256);
  h.set(11, 0.0);
  pass.run();
  EXPECT_EQ(p.customTuning, 0);
  EXPECT_FLOAT_EQ(p.noteFreqHz[69], 880.0f); // kept while unused
  EXPECT_EQ(h.noteToFreqCalls, 256);
}

// A stored value away from the parameter's default, inside its range.
double offDefault(iplug::IParam& param) {
  const double lo = param.GetMin(), hi = param.GetMax();
  param.Set(lo + 0.7 * (hi - lo));
  if (param.Value() == param.GetDefault()) param.Set(lo + 0.3 * (hi - lo));
  return param.Value();
}

float limited(double v, float lo, float hi) {
  float f = static_cast<float>(v);
  if (f < lo) return lo;
  return std::min(f, hi);
}

float unit(float v) { return std::clamp(v, 0.0f, 1.0f); }

// What a float row holds for stored value v and offset off: its read kind,
// then its scale, then its limits (below lo gives lo, else at most hi).
float rowValue(vxnode::mirror::Read read, iplug::IParam& param, double v, float off, double scale, float lo, float hi) {
  namespace m = vxnode::mirror;
  switch (read) {
  case m::Read::kAdd:
    return limited(unit(static_cast<float>(v) + off) * scale, lo, hi);
  case m::Read::kAddWide:
    return limited(std::clamp(v + static_cast<double>(off), 0.0, 1.0) * scale, lo, hi);
  case m::Read::kPct:
    return limited(unit(static_cast<float>(v * 0.01) + off) * scale, lo, hi);
  case m::Read::kMod:
    return limited((off == 0.0f ? v : vxnode::vxModValSlow_(&param, off)) * scale, lo, hi);
  case m::Read::kPlain:
  default:
    return limited(v * scale, lo, hi);
  }
}

// The value an integer row holds for stored value v.
int intRowValue(vxnode::mirror::Conv conv, double v, int lo, int hi) {
  namespace m = vxnode::mirror;
  int x = conv == m::Conv::kSwitch     ? (v >= 0.5)
          : conv == m::Conv::kAbove    ? (v > 0.5)
          : conv == m::Conv::kNonZero  ? (v != 0.0)
          : conv == m::Conv::kPositive ? (static_cast<int>(v) > 0)
                                       : static_cast<int>(v);
  if (lo != m::kNoClamp) x = std::clamp(x, lo, hi);
  return x;
}

// One float row of the synthesizer's block: a stored value off its default
// reaches the field after one pass, and an offset on the row's destination
// moves it as the read kind says.
template <class Field>
void checkFloatRow(Pass& pass, int param, int dst, vxnode::mirror::Read read, double scale, float lo, float hi,
                   Field field, const std::string& name) {
  namespace m = vxnode::mirror;
  iplug::IParam& p = pass.host.list[param];
  const double keep = p.Value();
  const double v = offDefault(p);
  const float before = field(pass.run());
  EXPECT_FLOAT_EQ(before, rowValue(read, p, v, 0.0f, scale, lo, hi)) << name;
  if (read != m::Read::kPlain && dst != m::kNoDst) {
    pass.offsets[static_cast<std::size_t>(dst)] = -0.25f;
    const float moved = rowValue(read, p, v, -0.25f, scale, lo, hi);
    EXPECT_FLOAT_EQ(field(pass.run()), moved) << name;
    EXPECT_NE(moved, before) << name << ": the offset should move this row";
    // full-scale offsets drive the value to the ends of its range and into the row's limits
    for (float full : {-2.0f, 2.0f}) {
      pass.offsets[static_cast<std::size_t>(dst)] = full;
      EXPECT_FLOAT_EQ(field(pass.run()), rowValue(read, p, v, full, scale, lo, hi)) << name << " at " << full;
    }
    pass.offsets.fill(0.0f);
  }
  p.Set(keep);
}

// One integer row: the stored extreme away from the default reaches the field.
template <class Field>
void checkIntRow(Pass& pass, int param, vxnode::mirror::Conv conv, int lo, int hi, Field field,
                 const std::string& name) {
  iplug::IParam& p = pass.host.list[param];
  const double keep = p.Value();
  const int atDefault = field(pass.run());
  p.Set(p.GetDefault() == p.GetMax() ? p.GetMin() : p.GetMax());
  const int got = field(pass.run());
  EXPECT_EQ(got, intRowValue(conv, p.Value(), lo, hi)) << name;
  EXPECT_NE(got, atDefault) << name;
  p.Set(keep);
}

TEST(MirrorRows, EverySynthRowFeedsItsFieldAndFollowsItsDestination) {
  namespace m = vxnode::mirror;
  Pass pass;
  for (auto rows : {m::voiceFloatRows(), m::oscArrayFloatRows(), m::routingFloatRows(), m::globalModFloatRows()})
    for (const m::FloatRow& row : rows)
      checkFloatRow(pass, row.param, row.dst, row.read, row.scale, row.lo, row.hi,
                    [&](TestParams& t) { return row.field(t); }, row.name);
  for (auto rows : {m::oscCoreFloatRows(), m::oscUnisonRows(), m::oscEqRows()})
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
  for (auto rows : {m::oscArrayByteRows(), m::globalModByteRows()})
    for (const m::ByteRow& row : rows)
      checkIntRow(pass, row.param, row.conv, row.lo, row.hi, [&](TestParams& t) { return int{row.field(t)}; },
                row.name);
  for (const m::OscIntRow& row : m::oscCoreIntRows())
    for (int n = 0; n < TestParams::kNumOsc; ++n)
      checkIntRow(pass, row.param[n], m::Conv::kTrunc, m::kNoClamp, m::kNoClamp,
                  [&](TestParams& t) { return row.field(t.osc[n]); }, renumbered(row.name, n));
}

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
  s.expressionCc = 64;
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
  EXPECT_EQ(s.diskStream, 0);
  h.set(1118, 1.0);
  h.restoring = true;
  pass.run();
  EXPECT_EQ(s.diskStream, 0);
  h.restoring = false;
  pass.run();
  EXPECT_EQ(s.diskStream, 1);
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
  s.addZone(std::vector<float>(64, 0.1f), {}, {});
  s.setZoneRootKey(0, 48);
  h.set(294, 72.0);
  pass.run(); // the first zone set seen keeps its own root
  EXPECT_EQ(s.zoneRootKey(0), 48);
  h.set(294, 70.0);
  s.busy.store(1); // a writer holds the zones: nothing changes, the next pass tries again
  pass.run();
  EXPECT_EQ(s.zoneRootKey(0), 48);
  s.busy.store(0);
  pass.run();
  EXPECT_EQ(s.zoneRootKey(0), 70);
  EXPECT_EQ(s.busy.load(), 0);
  s.setZoneRootKey(0, 50); // set by hand: the unchanged parameter leaves it
  pass.run();
  EXPECT_EQ(s.zoneRootKey(0), 50);
  // two zones: the root is recorded, no zone changes
  s.addZone(std::vector<float>(64, 0.1f), {}, {});
  h.set(294, 40.0);
  pass.run();
  s.removeZone(1);
  EXPECT_EQ(s.zoneRootKey(0), 50);
  pass.run();
  EXPECT_EQ(s.zoneRootKey(0), 50);
  // a new zone set keeps its root until the parameter moves again
  s.zoneSetGeneration.fetch_add(1);
  h.set(294, 41.0);
  pass.run();
  EXPECT_EQ(s.zoneRootKey(0), 50);
  h.set(294, 42.0);
  pass.run();
  EXPECT_EQ(s.zoneRootKey(0), 42);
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
  EXPECT_EQ(s.granSourceOsc, 2);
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
  EXPECT_EQ(s.granSourceOsc, 0);
  EXPECT_FLOAT_EQ(s.srcGrainDensity, 42.0f);
}

TEST(ParamMirror, VoiceWideSettingsTempoAndEnvelopeModes) {
  Pass pass;
  DeclaredHost& h = pass.host;
  TestParams& p = pass.run();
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
  EXPECT_FLOAT_EQ(p.beatsPerBar, 3.5f);
  h.set(218, 0.4); // "Osc Drift" pushed past its top by modulation
  pass.offsets[314] = 0.9f;
  h.transport.tempo = 0.0; // no tempo from the host: 120
  h.transport.numerator = 0;
  pass.run();
  EXPECT_FLOAT_EQ(p.oscDrift, 1.0f);
  EXPECT_FLOAT_EQ(p.tempoBpm, 120.0f);
  EXPECT_FLOAT_EQ(p.beatsPerBar, 4.0f);
}

TEST(FxMirror, EveryFloatRowFeedsItsFieldAndFollowsItsDestination) {
  namespace m = vxnode::mirror;
  Pass pass;
  for (const m::FxFloatRow& row : m::fxFloatRows()) {
    iplug::IParam& param = pass.host.list[row.param];
    const double keep = param.Value();
    const double v = offDefault(param);
    const float before = row.field(pass.runFx());
    auto expect = [&](float off) -> float {
      switch (row.read) {
      case m::Read::kAdd:
        return unit(static_cast<float>(v) + off);
      case m::Read::kPct:
        return unit(static_cast<float>(v * 0.01) + off);
      case m::Read::kMod:
        return limited((off == 0.0f ? v : vxnode::vxModValSlow_(&param, off)) * row.scale, row.lo, row.hi);
      case m::Read::kPlain:
      default:
        return static_cast<float>(v);
      }
    };
    EXPECT_FLOAT_EQ(before, expect(0.0f)) << row.name;
    if (row.read != m::Read::kPlain) {
      // the offset rides on the row's destination (split over two when it has two)
      const float a = row.dst2 == m::kNoDst ? -0.25f : -0.1f;
      const float b = row.dst2 == m::kNoDst ? 0.0f : -0.15f;
      pass.offsets[static_cast<std::size_t>(row.dst)] = a;
      if (row.dst2 != m::kNoDst) pass.offsets[static_cast<std::size_t>(row.dst2)] = b;
      const float moved = expect(a + b);
      EXPECT_FLOAT_EQ(row.field(pass.runFx()), moved) << row.name;
      EXPECT_NE(moved, before) << row.name << ": the offset should move this row";
      pass.offsets.fill(0.0f);
    }
    param.Set(keep);
  }
}

TEST(FxMirror, EveryIntegerAndSwitchRowFeedsItsField) {
  namespace m = vxnode::mirror;
  Pass pass;
  auto check = [&](const auto& rows) {
    for (const auto& row : rows) {
      iplug::IParam& param = pass.host.list[row.param];
      const double keep = param.Value();
      const auto atDefault = row.field(pass.runFx());
      param.Set(param.GetDefault() == param.GetMax() ? param.GetMin() : param.GetMax());
      const double v = param.Value();
      const int want = row.conv == m::Conv::kSwitch ? (v >= 0.5) : row.conv == m::Conv::kAbove ? (v > 0.5)
                                                                                             : static_cast<int>(v);
      const auto got = row.field(pass.runFx());
      EXPECT_EQ(static_cast<int>(got), want) << row.name;
      EXPECT_NE(got, atDefault) << row.name;
      param.Set(keep);
    }
  };
  check(m::fxIntRows());
  check(m::fxBoolRows());
}

TEST(FxMirror, SamplerRoutesNeedEverySwitchAndNoMasterSend) {
  namespace m = vxnode::mirror;
  Pass pass;
  DeclaredHost& h = pass.host;
  const auto routes = m::sampRouteRows();
  for (std::size_t i = 0; i < routes.size(); ++i) {
    const m::SampRouteRow& row = routes[i];
    auto onlyThis = [&] {
      vxnode::FxParams& fx = pass.runFx();
      for (std::size_t j = 0; j < routes.size(); ++j) {
        if (j != i) {
          EXPECT_FALSE(routes[j].field(fx)) << routes[j].sendName;
        }
      }
      return row.field(fx);
    };
    h.set(m::fxp::kFxAllOn, 1.0);
    h.set(row.effectOn, 1.0);
    h.set(row.toMaster, 0.0);
    h.set(row.send, 1.0);
    EXPECT_TRUE(onlyThis()) << row.sendName;
    h.set(row.toMaster, 1.0);
    EXPECT_FALSE(onlyThis()) << row.masterName;
    h.set(row.toMaster, 0.0);
    h.set(row.effectOn, 0.0);
    EXPECT_FALSE(onlyThis()) << row.effectName;
    h.set(row.effectOn, 1.0);
    h.set(m::fxp::kFxAllOn, 0.0);
    EXPECT_FALSE(onlyThis()) << "FX All On";
    h.set(row.send, 0.0);
    h.set(row.effectOn, h.list[row.effectOn].GetDefault());
  }
  h.set(822, 1.0); // "Samp->Arp"
  EXPECT_TRUE(pass.runFx().sampToArp);
}

TEST(FxMirror, TempoSyncedEffectRates) {
  namespace m = vxnode::mirror;
  // sync index: 0 Free, 3 "1/4", 6 "2/1"
  struct Case {
    int sync;
    double tempo;
    float want;
  } cases[] = {{3, 120.0, 2.0f}, {3, 90.0, 1.5f}, {6, 120.0, 0.25f}, {3, 0.0, 2.0f}, {1, 120.0, 8.0f}};
  for (const m::SyncedRateRow& row : m::fxSyncedRateRows()) {
    Pass pass;
    for (const Case& c : cases) {
      pass.host.set(row.sync, c.sync);
      pass.host.transport.tempo = c.tempo;
      EXPECT_FLOAT_EQ(row.field(pass.runFx()), c.want) << row.rateName << " sync " << c.sync << " at " << c.tempo;
    }
    // free: the modulated rate
    pass.host.set(row.sync, 0.0);
    pass.offsets[static_cast<std::size_t>(row.dst)] = 2.0f;
    EXPECT_FLOAT_EQ(row.field(pass.runFx()), static_cast<float>(pass.host.list[row.rate].GetMax())) << row.rateName;
  }
}

TEST(FxMirror, WorkedValuesOfTheSpecialRules) {
  Pass pass;
  DeclaredHost& h = pass.host;
  vxnode::FxParams& fx = *pass.fx;
  struct Ratio {
    double entry;
    float ratio;
  } ratios[] = {{18, 13.0f}, {5, 1.0f}, {0, 4.0f}, {13, 2.0f}};
  for (const Ratio& c : ratios) {
    h.set(182, c.entry);
    EXPECT_FLOAT_EQ(pass.runFx().compRatio, c.ratio) << c.entry;
  }

  // "Delay Damp" over "Delay Filter" LP, HP, BP
  struct Damp {
    double damp;
    int filter;
    float hz;
  } damps[] = {{0.5, 0, 1414.2136f}, {0.5, 1, 200.0f}, {0.5, 2, 547.72256f},
               {0.0, 0, 20000.0f},   {0.0, 1, 20.0f},   {0.0, 2, 2000.0f}};
  for (const Damp& c : damps) {
    h.set(190, c.damp);
    h.set(241, c.filter);
    EXPECT_NEAR(pass.runFx().delDampHz, c.hz, c.hz * 1e-5f) << c.damp << " " << c.filter;
  }
  EXPECT_EQ(fx.delFilter, 2);

  struct Tone {
    double tone;
    float offset;
    float hz;
  } tones[] = {{0.0, 0.0f, 400.0f}, {1.0, 0.0f, 20000.0f}, {0.5, 0.0f, 10200.0f}, {0.5, -0.7f, 400.0f}};
  for (const Tone& c : tones) {
    h.set(113, c.tone);
    pass.offsets[113] = c.offset;
    EXPECT_FLOAT_EQ(pass.runFx().distToneHz, c.hz) << c.tone << " " << c.offset;
  }
  pass.offsets[113] = 0.0f;

  h.set(183, 0.25); // "Comp Knee"
  EXPECT_FLOAT_EQ(pass.runFx().compKneeDb, 3.0f);
  pass.offsets[201] = 1.0f;
  EXPECT_FLOAT_EQ(pass.runFx().compKneeDb, 12.0f);

  h.set(481, 1000.0); // crossovers kept 50 Hz apart
  h.set(482, 900.0);
  h.set(671, 500.0);
  h.set(672, 400.0);
  pass.runFx();
  EXPECT_FLOAT_EQ(fx.compXoverLoHz, 1000.0f);
  EXPECT_FLOAT_EQ(fx.compXoverHiHz, 1050.0f);
  EXPECT_FLOAT_EQ(fx.distXoverHiHz, 550.0f);

  h.set(15, -1.0); // "Tesla Dist"
  pass.runFx();
  EXPECT_FLOAT_EQ(fx.distDrive, -1.0f);
  EXPECT_TRUE(fx.distOn);
  h.set(15, 0.005);
  pass.runFx();
  EXPECT_FLOAT_EQ(fx.distDrive, 0.005f);
  EXPECT_FALSE(fx.distOn);

  // on flags follow the mixes just written, modulation included
  h.set(17, 0.0);
  h.set(103, 0.005);
  pass.offsets[60] = 0.5f;
  pass.runFx();
  EXPECT_FALSE(fx.compOn);
  EXPECT_TRUE(fx.choOn);
  EXPECT_FLOAT_EQ(fx.choMix, 0.505f);

  h.set(234, 0.0005); // "Gran Mix"
  pass.runFx();
  EXPECT_TRUE(fx.granSilent);
  EXPECT_FLOAT_EQ(fx.granMix, 0.0005f);

  h.set(195, 3.0); // "Chorus Voices" moved half a step up rounds away from zero
  pass.offsets[110] = 0.5f / static_cast<float>(h.list[195].GetMax() - h.list[195].GetMin());
  EXPECT_EQ(pass.runFx().choVoices, static_cast<int>(vxnode::roundHalfAway(vxnode::vxModValSlow_(&h.list[195], pass.offsets[110]))));
  EXPECT_GE(fx.choVoices, 3);

  // the retired jitter parameter: its default moved only by modulation
  h.set(452, 0.8);
  struct Jitter {
    float offset, want;
  } jitters[] = {{0.0f, 0.0f}, {0.3f, 0.3f}, {-0.3f, 0.0f}, {1.5f, 1.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
  for (const Jitter& c : jitters) {
    pass.offsets[297] = c.offset;
    EXPECT_NEAR(pass.runFx().vintageJitter, c.want, 1e-6f) << c.offset;
  }
}

TEST(FxMirror, EqBandsSumTheirTwoDestinations) {
  Pass pass;
  DeclaredHost& h = pass.host;
  h.set(629, 1.2345); // "EQ B5 Q" takes destinations 616 and 283
  pass.offsets[616] = 0.1f;
  pass.offsets[283] = 0.05f;
  EXPECT_FLOAT_EQ(pass.runFx().eqBandQ[5], static_cast<float>(vxnode::vxModValSlow_(&h.list[629], 0.1f + 0.05f)));
  // band 2's Q also takes destination 207; offsets that cancel leave the stored value
  h.set(608, 1.2345);
  pass.offsets[607] = 0.25f;
  pass.offsets[207] = -0.25f;
  EXPECT_FLOAT_EQ(pass.runFx().eqBandQ[2], 1.2345f);
}

TEST(FxMirror, OnsetEntriesOfSlotsWithoutOnsetStayZero) {
  Pass pass;
  for (int i = 1374; i <= 1397; ++i) pass.host.set(i, pass.host.list[i].GetMax());
  for (int i = 1412; i <= 1414; ++i) pass.host.set(i, pass.host.list[i].GetMax());
  vxnode::FxParams& fx = pass.runFx();
  for (int slot : {0, 1, 2, 6, 13, 14, 15, 16, 17, 18}) {
    EXPECT_EQ(fx.onsetDelayMs[slot], 0.0f) << slot;
    EXPECT_EQ(fx.onsetAttackMs[slot], 0.0f) << slot;
    EXPECT_EQ(fx.onsetCurve[slot], 0.0f) << slot;
  }
  EXPECT_FLOAT_EQ(fx.onsetDelayMs[9], static_cast<float>(pass.host.list[1412].GetMax()));
}

TEST(FxMirror, BinauralShiftOnItsGrid) {
  Pass pass;
  pass.host.set(9, 7.456);
  EXPECT_FLOAT_EQ(vxnode::binauralShiftHz(pass.host, pass.offsets.data()), 7.46f);
  pass.host.set(9, 0.0);
  EXPECT_EQ(vxnode::binauralShiftHz(pass.host, pass.offsets.data()), 0.0f);
}

// Every float field a row or a special rule writes.
std::vector<float> mirroredFloats(TestParams& p) {
  namespace m = vxnode::mirror;
  std::vector<float> out;
  for (int n = 0; n < 3; ++n) {
    auto& o = p.osc[n];
    for (auto rows : {m::oscCoreFloatRows(), m::oscUnisonRows(), m::oscEqRows()})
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

TEST(ParamMirror, EveryParameterAtItsExtremesKeepsTheFieldsFinite) {
  Pass pass;
  pass.host.transport.running = true;
  pass.host.transport.ppqPos = 1.0;
  pass.host.set(vxnode::pid::kNoiseType, 11.0); // the noise-sample cascade follows too
  pass.host.set(1119, 1.0);                      // the sampler borrows OSC1's grains
  pass.host.set(1120, 1.0);                      // and its unison
  for (float& o : pass.offsets) o = 0.37f;
  for (int i = 0; i < vxnode::pid::kNumParams; ++i) {
    iplug::IParam& param = pass.host.list[i];
    const double keep = param.Value();
    for (double v : {param.GetMin(), param.GetMax()}) {
      param.Set(v);
      for (float f : mirroredFloats(pass.run())) ASSERT_TRUE(std::isfinite(f)) << "parameter " << i << " at " << v;
      for (float f : samplerFloats(pass)) ASSERT_TRUE(std::isfinite(f)) << "parameter " << i << " at " << v;
      for (float f : mirroredFxFloats(pass.runFx())) ASSERT_TRUE(std::isfinite(f)) << "parameter " << i << " at " << v;
    }
    param.Set(keep);
  }
}

} // namespace
