// What the user edits in the modulation editors reaches the render: routes,
// remap curves, multi-point envelope shapes and step sequences set on the
// instrument are in the matrix, the voice cores and the LFOs after the next
// rendered blocks, and route and curve edits record undo steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "app/Corvalith.h"
#include "engine/mirror/GlobalModMirror.h"
#include "engine/core/ModIds.h"
#include "engine/mirror/ModRead.h"
#include "engine/sampler/PolySamplerLayer.h"
#include "engine/voice/PolyVoiceCore.h"
#include "support/OfflineRender.h"

namespace {
constexpr int kModWheel = 8, kLfo1 = 1;
constexpr int kCutoff1 = 2, kPan = 10;
constexpr int kPoints = vxnode::ModMatrix::kRemapPoints;
} // namespace

TEST(CorvalithModForwarding, RoutesReachTheMatrixAndTheVoiceSlots) {
  testsupport::OfflineRender r;
  Corvalith& plug = r.plug();
  const int steps = plug.undoRing().count();
  const int wheel = plug.addExtraModSlot(kModWheel, kCutoff1, 0.5f);
  EXPECT_EQ(plug.addExtraModSlot(kLfo1, kPan, 0.25f), 1);
  plug.setExtraModShaping(wheel, 1, 0.3f, 0);
  EXPECT_EQ(plug.undoRing().count(), steps + 1) << "edits in quick succession share one step";
  EXPECT_EQ(plug.undoRing().current()->label, "Matrix / Editor");

  r.noteOn(0, 69);
  r.render(256);
  const auto& live = plug.dsp().matrix().liveSlots();
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(live[0].polarity, 1);
  EXPECT_EQ(live[0].curve, 0.3f);
  EXPECT_EQ(live[1].dest, kPan);
  EXPECT_EQ(plug.dsp().params().gmod.modDstActive[kCutoff1], 1);
  // The core playing the note took the per-voice route as its one slot.
  const vxnode::PolyVoiceCore* core = plug.dsp().core(0);
  ASSERT_NE(core, nullptr);
  ASSERT_GT(vxnode::voiceDestFor(kCutoff1), 0);
  EXPECT_EQ(core->mod.activeCount, 1);
  EXPECT_EQ(core->mod.slots[0].dest, vxnode::voiceDestFor(kCutoff1));

  EXPECT_EQ(plug.removeExtraModSlotsByDst(kCutoff1), 1);
  r.render(128);
  EXPECT_EQ(live.size(), 1u);
  EXPECT_EQ(plug.dsp().params().gmod.modDstActive[kCutoff1], 0) << "a deleted route leaves no offset behind";
  EXPECT_EQ(core->mod.activeCount, 0);
}

TEST(CorvalithModForwarding, RemapCurvesReachTheMatrixAndTheCores) {
  testsupport::OfflineRender r;
  Corvalith& plug = r.plug();
  const int steps = plug.undoRing().count();
  const Corvalith::RemapNode falling[2] = {{0.0f, 1.0f}, {1.0f, 0.2f}};
  plug.setRemapNodes(16, falling, 2);
  plug.setRemapNodes(4, falling, 1);
  EXPECT_EQ(plug.undoRing().count(), steps) << "a refused curve records nothing";
  plug.setRemapNodes(4, falling, 2);
  EXPECT_EQ(plug.undoRing().count(), steps + 1);
  EXPECT_EQ(plug.modView().remapNodes(4).size(), 2u);

  r.noteOn(0, 60);
  r.render(128);
  const float* bank = plug.dsp().matrix().remapBank();
  ASSERT_NE(bank, nullptr);
  EXPECT_FLOAT_EQ(bank[4 * kPoints], 1.0f);
  EXPECT_FLOAT_EQ(bank[4 * kPoints + kPoints - 1], 0.2f);
  EXPECT_FLOAT_EQ(bank[5 * kPoints + kPoints - 1], 1.0f) << "the other curves stay the identity";
  EXPECT_FLOAT_EQ(plug.dsp().matrix().remapPeak(4), 1.0f);
  EXPECT_EQ(plug.dsp().core(0)->mod.remapBank, bank);
}

TEST(CorvalithModForwarding, MultiPointShapesAndStepSequencesReachEveryCore) {
  testsupport::OfflineRender r;
  Corvalith& plug = r.plug();
  vxnode::MpEnvStore::Shape shape;
  shape.count = 3;
  shape.sustain = 1;
  shape.time[1] = 0.1f;
  shape.time[2] = 0.3f;
  shape.level[1] = 0.8f;
  plug.setMpEnvShape(2, shape);
  vxnode::StepSeq seq;
  seq.count = 4;
  seq.values[1] = 0.5f;
  seq.gate[1] = 1;
  plug.setStepSeqData(5, seq);

  r.noteOn(0, 64);
  r.render(256);
  ASSERT_GT(plug.dsp().builtCoreCount(), 0);
  for (int c = 0; c < plug.dsp().builtCoreCount(); ++c) {
    const vxnode::CoreModState& m = plug.dsp().core(c)->mod;
    const auto& points = m.mpEnv[2].lanes[5].points;
    ASSERT_EQ(points.size(), 3u) << "core " << c;
    EXPECT_EQ(points[1].level, 0.8f);
    const vxnode::StepSeq* playing = m.lfo[5].lanes[3].stepSeq;
    ASSERT_NE(playing, nullptr) << "core " << c;
    EXPECT_EQ(playing->count, 4);
    EXPECT_EQ(playing->values[1], 0.5f);
  }
  const vxnode::MultiPointEnv& sampler = plug.dsp().samplerLayer().plugMpEnv(2);
  ASSERT_EQ(sampler.points.size(), 3u) << "the sampler's lanes get the same shape";
  EXPECT_EQ(sampler.points[1].level, 0.8f);
  EXPECT_EQ(sampler.sustainIndex, 1);
  EXPECT_EQ(plug.dsp().params().gmod.lfo[5].stepSeq, plug.dsp().core(0)->mod.lfo[5].lanes[0].stepSeq);
  EXPECT_EQ(plug.dsp().params().gmod.lfo[4].stepSeq, nullptr) << "an LFO without a record plays its default steps";

  // A second record within two blocks waits for the idle hub.
  seq.count = 7;
  plug.setStepSeqData(5, seq);
  plug.setStepSeqData(5, seq);
  EXPECT_TRUE(plug.modView().stepSeqs().pending(5));
  r.render(192);
  plug.OnIdle();
  r.render(64);
  EXPECT_FALSE(plug.modView().stepSeqs().pending(5));
  EXPECT_EQ(plug.dsp().core(0)->mod.lfo[5].lanes[0].stepSeq->count, 7);
}

TEST(CorvalithModForwarding, AnLfoWaveReplacesItsDrawingAndMacroNamesRecordNoUndo) {
  testsupport::OfflineRender r;
  Corvalith& plug = r.plug();
  const vxlfo::Node drawn[3] = {{0.0f, -1.0f, 0.0f, 0}, {0.5f, 1.0f, 0.2f, 1}, {1.0f, -1.0f, 0.0f, 0}};
  for (int slot = 3; slot <= 5; ++slot) plug.setLfoNodes(slot, drawn, 3);
  ASSERT_EQ(plug.lfoNodesSnapshot(4).size(), 3u);
  EXPECT_EQ(plug.lfoNodesSnapshot(4)[1].curve, 0.2f);

  // The shape editor hands over the wave first, then its nodes; a wave
  // alone (a preset, the step editor) leaves no stale drawing behind.
  const std::array<float, 512> wave{};
  plug.setCustomWave(4, wave.data(), 512);
  EXPECT_TRUE(plug.lfoNodesSnapshot(4).empty());
  vxnode::StepSeq seq;
  plug.setStepSeq(2, seq);
  EXPECT_TRUE(plug.lfoNodesSnapshot(5).empty()) << "LFO 3's baked steps replace its drawing";
  EXPECT_EQ(plug.lfoNodesSnapshot(3).size(), 3u);
  plug.setCustomWave(0, wave.data(), 512);
  EXPECT_EQ(plug.lfoNodesSnapshot(3).size(), 3u) << "an oscillator wave touches no LFO";

  const int steps = plug.undoRing().count();
  const int version = plug.modView().macroNameVersion();
  plug.setMacroName(1, "Cutoff Sweep");
  EXPECT_EQ(plug.modView().macroName(1), "Cutoff Sweep");
  EXPECT_EQ(plug.modView().macroNameVersion(), version + 1);
  EXPECT_EQ(plug.undoRing().count(), steps);
}

TEST(CorvalithModForwarding, GlobalModSettingsRowsNameTheirParameters) {
  testsupport::OfflineRender r;
  Corvalith& plug = r.plug();
  namespace m = vxnode::mirror;
  auto check = [&](int index, const char* name) {
    ASSERT_NE(plug.GetParam(index), nullptr) << name;
    EXPECT_STREQ(plug.GetParam(index)->GetName(), name) << index;
  };
  for (const auto& row : m::globalModFloatRows()) check(row.param, row.name);
  for (const auto& row : m::globalModIntRows()) check(row.param, row.name);
  for (const auto& row : m::globalModByteRows()) check(row.param, row.name);
  for (const auto& row : m::xyPadRows()) {
    check(row.axis, row.axisName);
    check(row.on, row.onName);
  }
}

// The editor reads each of the two morphs on its own: position and switch
// of XMorph 2 are never those of XMorph 1, whichever of them is on.
TEST(CorvalithModForwarding, TheEditorShowsEachXMorphsOwnPositionAndSwitch) {
  testsupport::OfflineRender r;
  Corvalith& plug = r.plug();
  plug.dsp().setEditorOpen(true);  // as an open editor asks for the readings
  constexpr int kMorph1 = 1371, kOn1 = 1372, kMorph2 = 1441, kOn2 = 1442;
  const struct {
    double pos1, pos2;
    bool on1, on2;
  } kCases[] = {{0.25, 0.8, true, false}, {0.9, 0.1, false, true}, {0.4, 0.6, true, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pos1);
    plug.GetParam(kMorph1)->Set(c.pos1);
    plug.GetParam(kOn1)->Set(c.on1 ? 1.0 : 0.0);
    plug.GetParam(kMorph2)->Set(c.pos2);
    plug.GetParam(kOn2)->Set(c.on2 ? 1.0 : 0.0);
    r.render(256);
    const vxapp::ModView view = plug.modView();
    EXPECT_FLOAT_EQ(view.xMorph(0), static_cast<float>(c.pos1));
    EXPECT_FLOAT_EQ(view.xMorph(1), static_cast<float>(c.pos2));
    EXPECT_EQ(view.xMorphOn(0), c.on1);
    EXPECT_EQ(view.xMorphOn(1), c.on2);
  }
}

TEST(CorvalithModForwarding, MacrosPadsMorphsWidthsAndRandomSettingsReachTheEngine) {
  testsupport::OfflineRender r;
  Corvalith& plug = r.plug();
  const struct {
    int param;
    double value;
  } sets[] = {
      {47, 0.7},    // "Space"
      {1478, 1.0},  // "Macro 2 Bipolar"
      {1481, 0.0},  // "XY Pad 1 On" off
      {1177, 0.3},  // "XY Pad 2 Y"
      {1372, 1.0},  // "XMorph On"
      {1371, 0.25}, // "XMorph"
      {208, 0.4},   // "LFO3 Width"
      {1165, 3.0},  // "RAND4 Mode" "Gauss"
      {1075, 5.0},  // "RAND2 Rate"
      {1169, 8.0},  // "RAND4 Sync" "Note (Global)"
      {1081, 1.0},  // "RAND2 Pol" "Uni"
      {219, 0.0},   // "WT Interp" linear
  };
  for (const auto& s : sets) plug.GetParam(s.param)->Set(s.value);
  r.noteOn(0, 60);
  r.render(256);
  const vxnode::GlobalModParams& g = plug.dsp().params().gmod;
  EXPECT_FLOAT_EQ(g.macro[1], 0.7f);
  EXPECT_EQ(g.macroBipolar[1], 1);
  EXPECT_EQ(g.macroBipolar[0], 0);
  EXPECT_EQ(g.xyPad1X, 0.0f) << "a pad switched off reads 0 wherever its point stands";
  EXPECT_EQ(g.xyPad1Y, 0.0f);
  EXPECT_FLOAT_EQ(g.xyPad2X, 0.5f);
  EXPECT_FLOAT_EQ(g.xyPad2Y, 0.3f);
  EXPECT_EQ(g.xMorphOn, 1);
  EXPECT_FLOAT_EQ(g.xMorph, 0.25f);
  EXPECT_FLOAT_EQ(g.lfo[2].width, 0.4f);
  EXPECT_EQ(g.rand[3].mode, 3);
  EXPECT_EQ(g.rand[3].sync, 8);
  EXPECT_FLOAT_EQ(g.rand[1].rateHz, 5.0f);
  EXPECT_EQ(g.rand[1].polarity, 1);
  ASSERT_GT(plug.dsp().builtCoreCount(), 0);
  EXPECT_EQ(plug.dsp().core(0)->osc.interpMode, 0);

  // The sources the matrix reads follow: macro 2 bipolar spans -1..1, the
  // morph splits into its two halves, the pad that is on gives its point.
  const auto& src = plug.dsp().params().gmod.sourceSnapshot;
  EXPECT_NEAR(src[13], 0.4f, 0.05f) << "2 x 0.7 - 1 once the macro smoothing has settled";
  EXPECT_NEAR(src[58], 0.75f, 0.05f);
  EXPECT_NEAR(src[59], 0.25f, 0.05f);
  EXPECT_EQ(src[18], 0.0f);
  EXPECT_NEAR(src[51], 0.3f, 0.05f);
}

TEST(CorvalithModForwarding, EnvelopeTimeRowsNameTheirParametersAndDriveTheGlobalEnvelopes) {
  testsupport::OfflineRender r;
  Corvalith& plug = r.plug();
  for (const auto& row : vxnode::mirror::envTimeRows()) {
    ASSERT_NE(plug.GetParam(row.param), nullptr) << row.name;
    EXPECT_STREQ(plug.GetParam(row.param)->GetName(), row.name) << row.param;
  }

  // ENV2 with a one-second attack, routed to the pan, and macro 1 moving
  // that attack: the knob's cubic curve turns +0.1 into 2,252 ms.
  constexpr int kEnv2 = 3, kMacro1 = 12, kEnv2AttackDst = 91, kEnv2AttackRow = 4;
  plug.GetParam(77)->Set(1000.0); // "Env2 Attack"
  plug.GetParam(46)->Set(1.0);    // "Energy", macro 1
  plug.addExtraModSlot(kEnv2, kPan, 1.0f);
  r.noteOn(0, 60);
  r.render(4800);
  const vxnode::GlobalModParams& g = plug.dsp().params().gmod;
  const vxnode::EnvTimeModRow& row = g.envTimeRow[kEnv2AttackRow];
  EXPECT_EQ(row.value, 1000.0f);
  EXPECT_NEAR(row.curve, 3.0f, 1e-5f) << "a cubic knob";
  EXPECT_EQ(g.envCell[1][0], 1000.0f) << "no route on the attack: the parameter's own time";
  EXPECT_LT(g.sourceSnapshot[kEnv2], 0.2f) << "100 ms into a one-second attack";
  EXPECT_GT(g.sourceSnapshot[kEnv2], 0.0f);

  plug.addExtraModSlot(kMacro1, kEnv2AttackDst, 0.1f);
  r.render(4800);
  EXPECT_NEAR(g.envCell[1][0], 2252.4f, 1.0f);
}

TEST(CorvalithModForwarding, SwitchingTheXMorphOnRoutesItsHalvesOnce) {
  testsupport::OfflineRender r;
  Corvalith& plug = r.plug();
  constexpr int kXMorphOn = 1372;
  auto switchOn = [&](double v) {
    plug.GetParam(kXMorphOn)->Set(v);
    plug.OnParamChangeUI(kXMorphOn, iplug::kUI);
  };
  switchOn(1.0);
  ASSERT_EQ(plug.extraModSlotCount(), 2);
  const Corvalith::ExtraSlot a = plug.extraModSlot(0), b = plug.extraModSlot(1);
  EXPECT_EQ(a.source, 58);
  EXPECT_EQ(a.dest, 374);
  EXPECT_EQ(a.depth, -1.0f);
  EXPECT_EQ(b.source, 59);
  EXPECT_EQ(b.dest, 373);
  EXPECT_EQ(b.depth, -1.0f);
  switchOn(0.0);
  switchOn(1.0);
  EXPECT_EQ(plug.extraModSlotCount(), 2) << "switching on again adds nothing";

  // A user's own route from one half is kept as the only one.
  plug.clearExtraModSlots();
  plug.addExtraModSlot(59, kPan, 0.5f);
  switchOn(0.0);
  switchOn(1.0);
  EXPECT_EQ(plug.extraModSlotCount(), 1);
}

TEST(CorvalithModForwarding, AJoinedMatrixUndoStepHoldsTheLatestValues) {
  testsupport::OfflineRender r;
  Corvalith& plug = r.plug();
  constexpr int kSpace = 47;
  plug.addExtraModSlot(kModWheel, kCutoff1, 0.5f);
  const int steps = plug.undoRing().count();
  plug.GetParam(kSpace)->Set(0.9);
  plug.addExtraModSlot(kLfo1, kPan, 0.25f);
  ASSERT_EQ(plug.undoRing().count(), steps) << "the second edit joins the first step";
  EXPECT_EQ(plug.undoRing().current()->params[kSpace], 0.9) << "the joined step is refreshed, not left as it was";
}

// A per-voice LFO that no route reads is not kept up to date while a note
// holds; the block that routes it must still start it from its current
// settings.
TEST(CorvalithModForwarding, AnLfoRoutedMidNoteStartsFromItsCurrentSettings) {
  constexpr int kLfo1Rate = 28, kLfo1Depth = 29, kLfo1Delay = 1001;
  testsupport::OfflineRender r;
  Corvalith& plug = r.plug();
  r.noteOn(0, 57);
  r.skip(2400);
  plug.GetParam(kLfo1Rate)->Set(7.0);
  plug.GetParam(kLfo1Depth)->Set(0.4);
  plug.GetParam(kLfo1Delay)->Set(30.0);
  r.skip(2400);
  const vxnode::PolyVoiceCore* core = plug.dsp().core(0);
  ASSERT_NE(core, nullptr);
  ASSERT_FALSE(core->mod.lfoUsed[0]);
  plug.addExtraModSlot(kLfo1, kCutoff1, 0.6f);
  r.render(64);
  ASSERT_TRUE(core->mod.lfoUsed[0]);
  int sounding = 0;
  for (int l = 0; l < vxnode::PolyVoiceCore::kLanes; ++l) {
    if (!core->laneActive[l]) continue;
    ++sounding;
    const vxnode::Lfo& lane = core->mod.lfo[0].lanes[static_cast<std::size_t>(l)];
    EXPECT_FLOAT_EQ(lane.rate(), 7.0f) << l;
    EXPECT_FLOAT_EQ(lane.depth, 0.4f) << l;
    EXPECT_NEAR(lane.delay, 0.03 * lane.sampleRate(), 1e-3) << l;
  }
  EXPECT_EQ(sounding, 1);
}

// The LFO displays dim an LFO that nothing reads; they learn it from what the
// render publishes, not from the audio thread's routes.
TEST(CorvalithModForwarding, TheEditorLearnsWhichLfosTheRenderReads) {
  testsupport::OfflineRender r;
  Corvalith& plug = r.plug();
  plug.dsp().setEditorOpen(true); // as an open editor asks for the readings
  r.render(64);
  ASSERT_FALSE(plug.modView().lfoRouted(0));
  plug.addExtraModSlot(kLfo1, kPan, 0.5f);
  r.render(64);
  EXPECT_TRUE(plug.modView().lfoRouted(0));
  EXPECT_FALSE(plug.modView().lfoRouted(1));
  plug.removeExtraModSlotsBySrc(kLfo1);
  r.render(64);
  EXPECT_FALSE(plug.modView().lfoRouted(0));
}

// The modulation displays draw a source around zero only when the render says
// it runs bipolar: an LFO at its default does, the wheel never does.
TEST(CorvalithModForwarding, TheEditorLearnsWhichSourcesRunBipolar) {
  testsupport::OfflineRender r;
  Corvalith& plug = r.plug();
  plug.dsp().setEditorOpen(true);
  r.render(64);
  EXPECT_TRUE(plug.modView().sourceBipolar(kLfo1));
  EXPECT_FALSE(plug.modView().sourceBipolar(kModWheel));
  EXPECT_FALSE(plug.modView().sourceBipolar(-1));
}

// The master image follows the routes aimed at it: an LFO routed to "Pan"
// swings the balance between the sides, one routed to "Stereo Width" or an
// LFO's own width knob narrows and widens a sound panned to one side (at
// width 0 both sides carry the mid, at width 2 the far side carries the
// side signal inverted). Measured as the spread of the left/right level
// ratio over 20 ms windows of a held note; without the route it stays put.
TEST(CorvalithModForwarding, RoutesToPanAndWidthMoveTheMasterImage) {
  constexpr int kStereoWidth = 16;
  constexpr int kLfoRate = 28, kOsc1Pan = 242, kLfo1Width = 206;
  struct Case {
    const char* what;
    int routeDest;   // 0: no route
    double osc1Pan;
    double lfoWidth;
    bool moves;
  };
  const Case cases[] = {
      {"no route, centred", 0, 0.0, 0.0, false},
      {"LFO 1 to Pan", kPan, 0.0, 0.0, true},
      {"no route, panned left", 0, -1.0, 0.0, false},
      {"LFO 1 to Stereo Width", kStereoWidth, -1.0, 0.0, true},
      {"LFO 1 Width knob", 0, -1.0, 1.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::OfflineRender r;
    Corvalith& plug = r.plug();
    plug.GetParam(kLfoRate)->Set(2.0);
    plug.GetParam(kOsc1Pan)->Set(c.osc1Pan);
    plug.GetParam(kLfo1Width)->Set(c.lfoWidth);
    if (c.routeDest) plug.addExtraModSlot(kLfo1, c.routeDest, 1.0f);
    r.noteOn(0, 57);
    const testsupport::StereoBuffer out = r.render(48000 * 3 / 2);
    ASSERT_TRUE(testsupport::allFinite(out.left) && testsupport::allFinite(out.right));
    constexpr std::size_t kWindow = 960, kFrom = 9600;
    double lo = 1e9, hi = -1e9;
    for (std::size_t w = kFrom; w + kWindow <= out.size(); w += kWindow) {
      const double l = testsupport::rms(out.left, w, w + kWindow), rr = testsupport::rms(out.right, w, w + kWindow);
      ASSERT_GT(l + rr, 1e-4) << "the note sounds";
      const double ratioDb = 20.0 * std::log10((l + 1e-6) / (rr + 1e-6));
      lo = std::min(lo, ratioDb);
      hi = std::max(hi, ratioDb);
    }
    if (c.moves)
      EXPECT_GT(hi - lo, 12.0) << "the balance swings with the LFO";
    else
      EXPECT_LT(hi - lo, 1.0) << "the balance holds";
  }
}

// A held note's own sustain (here lowered by its key) stands while other
// notes start on its core: a new key must not pull the held note to the
// shared sustain level, a swell of several dB on every key played.
TEST(CorvalithModForwarding, AHeldNoteKeepsItsOwnSustainWhileOtherNotesStart) {
  constexpr int kKeytrack = vxnode::modsrc::kKeytrack, kSustain1 = vxnode::moddst::kEnv1Sustain;
  constexpr int kHeldKey = 84; // keytrack (84 - 60) / 67
  testsupport::OfflineRender r;
  Corvalith& plug = r.plug();
  plug.addExtraModSlot(kKeytrack, kSustain1, -1.0f);
  auto levelOf = [&](int note) {
    const vxnode::PolyVoiceCore* core = plug.dsp().core(0);
    for (int l = 0; l < vxnode::PolyVoiceCore::kLanes; ++l)
      if (core->laneActive[l] && core->laneNote[l] == note) return core->mod.env[0].lanes[static_cast<std::size_t>(l)].level;
    return -1.0f;
  };
  r.noteOn(0, kHeldKey);
  r.render(48000);
  const float held = levelOf(kHeldKey);
  ASSERT_NEAR(held, 0.618f - 24.0f / 67.0f, 0.01f) << "the key lowers this note's sustain";
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    r.noteOn(r.position(), 48 + 5 * k, 40 + 40 * k);
    r.render(64);
    const float now = levelOf(kHeldKey);
    ASSERT_GT(now, 0.0f);
    EXPECT_NEAR(20.0 * std::log10(now / held), 0.0, 0.1) << "the held note in the block a new key starts";
    r.render(4800);
    EXPECT_NEAR(20.0 * std::log10(levelOf(kHeldKey) / held), 0.0, 0.1) << "and 100 ms later";
  }
}

namespace {
// A 260 Hz cutoff that only the voices' aftertouch route opens.
void routePressureToALowCutoff(testsupport::OfflineRender& r) {
  constexpr int kCutoffParam = 22;
  r.plug().GetParam(kCutoffParam)->Set(260.0);
  r.plug().addExtraModSlot(vxnode::modsrc::kAftertouch, kCutoff1, 1.0f);
}
} // namespace

// Channel pressure reaches the voices' own modulation: a route from
// aftertouch to the cutoff opens a filter that only voices modulate. The
// note sits two octaves above the cutoff, where the 12 dB low-pass takes it
// down by about 24 dB. A note that wakes the silent core starts at the
// pressure as it is, not gliding from the pressure of the last note.
TEST(CorvalithModForwarding, ChannelPressureMovesAVoiceFilter) {
  testsupport::OfflineRender r;
  routePressureToALowCutoff(r);
  r.noteOn(0, 84);
  r.midi(24000, 0xD0, 127, 0);
  r.noteOff(48000, 84);
  r.midi(72000, 0xD0, 0, 0);
  r.noteOn(96000, 84);
  const testsupport::StereoBuffer out = r.render(120000);
  auto db = [&](std::size_t from, std::size_t to) { return 20.0 * std::log10(testsupport::rms(out.left, from, to)); };
  const double closed = db(12000, 24000);
  EXPECT_GT(db(36000, 48000) - closed, 15.0) << "full pressure opens the cutoff";
  // Its envelope alone makes the start 2 dB louder than 100 ms in.
  EXPECT_LT(db(96000 + 480, 96000 + 960) - db(96000 + 4800, 96000 + 5280), 6.0)
      << "the next note starts closed, as it goes on";
}

// The same while another key holds the core awake: a note played after the
// pressure is let go starts closed, rather than gliding down from the
// pressure the last note on its lane was left with.
TEST(CorvalithModForwarding, ANoteBesideAHeldKeyStartsAtThePressureAsItIs) {
  testsupport::OfflineRender r;
  routePressureToALowCutoff(r);
  r.noteOn(0, 36);
  r.noteOn(4800, 84);
  r.midi(9600, 0xD0, 127, 0);
  r.noteOff(24000, 84);
  r.midi(48000, 0xD0, 0, 0);
  r.noteOn(72000, 84);
  const testsupport::StereoBuffer out = r.render(96000);
  // The high note's own tone, apart from the held low key's.
  constexpr double kHighHz = 1046.5;
  auto db = [&](std::size_t from) {
    return 20.0 * std::log10(testsupport::toneAmplitude(out.left, 48000.0, kHighHz, from, 960));
  };
  ASSERT_GT(db(20000) - db(72000 + 9600), 15.0) << "full pressure opened the high note";
  EXPECT_LT(db(72000 + 480) - db(72000 + 9600), 3.0) << "the next note starts closed, as it goes on";
}

// The sampler borrowing an oscillator's unison or grains takes the routes to
// that oscillator's settings as the oscillator does, though the oscillator's
// voices apply those routes in their own slots: with the mod wheel up, a
// route to "OSC 1 Detune" widens the sampler's copies by the detune the route
// makes, and one to "OSC 1 Granular Size" sets the grains' length.
TEST(CorvalithModForwarding, ARouteToTheBorrowedOscillatorMovesTheSampler) {
  constexpr int kSampGranularOsc = 1119, kSampUnisonOsc = 1120, kOsc1Unison = 37;
  constexpr int kOsc1UniDet = 383, kOsc1GrainSize = 1033, kOsc1GrainSizeDst = 320;
  using Layer = vxnode::PolySamplerLayer;
  struct Case {
    const char* what;
    int dest, param;
    float (*heard)(const Layer&); // grows in proportion to the parameter's value
  };
  const Case cases[] = {
      {"unison detune", vxnode::moddst::kOsc1Detune, kOsc1UniDet,
       [](const Layer& s) {
         float widest = 0.0f;
         for (int k = 0; k < 4; ++k) widest = std::max(widest, std::fabs(s.uniSubDetune[static_cast<std::size_t>(k)]));
         return widest;
       }},
      {"grain size", kOsc1GrainSizeDst, kOsc1GrainSize, [](const Layer& s) { return s.srcGrainSizeMs; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    float heard[2] = {};
    double value[2] = {};
    for (int routed = 0; routed < 2; ++routed) {
      testsupport::OfflineRender r;
      Corvalith& plug = r.plug();
      for (const auto& [param, v] : {std::pair{kSampUnisonOsc, 1.0}, std::pair{kSampGranularOsc, 1.0},
                                     std::pair{kOsc1Unison, 4.0}, std::pair{kOsc1UniDet, 20.0}}) {
        plug.GetParam(param)->Set(v);
        plug.OnParamChange(param);
      }
      if (routed) plug.addExtraModSlot(kModWheel, c.dest, 0.4f);
      r.controlChange(0, 1, 127);
      r.noteOn(0, 60);
      r.render(48000);
      const float offset = plug.dsp().params().gmod.modOffset[static_cast<std::size_t>(c.dest)];
      const iplug::IParam* p = plug.GetParam(c.param);
      value[routed] = offset == 0.0f ? p->Value() : vxnode::vxModValSlow_(p, offset);
      heard[routed] = c.heard(plug.dsp().samplerLayer());
    }
    ASSERT_GT(heard[0], 0.0f);
    ASSERT_GT(value[1], value[0] * 1.5) << "the route moves the oscillator's setting";
    EXPECT_NEAR(heard[1] / heard[0], value[1] / value[0], 1e-4 * value[1] / value[0]);
  }
}
