// Chorus, flanger, phaser, tremolo, rotary and auto-wah.
#include <cstdio>

#include "params/Labels.h"
#include "params/tables/Rows.h"
#include "params/tables/SharedLabels.h"

namespace vxparams::tables {

namespace {

// The value is a position and not the number of stages: the default of 2 means "6", and "24" is
// value 5.
constexpr const char* kPhaserStagesLabels[] = {"2", "4", "6", "8", "12", "24"};
constexpr const char* kChorusSacredLabels[] = {"Linear", "Fib", "Phi", "Pi"};
constexpr const char* kChorusEnsembleLabels[] = {"Manual", "Vintage I", "Vintage II", "Spatial", "Ensemble"};
// Serves the phaser and also "Cho LFO Shape", so a new shape appears in both. kFlgLFOShapeLabels
// agrees with its first two positions.
constexpr const char* kPhsLFOShapeLabels[] = {"Sine", "Tri", "Square", "S&H"};
constexpr const char* kWahTypeLabels[] = {"Low Pass", "Band Pass", "High Pass"};
constexpr const char* kWahDirectionLabels[] = {"Up", "Down"};
constexpr const char* kWahSacredLabels[] = {"Free", "Phi", "Fibonacci", "Tesla 369"};
constexpr const char* kFlgLFOShapeLabels[] = {"Sine", "Tri"};
// Used by "Tremolo Shape" and by the shape row of the rotary bands, so all four parameters change
// with it.
constexpr const char* kTremoloShapeLabels[] = {"Sine", "Triangle", "Square", "Saw Up", "Saw Down", "Random"};

// Feedback has two scales: "Flanger FB" and "Phaser FB" are fractions, while "Chorus Feedback" is
// a percentage from -95 to 95. Each kExp row has a minimum above 0, such as 0.01 Hz for "Chorus
// Rate". The four sync rows share kFxSyncNames.
constexpr Row kRows[] = {
    dbl(101, "Chorus Rate", 0.01, 10, 1, 0.01, "Hz", kExp),
    dbl(102, "Chorus Depth", 0, 1, 0, 0.01, "", kLin),
    dbl(103, "Chorus Mix", 0, 1, 0, 0.01, "", kLin),
    dbl(104, "Flanger Rate", 0.01, 10, 0.618, 0.01, "Hz", kExp),
    dbl(105, "Flanger Depth", 0, 1, 0, 0.01, "", kLin),
    dbl(106, "Flanger FB", -0.95, 0.95, 0, 0.01, "", kLin),
    dbl(107, "Flanger Mix", 0, 1, 0, 0.01, "", kLin),
    dbl(108, "Phaser Rate", 0.01, 10, 0.618, 0.01, "Hz", kExp),
    dbl(109, "Phaser Depth", 0, 1, 0, 0.01, "", kLin),
    dbl(110, "Phaser FB", -1, 1, 0, 0.01, "", kLin),
    dbl(111, "Phaser Mix", 0, 1, 0, 0.01, "", kLin),
    integer(195, "Chorus Voices", 1, 8, 2),
    dbl(196, "Chorus Spread", 0, 1, 0.618, 0.01, "", kLin),
    enm(197, "Phaser Stages", kPhaserStagesLabels, 2),
    enm(263, "Cho Sync", kFxSyncNames, 0),
    enm(264, "Flg Sync", kFxSyncNames, 0),
    enm(353, "Chorus Sacred", kChorusSacredLabels, 0),
    enm(356, "Flanger Sacred", kCharacterNames, 0),
    enm(357, "Phaser Sacred", kCharacterNames, 0),
    dbl(442, "Chorus BBD", 0, 1, 0, 0.001, "", kLin),
    dbl(443, "Chorus Stereo", -20, 20, 0, 0.01, "ms", kLin),
    toggle(444, "Flanger TZF", false),
    dbl(445, "Flanger Stereo", 0, 0.5, 0.333, 0.001, "", kLin),
    dbl(446, "Phaser Stereo", 0, 0.5, 0, 0.001, "", kLin),
    enm(451, "Chorus Ensemble", kChorusEnsembleLabels, 0),
    dbl(456, "Phaser 3D", 0, 1, 0, 0.01, "", kLin),
    enm(701, "Phs LFO Shape", kPhsLFOShapeLabels, 0),
    enm(702, "Phs Sync", kFxSyncNames, 0),
    dbl(703, "Phs Drive", 0, 1, 0, 0.01, "", kLin),
    dbl(704, "Phs Manual", 0, 1, 0, 0.01, "", kLin),
    dbl(705, "Phs Wet Pan", -1, 1, 0, 0.01, "", kLin),
    dbl(706, "Cho TZF", 0, 1, 0, 0.01, "", kLin),
    enm(707, "Cho LFO Shape", kPhsLFOShapeLabels, 0),
    dbl(708, "Cho Width", 0, 1, 1, 0.01, "", kLin),
    dbl(709, "Cho Wow", 0, 1, 0, 0.01, "", kLin),
    dbl(710, "Cho Flutter", 0, 1, 0, 0.01, "", kLin),
    dbl(711, "Cho Tone", -1, 1, 0, 0.01, "", kLin),
    dbl(728, "Phs HP Hz", 10, 2000, 10, 1, "Hz", kExp),
    dbl(729, "Phs M/S", 0, 1, 0, 0.01, "", kLin),
    dbl(1123, "Chorus Brilliance", 0, 1, 0, 0.01, "", kLin),
    dbl(1127, "Chorus Feedback", -95, 95, 10, 0.1, "%", kLin),
    dbl(1128, "Flanger Barber", -100, 100, 0, 0.1, "%", kLin),
    dbl(1135, "Wah Mix", 0, 100, 0, 0.1, "%", kLin),
    dbl(1136, "Wah Sensitivity", 0, 100, 50, 0.1, "%", kLin),
    dbl(1137, "Wah Frequency", 50, 4000, 300, 1, "Hz", kLin),
    dbl(1138, "Wah Resonance", 0, 100, 50, 0.1, "%", kLin),
    dbl(1139, "Wah Attack", 0.5, 100, 5, 0.1, "ms", kLin),
    dbl(1140, "Wah Release", 5, 1000, 120, 1, "ms", kLin),
    enm(1141, "Wah Type", kWahTypeLabels, 1),
    enm(1142, "Wah Direction", kWahDirectionLabels, 0),
    enm(1143, "Wah Sacred", kWahSacredLabels, 0),
    dbl(1281, "Phaser Center", 20, 16000, 894, 1, "Hz", kExp),
    dbl(1282, "Flanger Center", 0.5, 80, 3.14159, 0.01, "ms", kLin),
    dbl(1283, "Chorus Delay", 1, 40, 10, 0.1, "ms", kLin),
    enm(1290, "Flg LFO Shape", kFlgLFOShapeLabels, 0),
    dbl(1398, "Tremolo Mix", 0, 100, 0, 0.1, "%", kLin),
    dbl(1399, "Tremolo Rate", 0.05, 20, 4, 0.01, "Hz", kExp),
    enm(1400, "Tremolo Sync", kFxSyncNames, 0),
    dbl(1401, "Tremolo Depth", 0, 100, 50, 0.1, "%", kLin),
    enm(1402, "Tremolo Shape", kTremoloShapeLabels, 0),
    dbl(1403, "Tremolo Stereo", 0, 100, 0, 0.1, "%", kLin),
    toggle(1404, "Tremolo Retrig", false),
    dbl(1434, "Tremolo Vibrato", 0, 100, 0, 0.1, "ct", kLin),
    dbl(1452, "Rotary Mix", 0, 100, 0, 0.1, "%", kLin),
    dbl(1453, "Rotary Lo X", 40, 1000, 250, 1, "Hz", kExp),
    dbl(1454, "Rotary Hi X", 500, 12000, 2000, 1, "Hz", kExp),
    dbl(1455, "Rotary Width", 0, 100, 70, 0.1, "%", kLin),
    dbl(1456, "Rotary Doppler", 0, 100, 50, 0.1, "%", kLin),
    // 1457-1471: the rotary bands, below.
};

// Rotary bands Lo, Mid and Hi (kBand): each kind at firstIndex + band. Rate and
// depth take the band's own default from kRate and kDepth.
constexpr int kRotaryShape = 1457;
// Each kind takes three consecutive indices, one per band, so the first indices lie three apart:
// rate has 1460 for Lo, 1461 for Mid and 1462 for Hi.
constexpr int kRotaryRate = 1460;
// Rate and depth have named indices because declareModulationEffects compares against them to pick
// the band's default.
constexpr int kRotaryDepth = 1463;
// Five kinds for three bands fill 1457 to 1471 exactly. Each name is a printf format that needs
// one %s and no other conversion, since the band name is the sole argument. The rate row's default
// of 0 lies below its minimum of 0.05 and is valid only because the loop replaces it with
// kRate[band].
constexpr Row kRotaryBandRows[] = {
    enm(kRotaryShape, "Rotary %s Shape", kTremoloShapeLabels, 0),
    dbl(kRotaryRate, "Rotary %s Rate", 0.05, 20, 0, 0.01, "Hz", kExp),
    dbl(kRotaryDepth, "Rotary %s Depth", 0, 100, 0, 0.1, "%", kLin),
    dbl(1466, "Rotary %s Delay", 0, 2000, 0, 1, "ms", kPow3),
    dbl(1469, "Rotary %s Level", -12, 12, 0, 0.1, "dB", kLin),
};
// Counts the terminating null. The longest formats have 13 characters besides the %s, which leaves
// 26 for the band name.
constexpr int kRotaryNameLen = 40;

}  // namespace

// The outer loop goes over the kinds and the inner one over the bands, so the fifteen rotary
// parameters are declared in rising index order after the single rows.
void declareModulationEffects(ParamTable& params) {
  declareRows(params, kRows);
  for (const Row& row : kRotaryBandRows) {
    for (std::size_t band = 0; band < kBand.size(); ++band) {
      // A copy, because the table is constant and the same row serves all three bands. Range,
      // step, unit and curve stay as they are.
      Row member = row;
      // The test uses the row's first index, so it holds for every band of the rate row and for no
      // other row. Shape, delay and level keep the default from the table.
      if (row.index == kRotaryRate) member.def = kRate[band];
      if (row.index == kRotaryDepth) member.def = kDepth[band];
      // The buffer lives for one pass of the inner loop, so the pointer given to declareMember is
      // valid only during that pass.
      char name[kRotaryNameLen];
      // Band Mid turns "Rotary %s Shape" into "Rotary Mid Shape". snprintf cuts a name that is too
      // long and still terminates it.
      std::snprintf(name, sizeof name, row.name, kBand[band]);
      // member still holds the family's first index and the unfilled format, so the real index and
      // name are passed separately. For the Hi depth the index is 1463 + 2 = 1465.
      declareMember(params, member, row.index + static_cast<int>(band), name);
    }
  }
}

}  // namespace vxparams::tables
