// Formula wavetables: the forgiving language's precedence, implicit
// multiplication, functions and refusals, and the frames it makes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "wavetable/Formula.h"

namespace {

// Returns the limited sample, not the raw value of the expression. The default fpos of 0.3 is what
// the "F" row of the table expects.
float at(const std::string& f, float x = 0.7f, float fpos = 0.3f) { return FormulaParser::evaluate(f, x, fpos); }

// The rows pin rules that differ from usual algebra. Unary minus and implicit multiplication bind
// tighter than ^, so "-x^2" is x * x and "2x^2" is (2x)^2. A function without parentheses takes
// the whole rest: "sin x*2" is sin(2x). Text that cannot continue the expression is dropped, so
// "2pi" is 2, and an unknown name such as "Pi" or "SIN" gives 0.
TEST(Formula, PrecedenceAndImplicitMultiplication) {
  const float x = 0.7f;
  struct Case {
    const char* formula;
    float expected;
  } cases[] = {
      {"-x^2", x * x},           {"2^3^2", 10.0f},        {"2x^2", 4 * x * x},       {"2^-1", 0.5f},
      {"-2^2", 4.0f},            {"1/0", 0.0f},           {"1/(x-x)", 0.0f},         {"0/0", 0.0f},
      {"sqrt(-1)", 0.0f},        {"log(0)", -10.0f},      {"pow(-1, 0.5)", 10.0f},   {"2pi", 2.0f},
      {"Sin(x)", 0.0f},          {"SIN(x)", 0.0f},        {"X", x},                  {"PI", 3.14159274f},
      {"sin x*2", std::sin(2 * x)}, {"sin(x)*2", 2 * std::sin(x)}, {"2sin x + 1", 2 * std::sin(x + 1)},
      {"x f", x},                {"x(2)", x},             {"sin(x)cos(x)", std::sin(x)},
      {"(x + 1", x + 1},         {"x + 1)", x + 1},       {"pow(x 3)", x * x * x},   {"pow(x,3)", x * x * x},
      {"3(x+1)", 3 * (x + 1)},   {"1.5.2", 1.5f},         {"2e", 2.0f},              {"exp(100)", 10.0f},
      {"saw(0)", 1.0f},          {"sqr(1)", 1.0f},        {"tri(3.14159274)", 1.0f}, {"noise(x) - noise(x)", 0.0f}, {"1 - x", 1.0f - x},
      {"e", 2.71828175f},        {"E", 2.71828175f},      {"phi", 1.61803401f},      {"PHI", 1.61803401f},
      {"Pi", 0.0f},              {"F", 0.3f},             {"exp(1)", 2.71828175f},   {"exp(90) - exp(85)", 0.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(at(c.formula, x), c.expected, 1e-4f) << c.formula;
  // The sample is limited to -10..10; the expression itself is not.
  EXPECT_EQ(FormulaParser::Parser("2^3^2", 0, 0).parseExpr(), 64.0f);
  EXPECT_GE(at("noise(x)"), -1.0f);
  EXPECT_LE(at("noise(x)"), 1.0f);
  // A parser that recursed once per parenthesis without a bound could exhaust the stack here.
  // Comparing the result with itself also fails on NaN.
  EXPECT_EQ(at(std::string(100000, '(') + "x"), at(std::string(100000, '(') + "x")) << "deep nesting ends safely";
}

TEST(Formula, FramesAreNormalisedEachOnItsOwn) {
  int count = 0;
  // All frames come back in one vector, 512 samples each, so frame n starts at 512 * n; count
  // receives the number of frames made.
  std::vector<float> one = vxwt::formulaFrames("sin(x)", 1, count);
  ASSERT_EQ(count, 1);
  float peak = 0.0f;
  for (int i = 0; i < 512; ++i) {
    EXPECT_NEAR(one[static_cast<std::size_t>(i)], std::sin(2.0 * M_PI * i / 512.0), 1e-5) << i;
    peak = std::max(peak, std::fabs(one[static_cast<std::size_t>(i)]));
  }
  EXPECT_NEAR(peak, 1.0f, 1e-4f);
  for (float v : vxwt::formulaFrames("f", 1, count)) ASSERT_EQ(v, 0.0f) << "f is 0 in a single frame";
  std::vector<float> three = vxwt::formulaFrames("f", 3, count);
  EXPECT_EQ(three[0], 0.0f) << "a silent frame stays silent";
  // Over three frames f is 0, 0.5 and 1. Each frame is scaled by its peak with its mean left in;
  // removing the mean would turn these constant frames into silence.
  EXPECT_EQ(three[512], 1.0f) << "0.5 scaled to 1";
  EXPECT_EQ(three[1024 + 100], 1.0f);
  // Counts below 1 or above 256 all become 256, so a request for 0 or -5 gives a full table and
  // not a single frame.
  for (int frames : {0, -5, 300, 256}) {
    vxwt::formulaFrames("x", frames, count);
    EXPECT_EQ(count, 256) << frames;
  }
  vxwt::formulaFrames("x", 255, count);
  EXPECT_EQ(count, 255);
}

} // namespace

namespace {

// Nine significant digits identify a float exactly, and the test compares with EXPECT_EQ, so a
// change in the last bit of noise() shows.
constexpr float kNoiseAtHalf = -0.138329089f;
constexpr float kNoiseAtMinusQuarter = 0.987151623f;

// noise() has one value for every argument, also beyond the 64-bit integer
// range and for NaN, and arguments there still give different values.
TEST(Formula, NoiseIsDefinedForEveryArgument) {
  // 1e30 is far beyond 2^63, about 9.2e18. The product 1e38*1e38 overflows a float to infinity,
  // and infinity minus infinity, at index 4, is NaN. The checks after the loop pick values by
  // index, so the order matters.
  const char* far[] = {"noise(1e30)", "noise(-1e30)", "noise(3e30)", "noise(1e38*1e38)", "noise(1e38*1e38 - 1e38*1e38)",
                       "noise(-1e38*1e38)"};
  std::vector<float> values;
  for (const char* f : far) {
    const float v = at(f);
    // Both comparisons are false for NaN, so a NaN result fails here too.
    EXPECT_TRUE(v >= -1.0f && v <= 1.0f) << f << " gives " << v;
    EXPECT_EQ(v, at(f)) << f;
    values.push_back(v);
  }
  // Clamping large arguments to one integer limit would make 1e30 and 3e30 give the same value.
  EXPECT_NE(values[0], values[1]);
  EXPECT_NE(values[0], values[2]);
  EXPECT_EQ(values[4], at("noise(0)")) << "NaN seeds as 0 does";
  // Within the range the values are those a saved formula always had.
  EXPECT_EQ(at("noise(0.5)"), kNoiseAtHalf);
  EXPECT_EQ(at("noise(-0.25)"), kNoiseAtMinusQuarter);
}

} // namespace
