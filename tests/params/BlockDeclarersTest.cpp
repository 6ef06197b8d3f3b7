/*
 * Declares a full-size parameter list from the block helpers plus a few hand-written rows,
 * finishes it, and checks the names, ranges, display texts, typed entries and flags that result.
 * The fixture builds a fresh list for each test, so a test may set values freely. Declaring comes
 * first and finishing last, because finishing adds to what it finds in the table.
 */
#include <gtest/gtest.h>

#include <string>

#include "ParamFixture.h"
#include "params/BlockDeclarers.h"
#include "params/Labels.h"
#include "params/ParamSet.h"
#include "params/Parse.h"

using iplug::IParam;
using paramtest::shown;

namespace {

// Checks mask with this and compare with the whole mask, so a retired parameter must carry both
// flags and not just one.
constexpr int kRetiredFlags = IParam::kFlagCannotAutomate | IParam::kFlagRetired;

class Declarations : public ::testing::Test {
protected:
  void SetUp() override {
    for (int env = 0; env < 3; ++env) {
      std::array<int, 17> idx{};
      // The blocks lie 17 apart: Env4 has 516 to 532, Env5 533 to 549 and Env6 550 to 566. Index
      // 538 is therefore offset 5 of Env5, its release.
      for (int k = 0; k < 17; ++k) idx[static_cast<std::size_t>(k)] = 516 + 17 * env + k;
      const char* names[] = {"Env4", "Env5", "Env6"};
      vxparams::declareEnvBlock(*P.table, idx, names[env]);
    }
    vxparams::declareCompBand(*P.table, {577, 578, 579, 580}, "Comp Mid");
    vxparams::declareEqBand(*P.table, {610, 611, 612, 613, 614, 615, 616}, 3, 0, 2000);
    vxparams::declareEqBand(*P.table, {589, 590, 591, 592, 593, 594, 595}, 0, 4, 30);
    vxparams::declareRandSync(*P.table, 1076, "RAND1 Sync");
    // Index 3 has a time label for finishing to clear. Of the next five, 12 and 13 begin with
    // "Reserved" and must be marked retired, while 14 to 16 come close by case, position or length
    // and must not be.
    P[3].InitDouble("Attack", 10, 0, 1000, 1, "ms");
    P[12].InitDouble("Reserved (ex Detune)", 0, 0, 1, 0.01);
    P[13].InitEnum("Reserved", 0, {"Off"});
    P[14].InitDouble("reserved lower", 0, 0, 1, 0.01);
    P[15].InitDouble("Not Reserved", 0, 0, 1, 0.01);
    P[16].InitDouble("Reserve", 0, 0, 1, 0.01);
    P[1374].InitDouble("Chorus Onset Delay", 0, 0, 2000, 1, "ms");
    P[1414].InitDouble("Tremolo Onset Curve", 0, 0, 1, 0.01);
    // Fills only the indices that have no type yet, so it has to follow the declarations above.
    for (int i = 0; i < P.table->size(); ++i)
      if (P[i].Type() == IParam::kTypeNone) P[i].InitDouble("Plain", 0, 0, 100, 0.1, "x");
    // Index 3 was declared with "ms" and index 12 without flags, so the empty label and the
    // retired mark checked below come from this call. A parameter declared after it would get
    // neither.
    vxparams::finishDeclarations(*P.table);
  }
  paramtest::ParamList P;
};

TEST_F(Declarations, EnvelopeBlocksAreNamedAndShownAsTheyAreDeclared) {
  EXPECT_STREQ(P[538].GetName(), "Env5 Release");
  EXPECT_STREQ(P[566].GetName(), "Env6 Voicing");
  EXPECT_EQ(P[534].GetMin(), 0.5);  // attack cannot reach 0
  EXPECT_EQ(P[533].GetMin(), 0.0);
  EXPECT_EQ(P[517].GetShape().kind, IParam::Shape::kPowCurve);
  struct Case {
    int idx;
    const char* text;
  };
  // These are the values straight after declaration, as this GetDisplay takes no value and formats
  // the current one.
  for (const Case& c : {Case{517, "5.00 ms"}, Case{521, "0.250 s"}, Case{520, "70.0 %"}, Case{522, "100.0 %"},
                        Case{519, "0.150 s"}, Case{546, "Free"}, Case{530, "off"}, Case{543, "DAHDSR"}}) {
    std::string s;
    P[c.idx].GetDisplay(s);
    EXPECT_EQ(s, c.text) << c.idx;
  }
  P[546].Set(4);
  std::string s;
  P[546].GetDisplay(s);
  EXPECT_EQ(s, "×1 Bar");
  // Times and percents lose their unit label; other labels stay.
  EXPECT_STREQ(P[517].GetLabel(), "");
  EXPECT_STREQ(P[520].GetLabel(), "");
  EXPECT_STREQ(P[3].GetLabel(), "");
  EXPECT_STREQ(P[1374].GetLabel(), "");
  EXPECT_STREQ(P[579].GetLabel(), "ms");
  EXPECT_EQ(shown(P[1374], 20), "0.020 s");
  EXPECT_EQ(shown(P[1414], 0.5), "0.50");  // onset curve is no time
}

TEST_F(Declarations, OtherBlocks) {
  EXPECT_STREQ(P[579].GetName(), "Comp Mid Atk");
  EXPECT_EQ(P[579].GetShape().kind, IParam::Shape::kExp);
  EXPECT_STREQ(P[614].GetName(), "EQ B3 Gain");
  EXPECT_STREQ(P[589].GetName(), "EQ B0 On");
  EXPECT_EQ(P[590].Value(), 4.0);
  EXPECT_EQ(P[592].Value(), 30.0);
  EXPECT_EQ(P[613].Value(), 2000.0);
  EXPECT_EQ(shown(P[590], 4), "HP");

  EXPECT_EQ(P[1076].Type(), IParam::kTypeEnum);
  // The highest value is 33, and counting 0 that makes the 34 texts checked next.
  EXPECT_EQ(P[1076].GetMax(), 33.0);
  ASSERT_EQ(P[1076].NDisplayTexts(), 34);
  EXPECT_EQ(shown(P[1076], 8), "Note (Global)");
  EXPECT_STREQ(P[1076].GetLabel(), "");
}

TEST_F(Declarations, EntryCallbacksAfterConstruction) {
  // Percent parameters read a bare number as percent, every other one in its own unit.
  EXPECT_DOUBLE_EQ(P[520].StringToValue("50"), 0.5);
  EXPECT_DOUBLE_EQ(P[556].StringToValue("50"), 0.5);
  EXPECT_DOUBLE_EQ(P[527].StringToValue("50"), 1.0);  // LoopAmt: 50 clamped
  EXPECT_DOUBLE_EQ(P[700].StringToValue("50"), 50.0);
  // The parameter counts in milliseconds, so half a second is stored as 500.
  EXPECT_NEAR(P[3].StringToValue("0.5 s"), 500.0, 1e-9);
  for (int i = 0; i < P.table->size(); ++i) ASSERT_TRUE(P[i].GetTextEntryFunc()) << i;
}

TEST_F(Declarations, RetiredMarkNeedsTheExactPrefix) {
  EXPECT_EQ(P[12].GetFlags() & kRetiredFlags, kRetiredFlags);
  EXPECT_EQ(P[13].GetFlags() & kRetiredFlags, kRetiredFlags);
  // Marking a parameter retired adds to its flags and leaves the stepped flag of the enum in
  // place.
  EXPECT_EQ(P[13].GetFlags() & IParam::kFlagStepped, IParam::kFlagStepped);
  for (int idx : {14, 15, 16, 700}) EXPECT_EQ(P[idx].GetFlags() & kRetiredFlags, 0) << idx;
  // A retired enum with a single label spans 0..1 and shows 1 as a number.
  EXPECT_EQ(P[13].GetMax(), 1.0);
  EXPECT_EQ(shown(P[13], 1), "1");
}

}  // namespace
