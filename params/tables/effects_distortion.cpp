// Distortion, bitcrusher and ring modulator.
#include "params/Labels.h"
#include "params/tables/Rows.h"
#include "params/tables/SharedLabels.h"

namespace vxparams::tables {

namespace {

// kDistBandTypeLabels repeats these twelve names in the same order after its own first entry. A
// type added here needs the same place there, or the two lists stop lining up.
constexpr const char* kDistTypeLabels[] = {
    "Tanh", "SoftClip", "HardClip", "Cubic", "Fold", "Bitcrush", "FibTanh", "Tesla369", "Tape", "FibStack",
    "Sin Fold", "Tri Fold",
};
constexpr const char* kRingSacredLabels[] = {"Free", "+Phi", "+Pi", "Fib", "Tesla369", "Tesla-Trk"};
constexpr const char* kCrushSacredLabels[] = {"Free", "FibBits", "PiRate", "PhiMix"};
constexpr const char* kDistOSLabels[] = {"1x", "2x", "4x", "Auto"};
// "None" takes position 0, so "LP" is 1 and "HP" is 2. kCrushFiltTypeLabels has no such entry and
// starts with "LP" at 0, so values cannot be carried from one list to the other.
constexpr const char* kDistFilterLabels[] = {"None", "LP", "HP", "BP"};
// "Same" at position 0 pushes each type one place up from kDistTypeLabels: "Tape" is 8 there and 9
// here. Code that compares a band's type with the main type has to subtract 1 from a nonzero band
// value.
constexpr const char* kDistBandTypeLabels[] = {
    "Same", "Tanh", "SoftClip", "HardClip", "Cubic", "Fold", "Bitcrush", "FibTanh", "Tesla369", "Tape",
    "FibStack", "Sin Fold", "Tri Fold",
};
constexpr const char* kCrushFiltTypeLabels[] = {"LP", "HP"};
constexpr const char* kRingShapeLabels[] = {"Sine", "Tri", "Square", "Saw"};
constexpr const char* kRingShifterLabels[] = {"Ring", "SSB-Up", "SSB-Down"};
constexpr const char* kCrushHoldLabels[] = {"ZOH", "Linear"};

// "Dist Mix", "Crush Mix" and "Ring Mix" default to 0, but the three band mixes default to 1. The
// ranges of "Dist X-Lo" and "Dist X-Hi" overlap between 200 and 1500 Hz, so the rows alone do not
// order the two crossovers. On/off settings come in two kinds: "Dist AutoGain" is an enum over
// kOffOn, "Crush AA" a bool, and their texts differ in capitals. "Dist Sacred" takes its labels
// from kCharacterNames, which the flanger and phaser rows also use, so an edit to that list
// reaches all three. Every kExp row here has a minimum above 0.
constexpr Row kRows[] = {
    dbl(15, "Tesla Dist", -1, 1, 0, 0.01, "", kLin),
    enm(112, "Dist Type", kDistTypeLabels, 0),
    dbl(113, "Dist Tone", 0, 1, 1, 0.01, "", kLin),
    dbl(115, "Ring Mod", 0, 1, 0, 0.01, "", kLin),
    dbl(245, "Dist Mix", 0, 1, 0, 0.01, "", kLin),
    dbl(247, "Crush SR", 0, 1, 0, 0.01, "", kLin),
    dbl(248, "Bit Crush", 0, 1, 0, 0.01, "", kLin),
    dbl(249, "Crush Mix", 0, 1, 0, 0.01, "", kLin),
    dbl(250, "Ring Freq", 20, 8000, 440, 1, "Hz", kExp),
    dbl(251, "Ring Mix", 0, 1, 0, 0.01, "", kLin),
    enm(348, "Dist Sacred", kCharacterNames, 0),
    enm(355, "Ring Sacred", kRingSacredLabels, 0),
    enm(358, "Crush Sacred", kCrushSacredLabels, 0),
    enm(360, "Dist OS", kDistOSLabels, 1),
    dbl(439, "Dist Bias", -0.5, 0.5, 0, 0.001, "", kLin),
    enm(665, "Dist Filter", kDistFilterLabels, 0),
    dbl(666, "Dist F Cutoff", 20, 20000, 1000, 1, "Hz", kExp),
    dbl(667, "Dist F Res", 0, 1, 0, 0.001, "", kLin),
    dbl(668, "Dist F Blend", 0, 1, 1, 0.001, "", kLin),
    enm(669, "Dist Mode", kStereoMsNames, 0),
    enm(670, "Dist MB Mode", kBandModeNames, 0),
    dbl(671, "Dist X-Lo", 80, 1500, 250, 1, "Hz", kExp),
    dbl(672, "Dist X-Hi", 200, 16000, 3000, 1, "Hz", kExp),
    dbl(673, "Dist Lo Drive", 0, 1, 0, 0.001, "", kLin),
    dbl(674, "Dist Mid Drive", 0, 1, 0, 0.001, "", kLin),
    dbl(675, "Dist Hi Drive", 0, 1, 0, 0.001, "", kLin),
    dbl(676, "Dist Lo Mix", 0, 1, 1, 0.001, "", kLin),
    dbl(677, "Dist Mid Mix", 0, 1, 1, 0.001, "", kLin),
    dbl(678, "Dist Hi Mix", 0, 1, 1, 0.001, "", kLin),
    enm(679, "Dist AutoGain", kOffOn, 0),
    enm(680, "Dist SafePeak", kOffOn, 0),
    enm(681, "Dist Lo Type", kDistBandTypeLabels, 0),
    enm(682, "Dist Mid Type", kDistBandTypeLabels, 0),
    enm(683, "Dist Hi Type", kDistBandTypeLabels, 0),
    dbl(689, "Crush Drive", 0, 1, 0, 0.01, "", kLin),
    dbl(690, "Crush Dither", 0, 1, 0, 0.01, "", kLin),
    dbl(691, "Crush Filter Hz", 20, 20000, 20000, 1, "Hz", kExp),
    enm(692, "Crush Filt Type", kCrushFiltTypeLabels, 0),
    dbl(693, "Crush Tilt", -1, 1, 0, 0.01, "", kLin),
    dbl(694, "Crush Stereo", 0, 1, 0, 0.01, "", kLin),
    dbl(695, "Crush DC", -0.5, 0.5, 0, 0.001, "", kLin),
    enm(696, "Ring Shape", kRingShapeLabels, 0),
    enm(697, "Ring Shifter", kRingShifterLabels, 0),
    dbl(698, "Ring HP Hz", 10, 2000, 10, 1, "Hz", kExp),
    dbl(699, "Ring Stereo 90", 0, 1, 0, 0.01, "", kLin),
    dbl(700, "Ring Env", 0, 1, 0, 0.01, "", kLin),
    enm(724, "Crush Hold", kCrushHoldLabels, 0),
    dbl(725, "Crush Asym", -1, 1, 0, 0.01, "", kLin),
    toggle(726, "Crush AA", false),
    dbl(727, "Crush NS", 0, 1, 0, 0.01, "", kLin),
    dbl(730, "Ring Sub", 0, 1, 0, 0.01, "", kLin),
    dbl(731, "Ring Bell", 0, 1, 0, 0.01, "", kLin),
    toggle(1289, "Dist F Pre", false),
};

}  // namespace

// The table is the whole group: the band rows are written out one by one, not generated by a loop
// as in the EQ group.
void declareDistortion(ParamTable& params) { declareRows(params, kRows); }

}  // namespace vxparams::tables
