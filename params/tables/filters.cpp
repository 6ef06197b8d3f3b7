// Voice filters 1-3, their envelopes, routing and the filter models' extras.
#include "params/Display.h"
#include "params/Labels.h"
#include "params/tables/Rows.h"
#include "params/tables/SharedLabels.h"

namespace vxparams::tables {

namespace {

// Filter 1 and filters 2-3 spell their types and slopes apart; presets store
// positions, and the texts are what each control has always shown.
constexpr const char* kFilterTypeLabels[] = {"LP", "HP", "BP", "Notch", "Peak", "AllPass"};
// Differs from the list for filter 1 in its last text alone, so a position means the same type for
// all three filters. A type added to one list has to take the same position in the other to keep
// that true.
constexpr const char* kFilter23TypeLabels[] = {"LP", "HP", "BP", "Notch", "Peak", "AP"};
// "Serial" at 0 is the default of row 308.
constexpr const char* kFilterRoutingLabels[] = {"Serial", "Parallel", "Split"};
constexpr const char* kFilterSlopeLabels[] = {"12 dB", "24 dB"};
// Same two positions as for filter 1, written without the space: 0 is 12 dB and 1 is 24 dB.
constexpr const char* kFilter23SlopeLabels[] = {"12dB", "24dB"};
// The parameter holds the position and not the number in the text: "528" is stored as 5, and 0
// means "Off". Code that needs the frequency has to map the position to it.
constexpr const char* kSolfeggioLockLabels[] = {
    "Off", "174", "285", "396", "417", "528", "639", "741", "852", "963",
};
constexpr const char* kPhiQLadderLabels[] = {"Off", "Phi", "Fib"};

// The stages of one filter envelope are scattered. For filter 1, decay is 26, attack 790, sustain
// 1104, release 1107, and delay and hold are 1321 and 1322. Filters 2 and 3 have their own sets,
// and their decay defaults to 200 where filter 1 has 233. Sustain defaults to 0 %, and the decay
// and release powers to 0.1 while the attack power is 0. Comb feedback ends at 0.99 and comb cross
// at 0.95, so each gain stays below 1. The cutoffs default to 20000 Hz, the top of their range.
constexpr Row kRows[] = {
    dbl(22, "Filter Cutoff", 20, 20000, 20000, 1, "Hz", kExp),
    dbl(23, "Filter Res", 0, 1, 0, 0.01, "", kLin),
    enm(24, "Filter Type", kFilterTypeLabels, 0),
    dbl(25, "Filter Env Amt", -1, 1, 0, 0.01, "", kLin),
    dbl(26, "Filter Env Dec", 1, 2000, 233, 1, "", kPow3),
    enm(177, "Filter Model", kFilterModelNames, 0),
    dbl(178, "Filter Keytrack", -1, 1, 0, 0.01, "", kLin),
    toggle(207, "Mini+Nz→F1", true),
    toggle(209, "Mini+Nz→F2", false),
    dbl(238, "Filter Drive", 0, 1, 0, 0.01, "", kLin),
    toggle(239, "Mini+Nz→F3", false),
    dbl(304, "F2 Cutoff", 20, 20000, 20000, 1, "Hz", kExp),
    dbl(305, "F2 Res", 0, 1, 0, 0.01, "", kLin),
    dbl(306, "F2 Drive", 0, 1, 0, 0.01, "", kLin),
    enm(307, "F2 Type", kFilter23TypeLabels, 0),
    enm(308, "Filter Routing", kFilterRoutingLabels, 0),
    enm(311, "Filter Slope", kFilterSlopeLabels, 0),
    dbl(312, "Comb Feedback", 0, 0.99, 0.7, 0.01, "", kLin),
    dbl(313, "Comb Damp", 0, 1, 0.5, 0.01, "", kLin),
    enm(314, "Formant Vowel", kVowelNames, 0),
    enm(322, "F2 Model", kFilterModelNames, 0),
    enm(323, "F2 Slope", kFilter23SlopeLabels, 0),
    dbl(324, "F2 KeyTrk", -1, 1, 0, 0.01, "", kLin),
    dbl(325, "F2 Env Amt", -1, 1, 0, 0.01, "", kLin),
    dbl(326, "F2 Env Dec", 1, 2000, 200, 1, "ms", kPow3),
    dbl(333, "F3 Cutoff", 20, 20000, 20000, 1, "Hz", kExp),
    dbl(334, "F3 Res", 0, 1, 0, 0.01, "", kLin),
    dbl(335, "F3 Drive", 0, 1, 0, 0.01, "", kLin),
    enm(336, "F3 Type", kFilter23TypeLabels, 0),
    enm(337, "F3 Model", kFilterModelNames, 0),
    enm(338, "F3 Slope", kFilter23SlopeLabels, 0),
    dbl(339, "F3 KeyTrk", -1, 1, 0, 0.01, "", kLin),
    dbl(340, "F3 Env Amt", -1, 1, 0, 0.01, "", kLin),
    dbl(341, "F3 Env Dec", 1, 2000, 200, 1, "ms", kPow3),
    enm(376, "F1 Phaser Pol", kPolarityPosNeg, 0),
    enm(377, "F2 Phaser Pol", kPolarityPosNeg, 0),
    enm(379, "F3 Phaser Pol", kPolarityPosNeg, 0),
    dbl(424, "Vowel Morph", 0, 1, 0, 0.01, "", kLin),
    enm(458, "Solfeggio Lock", kSolfeggioLockLabels, 0),
    enm(463, "Phi Q Ladder", kPhiQLadderLabels, 0),
    dbl(470, "Comb Cross", 0, 0.95, 0, 0.01, "", kLin),
    dbl(471, "SVF Morph", 0, 1, 0, 0.01, "", kLin),
    dbl(487, "F2 CrossFm", 0, 1, 0, 0.01, "", kLin),
    dbl(491, "F3 CrossFm", 0, 1, 0, 0.01, "", kLin),
    dbl(790, "F1 Env Atk", 0, 2000, 0, 1, "ms", kPow3),
    dbl(791, "F2 Env Atk", 0, 2000, 0, 1, "ms", kPow3),
    dbl(792, "F3 Env Atk", 0, 2000, 0, 1, "ms", kPow3),
    dbl(910, "F2 Comb FB", 0, 0.99, 0.7, 0.01, "", kLin),
    dbl(911, "F2 Comb Damp", 0, 1, 0.5, 0.01, "", kLin),
    dbl(912, "F2 Comb Cross", 0, 0.95, 0, 0.01, "", kLin),
    dbl(913, "F2 SVF Morph", 0, 1, 0, 0.01, "", kLin),
    enm(914, "F2 Vowel", kVowelNames, 0),
    dbl(915, "F3 Comb FB", 0, 0.99, 0.7, 0.01, "", kLin),
    dbl(916, "F3 Comb Damp", 0, 1, 0.5, 0.01, "", kLin),
    dbl(917, "F3 Comb Cross", 0, 0.95, 0, 0.01, "", kLin),
    dbl(918, "F3 SVF Morph", 0, 1, 0, 0.01, "", kLin),
    enm(919, "F3 Vowel", kVowelNames, 0),
    dbl(920, "F1 CrossFm", 0, 1, 0, 0.01, "", kLin),
    dbl(1009, "F1 Mix", 0, 1, 1, 0.01, "", kLin),
    dbl(1010, "F2 Mix", 0, 1, 1, 0.01, "", kLin),
    dbl(1011, "F3 Mix", 0, 1, 1, 0.01, "", kLin),
    enm(1012, "Comb Polarity", kPolarityPosNeg, 0),
    enm(1013, "F2 Comb Polarity", kPolarityPosNeg, 0),
    enm(1014, "F3 Comb Polarity", kPolarityPosNeg, 0),
    dbl(1104, "F1 Env Sus", 0, 100, 0, 0.1, "%", kLin),
    dbl(1105, "F2 Env Sus", 0, 100, 0, 0.1, "%", kLin),
    dbl(1106, "F3 Env Sus", 0, 100, 0, 0.1, "%", kLin),
    dbl(1107, "F1 Env Rel", 0, 2000, 100, 1, "ms", kPow3),
    dbl(1108, "F2 Env Rel", 0, 2000, 100, 1, "ms", kPow3),
    dbl(1109, "F3 Env Rel", 0, 2000, 100, 1, "ms", kPow3),
    dbl(1269, "Filter 2 Vowel Morph", 0, 1, 0, 0.01, "", kLin),
    dbl(1270, "Filter 3 Vowel Morph", 0, 1, 0, 0.01, "", kLin),
    dbl(1296, "F1 Formant Y", 0, 1, 0.5, 0.01, "", kLin),
    dbl(1297, "F2 Formant Y", 0, 1, 0.5, 0.01, "", kLin),
    dbl(1298, "F3 Formant Y", 0, 1, 0.5, 0.01, "", kLin),
    dbl(1321, "F1 Env Dly", 0, 2000, 0, 1, "ms", kPow3),
    dbl(1322, "F1 Env Hold", 0, 2000, 0, 1, "ms", kPow3),
    dbl(1323, "F1 Env Atk Pow", -1, 1, 0, 0.01, "", kLin),
    dbl(1324, "F1 Env Dec Pow", -1, 1, 0.1, 0.01, "", kLin),
    dbl(1325, "F1 Env Rel Pow", -1, 1, 0.1, 0.01, "", kLin),
    dbl(1326, "F2 Env Dly", 0, 2000, 0, 1, "ms", kPow3),
    dbl(1327, "F2 Env Hold", 0, 2000, 0, 1, "ms", kPow3),
    dbl(1328, "F2 Env Atk Pow", -1, 1, 0, 0.01, "", kLin),
    dbl(1329, "F2 Env Dec Pow", -1, 1, 0.1, 0.01, "", kLin),
    dbl(1330, "F2 Env Rel Pow", -1, 1, 0.1, 0.01, "", kLin),
    dbl(1331, "F3 Env Dly", 0, 2000, 0, 1, "ms", kPow3),
    dbl(1332, "F3 Env Hold", 0, 2000, 0, 1, "ms", kPow3),
    dbl(1333, "F3 Env Atk Pow", -1, 1, 0, 0.01, "", kLin),
    dbl(1334, "F3 Env Dec Pow", -1, 1, 0.1, 0.01, "", kLin),
    dbl(1335, "F3 Env Rel Pow", -1, 1, 0.1, 0.01, "", kLin),
};

// This index and the ones below repeat numbers from kRows and must move with them. A stale number
// would still compile and would change the text of some other parameter.
constexpr int kFilterCutoff = 22;
constexpr int kFilterRes = 23;
// Listed one by one because the spacing is uneven: 146 from filter 1 to 2, then 15 from 2 to 3.
constexpr int kKeyTrackIdx[] = {178, 324, 339};  // filters 1-3

}  // namespace

// Declares every row before it attaches a display function. Two of those functions are built from
// the whole table, so by then the other filter parameters, the "Solfeggio Lock" and "Phi Q Ladder"
// rows among them, have been declared.
void declareFilters(ParamTable& params) {
  declareRows(params, kRows);
  // solfeggioCutoff is called here and its result is what gets attached. It receives the table and
  // not just this parameter, so the cutoff text can depend on other settings too.
  params[kFilterCutoff].SetDisplayFunc(vxdisplay::solfeggioCutoff(params));
  // Built in the same way as the cutoff text, from the full table, for the resonance of filter 1.
  // The resonance rows of filters 2 and 3, 305 and 334, get no such function here.
  params[kFilterRes].SetDisplayFunc(vxdisplay::phiQ(params));
  // signedPercent is attached as it is, without a call, since it needs no table. The key tracking
  // values themselves stay between -1 and 1, and their rows carry no unit.
  for (int idx : kKeyTrackIdx) params[idx].SetDisplayFunc(vxdisplay::signedPercent);
}

}  // namespace vxparams::tables
