#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "app/Corvalith.h"
#include "framework/plugin/IMidiMsg.h"
#include "framework/plugin/IParam.h"

// Reaches the members a test needs without making them public.
struct CorvalithTestAccess {
  static vxnode::EngineFront& front(Corvalith& c) { return c.front_; }
  static void undoCapture(Corvalith& c, int idx, double nowMs, std::uint64_t serial) {
    c.undo_.captureParam(idx, nowMs, serial);
  }
  static float pendingMorph(Corvalith& c) { return c.rules_.pendingMorph(); }
  static float pendingMasterTune(Corvalith& c) { return c.rules_.pendingMasterTune(); }
  static bool takeArpNotes(Corvalith& c) { return c.rules_.takeArpNotes(); }
  static vxapp::RestoreDepth& restores(Corvalith& c) { return c.restores_; }
};

namespace {

constexpr int kSpecMorph1 = 214, kSpecMorphAmt1 = 760;
constexpr int kOsc2Warp1Type = 775, kOsc2Warp1Amt = 766;
constexpr int kChordStack = 33, kChordType = 1373, kMyChordOn = 1419;
constexpr int kMyChordNote2 = 1420, kMyChordNote3 = 1421, kMyChordNote4 = 1422;
constexpr int kRefFreq = 316, kMasterTune = 34, kOversample = 216, kMorphAB = 434;
constexpr int kMasterReverb = 1361, kOsc1Reverb = 873, kOsc2Reverb = 886;
constexpr int kSampSection = 808, kSamplerOn = 292;

std::unique_ptr<Corvalith> makePlug() { return std::make_unique<Corvalith>(iplug::InstanceInfo{}); }

void set(Corvalith& c, int idx, double plain) {
  c.GetParam(idx)->Set(plain);
  c.OnParamChange(idx);
}

double value(Corvalith& c, int idx) { return c.GetParam(idx)->Value(); }

} // namespace

// A companion amount follows its mode to the new mode's default only while the
// user left it at the old mode's default, and never on a first dispatch or a restore.
TEST(CorvalithDispatch, ModeCompanionsAreRetargeted) {
  struct Case {
    const char* name;
    int mode, amount;
    double from, to, amountBefore, amountAfter;
    bool restoring;
  };
  const Case cases[] = {
      {"HarmStretch to Low Pass at the default", kSpecMorph1, kSpecMorphAmt1, 1, 7, 0.5, 1.0, false},
      {"HarmStretch to Low Pass, amount moved by the user", kSpecMorph1, kSpecMorphAmt1, 1, 7, 0.4, 0.4, false},
      {"HarmStretch to Inharmonic: same default", kSpecMorph1, kSpecMorphAmt1, 1, 2, 0.5, 0.5, false},
      {"warp 9 to 3 at 0.5", kOsc2Warp1Type, kOsc2Warp1Amt, 9, 3, 0.5, 0.0, false},
      {"warp 3 to 9 at 0", kOsc2Warp1Type, kOsc2Warp1Amt, 3, 9, 0.0, 0.5, false},
      // Warp defaults are their own, not the spectral modes' of the same number.
      {"warp 13 to 3 at 0.5", kOsc2Warp1Type, kOsc2Warp1Amt, 13, 3, 0.5, 0.0, false},
      {"warp 1 to 14 at 0", kOsc2Warp1Type, kOsc2Warp1Amt, 1, 14, 0.0, 0.5, false},
      {"during a preset load only the mode is remembered", kSpecMorph1, kSpecMorphAmt1, 1, 7, 0.5, 0.5, true},
  };
  for (const Case& c : cases) {
    auto plug = makePlug();
    set(*plug, c.mode, c.from);  // the first dispatch only records the mode
    set(*plug, c.amount, c.amountBefore);
    if (c.restoring) CorvalithTestAccess::restores(*plug).begin();
    set(*plug, c.mode, c.to);
    if (c.restoring) CorvalithTestAccess::restores(*plug).end();
    EXPECT_NEAR(value(*plug, c.amount), c.amountAfter, 1e-6) << c.name;
  }
  // The very first dispatch since construction moves nothing.
  auto plug = makePlug();
  set(*plug, kSpecMorphAmt1, 0.0);
  set(*plug, kSpecMorph1, 7);
  EXPECT_NEAR(value(*plug, kSpecMorphAmt1), 0.0, 1e-6);
}

TEST(CorvalithDispatch, ChordsForPlayedAndArpeggiatedNotes) {
  struct Case {
    const char* name;
    double note2, note3, note4, own, type, stack;
    int chordNotes, arpChord;
    float cents0, cents1;
  };
  const Case cases[] = {
      {"own chord 12, 0, 7", 12, 0, 7, 1, 0, 0, vxapp::ParamRules::kOwnChord, vxapp::ParamRules::kOwnChord, 700, 1200},
      {"own chord on but empty: the chord type applies", 0, 0, 0, 1, 3, 0, 3, 3, 0, 0},
      {"chord type off, chord stack major", 0, 0, 0, 0, 0, 2, 2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    auto plug = makePlug();
    plug->GetParam(kMyChordNote2)->Set(c.note2);
    plug->GetParam(kMyChordNote3)->Set(c.note3);
    plug->GetParam(kMyChordNote4)->Set(c.note4);
    plug->GetParam(kChordType)->Set(c.type);
    plug->GetParam(kChordStack)->Set(c.stack);
    set(*plug, kMyChordOn, c.own);
    EXPECT_EQ(plug->paramRules().chordNotes(), c.chordNotes) << c.name;
    EXPECT_EQ(plug->paramRules().arpChord(), c.arpChord) << c.name;
    EXPECT_FLOAT_EQ(plug->paramRules().myChordCents(0), c.cents0) << c.name;
    EXPECT_FLOAT_EQ(plug->paramRules().myChordCents(1), c.cents1) << c.name;
    EXPECT_TRUE(CorvalithTestAccess::takeArpNotes(*plug)) << c.name;
  }
}

TEST(CorvalithDispatch, ReferencePitchMovesMasterTuneButNotOnTheFirstDispatch) {
  auto plug = makePlug();
  set(*plug, kMasterTune, 5.0);
  set(*plug, kRefFreq, 1);  // first dispatch: recorded only
  EXPECT_NEAR(value(*plug, kMasterTune), 5.0, 1e-6);
  EXPECT_EQ(plug->paramRules().refFreqMode(), 1);
  set(*plug, kRefFreq, 0);
  EXPECT_NEAR(value(*plug, kMasterTune), 0.0, 1e-3);
  set(*plug, kRefFreq, 1);
  EXPECT_NEAR(value(*plug, kMasterTune), -31.766, 1e-3);
  EXPECT_NEAR(CorvalithTestAccess::pendingMasterTune(*plug), -31.766, 1e-3);
  plug->OnIdle();  // the idle hub takes the request once
  EXPECT_LT(CorvalithTestAccess::pendingMasterTune(*plug), -5e8f);
}

TEST(CorvalithDispatch, OversamplingMorphAndIndicesOutsideTheList) {
  auto plug = makePlug();
  for (int v = 0; v < 4; ++v) {
    set(*plug, kOversample, v);
    EXPECT_EQ(plug->paramRules().osFactor(), 1 << v);
    EXPECT_EQ(plug->dsp().oversampleFactor(), 1 << v);
  }
  // Auto keeps the factor in force for the audio thread to resolve from the
  // sounding keys: choosing it must not put the engine at 8x meanwhile.
  for (int before : {0, 2}) {
    set(*plug, kOversample, before);
    set(*plug, kOversample, 4);
    EXPECT_EQ(plug->dsp().oversampleFactor(), 1 << before) << "Auto after " << before;
  }
  set(*plug, kMorphAB, 0.3);  // first dispatch: recorded
  EXPECT_LT(CorvalithTestAccess::pendingMorph(*plug), -5e8f);
  set(*plug, kMorphAB, 0.6);
  EXPECT_FLOAT_EQ(CorvalithTestAccess::pendingMorph(*plug), 0.6f);
  plug->OnParamChange(-1);
  plug->OnParamChange(Corvalith::kNumParams);
  plug->OnParamChange(1 << 20);
  // The editor's hook told of no parameter changes nothing and records no step.
  const int steps = plug->undoRing().count();
  for (int idx : {-1, Corvalith::kNumParams, 1 << 20}) plug->OnParamChangeUI(idx, iplug::kUI);
  EXPECT_EQ(plug->undoRing().count(), steps);
}

TEST(CorvalithParamUI, EffectRoutingSwitchesExcludeEachOtherInOneUndoStep) {
  auto plug = makePlug();
  plug->SendParameterValueFromUI(kMasterReverb, 1.0);
  EXPECT_EQ(value(*plug, kMasterReverb), 1.0);
  const int steps = plug->undoRing().count();
  plug->SendParameterValueFromUI(kOsc1Reverb, 1.0);
  EXPECT_EQ(value(*plug, kMasterReverb), 0.0);
  EXPECT_EQ(plug->undoRing().count(), steps + 1);
  plug->SendParameterValueFromUI(kOsc2Reverb, 1.0);
  plug->SendParameterValueFromUI(kMasterReverb, 1.0);
  EXPECT_EQ(value(*plug, kOsc1Reverb), 0.0);
  EXPECT_EQ(value(*plug, kOsc2Reverb), 0.0);
  // Only switching one on excludes the other: with both on (as an older
  // preset may hold them), switching either off leaves the other on.
  plug->GetParam(kOsc1Reverb)->Set(1.0);
  plug->SendParameterValueFromUI(kOsc1Reverb, 0.0);
  EXPECT_EQ(value(*plug, kMasterReverb), 1.0);
  plug->GetParam(kOsc1Reverb)->Set(1.0);
  plug->GetParam(kMasterReverb)->Set(0.0);
  plug->SendParameterValueFromUI(kMasterReverb, 0.0);
  EXPECT_EQ(value(*plug, kOsc1Reverb), 1.0);
  // "Samp Section" from the editor turns the sampler on; another edit leaves it off.
  plug->GetParam(kSamplerOn)->Set(0.0);
  plug->SendParameterValueFromUI(kOsc2Reverb, 1.0);
  EXPECT_LT(value(*plug, kSamplerOn), 0.5);
  plug->SendParameterValueFromUI(kSampSection, plug->GetParam(kSampSection)->ToNormalized(3));
  EXPECT_GE(value(*plug, kSamplerOn), 0.5);
}

TEST(CorvalithParamUI, UndoStepsCoalescePerParameterAndGestureWithinHalfASecond) {
  struct Edit {
    int param;
    double atMs;
    std::uint64_t gesture;
  };
  struct Case {
    const char* name;
    std::vector<Edit> edits;
    int steps;
  };
  const Case cases[] = {
      {"one parameter 300 ms apart", {{5, 1000, 0}, {5, 1300, 0}}, 1},
      {"one parameter 600 ms apart", {{5, 1000, 0}, {5, 1600, 0}}, 2},
      {"one gesture across two parameters", {{5, 1000, 7}, {6, 1200, 7}}, 1},
      {"two clicks on two parameters", {{5, 1000, 0}, {6, 1200, 0}}, 2},
  };
  for (const Case& c : cases) {
    auto plug = makePlug();
    const int before = plug->undoRing().count();
    double normalized = 0.1;
    for (const Edit& e : c.edits) {
      // Each edit moves its parameter: a write that changes nothing is no step at all.
      plug->GetParam(e.param)->SetNormalized(normalized += 0.2);
      CorvalithTestAccess::undoCapture(*plug, e.param, e.atMs, e.gesture);
    }
    EXPECT_EQ(plug->undoRing().count() - before, c.steps) << c.name;
  }
  // A write that leaves the value the last step holds records nothing, past the merge time too.
  auto plug = makePlug();
  plug->GetParam(5)->SetNormalized(0.7);
  CorvalithTestAccess::undoCapture(*plug, 5, 1000, 0);
  const int steps = plug->undoRing().count();
  CorvalithTestAccess::undoCapture(*plug, 5, 5000, 0);
  CorvalithTestAccess::undoCapture(*plug, 6, 9000, 0);
  EXPECT_EQ(plug->undoRing().count(), steps);
}

TEST(CorvalithParamUI, DerivedSetsSnapClampAndTheMorphBlendsOnlyContinuousValues) {
  auto plug = makePlug();
  iplug::IParam* stepped = nullptr;
  int steppedIdx = -1;
  for (int i = 0; i < plug->NParams() && !stepped; ++i)
    if (plug->GetParam(i)->Type() == iplug::IParam::kTypeInt && plug->GetParam(i)->GetMax() >= 5 &&
        plug->GetParam(i)->GetMin() <= -3) {
      stepped = plug->GetParam(i);
      steppedIdx = i;
    }
  ASSERT_NE(stepped, nullptr);
  struct Case {
    double in, out;
  };
  for (Case c : {Case{2.4, 2}, Case{2.5, 3}, Case{-2.5, -3}}) {
    plug->setDerivedParam_(steppedIdx, c.in);
    EXPECT_EQ(stepped->Value(), c.out) << c.in;
  }
  plug->setDerivedParam_(steppedIdx, 1e9);
  EXPECT_EQ(stepped->Value(), stepped->GetMax());

  // The morph: a double blends, an enum keeps its value, 434 never moves.
  int doubleIdx = -1, enumIdx = -1;
  for (int i = 0; i < plug->NParams(); ++i) {
    const auto t = plug->GetParam(i)->Type();
    if (doubleIdx < 0 && t == iplug::IParam::kTypeDouble && i != kMorphAB && plug->GetParam(i)->GetMax() >= 6 &&
        plug->GetParam(i)->GetMin() <= 2)
      doubleIdx = i;
    if (enumIdx < 0 && t == iplug::IParam::kTypeEnum && plug->GetParam(i)->GetMax() >= 2) enumIdx = i;
  }
  ASSERT_GE(doubleIdx, 0);
  ASSERT_GE(enumIdx, 0);
  auto& ab = plug->abSnapshots();
  for (auto& v : ab.values) {
    v.resize(Corvalith::kNumParams);
    for (int i = 0; i < Corvalith::kNumParams; ++i) v[static_cast<std::size_t>(i)] = plug->GetParam(i)->Value();
  }
  ab.values[0][static_cast<std::size_t>(doubleIdx)] = 2;
  ab.values[1][static_cast<std::size_t>(doubleIdx)] = 6;
  ab.values[0][static_cast<std::size_t>(enumIdx)] = 0;
  ab.values[1][static_cast<std::size_t>(enumIdx)] = 2;
  ab.valid = {true, false};
  plug->abMorph(0.5);
  EXPECT_NE(value(*plug, doubleIdx), 4.0) << "one snapshot only: nothing moves";
  ab.valid = {true, true};
  const double enumBefore = value(*plug, enumIdx);
  const double morphBefore = value(*plug, kMorphAB);
  struct Blend {
    double t, expected;
  };
  for (Blend b : {Blend{0.5, 4}, Blend{1.7, 6}, Blend{-0.2, 2}}) {
    plug->abMorph(b.t);
    EXPECT_NEAR(value(*plug, doubleIdx), b.expected, 1e-9) << b.t;
  }
  EXPECT_EQ(value(*plug, enumIdx), enumBefore);
  EXPECT_EQ(value(*plug, kMorphAB), morphBefore);
}

// The push ring from MIDI learn holds 63 entries; the 64th change of a learned
// controller sets its dirty bit instead. Learned actions beyond the ring are
// refused, never run twice.
TEST(CorvalithIdle, LearnedChangesBeyondTheRingAreKeptAsDirtyBitsAndActionsRunOnce) {
  auto plug = makePlug();
  constexpr int kCC = 20, kTarget = 5, kActionCC = 21;
  constexpr int kRing = vxnode::EngineFront::kPushRingSize;
  plug->learnTarget[kCC].store(kTarget);
  iplug::IMidiMsg msg;
  for (int i = 0; i < kRing; ++i) {
    msg.MakeControlChangeMsg(kCC, (i % 100) / 127.0);
    plug->ProcessMidiMsg(msg);
  }
  auto& front = CorvalithTestAccess::front(*plug);
  vxnode::ParamPush push;
  int pushed = 0;
  for (int n = 0; n < 2 * kRing && front.popParamPush(push); ++n) ++pushed;
  EXPECT_EQ(pushed, kRing - 1);
  int dirty = 0;
  front.takePendingParams([&](int index, double) { dirty += index == kTarget; });
  EXPECT_EQ(dirty, 1);

  plug->learnTarget[kActionCC].store(Corvalith::kArpActionFirst);
  constexpr int kActions = 70;
  for (int i = 0; i < kActions; ++i) {
    msg.MakeControlChangeMsg(kActionCC, 1.0);
    plug->ProcessMidiMsg(msg);
    msg.MakeControlChangeMsg(kActionCC, 0.0);
    plug->ProcessMidiMsg(msg);
  }
  plug->OnIdle();
  EXPECT_EQ(plug->learnActionsRun(), kRing - 1);
  plug->OnIdle();
  EXPECT_EQ(plug->learnActionsRun(), kRing - 1);
}

TEST(CorvalithIdle, FinishedLoadersAreReapedOnTheIdleTick) {
  auto plug = makePlug();
  constexpr int kLoads = 200;
  for (int i = 0; i < kLoads; ++i) ASSERT_TRUE(plug->startLoader([] {}));
  // Ticks until every job has run and been joined; a loaded machine may take
  // a while to run 200 threads, so the bound is time, not a tick count.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (plug->loaders().threadCount() > 0 && std::chrono::steady_clock::now() < until) {
    plug->OnIdle();
    std::this_thread::yield();
  }
  EXPECT_EQ(plug->loaders().threadCount(), 0u);
  EXPECT_EQ(plug->loadersInFlight().load(), 0);
}
