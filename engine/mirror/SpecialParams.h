/*
 * Holds three lists as X-macros: each takes a macro P and calls it once per entry, so one list can
 * yield constants here and other tables in code that includes it. The code below the lists expands
 * them into compile-time integers, the synthesizer and per-oscillator entries in namespace sp and
 * the effect entries in fxp. The list macros stay defined after the header, while the two helper
 * macros that build the constants are removed again. Reordering entries changes no constant, since
 * each index is written out. The two structs pair the indices of an entry with its name.
 */
#pragma once
// The parameters the special rules of the mirror pass read, each with its
// declared name: the one place their indices are written down (a test ties
// every entry to its name). A per-oscillator entry gives the indices of
// OSC1, OSC2, OSC3 and OSC1's name; OSC2 and OSC3 carry their own number in
// place of its first 1.

// synthesizer stages
#define VX_MIRROR_SYNTH_PARAMS(P)                                                                                      \
  P(kVolume, 2, "Volume")                                                                                              \
  P(kAttack, 3, "Attack")                                                                                              \
  P(kRelease, 6, "Release")                                                                                            \
  P(kFilterCutoff, 22, "Filter Cutoff")                                                                                \
  P(kFilterRes, 23, "Filter Res")                                                                                      \
  P(kFilterEnvAmt, 25, "Filter Env Amt")                                                                               \
  P(kStereoWidthReserved, 36, "Reserved (ex Stereo Width)")                                                            \
  P(kRandomPhase, 99, "Random Phase")                                                                                  \
  P(kUnisonStack, 100, "Unison Stack")                                                                                 \
  P(kNoiseLevel, 289, "Noise Level")                                                                                   \
  P(kNoiseColor, 291, "Noise Color")                                                                                   \
  P(kUniDrift, 310, "Uni Drift")                                                                                       \
  P(kCombFeedback, 312, "Comb Feedback")                                                                               \
  P(kStackPhase, 318, "Stack Phase")                                                                                   \
  P(kStereoUnison, 382, "Stereo Unison")                                                                               \
  P(kChakraVol, 417, "Chakra Vol")                                                                                     \
  P(kSolfeggioLock, 458, "Solfeggio Lock")                                                                             \
  P(kQLadder, 463, "Phi Q Ladder")                                                                                     \
  P(kCombCross, 470, "Comb Cross")                                                                                     \
  P(kF2Vowel, 914, "F2 Vowel")                                                                                         \
  P(kF3Vowel, 919, "F3 Vowel")                                                                                         \
  P(kFormantVowel, 314, "Formant Vowel")                                                                               \
  P(kVowelMorph, 424, "Vowel Morph")                                                                                   \
  P(kF2VowelMorph, 1269, "Filter 2 Vowel Morph")                                                                       \
  P(kF3VowelMorph, 1270, "Filter 3 Vowel Morph")                                                                       \
  P(kFilterKeytrack, 178, "Filter Keytrack")                                                                           \
  P(kF2KeyTrk, 324, "F2 KeyTrk")                                                                                       \
  P(kF3KeyTrk, 339, "F3 KeyTrk")                                                                                       \
  P(kSampRoot, 294, "Samp Root")                                                                                       \
  P(kSampPitch, 301, "Samp Pitch")                                                                                     \
  P(kSampPlayMode, 1121, "Samp Play Mode")                                                                             \
  P(kSamplerEnvSource, 260, "Sampler Env Source")                                                                      \
  P(kSampDrumMode, 202, "Samp Drum Mode")                                                                              \
  P(kSampDiskStream, 1118, "Samp Disk Stream")                                                                         \
  P(kMicClose, 944, "Mic Close")                                                                                       \
  P(kMicTree, 945, "Mic Tree")                                                                                         \
  P(kMicAmb, 946, "Mic Amb")                                                                                           \
  P(kMicWide, 947, "Mic Wide")                                                                                         \
  P(kSampGranularOsc, 1119, "Samp Granular OSC")                                                                       \
  P(kSampUnisonOsc, 1120, "Samp Unison OSC")

// per oscillator
#define VX_MIRROR_OSC_PARAMS(P)                                                                                        \
  P(kOscLevel, 66, 61, 68, "OSC1 Level")                                                                               \
  P(kOscPhaseRev, 484, 485, 486, "OSC1 PhaseRev")                                                                      \
  P(kOscSemi, 275, 62, 69, "OSC1 Semi")                                                                                \
  P(kOscPitch12, 1449, 1450, 1451, "OSC1 Pitch 12")                                                                    \
  P(kOscFine, 276, 63, 70, "OSC1 Fine")                                                                                \
  P(kOscUnison, 37, 64, 71, "Unison")                                                                                  \
  P(kOscRndPhase, 285, 286, 287, "OSC1 RndPh")                                                                         \
  P(kOscKeyTrack, 282, 283, 284, "OSC1 KeyTrk")                                                                        \
  P(kOscSource, 1015, 1016, 1017, "OSC1 Source")                                                                       \
  P(kOscGranularMix, 27, 18, 19, "OSC1 Granular Mix")                                                                  \
  P(kOscSubPitch, 1423, 1424, 1425, "OSC1 Sub Pitch")                                                                  \
  P(kOscSubOct, 1069, 1070, 1071, "OSC1 SubOct")                                                                       \
  P(kUniDet, 383, 384, 385, "O1 Uni Det")                                                                              \
  P(kUniBln, 386, 387, 388, "O1 Uni Bln")                                                                              \
  P(kUniSprd, 389, 390, 391, "O1 Uni Sprd")                                                                            \
  P(kDetPow, 392, 393, 394, "O1 Det Pow")                                                                              \
  P(kUniStack, 787, 788, 789, "O1 Uni Stack")                                                                          \
  P(kUniRnd, 850, 851, 852, "O1 Uni Rnd")                                                                              \
  P(kUniDrft, 853, 854, 855, "O1 Uni Drft")                                                                            \
  P(kWarp1Type, 772, 775, 778, "OSC1 Warp1 Type")                                                                      \
  P(kWarp2Type, 773, 776, 779, "OSC1 Warp2 Type")                                                                      \
  P(kWarp3Type, 774, 777, 780, "OSC1 Warp3 Type")                                                                      \
  P(kWarp1Amt, 763, 766, 769, "OSC1 Warp1 Amt")                                                                        \
  P(kWarp2Amt, 764, 767, 770, "OSC1 Warp2 Amt")                                                                        \
  P(kWarp3Amt, 765, 768, 771, "OSC1 Warp3 Amt")                                                                        \
  P(kSpecMorph, 760, 761, 762, "OSC1 SpecMorph Amt")                                                                   \
  P(kSpecUnison, 1293, 1294, 1295, "O1 Spec Unison")                                                                   \
  P(kSpecMorphMode, 214, 20, 21, "Spec Morph")                                                                         \
  P(kOscGlide, 755, 756, 757, "OSC1 Glide")                                                                            \
  P(kOscVoice, 1446, 1447, 1448, "OSC1 Voice")                                                                         \
  P(kOscWtStart, 1299, 1301, 1303, "O1 WT Start")                                                                      \
  P(kOscWtEnd, 1300, 1302, 1304, "O1 WT End")                                                                          \
  P(kFilterEnvSus, 1104, 1105, 1106, "F1 Env Sus")                                                                   \
  P(kOscBend, 1485, 1486, 1487, "OSC1 Bend")

// effect stage
#define VX_FX_SPECIAL_PARAMS(P)                                                                                        \
  P(kTeslaDist, 15, "Tesla Dist")                                                                                      \
  P(kCompRatio, 182, "Comp Ratio")                                                                                     \
  P(kCompKnee, 183, "Comp Knee")                                                                                       \
  P(kChorusVoices, 195, "Chorus Voices")                                                                               \
  P(kDelayDamp, 190, "Delay Damp")                                                                                     \
  P(kDelayFilter, 241, "Delay Filter")                                                                                 \
  P(kDistTone, 113, "Dist Tone")                                                                                       \
  P(kCompXoverHi, 482, "Comp Xover Hi")                                                                                \
  P(kDistXoverHi, 672, "Dist X-Hi")                                                                                    \
  P(kVintageJitter, 452, "Reserved (ex Vintage Jitter)")                                                               \
  P(kFxAllOn, 1355, "FX All On")                                                                                       \
  P(kBinaural, 9, "Binaural")

namespace vxnode::mirror {

// A parameter a special rule reads, with its declared name.
struct NamedParam {
  // Index as the list entry gives it, for instance 22 for kFilterCutoff. The lists are not sorted
  // by index (kFormantVowel, 314, follows kF3Vowel, 919), so a table of these records has to be
  // searched by value, not by position.
  int index;
  // A string literal when the record is filled from a list. A literal lives as long as the
  // program, so the record owns nothing and can be copied freely. Entries marked "Reserved (ex
  // ...)", such as index 36, keep that text as their name.
  const char* name;
};
// Counterpart of NamedParam for the per-oscillator list. The members stand in the order of an
// entry's arguments after the constant, so a macro taking (k, a, b, c, name) can fill a record as
// {{a, b, c}, name}. For kOscSemi that gives 275, 62 and 69 with "OSC1 Semi".
struct NamedOscParam {
  // Position 0 is OSC1, so a one-based oscillator number must be lowered by one first. The values
  // follow no common stride: kOscLevel has 66, 61, 68, kWarp1Type has 772, 775, 778 and
  // kOscWtStart has 1299, 1301, 1303. Deriving the second or third index from the first would pick
  // a wrong parameter.
  int index[3];
  // Changing just the first 1 matters: "OSC1 Warp1 Type" becomes "OSC2 Warp1 Type", where
  // replacing each 1 would also alter the warp number, and "OSC1 Pitch 12" would lose its 12.
  // "Unison" and "Spec Morph" contain no 1, so the replacement leaves them as they are.
  const char* name;
};

namespace sp {
// Drops the name of an entry and keeps the number: P(kVolume, 2, "Volume") becomes inline
// constexpr int kVolume = 2. The semicolon belongs to the macro because the lists put no separator
// between entries. inline gives the source files that include the header one shared definition,
// and constexpr lets the value serve as a case label or array bound. The macro outlives namespace
// sp because the effect list uses it too.
#define VX_MIRROR_PARAM_CONSTANT(k, index, name) inline constexpr int k = index;
// Yields an array per entry: kOscFine becomes {276, 63, 70}, so sp::kOscFine[1] is 63, the index
// for OSC2. A constant subscript into it is itself a constant expression and can be a case label.
#define VX_MIRROR_OSC_CONSTANT(k, a, b, c, name) inline constexpr int k[3] = {a, b, c};
// Both lists expand into one namespace, so a constant name may occur just once across the two; a
// repeat stops the build as a redefinition. A repeated index does compile and gives one parameter
// two names. Some names are close: kUniDrift is the single index 310, whereas kUniDrft is the
// array 853, 854, 855.
VX_MIRROR_SYNTH_PARAMS(VX_MIRROR_PARAM_CONSTANT)
VX_MIRROR_OSC_PARAMS(VX_MIRROR_OSC_CONSTANT)
#undef VX_MIRROR_OSC_CONSTANT
} // namespace sp

namespace fxp {
// The effect entries get a namespace of their own, so their names cannot collide with those in sp.
// This is the last use of the helper macro, which is why it is undefined here and not at the end
// of sp. Moving this block above sp would place it before the macro's definition and break the
// expansion.
VX_FX_SPECIAL_PARAMS(VX_MIRROR_PARAM_CONSTANT)
#undef VX_MIRROR_PARAM_CONSTANT
} // namespace fxp

} // namespace vxnode::mirror
