// Arpeggiators 1 and 2.
#include "params/Labels.h"
#include "params/tables/Rows.h"
#include "params/tables/SharedLabels.h"

namespace vxparams::tables {

namespace {

constexpr const char* kArpUnroutedOscsLabels[] = {"Mute", "Play"};
// The position is the stored value, so new entries can only go at the end without changing what
// existing values select.
constexpr const char* kArpXMorphTargetLabels[] = {
    "Off", "Arp 1/2 Steps", "Pattern A/B Steps", "Pattern Select", "Song Select", "Step Strum",
};
// The labels count from 1 but the values from 0: value 0 shows "1" and value 15 shows "16". The
// defaults 0 and 1 of "Arp X-Morph A" and "Arp X-Morph B" therefore show as steps 1 and 2.
constexpr const char* kArpXMorphStepLabels[] = {
    "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16",
};
constexpr const char* kArpXMorphMotionLabels[] = {
    "Manual", "Loop", "One Shot", "Reverse", "Loop Reverse", "Fwd/Rev",
};
// The label is not the value: the row's default of 2 selects the text "1", and the text "2" is
// value 3.
constexpr const char* kArpXMorphLengthLabels[] = {"1/4", "1/2", "1", "2", "4", "8", "16", "32"};
// "ARP 1" is value 0 and "ARP 2" is value 1, one below the number in the text; "Both" is 2.
constexpr const char* kArpXMorphArpLabels[] = {"ARP 1", "ARP 2", "Both"};

// The two arpeggiators have matching rows with equal ranges and defaults, so a change to one
// usually needs the same change in the other. No fixed offset links them: "Arp Mode" goes from 43
// to 1183, "Arp Swing" from 221 to 1186, and later pairs such as 1415 and 1416 are neighbours.
// "Arp Unrouted Oscs" and the X-Morph rows exist once. Paired enum rows share one label list, so
// editing a list affects both arpeggiators. The speed range of 0.125 to 8 is symmetric in ratio
// around its default of 1, and its minimum stays above 0, as an exponential curve needs.
constexpr Row kRows[] = {
    enm(43, "Arp Mode", kArpModeNames, 0),
    enm(44, "Arp Rate", kArpRateNames, 2),
    integer(45, "Arp Oct", 1, 4, 1),
    enm(203, "Arp Unrouted Oscs", kArpUnroutedOscsLabels, 0),
    enm(220, "Arp Pattern", kArpPatternNames, 0),
    dbl(221, "Arp Swing", 0, 1, 0, 0.01, "", kLin),
    dbl(222, "Arp Gate", 0.05, 1, 0.8, 0.01, "", kLin),
    enm(223, "Arp Vel", kArpVelNames, 0),
    integer(224, "Euc Steps", 2, 16, 8),
    integer(225, "Euc Pulses", 1, 16, 5),
    integer(226, "Euc Rotate", 0, 15, 0),
    dbl(720, "Arp Rest", 0, 1, 0, 0.01, "", kLin),
    toggle(721, "Arp Latch", false),
    enm(722, "Arp Chord", kArpChordNames, 0),
    enm(723, "Arp Order", kArpOrderNames, 1),
    integer(734, "Arp Transp", -24, 24, 0, "st"),
    enm(735, "Arp Gate Curve", kArpGateCurveNames, 0),
    toggle(1178, "Arp Follow MIDI", false),
    toggle(1182, "Arp Restart", false),
    enm(1183, "Arp 2 Mode", kArpModeNames, 0),
    enm(1184, "Arp 2 Rate", kArpRateNames, 2),
    integer(1185, "Arp 2 Oct", 1, 4, 1),
    dbl(1186, "Arp 2 Swing", 0, 1, 0, 0.01, "", kLin),
    dbl(1187, "Arp 2 Gate", 0.05, 1, 0.8, 0.01, "", kLin),
    enm(1188, "Arp 2 Vel", kArpVelNames, 0),
    enm(1189, "Arp 2 Pattern", kArpPatternNames, 0),
    integer(1190, "Arp 2 Euc Steps", 2, 16, 8),
    integer(1191, "Arp 2 Euc Pulses", 1, 16, 5),
    integer(1192, "Arp 2 Euc Rotate", 0, 15, 0),
    dbl(1193, "Arp 2 Rest", 0, 1, 0, 0.01, "", kLin),
    toggle(1194, "Arp 2 Latch", false),
    enm(1195, "Arp 2 Chord", kArpChordNames, 0),
    enm(1196, "Arp 2 Order", kArpOrderNames, 1),
    integer(1197, "Arp 2 Transp", -24, 24, 0, "st"),
    enm(1198, "Arp 2 Gate Curve", kArpGateCurveNames, 0),
    toggle(1199, "Arp 2 Follow MIDI", false),
    toggle(1200, "Arp 2 Restart", false),
    dbl(1415, "Arp Start Delay", 0, 4000, 0, 1, "ms", kPow3),
    dbl(1416, "Arp 2 Start Delay", 0, 4000, 0, 1, "ms", kPow3),
    toggle(1417, "Arp On", true),
    toggle(1418, "Arp 2 On", true),
    enm(1432, "Arp Chord Shape", kShapes, 0),
    enm(1433, "Arp 2 Chord Shape", kShapes, 0),
    dbl(1475, "Arp Speed", 0.125, 8, 1, 0.01, "x", kExp),
    dbl(1476, "Arp 2 Speed", 0.125, 8, 1, 0.01, "x", kExp),
    dbl(1503, "Arp Accent", 0, 100, 0, 0.1, "%", kLin),
    dbl(1504, "Arp 2 Accent", 0, 100, 0, 0.1, "%", kLin),
    toggle(1505, "Arp Fixed Notes", false),
    toggle(1506, "Arp 2 Fixed Notes", false),
    toggle(1507, "Arp Play", false),
    toggle(1508, "Arp 2 Play", false),
    toggle(1509, "Arp Loop", true),
    toggle(1510, "Arp 2 Loop", true),
    toggle(1511, "Arp Reverse", false),
    toggle(1512, "Arp 2 Reverse", false),
    toggle(1513, "Arp Random", false),
    toggle(1514, "Arp 2 Random", false),
    toggle(1515, "Arp Sync", true),
    toggle(1516, "Arp 2 Sync", true),
    dbl(1517, "Arp Tempo", 40, 240, 120, 0.1, "BPM", kLin),
    dbl(1518, "Arp 2 Tempo", 40, 240, 120, 0.1, "BPM", kLin),
    toggle(1519, "Arp Key Transpose", false),
    toggle(1520, "Arp 2 Key Transpose", false),
    toggle(1522, "Arp Fwd/Rev", false),
    toggle(1523, "Arp 2 Fwd/Rev", false),
    enm(1524, "Arp X-Morph Target", kArpXMorphTargetLabels, 0),
    dbl(1525, "Arp X-Morph", 0, 1, 0, 0.001, "", kLin),
    enm(1526, "Arp X-Morph A", kArpXMorphStepLabels, 0),
    enm(1527, "Arp X-Morph B", kArpXMorphStepLabels, 1),
    enm(1528, "Arp X-Morph Motion", kArpXMorphMotionLabels, 0),
    enm(1529, "Arp X-Morph Length", kArpXMorphLengthLabels, 2),
    toggle(1530, "Arp X-Morph Sync", true),
    enm(1531, "Arp X-Morph Arp", kArpXMorphArpLabels, 0),
};

}  // namespace

// Plain rows are all this group has, so no callbacks or block declarers follow. The unnamed
// namespace gives kRows internal linkage, which lets every group file use that name for its own
// table.
void declareArpeggiators(ParamTable& params) { declareRows(params, kRows); }

}  // namespace vxparams::tables
