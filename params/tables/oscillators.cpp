// Oscillators 1-3, unison, FM and ring matrix, noise and the mini sampler sources.
#include <cstdio>
#include <iterator>

#include "framework/plugin/IParam.h"
#include "params/Display.h"
#include "params/Labels.h"
#include "params/tables/Rows.h"
#include "params/tables/SharedLabels.h"

namespace vxparams::tables {

namespace {

// The three rows that use this list default to 1, "HarmStretch", and not to "Off". Their amounts
// are separate parameters at 760 to 762, which default to 0.5.
constexpr const char* kSpecMorphLabels[] = {
    "Off", "HarmStretch", "Inharmonic", "Smear", "Randomize", "FibShift", "PhiScale", "Low Pass",
    "High Pass", "Phase Disperse", "Vocode", "Formant Scale", "Shepard Tone",
};
// The first ten texts of kOscUniStackLabels are the same as these, so a position from 0 to 9 names
// the same stack in both lists. Keep the two in step when one of them changes.
constexpr const char* kUnisonStackLabels[] = {
    "Normal", "Octave", "PowerChord", "Major", "Minor", "Harmonic", "Fibonacci", "Phi", "Pi", "Tesla 3-6-9",
};
// The kind of shaping and its strength are separate parameters, for example 116 and 117 for OSC1.
// Both default to 0, so "Off" goes with an amount of zero.
constexpr const char* kShaperLabels[] = {"Off", "Clip", "Fold", "Crush", "FM"};
// Row 219 defaults to 1, "Cubic", so the default is not the first text.
constexpr const char* kWTInterpLabels[] = {"Linear", "Cubic"};
// Used for the mini source and also for the amp envelope of each oscillator, rows 262 and 267 to
// 269. The position is the envelope's number less one: "ENV 4" is 3. All four default to "ENV 1".
constexpr const char* kMiniEnvSourceLabels[] = {"ENV 1", "ENV 2", "ENV 3", "ENV 4", "ENV 5", "ENV 6"};
// The last position, 11, selects a sample where the others name a noise colour or texture. Code
// that compares against that number depends on "Sample" staying there, so a text put before it
// would move it.
constexpr const char* kNoiseTypeLabels[] = {
    "White", "Pink", "Brown", "Blue", "Violet", "Wind", "Ocean", "Water", "Rustle", "Crackle", "Leaves",
    "Sample",
};
// Row 381 defaults to 1, "Modern".
constexpr const char* kUniPanLabels[] = {"Classic", "Modern"};
constexpr const char* kWtSpreadModeLabels[] = {"Linear", "Fib", "Random"};
// Adds "Master" at position 10 to the ten texts of kUnisonStackLabels, and rows 787 to 789 use 10
// as their default. An eleventh stack can't simply go in before "Master": that would move it to
// 11, and the default 10 would then select the new stack.
constexpr const char* kOscUniStackLabels[] = {
    "Normal", "Octave", "PowerChord", "Major", "Minor", "Harmonic", "Fibonacci", "Phi", "Pi", "Tesla 3-6-9",
    "Master",
};
// Wavetable and sample variants alternate: even positions 0, 2 and 4 are the wavetable ones, odd
// positions 1, 3 and 5 the sample ones. The granular variants start at 2 and the two "Follow" ones
// at 4.
constexpr const char* kOscSourceLabels[] = {
    "Wavetable", "Sample", "Gran WT", "Gran Smp", "Gran WT Follow", "Gran Smp Follow",
};
// Position 0, "Loop", is the default for all three oscillators. The reversed variants are at 2 and
// 3, and "Loop F-R" is at 4.
constexpr const char* kSampleLoopLabels[] = {"Loop", "One-Shot", "Reverse", "Loop Rev", "Loop F-R"};
// kSubPitchLabels starts with these same two texts, so 0 and 1 mean the same interval in both
// lists.
constexpr const char* kSubOctLabels[] = {"-1 Oct", "-2 Oct"};
constexpr const char* kUniPhaseLabels[] = {"Retrig", "Free"};
// The semitones can't be computed from the position. After the two octaves the list climbs from
// -19 at position 2 to "0 st" at 10 and ends with "+1 Oct" at 15. The intervals in brackets are
// counted beyond the octave where one is included: -19 is 12 + 7, an octave and a fifth down. Code
// that reads the parameter needs a table in this same order.
constexpr const char* kSubPitchLabels[] = {
    "-1 Oct", "-2 Oct", "-19 st (5th)", "-17 st (4th)", "-16 st (maj3)", "-15 st (min3)", "-7 st (5th)",
    "-5 st (4th)", "-4 st (maj3)", "-3 st (min3)", "0 st", "+3 st (min3)", "+4 st (maj3)", "+5 st (4th)",
    "+7 st (5th)", "+1 Oct",
};
// Position 0, "Both", is the default, so a glide applies to main and sub until one of them is
// picked.
constexpr const char* kGlideToLabels[] = {"Both", "Main", "Sub"};
constexpr const char* kSubWaveLabels[] = {"Sine", "Triangle", "Saw", "Square"};

// Many settings keep OSC1 to OSC3 on consecutive numbers, such as Solo at 752 to 754, but not all.
// Warp amounts and types run by oscillator first: OSC2 Warp3 Amt is 763 + 3 + 2 = 768. WT Start
// and End alternate from 1299, and the levels are 66, 61 and 68. OSC1 starts at level 7 and the
// others at 0. Lo-Mid ends at 1000 Hz where Mid-Hi begins, so the lower EQ crossover can't pass
// the upper one. Rows 1, 60 and 67 are declared again by declareOscillators.
constexpr Row kRows[] = {
    enm(1, "Waveform", kWaveNames, 70),
    dbl(18, "OSC2 Granular Mix", 0, 1, 0, 0.01, "", kLin),
    dbl(19, "OSC3 Granular Mix", 0, 1, 0, 0.01, "", kLin),
    enm(20, "O2 Spec Morph", kSpecMorphLabels, 1),
    enm(21, "O3 Spec Morph", kSpecMorphLabels, 1),
    dbl(27, "OSC1 Granular Mix", 0, 1, 0, 0.01, "", kLin),
    integer(37, "Unison", 1, 16, 1),
    dbl(59, "OSC1 Phase", 0, 360, 0, 1, "°", kLin),
    enm(60, "OSC2 Wave", kWaveNames, 0),
    dbl(61, "OSC2 Level", 0, 10, 0, 0.1, "", kLin),
    integer(62, "OSC2 Semi", -48, 48, 0, "st"),
    dbl(63, "OSC2 Fine", -100, 100, 0, 0.1, "ct", kLin),
    integer(64, "OSC2 Unison", 1, 16, 1),
    dbl(65, "OSC2 Phase", 0, 360, 0, 1, "°", kLin),
    dbl(66, "OSC1 Level", 0, 10, 7, 0.1, "", kLin),
    enm(67, "OSC3 Wave", kWaveNames, 0),
    dbl(68, "OSC3 Level", 0, 10, 0, 0.1, "", kLin),
    integer(69, "OSC3 Semi", -48, 48, 0, "st"),
    dbl(70, "OSC3 Fine", -100, 100, 0, 0.1, "ct", kLin),
    integer(71, "OSC3 Unison", 1, 16, 1),
    dbl(72, "OSC3 Phase", 0, 360, 0, 1, "°", kLin),
    dbl(99, "Random Phase", 0, 1, 0, 0.01, "", kLin),
    enm(100, "Unison Stack", kUnisonStackLabels, 0),
    dbl(114, "FM Depth", 0, 1, 0, 0.01, "", kLin),
    enm(116, "OSC1 Shape", kShaperLabels, 0),
    dbl(117, "OSC1 Shape Amt", 0, 1, 0, 0.01, "", kLin),
    enm(118, "OSC2 Shape", kShaperLabels, 0),
    dbl(119, "OSC2 Shape Amt", 0, 1, 0, 0.01, "", kLin),
    enm(120, "OSC3 Shape", kShaperLabels, 0),
    dbl(121, "OSC3 Shape Amt", 0, 1, 0, 0.01, "", kLin),
    dbl(170, "FM 1>3", 0, 1, 0, 0.01, "", kLin),
    dbl(171, "FM 2>1", 0, 1, 0, 0.01, "", kLin),
    dbl(172, "FM 2>3", 0, 1, 0, 0.01, "", kLin),
    dbl(173, "FM 3>1", 0, 1, 0, 0.01, "", kLin),
    dbl(174, "FM 3>2", 0, 1, 0, 0.01, "", kLin),
    dbl(175, "RM 1x3", 0, 1, 0, 0.01, "", kLin),
    dbl(176, "RM 2x3", 0, 1, 0, 0.01, "", kLin),
    dbl(204, "Noise Sample Tune", -48, 48, 0, 0.01, "st", kLin),
    toggle(205, "Nz Smp Rnd Start", false),
    dbl(211, "OSC1 WT Pos", 0, 1, 0, 0.01, "", kLin),
    dbl(212, "OSC2 WT Pos", 0, 1, 0, 0.01, "", kLin),
    dbl(213, "OSC3 WT Pos", 0, 1, 0, 0.01, "", kLin),
    enm(214, "Spec Morph", kSpecMorphLabels, 1),
    dbl(218, "Osc Drift", 0, 1, 0, 0.01, "", kLin),
    enm(219, "WT Interp", kWTInterpLabels, 1),
    dbl(242, "OSC1 Pan", -1, 1, 0, 0.01, "", kLin),
    dbl(243, "OSC2 Pan", -1, 1, 0, 0.01, "", kLin),
    dbl(244, "OSC3 Pan", -1, 1, 0, 0.01, "", kLin),
    dbl(261, "Noise Sample Keytrack", 0, 1, 0, 0.01, "", kLin),
    enm(262, "Mini Env Source", kMiniEnvSourceLabels, 0),
    enm(267, "OSC1 Amp Env", kMiniEnvSourceLabels, 0),
    enm(268, "OSC2 Amp Env", kMiniEnvSourceLabels, 0),
    enm(269, "OSC3 Amp Env", kMiniEnvSourceLabels, 0),
    integer(275, "OSC1 Semi", -48, 48, 0, "st"),
    dbl(276, "OSC1 Fine", -100, 100, 0, 0.1, "ct", kLin),
    dbl(282, "OSC1 KeyTrk", 0, 1, 1, 0.01, "", kLin),
    dbl(283, "OSC2 KeyTrk", 0, 1, 1, 0.01, "", kLin),
    dbl(284, "OSC3 KeyTrk", 0, 1, 1, 0.01, "", kLin),
    dbl(285, "OSC1 RndPh", 0, 1, 0.5, 0.01, "", kLin),
    dbl(286, "OSC2 RndPh", 0, 1, 0.5, 0.01, "", kLin),
    dbl(287, "OSC3 RndPh", 0, 1, 0.5, 0.01, "", kLin),
    enm(288, "Noise Type", kNoiseTypeLabels, 0),
    dbl(289, "Noise Level", 0, 1, 0, 0.01, "", kLin),
    dbl(290, "Noise Pan", -1, 1, 0, 0.01, "", kLin),
    dbl(291, "Noise Color", 0, 1, 0, 0.01, "", kLin),
    dbl(310, "Uni Drift", 0, 100, 5, 0.1, "ct", kLin),
    dbl(318, "Stack Phase", 0, 1, 0, 0.01, "", kLin),
    toggle(327, "OSC1 Filt Bind", true),
    toggle(328, "OSC2 Filt Bind", false),
    toggle(329, "OSC3 Filt Bind", false),
    toggle(330, "OSC1 F2 Bind", false),
    toggle(331, "OSC2 F2 Bind", false),
    toggle(332, "OSC3 F2 Bind", false),
    toggle(342, "OSC1 F3 Bind", false),
    toggle(343, "OSC2 F3 Bind", false),
    toggle(344, "OSC3 F3 Bind", false),
    enm(381, "Uni Pan", kUniPanLabels, 1),
    dbl(382, "Stereo Unison", 0, 2, 1, 0.01, "", kLin),
    dbl(383, "O1 Uni Det", 0, 1200, 51, 0.1, "ct", kPow2),
    dbl(384, "O2 Uni Det", 0, 1200, 51, 0.1, "ct", kPow2),
    dbl(385, "O3 Uni Det", 0, 1200, 51, 0.1, "ct", kPow2),
    dbl(386, "O1 Uni Bln", 0, 100, 85.5, 0.1, "%", kLin),
    dbl(387, "O2 Uni Bln", 0, 100, 85.5, 0.1, "%", kLin),
    dbl(388, "O3 Uni Bln", 0, 100, 85.5, 0.1, "%", kLin),
    dbl(389, "O1 Uni Sprd", 0, 100, 70, 0.1, "%", kLin),
    dbl(390, "O2 Uni Sprd", 0, 100, 70, 0.1, "%", kLin),
    dbl(391, "O3 Uni Sprd", 0, 100, 70, 0.1, "%", kLin),
    dbl(392, "O1 Det Pow", -1, 1, 0.58, 0.01, "", kLin),
    dbl(393, "O2 Det Pow", -1, 1, 0.58, 0.01, "", kLin),
    dbl(394, "O3 Det Pow", -1, 1, 0.58, 0.01, "", kLin),
    enm(395, "O1 Det Mode", kDetuneModeNames, 0),
    enm(396, "O2 Det Mode", kDetuneModeNames, 0),
    enm(397, "O3 Det Mode", kDetuneModeNames, 0),
    toggle(484, "OSC1 PhaseRev", false),
    toggle(485, "OSC2 PhaseRev", false),
    toggle(486, "OSC3 PhaseRev", false),
    dbl(508, "O1 WT Spread", 0, 100, 0, 0.1, "%", kLin),
    enm(509, "O1 WT Spread Mode", kWtSpreadModeLabels, 0),
    dbl(510, "O2 WT Spread", 0, 100, 0, 0.1, "%", kLin),
    enm(511, "O2 WT Spread Mode", kWtSpreadModeLabels, 0),
    dbl(512, "O3 WT Spread", 0, 100, 0, 0.1, "%", kLin),
    enm(513, "O3 WT Spread Mode", kWtSpreadModeLabels, 0),
    toggle(752, "OSC1 Solo", false),
    toggle(753, "OSC2 Solo", false),
    toggle(754, "OSC3 Solo", false),
    dbl(755, "OSC1 Glide", 0, 4000, 0, 1, "ms", kPow3),
    dbl(756, "OSC2 Glide", 0, 4000, 0, 1, "ms", kPow3),
    dbl(757, "OSC3 Glide", 0, 4000, 0, 1, "ms", kPow3),
    toggle(758, "OSC2 Sync→OSC1", false),
    toggle(759, "OSC3 Sync→OSC1", false),
    dbl(760, "OSC1 SpecMorph Amt", 0, 1, 0.5, 0.01, "", kLin),
    dbl(761, "OSC2 SpecMorph Amt", 0, 1, 0.5, 0.01, "", kLin),
    dbl(762, "OSC3 SpecMorph Amt", 0, 1, 0.5, 0.01, "", kLin),
    dbl(763, "OSC1 Warp1 Amt", 0, 1, 0, 0.01, "", kLin),
    dbl(764, "OSC1 Warp2 Amt", 0, 1, 0, 0.01, "", kLin),
    dbl(765, "OSC1 Warp3 Amt", 0, 1, 0, 0.01, "", kLin),
    dbl(766, "OSC2 Warp1 Amt", 0, 1, 0, 0.01, "", kLin),
    dbl(767, "OSC2 Warp2 Amt", 0, 1, 0, 0.01, "", kLin),
    dbl(768, "OSC2 Warp3 Amt", 0, 1, 0, 0.01, "", kLin),
    dbl(769, "OSC3 Warp1 Amt", 0, 1, 0, 0.01, "", kLin),
    dbl(770, "OSC3 Warp2 Amt", 0, 1, 0, 0.01, "", kLin),
    dbl(771, "OSC3 Warp3 Amt", 0, 1, 0, 0.01, "", kLin),
    integer(772, "OSC1 Warp1 Type", 0, 14, 0),
    integer(773, "OSC1 Warp2 Type", 0, 14, 0),
    integer(774, "OSC1 Warp3 Type", 0, 14, 0),
    integer(775, "OSC2 Warp1 Type", 0, 14, 0),
    integer(776, "OSC2 Warp2 Type", 0, 14, 0),
    integer(777, "OSC2 Warp3 Type", 0, 14, 0),
    integer(778, "OSC3 Warp1 Type", 0, 14, 0),
    integer(779, "OSC3 Warp2 Type", 0, 14, 0),
    integer(780, "OSC3 Warp3 Type", 0, 14, 0),
    dbl(782, "O1 Dist Spr", 0, 100, 0, 0.1, "%", kLin),
    dbl(784, "O2 Dist Spr", 0, 100, 0, 0.1, "%", kLin),
    dbl(786, "O3 Dist Spr", 0, 100, 0, 0.1, "%", kLin),
    enm(787, "O1 Uni Stack", kOscUniStackLabels, 10),
    enm(788, "O2 Uni Stack", kOscUniStackLabels, 10),
    enm(789, "O3 Uni Stack", kOscUniStackLabels, 10),
    dbl(850, "O1 Uni Rnd", 0, 100, 0, 0.1, "ct", kLin),
    dbl(851, "O2 Uni Rnd", 0, 100, 0, 0.1, "ct", kLin),
    dbl(852, "O3 Uni Rnd", 0, 100, 0, 0.1, "ct", kLin),
    dbl(853, "O1 Uni Drft", 0, 100, 0, 0.1, "ct", kLin),
    dbl(854, "O2 Uni Drft", 0, 100, 0, 0.1, "ct", kLin),
    dbl(855, "O3 Uni Drft", 0, 100, 0, 0.1, "ct", kLin),
    dbl(856, "O1 Uni Jit", 0, 100, 0, 0.1, "ct", kLin),
    dbl(857, "O2 Uni Jit", 0, 100, 0, 0.1, "ct", kLin),
    dbl(858, "O3 Uni Jit", 0, 100, 0, 0.1, "ct", kLin),
    dbl(859, "O1 Vel Sens", 0, 1, 1, 0.01, "", kLin),
    dbl(860, "O2 Vel Sens", 0, 1, 1, 0.01, "", kLin),
    dbl(861, "O3 Vel Sens", 0, 1, 1, 0.01, "", kLin),
    dbl(862, "O1 Stereo", 0, 1, 0.7, 0.01, "", kLin),
    dbl(863, "O2 Stereo", 0, 1, 0.7, 0.01, "", kLin),
    dbl(864, "O3 Stereo", 0, 1, 0.7, 0.01, "", kLin),
    enm(1015, "OSC1 Source", kOscSourceLabels, 0),
    enm(1016, "OSC2 Source", kOscSourceLabels, 0),
    enm(1017, "OSC3 Source", kOscSourceLabels, 0),
    integer(1018, "OSC1 Root", 0, 127, 60),
    integer(1019, "OSC2 Root", 0, 127, 60),
    integer(1020, "OSC3 Root", 0, 127, 60),
    dbl(1021, "OSC1 SmpStart", 0, 1, 0, 0.001, "", kLin),
    dbl(1022, "OSC2 SmpStart", 0, 1, 0, 0.001, "", kLin),
    dbl(1023, "OSC3 SmpStart", 0, 1, 0, 0.001, "", kLin),
    dbl(1024, "OSC1 SmpEnd", 0, 1, 1, 0.001, "", kLin),
    dbl(1025, "OSC2 SmpEnd", 0, 1, 1, 0.001, "", kLin),
    dbl(1026, "OSC3 SmpEnd", 0, 1, 1, 0.001, "", kLin),
    enm(1027, "OSC1 Loop", kSampleLoopLabels, 0),
    enm(1028, "OSC2 Loop", kSampleLoopLabels, 0),
    enm(1029, "OSC3 Loop", kSampleLoopLabels, 0),
    dbl(1030, "OSC1 GrDens", 1, 200, 30, 0.1, "g/s", kLin),
    dbl(1031, "OSC2 GrDens", 1, 200, 30, 0.1, "g/s", kLin),
    dbl(1032, "OSC3 GrDens", 1, 200, 30, 0.1, "g/s", kLin),
    dbl(1033, "OSC1 GrSize", 5, 500, 120, 1, "ms", kPow3),
    dbl(1034, "OSC2 GrSize", 5, 500, 120, 1, "ms", kPow3),
    dbl(1035, "OSC3 GrSize", 5, 500, 120, 1, "ms", kPow3),
    dbl(1036, "OSC1 GrSpray", 0, 1, 0, 0.01, "", kLin),
    dbl(1037, "OSC2 GrSpray", 0, 1, 0, 0.01, "", kLin),
    dbl(1038, "OSC3 GrSpray", 0, 1, 0, 0.01, "", kLin),
    integer(1039, "OSC1 GrShape", 0, 4, 0),
    integer(1040, "OSC2 GrShape", 0, 4, 0),
    integer(1041, "OSC3 GrShape", 0, 4, 0),
    dbl(1042, "OSC1 GrPos", 0, 1, 0, 0.001, "", kLin),
    dbl(1043, "OSC2 GrPos", 0, 1, 0, 0.001, "", kLin),
    dbl(1044, "OSC3 GrPos", 0, 1, 0, 0.001, "", kLin),
    dbl(1045, "OSC1 GrScan", -2, 2, 0, 0.01, "x", kLin),
    dbl(1046, "OSC2 GrScan", -2, 2, 0, 0.01, "x", kLin),
    dbl(1047, "OSC3 GrScan", -2, 2, 0, 0.01, "x", kLin),
    dbl(1048, "OSC1 GrJit", 0, 1, 0.2, 0.01, "", kLin),
    dbl(1049, "OSC2 GrJit", 0, 1, 0.2, 0.01, "", kLin),
    dbl(1050, "OSC3 GrJit", 0, 1, 0.2, 0.01, "", kLin),
    dbl(1051, "OSC1 GrPitch", -24, 24, 0, 0.1, "st", kLin),
    dbl(1052, "OSC2 GrPitch", -24, 24, 0, 0.1, "st", kLin),
    dbl(1053, "OSC3 GrPitch", -24, 24, 0, 0.1, "st", kLin),
    dbl(1054, "OSC1 GrShim", 0, 1, 0, 0.01, "", kLin),
    dbl(1055, "OSC2 GrShim", 0, 1, 0, 0.01, "", kLin),
    dbl(1056, "OSC3 GrShim", 0, 1, 0, 0.01, "", kLin),
    dbl(1057, "OSC1 GrRev", 0, 1, 0, 0.01, "", kLin),
    dbl(1058, "OSC2 GrRev", 0, 1, 0, 0.01, "", kLin),
    dbl(1059, "OSC3 GrRev", 0, 1, 0, 0.01, "", kLin),
    dbl(1060, "OSC1 GrSprd", 0, 1, 0.5, 0.01, "", kLin),
    dbl(1061, "OSC2 GrSprd", 0, 1, 0.5, 0.01, "", kLin),
    dbl(1062, "OSC3 GrSprd", 0, 1, 0.5, 0.01, "", kLin),
    dbl(1063, "OSC1 Feedback", 0, 1, 0, 0.01, "", kLin),
    dbl(1064, "OSC2 Feedback", 0, 1, 0, 0.01, "", kLin),
    dbl(1065, "OSC3 Feedback", 0, 1, 0, 0.01, "", kLin),
    dbl(1066, "OSC1 Sub", 0, 1, 0, 0.01, "", kLin),
    dbl(1067, "OSC2 Sub", 0, 1, 0, 0.01, "", kLin),
    dbl(1068, "OSC3 Sub", 0, 1, 0, 0.01, "", kLin),
    enm(1069, "OSC1 SubOct", kSubOctLabels, 0),
    enm(1070, "OSC2 SubOct", kSubOctLabels, 0),
    enm(1071, "OSC3 SubOct", kSubOctLabels, 0),
    enm(1084, "O1 Uni Phase", kUniPhaseLabels, 0),
    enm(1085, "O2 Uni Phase", kUniPhaseLabels, 0),
    enm(1086, "O3 Uni Phase", kUniPhaseLabels, 0),
    dbl(1087, "O1 Warp Sprd", 0, 1, 0, 0.01, "", kLin),
    dbl(1088, "O2 Warp Sprd", 0, 1, 0, 0.01, "", kLin),
    dbl(1089, "O3 Warp Sprd", 0, 1, 0, 0.01, "", kLin),
    dbl(1090, "O1 Uni Width", 0, 2, 1, 0.01, "", kLin),
    dbl(1091, "O2 Uni Width", 0, 2, 1, 0.01, "", kLin),
    dbl(1092, "O3 Uni Width", 0, 2, 1, 0.01, "", kLin),
    dbl(1101, "OSC1 LoopXF", 0, 100, 0, 1, "%", kLin),
    dbl(1102, "OSC2 LoopXF", 0, 100, 0, 1, "%", kLin),
    dbl(1103, "OSC3 LoopXF", 0, 100, 0, 1, "%", kLin),
    dbl(1114, "OSC1 S.Jit", 0, 100, 0, 1, "%", kLin),
    dbl(1115, "OSC2 S.Jit", 0, 100, 0, 1, "%", kLin),
    dbl(1116, "OSC3 S.Jit", 0, 100, 0, 1, "%", kLin),
    toggle(1179, "OSC1 True Stereo", false),
    toggle(1180, "OSC2 True Stereo", false),
    toggle(1181, "OSC3 True Stereo", false),
    toggle(1201, "OSC 1 View 3D", false),
    toggle(1202, "OSC 2 View 3D", false),
    toggle(1203, "OSC 3 View 3D", false),
    enm(1272, "Noise Sample Mode", kPlayModeNames, 1),
    dbl(1273, "Noise Sample Start", 0, 1, 0, 0.001, "", kLin),
    dbl(1274, "Noise Sample End", 0, 1, 1, 0.001, "", kLin),
    toggle(1293, "O1 Spec Unison", false),
    toggle(1294, "O2 Spec Unison", false),
    toggle(1295, "O3 Spec Unison", false),
    dbl(1299, "O1 WT Start", 0, 1, 0, 0.0001, "", kLin),
    dbl(1300, "O1 WT End", 0, 1, 1, 0.0001, "", kLin),
    dbl(1301, "O2 WT Start", 0, 1, 0, 0.0001, "", kLin),
    dbl(1302, "O2 WT End", 0, 1, 1, 0.0001, "", kLin),
    dbl(1303, "O3 WT Start", 0, 1, 0, 0.0001, "", kLin),
    dbl(1304, "O3 WT End", 0, 1, 1, 0.0001, "", kLin),
    toggle(1337, "OSC1 On", true),
    toggle(1338, "OSC2 On", true),
    toggle(1339, "OSC3 On", true),
    enm(1423, "OSC1 Sub Pitch", kSubPitchLabels, 0),
    enm(1424, "OSC2 Sub Pitch", kSubPitchLabels, 0),
    enm(1425, "OSC3 Sub Pitch", kSubPitchLabels, 0),
    dbl(1426, "OSC1 Sub Fine", -50, 50, 0, 0.1, "ct", kLin),
    dbl(1427, "OSC2 Sub Fine", -50, 50, 0, 0.1, "ct", kLin),
    dbl(1428, "OSC3 Sub Fine", -50, 50, 0, 0.1, "ct", kLin),
    enm(1429, "OSC1 Glide To", kGlideToLabels, 0),
    enm(1430, "OSC2 Glide To", kGlideToLabels, 0),
    enm(1431, "OSC3 Glide To", kGlideToLabels, 0),
    toggle(1443, "OSC1 Chord", true),
    toggle(1444, "OSC2 Chord", true),
    toggle(1445, "OSC3 Chord", true),
    enm(1446, "OSC1 Voice", kVoiceModeNames, 0),
    enm(1447, "OSC2 Voice", kVoiceModeNames, 0),
    enm(1448, "OSC3 Voice", kVoiceModeNames, 0),
    integer(1449, "OSC1 Pitch 12", -12, 12, 0, "st"),
    integer(1450, "OSC2 Pitch 12", -12, 12, 0, "st"),
    integer(1451, "OSC3 Pitch 12", -12, 12, 0, "st"),
    enm(1472, "OSC1 Sub Wave", kSubWaveLabels, 0),
    enm(1473, "OSC2 Sub Wave", kSubWaveLabels, 0),
    enm(1474, "OSC3 Sub Wave", kSubWaveLabels, 0),
    toggle(1485, "OSC1 Bend", true),
    toggle(1486, "OSC2 Bend", true),
    toggle(1487, "OSC3 Bend", true),
    dbl(1488, "OSC1 EQ Low", -18, 18, 0, 0.1, "dB", kLin),
    dbl(1489, "OSC2 EQ Low", -18, 18, 0, 0.1, "dB", kLin),
    dbl(1490, "OSC3 EQ Low", -18, 18, 0, 0.1, "dB", kLin),
    dbl(1491, "OSC1 EQ Mid", -18, 18, 0, 0.1, "dB", kLin),
    dbl(1492, "OSC2 EQ Mid", -18, 18, 0, 0.1, "dB", kLin),
    dbl(1493, "OSC3 EQ Mid", -18, 18, 0, 0.1, "dB", kLin),
    dbl(1494, "OSC1 EQ High", -18, 18, 0, 0.1, "dB", kLin),
    dbl(1495, "OSC2 EQ High", -18, 18, 0, 0.1, "dB", kLin),
    dbl(1496, "OSC3 EQ High", -18, 18, 0, 0.1, "dB", kLin),
    dbl(1497, "OSC1 EQ Lo-Mid", 40, 1000, 250, 1, "Hz", kExp),
    dbl(1498, "OSC2 EQ Lo-Mid", 40, 1000, 250, 1, "Hz", kExp),
    dbl(1499, "OSC3 EQ Lo-Mid", 40, 1000, 250, 1, "Hz", kExp),
    dbl(1500, "OSC1 EQ Mid-Hi", 1000, 16000, 2500, 1, "Hz", kExp),
    dbl(1501, "OSC2 EQ Mid-Hi", 1000, 16000, 2500, 1, "Hz", kExp),
    dbl(1502, "OSC3 EQ Mid-Hi", 1000, 16000, 2500, 1, "Hz", kExp),
};

// The wave selectors are declared twice: first as enums, which fixes their kind
// and registers the built-in names for 0..79, then as ints over every library slot.
struct WaveSelector {
  // Index of a row that is also in kRows; the second declaration goes to this same parameter.
  int index;
  const char* name;
  // Default slot for the second declaration, which is the one that remains in force.
  int def;
};
// Numbers, names and defaults repeat those of rows 1, 60 and 67. A change made in kRows alone
// would be undone by the second declaration, so both places have to be edited together.
constexpr WaveSelector kWaveSelectors[] = {{1, "Waveform", 70}, {60, "OSC2 Wave", 0}, {67, "OSC3 Wave", 0}};
// The highest slot, not the count: with 0 included the range holds 2048 values.
constexpr int kLastWaveSlot = 2047;

// Key range of each oscillator: 128 note names, "C-1" for 0 up to "G9" for 127.
constexpr int kNumNotes = 128;
// Taken from the array itself, so the remainder used as an index into kNoteNames can't run past
// its end.
constexpr int kNotesPerOctave = static_cast<int>(std::size(kNoteNames));
// Counts characters without the terminator; the buffer that uses it adds one. The lowest octave
// needs the most room, as its number has a minus sign.
constexpr int kNoteNameLen = 8;
// Describes one end of the range for all the oscillators at once. The format must hold exactly one
// %d, which takes the oscillator's number.
struct KeyRange {
  int firstIndex;  // oscillator n at firstIndex + n - 1
  const char* format;
  // Default as a note number from 0 to 127, the same for each oscillator.
  int def;
};
// The low ends take 1435 to 1437 and the high ends 1438 to 1440, with defaults 0 and 127, so each
// oscillator starts with the full keyboard. The two runs touch: a fourth oscillator's low key
// would fall on 1438, which is OSC1's high key.
constexpr KeyRange kKeyRanges[] = {{1435, "OSC%d Key Lo", 0}, {1438, "OSC%d Key Hi", kNumNotes - 1}};
constexpr int kNumOscillators = 3;
// Includes the terminator, unlike kNoteNameLen. A finished name such as "OSC1 Key Lo" takes 11 of
// the 32 usable characters.
constexpr int kNameBufferLen = 33;

// Sets up one key parameter as an enum whose value is the note number itself. The texts are
// computed in a loop because they follow a pattern, which keeps 128 strings out of the tables. Low
// and high ends share this function and differ just in name and default.
void declareKeyRange(iplug::IParam& p, const char* name, int def) {
  // Passes a count and no texts, which gives the values 0 to 127. It comes before the loop so that
  // the parameter is already an enum when its texts are added.
  p.InitEnum(name, def, kNumNotes, "");
  for (int v = 0; v < kNumNotes; ++v) {
    char text[kNoteNameLen + 1];
    // The remainder picks the note and the quotient the octave, lowered by one so that numbering
    // starts at -1. With twelve names, 60 gives 60 % 12 = 0 and 60 / 12 - 1 = 4, which reads "C4";
    // 127 gives 7 and 9, "G9". Values 0 to 11 divide to 0 and so get octave -1.
    std::snprintf(text, sizeof text, "%s%d", kNoteNames[v % kNotesPerOctave], v / kNotesPerOctave - 1);
    // Ties the text to v explicitly, so a text belongs to its note number whatever the order of
    // the loop.
    p.SetDisplayText(v, text);
  }
}

}  // namespace

// Runs three steps: the table, the second declaration of the wave selectors, and the key ranges.
// The second step depends on the first, because the enum declaration has to come before the
// integer one. The key ranges are not in kRows, so this loop is the only place in these tables
// that declares them.
void declareOscillators(ParamTable& params) {
  declareRows(params, kRows);
  for (const WaveSelector& w : kWaveSelectors) {
    // A reference, not a copy: the range and the display function have to reach the parameter in
    // the table itself.
    iplug::IParam& p = params[w.index];
    // The order here is name, default, minimum, maximum, while the rows put the default after the
    // range. For "Waveform" that is 70 within 0 to 2047. Swapping the two orders would still
    // compile, as all three are ints.
    p.InitInt(w.name, w.def, 0, kLastWaveSlot);
    // The enum registered names for slots 0 to 79 alone, which leaves the 1968 slots from 80 to
    // 2047 without one. waveSlotName is given the parameter so that it can supply the text for it,
    // and it is attached after the last declaration of p.
    p.SetDisplayFunc(vxdisplay::waveSlotName(p));
  }
  for (const KeyRange& k : kKeyRanges) {
    // Counts from 1 because n is printed in the name; the index below takes the 1 off again.
    for (int n = 1; n <= kNumOscillators; ++n) {
      char name[kNameBufferLen];
      // The format comes from the table, so the same call makes both kinds of name: with n = 2 it
      // gives "OSC2 Key Lo" or "OSC2 Key Hi".
      std::snprintf(name, sizeof name, k.format, n);
      // For the high key of oscillator 2 the index is 1438 + 2 - 1 = 1439, with 127 as the
      // default.
      declareKeyRange(params[k.firstIndex + n - 1], name, k.def);
    }
  }
}

}  // namespace vxparams::tables
