#pragma once
// Label lists that parameters of more than one group share.

namespace vxparams::tables {

inline constexpr const char* kVoiceModeNames[] = {"Poly", "Mono", "Legato"};
inline constexpr const char* kOffOn[] = {"Off", "On"};
inline constexpr const char* kDetuneModeNames[] = {
    "Standard", "Fibonacci", "Tesla369", "Prime", "Pi", "Lucas", "Wide", "Custom", "DetHarm",
};
inline constexpr const char* kPlayModeNames[] = {
    "Off", "Loop", "One-Shot", "Reverse", "Loop Rev", "Loop F-R",
};
inline constexpr const char* kCharacterNames[] = {"Classic", "Fib", "Pi", "Phi", "Tesla"};
inline constexpr const char* kStereoMsNames[] = {"Stereo", "M/S"};
inline constexpr const char* kBandModeNames[] = {"Single", "3-Band"};
// Pitch classes: the quantiser root and the key-range note names.
inline constexpr const char* kNoteNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
// Envelopes 1-3 (rows) and 4-6 (block declarer).
inline constexpr const char* kEnvModeLabels[] = {"DAHDSR", "MultiPoint"};
inline constexpr const char* kEnvRetrigLabels[] = {"Retrig", "Legato"};

}  // namespace vxparams::tables
