#pragma once
// One of the sampler layer's 64 voice slots: built with the layer and reused
// for its whole life, so a note start never allocates.
#include "engine/sampler/PolySamplerLayer.h"

namespace vxnode {

struct PolySamplerLayer::Lane {
  enum Stage : std::uint8_t { kIdle = 0, kDelay = 1, kAttack = 2, kHold = 3, kDecay = 4, kSustain = 5, kRelease = 6 };

  // note identity and playback
  double pos = 0.0;
  double startPos = 0.0; // the right channel's read position
  float stepTarget = 1.0f;
  int dir = 1;
  float step = 1.0f;
  float baseStep = 1.0f;
  float globalPitchCents = 0.0f;
  float rateRatio = 1.0f;
  float keyHz = 440.0f;
  float velocity = 0.0f;
  int key = -1;
  int channel = -1;
  int bendUpCents = 200, bendDownCents = 200;
  float mpeBendCents = 0.0f;
  // MPE pressure and slide of the note's channel (slide rests at 0.5).
  float mpePressure = 0.0f, mpeTimbre = 0.5f;
  int zoneIndex = -1;
  int mipLevel = -1;
  std::uint8_t oneShot = 0, zoneEnvelope = 0;
  float zoneReleaseMs = -1.0f, offTimeMs = 0.0f, releaseRandomMs = 0.0f, rtDecay = 0.0f;
  int offMode = 1;
  std::uint64_t startStamp = 0;
  std::atomic<std::uint8_t> active{0};

  // streaming: the head plays from the zone's block, the rest from the reader
  std::uint8_t streamed = 0, readerArmed = 0;
  StreamSample* stream = nullptr;
  std::int64_t streamFrames = 0;
  int headFrames = 0;

  // amplitude envelope
  std::uint8_t stage = kIdle;
  float level = 0.0f;
  float attackCoef = 1.0f, decayCoef = 1.0f, releaseCoef = 0.0f;
  float attackStep = 0.0f; // a straight attack's rise a frame; 0 for the curved one
  std::uint8_t dbDecay = 0; // the decay falls at a steady rate in dB
  std::uint8_t fileEdges = 0; // the file's short attack and release play as written
  float sustainLevel = 1.0f;
  int delaySamples = 0, holdSamples = 0;
  float envTimeScale = 1.0f;
  // What the layer envelope's times are made from: the key they follow
  // (tuned) and the attack and decay before the key's scale.
  float envKey = 60.0f, attackMs = 0.0f, decayMs = 0.0f;
  int startDelaySamples = 0;
  int blockOffset = 0;
  float ampRandomGain = 1.0f, xfadeGain = 1.0f, humanGain = 1.0f;
  float unisonLevel = 1.0f;
  float pan = 0.0f;
  int articulation = 0;
  std::uint8_t sincInterp = 0;
  std::uint8_t holdLatched = 0;
  float velReleaseMs = 0.0f;
  int loopXfadeFrames = 0;
  std::uint8_t useLayerEnv = 0;

  // legato
  int legatoFadeLeft = 0, legatoFade = 0;
  float legatoFadeLevel = 1.0f, legatoFadeCoef = 0.0f, legatoGain = 1.0f, legatoFadeGain = 1.0f;
  int glideLeft = 0, glideSamples = 0;
  float glideRatio = 1.0f;

  // zone filter settings (its states come after the lane's other fields)
  float lpOctaves = 0.0f;
  float filterMix = -1.0f;
  float cutoffOct = 0.0f;
  int filterTypeLast = 0;
  // The zone's filter and pitch envelopes: a level (0..1) that moves the
  // cutoff or the pitch by the envelope's depth, advanced a chunk at a time.
  struct ModEnvelope {
    std::uint8_t stage = kIdle;
    float level = 0.0f, depthCents = 0.0f, sustain = 0.0f;
    float attackStep = 1.0f, decayStep = 1.0f, releaseStep = 1.0f;
    int delay = 0, hold = 0;
    std::uint8_t convexAttack = 0;
    void start(const EgSet& eg, double rate);
    // The release falls from the level the envelope has reached, on its
    // attack's curve too, so the filter and the pitch move on without a jump.
    void release() {
      if (stage == kIdle) return;
      level = shapedLevel();
      stage = kRelease;
    }
    float shapedLevel() const;
    // The depth in cents at the current level, then the envelope moved on n frames.
    float centsThenAdvance(int n);
  };
  ModEnvelope filterEnv, pitchEnv;
  std::uint8_t snapFilterOn = 0, snapTwoStage = 0;
  float snapDrive = 1.0f, snapDriveInv = 1.0f, snapWidth = 100.0f;

  // render state
  std::uint32_t age = 0;
  int autoReleaseCount = -1;
  int playsLeft = 0; // times the sample starts again after its end
  std::uint8_t autoReleaseFlag = 0;
  std::uint8_t sustainHeld = 0, sostenutoHeld = 0;
  float loopFadeIn = 1.0f, loopFadeStep = 0.0f;
  float panLast = -10.0f, panGainL = 0.707f, panGainR = 0.707f;
  float gainL = 0.0f, gainR = 0.0f;
  std::uint8_t gainValid = 0;
  float duckLevel = 1.0f, duckFloor = 1.0f, duckStep = 0.0f;
  float vibPhase = 0.0f;
  // The zone's LFOs: phase, delay and fade-in frames left, the fade's
  // length, and the sample-and-hold phase and value.
  static constexpr int kZoneLfos = 7;
  std::array<float, kZoneLfos> lfoPhase{}, lfoHoldPhase{}, lfoHoldValue{};
  std::array<int, kZoneLfos> lfoDelay{}, lfoFadeCount{}, lfoFadeLength{};
  // The sides the chunk's last plain run read and filtered: bit 0 left, bit 1 right.
  std::uint8_t heardSides = 3;

  // The play region and loop the last chunk worked out, with every input they
  // were worked out from: a chunk whose inputs match takes them as they are.
  struct PlayRegion {
    static constexpr int kInputs = 16;
    std::array<std::uint32_t, kInputs> inputs{};
    double rs = 0.0, re = 0.0, ls = 0.0, le = 0.0, loopLen = 1.0, loopTop = 0.0, xfade = 0.0;
    std::int32_t mode = 0;
    std::uint8_t valid = 0;
    std::uint8_t ringLoop = 0; // a streamed lane's loop played from its ring
  };
  PlayRegion region;

  // release tail: a fading copy of the lane's sound through a frozen copy of its filter
  std::uint8_t tailActive = 0;
  // Frames of a buffered tail (a streamed lane's) and the next one to play;
  // 0 frames: the tail reads its zone as it goes.
  int tailCount = 0, tailIndex = 0;
  int tailZone = -1, tailMip = 0;
  double tailPos = 0.0;
  int tailDir = 1;
  float tailStep = 1.0f, tailFade = 0.0f, tailFadeStep = 0.0f, tailGainL = 0.0f, tailGainR = 0.0f;
  std::uint8_t tailFilterOn = 0, tailTwoStage = 0;
  float tailDrive = 1.0f, tailDriveInv = 1.0f, tailWidth = 100.0f;

  // What the editor draws of the lane: its loop as the last render played it
  // and its grains (written by whoever plays them, read without a lock).
  std::atomic<std::int64_t> visFrames{0}, visLoopStart{0}, visLoopEnd{0};
  std::atomic<std::uint8_t> visLooping{0};

  // The filters, 376 bytes each, after every field a chunk reads, so that a
  // lane's chunk touches as few cache lines as it can: the zone filter,
  // state-variable in two stages per channel (left, right of the first
  // stage; left, right of the second), then the tail's frozen copy of it.
  SvfZdf filters[4];
  SvfZdf tailFilters[4];
  // The grains the editor draws of the lane, likewise.
  struct Grain {
    std::atomic<std::uint8_t> active{0};
    float position = 0.0f, phase = 0.0f, spread = 0.0f;
  };
  std::array<Grain, kGrainSlots> grains{};

  void prepare(double rate) {
    for (SvfZdf& f : filters) f.prepare(rate, 1);
    for (SvfZdf& f : tailFilters) f.prepare(rate, 1);
  }

  // Back to idle without freeing anything.
  void reset() {
    pos = startPos = 0.0;
    step = stepTarget = baseStep = 1.0f;
    dir = 1;
    active.exchange(0, std::memory_order_acq_rel);
    zoneIndex = -1;
    mipLevel = -1;
    streamed = readerArmed = 0;
    stream = nullptr;
    stage = filterEnv.stage = pitchEnv.stage = kIdle;
    level = 0.0f;
    attackStep = 0.0f;
    dbDecay = fileEdges = 0;
    autoReleaseCount = -1;
    sustainHeld = sostenutoHeld = 0;
    for (SvfZdf& f : filters) f.reset();
    tailActive = 0;
    tailCount = tailIndex = 0;
    legatoFadeLeft = legatoFade = glideLeft = glideSamples = 0;
    legatoFadeLevel = 1.0f;
    legatoGain = legatoFadeGain = 1.0f;
    ampRandomGain = xfadeGain = humanGain = unisonLevel = 1.0f;
    duckLevel = duckFloor = 1.0f;
    duckStep = 0.0f;
    gainValid = 0;
    visLooping.store(0, std::memory_order_relaxed);
    for (Grain& g : grains) g.active.store(0, std::memory_order_relaxed);
  }
};

} // namespace vxnode
