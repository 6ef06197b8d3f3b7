#pragma once
// The engine's live parameter block: plain numbers the audio code reads for
// the current patch. Written by the parameter dispatch and the mirroring.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/ArpGate.h"
#include "engine/core/Handover.h"
#include "engine/core/InputFeatures.h"
#include "engine/core/ParamGroups.h"
#include "engine/core/GlobalModParams.h"
#include "engine/core/VoicePatch.h"

namespace vxnode {

class ModMatrix;
class OscTableBank;
struct SampleView;
struct SampleStack;

struct TestParams {
  // A loaded noise sample shared between loaders and voices: the channels at
  // the file's own rate and four half-rate levels made with a fixed
  // half-band filter. Built privately by a loader, then published through
  // the hand-over and never changed (engine/osc/NoiseSample.cpp).
  struct NoiseSampleBuf {
    static constexpr int kMipLevels = 4;
    static constexpr int kMinLevelForNext = 128;
    static constexpr double kDefaultRate = 48000.0;

    std::vector<float> left;
    std::vector<float> right; // empty for mono and when equal to left
    double fileRate = kDefaultRate;
    std::string path;
    std::vector<float> mipLeft[kMipLevels];
    std::vector<float> mipRight[kMipLevels];

    // Takes l by move; takes r by move only when it is kept (same length as
    // l and different content), else leaves it with the caller.
    void setChannels(std::vector<float>& l, std::vector<float>& r);
    // Rebuilds the four levels of each channel.
    void buildMips();
  };

  static constexpr int kNumOsc = 3;
  static constexpr float kDefaultOsc1Level = 0.7f;
  static constexpr int kUnisonLayoutSize = 16;

  static constexpr int kNumFilters = 3;
  static constexpr int kNumLfos = 8;
  static constexpr int kNumEnvs = 6;
  static constexpr int kNumNotes = 128;

  // One oscillator's settings as the voice cores take them, rewritten by the
  // mirror pass every sub-block. The tuning fields the note path reads are
  // atomic because the parameter dispatch writes them too.
  struct OscParams {
    std::int32_t wave = 0;
    float wtPos = 0.0f;
    std::atomic<float> level{0.0f};
    std::atomic<float> semi{0.0f};
    std::atomic<float> pitch12{0.0f};
    float eqLowDb = 0.0f, eqMidDb = 0.0f, eqHighDb = 0.0f, eqLoMidHz = 0.0f, eqMidHiHz = 0.0f;
    std::atomic<float> fineCents{0.0f};
    float fineNorm = 0.0f, fineMin = 0.0f, fineRange = 0.0f;
    std::int32_t unisonVoices = 1;
    float phase = 0.0f, randomPhase = 0.0f, randomPhaseBase = 0.0f, pan = 0.0f;
    std::atomic<float> keyTrack{1.0f};
    std::int32_t shapeType = 0;
    float shapeAmount = 0.0f;
    std::int32_t sourceKind = 0;
    float wtPosBase = 0.0f;
    float grainPosBase = 0.0f, grainDensityBase = 0.0f, grainSizeBase = 0.0f, grainJitterBase = 0.0f,
          grainPitchBase = 0.0f, grainSpreadBase = 0.0f, grainScanBase = 0.0f, grainShimmerBase = 0.0f,
          grainSprayBase = 0.0f;
    // The oscillator's active sample, its sample stack and the sample's
    // change counter, as the instrument last published them (null: none).
    const SampleView* sample = nullptr;
    const SampleStack* sampleStack = nullptr;
    std::int32_t sampleVersion = 0;
    std::int32_t sampleRoot = 60;
    float sampleStart = 0.0f, sampleEnd = 1.0f;
    std::int32_t sampleLoopMode = 0;
    float loopXfade = 0.0f, startJitter = 0.0f, grainDensity = 0.0f, grainSizeMs = 0.0f, grainSpray = 0.0f;
    std::int32_t grainShape = 0;
    float grainPos = 0.0f, grainDry = 1.0f, grainScan = 0.0f, grainJitter = 0.0f, grainPitch = 0.0f,
          grainShimmer = 0.0f, grainReverse = 0.0f, grainSpread = 0.0f, feedback = 0.0f, subLevel = 0.0f;
    std::int32_t subPitch = 0;
    float subFineCents = 0.0f;
    // unison
    float uniDetuneCents = 0.0f, uniDetunePow = 1.0f, uniBlend = 0.0f, uniSpread = 0.0f, panBase = 0.0f,
          levelBase = 0.0f, velSensBase = 0.0f, stereoBase = 0.0f, unisonBase = 1.0f;
    std::int32_t unisonCap = 16;
    float uniBlendBase = 0.0f, uniSpreadBase = 0.0f, uniDetuneBase = 0.0f, uniDetPowBase = 0.0f,
          warpSpreadBase = 0.0f, uniWidthBase = 0.0f, uniRandomBase = 0.0f, uniDriftBase = 0.0f,
          uniJitterBase = 0.0f;
    std::int32_t detuneMode = 0, uniPhaseMode = 0;
    float warpSpread = 0.0f, uniWidth = 0.0f;
    std::int32_t uniStack = 0;
    float wtSpread = 0.0f, wtSpreadReserved = 0.0f, distSpread = 0.0f;
    std::int32_t wtSpreadMode = 0;
    float uniSpread2 = 0.0f, uniRandomCents = 0.0f, uniDriftCents = 0.0f, uniJitterCents = 0.0f, velSens = 0.0f,
          stereo = 0.0f;
    // warp, spectral morph and the live table
    std::int32_t warpType[3] = {0, 0, 0};
    float warpAmount[3] = {0.0f, 0.0f, 0.0f};
    float specMorphAmount = 0.0f;
    std::uint8_t specUnison = 0;
    std::int32_t liveTableTag = 0;
    // The pitch in Hz the own table's source sounded at, on "Editor Live"
    // only (0: none known); the spectral "Vocode" morph keeps its formants there.
    float specBaseHz = 0.0f;
    // wavetable window
    float wtStart = 0.0f, wtEnd = 1.0f;

    float unisonSpread[3] = {0.0f, 0.0f, 0.0f};
    float customPosA[kUnisonLayoutSize] = {};
    float customPosB[kUnisonLayoutSize] = {};
    float customGain[kUnisonLayoutSize] = {};
    std::int32_t customLayout = 0;
  };

  // Process-wide: keep the solo state of the arpeggiators across instances.
  static inline bool sArpSoloKeep = false;

  // Arpeggiator pattern model: two arpeggiators, each with a live pattern
  // and fifteen bank patterns of 128 steps, a chain and eight songs.
  static constexpr int kArpSteps = 128;
  static constexpr int kArpModLanes = 4;
  static constexpr int kArpBankPatterns = 15;
  static constexpr int kArpPatterns = 16; // the live pattern and the bank
  static constexpr int kArpSongs = 8;
  static constexpr int kArpSongEntries = 32;
  static constexpr int kArpRangedLanes = 9;
  static constexpr int kArpTransportWords = 8;
  static constexpr int kArpDefaultLength = 16;
  static constexpr int kArpDegreeCycle = 8;

  // The lanes every pattern starts with, in their stored order.
  struct ArpStepLanes {
    std::int32_t length;
    std::uint8_t on[kArpSteps];
    std::int32_t degree[kArpSteps];
    float level[kArpSteps];
    std::uint8_t tie[kArpSteps];
    std::int32_t ratchet[kArpSteps];
    std::int32_t pitch[kArpSteps];
    std::int32_t gate[kArpSteps];
    std::int32_t chance[kArpSteps];
    std::int32_t chord[kArpSteps];
    std::uint8_t accent[kArpSteps];
    std::int32_t octave[kArpSteps];
  };
  // The live pattern ends with the delay lane, the arp's play position and
  // the MOD lanes; a bank pattern has the MOD lanes before its delay lane.
  struct ArpLivePattern : ArpStepLanes {
    std::int32_t delay[kArpSteps];
    // Written by the audio thread as the arpeggiator steps, read by the editor.
    std::atomic<std::int32_t> playStep;
    float mod[kArpModLanes][kArpSteps];
  };
  struct ArpBankPattern : ArpStepLanes {
    float mod[kArpModLanes][kArpSteps];
    std::int32_t delay[kArpSteps];
  };
  struct ArpSong {
    std::int32_t len;
    std::int32_t entries[kArpSongEntries];
  };
  struct ArpLaneRange {
    std::uint8_t loStart, loEnd, hiStart, hiEnd;
  };
  struct ArpBankState {
    ArpBankPattern slots[kArpBankPatterns];
    std::int32_t selPattern;
    std::int32_t chain[kArpPatterns];
    std::int32_t chainLen;
    std::int32_t muteMask;
    // Where the running arpeggiator plays, written by the audio thread and
    // cleared by the state and init resets on the editor's.
    std::atomic<std::int32_t> playPattern;
    ArpSong songs[kArpSongs];
    std::int32_t selSong;
    std::atomic<std::int32_t> playEntry;
    std::int32_t xport[kArpTransportWords];
    std::int32_t solo;
    std::int32_t transpose[kArpPatterns];
    std::int32_t keySwitch[kArpPatterns];
    ArpLaneRange laneRange[kArpPatterns][kArpRangedLanes];
    std::int32_t keySwitchArm;
    std::int32_t moveNotice;
  };

  // Transport and record words of a bank state, by position in `xport`.
  static constexpr int kXportReq = 0, kXportPaused = 1, kXportEnded = 2, kXportStatus = 3, kRecMode = 4,
                       kRecStepSel = 5, kRecPos = 6, kRecCount = 7;

  // The lanes of one pattern. The MOD and delay pointers may be null in a
  // view built elsewhere; arpLanesAt sets them all.
  struct ArpLaneRefs {
    std::int32_t* length;
    std::uint8_t* on;
    std::int32_t* degree;
    float* level;
    std::uint8_t* tie;
    std::int32_t* ratchet;
    std::int32_t* pitch;
    std::int32_t* gate;
    std::int32_t* chance;
    std::int32_t* chord;
    std::uint8_t* accent;
    std::int32_t* octave;
    std::atomic<std::int32_t>* playStep;
    float* mod[kArpModLanes];
    std::int32_t* delay;
  };
  // A flat copy of one pattern (clipboard, moves, content hashes).
  struct ArpPatSnap {
    std::int32_t length;
    std::uint8_t on[kArpSteps], tie[kArpSteps], accent[kArpSteps];
    std::int32_t degree[kArpSteps], ratchet[kArpSteps], pitch[kArpSteps], gate[kArpSteps], chance[kArpSteps],
        chord[kArpSteps], octave[kArpSteps], delay[kArpSteps];
    float level[kArpSteps];
    float mod[kArpModLanes][kArpSteps];
  };

  // A whole new bank of one arpeggiator, built aside by the editor and taken
  // over by the audio thread in one piece, so that an edit of many fields
  // (a pattern move) is never heard half done. `renumber` maps every old
  // pattern index to its new one (the playing pattern follows it).
  struct ArpBankImage {
    ArpPatSnap pats[kArpPatterns];
    std::int32_t selPattern, chainLen, muteMask, solo, moveNotice;
    std::int32_t chain[kArpPatterns];
    ArpSong songs[kArpSongs];
    std::int32_t transpose[kArpPatterns], keySwitch[kArpPatterns];
    ArpLaneRange laneRange[kArpPatterns][kArpRangedLanes];
    std::int32_t renumber[kArpPatterns];
  };
  // Any non-zero arp means arp 2; a pattern outside 1..15 means the live one.
  ArpLaneRefs arpLanesAt(int arp, int pattern);
  // The lanes of a flat copy, with the given play step cell.
  static ArpLaneRefs arpLanesOf(ArpPatSnap& copy, std::atomic<std::int32_t>* playStep);
  static void arpStepInit_(const ArpLaneRefs& lanes, int step, int degree);
  void arpPatResetAt(int arp, int pattern);
  void arpPatClearNeutralAt(int arp, int pattern);
  bool arpPatIsInit(int arp, int pattern);
  void arpPatSave(int arp, int pattern, ArpPatSnap& out);
  void arpPatLoad(int arp, int pattern, const ArpPatSnap& in);
  // Resets bank patterns 1..15 of an arpeggiator and its chain, songs and
  // sequencing state; the live pattern stays.
  void arpBankReset(int arp);
  // Which optional sections the saved state needs.
  bool arpXNeeded(int arp) const;
  bool arpDlyNeeded() const;
  bool arpOctNeeded() const;
  bool arpModNeeded() const;
  bool arpBankNeeded(int arp);
  // Pattern number 0..15 at entry i of the arp's song (when asked and one is
  // selected and not empty) or chain.
  int arpSeqAt(int arp, int entry, bool useSong) const;

  TestParams();
  ~TestParams();
  TestParams(const TestParams&) = delete;
  TestParams& operator=(const TestParams&) = delete;

  // Writes the default custom unison layout of the three oscillators.
  void seedVoiceDefaults();

  // oscillator blocks.
  OscParams osc[kNumOsc];

  // global voice settings.
  std::atomic<float> pitchBendUpSemis{2.0f};
  std::atomic<float> pitchBendDownSemis{2.0f};
  std::atomic<std::int32_t> polyphony{32};
  std::atomic<std::int32_t> noiseType{0};
  std::atomic<std::int32_t> voiceMode{0};    // 0 Poly, 1 Mono, 2 Legato
  std::atomic<std::int32_t> notePriority{2}; // "Newest"
  std::atomic<std::int32_t> voiceOverride{1}; // "Steal"
  std::atomic<std::int32_t> oscVoiceMode[kNumOsc] = {0, 0, 0};
  std::atomic<std::int32_t> samplerOn{0};
  // Global tuning in cents ("Octave" x 1200 plus the modulated "Master
  // Tune") and the modulated "Master Tune" alone.
  std::atomic<float> transposeCents{0.0f};
  std::atomic<float> masterTuneCents{0.0f};
  // Voice output mixing: the drone level ("Chakra Vol"), the drone follow
  // gain and the stereo width ("Stereo Unison" with its modulation).
  std::atomic<float> chakraVol{0.0f};
  std::atomic<float> droneFollowGain{1.0f};
  std::atomic<float> stereoWidth{1.0f};

  // Voice-wide settings: the oscillators that follow the pitch bend (bit n
  // for OSC n+1), "Glide Curve" and "Glide Force", "Osc Drift" and "Voice
  // Tolerance" as fractions; the host tempo and the beats of its bar, for
  // tempo-synced times; the envelope the sampler's amplifier follows (0 its
  // own, 1..6 Env1..Env6).
  std::int32_t oscBendMask = 7;
  std::int32_t glideCurve = 0, glideForce = 0;
  float oscDrift = 0.0f, voiceTolerance = 0.0f;
  float tempoBpm = 120.0f, beatsPerBar = 4.0f;
  std::int32_t samplerEnvSource = 0;

  // per-oscillator switches and ranges
  std::int32_t rngSeed = 0;
  std::uint8_t freezeAnalog = 0;
  std::uint8_t oscSolo[kNumOsc] = {};
  std::uint8_t oscOn[kNumOsc] = {1, 1, 1};
  float oscGlideMs[kNumOsc] = {};
  float oscGlideBase[kNumOsc] = {};
  std::int32_t oscGlideTo[kNumOsc] = {};
  std::int32_t oscSubWave[kNumOsc] = {};
  std::int32_t oscKeyLo[kNumOsc] = {0, 0, 0};
  std::int32_t oscKeyHi[kNumOsc] = {127, 127, 127};
  std::int32_t oscChord[kNumOsc] = {};
  std::uint8_t osc2SyncToOsc1 = 0, osc3SyncToOsc1 = 0;

  // unison shared by the three oscillators
  float uniDriftGlobalBase = 0.0f, randomPhaseGlobalBase = 0.0f, stereoWidthNorm = 0.0f, stackPhase = 0.0f,
        stackPhaseBase = 0.0f;
  std::int32_t uniPan = 0;
  float stereoUnison = 1.0f;
  std::int32_t unisonStack = 0;

  // tuning, amplifier, voice filters and voice allocation
  float masterTuneBase = 0.0f, octaveCents = 0.0f;
  // What the audio-input analysis publishes for modulation.
  InputFeatures inputFeatures;
  float filterCutoffHz = 20000.0f, filterRes = 0.0f;
  float ampAttackSec = 0.0005f, ampDecaySec = 0.0f, ampSustain = 1.0f, ampSustainBase = 1.0f;
  float ampAttackBase = 0.0f, ampDecayBase = 0.0f, ampReleaseBase = 0.0f, env1DelayBase = 0.0f, env1HoldBase = 0.0f;
  float ampReleaseSec = 0.0005f;
  float filterKeyTrack = 0.0f, globalVelSens = 0.0f, globalVelSensBase = 0.0f, glideMs = 0.0f;
  std::uint8_t monoMode = 0;
  std::int32_t voiceOverrideSteal = 1;
  std::uint8_t customTuning = 0;
  float noteFreqHz[kNumNotes] = {};
  std::int32_t binauralReserved = 0;
  std::int32_t trueStereo[kNumOsc] = {};
  float volumeGain = 1.0f;
  std::int32_t filterType = 0;
  std::int32_t filterModel[kNumFilters] = {};
  float filterDriveBase[kNumFilters] = {}, filterEnvAmtBase[kNumFilters] = {}, filterKeyTrackBase[kNumFilters] = {};
  float filterEnvAmt[kNumFilters] = {}, filterEnvDecayMs[kNumFilters] = {};
  float filterKeyTrack23[2] = {};
  float filterMix[kNumFilters] = {}, filterEnvAttackMs[kNumFilters] = {}, filterEnvSustain[kNumFilters] = {},
        filterEnvReleaseMs[kNumFilters] = {}, filterEnvDelayMs[kNumFilters] = {}, filterEnvHoldMs[kNumFilters] = {},
        filterEnvAtkPow[kNumFilters] = {}, filterEnvDecPow[kNumFilters] = {}, filterEnvRelPow[kNumFilters] = {};
  float filterDrive = 0.0f, f2Drive = 0.0f, f2CutoffHz = 20000.0f, f2Res = 0.0f;
  std::int32_t f2FilterType = 0, filterRouting = 0;
  std::int32_t filterSlope[kNumFilters] = {};
  float combFeedback = 0.0f, combDamp = 0.0f, combCross = 0.0f;
  std::int32_t combPolarity[kNumFilters] = {}, phaserPolarity[kNumFilters] = {};
  float svfMorph = 0.0f;
  float crossFm[kNumFilters] = {};
  std::int32_t formantVowel = 0;
  float vowelMorph = 0.0f, f2CombFeedback = 0.0f, f2CombDamp = 0.0f, f2CombCross = 0.0f, f2SvfMorph = 0.0f,
        f2Vowel = 0.0f, f2VowelMorph = 0.0f, f3VowelMorph = 0.0f;
  float formantY[kNumFilters] = {};
  float f3CombFeedback = 0.0f, f3CombDamp = 0.0f, f3CombCross = 0.0f, f3SvfMorph = 0.0f, f3Vowel = 0.0f;
  float modSmoothMs = 0.0f;

  // LFO retrigger switches (the rest of the LFO settings live in gmod.lfo)
  std::int32_t lfoRetrig[kNumLfos] = {};

  // envelopes 2..6 (the amplifier envelope's own times are above)
  struct EnvAdsr {
    float attackMs = 0.0f, decayMs = 0.0f, sustain = 0.0f, releaseMs = 0.0f;
  };
  struct EnvDelayHold {
    float delaySec = 0.0f, holdSec = 0.0f;
  };
  struct EnvCurve {
    float atkPow = 0.0f, decPow = 0.0f, relPow = 0.0f;
  };
  EnvAdsr envAdsr[kNumEnvs - 1];
  EnvDelayHold envDelayHold[kNumEnvs];
  EnvCurve envCurve[kNumEnvs];
  std::int32_t envLoop[3] = {};
  float envKeyTrack[3] = {};
  std::int32_t envLoop46[3] = {};
  float envKeyTrack46[3] = {};
  float envLoopAmt[kNumEnvs] = {};
  std::int32_t envRetrig[3] = {};
  std::int32_t envSync[kNumEnvs] = {};
  std::int32_t envVoicing46[3] = {};
  std::int32_t envRetrig46[3] = {};
  std::int32_t envPolarity[kNumEnvs] = {};
  float envMix[kNumEnvs] = {};
  std::int32_t envMode[kNumEnvs] = {};
  float envSustainBase[kNumEnvs - 1] = {};
  float envKeyTrackBase[kNumEnvs] = {};

  // routing: filter binds, effect-slot enables, arpeggiator routing
  std::int32_t filterBind[kNumFilters][kNumOsc] = {};
  std::uint8_t arpAnyActive = 0;
  std::int32_t arpRouteOsc[kNumOsc] = {};
  std::int32_t arpRouteSampler = 0;
  std::int32_t arpUnroutedOscs = 0;

  // third voice filter, FM and ring modulation
  float f3CutoffHz = 20000.0f, f3Res = 0.0f, f3Drive = 0.0f;
  std::int32_t f3FilterType = 0;
  float fmAmount[kNumOsc][kNumOsc] = {};
  float rmAmount[kNumOsc][kNumOsc] = {};

  // noise layer, noise sample playback and envelope sources
  float noiseLevel = 0.0f, noiseColor = 0.0f, noisePan = 0.0f;
  std::int32_t noiseSampleMode = 0;
  std::int32_t miniNoiseToFilter[kNumFilters] = {};
  float noiseSampleStart = 0.0f, noiseSampleEnd = 1.0f, noiseSampleKeyTrack = 0.0f, noiseSampleTuneSt = 0.0f;
  std::int32_t noiseSampleRndStart = 0;
  std::int32_t miniEnvSource = 0;
  std::int32_t oscAmpEnv[kNumOsc] = {};

  // The loaded noise sample: loaders publish it, the engine takes it once
  // per block and the voices read what it took.
  Handover<NoiseSampleBuf> noiseSample;

  // engine references, set by the engine constructor.
  ModMatrix* modMatrix = nullptr;

  // Global modulation settings and the matrix results.
  GlobalModParams gmod;
  OscTableBank* oscTableBank = nullptr;
  // Change counts of the groups the voice cores apply, kept by the engine's
  // group watch before each chunk's voices.
  ParamGroupCounts groupCounts;

  // arpeggiator pattern model.
  ArpLivePattern arpLive[2];
  float arpModOut[2 * kArpModLanes];
  ArpBankState arpBank[2];
  // Held by every thread but the audio thread while it reads or writes the
  // live patterns and banks above.
  ArpGate arpGate;
  // The X-Morph fader's position (-1 while off) and the step chosen by "Step
  // Strum" (-1 for every other target), written by the audio thread for the
  // editor.
  std::atomic<float> xmShownPos{-1.0f};
  std::atomic<std::int32_t> xmShownStep{-1};

  // What the voices read at note-on and per block.
  VoicePatch voice;

  // global engine settings.
  std::atomic<std::int32_t> oscOversample{1};
  std::atomic<std::int32_t> midiOutOn{0};

  // Effect routing, written by the mirroring: per voice-side source (OSC1,
  // OSC2, OSC3, mini sampler) and slot id, nonzero = routed; per slot id the
  // master sends; nonzero switches every slot of the sampler chain off.
  static constexpr int kFxSources = 4;
  static constexpr int kFxSlots = 19;
  std::int32_t fxSrcEnable[kFxSources][kFxSlots] = {};
  std::uint8_t fxMasterEnable[kFxSlots] = {};
  std::int32_t samplerFxBypass = 0;
};

} // namespace vxnode
