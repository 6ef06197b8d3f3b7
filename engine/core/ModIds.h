#pragma once
// Modulation ids: the 70 global sources and 789 global destinations of the
// matrix, their labels, and the maps into the smaller id spaces inside a
// voice core. Ids are positional and stored in files.
namespace vxnode {

constexpr int kNumModSources = 70;
constexpr int kNumModDests = 789;
constexpr int kNumVoiceSources = 72;   // 0..71
constexpr int kNumVoiceDests = 278;    // 0..277
constexpr int kNumMappableDests = 277;

// Global source ids the matrix treats specially.
namespace modsrc {
constexpr int kOff = 0;
constexpr int kLfo1 = 1, kLfo2 = 2, kEnv2 = 3, kEnv3 = 4, kVelocity = 5, kKeytrack = 6;
constexpr int kAftertouch = 7, kModWheel = 8, kLfo3 = 9, kLfo4 = 10, kEnv1 = 11;
constexpr int kMacro1 = 12, kPitchBend = 16, kExpression = 17, kXyX = 18, kXyY = 19;
constexpr int kAudioPitch = 20, kAudioConfidence = 21, kAudioEnvelope = 22, kAudioBrightness = 40;
constexpr int kMpePressure = 23, kMpeSlide = 24;
constexpr int kF1Env = 25, kF2Env = 26, kF3Env = 27, kChaos = 28;
constexpr int kRandPerNote = 29, kNoteCounter = 30, kNoteNumber = 31, kBeat = 32;
constexpr int kRand1 = 33, kRand4 = 36, kEnv4 = 37, kEnv5 = 38, kEnv6 = 39;
constexpr int kLift = 49, kXy2X = 50, kXy2Y = 51, kLfo5 = 52, kLfo8 = 55;
constexpr int kOctaveNote = 56, kStereoVoice = 57, kXMorphA = 58, kXMorphB = 59;
constexpr int kXMorph2A = 60, kXMorph2B = 61, kArp1Mod1 = 62, kArp2Mod4 = 69;
} // namespace modsrc

// Source ids of LFO 1..8 and envelope 1..6, in that order.
inline constexpr int kLfoSources[8] = {1, 2, 9, 10, 52, 53, 54, 55};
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
const char* modDestLabel(int dest);
const char* modDestShortLabel(int dest);

} // namespace vxnode
