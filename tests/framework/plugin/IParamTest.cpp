/*
 * Declares iplug::IParam objects of several kinds and checks what they report, show and store. A
 * test sets up its parameters with Init calls, may add texts, flags or callbacks, then reads
 * values back through the display, normalizing or text-entry methods. Display checks mostly go
 * through shown(), and tables of cases pair an input with its expected result. No state passes
 * from one test to another, but within a test later checks often build on what earlier calls set.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "framework/plugin/IParam.h"

using iplug::IParam;

namespace {

// The false marks v as a plain value in the parameter's own range, not a normalized 0..1 position.
std::string shown(const IParam& p, double v) {
  std::string s;
  p.GetDisplay(v, false, s);
  return s;
}

TEST(IParamDeclare, KindsSetTypeRangeStepAndTexts) {
  IParam b, i, e, d;
  b.InitBool("Switch", true, "", 0, "", "off", "on");
  i.InitInt("Count", 3, 1, 16, "x");
  e.InitEnum("Mode", 1, {"A", "B", "C"});
  d.InitDouble("Time", 10, 0, 100, 0.5, "ms", 0, "", IParam::ShapePowCurve(2));

  EXPECT_EQ(b.Type(), IParam::kTypeBool);
  EXPECT_EQ(i.Type(), IParam::kTypeInt);
  EXPECT_EQ(e.Type(), IParam::kTypeEnum);
  EXPECT_EQ(d.Type(), IParam::kTypeDouble);
  for (const IParam* p : {&b, &i, &e}) {
    EXPECT_TRUE(p->GetStepped());
    EXPECT_EQ(p->GetStep(), 1.0);
  }
  EXPECT_FALSE(d.GetStepped());
  EXPECT_EQ(b.Value(), 1.0);
  // Three texts take the indices 0, 1 and 2, so the maximum is the count less one.
  EXPECT_EQ(e.GetMax(), 2.0);
  EXPECT_STREQ(e.GetLabel(), "");
  EXPECT_STREQ(i.GetLabel(), "x");
  EXPECT_EQ(shown(b, 0), "off");
  EXPECT_EQ(shown(e, 2), "C");
  double v = -1;
  EXPECT_STREQ(e.GetDisplayTextAtIdx(1, &v), "B");
  EXPECT_EQ(v, 1.0);
  EXPECT_EQ(e.GetDisplayTextAtIdx(3), nullptr);
  EXPECT_EQ(d.Unit(), IParam::kUnitCustom);
}

// A second Init replaces the range, default and value, but the kind and the texts of the first
// stay. So 1 still reads "Triangle", while 100, which has no text, falls back to its number.
TEST(IParamDeclare, RedeclarationKeepsTypeAndTexts) {
  IParam w;
  w.InitEnum("Waveform", 0, {"Sine", "Triangle"});
  w.InitInt("Waveform", 70, 0, 2047);
  EXPECT_EQ(w.Type(), IParam::kTypeEnum);
  EXPECT_EQ(w.GetMax(), 2047.0);
  EXPECT_EQ(w.GetDefault(), 70.0);
  EXPECT_EQ(w.Value(), 70.0);
  EXPECT_EQ(w.NDisplayTexts(), 2);
  EXPECT_EQ(shown(w, 1), "Triangle");
  EXPECT_EQ(shown(w, 100), "100");
}

// A range must span at least one step. One enum text alone would give 0..0, so the maximum becomes
// 0 + 1 and index 1, having no text, shows as a number; 5..5 with step 0.25 becomes 5..5.25.
TEST(IParamDeclare, MaxIsRaisedToMinPlusStep) {
  IParam off, d;
  off.InitEnum("Retired", 0, {"Off"});
  EXPECT_EQ(off.GetMax(), 1.0);
  EXPECT_EQ(shown(off, 1), "1");
  d.InitDouble("Flat", 5, 5, 5, 0.25);
  EXPECT_EQ(d.GetMax(), 5.25);
}

TEST(IParamDeclare, NamesAndTextsAreKeptWholeUpToTheirLimits) {
  IParam p;
  const char* longest = "Reserved (ex Test Freeze Analog)";
  ASSERT_EQ(std::strlen(longest), 32u);
  p.InitDouble(longest, 0, 0, 1, 0.01);
  EXPECT_STREQ(p.GetName(), longest);
  // Too long: cut at 32 bytes, never inside a UTF-8 sequence ("→" is 3 bytes).
  p.SetName("OSC1 Something Quite Long Here X→Y");
  EXPECT_STREQ(p.GetName(), "OSC1 Something Quite Long Here X");
  p.SetName("OSC1 Something Quite Long Here→Y");
  // "Here" ends at byte 30 and the arrow would take bytes 31 to 33, across the limit, so it is
  // dropped whole and the name ends up shorter than 32.
  EXPECT_STREQ(p.GetName(), "OSC1 Something Quite Long Here");
  p.SetDisplayText(0, "×1/64T and a long tail to cut off");
  // Display texts have a tighter limit than names: these 34 bytes, two of them for the
  // multiplication sign, are cut to 31.
  EXPECT_EQ(std::strlen(p.GetDisplayText(0)), 31u);
}

TEST(IParamDisplay, PrecisionFollowsTheStep) {
  struct Case {
    double step;
    int precision;
    double value;
    const char* text;
  };
  // The precision is the number of decimals the step needs: 0.25 needs two, and 1e-7 would need
  // seven but stops at six. Halves round away from zero when no decimals are shown (2.5 gives
  // "3"), but exact ties go to the even digit when there are some (0.125 gives "0.12").
  const Case cases[] = {
      {1, 0, 2.5, "3"},           {1, 0, -2.5, "-3"},         {2, 0, 7.4, "7"},
      {0.5, 1, 0.25, "0.2"},      {0.1, 1, 0.35, "0.3"},      {0.25, 2, 0.125, "0.12"},
      {0.01, 2, 1.0 / 3, "0.33"}, {0.001, 3, 0.5, "0.500"},   {0.0001, 4, 1, "1.0000"},
      {0.00001, 5, 0, "0.00000"}, {1e-7, 6, 0.1234567, "0.123457"}, {0.3, 1, 0.3, "0.3"},
      // A large step's rounding error grows with it and still counts as whole.
      {1234.56, 2, 2, "2.00"},
  };
  for (const Case& c : cases) {
    IParam p;
    p.InitDouble("P", 0, -10, 10, c.step);
    EXPECT_EQ(p.GetDisplayPrecision(), c.precision) << c.step;
    EXPECT_EQ(shown(p, c.value), c.text) << c.step << " " << c.value;
  }
  // A parameter never declared shows whole numbers, as its step of 1 says,
  // with no flag: automatable, continuous, shown as it is.
  IParam fresh;
  EXPECT_EQ(fresh.GetStep(), 1.0);
  EXPECT_EQ(fresh.GetDisplayPrecision(), 0);
  EXPECT_EQ(shown(fresh, 2), "2");
  EXPECT_TRUE(fresh.GetCanAutomate());
  EXPECT_FALSE(fresh.GetStepped());
  EXPECT_FALSE(fresh.GetNegateDisplay());
}

TEST(IParamDisplay, NeverShowsMinusZero) {
  IParam p0, p2;
  p0.InitDouble("P", 0, -10, 10, 1);
  p2.InitDouble("P", 0, -10, 10, 0.01);
  for (double v : {-0.0, -0.4, -1e-9}) EXPECT_EQ(shown(p0, v), "0") << v;
  for (double v : {-0.0, -0.004, -1e-12}) EXPECT_EQ(shown(p2, v), "0.00") << v;
  // The sign is dropped only when the rounded text is zero; -0.006 rounds to -0.01 and keeps it.
  EXPECT_EQ(shown(p2, -0.006), "-0.01");
  EXPECT_TRUE(iplug::IsNegativeZeroText("-0.00 ms"));
  EXPECT_FALSE(iplug::IsNegativeZeroText("-0.01"));
  EXPECT_FALSE(iplug::IsNegativeZeroText("-inf dB"));
}

TEST(IParamDisplay, CallbackTextsAndFlags) {
  IParam p;
  p.InitDouble("P", 0, -10, 10, 1);
  p.SetDisplayText(3, "three");
  EXPECT_EQ(shown(p, 3), "three");
  std::string s;
  // The last argument turns the display texts off, so 3 shows as a number although it has a text.
  p.GetDisplay(3, false, s, false);
  EXPECT_EQ(s, "3");
  p.AddFlags(IParam::kFlagSignDisplay);
  EXPECT_EQ(shown(p, 4), "+4");
  EXPECT_EQ(shown(p, 0), "0");
  // Flags add up: with both set, the value is negated first and the sign shown is that of the
  // result, so 4 gives "-4".
  p.AddFlags(IParam::kFlagNegateDisplay);
  EXPECT_EQ(shown(p, 4), "-4");
  // The callback receives the value before negation, and its result wins over the text "three" set
  // for 3.
  p.SetDisplayFunc([](double v, std::string& out) { out = "v=" + std::to_string(static_cast<int>(v)); });
  EXPECT_EQ(shown(p, 3), "v=3");  // the callback's text alone
  p.Set(5);
  p.SetLabel("ms");
  p.GetDisplayWithLabel(s);
  EXPECT_EQ(s, "v=5 ms");
}

TEST(IParamShape, RoundTripsAndCurves) {
  struct Case {
    IParam::Shape shape;
    double min, max;
  };
  const Case cases[] = {
      {IParam::ShapeLinear(), -24, 24},      {IParam::ShapePowCurve(2), 0, 2000},
      {IParam::ShapePowCurve(3), 0.5, 5000}, {IParam::ShapeExp(), 20, 20000},
      {IParam::ShapeExp(), 0.1, 16},
  };
  for (const Case& c : cases) {
    IParam p;
    p.InitDouble("P", c.min, c.min, c.max, 0.001, "", 0, "", c.shape);
    // A step of 1/16 is exact in binary, so the loop reaches 1.0 itself and tests the top of the
    // range.
    for (double n = 0; n <= 1.0; n += 0.0625) {
      const double v = c.min + (c.max - c.min) * n * n;  // spread over the range
      EXPECT_NEAR(p.FromNormalized(p.ToNormalized(v)), v, 1e-12 * std::max(1.0, std::fabs(v)))
          << c.shape.kind << " " << v;
    }
    EXPECT_NEAR(p.FromNormalized(0), c.min, 1e-12 * c.max);
    EXPECT_NEAR(p.FromNormalized(1), c.max, 1e-12 * c.max);
  }
  IParam pow2, ex;
  pow2.InitDouble("P", 0, 0, 100, 0.001, "", 0, "", IParam::ShapePowCurve(2));
  ex.InitDouble("P", 20, 20, 20000, 1, "", 0, "", IParam::ShapeExp());
  // Half way along a power curve of 2 is 0.5 * 0.5 = 0.25 of the range 0..100.
  EXPECT_DOUBLE_EQ(pow2.FromNormalized(0.5), 25.0);
  // The middle of an exponential range is the geometric mean of its ends, here about 632.
  EXPECT_NEAR(ex.ToNormalized(std::sqrt(20.0 * 20000.0)), 0.5, 1e-12);
  // Values outside the range map to the ends, never outside 0..1.
  EXPECT_EQ(pow2.ToNormalized(-5), 0.0);
  // Zero has no logarithm, so it has to be brought to the minimum of 20 first.
  EXPECT_EQ(ex.ToNormalized(0), 0.0);
  EXPECT_EQ(ex.ToNormalized(1e9), 1.0);
  EXPECT_NEAR(ex.FromNormalized(2), 20000.0, 1e-9);
}

TEST(IParamValue, SnapAndClamp) {
  IParam stepped, free;
  stepped.InitInt("I", 0, -5, 5);
  free.InitDouble("D", 0, 0, 1, 0.01);
  struct Case {
    double in, out;
  };
  // Halves snap away from zero on both sides, and 9 and -9 are clamped to the ends of -5..5.
  for (const Case& c : {Case{2.4, 2}, Case{2.5, 3}, Case{-2.5, -3}, Case{9, 5}, Case{-9, -5}}) {
    stepped.Set(c.in);
    EXPECT_EQ(stepped.Value(), c.out) << c.in;
  }
  free.Set(0.123);
  EXPECT_EQ(free.Value(), 0.123);  // continuous values are not snapped
  free.Set(NAN);
  EXPECT_EQ(free.Value(), 0.0);  // a NaN never enters: the default instead
  free.SetNormalized(0.5);
  EXPECT_EQ(free.GetNormalized(), 0.5);
}

TEST(IParamValue, StringToValueFallbacks) {
  IParam d, e, b;
  d.InitDouble("D", 0, -10, 10, 0.5);
  // The default is 1, so an answer of 0 below shows that unknown text does not fall back to the
  // default.
  e.InitEnum("E", 1, {"Lo", "Hi"});
  b.InitBool("B", false);
  struct Case {
    const IParam* p;
    const char* text;
    double value;
  };
  // Texts must match exactly, including case, and an enum does not read "1" as an index. A
  // continuous parameter reads a number and clamps it without snapping: 3.3 stays although the
  // step is 0.5.
  const Case noCallback[] = {
      {&d, "3.3", 3.3},  {&d, " +2", 2},    {&d, "99", 10},  {&d, "abc", 0}, {&d, "", 0},
      {&e, "Hi", 1},     {&e, "hi", 0},     {&e, "1", 0},    {&b, "on", 1},  {&b, "ON", 0},
  };
  for (const Case& c : noCallback) EXPECT_DOUBLE_EQ(c.p->StringToValue(c.text), c.value) << c.text;
  double v = -1;
  EXPECT_TRUE(e.MapDisplayText("Hi", &v));
  EXPECT_EQ(v, 1.0);
  v = -1;
  EXPECT_FALSE(e.MapDisplayText("hi", &v));
  EXPECT_FALSE(e.MapDisplayText(nullptr, &v));
  EXPECT_EQ(v, -1.0);

  // An accepting callback is snapped and clamped when stepped; a refusing one falls through.
  IParam s;
  s.InitInt("S", 0, 0, 8);
  s.SetDisplayText(7, "seven");
  s.SetTextEntryFunc([](const IParam&, const char* text, double& v) {
    // The comma operator stores the value in v first and then returns true.
    if (std::strcmp(text, "big") == 0) return v = 1e6, true;
    if (std::strcmp(text, "half") == 0) return v = 2.5, true;
    return false;
  });
  EXPECT_EQ(s.StringToValue("big"), 8.0);
  EXPECT_EQ(s.StringToValue("half"), 3.0);
  EXPECT_EQ(s.StringToValue("seven"), 7.0);
  EXPECT_EQ(s.StringToValue("6"), 6.0);
  // The callback passes its text straight to strcmp, so a null must be dealt with before the
  // callback is reached.
  EXPECT_EQ(s.StringToValue(nullptr), 0.0);
}

}  // namespace

TEST(IParamValue, OnlyChangedValuesCountOnTheAttachedCounter) {
  // Declared before the parameters so that it is destroyed after them and outlives their
  // attachment.
  std::atomic<std::uint64_t> changes{0};
  IParam d, i;
  d.InitDouble("D", 0.5, 0, 1, 0.01);
  i.InitInt("I", 2, 0, 4);
  d.AttachChangeCounter(&changes);
  i.AttachChangeCounter(&changes);
  struct Case {
    IParam* p;
    double set;
    std::uint64_t count;
  };
  // The counts are running totals over both parameters, so the order of the steps matters. What
  // counts is the value after snapping and clamping, compared with the stored one: the NaN adds
  // one because it replaces 0.75 with the default 0.5.
  const Case steps[] = {
      {&d, 0.5, 0},  // the stored value again
      {&d, 0.75, 1}, {&i, 3, 2},
      {&i, 3.2, 2},  // snapped back onto the stored 3
      {&i, 9, 3},    // clamped onto 4, a new value
      {&i, 7, 3},    // clamped onto the stored 4
      {&d, NAN, 4},  // a NaN stores the default
  };
  for (const Case& c : steps) {
    c.p->Set(c.set);
    EXPECT_EQ(changes.load(), c.count) << c.set;
  }
}
