/*
 * Compile-time constants that name positions in one flat parameter table; nothing here holds
 * state. Scalars name a single position, and the three-element arrays are subscripted by
 * oscillator, 0 to 2. The values are neither sorted nor grouped by feature, so reach a neighbour
 * by adding to a constant only where the numbers really run on.
 */
#pragma once
// Positional indices of the parameters the audio path reads by index.
// Parameter indices never change, so these stand for the parameter names.
namespace vxnode::pid {

inline constexpr int kKeySet = 0;
inline constexpr int kOctave = 11;
inline constexpr int kMasterTune = 34;
// Oscillator tuning; the three oscillators' indices are not evenly spaced.
inline constexpr int kOscLevel[3] = {66, 61, 68};
// For the second and third oscillators wave, level, semitone and fine are consecutive (60 to 63
// and 67 to 70). The first has 1, 66, 275 and 276, so a base plus an offset fails for it.
inline constexpr int kOscSemi[3] = {275, 62, 69};
inline constexpr int kOscFine[3] = {276, 63, 70};
inline constexpr int kOscKeyTrk[3] = {282, 283, 284};
// This run starts right after the three voice indices that begin at kOsc1Voice (1446 to 1448).
inline constexpr int kOscPitch12[3] = {1449, 1450, 1451};
// The oscillators' wave choices and their on switches.
inline constexpr int kOscWave[3] = {1, 60, 67};
inline constexpr int kOscOn[3] = {1337, 1338, 1339};
inline constexpr int kChordStack = 33;
inline constexpr int kArpMode = 43;
inline constexpr int kOversample = 216;
inline constexpr int kMaxVoices = 217;
inline constexpr int kVoiceMode = 236;
inline constexpr int kPitchBendUp = 252;
inline constexpr int kVolume = 2;
inline constexpr int kAudioIn = 257;
inline constexpr int kAudioInMode = 258;
inline constexpr int kYinThreshold = 398;
inline constexpr int kYinEnvSmooth = 399;
inline constexpr int kYinPitchGlide = 400;
inline constexpr int kVocoderMix = 407;
inline constexpr int kVocoderAttack = 408;
inline constexpr int kVocoderRelease = 409;
inline constexpr int kVocoderSib = 410;
inline constexpr int kLimMix = 459;
inline constexpr int kLimCeiling = 460;
inline constexpr int kLimRelease = 461;
inline constexpr int kVocReverse = 483;
inline constexpr int kCompKey = 489;
// From here to kKlattMix the indices run unbroken from 736 to 748, apart from the earlier kYin
// group at 398 to 400.
inline constexpr int kYinJitter = 736;
inline constexpr int kYinVoicedGate = 737;
inline constexpr int kPsolaShift = 738;
inline constexpr int kPsolaMix = 739;
inline constexpr int kPsolaSnap = 740;
inline constexpr int kPvPitch = 741;
inline constexpr int kPvFormant = 742;
inline constexpr int kPvMix = 743;
inline constexpr int kLpcOrder = 744;
inline constexpr int kLpcCarrier = 745;
inline constexpr int kLpcMix = 746;
inline constexpr int kKlattVowel = 747;
inline constexpr int kKlattMix = 748;
inline constexpr int kNotePriority = 279;
// Not adjacent to kPitchBendUp (252), so the pair needs both names.
inline constexpr int kPitchBendDown = 281;
inline constexpr int kNoiseType = 288;
inline constexpr int kSamplerOn = 292;
inline constexpr int kMpe = 423;
inline constexpr int kPitchQuantize = 494;
inline constexpr int kQuantizeRoot = 495;
inline constexpr int kSampToArp = 822;
inline constexpr int kVoiceOverride = 870;
// The three oscillator entries lie 13 apart: 883, 896, 909.
inline constexpr int kOsc1ToArp = 883;
inline constexpr int kOsc2ToArp = 896;
inline constexpr int kOsc3ToArp = 909;
// Mode and octave of the second arpeggiator lie 1140 above the first's, but latch and order lie
// 473 above, so no single offset maps one set to the other.
inline constexpr int kArp2Mode = 1183;
inline constexpr int kChordType = 1373;
inline constexpr int kArpOn = 1417;
inline constexpr int kArpLatch = 721;
inline constexpr int kArp2Latch = 1194;
inline constexpr int kArp2On = 1418;
inline constexpr int kMyChordOn = 1419;
inline constexpr int kMyChordNote2 = 1420; // Note 3 and Note 4 follow
inline constexpr int kOsc1Voice = 1446;    // OSC2 and OSC3 follow
inline constexpr int kMidiOut = 1521;
// The latency-bearing effects, which the latency prediction reads.
inline constexpr int kDistMix = 245;
inline constexpr int kSacredComp = 17;
inline constexpr int kCompLookahead = 438;
inline constexpr int kLimLookahead = 462;
inline constexpr int kEqPhase = 648;
inline constexpr int kDistOs = 360;
inline constexpr int kFilterFxMix = 1204; // percent
inline constexpr int kFilterFxDrive = 1208;
// A count, not an index: valid positions are 0 to 1531, and the highest one named here is kMidiOut
// at 1521.
inline constexpr int kNumParams = 1532;

// What the instrument's parameter dispatch acts on.
inline constexpr int kBinaural = 9;
inline constexpr int kFibReverb = 13;
inline constexpr int kPiDelay = 14;
inline constexpr int kTeslaDist = 15;
inline constexpr int kGlide = 32;
inline constexpr int kUnison = 37;
// Equals kMyChordNote2 + 2, the end of that run; the two must stay in step.
inline constexpr int kMyChordNote4 = 1422;
inline constexpr int kArpOct = 45;
inline constexpr int kArpOrder = 723;
inline constexpr int kArp2Order = 1196;
inline constexpr int kArp2Oct = 1185;
inline constexpr int kWtInterp = 219;
inline constexpr int kRefFreq = 316;
inline constexpr int kMorphAB = 434;
inline constexpr int kSampDiskStream = 1118;
inline constexpr int kSampGranularOsc = 1119;
inline constexpr int kSampSection = 808;
inline constexpr int kSampArticul = 809;
inline constexpr int kOsc1SpecMorphAmt = 760;
inline constexpr int kOsc1Warp1Amt = 763;
inline constexpr int kOsc1Warp1Type = 772;
// Together with kOsc1Warp1Type this bounds an inclusive range of nine indices, 772 to 780.
inline constexpr int kOsc3Warp3Type = 780;
// "Spec Morph", "O2 Spec Morph", "O3 Spec Morph".
inline constexpr int kSpecMorphMode[3] = {214, 20, 21};

} // namespace vxnode::pid
