// Held notes take the LFO and envelope settings a voice core applies for
// all its lanes, although a core re-applies those groups only when they
// change.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "app/Corvalith.h"
#include "engine/core/EngineParamIds.h"
#include "engine/core/ModIds.h"
#include "engine/voice/PolyVoiceCore.h"
#include "engine/voice/PolyTestVoice.h"
#include "support/OfflineRender.h"

namespace vxnode {
// The picture of a lane's oscillator state a voice compares its settings against.
struct PolyTestVoiceTestAccess {
  static std::vector<std::byte> laneOscImage(const PolyTestVoice& v) {
    PolyTestVoice::LaneOscImage image;
    v.takeLaneOscImage_(image);
    return {image.bytes.begin(), image.bytes.begin() + static_cast<std::ptrdiff_t>(image.size)};
  }
};
} // namespace vxnode

namespace {
// Takes one shortcut away from every core of an instrument (cores come and
// go with the notes, so this runs before each block).
void dropShortcut(testsupport::OfflineRender& r, unsigned bit) {
  vxnode::DspCoreRuntime& dsp = r.plug().dsp();
  for (int c = 0; c < dsp.coreCount(); ++c)
    if (vxnode::PolyVoiceCore* core = dsp.core(c)) core->osc.shortcutMask &= ~bit;
}
} // namespace

namespace {

using vxnode::PolyVoiceCore;
constexpr int kLanes = PolyVoiceCore::kLanes;
constexpr int kLfo1Shape = 198, kLfo2Shape = 199, kLfo1Phase = 925, kLfoRate = 28;
constexpr int kEnv2Loop = 403, kEnv3Mode = 421;
constexpr int kSquare = 2;
constexpr int kModeMultiPoint = 1;
constexpr int kLfo1 = 1, kCutoff1 = 2;
constexpr int kSustain = 5, kEnv2KeyTrack = 404;
constexpr int kFilterCutoff = 22;
constexpr int kOsc1EqLow = 1488, kOsc2EqHigh = 1495;
constexpr int kUniDrift = 310;
constexpr int kOsc1WtPos = 211;
constexpr int kOsc1Level = 66, kOsc1Pan = 242, kOsc1Unison = 37, kOsc1UniDetune = 383, kOsc2Level = 61;

// Ten held notes fill one core and start a second; every lane of both, the
// idle ones too, holds what a changed group brings.
TEST(PatchGroups, HeldNotesTakeChangedLfoAndEnvelopeSettingsOnEveryLane) {
  testsupport::OfflineRender r;
  Corvalith& plug = r.plug();
  for (int k = 0; k < 10; ++k) r.noteOn(0, 48 + k);
  r.skip(4800);
  struct Case {
    const char* what;
    int param;
    double value;
    std::function<bool(const PolyVoiceCore&, int lane)> holds;
  };
  const int sineShape = plug.dsp().core(0)->mod.lfo[1].lanes[0].shape;
  const Case cases[] = {
      {"LFO2 Shape", kLfo2Shape, kSquare,
       [&](const PolyVoiceCore& c, int l) {
         const int shape = c.mod.lfo[1].lanes[static_cast<std::size_t>(l)].shape;
         return shape != sineShape && shape == c.mod.lfo[1].lanes[0].shape;
       }},
      {"LFO1 Phase", kLfo1Phase, 0.25,
       [](const PolyVoiceCore& c, int l) { return c.mod.lfo[0].lanes[static_cast<std::size_t>(l)].phaseOffset == 0.25f; }},
      {"Env2 Loop", kEnv2Loop, 1.0, [](const PolyVoiceCore& c, int) { return c.mod.env[1].loop == 1; }},
      {"Env3 Mode", kEnv3Mode, kModeMultiPoint, [](const PolyVoiceCore& c, int) { return c.mod.envMode[2] == kModeMultiPoint; }},
  };
  for (const Case& c : cases) {
    plug.GetParam(c.param)->Set(c.value);
    r.render(64);
    for (int core = 0; core < 2; ++core) {
      const PolyVoiceCore* pc = plug.dsp().core(core);
      ASSERT_NE(pc, nullptr);
      for (int l = 0; l < kLanes; ++l) EXPECT_TRUE(c.holds(*pc, l)) << c.what << ", core " << core << ", lane " << l;
    }
  }
}

// An LFO routed to the cutoff changes its shape under a held note: the
// sound follows from the next block on.
TEST(PatchGroups, AnLfoShapeChangedUnderAHeldNoteReachesTheSound) {
  auto play = [](bool change) {
    testsupport::OfflineRender r;
    Corvalith& plug = r.plug();
    plug.GetParam(kLfoRate)->Set(4.0);
    plug.addExtraModSlot(kLfo1, kCutoff1, 0.6f);
    r.noteOn(0, 45);
    testsupport::StereoBuffer before = r.render(9600);
    if (change) plug.GetParam(kLfo1Shape)->Set(kSquare);
    testsupport::StereoBuffer after = r.render(9600);
    return std::make_pair(before.left, after.left);
  };
  const auto [heldA, restA] = play(false);
  const auto [heldB, restB] = play(true);
  ASSERT_EQ(heldA, heldB);
  float most = 0.0f;
  for (std::size_t i = 0; i < restA.size(); ++i) most = std::max(most, std::fabs(restA[i] - restB[i]));
  EXPECT_GT(most, 0.01f) << "the square LFO moves the cutoff as the sine did";
}

// A lane re-applies its own envelope settings when their parameters or its
// modulation change, and not otherwise: key tracking switched on under held
// notes spreads the stage times by key, and an LFO routed to the sustain
// keeps moving every held lane's sustain level.
TEST(PatchGroups, HeldLanesFollowEnvelopeKeyTrackingAndModulation) {
  testsupport::OfflineRender r;
  Corvalith& plug = r.plug();
  plug.GetParam(kSustain)->Set(50.0);
  plug.GetParam(kLfoRate)->Set(4.0);
  plug.addExtraModSlot(kLfo1, vxnode::moddst::kEnv1Sustain, 0.4f);
  const int notes[] = {48, 55, 62};
  for (int n : notes) r.noteOn(0, n);
  r.skip(4800);
  const PolyVoiceCore* core = plug.dsp().core(0);
  ASSERT_NE(core, nullptr);
  std::vector<int> held;
  for (int l = 0; l < kLanes; ++l)
    if (core->laneActive[l]) held.push_back(l);
  ASSERT_EQ(held.size(), 3u);

  plug.GetParam(kEnv2KeyTrack)->Set(1.0);
  r.render(64);
  const auto& mul = core->mod.env[1].laneMul;
  for (int l : held) EXPECT_NE(mul[static_cast<std::size_t>(l)], 1.0f) << "lane " << l;
  EXPECT_NE(mul[static_cast<std::size_t>(held[0])], mul[static_cast<std::size_t>(held[1])]);
  EXPECT_NE(mul[static_cast<std::size_t>(held[1])], mul[static_cast<std::size_t>(held[2])]);

  // A quarter and a half of the LFO's cycle apart.
  const auto first = core->mod.env[0].laneSustainTarget;
  r.render(3000);
  const auto second = core->mod.env[0].laneSustainTarget;
  for (int l : held)
    EXPECT_GT(std::fabs(second[static_cast<std::size_t>(l)] - first[static_cast<std::size_t>(l)]), 0.05f) << "lane " << l;
}

// Held lanes stand on their oscillator settings while nothing they read
// changes, and take every changed one: ten held notes over two cores, each
// change read back on every sounding lane a few blocks later.
TEST(PatchGroups, HeldLanesTakeChangedOscillatorSettings) {
  testsupport::OfflineRender r;
  Corvalith& plug = r.plug();
  for (int k = 0; k < 10; ++k) r.noteOn(0, 48 + k);
  r.skip(4800);
  using Check = std::function<bool(const PolyVoiceCore&, int lane)>;
  struct Case {
    const char* what;
    int param;
    double value;
    Check holds;
  };
  const Case cases[] = {
      {"OSC1 Unison", kOsc1Unison, 4, [](const PolyVoiceCore& c, int l) { return c.osc.uniVoices[l][0] == 4; }},
      {"O1 Uni Det", kOsc1UniDetune, 200.0, [](const PolyVoiceCore& c, int l) { return c.osc.uniDetuneCents[l][0] == 200.0f; }},
      {"OSC1 Pan", kOsc1Pan, 0.5, [](const PolyVoiceCore& c, int l) { return c.osc.lanePan[l][0] > 0.2f; }},
      {"OSC1 Level", kOsc1Level, 2.0,
       [](const PolyVoiceCore& c, int l) {
         const float g = c.laneGainMode ? c.laneOscGainTarget[l * PolyVoiceCore::kOsc] : c.oscGainTarget[0];
         return g > 0.15f && g < 0.25f; // the level knob at 2 of 10 is a gain of 0.2
       }},
      {"OSC2 Level", kOsc2Level, 5.0,
       [](const PolyVoiceCore& c, int l) {
         return c.laneGainMode && c.laneOscGainTarget[l * PolyVoiceCore::kOsc + 1] > 0.0f;
       }},
      {"OSC1 EQ Low", kOsc1EqLow, 6.0, [](const PolyVoiceCore& c, int l) { return (c.oscEq[0].bandMask(0) >> l & 1) != 0; }},
      {"OSC2 EQ High", kOsc2EqHigh, -6.0,
       [](const PolyVoiceCore& c, int l) { return (c.oscEq[1].bandMask(2) >> l & 1) != 0; }},
      {"OSC1 EQ Low off", kOsc1EqLow, 0.0, [](const PolyVoiceCore& c, int l) { return (c.oscEq[0].activeLanes() >> l & 1) == 0; }},
  };
  for (const Case& c : cases) {
    plug.GetParam(c.param)->Set(c.value);
    r.render(64 * 8);
    int checked = 0;
    for (int core = 0; core < 2; ++core) {
      const PolyVoiceCore* pc = plug.dsp().core(core);
      ASSERT_NE(pc, nullptr);
      for (int l = 0; l < kLanes; ++l) {
        if (!pc->laneActive[l]) continue;
        ++checked;
        EXPECT_TRUE(c.holds(*pc, l)) << c.what << ", core " << core << ", lane " << l;
      }
    }
    EXPECT_EQ(checked, 10) << c.what;
  }
}

// Held lanes stand on their filter targets while nothing they read changes,
// and take every changed filter setting: ten notes over two cores held for a
// second (their envelopes settled, so the lanes stand), one setting changed,
// a few blocks later every filter target (the lanes' own and
// the shared ones other lanes overwrite) equals that of the same notes played
// with the setting in place from the start.
TEST(PatchGroups, HeldLanesTakeChangedFilterSettings) {
  struct Case {
    const char* what;
    int param;
    double value;
  };
  const Case cases[] = {
      {"Filter Cutoff", kFilterCutoff, 800.0}, {"Filter Res", 23, 0.5},  {"Filter Env Amt", 25, 0.5},
      {"Filter Drive", 238, 0.6},   {"F2 Cutoff", 304, 3000.0}, {"F3 Res", 334, 0.3},
      {"F2 KeyTrk", 324, 0.5},      {"F1 CrossFm", 920, 0.4},
  };
  const auto play = [](const Case& c, bool late) {
    testsupport::OfflineRender r;
    Corvalith& plug = r.plug();
    if (!late) plug.GetParam(c.param)->Set(c.value);
    for (int k = 0; k < 10; ++k) r.noteOn(0, 48 + k);
    r.skip(48000);
    if (late) plug.GetParam(c.param)->Set(c.value);
    r.render(64 * 8);
    std::vector<float> targets;
    for (int core = 0; core < 2; ++core) {
      const PolyVoiceCore* pc = plug.dsp().core(core);
      EXPECT_NE(pc, nullptr);
      if (!pc) continue;
      const auto& st = pc->filt;
      for (int f = 0; f < 3; ++f) {
        for (int l = 0; l < kLanes; ++l)
          for (float v : {st.cutTargetL[f][l], st.cutTargetR[f][l], st.envAmtTarget[f][l], st.crossFmTarget[f][l],
                          st.resTarget[f][l], st.driveTarget[f][l]})
            targets.push_back(v);
        targets.push_back(st.baseCutTarget[f]);
        targets.push_back(st.baseResTarget[f]);
      }
    }
    return targets;
  };
  for (const Case& c : cases) {
    const std::vector<float> held = play(c, true);
    const std::vector<float> fresh = play(c, false);
    ASSERT_EQ(held.size(), fresh.size());
    for (std::size_t i = 0; i < held.size(); ++i) EXPECT_EQ(held[i], fresh[i]) << c.what << ", target " << i;
  }
}

// Modulation of the cutoff reaches held lanes whose filter settings stand:
// an LFO routed to the cutoff under notes held for a second keeps moving the
// filter's shared cutoff target.
TEST(PatchGroups, HeldLanesFollowCutoffModulation) {
  testsupport::OfflineRender r;
  Corvalith& plug = r.plug();
  plug.GetParam(kLfoRate)->Set(4.0);
  plug.GetParam(kFilterCutoff)->Set(1000.0);
  for (int n : {48, 55, 62}) r.noteOn(0, n);
  r.skip(48000);
  plug.addExtraModSlot(kLfo1, kCutoff1, 0.6f);
  r.render(64);
  const PolyVoiceCore* core = plug.dsp().core(0);
  ASSERT_NE(core, nullptr);
  const float first = core->filt.baseCutTarget[0];
  r.render(3000);
  EXPECT_GT(std::fabs(core->filt.baseCutTarget[0] - first), 1.0f);
}

// A lane trusts the count of writes to its core's oscillator state and
// compares only the voice's own part while the count stands. Every writer
// must move it: two instruments take the same random playing and edits,
// one trusting the count, one comparing the whole state every block, and
// after every block each voice's lane holds the same state in both.
TEST(PatchGroups, LanesTrustingTheirWriteCountHoldWhatAWholeCompareHolds) {
  testsupport::OfflineRender trusting, comparing;
  const int params[] = {kOsc1Unison, kOsc1UniDetune, kOsc1Pan, kOsc1Level, kOsc2Level,
                        211 /* OSC1 WT Pos */, 392 /* O1 Det Pow */, 1087 /* O1 Warp Sprd */,
                        1090 /* O1 Uni Width */, 386 /* O1 Uni Bln */, 389 /* O1 Uni Sprd */,
                        862 /* O1 Stereo */, 859 /* O1 Vel Sens */, 508 /* O1 WT Spread */,
                        509 /* O1 WT Spread Mode */, 1084 /* O1 Uni Phase */, 243 /* OSC2 Pan */,
                        1091 /* O2 Uni Width */};
  std::mt19937 rng(57);
  bool held[24] = {};
  int compared = 0;
  // One note, release or edit, then a stretch in which the held lanes settle.
  for (int step = 0; step < 120; ++step) {
    const unsigned op = rng() % 3;
    const std::int64_t at = trusting.position() + static_cast<std::int64_t>(rng() % 64);
    const int note = 48 + static_cast<int>(rng() % 24);
    const int param = params[rng() % std::size(params)];
    const double value = static_cast<double>(rng() % 1001) / 1000.0;
    for (testsupport::OfflineRender* r : {&trusting, &comparing}) {
      if (op == 0) r->noteOn(at, note);
      if (op == 1 && held[note - 48]) r->noteOff(at, note);
      if (op == 2) r->plug().GetParam(param)->SetNormalized(value);
    }
    if (op == 0) held[note - 48] = true;
    if (op == 1) held[note - 48] = false;
    for (int block = 0; block < 24; ++block) {
      dropShortcut(comparing, vxnode::CoreOscState::kShortcutLanePatch);
      trusting.render(64);
      comparing.render(64);
      const auto& a = trusting.plug().dsp().voices();
      const auto& b = comparing.plug().dsp().voices();
      ASSERT_EQ(a.voiceCount(), b.voiceCount());
      for (int i = 0; i < a.voiceCount(); ++i) {
        const vxnode::PolyTestVoice& va = a.voice(i);
        if (!va.laneValid() || !va.sounding()) continue;
        ++compared;
        ASSERT_EQ(vxnode::PolyTestVoiceTestAccess::laneOscImage(va),
                  vxnode::PolyTestVoiceTestAccess::laneOscImage(b.voice(i)))
            << "step " << step << ", block " << block << ", voice " << i;
      }
    }
  }
  EXPECT_GT(compared, 10000);
}

} // namespace

// A held lane whose pitch inputs stand writes again the values it last
// worked out instead of working them out anew. Two instruments take the same
// random playing, bends, wheel moves and edits of every pitch setting, one
// trusting the lane's key, one working the pitch out every block: after every
// block each sounding lane holds the same pitch state and both sound the same.
TEST(PatchGroups, LanesTrustingTheirPitchKeyHoldWhatAFreshPitchHolds) {
  testsupport::OfflineRender trusting, comparing;
  namespace pid = vxnode::pid;
  const int params[] = {pid::kOscSemi[0],    pid::kOscSemi[1], pid::kOscFine[0], pid::kOscFine[2],
                        pid::kOscKeyTrk[0],  pid::kOscKeyTrk[1], pid::kOscPitch12[0], pid::kOscPitch12[2],
                        pid::kOctave,        pid::kMasterTune, pid::kPitchBendUp, 32 /* Glide */,
                        345 /* Glide Curve */, 755 /* OSC1 Glide */, 756 /* OSC2 Glide */,
                        1429 /* OSC1 Glide To */, 1430 /* OSC2 Glide To */, 218 /* Osc Drift */,
                        1336 /* Voice Tolerance */, kSustain};
  // The velocity reaches the lane's pitch, an oscillator's semitones, phase
  // and glide, and the amplifier's envelope (whose sustain the playing
  // changes) another's semitones, through routes whose depths the playing
  // changes; the wheel reaches the pitch as well.
  struct Route {
    std::uint8_t source;
    std::uint16_t dest;
    int index;
  };
  Route routes[] = {{vxnode::modsrc::kVelocity, vxnode::moddst::kPitch, 0},
                    {vxnode::modsrc::kVelocity, vxnode::moddst::kOsc2Pitch, 0},
                    {vxnode::modsrc::kVelocity, vxnode::moddst::kOsc1Phase, 0},
                    {vxnode::modsrc::kVelocity, 303 /* OSC1 Glide */, 0},
                    {vxnode::modsrc::kEnv1, vxnode::moddst::kOsc3Pitch, 0}};
  for (testsupport::OfflineRender* r : {&trusting, &comparing}) {
    for (Route& k : routes) k.index = r->plug().addExtraModSlot(k.source, k.dest, k.source == vxnode::modsrc::kEnv1 ? 0.0f : 0.1f);
    r->plug().addExtraModSlot(vxnode::modsrc::kModWheel, vxnode::moddst::kPitch, 0.01f);
  }
  std::mt19937 rng(5757);
  bool held[24] = {};
  int compared = 0;
  for (int step = 0; step < 160; ++step) {
    const unsigned op = rng() % 6;
    const Route& route = routes[rng() % std::size(routes)];
    const std::int64_t at = trusting.position() + static_cast<std::int64_t>(rng() % 64);
    const int note = 48 + static_cast<int>(rng() % 24);
    const int param = params[rng() % std::size(params)];
    const double value = static_cast<double>(rng() % 1001) / 1000.0;
    const int byte = static_cast<int>(rng() % 128);
    for (testsupport::OfflineRender* r : {&trusting, &comparing}) {
      if (op == 0) r->noteOn(at, note);
      if (op == 1 && held[note - 48]) r->noteOff(at, note);
      if (op == 2) r->plug().GetParam(param)->SetNormalized(value);
      if (op == 3) r->midi(at, 0xE0, 0, static_cast<std::uint8_t>(byte));
      if (op == 4) r->controlChange(at, 1, byte);
      if (op == 5)
        r->plug().setExtraModSlot(route.index, route.source, route.dest, value < 0.3 ? 0.0f : static_cast<float>(value) - 0.5f);
    }
    if (op == 0) held[note - 48] = true;
    if (op == 1) held[note - 48] = false;
    for (int block = 0; block < 16; ++block) {
      dropShortcut(comparing, vxnode::CoreOscState::kShortcutLanePitch);
      const testsupport::StereoBuffer a = trusting.render(64);
      const testsupport::StereoBuffer b = comparing.render(64);
      ASSERT_EQ(a.left, b.left) << "step " << step << ", block " << block;
      ASSERT_EQ(a.right, b.right) << "step " << step << ", block " << block;
      const auto& va = trusting.plug().dsp().voices();
      const auto& vb = comparing.plug().dsp().voices();
      ASSERT_EQ(va.voiceCount(), vb.voiceCount());
      for (int i = 0; i < va.voiceCount(); ++i) {
        const vxnode::PolyTestVoice& x = va.voice(i);
        const vxnode::PolyTestVoice& y = vb.voice(i);
        if (!x.laneValid() || !x.sounding()) continue;
        ASSERT_TRUE(y.laneValid());
        ++compared;
        const PolyVoiceCore& cx = *x.core();
        const PolyVoiceCore& cy = *y.core();
        const int lx = x.lane(), ly = y.lane();
        const auto where = [&] { return ::testing::Message() << "step " << step << ", block " << block << ", voice " << i; };
        EXPECT_EQ(cx.patch.laneGlideCents[lx], cy.patch.laneGlideCents[ly]) << where();
        for (int o = 0; o < 3; ++o) {
          EXPECT_EQ(cx.osc.lanePitchCents[lx][o], cy.osc.lanePitchCents[ly][o]) << where() << ", osc " << o;
          EXPECT_EQ(cx.osc.lanePmTarget[lx][o], cy.osc.lanePmTarget[ly][o]) << where() << ", osc " << o;
          EXPECT_EQ(cx.osc.lanePm[lx][o], cy.osc.lanePm[ly][o]) << where() << ", osc " << o;
          EXPECT_EQ(cx.patch.laneSubRatio[lx][o], cy.patch.laneSubRatio[ly][o]) << where() << ", osc " << o;
          EXPECT_EQ(cx.osc.baseInc[lx][o], cy.osc.baseInc[ly][o]) << where() << ", osc " << o;
        }
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(compared, 10000);
}

namespace {
// Moves every core's modulation counts, so that no lane key can stand in the
// next block and every lane works its patch out in full.
void forgetLaneKeys(testsupport::OfflineRender& r) {
  vxnode::DspCoreRuntime& dsp = r.plug().dsp();
  for (int c = 0; c < dsp.coreCount(); ++c)
    if (vxnode::PolyVoiceCore* core = dsp.core(c)) {
      for (std::uint32_t& count : core->mod.accumReaderChanges) ++count;
      core->osc.shortcutMask &= ~vxnode::CoreOscState::kShortcutLanePitch;
    }
}
} // namespace

// What the keyed lane applications write for one lane: envelope sustains
// and time scales, pitch, oscillator picture, equaliser coefficients and
// filter targets.
std::vector<float> laneWrites(const vxnode::PolyTestVoice& v) {
  const PolyVoiceCore& c = *v.core();
  const int l = v.lane();
  const auto u = static_cast<std::size_t>(l);
  std::vector<float> out;
  for (const auto& env : c.mod.env) out.insert(out.end(), {env.laneSustainTarget[u], env.laneMul[u]});
  out.push_back(c.patch.laneGlideCents[l]);
  for (int o = 0; o < 3; ++o) {
    out.insert(out.end(), {c.osc.lanePitchCents[l][o], c.osc.lanePmTarget[l][o], c.patch.laneSubRatio[l][o],
                           static_cast<float>(c.osc.baseInc[l][o])});
    for (int k = 0; k < 5; ++k)
      for (int band = 0; band < 3; ++band) out.push_back(c.oscEq[o].coefficient(k, band, l));
  }
  const auto& st = c.filt;
  for (int f = 0; f < 3; ++f)
    out.insert(out.end(), {st.cutTargetL[f][l], st.cutTargetR[f][l], st.envAmtTarget[f][l], st.crossFmTarget[f][l],
                           st.resTarget[f][l], st.driveTarget[f][l], st.baseCutTarget[f], st.baseResTarget[f]});
  const std::vector<std::byte> image = vxnode::PolyTestVoiceTestAccess::laneOscImage(v);
  for (std::byte b : image) out.push_back(static_cast<float>(b));
  return out;
}

// Lane keys hold only the modulation counts of what they read. Routes reach
// every per-voice destination in turn from an LFO, from envelopes that come
// to rest, from velocity and from the wheel, which jumps now and then, over
// notes held long enough for their lanes to stand and a few new ones: each lane trusting its keys sounds and holds what a
// lane working its patch out every block does.
TEST(PatchGroups, ModulationOfEveryDestinationReachesLanesTrustingTheirKeys) {
  testsupport::OfflineRender trusting, fresh;
  std::vector<std::uint16_t> dests;
  for (int d = 1; d < vxnode::kNumModDests; ++d)
    if (vxnode::voiceDestFor(d) > 0) dests.push_back(static_cast<std::uint16_t>(d));
  ASSERT_EQ(dests.size(), static_cast<std::size_t>(vxnode::kNumMappableDests));
  namespace src = vxnode::modsrc;
  const std::uint8_t sources[] = {src::kLfo1, src::kLfo1, src::kModWheel, src::kEnv2, src::kEnv1, src::kVelocity};
  constexpr int kRoutes = 3;
  int slot[kRoutes] = {};
  for (testsupport::OfflineRender* r : {&trusting, &fresh}) {
    r->plug().GetParam(kLfoRate)->SetNormalized(0.6);
    // Without the unison drift a held lane's oscillator picture can stand.
    r->plug().GetParam(kUniDrift)->Set(0.0);
    for (int& s : slot) s = r->plug().addExtraModSlot(src::kModWheel, 0, 0.0f);
    for (int n : {50, 57, 64}) r->noteOn(0, n);
    r->skip(48000);
  }
  std::mt19937 rng(5700);
  bool held[24] = {};
  for (int n : {50, 57, 64}) held[n - 48] = true;
  int compared = 0;
  for (int pass = 0; pass < 2; ++pass) {
    std::shuffle(dests.begin(), dests.end(), rng);
    for (std::size_t step = 0; step < dests.size(); ++step) {
      const std::uint16_t dest = dests[step];
      const std::uint8_t source = sources[rng() % std::size(sources)];
      const float depth = static_cast<float>(rng() % 1001) / 1000.0f - 0.5f;
      const unsigned op = rng() % 16;
      const std::int64_t at = trusting.position() + static_cast<std::int64_t>(rng() % 64);
      const int note = 48 + static_cast<int>(rng() % 24);
      const int wheel = static_cast<int>(rng() % 128);
      for (testsupport::OfflineRender* r : {&trusting, &fresh}) {
        r->plug().setExtraModSlot(slot[step % kRoutes], source, dest, depth);
        if (op < 6) r->controlChange(at, 1, wheel);
        if (op == 0) r->noteOn(at, note);
        if (op == 1 && held[note - 48]) r->noteOff(at, note);
      }
      if (op == 0) held[note - 48] = true;
      if (op == 1) held[note - 48] = false;
      for (int block = 0; block < 6; ++block) {
        forgetLaneKeys(fresh);
        const testsupport::StereoBuffer a = trusting.render(64);
        const testsupport::StereoBuffer b = fresh.render(64);
        const auto where = [&] {
          return ::testing::Message() << "pass " << pass << ", step " << step << ", destination " << dest << ", block "
                                      << block;
        };
        ASSERT_EQ(a.left, b.left) << where();
        ASSERT_EQ(a.right, b.right) << where();
        const auto& va = trusting.plug().dsp().voices();
        const auto& vb = fresh.plug().dsp().voices();
        ASSERT_EQ(va.voiceCount(), vb.voiceCount());
        for (int i = 0; i < va.voiceCount(); ++i) {
          if (!va.voice(i).laneValid() || !va.voice(i).sounding()) continue;
          ASSERT_TRUE(vb.voice(i).laneValid()) << where();
          ++compared;
          ASSERT_EQ(laneWrites(va.voice(i)), laneWrites(vb.voice(i))) << where() << ", voice " << i;
        }
      }
    }
  }
  EXPECT_GT(compared, 10000);
}

// Keys held with every oscillator off: settings of the oscillators changed
// meanwhile, then the oscillators turned on under the keys. Every block's
// samples equal those of an instrument whose cores apply the oscillator
// settings in full each block.
TEST(PatchGroups, OscillatorsTurnedOnUnderHeldKeysSoundAsOnCoresApplyingThemEveryBlock) {
  constexpr int kOscOn[3] = {1337, 1338, 1339};
  constexpr int kShapeType = 116, kShapeAmount = 117, kFeedback = 1063, kSub = 1066, kWarpSpread = 1087;
  constexpr int kUniWidth = 1090, kSpecMorph = 760, kWarpAmount = 763, kWarpType = 772, kFmDepth = 114;
  constexpr int kRingMod = 115, kOsc2Source = 1016, kSample = 1;
  struct Change {
    int block, param;
    double value;
  };
  // Blocks of 64 frames: settings change while the oscillators are off,
  // some long enough before block 500 for their glides to land, and the
  // three go on one after another from block 500 (OSC2 to a sample it
  // does not have: silent, once its switch from the table has faded).
  const Change changes[] = {
      {20, kShapeType, 2},        {20, kShapeAmount, 0.6},  {40, kFeedback, 0.4},    {40, kSub, 0.7},
      {60, kWarpType, 3},         {60, kWarpAmount, 0.5},   {80, kUniWidth, 1.6},    {100, kSpecMorph, 0.9},
      {120, kFmDepth, 0.5},       {120, kRingMod, 0.6},     {160, kWarpSpread, 0.4}, {180, kShapeAmount, 0.2},
      {300, kOsc2Source, kSample}, {400, kUniWidth, 1.3},   {460, kFeedback, 0.1},   {500, kOscOn[0], 1},
      {500, kOsc2Level, 6.0},     {560, kWarpAmount, 0.9},  {620, kOscOn[1], 1},     {670, kOscOn[2], 1},
  };
  constexpr int kBlocks = 720;
  testsupport::OfflineRender kept, full;
  for (testsupport::OfflineRender* r : {&kept, &full}) {
    for (int id : kOscOn) r->plug().GetParam(id)->Set(0.0);
    r->plug().GetParam(kOsc1Unison)->Set(4);
    for (int k = 0; k < 10; ++k) r->noteOn(64 * k, 40 + 3 * k);
    r->noteOff(64 * 200, 43);
    r->noteOn(64 * 230 + 17, 70);
    r->midi(64 * 250, 0xE0, 0, 96); // a bend up, held
  }
  float loudest = 0.0f;
  for (int b = 0; b < kBlocks; ++b) {
    for (const Change& c : changes)
      if (c.block == b)
        for (testsupport::OfflineRender* r : {&kept, &full}) r->plug().GetParam(c.param)->Set(c.value);
    dropShortcut(full, vxnode::CoreOscState::kShortcutCoreOscillators);
    const testsupport::StereoBuffer a = kept.render(64), e = full.render(64);
    for (std::size_t i = 0; i < e.size(); ++i) {
      loudest = std::max(loudest, std::fabs(e.left[i]));
      ASSERT_EQ(std::bit_cast<std::uint32_t>(a.left[i]), std::bit_cast<std::uint32_t>(e.left[i]))
          << "block " << b << ", sample " << i << ": " << a.left[i] << " against " << e.left[i];
      ASSERT_EQ(std::bit_cast<std::uint32_t>(a.right[i]), std::bit_cast<std::uint32_t>(e.right[i]))
          << "block " << b << ", sample " << i << ": " << a.right[i] << " against " << e.right[i];
    }
  }
  EXPECT_GT(loudest, 0.01f) << "the oscillators sound once on";
}

// Table positions moved every block, by an LFO (which the global stage moves
// too), by a looping voice envelope and now and then by hand, over held
// lanes whose other oscillator settings stand, with depth changes and notes
// now and then: a lane trusting its key sounds and holds what a lane applying
// its oscillators in full every block does.
TEST(PatchGroups, LanesUnderMovingTablePositionsHoldWhatAFreshLaneHolds) {
  testsupport::OfflineRender trusting, fresh;
  namespace src = vxnode::modsrc;
  namespace dst = vxnode::moddst;
  int lfoSlot = 0, envSlot = 0;
  for (testsupport::OfflineRender* r : {&trusting, &fresh}) {
    r->plug().GetParam(kLfoRate)->SetNormalized(0.6);
    r->plug().GetParam(kUniDrift)->Set(0.0);
    r->plug().GetParam(kEnv2Loop)->Set(1.0);
    lfoSlot = r->plug().addExtraModSlot(src::kLfo1, dst::kOsc1WavetablePosition, 0.4f);
    envSlot = r->plug().addExtraModSlot(src::kEnv2, dst::kOsc2WavetablePosition, 0.3f);
    r->plug().addExtraModSlot(src::kVelocity, dst::kOsc3WavetablePosition, 0.2f);
    for (int n : {50, 57, 64}) r->noteOn(0, n);
    r->skip(24000);
  }
  std::mt19937 rng(5701);
  int compared = 0;
  for (int block = 0; block < 1500; ++block) {
    const unsigned op = rng() % 200;
    const float depth = static_cast<float>(rng() % 1001) / 1000.0f - 0.5f;
    const int note = 48 + static_cast<int>(rng() % 24);
    for (testsupport::OfflineRender* r : {&trusting, &fresh}) {
      if (op == 0) r->plug().setExtraModSlot(lfoSlot, src::kLfo1, dst::kOsc1WavetablePosition, depth);
      if (op == 1) r->plug().setExtraModSlot(envSlot, src::kEnv2, dst::kOsc2WavetablePosition, depth);
      if (op == 2) r->plug().setExtraModSlot(lfoSlot, src::kLfo1, dst::kOsc1WavetablePosition, 0.0f);
      if (op == 9) r->plug().setExtraModSlot(envSlot, src::kEnv2, dst::kOsc2WavetablePosition, 0.0f);
      if (op == 3) r->noteOn(r->position() + 17, note);
      if (op == 4) r->noteOff(r->position() + 5, note);
      if (op >= 5 && op < 9) r->plug().GetParam(kOsc1WtPos)->Set(static_cast<double>(depth + 0.5f));
    }
    forgetLaneKeys(fresh);
    const testsupport::StereoBuffer a = trusting.render(64);
    const testsupport::StereoBuffer b = fresh.render(64);
    ASSERT_EQ(a.left, b.left) << "block " << block;
    ASSERT_EQ(a.right, b.right) << "block " << block;
    const auto& va = trusting.plug().dsp().voices();
    const auto& vb = fresh.plug().dsp().voices();
    ASSERT_EQ(va.voiceCount(), vb.voiceCount());
    for (int i = 0; i < va.voiceCount(); ++i) {
      if (!va.voice(i).laneValid() || !va.voice(i).sounding()) continue;
      ASSERT_TRUE(vb.voice(i).laneValid()) << "block " << block;
      ++compared;
      ASSERT_EQ(laneWrites(va.voice(i)), laneWrites(vb.voice(i))) << "block " << block << ", voice " << i;
    }
  }
  EXPECT_GT(compared, 4000);
}
