// Granular effect and filter effect.
#include "params/Labels.h"
#include "params/tables/Rows.h"
#include "params/tables/SharedLabels.h"

namespace vxparams::tables {

namespace {

constexpr const char* kGranShapeLabels[] = {"Hann", "Gauss", "Rect", "Tukey", "Triangle"};
// Twelve labels give the values 0 to 11, with "Off" at the default position 0.
constexpr const char* kGranPQLabels[] = {
    "Off", "Chrom", "Major", "Minor", "P-Maj", "P-Min", "Whole", "Fib", "Octave", "Tesla", "Pi", "PhiArc",
};
constexpr const char* kGranSpawnLabels[] = {"Even", "Fib", "Phi", "Pi"};
// "High Pass" is 1 and "Band Pass" is 2 here. kWahTypeLabels has these two the other way round, so
// the lists are not interchangeable.
constexpr const char* kFilterFXTypeLabels[] = {"Low Pass", "High Pass", "Band Pass", "Notch"};

// "Gran Density" runs through 0 to negative values, so code reading it has to expect both signs.
// "Gran Mix" goes from 0 to 1, but "Filter FX Mix" from 0 to 100 percent. The two cutoffs use
// different curves, kExp for "Gran LP Hz" and kPow3 for "Filter FX Cutoff", so equal normalised
// positions do not mean equal frequencies. Changing a row's curve shifts the real value behind
// every normalised one.
constexpr Row kRows[] = {
    dbl(228, "Gran Density", -100, 100, 50, 0.1, "g/s", kLin),
    dbl(229, "Gran Size", 5, 500, 200, 1, "", kPow3),
    dbl(230, "Gran Pitch", -24, 24, 0, 0.1, "st", kLin),
    dbl(231, "Gran Spread", 0, 1, 1, 0.01, "", kLin),
    dbl(232, "Gran Pos", 0, 1, 0.1, 0.001, "", kLin),
    dbl(233, "Gran Jitter", 0, 1, 0.4, 0.01, "", kLin),
    dbl(234, "Gran Mix", 0, 1, 0, 0.01, "", kLin),
    toggle(235, "Gran Freeze", false),
    enm(237, "Gran Shape", kGranShapeLabels, 0),
    enm(712, "Gran PQ", kGranPQLabels, 0),
    dbl(713, "Gran Reverse", 0, 1, 0, 0.01, "", kLin),
    dbl(714, "Gran Stretch", 0, 2, 1, 0.01, "", kLin),
    dbl(715, "Gran W LFO Hz", 0, 10, 0, 0.01, "Hz", kLin),
    dbl(716, "Gran W LFO Dep", 0, 1, 0, 0.01, "", kLin),
    dbl(717, "Gran LP Hz", 200, 20000, 20000, 1, "Hz", kExp),
    enm(718, "Gran Spawn", kGranSpawnLabels, 0),
    dbl(719, "Gran Spray", 0, 1, 0, 0.01, "", kLin),
    dbl(732, "Gran Scrub", -1, 1, 0, 0.01, "", kLin),
    dbl(733, "Gran Shimmer", 0, 1, 0, 0.01, "", kLin),
    dbl(1117, "Gran Texture", 0, 1, 0, 0.01, "", kLin),
    dbl(1204, "Filter FX Mix", 0, 100, 0, 0.1, "%", kLin),
    enm(1205, "Filter FX Type", kFilterFXTypeLabels, 0),
    dbl(1206, "Filter FX Cutoff", 20, 20000, 1000, 1, "Hz", kPow3),
    dbl(1207, "Filter FX Resonance", 0, 100, 20, 0.1, "%", kLin),
    dbl(1208, "Filter FX Drive", 0, 24, 0, 0.1, "dB", kLin),
};

}  // namespace

// Both effects share one table, so their rows are declared in a single pass, the granular ones
// first.
void declareGranularAndFilterFx(ParamTable& params) { declareRows(params, kRows); }

}  // namespace vxparams::tables
