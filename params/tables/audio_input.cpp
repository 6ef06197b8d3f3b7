// Audio input: pitch tracking, vocoder and the voice processors.
#include "params/Labels.h"
#include "params/tables/Rows.h"
#include "params/tables/SharedLabels.h"

namespace vxparams::tables {

namespace {

// Nine labels make the range 0 to 8. "Off" has to stay first, because the row's default is
// position 0.
constexpr const char* kAudioInModeLabels[] = {
    "Off", "Mix", "Replace", "PitchTrack", "Vocoder", "HardTune", "PVShift", "LPCVoc", "KlattVow",
};
// The twelve entries are scales, while the twelve of kNoteNames are roots. The equal counts are a
// coincidence, and either list can grow without the other.
constexpr const char* kPitchQuantizeLabels[] = {
    "Off", "Major", "Minor", "Dorian", "Phrygian", "Lydian", "Mixolydian", "Locrian", "Pentatonic",
    "SacredFib", "Sacred369", "Sacred528",
};
constexpr const char* kLPCCarrierLabels[] = {"Synth", "Noise", "Buzz"};

// The processor mixes default to 1, while "Audio In" defaults to 0 and its mode to "Off". "LPC
// Carrier" starts at position 2, "Buzz". "Klatt Vowel" is a double and not an enum, so it can rest
// between whole numbers, such as at 2.5. "YIN Voiced Gate" spans just 0.2, hence its step of
// 0.001: that gives 200 steps, where 0.01 would give 20.
constexpr Row kRows[] = {
    dbl(257, "Audio In", 0, 1, 0, 0.01, "", kLin),
    enm(258, "Audio In Mode", kAudioInModeLabels, 0),
    dbl(398, "YIN Threshold", 0.05, 0.5, 0.15, 0.01, "", kLin),
    dbl(399, "YIN Env Smooth", 1, 200, 80, 1, "ms", kLin),
    dbl(400, "YIN Pitch Glide", 0, 500, 0, 1, "ms", kPow3),
    dbl(407, "Vocoder Mix", 0, 1, 1, 0.01, "", kLin),
    dbl(408, "Vocoder Attack", 0.5, 50, 0.5, 0.1, "ms", kLin),
    dbl(409, "Vocoder Release", 5, 500, 5, 1, "ms", kLin),
    dbl(410, "Vocoder Sib", 0, 1, 0.5, 0.01, "", kLin),
    toggle(483, "Voc Reverse", false),
    enm(494, "Pitch Quantize", kPitchQuantizeLabels, 0),
    enm(495, "Quantize Root", kNoteNames, 0),
    dbl(736, "YIN Jitter", 0, 200, 60, 1, "ms", kLin),
    dbl(737, "YIN Voiced Gate", 0, 0.2, 0.005, 0.001, "", kLin),
    dbl(738, "PSOLA Shift", -24, 24, 0, 0.1, "st", kLin),
    dbl(739, "PSOLA Mix", 0, 1, 1, 0.01, "", kLin),
    dbl(740, "PSOLA Snap", 0, 1, 1, 0.01, "", kLin),
    dbl(741, "PV Pitch", -24, 24, 0, 0.1, "st", kLin),
    dbl(742, "PV Formant", -12, 12, 0, 0.1, "st", kLin),
    dbl(743, "PV Mix", 0, 1, 1, 0.01, "", kLin),
    integer(744, "LPC Order", 4, 32, 16),
    enm(745, "LPC Carrier", kLPCCarrierLabels, 2),
    dbl(746, "LPC Mix", 0, 1, 1, 0.01, "", kLin),
    dbl(747, "Klatt Vowel", 0, 7, 0, 0.01, "", kLin),
    dbl(748, "Klatt Mix", 0, 1, 1, 0.01, "", kLin),
};

}  // namespace

void declareAudioInput(ParamTable& params) { declareRows(params, kRows); }

}  // namespace vxparams::tables
