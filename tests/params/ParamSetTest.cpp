/*
 * Runs the checks on the complete parameter set as it is really declared: the oscillator map it
 * yields, which display sits on which index, and whether typed text and shown text agree. The set
 * is built once and shared by the tests, which only format and parse and leave its values alone. A
 * test that called Set would pass its change on to those after it. The last two tests sweep many
 * values and entries, to catch disagreements that the hand-picked rows miss.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ParamFixture.h"
#include "params/OscParamMap.h"
#include "params/ParamSet.h"

using iplug::IParam;
using paramtest::shown;
using vxparams::Triple;

namespace {

// The whole declared set, built once as the instrument builds it.
class DeclaredSet : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    set = new paramtest::ParamList();
    // Declaring has to come before finishing, which works on the parameters it finds in the table.
    vxparams::declareAll(*set->table);
    vxparams::finishDeclarations(*set->table);
  }
  static void TearDownTestSuite() {
    delete set;
    // Leaves no dangling pointer should the suite be set up again.
    set = nullptr;
  }
  static paramtest::ParamList* set;
};
// A static data member declared in the class still needs this one definition outside it.
paramtest::ParamList* DeclaredSet::set = nullptr;

TEST_F(DeclaredSet, OscillatorMapFindsEveryCommonSetting) {
  // The rows are sorted by the lowest index in each triple, not by oscillator 1: {214, 20, 21}
  // precedes {37, 64, 71} because of its 20. A new setting common to all three oscillators needs a
  // row at that place, or the comparison below fails.
  const std::vector<Triple> expected = {
      {1, 60, 67}, {27, 18, 19}, {214, 20, 21}, {37, 64, 71}, {59, 65, 72}, {66, 61, 68}, {275, 62, 69},
      {276, 63, 70}, {116, 118, 120}, {117, 119, 121}, {211, 212, 213}, {242, 243, 244}, {267, 268, 269},
      {282, 283, 284}, {285, 286, 287}, {327, 328, 329}, {330, 331, 332}, {342, 343, 344}, {383, 384, 385},
      {386, 387, 388}, {389, 390, 391}, {392, 393, 394}, {395, 396, 397}, {484, 485, 486}, {508, 510, 512},
      {509, 511, 513}, {755, 756, 757}, {760, 761, 762}, {763, 766, 769}, {764, 767, 770}, {765, 768, 771},
      {772, 775, 778}, {773, 776, 779}, {774, 777, 780}, {782, 784, 786}, {787, 788, 789}, {850, 851, 852},
      {853, 854, 855}, {856, 857, 858}, {859, 860, 861}, {862, 863, 864}, {871, 884, 897}, {872, 885, 898},
      {873, 886, 899}, {874, 887, 900}, {876, 889, 902}, {877, 890, 903}, {878, 891, 904}, {879, 892, 905},
      {880, 893, 906}, {881, 894, 907}, {882, 895, 908}, {883, 896, 909}, {1015, 1016, 1017},
      {1018, 1019, 1020}, {1021, 1022, 1023}, {1024, 1025, 1026}, {1027, 1028, 1029}, {1030, 1031, 1032},
      {1033, 1034, 1035}, {1036, 1037, 1038}, {1039, 1040, 1041}, {1042, 1043, 1044}, {1045, 1046, 1047},
      {1048, 1049, 1050}, {1051, 1052, 1053}, {1054, 1055, 1056}, {1057, 1058, 1059}, {1060, 1061, 1062},
      {1063, 1064, 1065}, {1066, 1067, 1068}, {1069, 1070, 1071}, {1084, 1085, 1086}, {1087, 1088, 1089},
      {1090, 1091, 1092}, {1101, 1102, 1103}, {1114, 1115, 1116}, {1152, 1155, 1158}, {1153, 1156, 1159},
      {1154, 1157, 1160}, {1179, 1180, 1181}, {1209, 1210, 1211}, {1293, 1294, 1295}, {1299, 1301, 1303},
      {1300, 1302, 1304}, {1337, 1338, 1339}, {1405, 1406, 1407}, {1423, 1424, 1425}, {1426, 1427, 1428},
      {1429, 1430, 1431}, {1435, 1436, 1437}, {1438, 1439, 1440}, {1443, 1444, 1445}, {1446, 1447, 1448},
      {1449, 1450, 1451}, {1472, 1473, 1474}, {1485, 1486, 1487}, {1488, 1489, 1490}, {1491, 1492, 1493},
      {1494, 1495, 1496}, {1497, 1498, 1499}, {1500, 1501, 1502},
  };
  vxparams::VxOscPrmMap m;
  // With no parameter mapped to a destination, the build adds no row to the constant ones and
  // finds no mismatch, as the last two checks demand.
  vxparams::vxBuildOscPrmMap_(m, *set->table, [](int) { return 0; });
  EXPECT_EQ(m.prm, expected);
  EXPECT_EQ(m.sync, (Triple{-1, 758, 759}));
  EXPECT_EQ(m.dst.size(), static_cast<std::size_t>(vxparams::kNumOscModDst));
  EXPECT_EQ(m.mismatches, 0);
}

TEST_F(DeclaredSet, CallbacksAttachedWhereTheyBelong) {
  // The list's index operator is not const, so code holding this const reference goes through
  // records instead.
  const paramtest::ParamList& P = *set;
  struct Case {
    int idx;
    double value;
    const char* text;
  };
  for (const Case& c : {Case{2, 0, "-inf dB"}, Case{2, 7, "+0.0 dB"}, Case{3, 5, "5.00 ms"}, Case{32, 250, "0.250 s"},
                        Case{1416, 2000, "2.00 s"}, Case{520, 0.7, "70.0 %"}, Case{178, 0.5, "+50%"},
                        Case{657, 0.5, "-4.0 dB"}, Case{1, 100, "Slot 100"}, Case{1, 70, "Genesis"}}) {
    EXPECT_EQ(shown(*P.records[static_cast<std::size_t>(c.idx)], c.value), c.text) << c.idx;
  }
  // These displays write the unit themselves, so a label left in place would name it a second
  // time.
  for (int idx : {3, 4, 6, 26, 516, 1374, 1413}) EXPECT_STREQ(P.records[static_cast<std::size_t>(idx)]->GetLabel(), "") << idx;
}

// The displays attached from index lists reach exactly their parameters: a probe
// value that only that display formats so is shown by those indices and no other,
// with the unit label cleared. Rotary band delays and onset curves must stay plain.
TEST_F(DeclaredSet, ListAttachedDisplaysReachExactlyTheirParameters) {
  // Both ends are included, so run(76, 79) gives four indices.
  auto run = [](int a, int b) {
    std::vector<int> v;
    for (int i = a; i <= b; ++i) v.push_back(i);
    return v;
  };
  std::set<int> time = {3,   4,   6,   26,  32,  73,  74,  81,  88,  180, 181, 186, 188, 229, 265,
                        521, 538, 555, 1412, 1413, 1415, 1416};
  for (const auto& r : {run(76, 79), run(83, 86), run(516, 519), run(533, 536), run(550, 553)})
    time.insert(r.begin(), r.end());
  // Takes two of every three indices: 1374 and 1375, then 1377 and 1378, up to 1395 and 1396. The
  // third of each group keeps its plain display, as does 1414, which the list above skips.
  for (int first = 1374; first <= 1395; first += 3) time.insert({first, first + 1});
  // 22 single indices, 20 from the five runs and 16 from the pairs make 58. A duplicate or a slip
  // in the lists would change the total.
  ASSERT_EQ(time.size(), 58u);

  struct Probe {
    const char* what;
    double value;
    const char* text;
    std::set<int> indices;
  };
  const Probe probes[] = {
      {"time", 5, "5.00 ms", time},
      {"percent", 0.5, "50.0 %", {520, 522, 537, 539, 554, 556}},
      {"signed percent", 0.5, "+50%", {178, 324, 339}},
  };
  const paramtest::ParamList& P = *set;
  for (const Probe& probe : probes) {
    for (int i = 0; i < vxparams::kNumParams; ++i) {
      const IParam& p = *P.records[static_cast<std::size_t>(i)];
      const bool expected = probe.indices.count(i) > 0;
      // Compares two truth values, so it fails both when a listed parameter lacks the display and
      // when an unlisted one has it.
      EXPECT_EQ(shown(p, probe.value) == probe.text, expected) << probe.what << " display, index " << i;
      if (expected) {
        EXPECT_STREQ(p.GetLabel(), "") << probe.what << " label, index " << i;
      }
    }
  }
}

TEST_F(DeclaredSet, TypedEntriesOnRealRows) {
  auto enter = [](int idx, const char* text) { return (*set)[idx].StringToValue(text); };
  EXPECT_DOUBLE_EQ(enter(2, "-inf dB"), 0.0);
  // The entry matches the label "6", whose position in the list is 2. The stored value is the
  // position and not the number typed.
  EXPECT_DOUBLE_EQ(enter(197, "6"), 2.0);
  EXPECT_DOUBLE_EQ(enter(520, "70"), 0.7);
  // A bare number is always percent here, even one that looks like a fraction, so 0.7 means 0.7 %
  // and becomes 0.007.
  EXPECT_DOUBLE_EQ(enter(520, "0.7"), 0.007);
  // The comma is read as a decimal point and the result is in milliseconds, the parameter's own
  // unit.
  EXPECT_NEAR(enter(3, "0,25 sec"), 250.0, 0.5);
}

// Every parameter reads back what it shows: typing a displayed text gives a value
// that shows the same text. Catches parser and display disagreements anywhere in the set.
TEST_F(DeclaredSet, EveryDisplayReadsBack) {
  paramtest::ParamList& P = *set;
  int failures = 0;
  // Stops after about 20 failures to keep the report readable. The count is only tested between
  // parameters, so it can reach 24.
  for (int i = 0; i < vxparams::kNumParams && failures < 20; ++i) {
    const IParam& p = P[i];
    for (double n : {0.0, 0.13, 0.5, 0.77, 1.0}) {
      std::string text;
      // n is a position from 0 to 1 across the range, which the true argument says. The parsed
      // value further down is a real one and is formatted with false.
      p.GetDisplay(n, true, text);
      const double v = p.StringToValue(text.c_str());
      std::string back;
      p.GetDisplay(v, false, back);
      // The texts are compared and not the values, because a display rounds: several values share
      // one text, and typing it can only bring back one of them.
      if (back != text) {
        ++failures;
        ADD_FAILURE() << i << " \"" << p.GetName() << "\" shows \"" << text << "\" but reads back as " << v
                      << " shown \"" << back << "\"";
      }
    }
  }
}

// Every prefix and every one-byte change of awkward entries, on parameters of every
// kind: an entry never crashes and always yields a value inside the range.
TEST_F(DeclaredSet, MangledEntriesStayInRange) {
  const char* seeds[] = {"-inf dB", "0,25 sec", "1e-3 kHz", "+1.5E+2 %", "ΦPow", " ON ", "Slot 100", "250ms"};
  const int params[] = {1, 2, 3, 22, 23, 46, 177, 197, 520, 1076};
  // The last byte opens a two-byte UTF-8 character. Put in front of an ASCII letter, it gives the
  // parser a broken sequence.
  const char flips[] = {'\0', ' ', '-', '+', '.', ',', 'e', '9', '%', '\xCE'};
  paramtest::ParamList& P = *set;
  for (const char* seed : seeds) {
    const std::string base(seed);
    std::vector<std::string> inputs;
    // Runs from the empty text to the whole seed. Cutting by bytes also splits the two-byte "Φ" in
    // half.
    for (std::size_t n = 0; n <= base.size(); ++n) inputs.push_back(base.substr(0, n));
    for (std::size_t i = 0; i < base.size(); ++i)
      for (char f : flips) {
        std::string m = base;
        m[i] = f;
        inputs.push_back(m.c_str());  // a NUL ends the text there
      }
    // A seed of 7 bytes such as "-inf dB" gives 8 prefixes and 70 changed copies, each tried on
    // all ten parameters.
    for (const std::string& in : inputs)
      for (int idx : params) {
        const IParam& p = P[idx];
        const double v = p.StringToValue(in.c_str());
        // Written as two positive comparisons, so that NaN fails as well: every comparison with it
        // is false. A test for v being outside the range would let it through.
        ASSERT_TRUE(v >= p.GetMin() && v <= p.GetMax()) << idx << " \"" << in << "\" -> " << v;
      }
  }
}

}  // namespace
