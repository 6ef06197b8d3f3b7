// Reverb and delay.
#include "params/Display.h"
#include "params/Labels.h"
#include "params/tables/Rows.h"
#include "params/tables/SharedLabels.h"

namespace vxparams::tables {

namespace {

// A parameter holds the position in this list, so the order is by position and not by length: "Pi"
// is 5, "1/16" follows at 6, and the T and D texts take 10 to 13. A new text belongs at the end,
// because one put in earlier would change the meaning of every later position.
constexpr const char* kDelaySyncLabels[] = {
    "Off", "1/8", "1/4", "1/2", "1/1", "Pi", "1/16", "1/32", "2/1", "4/1", "1/8T", "1/4T", "1/8D", "1/4D",
};
constexpr const char* kDelayFilterLabels[] = {"LP", "HP", "BP"};
// "Link" at 0 is the default of row 266 and "Free" is last, at 6. In kDelaySacredLabels "Free" is
// 0, so the two lists can't share one number for it.
constexpr const char* kDelayRModeLabels[] = {"Link", "1/2 L", "2/3 L", "3/2 L", "Phi L", "1/Pi L", "Free"};
constexpr const char* kDelaySacredLabels[] = {"Free", "Phi", "Pi", "Steps", "Tesla"};
// There is no neutral entry here: the default 0 already selects "Gardner".
constexpr const char* kRevSacredLabels[] = {
    "Gardner", "Fibonacci", "Pi", "Phi", "Tesla", "Primes", "Cymatic", "Cathedral", "Garage", "Bathroom",
};
constexpr const char* kRevAlgorithmLabels[] = {"Custom", "Plate", "Hall", "Room", "Spring"};
constexpr const char* kRevMatrixLabels[] = {"Hadamard", "Householder"};

// Number arguments run minimum, maximum, default, step. Delay Feedback stops at 0.95 on both sides
// of zero, which keeps the loop gain below 1 in magnitude. Rows with kExp start above zero, as an
// exponential curve can't span a ratio from zero. The two pre-cut rows default to the outer ends
// of their ranges, 20 and 20000 Hz.
constexpr Row kRows[] = {
    dbl(13, "Fib Reverb", 0, 1, 0, 0.01, "", kLin),
    dbl(14, "Pi Delay", 0, 1, 0, 0.01, "", kLin),
    dbl(184, "Rev Size", 0, 1, 0.618, 0.01, "", kLin),
    dbl(185, "Rev Damp", 0, 1, 0.382, 0.01, "", kLin),
    dbl(186, "Rev Pre-Delay", 0, 300, 0, 0.1, "", kPow3),
    dbl(187, "Rev Width", 0, 2, 1, 0.01, "", kLin),
    dbl(188, "Delay Time", 1, 4000, 314, 1, "", kPow3),
    dbl(189, "Delay Feedback", -0.95, 0.95, 0.618, 0.01, "", kLin),
    dbl(190, "Delay Damp", 0, 1, 0, 0.01, "", kLin),
    enm(191, "Delay Sync", kDelaySyncLabels, 0),
    toggle(192, "Delay PingPong", false),
    enm(241, "Delay Filter", kDelayFilterLabels, 0),
    dbl(246, "Rev Shimmer", 0, 1, 0, 0.01, "", kLin),
    dbl(265, "Delay Time R", 1, 4000, 314, 0.01, "", kPow3),
    enm(266, "Delay R Mode", kDelayRModeLabels, 0),
    enm(350, "Delay Sacred", kDelaySacredLabels, 0),
    dbl(351, "Delay Drive", 0, 1, 0, 0.01, "", kLin),
    enm(352, "Rev Sacred", kRevSacredLabels, 0),
    toggle(447, "Reverb Hold", false),
    toggle(448, "Delay Hold", false),
    dbl(449, "Delay Flutter", 0, 1, 0, 0.01, "", kLin),
    dbl(450, "Reverb Mod", 0, 1, 0, 0.01, "", kLin),
    dbl(457, "Rev Damp Lo", 0, 1, 0, 0.01, "", kLin),
    dbl(464, "Shimmer Pitch", -24, 24, 12, 0.5, "st", kLin),
    dbl(466, "Rev Gate", 0, 1, 0, 0.01, "", kLin),
    dbl(467, "Rev Gate Ms", 30, 800, 200, 1, "ms", kLin),
    dbl(477, "Del Phi Mod", 0, 1, 0, 0.01, "", kLin),
    dbl(478, "Del Fib Lattice", 0, 1, 0, 0.01, "", kLin),
    dbl(479, "Rev IR Mix", 0, 1, 0, 0.01, "", kLin),
    enm(655, "Rev Algorithm", kRevAlgorithmLabels, 0),
    dbl(656, "Rev Low Decay", 0.1, 2, 1, 0.01, "x", kLin),
    dbl(657, "Rev Mid Gain", 0.5, 1, 1, 0.01, "", kLin),
    dbl(658, "Rev High Decay", 0.1, 2, 1, 0.01, "x", kLin),
    dbl(659, "Rev PreLowCut", 20, 2000, 20, 1, "Hz", kExp),
    dbl(660, "Rev PreHighCut", 200, 20000, 20000, 1, "Hz", kExp),
    dbl(661, "Rev PostTilt", -12, 12, 0, 0.1, "dB", kLin),
    dbl(662, "Rev Duck", 0, 1, 0, 0.001, "", kLin),
    dbl(663, "Rev Duck Thr", -60, 0, -30, 0.1, "dB", kLin),
    enm(664, "Rev Reverse", kOffOn, 0),
    dbl(684, "Del Diffusion", 0, 1, 0, 0.01, "", kLin),
    dbl(685, "Del Cross Fb", 0, 1, 0, 0.01, "", kLin),
    dbl(686, "Del Haas", -50, 50, 0, 0.1, "ms", kLin),
    dbl(687, "Del Duck", 0, 1, 0, 0.01, "", kLin),
    toggle(688, "Del Reverse", false),
    dbl(1124, "Rev Diffusion", 0, 1, 0.571, 0.01, "", kLin),
    dbl(1125, "Rev Gate Thr", 0, 1, 0.05, 0.01, "", kLin),
    enm(1126, "Rev Matrix", kRevMatrixLabels, 0),
    dbl(1291, "Rev Room", 0.25, 6, 1, 0.01, "x", kLin),
    dbl(1292, "Rev Mod Rate", 0.004, 8, 0.25, 0.001, "Hz", kExp),
};

// Repeats the index of the "Rev Mid Gain" row by hand. Renumbering the row alone would leave the
// display function on whatever parameter sits at 657.
constexpr int kRevMidGain = 657;

}  // namespace

// Declares the whole table first, so that parameter 657 is set up before its text is overridden.
// The stored value stays the plain factor from 0.5 to 1; the display function affects how it
// reads.
void declareReverbDelay(ParamTable& params) {
  declareRows(params, kRows);
  params[kRevMidGain].SetDisplayFunc(vxdisplay::midGainDb);
}

}  // namespace vxparams::tables
