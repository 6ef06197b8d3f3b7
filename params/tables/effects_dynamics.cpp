// Compressor, limiter, gate and transient shaper.
#include <array>

#include "params/BlockDeclarers.h"
#include "params/Labels.h"
#include "params/tables/Rows.h"
#include "params/tables/SharedLabels.h"

namespace vxparams::tables {

namespace {

// The positions do not follow the size of the ratio. Values 0 to 4 read 4:1, 3:1, 6:1, 9:1 and
// 20:1; from 5 the list starts again at 1:1 and rises to 13:1 at 18. Going from value 4 to 5 thus
// jumps from 20:1 to 1:1. Sorting the list would change the ratio that each value selects,
// including the default 0, which is 4:1.
constexpr const char* kCompRatioLabels[] = {
    "4:1", "3:1", "6:1", "9:1", "20:1", "1:1", "1.07:1", "1.14:1", "1.23:1", "1.33:1", "1.45:1", "1.6:1",
    "1.78:1", "2:1", "2.3:1", "2.7:1", "5:1", "8:1", "13:1",
};
constexpr const char* kCompSacredLabels[] = {"Free", "Phi", "Phi2", "Pi", "Tesla", "Fib"};
constexpr const char* kCompDetectLabels[] = {"Peak", "RMS", "TPeak", "Power"};
constexpr const char* kCompTopologyLabels[] = {"Downward", "Parallel", "Upward", "Up+Down"};
constexpr const char* kCompVintageLabels[] = {"Clean", "Optical", "FET", "VCA"};
constexpr const char* kCompKeyLabels[] = {"Internal", "External SC"};
// Position 0 is "On", the reverse of kOffOn, so the default of 0 leaves each band on.
constexpr const char* kCompBandStateLabels[] = {"On", "Mute", "Solo"};
constexpr const char* kTransientLinkLabels[] = {"Stereo", "Dual Mono"};
// Shares positions 0 and 1 with kCompDetectLabels, which goes on to two further detectors.
constexpr const char* kGateDetectLabels[] = {"Peak", "RMS"};

// Indices 573 to 584 are left out between "Comp High State" and "Comp Mode"; kCompBands supplies
// them. Scales vary from row to row: "Lim Mix" runs from 0 to 1, but "Transient Mix" and "Gate
// Mix" from 0 to 100 percent. Signs vary too: "Comp Range" goes from -48 up to 0, while "Gate
// Range" is a positive amount of up to 80 dB.
constexpr Row kRows[] = {
    dbl(17, "Sacred Comp", 0, 1, 0, 0.01, "", kLin),
    dbl(179, "Comp Threshold", -80, 0, -18, 0.1, "dB", kLin),
    dbl(180, "Comp Attack", 0.1, 200, 21, 0.01, "", kPow3),
    dbl(181, "Comp Release", 1, 2000, 89, 0.1, "", kPow3),
    enm(182, "Comp Ratio", kCompRatioLabels, 0),
    dbl(183, "Comp Knee", 0, 1, 1, 0.01, "", kLin),
    enm(349, "Comp Sacred", kCompSacredLabels, 0),
    dbl(361, "Comp SC HP", 0, 500, 0, 1, "Hz", kPow2),
    enm(435, "Comp Detect", kCompDetectLabels, 0),
    toggle(436, "Comp AutoMakeup", true),
    dbl(437, "Comp Makeup", -30, 30, 0, 0.1, "dB", kLin),
    dbl(438, "Comp Lookahead", 0, 5, 0, 0.01, "ms", kLin),
    enm(453, "Comp Topology", kCompTopologyLabels, 0),
    dbl(459, "Lim Mix", 0, 1, 0, 0.01, "", kLin),
    dbl(460, "Lim Ceiling", -24, 0, -0.3, 0.1, "dB", kLin),
    dbl(461, "Lim Release", 1, 500, 50, 1, "ms", kLin),
    dbl(462, "Lim Lookahead", 0, 10, 2, 0.1, "ms", kLin),
    enm(465, "Comp Vintage", kCompVintageLabels, 0),
    enm(480, "Comp Multiband", kBandModeNames, 0),
    dbl(481, "Comp Xover Lo", 40, 1500, 250, 1, "Hz", kExp),
    dbl(482, "Comp Xover Hi", 800, 16000, 3000, 1, "Hz", kExp),
    enm(489, "Comp Key", kCompKeyLabels, 0),
    dbl(567, "Comp Low Gain", -30, 30, 0, 0.1, "dB", kLin),
    dbl(568, "Comp Mid Gain", -30, 30, 0, 0.1, "dB", kLin),
    dbl(569, "Comp High Gain", -30, 30, 0, 0.1, "dB", kLin),
    enm(570, "Comp Low State", kCompBandStateLabels, 0),
    enm(571, "Comp Mid State", kCompBandStateLabels, 0),
    enm(572, "Comp High State", kCompBandStateLabels, 0),
    enm(585, "Comp Mode", kStereoMsNames, 0),
    dbl(586, "Comp StereoLink", 0, 1, 1, 0.001, "", kLin),
    dbl(587, "Comp Range", -48, 0, 0, 0.1, "dB", kLin),
    enm(588, "Comp AutoRel", kOffOn, 0),
    dbl(1129, "Transient Mix", 0, 100, 0, 0.1, "%", kLin),
    dbl(1130, "Transient Attack", -100, 100, 0, 0.1, "%", kLin),
    dbl(1131, "Transient Sustain", -100, 100, 0, 0.1, "%", kLin),
    dbl(1132, "Transient Speed", 0, 100, 30, 0.1, "%", kLin),
    dbl(1133, "Transient Output", -24, 24, 0, 0.1, "dB", kLin),
    enm(1134, "Transient Link", kTransientLinkLabels, 0),
    dbl(1144, "Gate Mix", 0, 100, 0, 0.1, "%", kLin),
    dbl(1145, "Gate Threshold", -80, 0, -40, 0.1, "dB", kLin),
    dbl(1146, "Gate Range", 0, 80, 60, 0.1, "dB", kLin),
    dbl(1147, "Gate Attack", 0.05, 50, 0.5, 0.05, "ms", kLin),
    dbl(1148, "Gate Hold", 0, 500, 50, 1, "ms", kLin),
    dbl(1149, "Gate Release", 5, 2000, 120, 1, "ms", kLin),
    dbl(1150, "Gate SC High Pass", 0, 2000, 0, 1, "Hz", kLin),
    enm(1151, "Gate Detect", kGateDetectLabels, 0),
    dbl(1275, "Comp Lo UpThr", -80, 0, -60, 0.1, "dB", kLin),
    dbl(1276, "Comp Lo UpRatio", -1, 1, 0.5, 0.01, "", kLin),
    dbl(1277, "Comp Mid UpThr", -80, 0, -60, 0.1, "dB", kLin),
    dbl(1278, "Comp Mid UpRatio", -1, 1, 0.5, 0.01, "", kLin),
    dbl(1279, "Comp Hi UpThr", -80, 0, -60, 0.1, "dB", kLin),
    dbl(1280, "Comp Hi UpRatio", -1, 1, 0.5, 0.01, "", kLin),
    dbl(1284, "Comp Upward Cap", 0, 30, 8, 0.1, "dB", kLin),
};

// The multiband compressor's threshold, ratio, attack and release per band.
struct CompBand {
  // The array is handed over whole, so an element's position tells declareCompBand which of the
  // band's four parameters it is.
  std::array<int, 4> idx;
  const char* name;
};
// The twelve indices are consecutive, at 573 + 4 * band + position: the last one of "Comp Hi" is
// 573 + 8 + 3 = 584.
constexpr CompBand kCompBands[] = {
    {{573, 574, 575, 576}, "Comp Lo"}, {{577, 578, 579, 580}, "Comp Mid"}, {{581, 582, 583, 584}, "Comp Hi"}};

}  // namespace

// Declares the single rows first and then the three bands, so indices 573 to 584 come after 1284.
// That is fine for the table, since each declaration goes to the record of its own index.
void declareDynamics(ParamTable& params) {
  declareRows(params, kRows);
  // b.idx and b.name travel together, so a band's indices cannot be paired with another band's
  // name.
  for (const CompBand& b : kCompBands) declareCompBand(params, b.idx, b.name);
}

}  // namespace vxparams::tables
