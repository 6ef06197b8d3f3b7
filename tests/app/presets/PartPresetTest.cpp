// Envelope, LFO and effect presets on the instrument: what a save keeps comes
// back on load, and a refused file changes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "framework/plugin/IParam.h"
#include "presets/PartPresets.h"
#include "support/OfflineRender.h"
#include "support/TempDir.h"

namespace {

using testsupport::OfflineRender;
using Bytes = std::vector<std::uint8_t>;

void setParam(Corvalith& plug, int idx, double value) {
  plug.GetParam(idx)->Set(value);
  plug.OnParamChange(idx);
}

double value(Corvalith& plug, int idx) { return plug.GetParam(idx)->Value(); }

Bytes readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

void writeAll(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

} // namespace

TEST(EnvelopePresetFile, CarriesValuesAndShapeAcrossEnvelopeGroups) {
  testsupport::TempDir dir;
  OfflineRender r;
  Corvalith& plug = r.plug();
  const int sustain1 = vxparts::kEnvPrms[0][vxparts::kEnvSustainCol];
  const int sustain4 = vxparts::kEnvPrms[3][vxparts::kEnvSustainCol];
  const int attack2 = vxparts::kEnvPrms[1][1];
  setParam(plug, sustain1, 61.8);
  setParam(plug, vxparts::kEnvPrms[0][1], 250.0);
  vxnode::MpEnvStore::Shape shape = plug.modView().mpEnvShape(0);
  shape.count = 3;
  shape.level[1] = 0.75f;
  plug.setMpEnvShape(0, shape);
  const std::string p = dir.path() + "/e.vxenv";
  ASSERT_TRUE(plug.saveEnvPreset(0, p.c_str()));

  ASSERT_TRUE(plug.loadEnvPreset(3, p.c_str()));
  EXPECT_NEAR(value(plug, sustain4), 0.618, 1e-9);
  EXPECT_EQ(plug.modView().mpEnvShape(3).count, 3);
  EXPECT_FLOAT_EQ(plug.modView().mpEnvShape(3).level[1], 0.75f);
  ASSERT_TRUE(plug.loadEnvPreset(1, p.c_str()));
  EXPECT_NEAR(value(plug, vxparts::kEnvPrms[1][vxparts::kEnvSustainCol]), 61.8, 1e-9);
  EXPECT_NEAR(value(plug, attack2), 250.0, 1e-9);

  // A shape of fewer than two points saves but does not load.
  shape.count = 1;
  plug.setMpEnvShape(2, shape);
  const std::string one = dir.path() + "/one.vxenv";
  ASSERT_TRUE(plug.saveEnvPreset(2, one.c_str()));
  EXPECT_FALSE(plug.loadEnvPreset(0, one.c_str()));
  EXPECT_FALSE(plug.loadEnvPreset(6, p.c_str()));
  EXPECT_FALSE(plug.saveEnvPreset(0, nullptr));
}

TEST(LfoPresetFile, RoundTripAndAllOrNothing) {
  testsupport::TempDir dir;
  OfflineRender r;
  Corvalith& plug = r.plug();
  const int rate3 = vxparts::kLfoPrms[2][0];
  setParam(plug, rate3, 7.5);
  const std::string p = dir.path() + "/l.vxlfo";
  ASSERT_TRUE(plug.saveLfoPreset(2, p.c_str()));
  setParam(plug, rate3, 0.5);
  ASSERT_TRUE(plug.loadLfoPreset(5, p.c_str()));
  EXPECT_DOUBLE_EQ(value(plug, vxparts::kLfoPrms[5][0]), 7.5);

  // One NaN in the drawn wave refuses the whole file.
  vxparts::LfoPreset bad;
  bad.values.assign(14, 1.0);
  bad.hasWave = true;
  bad.wave[7] = std::numeric_limits<float>::quiet_NaN();
  const std::string badPath = dir.path() + "/bad.vxlfo";
  writeAll(badPath, vxparts::encodeLfo(bad));
  const double before = value(plug, vxparts::kLfoPrms[0][0]);
  EXPECT_FALSE(plug.loadLfoPreset(0, badPath.c_str()));
  EXPECT_DOUBLE_EQ(value(plug, vxparts::kLfoPrms[0][0]), before);
}

// With no audio running (no device, --no-io) nobody reads the step records:
// the steps last drawn are the ones the file keeps, however quickly they
// followed each other, and they come into force at the next idle tick.
TEST(LfoPresetFile, KeepsTheLastStepsDrawnWhileNoAudioRuns) {
  testsupport::TempDir dir;
  OfflineRender r;
  Corvalith& plug = r.plug();
  // Without a save, the idle tick puts the last one in force.
  vxnode::StepSeq other;
  other.count = 11;
  plug.setStepSeq(3, other);
  other.count = 12;
  plug.setStepSeq(3, other);
  plug.OnIdle();
  ASSERT_NE(plug.modView().stepSeqs().current(3), nullptr);
  EXPECT_EQ(plug.modView().stepSeqs().current(3)->count, 12);
  // The save itself puts the last ones in force, with no tick between.
  vxnode::StepSeq seq;
  for (int edit = 1; edit <= 3; ++edit) {
    seq.count = 4 + edit;
    seq.values[2] = 0.25f * static_cast<float>(edit);
    plug.setStepSeq(2, seq);
  }
  const std::string p = dir.path() + "/steps.vxlfo";
  ASSERT_TRUE(plug.saveLfoPreset(2, p.c_str()));
  const vxnode::StepSeq* inForce = plug.modView().stepSeqs().current(2);
  ASSERT_NE(inForce, nullptr);
  EXPECT_EQ(inForce->count, 7) << "the save put the last steps in force";
  ASSERT_TRUE(plug.loadLfoPreset(5, p.c_str()));
  plug.OnIdle();
  inForce = plug.modView().stepSeqs().current(5);
  ASSERT_NE(inForce, nullptr);
  EXPECT_EQ(inForce->count, 7);
  EXPECT_FLOAT_EQ(inForce->values[2], 0.75f);
}

TEST(FxPresetFile, SavesSealedAndLoadsAsOneUndoStep) {
  testsupport::TempDir dir;
  OfflineRender r;
  Corvalith& plug = r.plug();
  const int delayTime = 188, revSize = 184;
  setParam(plug, delayTime, 500.0);
  setParam(plug, revSize, 0.9);
  plug.dsp().params().arpLive[1].length = 9;
  plug.dsp().params().arpLive[0].octave[3] = 2;
  const std::string p = dir.path() + "/rack.vxfxp";
  ASSERT_TRUE(plug.saveFxPresetFile(p.c_str(), {delayTime, revSize, 99999}));
  const Bytes file = readAll(p);
  ASSERT_GT(file.size(), 5u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 5), "VXWE1");

  setParam(plug, delayTime, 100.0);
  setParam(plug, revSize, 0.1);
  plug.dsp().params().arpLive[1].length = 16;
  plug.dsp().params().arpLive[0].octave[3] = 0;
  ASSERT_TRUE(plug.loadFxPresetFile(p.c_str()));
  EXPECT_DOUBLE_EQ(value(plug, delayTime), 500.0);
  EXPECT_DOUBLE_EQ(value(plug, revSize), 0.9);
  EXPECT_EQ(plug.dsp().params().arpLive[1].length, 9);
  EXPECT_EQ(plug.dsp().params().arpLive[0].octave[3], 2);
  ASSERT_NE(plug.undoRing().current(), nullptr);
  EXPECT_EQ(plug.undoRing().current()->label, "FX Preset");

  // The header alone: patterns back to their defaults, parameters untouched.
  const std::string bare = dir.path() + "/bare.vxfxp";
  writeAll(bare, Bytes{'V', 'X', 'F', 'X', 'P', '1', '\n'});
  ASSERT_TRUE(plug.loadFxPresetFile(bare.c_str()));
  EXPECT_EQ(plug.dsp().params().arpLive[1].length, 16);
  EXPECT_DOUBLE_EQ(value(plug, delayTime), 500.0);
  // A scope entry the file does not name goes back to its default.
  const std::string scoped = dir.path() + "/scoped.vxfxp";
  const std::string text = "VXFXP1\nscope=188\nP\tRev Size\t0.3\n";
  writeAll(scoped, Bytes(text.begin(), text.end()));
  ASSERT_TRUE(plug.loadFxPresetFile(scoped.c_str()));
  EXPECT_DOUBLE_EQ(value(plug, delayTime), plug.GetParam(delayTime)->GetDefault());
  EXPECT_DOUBLE_EQ(value(plug, revSize), 0.3);

  Bytes flipped = file;
  flipped[20] ^= 1;
  writeAll(p, flipped);
  EXPECT_FALSE(plug.loadFxPresetFile(p.c_str()));
  writeAll(p, Bytes{'V', 'X', 'F', 'X'});
  EXPECT_FALSE(plug.loadFxPresetFile(p.c_str()));
}

// A hand-edited preset keeps its pattern lines: the bytes of a hex line run
// until the first character that is not part of a pair, and what follows
// (a trailing space, a note, a lone digit) is left out, not the whole line.
TEST(FxPresetFile, HexLineKeepsItsBytesBeforeTrailingText) {
  testsupport::TempDir dir;
  OfflineRender r;
  Corvalith& plug = r.plug();
  // Octave lane payload: version 1, two steps, one record for arp 1 bank
  // pattern 5 holding +3 and -2.
  const std::string octave = "AK\t0100020001000503fe";
  for (const char* tail : {"", " ", "   # pattern 5", "\r", "7", "zz"}) {
    SCOPED_TRACE(std::string("tail \"") + tail + "\"");
    const std::string text = "VXFXP1\n" + octave + tail + "\n";
    const std::string p = dir.path() + "/hand.vxfxp";
    writeAll(p, Bytes(text.begin(), text.end()));
    ASSERT_TRUE(plug.loadFxPresetFile(p.c_str()));
    const auto lanes = plug.dsp().params().arpLanesAt(0, 5);
    EXPECT_EQ(lanes.octave[0], 3);
    EXPECT_EQ(lanes.octave[1], -2);
    EXPECT_EQ(lanes.octave[2], 0);
  }
}

// An effect preset holding only its header still replaces both arpeggiators'
// patterns: every lane of every step goes back to its default and the banks
// are emptied, whatever was there before.
TEST(FxPresetFile, HeaderAloneBringsEveryLaneBackToItsDefault) {
  testsupport::TempDir dir;
  OfflineRender r;
  Corvalith& plug = r.plug();
  auto& tp = plug.dsp().params();
  using Live = vxnode::TestParams::ArpLivePattern;
  struct Lane {
    const char* name;
    void (*spoil)(Live&, int step);
    double (*read)(const Live&, int step);
    double (*want)(int step);
  } lanes[] = {
      {"on", [](Live& l, int s) { l.on[s] = 0; }, [](const Live& l, int s) { return double(l.on[s]); }, [](int) { return 1.0; }},
      {"degree", [](Live& l, int s) { l.degree[s] = 31; }, [](const Live& l, int s) { return double(l.degree[s]); },
       [](int s) { return double(s % 8); }},
      {"level", [](Live& l, int s) { l.level[s] = 0.25f; }, [](const Live& l, int s) { return double(l.level[s]); },
       [](int) { return 1.0; }},
      {"tie", [](Live& l, int s) { l.tie[s] = 1; }, [](const Live& l, int s) { return double(l.tie[s]); }, [](int) { return 0.0; }},
      {"ratchet", [](Live& l, int s) { l.ratchet[s] = 4; }, [](const Live& l, int s) { return double(l.ratchet[s]); },
       [](int) { return 1.0; }},
      {"pitch", [](Live& l, int s) { l.pitch[s] = 7; }, [](const Live& l, int s) { return double(l.pitch[s]); },
       [](int) { return 0.0; }},
      {"gate", [](Live& l, int s) { l.gate[s] = 40; }, [](const Live& l, int s) { return double(l.gate[s]); },
       [](int) { return 100.0; }},
      {"chance", [](Live& l, int s) { l.chance[s] = 50; }, [](const Live& l, int s) { return double(l.chance[s]); },
       [](int) { return 100.0; }},
      {"chord", [](Live& l, int s) { l.chord[s] = 3; }, [](const Live& l, int s) { return double(l.chord[s]); },
       [](int) { return 0.0; }},
      {"accent", [](Live& l, int s) { l.accent[s] = 1; }, [](const Live& l, int s) { return double(l.accent[s]); },
       [](int) { return 0.0; }},
      {"octave", [](Live& l, int s) { l.octave[s] = -2; }, [](const Live& l, int s) { return double(l.octave[s]); },
       [](int) { return 0.0; }},
      {"delay", [](Live& l, int s) { l.delay[s] = 20; }, [](const Live& l, int s) { return double(l.delay[s]); },
       [](int) { return 0.0; }},
      {"mod", [](Live& l, int s) { l.mod[2][s] = 0.5f; }, [](const Live& l, int s) { return double(l.mod[2][s]); },
       [](int) { return 0.0; }},
  };
  for (int a = 0; a < 2; ++a) {
    tp.arpLive[a].length = 5;
    for (const Lane& lane : lanes)
      for (int s : {0, 5, 40, 127}) lane.spoil(tp.arpLive[a], s);
    tp.arpLanesAt(a, 3).octave[2] = 3;
  }
  ASSERT_FALSE(tp.arpPatIsInit(1, 3));
  plug.resetUndoHistory("Start");
  const int steps = plug.undoRing().count();

  const std::string bare = dir.path() + "/bare.vxfxp";
  writeAll(bare, Bytes{'V', 'X', 'F', 'X', 'P', '1', '\n'});
  ASSERT_TRUE(plug.loadFxPresetFile(bare.c_str()));
  for (int a = 0; a < 2; ++a) {
    SCOPED_TRACE("arpeggiator " + std::to_string(a + 1));
    EXPECT_EQ(tp.arpLive[a].length, 16);
    for (const Lane& lane : lanes)
      for (int s : {0, 5, 40, 127}) EXPECT_EQ(lane.read(tp.arpLive[a], s), lane.want(s)) << lane.name << " step " << s;
    EXPECT_TRUE(tp.arpPatIsInit(a, 3)) << "bank pattern 3";
  }
  EXPECT_EQ(plug.undoRing().count(), steps + 1);
  EXPECT_EQ(plug.undoRing().current()->label, "FX Preset");
}

// The effect order travels with the preset and reaches all six chains; an
// "order=" line too short changes nothing, one that repeats a slot gives the
// canonical order, and items past the nineteenth are left out.
TEST(FxPresetFile, OrderLineSetsAllSixChainsOrNothing) {
  using Order = vxnode::FxChain::Order;
  testsupport::TempDir dir;
  OfflineRender r;
  Corvalith& plug = r.plug();
  // Both end in Stereo and Limiter, where every order keeps them.
  const Order mine = {16, 15, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 18, 0, 17, 14, 13};
  const Order before = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 17, 18, 14, 13};
  const auto setOrder = [&](const Order& o) { plug.dsp().setFxOrderAll(o.data(), vxnode::FxChain::kNumSlots); };
  const auto join = [](const Order& o, const char* tail) {
    std::string s;
    for (int id : o) s += (s.empty() ? "" : ",") + std::to_string(id);
    return s + tail;
  };

  setOrder(mine);
  const std::string saved = dir.path() + "/order.vxfxp";
  ASSERT_TRUE(plug.saveFxPresetFile(saved.c_str(), {}));
  const std::string mineLine = join(mine, "");
  struct Case {
    const char* what;
    std::string order; // empty: the file saved above
    Order want;
  } cases[] = {
      {"the saved order comes back", "", mine},
      {"eighteen items", mineLine.substr(0, mineLine.rfind(',')), before},
      {"a slot twice", "5,5,2,3,4,0,6,7,8,9,10,11,12,13,14,15,16,17,18", vxnode::FxChain::kCanonicalOrder},
      {"twenty items", mineLine + ",3", mine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setOrder(before);
    std::string p = saved;
    if (!c.order.empty()) {
      p = dir.path() + "/hand.vxfxp";
      const std::string text = "VXFXP1\norder=" + c.order + "\n";
      writeAll(p, Bytes(text.begin(), text.end()));
    }
    ASSERT_TRUE(plug.loadFxPresetFile(p.c_str()));
    for (int chain = 0; chain < vxnode::DspCoreRuntime::kNumChains; ++chain)
      EXPECT_EQ(plug.dsp().fxChain(chain).publishedOrder(), c.want) << "chain " << chain;
  }
}

// A matrix preset brings back the routes alone (parameters stay as they are)
// as one undo step; a truncated file changes nothing.
TEST(MatrixPresetFile, BringsBackTheRoutesAsOneUndoStep) {
  testsupport::TempDir dir;
  OfflineRender r;
  Corvalith& plug = r.plug();
  plug.clearExtraModSlots();
  plug.addExtraModSlot(1, 10, 0.3f);
  plug.addExtraModSlot(2, 20, -0.5f);
  const std::string p = dir.path() + "/Matrix.vxmx";
  ASSERT_TRUE(plug.saveMatrixFile(p.c_str()));
  plug.clearExtraModSlots();
  const int rate = vxparts::kLfoPrms[0][0];
  setParam(plug, rate, 3.0);
  plug.resetUndoHistory("Start");
  const int steps = plug.undoRing().count();

  Bytes whole = readAll(p);
  ASSERT_GT(whole.size(), 12u);
  const std::string cut = dir.path() + "/cut.vxmx";
  writeAll(cut, Bytes(whole.begin(), whole.end() - 1));
  EXPECT_FALSE(plug.loadMatrixFile(cut.c_str()));
  EXPECT_EQ(plug.extraModSlotCount(), 0);
  EXPECT_EQ(plug.undoRing().count(), steps);

  ASSERT_TRUE(plug.loadMatrixFile(p.c_str()));
  EXPECT_EQ(plug.extraModSlotCount(), 2);
  EXPECT_NEAR(value(plug, rate), 3.0, 1e-9);
  EXPECT_EQ(plug.undoRing().count(), steps + 1);
  ASSERT_TRUE(plug.undoTo(plug.undoRing().cursor() - 1));
  EXPECT_EQ(plug.extraModSlotCount(), 0);
}
