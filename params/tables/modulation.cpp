// Macro knobs, random generators, XY pads and the X-morph.
#include "params/BlockDeclarers.h"
#include "params/Display.h"
#include "params/Labels.h"
#include "params/tables/Rows.h"
#include "params/tables/SharedLabels.h"

namespace vxparams::tables {

namespace {

// Generators 3 and 4 repeat the layout of 1 and 2 at 92 higher: RAND1 Rate is 1074 and RAND3 Rate
// 1166. The four start with different modes (0, 1, 4, 5) and rates (0.8 to 3.1 Hz). The numbers
// 1076, 1077, 1168 and 1169 are left out because kRandSyncs declares them. Both pads start at 0.5,
// the middle of each axis.
constexpr Row kRows[] = {
    dbl(46, "Energy", 0, 1, 0, 0.01, "", kLin),
    dbl(47, "Space", 0, 1, 0, 0.01, "", kLin),
    dbl(48, "Sweep", 0, 1, 0, 0.01, "", kLin),
    dbl(49, "Move", 0, 1, 0, 0.01, "", kLin),
    dbl(346, "XY Pad X", 0, 1, 0.5, 0.001, "", kLin),
    dbl(347, "XY Pad Y", 0, 1, 0.5, 0.001, "", kLin),
    dbl(488, "Mod Smooth", 0, 200, 5, 0.1, "ms", kLin),
    enm(1072, "RAND1 Mode", kRandModeNames, 0),
    enm(1073, "RAND2 Mode", kRandModeNames, 1),
    dbl(1074, "RAND1 Rate", 0.01, 40, 0.8, 0.01, "Hz", kExp),
    dbl(1075, "RAND2 Rate", 0.01, 40, 1.4, 0.01, "Hz", kExp),
    dbl(1078, "RAND1 Stereo", 0, 1, 0, 0.01, "", kLin),
    dbl(1079, "RAND2 Stereo", 0, 1, 0, 0.01, "", kLin),
    enm(1080, "RAND1 Pol", kPolarityBiUni, 0),
    enm(1081, "RAND2 Pol", kPolarityBiUni, 0),
    dbl(1082, "RAND1 Smooth", 0, 1, 0, 0.01, "", kLin),
    dbl(1083, "RAND2 Smooth", 0, 1, 0, 0.01, "", kLin),
    enm(1164, "RAND3 Mode", kRandModeNames, 4),
    enm(1165, "RAND4 Mode", kRandModeNames, 5),
    dbl(1166, "RAND3 Rate", 0.01, 40, 2.2, 0.01, "Hz", kExp),
    dbl(1167, "RAND4 Rate", 0.01, 40, 3.1, 0.01, "Hz", kExp),
    dbl(1170, "RAND3 Stereo", 0, 1, 0, 0.01, "", kLin),
    dbl(1171, "RAND4 Stereo", 0, 1, 0, 0.01, "", kLin),
    enm(1172, "RAND3 Pol", kPolarityBiUni, 0),
    enm(1173, "RAND4 Pol", kPolarityBiUni, 0),
    dbl(1174, "RAND3 Smooth", 0, 1, 0, 0.01, "", kLin),
    dbl(1175, "RAND4 Smooth", 0, 1, 0, 0.01, "", kLin),
    dbl(1176, "XY Pad 2 X", 0, 1, 0.5, 0.001, "", kLin),
    dbl(1177, "XY Pad 2 Y", 0, 1, 0.5, 0.001, "", kLin),
    dbl(1371, "XMorph", 0, 1, 0, 0.001, "", kLin),
    toggle(1372, "XMorph On", false),
    dbl(1441, "XMorph 2", 0, 1, 0, 0.001, "", kLin),
    toggle(1442, "XMorph 2 On", false),
    toggle(1477, "Macro 1 Bipolar", false),
    toggle(1478, "Macro 2 Bipolar", false),
    toggle(1479, "Macro 3 Bipolar", false),
    toggle(1480, "Macro 4 Bipolar", false),
    toggle(1481, "XY Pad 1 On", true),
    toggle(1482, "XY Pad 2 On", true),
    toggle(1483, "XY Pad 1 Return", false),
    toggle(1484, "XY Pad 2 Return", false),
};

// Tempo sync of random generators 1-4, declared by count with their own 34 texts.
struct RandSync {
  int index;
  const char* name;
};
// Fills the gaps that kRows leaves in the two generator runs, so a number must not appear in both
// tables.
constexpr RandSync kRandSyncs[] = {
    {1076, "RAND1 Sync"}, {1077, "RAND2 Sync"}, {1168, "RAND3 Sync"}, {1169, "RAND4 Sync"}};

// The four macro knobs; each shows its value through its bipolar switch.
constexpr int kMacroFirstIdx = 46;
// Matches the rows 46 to 49 and the switches "Macro 1 Bipolar" to "Macro 4 Bipolar" at 1477 to
// 1480, which are in the same order.
constexpr int kNumMacros = 4;

}  // namespace

// The macro texts come last, since each depends on a second parameter, its bipolar switch, that
// declareRows has to declare first.
void declareModulation(ParamTable& params) {
  declareRows(params, kRows);
  for (const RandSync& r : kRandSyncs) declareRandSync(params, r.index, r.name);
  // macroValue takes the macro's number counted from 0, not its parameter index. For k = 2 the
  // knob is 46 + 2 = 48, "Sweep", and its switch is "Macro 3 Bipolar".
  for (int k = 0; k < kNumMacros; ++k)
    params[kMacroFirstIdx + k].SetDisplayFunc(vxdisplay::macroValue(params, k));
}

}  // namespace vxparams::tables
