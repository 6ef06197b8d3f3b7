#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

#include "ParamFixture.h"
#include "params/Display.h"
#include "params/Labels.h"
#include "params/ParamSet.h"
#include "params/Parse.h"

using iplug::IParam;
using paramtest::shown;

namespace {

TEST(LowerTrim, TrimsControlSpaceAndFoldsAsciiOnly) {
  EXPECT_EQ(vxparse::lowerTrim(" \t\r\n MiX ÄB\v\f"), "mix Äb");
  EXPECT_EQ(vxparse::lowerTrim(nullptr), "");
  EXPECT_EQ(vxparse::lowerTrim("ΦPow"), "Φpow");
}

TEST(ReadNum, Table) {
  struct Case {
    const char* text;
    bool ok;
    double value;
    int consumed;
  };
  const Case cases[] = {
      {"250", true, 250, 3},        {"-1.5x", true, -1.5, 4},     {"+5", true, 5, 2},
      {".25sn", true, 0.25, 3},     {"0,25 sec", true, 0.25, 4},  {"1e3", true, 1000, 3},
      {"1E+2", true, 100, 4},       {"2e-1s", true, 0.2, 4},      {"1e", true, 1, 1},
      {"1e+", true, 1, 1},          {"1,234.5", true, 1, 1},      {"1,2,3", true, 1.2, 3},
      {"e3", false, 0, 0},          {"-e3", false, 0, 0},         {"-", false, 0, 0},
      {".", false, 0, 0},           {" 5", false, 0, 0},          {"+-5", false, 0, 0},
      {"1e999", false, 0, 0},       {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    double v = -99;
    const char* end = nullptr;
    EXPECT_EQ(vxparse::readNum(c.text, v, end), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    EXPECT_EQ(end - c.text, c.consumed) << c.text;
  }
}

TEST(ReadNum, StopsAfterSixtyFourCharacters) {
  const std::string digits64(64, '1');
  double v = 0;
  const char* end = nullptr;
  const std::string digits65 = digits64 + "1";
  ASSERT_TRUE(vxparse::readNum(digits65.c_str(), v, end));
  EXPECT_EQ(std::string(end), "1");
  EXPECT_TRUE(vxparse::canon(digits64.c_str()).ok);
  EXPECT_FALSE(vxparse::canon((digits64 + "1").c_str()).ok);
}

TEST(Canon, UnitsAndInfinities) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    bool ok;
    int unit;
    double value;
  };
  const Case cases[] = {
      {"250 ms", true, vxparse::kUnitTime, 0.25},    {"0.25 s", true, vxparse::kUnitTime, 0.25},
      {"0,25 sec", true, vxparse::kUnitTime, 0.25},  {".25sn", true, vxparse::kUnitTime, 0.25},
      {" 2.5 KHz ", true, vxparse::kUnitFreq, 2500}, {"440hz", true, vxparse::kUnitFreq, 440},
      {"-3 dB", true, vxparse::kUnitLevelDb, -3},    {"50 %", true, vxparse::kUnitPercent, 50},
      {"-inf dB", true, vxparse::kUnitLevelDb, -kInf}, {"+INF", true, vxparse::kUnitNone, kInf},
      {"inf", true, vxparse::kUnitNone, kInf},       {"42", true, vxparse::kUnitNone, 42},
      {"1,234.5 Hz", false, 0, 0},                   {"5 m", false, 0, 0},
      {"5 msec", false, 0, 0},                       {"-infinity", false, 0, 0},
      {"   ", false, 0, 0},                          {"ms", false, 0, 0},
      {"-inf ms", true, vxparse::kUnitTime, -kInf},  {"1e306 kHz", true, vxparse::kUnitFreq, kInf},
  };
  for (const Case& c : cases) {
    const vxparse::Canon r = vxparse::canon(c.text);
    EXPECT_EQ(r.ok, c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(r.unitClass, c.unit) << c.text;
    EXPECT_DOUBLE_EQ(r.value, c.value) << c.text;
  }
}

// A unit scales the decimal as written, so each pair is one double, bit for bit.
TEST(Canon, AScaledUnitReadsAsTheSameDecimalInTheBaseUnit) {
  const std::pair<const char*, const char*> pairs[] = {
      {"18 ms", "0.018 s"},    {"1150 ms", "1.15 s"},    {"4.1 ms", "0.0041 s"}, {"0.18 ms", "0.00018 s"},
      {"2.007 kHz", "2007 Hz"}, {"1,1 khz", "1100 hz"}, {"1.5e1 ms", "0.015 s"}, {"-4.1e-3 kHz", "-4.1 Hz"},
  };
  for (const auto& [scaled, base] : pairs) {
    const vxparse::Canon a = vxparse::canon(scaled), b = vxparse::canon(base);
    ASSERT_TRUE(a.ok && b.ok) << scaled;
    EXPECT_EQ(a.unitClass, b.unitClass) << scaled;
    EXPECT_EQ(a.value, b.value) << scaled << " " << a.value - b.value;
  }
}

// Parameters declared as the instrument declares them, with their callbacks.
class ParseParams : public ::testing::Test {
protected:
  static constexpr int kVolume = 2, kCutoff = 22, kBoolIdx = 30, kLevel = 31, kModel = 177,
                       kStages = 197, kWave = 1, kEnv4Attack = 517, kEnv4Sustain = 520,
                       kDescending = 700, kRatio = 701, kPan = 702, kFineTime = 703, kAmpAttack = 3,
                       kDivision = 704, kEvenEnds = 705;

  void SetUp() override {
    P[kVolume].InitDouble("Volume", 7, 0, 10, 0.1, "", 0, "", IParam::ShapeLinear(), IParam::kUnitCustom,
                          &vxdisplay::volumeDb);
    P[kCutoff].InitDouble("Filter Cutoff", 20000, 20, 20000, 1, "Hz", 0, "", IParam::ShapeExp());
    P[kBoolIdx].InitBool("Some Switch", false);
    P[kLevel].InitDouble("Level", 0.5, 0, 10000, 0.01);
    P[kModel].InitEnum("Filter Model", 0, vxparams::kFilterModelNames);
    P[kStages].InitEnum("Phaser Stages", 2, {"2", "4", "6", "8", "12", "24"});
    P[kWave].InitEnum("Waveform", 0, vxparams::kWaveNames);
    P[kWave].InitInt("Waveform", 70, 0, 2047);
    P[kEnv4Attack].InitDouble("Env4 Attack", 5, 0.5, 5000, 1, "ms", 0, "", IParam::ShapePowCurve(3));
    P[kEnv4Sustain].InitDouble("Env4 Sustain", 0.7, 0, 1, 0.01);
    // A display that falls as the value rises: 0..24 shown as 0..-24 dB.
    P[kDescending].InitDouble("Descending", 0, 0, 24, 0.1, "", 0, "", IParam::ShapeLinear(),
                              IParam::kUnitCustom, [](double v, std::string& out) {
                                char b[32];
                                std::snprintf(b, sizeof b, "%.1f dB", -v);
                                out = b;
                              });
    P[kRatio].InitDouble("Ratio", 4, 1, 20, 0.1, ":1");
    P[kPan].InitDouble("OSC1 Pan", 0, -1, 1, 0.01);
    P[kAmpAttack].InitDouble("Attack", 13, 0.5, 30000, 1, "", 0, "", IParam::ShapePowCurve(3));
    // A time shown in both units, fine enough to show hundredths of a millisecond.
    P[kFineTime].InitDouble("Fine Time", 5, 0.01, 5000, 0.01, "", 0, "", IParam::ShapePowCurve(3), IParam::kUnitCustom,
                            &vxdisplay::time);
    // A continuous parameter with numeric display texts: value 3 shows "16".
    P[kDivision].InitDouble("Division", 0, 0, 8, 1);
    P[kDivision].SetDisplayText(3, "16");
    P[kDivision].SetDisplayText(4, "8");
    // A display that reads the same at both ends: -12 dB at -1 and 1, 0 dB at 0.
    P[kEvenEnds].InitDouble("Even Ends", 0, -1, 1, 0.01, "", 0, "", IParam::ShapeLinear(), IParam::kUnitCustom,
                            [](double v, std::string& out) {
                              char b[32];
                              std::snprintf(b, sizeof b, "%.1f dB", -12.0 * std::fabs(v));
                              out = b;
                            });
    vxparams::finishDeclarations(*P.table);
  }

  double enter(int idx, const char* text) { return P[idx].StringToValue(text); }
  bool accepts(int idx, const char* text, double& v) {
    return P[idx].GetTextEntryFunc()(P[idx], text, v);
  }

  paramtest::ParamList P;
};

TEST_F(ParseParams, TimeWithEveryUnitSpellingMeansTheSameValue) {
  for (const char* text : {"250 ms", "0.25 s", "0,25 sec", ".25sn", "  250MS  "}) {
    const double v = enter(kEnv4Attack, text);
    EXPECT_NEAR(v, 250.0, 0.5) << text;
    EXPECT_EQ(shown(P[kEnv4Attack], v), "0.250 s") << text;
  }
  // A bare number is in the parameter's own unit (milliseconds here).
  EXPECT_DOUBLE_EQ(enter(kEnv4Attack, "250"), 250.0);
}

// A time typed in the other unit than the one shown lands on the value shown
// for it: "18 ms" and "0.018 s" are one reading, and so are "0.0041 s" and
// "4.10 ms", though none of these decimals has an exact binary value.
TEST_F(ParseParams, ATimeTypedInTheOtherUnitLandsOnTheShownValue) {
  const struct {
    int idx;
    const char* typed;
    const char* shows;
  } cases[] = {
      {kEnv4Attack, "18 ms", "0.018 s"},     {kEnv4Attack, "13ms", "0.013 s"},    {kEnv4Attack, "1150 ms", "1.15 s"},
      {kEnv4Attack, "1.5e1 ms", "0.015 s"},  {kFineTime, "0.0041 s", "4.10 ms"}, {kFineTime, "0,00018 sec", "0.18 ms"},
      {kFineTime, "4.1e-3 s", "4.10 ms"},    {kFineTime, "2.1 ms", "2.10 ms"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(P[c.idx], enter(c.idx, c.typed)), c.shows) << c.typed;
  // Every time the amplifier attack shows in seconds (from 10 ms on: 0.001 s,
  // then 0.01 s from 1 s, 0.1 s from 10 s) typed in milliseconds, and every
  // time the fine one shows in milliseconds (below 10 ms) typed in seconds.
  int missed = 0;
  const auto expectLands = [&](int idx, double value, const std::string& typed) {
    const std::string want = shown(P[idx], value);
    const std::string got = shown(P[idx], enter(idx, typed.c_str()));
    if (got != want && ++missed <= 3) ADD_FAILURE() << typed << " shows " << got << ", not " << want;
  };
  for (int ms = 10; ms <= 30000; ms += ms < 1000 ? 1 : ms < 10000 ? 10 : 100)
    expectLands(kAmpAttack, ms, std::to_string(ms) + " ms");
  for (int hundredths = 1; hundredths < 1000; ++hundredths) {
    char typed[32];
    std::snprintf(typed, sizeof typed, "%.5f s", hundredths / 100000.0);
    expectLands(kFineTime, hundredths / 100.0, typed);
  }
  EXPECT_EQ(missed, 0);
}

TEST_F(ParseParams, UnitOutsideTheDisplayedRangeGivesTheEnds) {
  EXPECT_DOUBLE_EQ(enter(kEnv4Attack, "100 s"), 5000.0);
  EXPECT_DOUBLE_EQ(enter(kEnv4Attack, "0.01 ms"), 0.5);
  EXPECT_DOUBLE_EQ(enter(kVolume, "-inf dB"), 0.0);
  EXPECT_DOUBLE_EQ(enter(kVolume, "+40 dB"), 10.0);
  // Falling display: the more negative the dB, the higher the value.
  EXPECT_DOUBLE_EQ(enter(kDescending, "-100 dB"), 24.0);
  EXPECT_DOUBLE_EQ(enter(kDescending, "5 dB"), 0.0);
  EXPECT_NEAR(enter(kDescending, "-6 dB"), 6.0, 1e-9);
}

TEST_F(ParseParams, SearchFindsTheShownValue) {
  for (const char* text : {"+0.0 dB", "-6.0 dB", "+6.2 dB"}) {
    const double v = enter(kVolume, text);
    EXPECT_EQ(shown(P[kVolume], v), text) << v;
  }
}

TEST_F(ParseParams, UnitNotShownByTheParameterIsRefused) {
  double v = -1;
  // Displays "2500" without a unit, so a unit cannot be matched.
  EXPECT_FALSE(accepts(kLevel, "2.5 kHz", v));
  EXPECT_FALSE(accepts(kVolume, "250 ms", v));
  EXPECT_FALSE(accepts(kCutoff, "2.5 kHz", v));  // the unit label is not part of the display
  EXPECT_FALSE(accepts(kCutoff, "1,234.5 Hz", v));
  EXPECT_EQ(v, -1);
  EXPECT_TRUE(accepts(kLevel, "2500", v));
  EXPECT_DOUBLE_EQ(v, 2500);
  // The fallback reads the leading number: "1,234.5 Hz" is refused by the parser, then read as 1.
  EXPECT_DOUBLE_EQ(enter(kCutoff, "1,234.5 Hz"), 20.0);
  EXPECT_DOUBLE_EQ(enter(kLevel, "abc"), 0.0);
}

TEST_F(ParseParams, SixtyFiveCharacterNumberIsRefused) {
  double v = -1;
  EXPECT_FALSE(accepts(kLevel, std::string(65, '1').c_str(), v));
  EXPECT_FALSE(accepts(kLevel, (std::string(64, '0') + "1").c_str(), v));
  EXPECT_TRUE(accepts(kLevel, (std::string(63, '0') + "1").c_str(), v));
  EXPECT_DOUBLE_EQ(v, 1.0);
}

TEST_F(ParseParams, SteppedKindsMatchTheirDisplays) {
  struct Case {
    int idx;
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {kBoolIdx, " ON ", true, 1},       {kBoolIdx, "off", true, 0},     {kBoolIdx, "1", false, 0},
      {kStages, "6", true, 2},           {kStages, "24", true, 5},       {kStages, "3", false, 0},
      {kModel, "svf2X", true, 5},        {kModel, "ΦPOW", true, 13},     {kModel, "φpow", false, 0},
      {kModel, " Phaser ", true, 24},    {kWave, "genesis", true, 70},   {kWave, "Slot 100", false, 0},
      {kWave, "100", true, 100},         {kModel, "", false, 0},
  };
  for (const Case& c : cases) {
    double v = -1;
    EXPECT_EQ(accepts(c.idx, c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  // A refused bool entry falls back to 0, an enum by its number through its displayed label.
  P[kBoolIdx].Set(1);
  EXPECT_EQ(enter(kBoolIdx, "1"), 0.0);
  EXPECT_EQ(enter(kStages, "12"), 4.0);
}

TEST_F(ParseParams, PercentEntryReadsBareNumbersAsPercent) {
  EXPECT_DOUBLE_EQ(enter(kEnv4Sustain, "70"), 0.7);
  EXPECT_DOUBLE_EQ(enter(kEnv4Sustain, "0.7"), 0.007);
  EXPECT_NEAR(enter(kEnv4Sustain, "70 %"), 0.7, 1e-9);
  EXPECT_EQ(shown(P[kEnv4Sustain], enter(kEnv4Sustain, "70 %")), "70.0 %");
  EXPECT_DOUBLE_EQ(enter(kEnv4Sustain, "250"), 1.0);
  double v = -1;
  EXPECT_FALSE(accepts(kEnv4Sustain, "loud", v));
}

// A pan, shown as a bare -1.00..1.00: a bare number stays in that scale (and
// clamps), a percent is read as the share of it the display shows.
TEST_F(ParseParams, APercentOnABareFractionReadsAsTheShareShown) {
  struct Case {
    int idx;
    const char* text;
    double value;
  };
  const Case cases[] = {
      {kPan, "-50%", -0.5}, {kPan, "25 %", 0.25}, {kPan, "-0.5", -0.5}, {kPan, "-50", -1.0}, {kPan, "150%", 1.0},
      {kEnv4Sustain, "40%", 0.4},
  };
  for (const Case& c : cases) EXPECT_NEAR(enter(c.idx, c.text), c.value, 1e-9) << c.text;
  EXPECT_EQ(shown(P[kPan], enter(kPan, "-50%")), "-0.50");
  // A wider scale shown bare keeps refusing a percent: its share is not what it shows.
  double v = -1;
  EXPECT_FALSE(accepts(kLevel, "50%", v));
}

// A bare number typed exactly as a display text (case and spaces included)
// takes that text's value; any other is a number in the parameter's unit.
TEST_F(ParseParams, ABareNumberThatIsADisplayTextTakesItsValue) {
  const struct {
    const char* typed;
    double value;
  } cases[] = {{"16", 3}, {"8", 4}, {"16 ", 16}, {"2", 2}};
  for (const auto& c : cases) {
    double v = -1;
    EXPECT_TRUE(accepts(kDivision, c.typed, v)) << c.typed;
    EXPECT_EQ(v, c.value) << c.typed;
  }
}

// Ends that read the same count as rising: below both gives the minimum,
// above both the maximum.
TEST_F(ParseParams, EvenEndsCountAsAscending) {
  EXPECT_DOUBLE_EQ(enter(kEvenEnds, "-20 dB"), -1.0);
  EXPECT_DOUBLE_EQ(enter(kEvenEnds, "+3 dB"), 1.0);
}

TEST_F(ParseParams, NegateFlagAppliesToBareNumbers) {
  P[kRatio].AddFlags(IParam::kFlagNegateDisplay);
  EXPECT_DOUBLE_EQ(enter(kRatio, "-5"), 5.0);
}

}  // namespace
