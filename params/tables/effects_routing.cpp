// Which sources reach which effect, effect on switches, master routing and onsets.
#include <cstdio>

#include "params/Labels.h"
#include "params/tables/Rows.h"
#include "params/tables/SharedLabels.h"

namespace vxparams::tables {

namespace {

// Routes start off and the "FX ... On" switches start on, so a route needs just its own toggle
// changed. The oscillator routes from 871 to 909 lie in three runs 13 apart: Reverb is 873, 886
// and 899 for OSC1 to OSC3. The fifth number of each run (875, 888, 901) is not declared here, so
// a loop over a run can't assume that it is a route. Later additions don't follow that stride:
// Transient, Wah and Gate take three numbers per oscillator from 1152, and Filter FX and Trem take
// one each from 1209 and 1405.
constexpr Row kRows[] = {
    toggle(16, "Mini to FX Reverb", false),
    toggle(193, "Mini to FX Ring Mod", false),
    toggle(374, "Mini to FX Chorus", false),
    toggle(440, "Mini to FX Distortion", false),
    toggle(441, "Mini to FX Bitcrush", false),
    toggle(649, "Mini to FX EQ", false),
    toggle(650, "Mini to FX Flanger", false),
    toggle(651, "Mini to FX Granular", false),
    toggle(652, "Mini to FX Phaser", false),
    toggle(653, "Mini to FX Compressor", false),
    toggle(654, "Mini to FX Delay", false),
    toggle(871, "OSC1→Gran", false),
    toggle(872, "OSC1→Comp", false),
    toggle(873, "OSC1→Reverb", false),
    toggle(874, "OSC1→Delay", false),
    toggle(876, "OSC1→Chorus", false),
    toggle(877, "OSC1→Dist", false),
    toggle(878, "OSC1→Flanger", false),
    toggle(879, "OSC1→RingMod", false),
    toggle(880, "OSC1→Bitcrush", false),
    toggle(881, "OSC1→Phaser", false),
    toggle(882, "OSC1→EQ", false),
    toggle(883, "OSC1→Arp", false),
    toggle(884, "OSC2→Gran", false),
    toggle(885, "OSC2→Comp", false),
    toggle(886, "OSC2→Reverb", false),
    toggle(887, "OSC2→Delay", false),
    toggle(889, "OSC2→Chorus", false),
    toggle(890, "OSC2→Dist", false),
    toggle(891, "OSC2→Flanger", false),
    toggle(892, "OSC2→RingMod", false),
    toggle(893, "OSC2→Bitcrush", false),
    toggle(894, "OSC2→Phaser", false),
    toggle(895, "OSC2→EQ", false),
    toggle(896, "OSC2→Arp", false),
    toggle(897, "OSC3→Gran", false),
    toggle(898, "OSC3→Comp", false),
    toggle(899, "OSC3→Reverb", false),
    toggle(900, "OSC3→Delay", false),
    toggle(902, "OSC3→Chorus", false),
    toggle(903, "OSC3→Dist", false),
    toggle(904, "OSC3→Flanger", false),
    toggle(905, "OSC3→RingMod", false),
    toggle(906, "OSC3→Bitcrush", false),
    toggle(907, "OSC3→Phaser", false),
    toggle(908, "OSC3→EQ", false),
    toggle(909, "OSC3→Arp", false),
    toggle(1152, "OSC1→Transient", false),
    toggle(1153, "OSC1→Wah", false),
    toggle(1154, "OSC1→Gate", false),
    toggle(1155, "OSC2→Transient", false),
    toggle(1156, "OSC2→Wah", false),
    toggle(1157, "OSC2→Gate", false),
    toggle(1158, "OSC3→Transient", false),
    toggle(1159, "OSC3→Wah", false),
    toggle(1160, "OSC3→Gate", false),
    toggle(1209, "OSC1→Filter FX", false),
    toggle(1210, "OSC2→Filter FX", false),
    toggle(1211, "OSC3→Filter FX", false),
    toggle(1285, "Mini to FX Transient", false),
    toggle(1286, "Mini to FX Auto Wah", false),
    toggle(1287, "Mini to FX Gate", false),
    toggle(1288, "Mini to FX Filter", false),
    toggle(1340, "FX EQ On", true),
    toggle(1341, "FX Distortion On", true),
    toggle(1342, "FX Compressor On", true),
    toggle(1343, "FX Chorus On", true),
    toggle(1344, "FX Delay On", true),
    toggle(1345, "FX Reverb On", true),
    toggle(1346, "FX Flanger On", true),
    toggle(1347, "FX Phaser On", true),
    toggle(1348, "FX Bitcrusher On", true),
    toggle(1349, "FX Ring Mod On", true),
    toggle(1350, "FX Granular On", true),
    toggle(1351, "FX Transient On", true),
    toggle(1352, "FX Auto Wah On", true),
    toggle(1353, "FX Gate On", true),
    toggle(1354, "FX Filter On", true),
    toggle(1355, "FX All On", true),
    toggle(1356, "Master→EQ", false),
    toggle(1357, "Master→Dist", false),
    toggle(1358, "Master→Comp", false),
    toggle(1359, "Master→Chorus", false),
    toggle(1360, "Master→Delay", false),
    toggle(1361, "Master→Reverb", false),
    toggle(1362, "Master→Flanger", false),
    toggle(1363, "Master→Phaser", false),
    toggle(1364, "Master→Bitcrush", false),
    toggle(1365, "Master→RingMod", false),
    toggle(1366, "Master→Gran", false),
    toggle(1367, "Master→Transient", false),
    toggle(1368, "Master→Wah", false),
    toggle(1369, "Master→Gate", false),
    toggle(1370, "Master→Filter FX", false),
    toggle(1405, "OSC1→Trem", false),
    toggle(1406, "OSC2→Trem", false),
    toggle(1407, "OSC3→Trem", false),
    toggle(1409, "Mini to FX Tremolo", false),
    toggle(1410, "FX Tremolo On", true),
    toggle(1411, "Master→Trem", false),
};

// Onset of each effect in kOnsetFx: delay, attack and curve from its first index.
constexpr Row kOnsetRows[] = {
    dbl(0, "%s Onset Delay", 0, 2000, 0, 1, "ms", kPow3),
    dbl(1, "%s Onset Attack", 0, 4000, 0, 1, "ms", kPow3),
    dbl(2, "%s Onset Curve", -1, 1, 0, 0.01, "", kLin),
};
// Size in bytes with the terminator, so 47 characters are usable. The longest fixed part, " Onset
// Attack", takes 13 and leaves 34 for the effect's name; a longer name would be cut off at the
// end, not written past the buffer.
constexpr int kOnsetNameLen = 48;

}  // namespace

// Works in two passes: the fixed toggles come straight from kRows, then kOnsetRows serves as a
// template that is stamped out once per entry of kOnsetFx. An effect added to kOnsetFx gets its
// three onset parameters from this loop without a new row, but it needs three free consecutive
// indices from its firstIndex.
void declareEffectsRouting(ParamTable& params) {
  declareRows(params, kRows);
  for (const OnsetFx& fx : kOnsetFx) {
    for (const Row& row : kOnsetRows) {
      char name[kOnsetNameLen];
      // The row's name is used as the format here, so each name in kOnsetRows must hold exactly
      // one %s and no other conversion. A second one would read an argument that isn't passed.
      std::snprintf(name, sizeof name, row.name, fx.name);
      // In these rows the index is an offset and not a parameter number: delay lands on
      // firstIndex, attack on firstIndex + 1 and curve on firstIndex + 2. The finished name is
      // passed beside the row because row.name still holds the pattern. The buffer ends with this
      // pass of the loop, so the pointer is valid during the call and not after it.
      declareMember(params, row, fx.firstIndex + row.index, name);
    }
  }
}

}  // namespace vxparams::tables
