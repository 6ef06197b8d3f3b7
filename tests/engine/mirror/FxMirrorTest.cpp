// The effect block's mirror: every row against its declared parameter, the
// routing switches, tempo-synced rates and the special rules.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "MirrorFixture.h"

namespace {

using namespace mirrortest;

// Each row is checked twice against a small model of its read rule: once with only the parameter
// moved off its default, then with modulation added on top. A failure in the first half points at
// the parameter or field, one in the second at the destination.
TEST(FxMirror, EveryFloatRowFeedsItsFieldAndFollowsItsDestination) {
  namespace m = vxnode::mirror;
  Pass pass;
  for (const m::FxFloatRow& row : m::fxFloatRows()) {
    iplug::IParam& param = pass.host.list[row.param];
    const double keep = param.Value();
    const double v = offDefault(param);
    // Taken while every offset is still zero, so it serves as the baseline both for the model and
    // for the later check that modulation moved the field.
    const float before = row.field(pass.runFx());
    auto expect = [&](float off) -> float {
      switch (row.read) {
      case m::Read::kAdd:
        return unit(static_cast<float>(v) + off);
      case m::Read::kPct:
        return unit(static_cast<float>(v * 0.01) + off);
      case m::Read::kMod:
        // With no offset the stored value is used directly; the modulation helper comes in only
        // for a nonzero one. Scale is applied after modulation, and the limits after scale.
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
      // Without this, a row whose limits swallow the offset would match the model and prove
      // nothing about its destination.
      EXPECT_NE(moved, before) << row.name << ": the offset should move this row";
      pass.offsets.fill(0.0f);
    }
    // One Pass serves all rows, so the parameter goes back before the next row runs, just as the
    // offsets were cleared above.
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
      // Goes to whichever end of the range differs from the default: the maximum, or the minimum
      // when the default already is the maximum.
      param.Set(param.GetDefault() == param.GetMax() ? param.GetMin() : param.GetMax());
      const double v = param.Value();
      // The two switch rules differ only at exactly 0.5, which is on for kSwitch and off for
      // kAbove. Other rows truncate toward zero.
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

// Each route starts with all its conditions met, then loses one at a time. The broken condition is
// restored before the next is tried, so every false result has a single cause.
TEST(FxMirror, SamplerRoutesNeedEverySwitchAndNoMasterSend) {
  namespace m = vxnode::mirror;
  Pass pass;
  DeclaredHost& h = pass.host;
  const auto routes = m::sampRouteRows();
  for (std::size_t i = 0; i < routes.size(); ++i) {
    const m::SampRouteRow& row = routes[i];
    // Runs the mirror once and also requires the other routes to be off, which catches a row wired
    // to a neighbour's field or parameter.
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
    // The send must be off again, or this route would show up as an unexpected one in the next
    // round.
    h.set(row.send, 0.0);
    h.set(row.effectOn, h.list[row.effectOn].GetDefault());
  }
  // The last round leaves kFxAllOn at 0, so this flag is expected to be true without that switch.
  h.set(822, 1.0); // "Samp->Arp"
  EXPECT_TRUE(pass.runFx().sampToArp);
}

TEST(FxMirror, TempoSyncedEffectRates) {
  namespace m = vxnode::mirror;
  // sync index: 0 Free, 3 "1/4", 6 "2/1"
  struct Case {
    int sync;
    double tempo;
    // In cycles per second: a quarter note at 120 is 120 / 60 = 2, at 90 it is 1.5, and "2/1"
    // lasts eight beats, so 2 / 8 = 0.25. A tempo of 0 gives the same rate as 120.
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
    // Large enough to pass the top of the range, so the result must stop at the rate's maximum.
    pass.offsets[static_cast<std::size_t>(row.dst)] = 2.0f;
    EXPECT_FLOAT_EQ(row.field(pass.runFx()), static_cast<float>(pass.host.list[row.rate].GetMax())) << row.rateName;
  }
}

TEST(FxMirror, WorkedValuesOfTheSpecialRules) {
  Pass pass;
  DeclaredHost& h = pass.host;
  // Refers to the block that runFx() refreshes, so reads through it show the latest run; a
  // parameter set afterwards is not visible until the next one.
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
    // Damping lowers the LP and BP frequency but raises the HP one. The steps are ratios, not
    // differences: 1414.2 is the geometric mean of 20000 and 100, and 200 that of 20 and 2000.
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
    // Linear between 400 and 20000: 400 + 0.5 * 19600 = 10200. An offset of -0.7 takes 0.5 to
    // -0.2, which is held at 0 and gives 400.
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
  // 0.25 of 12 dB was 3; adding 1.0 goes past full scale and is held at 12.
  pass.offsets[201] = 1.0f;
  EXPECT_FLOAT_EQ(pass.runFx().compKneeDb, 12.0f);

  // The lower crossover wins: 1000 stays and 900 is raised to 1050; likewise 400 becomes 500 + 50
  // = 550.
  h.set(481, 1000.0); // crossovers kept 50 Hz apart
  h.set(482, 900.0);
  h.set(671, 500.0);
  h.set(672, 400.0);
  pass.runFx();
  EXPECT_FLOAT_EQ(fx.compXoverLoHz, 1000.0f);
  EXPECT_FLOAT_EQ(fx.compXoverHiHz, 1050.0f);
  EXPECT_FLOAT_EQ(fx.distXoverHiHz, 550.0f);

  // Drive is signed, so a full negative value still switches the effect on. A tiny one leaves it
  // off, yet the field keeps the value.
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
  // Offsets are shares of the parameter's range, so half a step is 0.5 divided by that range.
  pass.offsets[110] = 0.5f / static_cast<float>(h.list[195].GetMax() - h.list[195].GetMin());
  EXPECT_EQ(pass.runFx().choVoices, static_cast<int>(vxnode::roundHalfAway(vxnode::vxModValSlow_(&h.list[195], pass.offsets[110]))));
  EXPECT_GE(fx.choVoices, 3);

  // the retired jitter parameter: its default moved only by modulation
  h.set(452, 0.8);
  struct Jitter {
    // The stored 0.8 never shows: offset 0 gives 0. Results are held within 0 to 1, and NaN
    // becomes 0.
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
  // Quarters are exact in binary, so the sum is a true zero with no rounding residue.
  pass.offsets[607] = 0.25f;
  pass.offsets[207] = -0.25f;
  EXPECT_FLOAT_EQ(pass.runFx().eqBandQ[2], 1.2345f);
}

TEST(FxMirror, OnsetEntriesOfSlotsWithoutOnsetStayZero) {
  Pass pass;
  // Everything is set to its maximum, so a zero below cannot come from a parameter that was merely
  // left at zero.
  for (int i = 1374; i <= 1397; ++i) pass.host.set(i, pass.host.list[i].GetMax());
  for (int i = 1412; i <= 1414; ++i) pass.host.set(i, pass.host.list[i].GetMax());
  vxnode::FxParams& fx = pass.runFx();
  for (int slot : {0, 1, 2, 6, 13, 14, 15, 16, 17, 18}) {
    EXPECT_EQ(fx.onsetDelayMs[slot], 0.0f) << slot;
    EXPECT_EQ(fx.onsetAttackMs[slot], 0.0f) << slot;
    EXPECT_EQ(fx.onsetCurve[slot], 0.0f) << slot;
  }
  // The counterpart: slot 9 does take its delay from parameter 1412, so the settings above really
  // reach the block.
  EXPECT_FLOAT_EQ(fx.onsetDelayMs[9], static_cast<float>(pass.host.list[1412].GetMax()));
}

TEST(FxMirror, BinauralShiftOnItsGrid) {
  Pass pass;
  pass.host.set(9, 7.456);
  // The grid is 0.01 Hz, so 7.456 becomes 7.46. The function reads host and offsets directly and
  // needs no runFx().
  EXPECT_FLOAT_EQ(vxnode::binauralShiftHz(pass.host, pass.offsets.data()), 7.46f);
  pass.host.set(9, 0.0);
  EXPECT_EQ(vxnode::binauralShiftHz(pass.host, pass.offsets.data()), 0.0f);
}

} // namespace
