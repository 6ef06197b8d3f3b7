#pragma once
// The sampler layer as the engine drives it. It holds no zones until the
// sampler engine loads an instrument, so it never sounds; the fields the
// engine's note and MIDI paths touch are kept with their designed meaning.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/mod/MultiPointEnv.h"

namespace vxnode {

class PolySamplerLayer {
public:
  static constexpr int kNumKeys = 128;
  static constexpr int kPendingRingSize = 16;
  static constexpr int kMpeChannels = 17; // 0 and the MIDI channels 1..16
  static constexpr float kMaxBendCents = 9600.0f;
  static constexpr int kDefaultSustainCC = 64;
  static constexpr int kDefaultSostenutoCC = 66;
  static constexpr int kMaxController = 127;
  static constexpr int kMics = 4;
  static constexpr int kArticulationLevels = 5;
  static constexpr int kUnisonSubs = 16;
  // The stand-in keeps the root key of one zone, enough for the mirror's
  // single-zone root rule.
  static constexpr int kMaxStandInZones = 1;

  int zoneCount() const { return zoneCount_; }
  bool anyLaneAlive() const { return false; }
  void reset() {}
  void prepare(double sampleRate) { sampleRate_ = sampleRate; }

  // Note-on with the busy flag held by the caller; reads startDelay and
  // extraTuneCents set just before the call.
  void noteOnLocked_(int note, float velocity, int channel, bool fromEngine) {
    (void)note;
    (void)velocity;
    (void)channel;
    (void)fromEngine;
  }
  void noteOff(int note, int channel, float releaseVelocity) {
    (void)note;
    (void)channel;
    (void)releaseVelocity;
  }
  // MPE bend range of a channel (0..16) in cents, each clamped 0..9600.
  void setMpeBendRangeOnChannel(int channel, float upCents, float downCents) {
    if (channel < 0 || channel >= kMpeChannels) return;
    mpeBendUpCents_[static_cast<std::size_t>(channel)] = std::clamp(upCents, 0.0f, kMaxBendCents);
    mpeBendDownCents_[static_cast<std::size_t>(channel)] = std::clamp(downCents, 0.0f, kMaxBendCents);
  }
  float mpeBendUpCents(int channel) const { return mpeBendUpCents_[static_cast<std::size_t>(channel % kMpeChannels)]; }
  float mpeBendDownCents(int channel) const { return mpeBendDownCents_[static_cast<std::size_t>(channel % kMpeChannels)]; }

  // Adds n frames into the two buses.
  void render(float* left, float* right, int n) {
    (void)left;
    (void)right;
    (void)n;
  }

  // Controller numbers the layer takes its sustain and sostenuto from.
  int sustainController = kDefaultSustainCC;
  int sostenutoController = kDefaultSostenutoCC;

  // Hand-over with the engine's note start: a writer that changes the zones
  // holds the busy flag; a note-on that meets it parks in the pending ring.
  std::atomic<std::uint8_t> busy{0};
  int startDelay = 0;
  float extraTuneCents = 0.0f;
  std::array<std::atomic<std::uint16_t>, kNumKeys> keyChannelMask{};
  std::array<std::uint8_t, kNumKeys> keyNoteCount{};
  std::array<std::atomic<std::uint32_t>, 4> pendingKeyMask{};
  std::array<std::atomic<std::uint32_t>, kPendingRingSize> pendingNoteOns{};
  std::atomic<std::uint32_t> pendingWrite{0};

  // Zones held; the sampler engine's loaders set it.
  int zoneCount_ = 0;
  // Counts zone sets: a loader that installs a new set of zones adds one.
  std::atomic<std::int32_t> zoneSetGeneration{0};
  // Root key (0..127) of a held zone; writers hold the busy flag.
  int zoneRootKey(int zone) const {
    return zone >= 0 && zone < zoneCount_ && zone < kMaxStandInZones ? zoneRoot_[static_cast<std::size_t>(zone)] : -1;
  }
  void setZoneRootKey(int zone, int key) {
    if (zone >= 0 && zone < zoneCount_ && zone < kMaxStandInZones)
      zoneRoot_[static_cast<std::size_t>(zone)] = std::clamp(key, 0, kNumKeys - 1);
  }
  // The layer's own expression controller, 0..127 (127 until one is received).
  std::int32_t expressionCc = kMaxController;

  // Settings the parameter mirror writes at the head of every sub-block and
  // the render reads in the same sub-block. Until the first pass they hold
  // neutral values: a silent layer at unity level that plays its zones as
  // they are.

  // playback, looping and tuning
  std::int32_t enabled = 0;
  float level = 1.0f;
  std::int32_t rootKey = 60;
  float start = 0.0f, end = 1.0f;
  std::int32_t loopMode = 0; // 0 off, 1 forward, 2 forward-reverse
  std::int32_t oneShot = 0, reverse = 0;
  float loopStart = 0.0f, loopEnd = 1.0f, loopXfade = 0.0f;
  float transposeCents = 0.0f, octaveCents = 0.0f;
  float pan = 0.0f;
  std::int32_t pitchSemitones = 0;
  float fineCents = 0.0f;
  // the synthesizer envelope the amplifier follows (times in ms)
  float followDelayMs = 0.0f, followHoldMs = 0.0f, followKeyTrack = 0.0f, followAtkCurve = 0.0f,
        followDecCurve = 0.0f, followRelCurve = 0.0f;
  std::int32_t followLoop = 0;
  float followLoopAmt = 0.0f;
  std::int32_t followRetrig = 0, followMultiPoint = 0, followIndex = 0;
  float followAttackMs = 0.5f, followDecayMs = 0.5f, followSustain = 1.0f, followReleaseMs = 0.5f;
  std::int32_t useSynthEnv = 0;
  // loading and velocity
  std::int32_t keyExt = 0, autoNormalize = 0, drumMode = 0, diskStream = 0;
  float velSens = 1.0f;
  std::int32_t velCurve = 0, followSfzVel = 0;
  float makeupDb = 0.0f;
  std::array<float, kMics> micGain{1.0f, 1.0f, 1.0f, 1.0f}; // close, tree, ambient, wide
  std::int32_t cc1ArtBlend = 0;
  float timeStretch = 1.0f;
  // filter
  std::int32_t filterType = 0;
  float cutoffHz = 20000.0f, resonance = 0.0f, velToFilter = 0.0f, cc1ToVol = 0.0f, filterEnvAmt = 0.0f;
  // articulations and performance
  float legatoMs = 0.0f;
  std::int32_t section = 0, articulation = 0;
  float modWheel = 0.0f, expression = 1.0f;
  std::int32_t artAuto = 0, divisi = 0, rrMode = 0, legatoMode = 0, sincInterp = 0;
  float sympathetic = 0.0f, bowAlt = 0.0f, autoVib = 0.0f, dynamics = 0.0f, brightness = 0.0f, panSpread = 0.0f,
        air = 0.0f, rrTail = 0.0f, noteSpread = 0.0f, atToFilter = 0.0f, atToVol = 0.0f;
  std::int32_t notePriority = 0, lockVariation = 0, mwCurve = 0;
  // humanising, vibrato and expression
  float timingHumanizeMs = 0.0f, pitchHumanize = 0.0f, gainHumanize = 0.0f, startHumanize = 0.0f,
        attackNoise = 0.0f, vibDelayMs = 0.0f, vibFadeMs = 50.0f, pressToCutoff = 0.0f, pressToVib = 0.0f,
        artEnv = 0.0f, noteRepeatDeadMs = 0.0f;
  std::int32_t mpeMode = 0;
  float holdSustainMs = 0.0f, legatoIntervalScale = 0.0f, legatoDip = 0.0f, busHighPassHz = 0.0f;
  std::int32_t offVelocity = 0;
  // impulse response, noises and articulation levels
  std::int32_t irOn = 0;
  float irMix = 0.0f, articulationXfadeMs = 0.0f, mechNoise = 0.0f, antiPopMs = 0.0f, vibFromMw = 0.0f;
  std::int32_t sympPedal = 0;
  float mwToCutoff = 0.0f, pbSmoothMs = 0.0f;
  std::array<float, kArticulationLevels> articulationVolDb{}; // long, spiccato, pizzicato, tremolo, accent
  std::int32_t masterFxBypass = 0;

  // Granular source borrowed from an oscillator (0 none, 1..3 OSC1..OSC3);
  // the other fields keep their last values while none is chosen.
  std::int32_t granSourceOsc = 0;
  float srcGrainDensity = 0.0f, srcGrainSizeMs = 0.0f, srcGrainPos = 0.0f, srcGrainScan = 0.0f, srcGrainDry = 1.0f;
  std::int32_t srcGrainFollow = 0;
  float srcGrainSpray = 0.0f, srcGrainJitter = 0.0f, srcGrainPitch = 0.0f;
  std::int32_t srcGrainShape = 0;
  float srcGrainShimmer = 0.0f, srcGrainReverse = 0.0f, srcGrainSpread = 0.0f;

  // Unison borrowed from an oscillator: per sub-voice detune (octaves),
  // pan and gain; gain 0 at and beyond the sub-voice count.
  std::int32_t uniActive = 0, uniComputed = 0;
  std::array<float, kUnisonSubs> uniSubDetune{}, uniSubPan{}, uniSubGain{};
  std::int32_t uniStackId = 0;

  // The instrument's drawn shapes of envelopes 0..5, held for the lanes that
  // follow them; the loop rule of the synthesizer's envelopes applies.
  // Other envelope numbers are ignored.
  static constexpr int kPlugMpEnvs = 6;
  void setPlugMpEnvPoints(int env, const std::vector<MultiPointEnv::Point>& points, int sustain, int loopStart,
                          int loopEnd, bool loop) {
    if (env < 0 || env >= kPlugMpEnvs) return;
    MultiPointEnv& e = plugMpEnv_[static_cast<std::size_t>(env)];
    e.setPoints(points, sustain);
    e.setLoopRegion(loopStart, loopEnd, loop);
  }
  const MultiPointEnv& plugMpEnv(int env) const { return plugMpEnv_[static_cast<std::size_t>(env % kPlugMpEnvs)]; }

private:
  std::array<MultiPointEnv, kPlugMpEnvs> plugMpEnv_{};
  double sampleRate_ = 44100.0;
  std::array<int, kMaxStandInZones> zoneRoot_{60};
  std::array<float, kMpeChannels> mpeBendUpCents_{};
  std::array<float, kMpeChannels> mpeBendDownCents_{};
};

} // namespace vxnode
