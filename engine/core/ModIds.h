/*
 * Numbers the sources and destinations of modulation in two separate spaces, one for the whole
 * instrument and one inside a voice, and declares the functions that cross between them.
 * voiceSourceFor and voiceDestFor go from global to voice and answer -1 where there is no
 * counterpart; globalDestOfVoiceDest goes back and answers 0. All ids are plain ints and several
 * names, kPitch among them, exist in both moddst and voicedst with different numbers, so a mix-up
 * compiles without a warning. The shown code is constants and declarations, with no state and no
 * order of calls.
 */
#pragma once
// Modulation ids: the 70 global sources and 789 global destinations of the
// matrix, the names the code uses for them, their labels, and the maps into
// the smaller id spaces inside a voice core. Ids are positional and stored
// in files.
namespace vxnode {

// A count, not the last id: valid global sources are 0..69, and 0 is kOff, which leaves 69 real
// ones.
constexpr int kNumModSources = 70;
// Valid ids are 0..788. Because stored files hold the positions, inserting an id in the middle
// would shift those after it and make saved routes point at other destinations.
constexpr int kNumModDests = 789;
constexpr int kNumVoiceSources = 72;   // 0..71
// One more than the mappable destinations, because voice destination 0 stands for no destination:
// the mapped ones are 1..277. An array indexed directly by voice destination needs this size, not
// 277.
constexpr int kNumVoiceDests = 278;    // 0..277
constexpr int kNumMappableDests = 277;

// Global source ids the matrix treats specially.
namespace modsrc {
// Id 0 has no voice source either: voiceSourceFor maps 1..69 and answers -1 for the rest.
constexpr int kOff = 0;
// LFO and envelope ids are not consecutive. Counting on from kLfo2 = 2 gives 3, which is envelope
// 2, so loops over LFOs or envelopes should index kLfoSources and kEnvSources instead.
constexpr int kLfo1 = 1, kLfo2 = 2, kEnv2 = 3, kEnv3 = 4, kVelocity = 5, kKeytrack = 6;
constexpr int kAftertouch = 7, kModWheel = 8, kLfo3 = 9, kLfo4 = 10, kEnv1 = 11;
constexpr int kMacro1 = 12, kPitchBend = 16, kExpression = 17, kXyX = 18, kXyY = 19;
// Brightness sits at 40, apart from the other three, so these four cannot be walked as a run from
// kAudioPitch.
constexpr int kAudioPitch = 20, kAudioConfidence = 21, kAudioEnvelope = 22, kAudioBrightness = 40;
constexpr int kMpePressure = 23, kMpeSlide = 24;
constexpr int kF1Env = 25, kF2Env = 26, kF3Env = 27, kChaos = 28;
constexpr int kRandPerNote = 29, kNoteCounter = 30, kNoteNumber = 31, kBeat = 32;
// Names the two ends of the run 33..36; 34 and 35 lie between them. Envelopes 4..6 follow directly
// at 37..39.
constexpr int kRand1 = 33, kRand4 = 36, kEnv4 = 37, kEnv5 = 38, kEnv6 = 39;
constexpr int kLift = 49, kXy2X = 50, kXy2Y = 51, kLfo5 = 52, kLfo8 = 55;
constexpr int kOctaveNote = 56, kStereoVoice = 57, kXMorphA = 58, kXMorphB = 59;
// The two names span eight ids, 62..69, and 69 is the last global source, kNumModSources - 1.
constexpr int kXMorph2A = 60, kXMorph2B = 61, kArp1Mod1 = 62, kArp2Mod4 = 69;
} // namespace modsrc

// Global destination ids the engine names in its code, by their labels.
// Every number the code uses for a destination comes from here (the mirror's
// row tables aside); IdRegistryTest ties each name to its label.
namespace moddst {
// The same name in voicedst is 2, not 1. Qualify these names with their namespace rather than
// importing both.
inline constexpr int kPitch = 1;
inline constexpr int kFilter1Cutoff = 2;
inline constexpr int kFilter1Resonance = 3;
// The positions of oscillators 2 and 3 are 14 and 15, so adding the oscillator index to 5 would
// give 6, the unison voices of oscillator 1. Unison voices are split the same way: 6, then 30 and
// 31.
inline constexpr int kOsc1WavetablePosition = 5;
inline constexpr int kOsc1UnisonVoices = 6;
// Levels are consecutive, 7..9, unlike the neighbouring settings of oscillator 1.
inline constexpr int kOsc1Level = 7;
inline constexpr int kOsc2Level = 8;
inline constexpr int kOsc3Level = 9;
inline constexpr int kPan = 10;
inline constexpr int kDetune = 13;
inline constexpr int kOsc2WavetablePosition = 14;
inline constexpr int kOsc3WavetablePosition = 15;
// The three wavetable positions in oscillator order.
inline constexpr int kOscWtPositions[3] = {kOsc1WavetablePosition, kOsc2WavetablePosition, kOsc3WavetablePosition};
inline constexpr int kStereoWidth = 16;
inline constexpr int kBinauralBeatHz = 17;
inline constexpr int kOsc1Pitch = 18;
inline constexpr int kOsc2Pitch = 19;
inline constexpr int kOsc3Pitch = 20;
inline constexpr int kOsc1FineTune = 21;
inline constexpr int kOsc2FineTune = 22;
inline constexpr int kOsc3FineTune = 23;
inline constexpr int kOsc1Phase = 27;
inline constexpr int kOsc2Phase = 28;
inline constexpr int kOsc3Phase = 29;
inline constexpr int kOsc2UnisonVoices = 30;
inline constexpr int kOsc3UnisonVoices = 31;
inline constexpr int kCombFilterFeedback = 39;
inline constexpr int kFilter1EnvAmount = 44;
inline constexpr int kDistortionDrive = 54;
// Consecutive for LFO 1..4 only; LFO 5..8 continue at 662. LFO 6 is 663, whereas 83 + 5 = 88 would
// hit the decay of envelope 1.
inline constexpr int kLfo1Rate = 83;
inline constexpr int kLfo2Rate = 84;
inline constexpr int kLfo3Rate = 85;
inline constexpr int kLfo4Rate = 86;
inline constexpr int kEnv1Attack = 87;
inline constexpr int kEnv1Decay = 88;
inline constexpr int kEnv1Sustain = 89;
inline constexpr int kEnv1Release = 90;
inline constexpr int kOsc1Detune = 99;
inline constexpr int kOsc1UnisonBlend = 102;
inline constexpr int kOsc1UnisonSpread = 105;
inline constexpr int kChorusVoices = 110;
inline constexpr int kDelayDamping = 112;
inline constexpr int kDistortionTone = 113;
inline constexpr int kSamplerPitch = 125;
inline constexpr int kSamplerRootNote = 131;
inline constexpr int kNoiseLevel = 133;
inline constexpr int kNoiseFilter = 135;
// Delay, hold, mix and key tracking of envelope 1 are neighbours, 137..140. The mixes of envelopes
// 1..3 are four apart: 139, 143, 147.
inline constexpr int kEnv1Delay = 137;
inline constexpr int kEnv1Hold = 138;
inline constexpr int kEnv1Mix = 139;
inline constexpr int kEnv1Keytrack = 140;
inline constexpr int kEnv2Mix = 143;
inline constexpr int kEnv3Mix = 147;
inline constexpr int kLfo1Depth = 158;
inline constexpr int kLfo2Depth = 159;
inline constexpr int kLfo3Depth = 160;
inline constexpr int kLfo4Depth = 161;
inline constexpr int kLfo1Width = 162;
inline constexpr int kLfo2Width = 163;
inline constexpr int kLfo3Width = 164;
inline constexpr int kLfo4Width = 165;
// Separate from the blend of oscillator 1 at 102: the names without an oscillator number are
// destinations of their own, not aliases.
inline constexpr int kUnisonBlend = 179;
inline constexpr int kUnisonSpread = 180;
inline constexpr int kUnisonDetuneCurve = 181;
inline constexpr int kUnisonRandomize = 182;
inline constexpr int kUnisonDrift = 183;
inline constexpr int kOsc1DetuneCurve = 184;
inline constexpr int kOsc1Keytrack = 190;
inline constexpr int kOsc2Keytrack = 191;
inline constexpr int kOsc3Keytrack = 192;
inline constexpr int kOsc1RandomPhase = 193;
inline constexpr int kOsc2RandomPhase = 194;
inline constexpr int kOsc3RandomPhase = 195;
inline constexpr int kCompressorKnee = 201;
inline constexpr int kSpectralMorphAmount = 212;
inline constexpr int kSpectralWarp1Amount = 213;
inline constexpr int kEnv1Trigger = 227;
inline constexpr int kEnv2Trigger = 228;
inline constexpr int kEnv3Trigger = 229;
inline constexpr int kVintageJitter = 297;
inline constexpr int kCombFilterCross = 300;
inline constexpr int kOsc1Glide = 303;
inline constexpr int kOsc2Glide = 304;
inline constexpr int kOsc3Glide = 305;
inline constexpr int kMasterTune = 306;
inline constexpr int kVelocitySensitivity = 307;
inline constexpr int kGlobalRandomPhase = 312;
inline constexpr int kUnisonStackPhase = 313;
inline constexpr int kChakraLevel = 315;
inline constexpr int kFilter1Mix = 373;
inline constexpr int kFilter2Mix = 374;
inline constexpr int kLfo1Delay = 380;
inline constexpr int kLfo2Delay = 381;
inline constexpr int kLfo3Delay = 382;
inline constexpr int kLfo4Delay = 383;
inline constexpr int kStereoUnison = 406;
inline constexpr int kCompCrossoverHigh = 411;
inline constexpr int kDistCrossoverHigh = 437;
// The mixes of envelopes 4..6 are twelve apart (466, 478, 490), not four as for envelopes 1..3, so
// one formula cannot cover all six.
inline constexpr int kEnv4Mix = 466;
inline constexpr int kEnv5Mix = 478;
inline constexpr int kEnv6Mix = 490;
// Seven ids lie between one oscillator and the next, and drift is two past random: for oscillator
// 2, 492 + 7 = 499 and 499 + 2 = 501.
inline constexpr int kOsc1UnisonRandom = 492;
inline constexpr int kOsc1UnisonDrift = 494;
inline constexpr int kOsc2UnisonRandom = 499;
inline constexpr int kOsc2UnisonDrift = 501;
inline constexpr int kOsc3UnisonRandom = 506;
inline constexpr int kOsc3UnisonDrift = 508;
// Four blocks of four, one block per setting and one id per LFO within it: phase, smoothing,
// fade-in, stereo phase. The fade-in of LFO 3 is 512 + 2 * 4 + 2 = 522.
inline constexpr int kLfo1Phase = 512;
inline constexpr int kLfo2Phase = 513;
inline constexpr int kLfo3Phase = 514;
inline constexpr int kLfo4Phase = 515;
inline constexpr int kLfo1Smoothing = 516;
inline constexpr int kLfo2Smoothing = 517;
inline constexpr int kLfo3Smoothing = 518;
inline constexpr int kLfo4Smoothing = 519;
inline constexpr int kLfo1FadeIn = 520;
inline constexpr int kLfo2FadeIn = 521;
inline constexpr int kLfo3FadeIn = 522;
inline constexpr int kLfo4FadeIn = 523;
inline constexpr int kLfo1StereoPhase = 524;
inline constexpr int kLfo2StereoPhase = 525;
inline constexpr int kLfo3StereoPhase = 526;
inline constexpr int kLfo4StereoPhase = 527;
inline constexpr int kOsc1SpectralMorph = 528;
inline constexpr int kOsc2SpectralMorph = 529;
inline constexpr int kOsc3SpectralMorph = 530;
inline constexpr int kOsc1SpectralWarp1 = 531;
inline constexpr int kFilter1EnvSustain = 552;
inline constexpr int kFilter2EnvSustain = 553;
inline constexpr int kFilter3EnvSustain = 554;
// LFO 5..8 keep all their settings together in eight blocks of four, 662..693, in the order rate,
// depth, width, delay, phase, smoothing, fade-in, stereo phase. The phase of LFO 7 is 662 + 4 * 4
// + 2 = 680. The offsets used for LFO 1..4 do not carry over.
inline constexpr int kLfo5Rate = 662;
inline constexpr int kLfo6Rate = 663;
inline constexpr int kLfo7Rate = 664;
inline constexpr int kLfo8Rate = 665;
inline constexpr int kLfo5Depth = 666;
inline constexpr int kLfo6Depth = 667;
inline constexpr int kLfo7Depth = 668;
inline constexpr int kLfo8Depth = 669;
inline constexpr int kLfo5Width = 670;
inline constexpr int kLfo6Width = 671;
inline constexpr int kLfo7Width = 672;
inline constexpr int kLfo8Width = 673;
inline constexpr int kLfo5Delay = 674;
inline constexpr int kLfo6Delay = 675;
inline constexpr int kLfo7Delay = 676;
inline constexpr int kLfo8Delay = 677;
inline constexpr int kLfo5Phase = 678;
inline constexpr int kLfo6Phase = 679;
inline constexpr int kLfo7Phase = 680;
inline constexpr int kLfo8Phase = 681;
inline constexpr int kLfo5Smooth = 682;
inline constexpr int kLfo6Smooth = 683;
inline constexpr int kLfo7Smooth = 684;
inline constexpr int kLfo8Smooth = 685;
inline constexpr int kLfo5FadeIn = 686;
inline constexpr int kLfo6FadeIn = 687;
inline constexpr int kLfo7FadeIn = 688;
inline constexpr int kLfo8FadeIn = 689;
inline constexpr int kLfo5StereoPhase = 690;
inline constexpr int kLfo6StereoPhase = 691;
inline constexpr int kLfo7StereoPhase = 692;
inline constexpr int kLfo8StereoPhase = 693;
// Macros as targets of modulation; as sources they have other ids, starting at modsrc::kMacro1 =
// 12.
inline constexpr int kMacro1 = 696;
inline constexpr int kMacro2 = 697;
inline constexpr int kMacro3 = 698;
inline constexpr int kMacro4 = 699;
inline constexpr int kEnv4Trigger = 705;
inline constexpr int kEnv5Trigger = 706;
inline constexpr int kEnv6Trigger = 707;
inline constexpr int kXMorph = 708;
inline constexpr int kXMorph2 = 731;
inline constexpr int kOsc1Pitch12 = 732;
inline constexpr int kOsc2Pitch12 = 733;
inline constexpr int kOsc3Pitch12 = 734;
inline constexpr int kOsc1SubPitch = 752;
inline constexpr int kOsc2SubPitch = 753;
inline constexpr int kOsc3SubPitch = 754;
// From here the list no longer ascends, so a number missing from its place above may still be
// named below. Search the whole namespace before adding an id.
inline constexpr int kVocoderMix = 208;
inline constexpr int kVocoderAttack = 209;
inline constexpr int kVocoderRelease = 210;
inline constexpr int kVocoderSibilance = 211;
inline constexpr int kAudioInLevel = 216;
inline constexpr int kAudioInThreshold = 217;
inline constexpr int kAudioInSmoothing = 218;
inline constexpr int kAudioInGlide = 219;
inline constexpr int kAudioInVoicedGate = 295;
inline constexpr int kPsolaSnap = 296;
inline constexpr int kAudioInJitter = 561;
inline constexpr int kLpcMix = 562;
inline constexpr int kKlattVowel = 563;
inline constexpr int kKlattMix = 564;
inline constexpr int kPvPitch = 565;
inline constexpr int kPvFormant = 566;
inline constexpr int kPvMix = 567;
inline constexpr int kPsolaShift = 568;
inline constexpr int kPsolaMix = 569;
inline constexpr int kOsc1UnisonWtSpread = 230;
inline constexpr int kOsc2UnisonWtSpread = 231;
inline constexpr int kOsc3UnisonWtSpread = 232;
// Two runs of three, spectral 384..386 and distortion 387..389, directly after one another, so an
// oscillator index above 2 would slip from the first into the second.
inline constexpr int kOsc1SpectralSpread = 384;
inline constexpr int kOsc2SpectralSpread = 385;
inline constexpr int kOsc3SpectralSpread = 386;
inline constexpr int kOsc1DistortionSpread = 387;
inline constexpr int kOsc2DistortionSpread = 388;
inline constexpr int kOsc3DistortionSpread = 389;
} // namespace moddst

// Voice destination ids (the per-voice matrix's own numbering) the voice
// code names; IdRegistryTest ties each to its global destination.
namespace voicedst {
// Voice numbering has its own order, and no fixed offset links it to the global one: pitch goes
// from 1 to 2, but the pitch of oscillator 1 from 18 to 5. Use voiceDestFor to convert.
inline constexpr int kPitch = 2;
inline constexpr int kOsc1Pitch = 5;
inline constexpr int kOsc2Pitch = 6;
inline constexpr int kOsc3Pitch = 7;
inline constexpr int kOsc1Phase = 18;
inline constexpr int kOsc2Phase = 19;
inline constexpr int kOsc3Phase = 20;
inline constexpr int kEnv1Trigger = 21;
// The next named id is 35, which leaves eight ids here, one per LFO. The global side splits the
// same setting into 158..161 and 666..669.
inline constexpr int kLfo1Depth = 27;
// From rate to stereo phase the LFO settings start eight ids apart (71, 79, 87, 95, 103, 111),
// room for LFO 1..8 in each. Their order differs from the global blocks: here fade-in comes before
// smoothing.
inline constexpr int kLfo1Rate = 71;
inline constexpr int kLfo1Phase = 79;
inline constexpr int kLfo1Delay = 87;
inline constexpr int kLfo1FadeIn = 95;
inline constexpr int kLfo1Smoothing = 103;
inline constexpr int kLfo1StereoPhase = 111;
// Sustain lies apart from the other envelope stages, which run 125..129 as attack, decay, release,
// delay, hold. Stepping from attack does not reach it.
inline constexpr int kEnv1Sustain = 119;
inline constexpr int kEnv1Attack = 125;
inline constexpr int kEnv1Decay = 126;
inline constexpr int kEnv1Release = 127;
inline constexpr int kEnv1Delay = 128;
inline constexpr int kEnv1Hold = 129;
inline constexpr int kVelocitySensitivity = 179;
inline constexpr int kOsc1Glide = 189;
inline constexpr int kOsc2Glide = 190;
inline constexpr int kOsc3Glide = 191;
inline constexpr int kEnv1Mix = 195;
inline constexpr int kEnv1Keytrack = 201;
// Blend, spread, detune, detune curve, random and drift each take four ids: three for the
// oscillators, then the shared one. Blend is 210..212 with 213 here; detune is 238..240 with 241.
inline constexpr int kUnisonBlend = 213;
inline constexpr int kUnisonSpread = 217;
inline constexpr int kUnisonStackPhase = 218;
inline constexpr int kOscRandomPhase[3] = {219, 220, 221};
inline constexpr int kGlobalRandomPhase = 222;
inline constexpr int kDetune = 241;
inline constexpr int kUnisonDetuneCurve = 245;
inline constexpr int kUnisonRandomize = 249;
inline constexpr int kUnisonDrift = 253;
inline constexpr int kOsc1Pitch12 = 257;
inline constexpr int kOsc2Pitch12 = 258;
inline constexpr int kOsc3Pitch12 = 259;
inline constexpr int kOsc1SubPitch = 260;
inline constexpr int kOsc2SubPitch = 261;
inline constexpr int kOsc3SubPitch = 262;

// Per filter (Filter 1..3): the destinations the filter stage reads.
inline constexpr int kFilterCutoff[3] = {3, 8, 10};
// Each resonance is its filter's cutoff plus one, but the filters are not evenly spaced (4, 9,
// 11), so look the id up by filter index 0..2.
inline constexpr int kFilterResonance[3] = {4, 9, 11};
inline constexpr int kFilterEnvAmount[3] = {62, 63, 64};
inline constexpr int kFilterKeytrack[3] = {65, 66, 67};
inline constexpr int kFilterDrive[3] = {68, 69, 70};

// Per oscillator (OSC 1..3): the unison, granular, level and EQ
// destinations the oscillator settings read.
inline constexpr int kOscUnisonVoices[3] = {207, 208, 209};
inline constexpr int kOscUnisonBlend[3] = {210, 211, 212};
inline constexpr int kOscUnisonSpread[3] = {214, 215, 216};
inline constexpr int kOscWavetablePosition[3] = {15, 16, 17};
// From here to the distortion spread, the ids 223..237 hold five settings of three oscillators,
// with no shared id between them as blend and spread have.
inline constexpr int kOscUnisonWarpSpread[3] = {223, 224, 225};
inline constexpr int kOscUnisonWidth[3] = {226, 227, 228};
inline constexpr int kOscUnisonWTSpread[3] = {229, 230, 231};
inline constexpr int kOscDetune[3] = {238, 239, 240};
inline constexpr int kOscDetuneCurve[3] = {242, 243, 244};
inline constexpr int kOscUnisonRandom[3] = {246, 247, 248};
inline constexpr int kOscUnisonJitter[3] = {254, 255, 256};
// Declared after jitter but numbered before it: drift is 250..252 and jitter 254..256, with the
// shared drift at 253 between them.
inline constexpr int kOscUnisonDrift[3] = {250, 251, 252};
inline constexpr int kOscSpectralSpread[3] = {232, 233, 234};
inline constexpr int kOscDistortionSpread[3] = {235, 236, 237};
inline constexpr int kOscUnisonStereo[3] = {186, 187, 188};
// Nine granular settings fill 35..61, three ids each, in the order listed. For oscillator 2 (index
// 1), the scan is 35 + 5 * 3 + 1 = 51.
inline constexpr int kOscGranularDensity[3] = {35, 36, 37};
inline constexpr int kOscGranularSize[3] = {38, 39, 40};
inline constexpr int kOscGranularJitter[3] = {41, 42, 43};
inline constexpr int kOscGranularPitch[3] = {44, 45, 46};
inline constexpr int kOscGranularSpread[3] = {47, 48, 49};
inline constexpr int kOscGrainScan[3] = {50, 51, 52};
inline constexpr int kOscGrainShimmer[3] = {53, 54, 55};
inline constexpr int kOscGrainSpray[3] = {56, 57, 58};
inline constexpr int kOscGranularPosition[3] = {59, 60, 61};
inline constexpr int kOscVelocitySensitivity[3] = {183, 184, 185};
inline constexpr int kOscLevel[3] = {180, 181, 182};
inline constexpr int kOscPan[3] = {192, 193, 194};
// Ids do not follow frequency order: the low-mid and mid-high bands come after high. The last one,
// 277, is also the last voice destination, kNumVoiceDests - 1.
inline constexpr int kOscEQLow[3] = {263, 264, 265};
inline constexpr int kOscEQMid[3] = {266, 267, 268};
inline constexpr int kOscEQHigh[3] = {269, 270, 271};
inline constexpr int kOscEQLoMid[3] = {272, 273, 274};
inline constexpr int kOscEQMidHi[3] = {275, 276, 277};
} // namespace voicedst

// Source ids of LFO 1..8 and envelope 1..6, in that order.
inline constexpr int kLfoSources[8] = {1, 2, 9, 10, 52, 53, 54, 55};
// Indexed from 0, so envelope 1 is entry 0 with id 11, and envelope 2 is entry 1 with id 3. The
// ids repeat those in modsrc as literals, so a change there must be made here too.
inline constexpr int kEnvSources[6] = {11, 3, 4, 37, 38, 39};

// Sources whose value swings -1..1 by nature.
bool isBipolarModSource(int source);
// 0..7 for the LFO sources, -1 for every other id.
int lfoIndexOfSource(int source);
// True for the 277 destinations that can also be modulated inside a voice.
bool isPerVoiceMappableDest(int dest);
// Voice destination 1..277 of a mappable global destination, else -1.
int voiceDestFor(int dest);
// Global destination of a voice destination 1..277, else 0.
int globalDestOfVoiceDest(int voiceDest);
// Voice source of a global source 1..69, else -1. The modes are the run
// modes of envelopes 4..6 (1 = multi-point).
int voiceSourceFor(int source, int env4Mode, int env5Mode, int env6Mode);

// Labels; callers pass ids inside the tables.
const char* modSourceLabel(int source);
const char* modSourceShortLabel(int source);
// Takes 0..788, a wider range than the source labels: destination 100 is valid here but lies past
// the end of the sources.
const char* modDestLabel(int dest);
const char* modDestShortLabel(int dest);

} // namespace vxnode
