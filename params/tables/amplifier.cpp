// Volume, amplifier envelope shape, tuning, polyphony, glide and chords.
#include "params/Display.h"
#include "params/Labels.h"
#include "params/tables/Rows.h"
#include "params/tables/SharedLabels.h"

namespace vxparams::tables {

namespace {

// enm stores a label's position as the value and takes the maximum from the list's length, so six
// labels give a range of 0 to 5. The "Reserved" entries occupy positions 1 to 4; dropping one
// would move "Custom SCL" away from 5.
constexpr const char* kKeySetLabels[] = {
    "Standard", "Reserved", "Reserved", "Reserved", "Reserved", "Custom SCL",
};
// These eight labels equal the first eight of kChordTypeLabels, position by position, so a value
// from 0 to 7 reads the same in either list.
constexpr const char* kChordStackLabels[] = {
    "Off", "5th", "Major", "5th+Oct", "Minor", "Octave", "Phi Duo 833c", "Phi Trio",
};
constexpr const char* kOversampleLabels[] = {
    "1x (Draft)", "2x (Recommended)", "4x (Recommended)", "8x (Ultra CPU)", "Auto (Pitch-Aware)",
};
constexpr const char* kNotePriorityLabels[] = {"Highest", "Lowest", "Newest", "Oldest", "Round Robin"};
constexpr const char* kGlideForceLabels[] = {"Legato", "Always"};
constexpr const char* kRefFreqLabels[] = {"A=440", "A=432", "Reserved"};
constexpr const char* kGlideCurveLabels[] = {"Linear", "Exp", "Log", "Power"};
constexpr const char* kChakraOSCLabels[] = {"OSC 1", "OSC 2", "OSC 3", "All"};
constexpr const char* kVoiceOverrideLabels[] = {"Release", "Steal"};
constexpr const char* kChordTypeLabels[] = {
    "Off", "5th", "Major", "5th+Oct", "Minor", "Octave", "Phi Duo 833c", "Phi Trio", "Min 7", "Maj 7",
    "Dom 7", "Dim", "Dim 7", "Half-Dim", "Aug", "Sus 2", "Sus 4", "Add 9", "6th", "Min 6",
};

// Each row carries its own index, so its place in the array has no meaning for lookup. Gaps in the
// numbering belong to other groups: "MIDI Out" at 1521 sits between the arpeggiators' 1520 and
// 1522. Defaults of enum rows are label positions, so the 2 of "Note Priority" selects "Newest".
constexpr Row kRows[] = {
    enm(0, "KeySet", kKeySetLabels, 0),
    dbl(2, "Volume", 0, 10, 7, 0.1, "", kLin),
    dbl(9, "Binaural", 0, 40, 0, 0.1, "Hz", kPow2),
    integer(11, "Octave", -2, 2, 0, "oct"),
    dbl(32, "Glide", 0, 10000, 0, 1, "", kPow3),
    enm(33, "Chord Stack", kChordStackLabels, 0),
    dbl(34, "Master Tune", -100, 100, 0, 0.1, "ct", kLin),
    dbl(35, "Vel Sens", -1, 1, 1, 0.01, "", kLin),
    enm(216, "Oversample", kOversampleLabels, 2),
    integer(217, "Max Voices", 1, 32, 32),
    enm(236, "Voice Mode", kVoiceModeNames, 0),
    integer(252, "Pitch Bend Up", 1, 48, 2, "st"),
    enm(279, "Note Priority", kNotePriorityLabels, 2),
    enm(280, "Glide Force", kGlideForceLabels, 0),
    integer(281, "Pitch Bend Down", 1, 48, 2, "st"),
    enm(316, "Ref Freq", kRefFreqLabels, 0),
    enm(345, "Glide Curve", kGlideCurveLabels, 0),
    dbl(412, "Accent Vol", -24, 24, 0, 0.1, "dB", kLin),
    dbl(417, "Chakra Vol", 0, 1, 0.55, 0.01, "", kLin),
    enm(418, "Chakra OSC", kChakraOSCLabels, 0),
    enm(423, "MPE", kOffOn, 0),
    enm(870, "Voice Override", kVoiceOverrideLabels, 1),
    dbl(1336, "Voice Tolerance", 0, 100, 0, 0.1, "%", kLin),
    enm(1373, "Chord Type", kChordTypeLabels, 0),
    toggle(1419, "My Chord On", false),
    integer(1420, "My Chord Note 2", 0, 36, 0, "st"),
    integer(1421, "My Chord Note 3", 0, 36, 0, "st"),
    integer(1422, "My Chord Note 4", 0, 36, 0, "st"),
    toggle(1521, "MIDI Out", false),
};

// Has to equal the index written in the "Volume" row. It is a parameter index, not a row position:
// "Volume" is at position 1 of kRows.
constexpr int kVolume = 2;

}  // namespace

void declareAmplifier(ParamTable& params) {
  declareRows(params, kRows);
  // Attached after declareRows, because the callback belongs to a record that the row has already
  // declared.
  params[kVolume].SetDisplayFunc(vxdisplay::volumeDb);
}

}  // namespace vxparams::tables
