// The whole parameter set as the instrument declares it: counts and invariants
// over all 1,532 records, then spot checks drawn from every group.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../ParamFixture.h"
#include "framework/plugin/IParam.h"
#include "params/ParamSet.h"
#include "params/tables/Rows.h"

namespace {

using iplug::IParam;
using vxparams::kNumParams;
using vxparams::ParamTable;

// With 1,532 indexes this leaves 1,361 live parameters. CountsNamesAndRetiredMarks checks both
// numbers, so retiring one parameter means raising this by one.
constexpr int kNumRetired = 171;
// Both bits together mark a retired slot. The test masks the flags with this value and compares
// the result with the same value, so a slot carrying just one of the two fails.
constexpr int kRetiredFlags = IParam::kFlagCannotAutomate | IParam::kFlagRetired;

using Records = paramtest::ParamList;
using paramtest::shown;

// Declared exactly as the instrument does while it is built.
Records& declared() {
  // Built on the first call and kept for the whole run, so the tests calling declared() share one
  // set and must leave it as they found it. A Set() here would break the check that values start
  // at their defaults, depending on test order. A test that changes a value builds its own
  // Records, as MacroDisplayFollowsItsBipolarSwitch does.
  static Records* r = [] {
    auto* rec = new Records;
    vxparams::declareAll(*rec->table);
    vxparams::finishDeclarations(*rec->table);
    return rec;
  }();
  return *r;
}

// Compares the first eight bytes alone, so "Reserved" and "Reserved (ex Detune)" both count as
// retired. A live parameter whose name began this way would be counted with them and fail for its
// missing flags.
bool retiredName(const char* name) { return std::strncmp(name, "Reserved", 8) == 0; }

// ---------------------------------------------------------------- whole set

TEST(ParamSet, EveryIndexDeclaredOnceByExactlyOneGroup) {
  using namespace vxparams::tables;
  using Group = void (*)(ParamTable&);
  // A new group function has to be added here as well as to the declarations. Until it is, the
  // indexes it declares have no owner and are reported one by one below.
  const Group groups[] = {declareAmplifier,  declareOscillators,   declareFilters,        declareEnvelopes,
                          declareLfos,       declareModulation,    declareEffectsRouting, declareDynamics,
                          declareEq,         declareDistortion,    declareReverbDelay,    declareModulationEffects,
                          declareGranularAndFilterFx, declareSampler, declareArpeggiators, declareAudioInput,
                          declareRetired};
  // One tally per index: 1 is right, 0 means no group declares it, 2 or more means that groups
  // overlap.
  std::vector<int> owners(kNumParams, 0);
  for (Group g : groups) {
    // Each group writes into fresh records, so a type other than kTypeNone can come from that
    // group alone. With one set shared by the loop, an index declared by the first group would be
    // counted again for each of the groups after it.
    Records r;
    g(*r.table);
    for (int i = 0; i < kNumParams; ++i)
      if (r[i].Type() != IParam::kTypeNone) ++owners[static_cast<std::size_t>(i)];
  }
  // Checked after all groups have run, and with EXPECT, so one run lists every gap and overlap.
  for (int i = 0; i < kNumParams; ++i) EXPECT_EQ(owners[static_cast<std::size_t>(i)], 1) << "index " << i;
}

TEST(ParamSet, CountsNamesAndRetiredMarks) {
  Records& r = declared();
  int retired = 0;
  std::set<std::string> liveNames;
  for (int i = 0; i < kNumParams; ++i) {
    const IParam& p = r[i];
    // An undeclared index ends the test here, because its name and flags would say nothing and the
    // totals at the end could not match.
    ASSERT_NE(p.Type(), IParam::kTypeNone) << "index " << i;
    ASSERT_GT(std::strlen(p.GetName()), 0u) << "index " << i;
    EXPECT_LE(std::strlen(p.GetName()), static_cast<std::size_t>(IParam::kMaxNameLen)) << i;
    if (retiredName(p.GetName())) {
      ++retired;
      EXPECT_EQ(p.GetFlags() & kRetiredFlags, kRetiredFlags) << "index " << i;
    } else {
      EXPECT_EQ(p.GetFlags() & IParam::kFlagRetired, 0) << "index " << i;
      // insert() reports false in second when the name is already in the set. Retired names stay
      // out of this check because they do repeat: indexes 39 and 1271 are both plain "Reserved".
      EXPECT_TRUE(liveNames.insert(p.GetName()).second) << "duplicate name " << p.GetName() << " at " << i;
    }
  }
  // The two totals pin the split from both sides. A live name changed to start with "Reserved"
  // gives 172 here and 1,360 below, so both lines fail.
  EXPECT_EQ(retired, kNumRetired);
  EXPECT_EQ(static_cast<int>(liveNames.size()), kNumParams - kNumRetired);
}

TEST(ParamSet, DefaultsInsideRangesAndValuesStartThere) {
  Records& r = declared();
  for (int i = 0; i < kNumParams; ++i) {
    const IParam& p = r[i];
    // The comparison is strict, so a range of a single value is refused as well. A retired enum
    // with one label passes because its range is 0..1, as at index 39.
    EXPECT_LT(p.GetMin(), p.GetMax()) << "index " << i;
    EXPECT_GE(p.GetDefault(), p.GetMin()) << "index " << i << " " << p.GetName();
    EXPECT_LE(p.GetDefault(), p.GetMax()) << "index " << i << " " << p.GetName();
    EXPECT_DOUBLE_EQ(p.Value(), p.GetDefault()) << "index " << i << " " << p.GetName();
    // An exponential curve works on the ratio of maximum to minimum: 20..20000 Hz is a ratio of
    // 1000, while a minimum of 0 gives no ratio at all. Controls that must reach 0 use a power
    // curve instead, such as "Tremolo Onset Attack" with 0..4000.
    if (p.GetShape().kind == IParam::Shape::kExp) {
      EXPECT_GT(p.GetMin(), 0.0) << "exponential shape needs a positive minimum, index " << i;
    }
    // A default off the step grid would move the first time the value is snapped.
    if (p.GetStepped()) {
      EXPECT_DOUBLE_EQ(p.Constrain(p.GetDefault()), p.GetDefault()) << "index " << i;
    }
  }
}

TEST(ParamSet, EnumAndBoolTextsMatchTheirKinds) {
  Records& r = declared();
  for (int i = 0; i < kNumParams; ++i) {
    const IParam& p = r[i];
    if (p.Type() == IParam::kTypeBool) {
      ASSERT_EQ(p.NDisplayTexts(), 2) << i;
      EXPECT_STREQ(p.GetDisplayText(0.0), "off") << i;
      EXPECT_STREQ(p.GetDisplayText(1.0), "on") << i;
    }
    if (p.Type() != IParam::kTypeEnum) continue;
    EXPECT_STREQ(p.GetLabel(), "") << i;
    // Texts are registered for 0, 1, 2, ... in order, and the default has one.
    for (int k = 0; k < p.NDisplayTexts(); ++k) {
      // Starts at a value that matches no k, so a call that leaves v untouched fails the
      // comparison below.
      double v = -1;
      ASSERT_NE(p.GetDisplayTextAtIdx(k, &v), nullptr);
      EXPECT_EQ(v, k) << "index " << i;
    }
    EXPECT_NE(p.GetDisplayText(p.GetDefault()), nullptr) << "enum default without a label, index " << i;
    // One text per value, except the wave selectors (80 names over 2048 slots) and
    // the single-label retired enums, whose range is raised to 0..1.
    const int values = static_cast<int>(p.GetMax()) + 1;
    // The count of values is the maximum plus one, which holds for enums starting at 0: "Chord
    // Type" runs 0..19 and needs 20 texts. A wave selector ends at 2047, giving 2048, and is let
    // through with its 80 names; index 39 has one text for two values and is let through by the
    // second test.
    if (values == 2048 || p.NDisplayTexts() == 1) continue;
    EXPECT_EQ(p.NDisplayTexts(), values) << "index " << i << " " << p.GetName();
  }
}

// ---------------------------------------------------------------- spot checks

enum Shape { kLin, kPow2, kPow3, kExp, kNone };

// One expected record, written out by hand and compared field by field in
// SpotChecksFromEveryGroup. The numbers are compared exactly, so they must be written in the
// precision the declaration uses.
struct Spot {
  int index;
  const char* name;
  IParam::EParamType type;
  double min, max, def, step;
  const char* label;
  // kNone for every type but double, since shapeOf() reports no shape for ints, enums and bools.
  Shape shape;
  int texts;          // registered display texts
  // The text after the parameter's display has run, which may differ from the stored number:
  // "Volume" holds 7 and shows "+0.0 dB", "Attack" holds 13 and shows "0.013 s".
  const char* shown;  // display of the default
};

constexpr IParam::EParamType kD = IParam::kTypeDouble;
constexpr IParam::EParamType kI = IParam::kTypeInt;
constexpr IParam::EParamType kE = IParam::kTypeEnum;
constexpr IParam::EParamType kB = IParam::kTypeBool;
// 0.01f widened to double is slightly below 0.01, and the spot checks compare minimums with
// EXPECT_EQ. A plain 0.01 in the LFO rows would therefore fail, although their step is the plain
// double 0.01.
constexpr double kF32Hundredth = static_cast<double>(0.01f);

// The order of the rows is free, since each is looked up by its own index. Text counts follow the
// range in the usual enum, as in "OSC1 Key Hi" with 0..127 and 128 texts; bools have 2, and ints
// and doubles have 0.
const Spot kSpots[] = {
    // amplifier, voice and tuning
    {2, "Volume", kD, 0, 10, 7, 0.1, "", kLin, 0, "+0.0 dB"},
    {11, "Octave", kI, -2, 2, 0, 1, "oct", kNone, 0, "0"},
    {217, "Max Voices", kI, 1, 32, 32, 1, "", kNone, 0, "32"},
    {870, "Voice Override", kE, 0, 1, 1, 1, "", kNone, 2, "Steal"},
    {1373, "Chord Type", kE, 0, 19, 0, 1, "", kNone, 20, "Off"},
    // oscillators
    {1, "Waveform", kE, 0, 2047, 70, 1, "", kNone, 80, "Genesis"},
    {67, "OSC3 Wave", kE, 0, 2047, 0, 1, "", kNone, 80, "Sine"},
    {59, "OSC1 Phase", kD, 0, 360, 0, 1, "°", kLin, 0, "0"},
    {66, "OSC1 Level", kD, 0, 10, 7, 0.1, "", kLin, 0, "7.0"},
    {758, "OSC2 Sync→OSC1", kB, 0, 1, 0, 1, "", kNone, 2, "off"},
    {787, "O1 Uni Stack", kE, 0, 10, 10, 1, "", kNone, 11, "Master"},
    {1201, "OSC 1 View 3D", kB, 0, 1, 0, 1, "", kNone, 2, "off"},
    {1423, "OSC1 Sub Pitch", kE, 0, 15, 0, 1, "", kNone, 16, "-1 Oct"},
    {1437, "OSC3 Key Lo", kE, 0, 127, 0, 1, "", kNone, 128, "C-1"},
    {1438, "OSC1 Key Hi", kE, 0, 127, 127, 1, "", kNone, 128, "G9"},
    {1502, "OSC3 EQ Mid-Hi", kD, 1000, 16000, 2500, 1, "Hz", kExp, 0, "2500"},
    // filters
    {22, "Filter Cutoff", kD, 20, 20000, 20000, 1, "Hz", kExp, 0, "20000"},
    {23, "Filter Res", kD, 0, 1, 0, 0.01, "", kLin, 0, "0.00"},
    {178, "Filter Keytrack", kD, -1, 1, 0, 0.01, "", kLin, 0, "+0%"},
    {337, "F3 Model", kE, 0, 24, 0, 1, "", kNone, 25, "SVF"},
    {910, "F2 Comb FB", kD, 0, 0.99, 0.7, 0.01, "", kLin, 0, "0.70"},
    {1012, "Comb Polarity", kE, 0, 1, 0, 1, "", kNone, 2, "Pos +"},
    {1324, "F1 Env Dec Pow", kD, -1, 1, 0.1, 0.01, "", kLin, 0, "0.10"},
    // envelopes
    {3, "Attack", kD, 0.5, 30000, 13, 1, "", kPow3, 0, "0.013 s"},
    {5, "Sustain", kD, 0, 100, 61.8, 0.1, "%", kLin, 0, "61.8"},
    {520, "Env4 Sustain", kD, 0, 1, 0.7, 0.01, "", kLin, 0, "70.0 %"},
    {551, "Env6 Attack", kD, 0.5, 5000, 5, 1, "", kPow3, 0, "5.00 ms"},
    {563, "Env6 Sync", kE, 0, 31, 0, 1, "", kNone, 32, "Free"},
    {941, "ENV6 Polarity", kE, 0, 1, 0, 1, "", kNone, 2, "Unipolar"},
    // LFOs
    {28, "LFO Rate", kD, kF32Hundredth, 50, 0.5, 0.01, "Hz", kExp, 0, "0.50"},
    {1255, "LFO8 Rate", kD, kF32Hundredth, 50, 0.5, 0.01, "Hz", kExp, 0, "0.50"},
    {1217, "LFO5 Sync", kE, 0, 31, 0, 1, "", kNone, 32, "Free"},
    {1320, "LFO8 WT End", kD, 0, 1, 1, 0.0001, "", kLin, 0, "1.0000"},
    // modulation
    {46, "Energy", kD, 0, 1, 0, 0.01, "", kLin, 0, "0.00"},
    {1073, "RAND2 Mode", kE, 0, 5, 1, 1, "", kNone, 6, "S&H"},
    {1075, "RAND2 Rate", kD, 0.01, 40, 1.4, 0.01, "Hz", kExp, 0, "1.40"},
    {1169, "RAND4 Sync", kE, 0, 33, 0, 1, "", kNone, 34, "Free"},
    // effects
    {182, "Comp Ratio", kE, 0, 18, 0, 1, "", kNone, 19, "4:1"},
    {578, "Comp Mid Ratio", kD, 1, 20, 4, 0.1, ":1", kLin, 0, "4.0"},
    {632, "EQ B6 Type", kE, 0, 7, 3, 1, "", kNone, 8, "LP"},
    {641, "EQ B7 Freq", kD, 20, 20000, 10000, 1, "Hz", kExp, 0, "10000"},
    {657, "Rev Mid Gain", kD, 0.5, 1, 1, 0.01, "", kLin, 0, "+0.0 dB"},
    {1282, "Flanger Center", kD, 0.5, 80, 3.14159, 0.01, "ms", kLin, 0, "3.14"},
    {1292, "Rev Mod Rate", kD, 0.004, 8, 0.25, 0.001, "Hz", kExp, 0, "0.250"},
    {1376, "Chorus Onset Curve", kD, -1, 1, 0, 0.01, "", kLin, 0, "0.00"},
    {1413, "Tremolo Onset Attack", kD, 0, 4000, 0, 1, "", kPow3, 0, "0.00 ms"},
    {1459, "Rotary Hi Shape", kE, 0, 5, 0, 1, "", kNone, 6, "Sine"},
    {1461, "Rotary Mid Rate", kD, 0.05, 20, 1.4, 0.01, "Hz", kExp, 0, "1.40"},
    {1465, "Rotary Hi Depth", kD, 0, 100, 80, 0.1, "%", kLin, 0, "80.0"},
    {1467, "Rotary Mid Delay", kD, 0, 2000, 0, 1, "ms", kPow3, 0, "0"},
    // sampler
    {302, "Samp Fine", kD, -100, 100, -1, 0.1, "ct", kLin, 0, "-1.0"},
    {371, "Samp AT → Vol", kD, 0, 1, 1, 0.01, "", kLin, 0, "1.00"},
    {808, "Samp Section", kI, 0, 1023, 0, 1, "", kNone, 0, "0"},
    {945, "Mic Tree", kD, -96, 12, -96, 0.1, "dB", kLin, 0, "-96.0"},
    {1118, "Samp Disk Stream", kB, 0, 1, 1, 1, "", kNone, 2, "on"},
    // arpeggiators
    {44, "Arp Rate", kE, 0, 14, 2, 1, "", kNone, 15, "1/8"},
    {1415, "Arp Start Delay", kD, 0, 4000, 0, 1, "", kPow3, 0, "0.00 ms"},
    {1433, "Arp 2 Chord Shape", kE, 0, 18, 0, 1, "", kNone, 19, "Single"},
    {1517, "Arp Tempo", kD, 40, 240, 120, 0.1, "BPM", kLin, 0, "120.0"},
    {1527, "Arp X-Morph B", kE, 0, 15, 1, 1, "", kNone, 16, "2"},
    {1529, "Arp X-Morph Length", kE, 0, 7, 2, 1, "", kNone, 8, "1"},
    // audio input
    {737, "YIN Voiced Gate", kD, 0, 0.2, 0.005, 0.001, "", kLin, 0, "0.005"},
    {745, "LPC Carrier", kE, 0, 2, 2, 1, "", kNone, 3, "Buzz"},
    // retired slots
    {12, "Reserved (ex Detune)", kD, 0, 100, 0, 0.1, "ct", kLin, 0, "0.0"},
    {39, "Reserved", kE, 0, 1, 0, 1, "", kNone, 1, "Off"},
    {272, "Reserved (ex Gate Release)", kD, 20, 500, 80, 1, "ms", kLin, 0, "80"},
    {434, "Reserved (Morph A/B)", kD, 0, 1, 0, 0.001, "", kLin, 0, "0.000"},
    {749, "Reserved (ex Test RNG Seed)", kI, 0, 65535, 0, 1, "", kNone, 0, "0"},
    {1271, "Reserved", kB, 0, 1, 0, 1, "", kNone, 2, "off"},
};

// Brings a parameter's type and curve down to the one value the spot rows, the table file and the
// digest compare. The type is tested first, so whatever curve a non-double carries is ignored.
Shape shapeOf(const IParam& p) {
  if (p.Type() != IParam::kTypeDouble) return kNone;
  switch (p.GetShape().kind) {
    case IParam::Shape::kExp: return kExp;
    // An exponent of exactly 3.0 gives kPow3 and every other one gives kPow2, so an exponent of
    // 2.5 would still pass as kPow2 here. The digest test tells them apart, as it hashes the
    // exponent itself.
    case IParam::Shape::kPowCurve: return p.GetShape().exponent == 3.0 ? kPow3 : kPow2;
    case IParam::Shape::kLinear: break;
  }
  return kLin;
}

TEST(ParamSet, SpotChecksFromEveryGroup) {
  Records& r = declared();
  for (const Spot& s : kSpots) {
    // Adds the index to every failure inside the loop body; without it a failed comparison would
    // not tell which row it came from.
    SCOPED_TRACE(testing::Message() << "index " << s.index);
    const IParam& p = r[s.index];
    EXPECT_STREQ(p.GetName(), s.name);
    EXPECT_EQ(p.Type(), s.type);
    EXPECT_EQ(p.GetMin(), s.min);
    EXPECT_EQ(p.GetMax(), s.max);
    EXPECT_EQ(p.GetDefault(), s.def);
    EXPECT_EQ(p.GetStep(), s.step);
    EXPECT_STREQ(p.GetLabel(), s.label);
    EXPECT_EQ(shapeOf(p), s.shape);
    EXPECT_EQ(p.NDisplayTexts(), s.texts);
    EXPECT_EQ(shown(p, p.GetDefault()), s.shown);
  }
}

// Every row as the editor shows it, read from a table kept beside the tests
// (tests/data/params/parameter_rows.tsv): index, name, kind, min, max,
// default, step, unit label after construction ("-" for none), shape,
// display callback ("-" for the framework's own display), then the display
// texts of the values 0, 1, 2, ... A name, range, unit or label that drifts
// anywhere in the 1,532 rows shows here by its index.
struct Row {
  // Stays outside the valid range until the row is read, so an unfilled row would be stopped by
  // the bounds check before it is used as an index.
  int index = -1;
  std::string name, kind;
  double min = 0, max = 0, def = 0, step = 0;
  std::string unit, shape, display;
  // The position is the value the text belongs to. Empty for a parameter without registered texts.
  std::vector<std::string> texts;
};

// Returns an empty list when no folder is known or the file cannot be opened. The caller requires
// 1,532 rows, so a missing table is a failure and not a silent pass.
std::vector<Row> tableRows() {
  const char* data = std::getenv("CORVALITH_TEST_DATA");
#ifdef CORVALITH_TEST_DATA_DIR
  // The environment variable wins, and the folder set at build time is the fallback. A variable
  // that is set but empty counts as not set.
  if (!data || !*data) data = CORVALITH_TEST_DATA_DIR;
#endif
  std::vector<Row> rows;
  if (!data) return rows;
  std::ifstream in(std::string(data) + "/params/parameter_rows.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    // getline() keeps an empty cell between two tabs but yields nothing after a final tab. A row
    // without display texts therefore needs its "-" in the tenth cell: left empty, it would have
    // nine cells and be skipped.
    for (std::string cell; std::getline(ss, cell, '\t');) f.push_back(cell);
    // Short lines are passed over without a message, but a parameter row lost this way shows in
    // the row count. The check also guards f[0] to f[9] and the begin() + 10 below.
    if (f.size() < 10) continue;
    Row r;
    // stoi() throws when the cell does not start with a number, so a heading line with ten or more
    // cells would end the test. strtod() below gives 0 instead, which then shows as a wrong range.
    r.index = std::stoi(f[0]);
    r.name = f[1];
    r.kind = f[2];
    r.min = std::strtod(f[3].c_str(), nullptr);
    r.max = std::strtod(f[4].c_str(), nullptr);
    r.def = std::strtod(f[5].c_str(), nullptr);
    r.step = std::strtod(f[6].c_str(), nullptr);
    r.unit = f[7] == "-" ? "" : f[7];
    r.shape = f[8];
    r.display = f[9];
    // A row of exactly ten cells gives an empty range here and so no texts.
    r.texts.assign(f.begin() + 10, f.end());
    rows.push_back(std::move(r));
  }
  return rows;
}

const char* kindName(IParam::EParamType t) {
  switch (t) {
    case IParam::kTypeBool: return "bool";
    case IParam::kTypeInt: return "int";
    case IParam::kTypeEnum: return "enum";
    case IParam::kTypeDouble: return "double";
    case IParam::kTypeNone: break;
  }
  return "none";
}

const char* shapeName(const IParam& p) {
  switch (shapeOf(p)) {
    case kLin: return "lin";
    case kPow2: return "pow2";
    case kPow3: return "pow3";
    case kExp: return "exp";
    case kNone: break;
  }
  return "-";
}

// Ranges written as decimals meet values the declarations pass in single
// precision (the LFO rates' 0.01f): equal to float precision.
bool sameNumber(double want, double got) {
  // The tolerance is 1e-7 for numbers up to 1 and grows with larger ones. 0.01 against 0.01f
  // differs by about 2e-10 and passes; for 20000 the allowance is 0.002, so a range off by one
  // step of 1 still fails.
  return want == got || std::abs(want - got) <= 1e-7 * std::max(1.0, std::abs(want));
}

TEST(ParamSet, EveryRowAsTheTableWritesIt) {
  const std::vector<Row> rows = tableRows();
  ASSERT_EQ(static_cast<int>(rows.size()), kNumParams);
  Records& r = declared();
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "index " << row.index << " " << row.name);
    // The index comes from a file, so both bounds are asserted before it reaches the records.
    ASSERT_GE(row.index, 0);
    ASSERT_LT(row.index, kNumParams);
    const IParam& p = r[row.index];
    EXPECT_EQ(p.GetName(), row.name);
    EXPECT_STREQ(kindName(p.Type()), row.kind.c_str());
    EXPECT_PRED2(sameNumber, row.min, p.GetMin());
    EXPECT_PRED2(sameNumber, row.max, p.GetMax());
    EXPECT_PRED2(sameNumber, row.def, p.GetDefault());
    EXPECT_PRED2(sameNumber, row.step, p.GetStep());
    EXPECT_EQ(p.GetLabel(), row.unit);
    EXPECT_STREQ(shapeName(p), row.shape.c_str());
    // Tells whether a display callback is set, not which one; the texts in the spot checks tell
    // more about what it shows.
    EXPECT_EQ(static_cast<bool>(p.GetDisplayFunc()), row.display != "-");
    // Stops here on a different count, because the loop below uses the parameter's count to index
    // the row's texts.
    ASSERT_EQ(p.NDisplayTexts(), static_cast<int>(row.texts.size()));
    for (int k = 0; k < p.NDisplayTexts(); ++k) {
      double v = -1;
      EXPECT_EQ(p.GetDisplayTextAtIdx(k, &v), row.texts[static_cast<std::size_t>(k)]) << "text " << k;
      EXPECT_EQ(v, k);
    }
    // Without a callback of its own, an enum or bool shows the label of its default.
    if (row.display == "-" && !row.texts.empty() && row.def < static_cast<double>(row.texts.size())) {
      // The default serves as the position in the texts, and the condition above keeps it inside
      // them: "Arp Rate" has default 2 and so shows its third text, "1/8".
      EXPECT_EQ(shown(p, row.def), row.texts[static_cast<std::size_t>(row.def)]);
    }
  }
}

TEST(ParamSet, WaveSelectorsKeepTheirNamesAboveTheEnumRange) {
  Records& r = declared();
  for (int idx : {1, 60, 67}) {
    const IParam& p = r[idx];
    EXPECT_EQ(p.Type(), IParam::kTypeEnum);
    EXPECT_TRUE(p.GetStepped());
    ASSERT_TRUE(p.GetDisplayFunc());
    // 75 lies among the 80 registered values 0..79, while 150 and 2047 lie above them. The slots
    // must read alike on both sides of that border.
    EXPECT_EQ(shown(p, 75), "Slot 75");
    EXPECT_EQ(shown(p, 150), "Slot 150");  // no registered text: formatted from the slot
    EXPECT_EQ(shown(p, 2047), "Slot 2047");
  }
}

TEST(ParamSet, EnumsDeclaredByCountCarryTheirTexts) {
  Records& r = declared();
  struct Text {
    int index;
    double value;
    const char* text;
  };
  // The note rows count twelve to an octave from "C-1" at 0: 60 is five octaves up, "C4", and 127
  // is ten octaves and seven semitones up, "G9". Index 39 has a text for 0 alone, so its value 1
  // comes out as the bare number.
  const Text texts[] = {
      {1435, 60, "C4"},    {1435, 1, "C#-1"},   {1440, 127, "G9"},          {1424, 1, "-2 Oct"},
      {1425, 10, "0 st"},  {1423, 15, "+1 Oct"}, {1076, 8, "Note (Global)"}, {1168, 33, "1/64T"},
      {1373, 19, "Min 6"}, {1217, 8, "1/4D"},   {39, 1, "1"},
  };
  for (const Text& t : texts) EXPECT_EQ(shown(r[t.index], t.value), t.text) << "index " << t.index;
}

TEST(ParamSet, LongestNameIsStoredWhole) {
  const IParam& p = declared()[750];
  EXPECT_STREQ(p.GetName(), "Reserved (ex Test Freeze Analog)");
  // The length is in bytes without the closing zero, so storage for this name needs 33. A buffer
  // of 32 would cut off the last bracket.
  EXPECT_EQ(std::strlen(p.GetName()), 32u);
}

TEST(ParamSet, NonAsciiNamesAndLabelsKeepTheirBytes) {
  Records& r = declared();
  // The expected bytes are written as escapes, so they do not depend on the encoding of the
  // source. The arrow takes three bytes in UTF-8, and it counts as three towards the name limit,
  // which is measured with strlen().
  EXPECT_STREQ(r[1152].GetName(), "OSC1\xE2\x86\x92Transient");
  EXPECT_STREQ(r[963].GetName(), "AT \xE2\x86\x92 Filter");
  EXPECT_STREQ(r[59].GetLabel(), "\xC2\xB0");
  EXPECT_EQ(shown(r[177], 12), "\xCF\x86");            // filter model "φ"
  // The literal is split because a hex escape takes every hex digit that follows: "\x978" would be
  // read as one escape and the 8 would be lost from the text.
  EXPECT_EQ(shown(r[431], 1), "\xC3\x97" "8 Bar");     // envelope sync "×8 Bar"
}

TEST(ParamSet, MacroDisplayFollowsItsBipolarSwitch) {
  // A set of its own, since the switch is changed below and the shared one must keep its defaults.
  Records r;
  vxparams::declareAll(*r.table);
  vxparams::finishDeclarations(*r.table);
  const int space = 47, spaceBipolar = 1478;
  EXPECT_EQ(shown(r[space], 0.25), "0.25");
  r[spaceBipolar].Set(1);
  // With the switch on, 0..1 is shown as -1..1: 0.25 * 2 - 1 is -0.50. The record at 47 is not
  // touched in between, so its display has to follow the other parameter's value.
  EXPECT_EQ(shown(r[space], 0.25), "-0.50");
  EXPECT_EQ(shown(r[space - 1], 0.25), "0.25");  // "Energy" has its own switch
}

// Saved states, presets and a host's automation hold parameters by index
// and by their place in their range: a name, range, default, step, shape or
// text changed anywhere in the tables changes what every stored file plays.
// The digest of all 1,532 records moves only when such a change is meant
// (then every reader of old files is checked and the digest renewed).
TEST(ParamSet, TheWholeTableIsAsStoredFilesExpectIt) {
  Records& r = declared();
  // A 64-bit FNV-1a hash: each byte is XORed in, then the sum is multiplied. The overflow is
  // intended and wraps, as unsigned arithmetic does.
  std::uint64_t h = 14695981039346656037ull;
  const auto mix = [&h](const std::string& s) {
    // Read as unsigned char, since a signed char would turn bytes above 127, such as those of the
    // arrows, into negative numbers and make the digest differ between platforms.
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    // Closes each string with a byte that does not occur in UTF-8, so moving a letter from the end
    // of a name to the start of its label changes the digest.
    h = (h ^ 0xFFu) * 1099511628211ull;
  };
  for (int i = 0; i < kNumParams; ++i) {
    const IParam& p = r[i];
    char numbers[160];
    // 17 significant digits tell any two different doubles apart, so even a change in the last bit
    // moves the digest. Type, flags and shape enter as their numbers: reordering the Shape enum in
    // this file or renumbering a flag changes the result although no parameter changed.
    std::snprintf(numbers, sizeof numbers, "%d %d %.17g %.17g %.17g %.17g %d %d %.17g", i, static_cast<int>(p.Type()),
                  p.GetMin(), p.GetMax(), p.GetDefault(), p.GetStep(), p.GetFlags(), static_cast<int>(shapeOf(p)),
                  p.GetShape().exponent);
    mix(numbers);
    mix(p.GetName());
    mix(p.GetLabel());
    for (int t = 0; t < p.NDisplayTexts(); ++t) {
      double v = 0.0;
      mix(p.GetDisplayTextAtIdx(t, &v));
      mix(std::to_string(v));
    }
  }
  // On a mismatch the message gives the new digest in hex, ready to be entered once the change is
  // known to be meant.
  EXPECT_EQ(h, 0x9683be577506b8ffull) << "got 0x" << std::hex << h;
}

}  // namespace
