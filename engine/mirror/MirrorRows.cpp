/*
 * Holds constant tables that tie parameter numbers to the engine fields they feed, and hands each
 * table out as a read-only span. A float row also carries its modulation destination, read rule
 * and scale, while the integer and byte rows outside the oscillator records carry a conversion
 * and, where needed, a clamp. Nothing here reads a parameter or writes a field: the code that
 * walks a span does both, reaching the field through the row's accessor. Many parameters feed two
 * fields, one with the stored value and one with the modulated value, so changing a parameter's
 * number means changing each of its rows.
 */
#include "engine/mirror/MirrorRows.h"

namespace vxnode::mirror {

namespace {

// Field accessors: captureless lambdas, so the tables stay constant data.
#define VX_F(field) [](TestParams& p) -> float& { return p.field; }
// The accessor returns a reference, so the field must have exactly this type. A float field named
// here by mistake fails to compile instead of being converted through a temporary.
#define VX_I(field) [](TestParams& p) -> std::int32_t& { return p.field; }
#define VX_B(field) [](TestParams& p) -> std::uint8_t& { return p.field; }
// Takes one oscillator's record instead of the whole block, so a single row serves all three
// oscillators: the caller picks the record and uses the parameter and destination at the same
// position in the row.
#define VX_OF(field) [](TestParams::OscParams& o) -> float& { return o.field; }
#define VX_OI(field) [](TestParams::OscParams& o) -> std::int32_t& { return o.field; }

// Rows read this way carry kNoDst throughout these tables, since a stored value takes no offset.
// Giving such a row a destination would not make it modulated; its read rule has to change as
// well.
constexpr Read P = Read::kPlain;
// Each row read this way names a real destination. For a field of the oscillator records that
// means three, one per oscillator, and they must stay in the same order as the parameters.
constexpr Read M = Read::kMod;
// Used only for the wavetable position, a 0..1 value. A stored 0.9 with an offset of 0.3 adds up
// to 1.2 and is held at 1.0.
constexpr Read A = Read::kAdd;
// A stored 75 becomes 0.75. The scales are doubles because the product is formed in double and
// rounded to float once at the end.
constexpr double kPercent = 0.01;
// A stored 90 degrees becomes 0.25 of a turn, and 360 becomes 1.0.
constexpr double kDegreesToTurns = 1.0 / 360.0;
// Half of kPercent, so a stored 50 gives 0.25. Using kPercent in the loop crossfade rows would
// double the fade.
constexpr double kLoopXfadeScale = 0.005; // percent 0..100 to 0..0.5

// oscillator records: table position, pitch, pan, shaper, grains, samples
constexpr OscFloatRow kOscCoreFloat[] = {
    {{211, 212, 213}, {5, 14, 15}, A, 1.0, VX_OF(wtPos), "OSC1 WT Pos"},
    {{59, 65, 72}, {kNoDst, kNoDst, kNoDst}, P, kDegreesToTurns, VX_OF(phase), "OSC1 Phase"},
    {{285, 286, 287}, {kNoDst, kNoDst, kNoDst}, P, 1.0, VX_OF(randomPhaseBase), "OSC1 RndPh"},
    {{242, 243, 244}, {24, 25, 26}, M, 1.0, VX_OF(pan), "OSC1 Pan"},
    {{117, 119, 121}, {kNoDst, kNoDst, kNoDst}, P, 1.0, VX_OF(shapeAmount), "OSC1 Shape Amt"},
    {{211, 212, 213}, {kNoDst, kNoDst, kNoDst}, P, 1.0, VX_OF(wtPosBase), "OSC1 WT Pos"},
    {{1042, 1043, 1044}, {kNoDst, kNoDst, kNoDst}, P, 1.0, VX_OF(grainPosBase), "OSC1 GrPos"},
    {{1030, 1031, 1032}, {kNoDst, kNoDst, kNoDst}, P, 1.0, VX_OF(grainDensityBase), "OSC1 GrDens"},
    {{1033, 1034, 1035}, {kNoDst, kNoDst, kNoDst}, P, 1.0, VX_OF(grainSizeBase), "OSC1 GrSize"},
    {{1048, 1049, 1050}, {kNoDst, kNoDst, kNoDst}, P, 1.0, VX_OF(grainJitterBase), "OSC1 GrJit"},
    {{1051, 1052, 1053}, {kNoDst, kNoDst, kNoDst}, P, 1.0, VX_OF(grainPitchBase), "OSC1 GrPitch"},
    {{1060, 1061, 1062}, {kNoDst, kNoDst, kNoDst}, P, 1.0, VX_OF(grainSpreadBase), "OSC1 GrSprd"},
    {{1045, 1046, 1047}, {kNoDst, kNoDst, kNoDst}, P, 1.0, VX_OF(grainScanBase), "OSC1 GrScan"},
    {{1054, 1055, 1056}, {kNoDst, kNoDst, kNoDst}, P, 1.0, VX_OF(grainShimmerBase), "OSC1 GrShim"},
    {{1036, 1037, 1038}, {kNoDst, kNoDst, kNoDst}, P, 1.0, VX_OF(grainSprayBase), "OSC1 GrSpray"},
    {{1021, 1022, 1023}, {kNoDst, kNoDst, kNoDst}, P, 1.0, VX_OF(sampleStart), "OSC1 SmpStart"},
    {{1024, 1025, 1026}, {kNoDst, kNoDst, kNoDst}, P, 1.0, VX_OF(sampleEnd), "OSC1 SmpEnd"},
    {{1101, 1102, 1103}, {396, 443, 450}, M, kLoopXfadeScale, VX_OF(loopXfade), "OSC1 LoopXF"},
    {{1114, 1115, 1116}, {397, 444, 451}, M, kPercent, VX_OF(startJitter), "OSC1 S.Jit"},
    {{1030, 1031, 1032}, {319, 325, 331}, M, 1.0, VX_OF(grainDensity), "OSC1 GrDens"},
    {{1033, 1034, 1035}, {320, 326, 332}, M, 1.0, VX_OF(grainSizeMs), "OSC1 GrSize"},
    {{1036, 1037, 1038}, {400, 447, 454}, M, 1.0, VX_OF(grainSpray), "OSC1 GrSpray"},
    {{1042, 1043, 1044}, {321, 327, 333}, M, 1.0, VX_OF(grainPos), "OSC1 GrPos"},
    {{1045, 1046, 1047}, {398, 445, 452}, M, 1.0, VX_OF(grainScan), "OSC1 GrScan"},
    {{1048, 1049, 1050}, {324, 330, 336}, M, 1.0, VX_OF(grainJitter), "OSC1 GrJit"},
    {{1051, 1052, 1053}, {322, 328, 334}, M, 1.0, VX_OF(grainPitch), "OSC1 GrPitch"},
    {{1054, 1055, 1056}, {399, 446, 453}, M, 1.0, VX_OF(grainShimmer), "OSC1 GrShim"},
    {{1057, 1058, 1059}, {kNoDst, kNoDst, kNoDst}, P, 1.0, VX_OF(grainReverse), "OSC1 GrRev"},
    {{1060, 1061, 1062}, {323, 329, 335}, M, 1.0, VX_OF(grainSpread), "OSC1 GrSprd"},
    {{1063, 1064, 1065}, {394, 441, 448}, M, 1.0, VX_OF(feedback), "OSC1 Feedback"},
    {{1066, 1067, 1068}, {395, 442, 449}, M, 1.0, VX_OF(subLevel), "OSC1 Sub"},
    {{1426, 1427, 1428}, {727, 728, 729}, M, 1.0, VX_OF(subFineCents), "OSC1 Sub Fine"},
};

// These rows have no conversion or clamp of their own, so a field that needs either cannot be
// described here. The three parameter numbers must be written out, as their spacing varies: the
// waveform uses 1, 60 and 67, while the shape uses 116, 118 and 120 with the shape amounts on the
// odd numbers between them.
constexpr OscIntRow kOscCoreInt[] = {
    {{1, 60, 67}, VX_OI(wave), "Waveform"},
    {{116, 118, 120}, VX_OI(shapeType), "OSC1 Shape"},
    {{1018, 1019, 1020}, VX_OI(sampleRoot), "OSC1 Root"},
    {{1027, 1028, 1029}, VX_OI(sampleLoopMode), "OSC1 Loop"},
    {{1039, 1040, 1041}, VX_OI(grainShape), "OSC1 GrShape"},
    {{395, 396, 397}, VX_OI(detuneMode), "O1 Det Mode"},
    {{1084, 1085, 1086}, VX_OI(uniPhaseMode), "O1 Uni Phase"},
    {{509, 511, 513}, VX_OI(wtSpreadMode), "O1 WT Spread Mode"},
};

// unison of each oscillator (the summed-offset rows are in ParamMirror.cpp)
constexpr OscFloatRow kOscUnison[] = {
    {{242, 243, 244}, {kNoDst, kNoDst, kNoDst}, P, 1.0, VX_OF(panBase), "OSC1 Pan"},
    {{859, 860, 861}, {kNoDst, kNoDst, kNoDst}, P, 1.0, VX_OF(velSensBase), "O1 Vel Sens"},
    {{862, 863, 864}, {kNoDst, kNoDst, kNoDst}, P, 1.0, VX_OF(stereoBase), "O1 Stereo"},
    {{37, 64, 71}, {kNoDst, kNoDst, kNoDst}, P, 1.0, VX_OF(unisonBase), "Unison"},
    {{386, 387, 388}, {kNoDst, kNoDst, kNoDst}, P, kPercent, VX_OF(uniBlendBase), "O1 Uni Bln"},
    {{389, 390, 391}, {kNoDst, kNoDst, kNoDst}, P, kPercent, VX_OF(uniSpreadBase), "O1 Uni Sprd"},
    {{383, 384, 385}, {kNoDst, kNoDst, kNoDst}, P, 1.0, VX_OF(uniDetuneBase), "O1 Uni Det"},
    {{392, 393, 394}, {kNoDst, kNoDst, kNoDst}, P, 1.0, VX_OF(uniDetPowBase), "O1 Det Pow"},
    {{1087, 1088, 1089}, {kNoDst, kNoDst, kNoDst}, P, 1.0, VX_OF(warpSpreadBase), "O1 Warp Sprd"},
    {{1090, 1091, 1092}, {kNoDst, kNoDst, kNoDst}, P, 1.0, VX_OF(uniWidthBase), "O1 Uni Width"},
    {{850, 851, 852}, {kNoDst, kNoDst, kNoDst}, P, 1.0, VX_OF(uniRandomBase), "O1 Uni Rnd"},
    {{853, 854, 855}, {kNoDst, kNoDst, kNoDst}, P, 1.0, VX_OF(uniDriftBase), "O1 Uni Drft"},
    {{856, 857, 858}, {kNoDst, kNoDst, kNoDst}, P, 1.0, VX_OF(uniJitterBase), "O1 Uni Jit"},
    {{1087, 1088, 1089}, {496, 503, 510}, M, 1.0, VX_OF(warpSpread), "O1 Warp Sprd"},
    {{1090, 1091, 1092}, {497, 504, 511}, M, 1.0, VX_OF(uniWidth), "O1 Uni Width"},
    {{508, 510, 512}, {kNoDst, kNoDst, kNoDst}, P, kPercent, VX_OF(wtSpread), "O1 WT Spread"},
    {{782, 784, 786}, {kNoDst, kNoDst, kNoDst}, P, kPercent, VX_OF(distSpread), "O1 Dist Spr"},
    {{856, 857, 858}, {495, 502, 509}, M, 1.0, VX_OF(uniJitterCents), "O1 Uni Jit"},
    {{859, 860, 861}, {491, 498, 505}, M, 1.0, VX_OF(velSens), "O1 Vel Sens"},
    {{862, 863, 864}, {493, 500, 507}, M, 1.0, VX_OF(stereo), "O1 Stereo"},
};

// oscillator equalisers
constexpr OscFloatRow kOscEq[] = {
    {{1488, 1489, 1490}, {kNoDst, kNoDst, kNoDst}, P, 1.0, VX_OF(eqLowDb), "OSC1 EQ Low"},
    {{1491, 1492, 1493}, {kNoDst, kNoDst, kNoDst}, P, 1.0, VX_OF(eqMidDb), "OSC1 EQ Mid"},
    {{1494, 1495, 1496}, {kNoDst, kNoDst, kNoDst}, P, 1.0, VX_OF(eqHighDb), "OSC1 EQ High"},
    {{1497, 1498, 1499}, {kNoDst, kNoDst, kNoDst}, P, 1.0, VX_OF(eqLoMidHz), "OSC1 EQ Lo-Mid"},
    {{1500, 1501, 1502}, {kNoDst, kNoDst, kNoDst}, P, 1.0, VX_OF(eqMidHiHz), "OSC1 EQ Mid-Hi"},
};

// tuning, amplifier, voice filters
constexpr FloatRow kVoiceFloat[] = {
    {34, kNoDst, P, 1.0, VX_F(masterTuneBase), "Master Tune"},
    {4, 88, M, 0.001, VX_F(ampDecaySec), "Decay"},
    {5, 89, M, kPercent, VX_F(ampSustain), "Sustain"},
    {5, kNoDst, P, kPercent, VX_F(ampSustainBase), "Sustain"},
    {3, kNoDst, P, 1.0, VX_F(ampAttackBase), "Attack"},
    {4, kNoDst, P, 1.0, VX_F(ampDecayBase), "Decay"},
    {6, kNoDst, P, 1.0, VX_F(ampReleaseBase), "Release"},
    {73, kNoDst, P, 1.0, VX_F(env1DelayBase), "Env1 Delay"},
    {74, kNoDst, P, 1.0, VX_F(env1HoldBase), "Env1 Hold"},
    {178, 41, M, 1.0, VX_F(filterKeyTrack), "Filter Keytrack"},
    {35, 307, M, 1.0, VX_F(globalVelSens), "Vel Sens"},
    {35, kNoDst, P, 1.0, VX_F(globalVelSensBase), "Vel Sens"},
    {32, 571, M, 1.0, VX_F(glideMs), "Glide"},
    {238, kNoDst, P, 1.0, VX_F(filterDriveBase[0]), "Filter Drive"},
    {306, kNoDst, P, 1.0, VX_F(filterDriveBase[1]), "F2 Drive"},
    {25, kNoDst, P, 1.0, VX_F(filterEnvAmtBase[0]), "Filter Env Amt"},
    {325, kNoDst, P, 1.0, VX_F(filterEnvAmtBase[1]), "F2 Env Amt"},
    {340, kNoDst, P, 1.0, VX_F(filterEnvAmtBase[2]), "F3 Env Amt"},
    {178, kNoDst, P, 1.0, VX_F(filterKeyTrackBase[0]), "Filter Keytrack"},
    {324, kNoDst, P, 1.0, VX_F(filterKeyTrackBase[1]), "F2 KeyTrk"},
    {339, kNoDst, P, 1.0, VX_F(filterKeyTrackBase[2]), "F3 KeyTrk"},
    {325, 46, M, 1.0, VX_F(filterEnvAmt[1]), "F2 Env Amt"},
    {340, 48, M, 1.0, VX_F(filterEnvAmt[2]), "F3 Env Amt"},
    {26, 45, M, 1.0, VX_F(filterEnvDecayMs[0]), "Filter Env Dec"},
    {326, 47, M, 1.0, VX_F(filterEnvDecayMs[1]), "F2 Env Dec"},
    {341, 49, M, 1.0, VX_F(filterEnvDecayMs[2]), "F3 Env Dec"},
    {324, 42, M, 1.0, VX_F(filterKeyTrack23[0]), "F2 KeyTrk"},
    {339, 43, M, 1.0, VX_F(filterKeyTrack23[1]), "F3 KeyTrk"},
    {1009, 373, M, 1.0, VX_F(filterMix[0]), "F1 Mix"},
    {1010, 374, M, 1.0, VX_F(filterMix[1]), "F2 Mix"},
    {1011, 375, M, 1.0, VX_F(filterMix[2]), "F3 Mix"},
    {790, 549, M, 1.0, VX_F(filterEnvAttackMs[0]), "F1 Env Atk"},
    {791, 550, M, 1.0, VX_F(filterEnvAttackMs[1]), "F2 Env Atk"},
    {792, 551, M, 1.0, VX_F(filterEnvAttackMs[2]), "F3 Env Atk"},
    {1107, 555, M, 1.0, VX_F(filterEnvReleaseMs[0]), "F1 Env Rel"},
    {1108, 556, M, 1.0, VX_F(filterEnvReleaseMs[1]), "F2 Env Rel"},
    {1109, 557, M, 1.0, VX_F(filterEnvReleaseMs[2]), "F3 Env Rel"},
    {1321, 772, M, 1.0, VX_F(filterEnvDelayMs[0]), "F1 Env Dly"},
    {1326, 777, M, 1.0, VX_F(filterEnvDelayMs[1]), "F2 Env Dly"},
    {1331, 782, M, 1.0, VX_F(filterEnvDelayMs[2]), "F3 Env Dly"},
    {1322, 773, M, 1.0, VX_F(filterEnvHoldMs[0]), "F1 Env Hold"},
    {1327, 778, M, 1.0, VX_F(filterEnvHoldMs[1]), "F2 Env Hold"},
    {1332, 783, M, 1.0, VX_F(filterEnvHoldMs[2]), "F3 Env Hold"},
    {1323, 774, M, 1.0, VX_F(filterEnvAtkPow[0]), "F1 Env Atk Pow"},
    {1328, 779, M, 1.0, VX_F(filterEnvAtkPow[1]), "F2 Env Atk Pow"},
    {1333, 784, M, 1.0, VX_F(filterEnvAtkPow[2]), "F3 Env Atk Pow"},
    {1324, 775, M, 1.0, VX_F(filterEnvDecPow[0]), "F1 Env Dec Pow"},
    {1329, 780, M, 1.0, VX_F(filterEnvDecPow[1]), "F2 Env Dec Pow"},
    {1334, 785, M, 1.0, VX_F(filterEnvDecPow[2]), "F3 Env Dec Pow"},
    {1325, 776, M, 1.0, VX_F(filterEnvRelPow[0]), "F1 Env Rel Pow"},
    {1330, 781, M, 1.0, VX_F(filterEnvRelPow[1]), "F2 Env Rel Pow"},
    {1335, 786, M, 1.0, VX_F(filterEnvRelPow[2]), "F3 Env Rel Pow"},
    {238, 34, M, 1.0, VX_F(filterDrive), "Filter Drive"},
    {306, 35, M, 1.0, VX_F(f2Drive), "F2 Drive"},
    {304, kNoDst, P, 1.0, VX_F(f2CutoffHz), "F2 Cutoff"},
    {305, kNoDst, P, 1.0, VX_F(f2Res), "F2 Res"},
    {313, 40, M, 1.0, VX_F(combDamp), "Comb Damp"},
    {471, 301, M, 1.0, VX_F(svfMorph), "SVF Morph"},
    {920, 548, M, 1.0, VX_F(crossFm[0]), "F1 CrossFm"},
    {487, 298, M, 1.0, VX_F(crossFm[1]), "F2 CrossFm"},
    {491, 299, M, 1.0, VX_F(crossFm[2]), "F3 CrossFm"},
    {424, 302, M, 1.0, VX_F(vowelMorph), "Vowel Morph"},
    {910, 540, M, 1.0, VX_F(f2CombFeedback), "F2 Comb FB"},
    {911, 541, M, 1.0, VX_F(f2CombDamp), "F2 Comb Damp"},
    {912, 542, M, 1.0, VX_F(f2CombCross), "F2 Comb Cross"},
    {913, 543, M, 1.0, VX_F(f2SvfMorph), "F2 SVF Morph"},
    {1269, 694, M, 1.0, VX_F(f2VowelMorph), "Filter 2 Vowel Morph"},
    {1270, 695, M, 1.0, VX_F(f3VowelMorph), "Filter 3 Vowel Morph"},
    {1296, 702, M, 1.0, VX_F(formantY[0]), "F1 Formant Y"},
    {1297, 703, M, 1.0, VX_F(formantY[1]), "F2 Formant Y"},
    {1298, 704, M, 1.0, VX_F(formantY[2]), "F3 Formant Y"},
    {915, 544, M, 1.0, VX_F(f3CombFeedback), "F3 Comb FB"},
    {916, 545, M, 1.0, VX_F(f3CombDamp), "F3 Comb Damp"},
    {917, 546, M, 1.0, VX_F(f3CombCross), "F3 Comb Cross"},
    {918, 547, M, 1.0, VX_F(f3SvfMorph), "F3 SVF Morph"},
    {488, 570, M, 1.0, VX_F(modSmoothMs), "Mod Smooth"},
};

// None of these rows sets a clamp, so a truncated value reaches its field as it is and the range
// has to hold elsewhere. Voice Override is the exception in conversion: it truncates first and
// then tests for above 0, so 0.7 gives 0 and 1.0 gives 1. The phaser polarity numbers skip 378, so
// the third cannot be found by counting on from the first.
constexpr IntRow kVoiceInt[] = {
    {870, Conv::kPositive, VX_I(voiceOverrideSteal), "Voice Override"},
    {1179, Conv::kTrunc, VX_I(trueStereo[0]), "OSC1 True Stereo"},
    {1180, Conv::kTrunc, VX_I(trueStereo[1]), "OSC2 True Stereo"},
    {1181, Conv::kTrunc, VX_I(trueStereo[2]), "OSC3 True Stereo"},
    {24, Conv::kTrunc, VX_I(filterType), "Filter Type"},
    {177, Conv::kTrunc, VX_I(filterModel[0]), "Filter Model"},
    {322, Conv::kTrunc, VX_I(filterModel[1]), "F2 Model"},
    {337, Conv::kTrunc, VX_I(filterModel[2]), "F3 Model"},
    {307, Conv::kTrunc, VX_I(f2FilterType), nullptr},
    {308, Conv::kTrunc, VX_I(filterRouting), "Filter Routing"},
    {311, Conv::kTrunc, VX_I(filterSlope[0]), "Filter Slope"},
    {323, Conv::kTrunc, VX_I(filterSlope[1]), "F2 Slope"},
    {338, Conv::kTrunc, VX_I(filterSlope[2]), "F3 Slope"},
    {1012, Conv::kTrunc, VX_I(combPolarity[0]), "Comb Polarity"},
    {1013, Conv::kTrunc, VX_I(combPolarity[1]), "F2 Comb Polarity"},
    {1014, Conv::kTrunc, VX_I(combPolarity[2]), "F3 Comb Polarity"},
    {376, Conv::kTrunc, VX_I(phaserPolarity[0]), "F1 Phaser Pol"},
    {377, Conv::kTrunc, VX_I(phaserPolarity[1]), "F2 Phaser Pol"},
    {379, Conv::kTrunc, VX_I(phaserPolarity[2]), "F3 Phaser Pol"},
    {314, Conv::kTrunc, VX_I(formantVowel), "Formant Vowel"},
};

// per-oscillator arrays of the block
constexpr FloatRow kOscArrayFloat[] = {
    {755, kNoDst, P, 1.0, VX_F(oscGlideBase[0]), "OSC1 Glide"},
    {756, kNoDst, P, 1.0, VX_F(oscGlideBase[1]), "OSC2 Glide"},
    {757, kNoDst, P, 1.0, VX_F(oscGlideBase[2]), "OSC3 Glide"},
    {310, kNoDst, P, 1.0, VX_F(uniDriftGlobalBase), "Uni Drift"},
    {99, kNoDst, P, 1.0, VX_F(randomPhaseGlobalBase), "Random Phase"},
    {318, kNoDst, P, 1.0, VX_F(stackPhaseBase), "Stack Phase"},
};

// Truncation comes before the clamp: for a key limit 64.9 gives 64, 130 gives 127 and -3 gives 0.
// The low and high keys are limited separately, so nothing here keeps the low one at or below the
// high one. The chord switches need more than 0.5, so exactly 0.5 leaves them off. Rows without
// the last two numbers, such as Uni Pan, are not limited.
constexpr IntRow kOscArrayInt[] = {
    {749, Conv::kTrunc, VX_I(rngSeed), "Reserved (ex Test RNG Seed)"},
    {1429, Conv::kTrunc, VX_I(oscGlideTo[0]), "OSC1 Glide To", 0, 2},
    {1430, Conv::kTrunc, VX_I(oscGlideTo[1]), "OSC2 Glide To", 0, 2},
    {1431, Conv::kTrunc, VX_I(oscGlideTo[2]), "OSC3 Glide To", 0, 2},
    {1472, Conv::kTrunc, VX_I(oscSubWave[0]), "OSC1 Sub Wave", 0, 3},
    {1473, Conv::kTrunc, VX_I(oscSubWave[1]), "OSC2 Sub Wave", 0, 3},
    {1474, Conv::kTrunc, VX_I(oscSubWave[2]), "OSC3 Sub Wave", 0, 3},
    {1435, Conv::kTrunc, VX_I(oscKeyLo[0]), "OSC1 Key Lo", 0, 127},
    {1436, Conv::kTrunc, VX_I(oscKeyLo[1]), "OSC2 Key Lo", 0, 127},
    {1437, Conv::kTrunc, VX_I(oscKeyLo[2]), "OSC3 Key Lo", 0, 127},
    {1438, Conv::kTrunc, VX_I(oscKeyHi[0]), "OSC1 Key Hi", 0, 127},
    {1439, Conv::kTrunc, VX_I(oscKeyHi[1]), "OSC2 Key Hi", 0, 127},
    {1440, Conv::kTrunc, VX_I(oscKeyHi[2]), "OSC3 Key Hi", 0, 127},
    {1443, Conv::kAbove, VX_I(oscChord[0]), "OSC1 Chord"},
    {1444, Conv::kAbove, VX_I(oscChord[1]), "OSC2 Chord"},
    {1445, Conv::kAbove, VX_I(oscChord[2]), "OSC3 Chord"},
    {381, Conv::kTrunc, VX_I(uniPan), "Uni Pan"},
    {100, Conv::kTrunc, VX_I(unisonStack), "Unison Stack"},
};

// Two switch rules meet here. Solo, sync and freeze turn on for anything other than zero, negative
// values included, while the oscillator switches need more than 0.5. A stored 0.3 therefore solos
// an oscillator but does not switch one on.
constexpr ByteRow kOscArrayByte[] = {
    {750, Conv::kNonZero, VX_B(freezeAnalog), "Reserved (ex Test Freeze Analog)"},
    {752, Conv::kNonZero, VX_B(oscSolo[0]), "OSC1 Solo"},
    {753, Conv::kNonZero, VX_B(oscSolo[1]), "OSC2 Solo"},
    {754, Conv::kNonZero, VX_B(oscSolo[2]), "OSC3 Solo"},
    {1337, Conv::kAbove, VX_B(oscOn[0]), "OSC1 On"},
    {1338, Conv::kAbove, VX_B(oscOn[1]), "OSC2 On"},
    {1339, Conv::kAbove, VX_B(oscOn[2]), "OSC3 On"},
    {758, Conv::kNonZero, VX_B(osc2SyncToOsc1), "OSC2 Sync\xE2\x86\x92OSC1"},
    {759, Conv::kNonZero, VX_B(osc3SyncToOsc1), "OSC3 Sync\xE2\x86\x92OSC1"},
};

// third filter, FM and ring modulation, noise and envelope sources
constexpr FloatRow kRoutingFloat[] = {
    {333, kNoDst, P, 1.0, VX_F(f3CutoffHz), "F3 Cutoff"},
    {334, kNoDst, P, 1.0, VX_F(f3Res), "F3 Res"},
    {335, 38, M, 1.0, VX_F(f3Drive), "F3 Drive"},
    {335, kNoDst, P, 1.0, VX_F(filterDriveBase[2]), "F3 Drive"},
    {114, 170, M, 1.0, VX_F(fmAmount[0][1]), "FM Depth"},
    {170, 171, M, 1.0, VX_F(fmAmount[0][2]), "FM 1>3"},
    {171, 172, M, 1.0, VX_F(fmAmount[1][0]), "FM 2>1"},
    {172, 173, M, 1.0, VX_F(fmAmount[1][2]), "FM 2>3"},
    {173, 174, M, 1.0, VX_F(fmAmount[2][0]), "FM 3>1"},
    {174, 175, M, 1.0, VX_F(fmAmount[2][1]), "FM 3>2"},
    {115, 176, M, 1.0, VX_F(rmAmount[0][1]), "Ring Mod"},
    {175, 177, M, 1.0, VX_F(rmAmount[0][2]), "RM 1x3"},
    {176, 178, M, 1.0, VX_F(rmAmount[1][2]), "RM 2x3"},
    {290, 134, M, 1.0, VX_F(noisePan), "Noise Pan"},
    {1273, kNoDst, P, 1.0, VX_F(noiseSampleStart), "Noise Sample Start"},
    {1274, kNoDst, P, 1.0, VX_F(noiseSampleEnd), "Noise Sample End"},
    {261, kNoDst, P, 1.0, VX_F(noiseSampleKeyTrack), "Noise Sample Keytrack"},
    {204, 700, M, 1.0, VX_F(noiseSampleTuneSt), "Noise Sample Tune"},
};

// The first index of filterBind is the filter and the second the oscillator, so [2][0] binds OSC1
// to F3. The kSwitch rows turn on at exactly 0.5, unlike kAbove. Names with an arrow are split
// into two literals because A and F are hex digits: joined, they would be taken into the preceding
// \x92 escape. The envelope choices are clamped to 0..5, the bindings and arpeggiator routes are
// not.
constexpr IntRow kRoutingInt[] = {
    {327, Conv::kTrunc, VX_I(filterBind[0][0]), "OSC1 Filt Bind"},
    {328, Conv::kTrunc, VX_I(filterBind[0][1]), "OSC2 Filt Bind"},
    {329, Conv::kTrunc, VX_I(filterBind[0][2]), "OSC3 Filt Bind"},
    {330, Conv::kTrunc, VX_I(filterBind[1][0]), "OSC1 F2 Bind"},
    {331, Conv::kTrunc, VX_I(filterBind[1][1]), "OSC2 F2 Bind"},
    {332, Conv::kTrunc, VX_I(filterBind[1][2]), "OSC3 F2 Bind"},
    {342, Conv::kTrunc, VX_I(filterBind[2][0]), "OSC1 F3 Bind"},
    {343, Conv::kTrunc, VX_I(filterBind[2][1]), "OSC2 F3 Bind"},
    {344, Conv::kTrunc, VX_I(filterBind[2][2]), "OSC3 F3 Bind"},
    {883, Conv::kTrunc, VX_I(arpRouteOsc[0]), "OSC1\xE2\x86\x92" "Arp"},
    {896, Conv::kTrunc, VX_I(arpRouteOsc[1]), "OSC2\xE2\x86\x92" "Arp"},
    {909, Conv::kTrunc, VX_I(arpRouteOsc[2]), "OSC3\xE2\x86\x92" "Arp"},
    {822, Conv::kTrunc, VX_I(arpRouteSampler), "Samp\xE2\x86\x92" "Arp"},
    {203, Conv::kTrunc, VX_I(arpUnroutedOscs), "Arp Unrouted Oscs"},
    {336, Conv::kTrunc, VX_I(f3FilterType), "F3 Type"},
    {1272, Conv::kTrunc, VX_I(noiseSampleMode), "Noise Sample Mode"},
    {207, Conv::kSwitch, VX_I(miniNoiseToFilter[0]), "Mini+Nz\xE2\x86\x92" "F1"},
    {209, Conv::kSwitch, VX_I(miniNoiseToFilter[1]), "Mini+Nz\xE2\x86\x92" "F2"},
    {239, Conv::kSwitch, VX_I(miniNoiseToFilter[2]), "Mini+Nz\xE2\x86\x92" "F3"},
    {205, Conv::kSwitch, VX_I(noiseSampleRndStart), "Nz Smp Rnd Start"},
    {262, Conv::kTrunc, VX_I(miniEnvSource), "Mini Env Source", 0, 5},
    {267, Conv::kTrunc, VX_I(oscAmpEnv[0]), "OSC1 Amp Env", 0, 5},
    {268, Conv::kTrunc, VX_I(oscAmpEnv[1]), "OSC2 Amp Env", 0, 5},
    {269, Conv::kTrunc, VX_I(oscAmpEnv[2]), "OSC3 Amp Env", 0, 5},
};

#undef VX_F
#undef VX_I
#undef VX_B
#undef VX_OF
#undef VX_OI

} // namespace

// The span covers a constant array with static storage, so it stays valid for the whole run and
// takes its length from the array: a new row needs no count changed. Most grain settings appear
// twice in this table, once stored and once modulated. Pan has only its modulated row here; its
// stored row is in kOscUnison.
std::span<const OscFloatRow> oscCoreFloatRows() { return kOscCoreFloat; }
std::span<const OscIntRow> oscCoreIntRows() { return kOscCoreInt; }
// Warp spread, width, jitter, velocity sensitivity and stereo have a stored and a modulated row
// here. Blend, spread, detune, detune power, random and drift have just the stored one. Blend and
// spread are scaled from percent, but detune and width pass unscaled.
std::span<const OscFloatRow> oscUnisonRows() { return kOscUnison; }
std::span<const OscFloatRow> oscEqRows() { return kOscEq; }
// The decay feeds two fields in different units: a stored 250 gives 0.25 in ampDecaySec and 250 in
// ampDecayBase. Filter indices also need care, because filterKeyTrack23 starts at the second
// filter: F3's modulated key tracking is filterKeyTrack23[1], but its stored value is
// filterKeyTrackBase[2]. filterEnvAmt has rows for indices 1 and 2 only, while filterEnvAmtBase
// has all three.
std::span<const FloatRow> voiceFloatRows() { return kVoiceFloat; }
std::span<const IntRow> voiceIntRows() { return kVoiceInt; }
std::span<const FloatRow> oscArrayFloatRows() { return kOscArrayFloat; }
std::span<const IntRow> oscArrayIntRows() { return kOscArrayInt; }
std::span<const ByteRow> oscArrayByteRows() { return kOscArrayByte; }
// In fmAmount the first index is the modulating oscillator and the second the one it acts on, so
// FM 3>1 is [2][0]. Ring modulation has one row per pair, with the lower index first. The third
// filter's cutoff, resonance and drive are here too, so filterDriveBase is filled from two tables.
std::span<const FloatRow> routingFloatRows() { return kRoutingFloat; }
std::span<const IntRow> routingIntRows() { return kRoutingInt; }

} // namespace vxnode::mirror
