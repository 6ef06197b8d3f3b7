/*
 * Checks how values become text, first with the formatters called directly, then with displays
 * attached to parameters. Some attached displays look up a second parameter through the table each
 * time they format, so the same value can read differently after that one changes. Wave slot names
 * also depend on a library registered for the whole process, which a test has to take out again
 * when it is done.
 */
#include <gtest/gtest.h>

#include <string>

#include "ParamFixture.h"
#include "params/Display.h"
#include "params/Labels.h"

using iplug::IParam;
using paramtest::shown;

namespace {

using Plain = void (*)(double, std::string&);

std::string call(Plain f, double v) {
  std::string s;
  f(v, s);
  return s;
}

TEST(PlainDisplays, Table) {
  struct Case {
    Plain f;
    double v;
    const char* text;
  };
  // The form is picked from the unrounded value: 9999 ms is still below 10 s and prints "10.00 s",
  // while 10000 prints "10.0 s". Volume follows 40*log10(v/7), so 7 is 0 dB and 10 gives 6.2. Tiny
  // negative results such as volume 6.9999 must read "+0.0" and not "-0.0".
  const Case cases[] = {
      // Times switch from ms to s at 10 ms, and to fewer decimals at 1 s and 10 s.
      {&vxdisplay::time, 5, "5.00 ms"},     {&vxdisplay::time, 0, "0.00 ms"},
      {&vxdisplay::time, 10, "0.010 s"},    {&vxdisplay::time, 250, "0.250 s"},
      {&vxdisplay::time, 999, "0.999 s"},   {&vxdisplay::time, 1000, "1.00 s"},
      {&vxdisplay::time, 2000, "2.00 s"},   {&vxdisplay::time, 9999, "10.00 s"},
      {&vxdisplay::time, 10000, "10.0 s"},  {&vxdisplay::time, -0.001, "0.00 ms"},
      {&vxdisplay::volumeDb, 0, "-inf dB"}, {&vxdisplay::volumeDb, -1, "-inf dB"},
      {&vxdisplay::volumeDb, 7, "+0.0 dB"}, {&vxdisplay::volumeDb, 10, "+6.2 dB"},
      {&vxdisplay::volumeDb, 0.0001, "-193.8 dB"}, {&vxdisplay::volumeDb, 6.9999, "+0.0 dB"},
      {&vxdisplay::signedPercent, 0.5, "+50%"}, {&vxdisplay::signedPercent, -1, "-100%"},
      {&vxdisplay::signedPercent, -0.001, "+0%"},
      {&vxdisplay::midGainDb, 0.5, "-4.0 dB"}, {&vxdisplay::midGainDb, 1, "+0.0 dB"},
      {&vxdisplay::percent, 0.7, "70.0 %"},  {&vxdisplay::percent, 1, "100.0 %"},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.f, c.v), c.text) << c.v;
}

TEST(PlainDisplays, SolfeggioAndPhiQ) {
  std::string s;
  struct Cut {
    double v;
    int lock;
    const char* text;
  };
  // Lock value 5 is 528 Hz; octaves of it, limited to 20..20000 Hz.
  for (const Cut& c : {Cut{1000, 5, "1056"}, Cut{700, 5, "528"}, Cut{30, 5, "33"}, Cut{20000, 5, "16896"},
                       Cut{20, 5, "20"}, Cut{1000, 6, "1278"}, Cut{20000, 9, "15408"}, Cut{1000.4, 0, "1000"},
                       Cut{1000.4, 10, "1000"}}) {
    vxdisplay::solfeggioCutoff(c.v, c.lock, s);
    EXPECT_EQ(s, c.text) << c.v << " lock " << c.lock;
  }

  struct Res {
    double v;
    int ladder;
    const char* text;
  };
  // Ladder 1 gives powers of 1.618, with 0.5 giving its square, 2.618. Ladder 2 moves in steps:
  // 0.5 reads 2 and 0.54 already 3. Values 0 and 3 show the plain number.
  for (const Res& r : {Res{0.5, 1, "Q 2.618"}, Res{0, 1, "Q 1.000"}, Res{0.5, 0, "0.50"},
                       Res{0.5, 2, "Q 2.000"}, Res{0.54, 2, "Q 3.000"}, Res{1, 2, "Q 10.000"}, Res{0.5, 3, "0.50"}}) {
    vxdisplay::phiQ(r.v, r.ladder, s);
    EXPECT_EQ(s, r.text) << r.v << " ladder " << r.ladder;
  }
}

// Displays that depend on another parameter read its live value through the table.
TEST(DependentDisplays, FollowTheOtherParameter) {
  paramtest::ParamList P;
  P[1477].InitBool("Macro 1 Bipolar", false);
  P[458].InitEnum("Solfeggio Lock", 0, 10);
  P[463].InitEnum("Phi Q Ladder", 0, {"Off", "Phi", "Fib"});
  // The display is handed over before the switch is turned on, so it must look the switch up when
  // it formats. Otherwise the second round of checks below would still see the plain form.
  P[46].InitDouble("Energy", 0, 0, 1, 0.01, "", 0, "", IParam::ShapeLinear(), IParam::kUnitCustom,
                   vxdisplay::macroValue(*P.table, 0));
  P[22].InitDouble("Filter Cutoff", 20000, 20, 20000, 1, "Hz", 0, "", IParam::ShapeExp(),
                   IParam::kUnitCustom, vxdisplay::solfeggioCutoff(*P.table));
  P[23].InitDouble("Filter Res", 0, 0, 1, 0.01, "", 0, "", IParam::ShapeLinear(), IParam::kUnitCustom,
                   vxdisplay::phiQ(*P.table));

  EXPECT_EQ(shown(P[46], 0.25), "0.25");
  EXPECT_EQ(shown(P[22], 1000), "1000");
  EXPECT_EQ(shown(P[23], 0.5), "0.50");
  P[1477].Set(1);
  P[458].Set(5);
  P[463].Set(1);
  // Bipolar maps 0..1 to -1..+1: 2 * 0.25 - 1 is -0.50, and the middle is 0.
  EXPECT_EQ(shown(P[46], 0.25), "-0.50");
  EXPECT_EQ(shown(P[46], 0.5), "+0.00");
  EXPECT_EQ(shown(P[22], 1000), "1056");
  EXPECT_EQ(shown(P[23], 0.5), "Q 2.618");

  // A table without the switch (too small) shows the plain form instead of crashing.
  paramtest::ParamList small(50);
  small[46].InitDouble("Energy", 0, 0, 1, 0.01, "", 0, "", IParam::ShapeLinear(), IParam::kUnitCustom,
                       vxdisplay::macroValue(*small.table, 0));
  EXPECT_EQ(shown(small[46], 0.25), "0.25");
}

// Entries 0 to 39 belong to the library, so slots 75 and 150 lie beyond it.
int fakeCount() { return 40; }
// Entry 12 is longer than a display text, with "→" (3 bytes) across the limit.
const std::string kLongEntry = std::string(30, 'W') + "\xE2\x86\x92" + "Tail";
std::string fakeName(int i) {
  if (i == 11) return {};
  if (i == 12) return kLongEntry;
  return "Lib " + std::to_string(i);
}

TEST(WaveSlotName, LibraryThenRegisteredTextThenSlotNumber) {
  paramtest::ParamList P(2);
  P[1].InitEnum("Waveform", 0, vxparams::kWaveNames);
  // The second call widens the range to 2047, and the checks below require that the enum type and
  // its 80 texts survive it. The order matters, as the texts have to be there first.
  P[1].InitInt("Waveform", 70, 0, 2047);
  P[1].SetDisplayFunc(vxdisplay::waveSlotName(P[1]));
  EXPECT_EQ(P[1].Type(), IParam::kTypeEnum);
  EXPECT_EQ(P[1].GetMax(), 2047);
  EXPECT_EQ(P[1].NDisplayTexts(), 80);

  // No library registered: the built-in names.
  EXPECT_EQ(shown(P[1], 70), "Genesis");
  // Slot 100 lies past the 80 registered texts and falls back to its number.
  EXPECT_EQ(shown(P[1], 100), "Slot 100");

  vxdisplay::setWaveLibraryNames({&fakeCount, &fakeName});
  EXPECT_EQ(shown(P[1], 10), "Lib 10");
  EXPECT_EQ(shown(P[1], 11), "FMBright");  // empty library name
  EXPECT_EQ(shown(P[1], 12), std::string(30, 'W'));  // clipped before the cut sequence
  EXPECT_EQ(shown(P[1], 75), "Slot 75");
  EXPECT_EQ(shown(P[1], 150), "Slot 150");
  // The library is shared by all displays in the process. Without this reset, later tests would
  // show "Lib" names. The checks above are EXPECTs, which do not leave the test early, so this
  // line is reached.
  vxdisplay::setWaveLibraryNames({});
}

}  // namespace
