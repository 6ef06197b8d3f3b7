#pragma once
// One arpeggiator: the keys it holds per channel with their press order and
// velocities, latching, the note lists built from them, the step clock and
// sequence position, the trigger, ratchet and start-delay state. The
// instrument holds two; the same code runs both, told apart by the parameter
// record each is paired with.
#include <array>
#include <atomic>
#include <cstdint>

#include "engine/arp/ArpHost.h"

namespace vxnode {

struct ArpEngine {
  static constexpr int kNumKeys = 128;
  static constexpr int kChannelBits = 16;
  static constexpr int kMaxListNotes = 512;
  static constexpr int kChordNotes = 3;
  static constexpr int kMaxPassNotes = 16;
  static constexpr int kChordMemory = 16;
  static constexpr int kPatterns = 16;
  static constexpr int kModLanes = 4;
  static constexpr std::uint32_t kSeeds[2] = {0xACE5BEEFu, 0x9E3779B9u};
  static constexpr std::uint32_t kHashSeeds[2] = {0x2545F491u, 0x6A09E667u};

  ArpEngine() : ArpEngine(0) {}
  explicit ArpEngine(int arp);

  // Clears the key input and the run state and restarts the random
  // sequence. Releases no note itself: callers silence the engine first.
  void resetAll();

  // Settings, refreshed from the parameters.
  std::int32_t mode = 0;
  std::int32_t octaves = 1;
  std::int32_t octaveModDelta = 0;
  std::int32_t chordStackType = 0;
  std::int32_t rhythmPattern = 0;
  float swing = 0.0f;
  float gate = 0.8f;
  std::int32_t velocityMode = 0;
  std::int32_t euclidSteps = 8;
  std::int32_t euclidPulses = 5;
  std::int32_t euclidRotate = 0;
  std::array<std::uint8_t, 16> euclidMask{};
  float restAmount = 0.0f;
  std::atomic<std::int32_t> latch{0};
  std::int32_t chordShape = 0;
  std::int32_t noteOrder = 1;
  std::int32_t gateCurve = 0;
  std::int32_t followMidi = 0;
  std::int32_t restartOnPhrase = 0;
  // The settings the note lists were last built with, and whether the
  // Euclid mask has been filled from the parameters yet.
  std::int32_t builtMode = -1;
  std::int32_t builtOctaves = -1;
  std::int32_t builtOrder = -1;
  std::uint8_t euclidValid = 0;

  // The keys the arpeggiator plays from as its last note-list build found
  // them (held, or latched while latch is on): their count and the first
  // kShownSources in key order. The audio thread writes them; developer
  // reports read them from other threads.
  static constexpr int kShownSources = 16;
  std::atomic<std::int32_t> sourceCount{0};
  std::array<std::atomic<std::int8_t>, kShownSources> sources{};
  void publishSources(const int* keys, int count);

  // Held keys.
  std::array<std::uint16_t, kNumKeys> heldChannels{};
  std::array<std::array<std::uint8_t, kChannelBits>, kNumKeys> pressCount{};
  std::array<std::uint8_t, kNumKeys> latched{};
  std::array<std::int32_t, kNumKeys> pressStamp{};
  std::array<std::int32_t, kNumKeys> sourceToNote{};
  std::int32_t pressCounter = 0;
  std::uint8_t phraseEnded = 1;
  std::uint8_t wasOn = 0;
  std::array<float, kNumKeys> keyVelocity{};

  // Note lists.
  std::array<float, kMaxListNotes> playVel{};
  std::array<std::int32_t, kMaxListNotes> playNotes{};
  std::array<std::int32_t, kMaxListNotes> pitchNotes{};
  std::array<float, kMaxListNotes> pitchVel{};
  std::int32_t pitchCount = 0;
  std::int32_t playCount = 0;
  std::int32_t noteCursor = 0;
  std::int32_t noteDirection = 1;

  // Step clock and sequence position.
  std::int32_t maskPhase = 0;
  std::int32_t stepTick = 0;
  std::int32_t stepIndex = 0;
  std::int32_t patternStep = 0;
  std::int32_t curPattern = 0;
  std::int32_t scrubStep = -1;
  std::int32_t seqEntry = 0;
  std::uint8_t freshStart = 0;
  std::array<float, kModLanes> modOut{};
  std::uint8_t clockRestart = 0;
  std::uint32_t rngState = 0;
  std::uint32_t rngSeed = 0;

  // Sounding notes and trigger timing.
  std::int32_t soundingNote = -1;
  std::array<std::int32_t, kChordNotes> soundingChord{-1, -1, -1};
  std::int32_t soundingChordCount = 0;
  double stepElapsed = 0.0;
  double stepShift = 0.0;
  double hostPpqEnd = -1.0;
  std::uint8_t hostWasPlaying = 0;
  static constexpr float kStartVelocity = 0.7f;
  float lastVelocity = kStartVelocity;
  double gateLen = 0.0;
  double ratchetSpacing = 0.0;
  double ratchetNext = 0.0;
  double stepDelay = 0.0;
  std::int32_t ratchetLeft = 0;
  double tieHold = 0.0;
  double rescaleStepLen = 0.0;
  std::int32_t rescaleParity = -1;
  double rescaleSwing = 0.0;
  std::int32_t ratchetNote = -1;
  float ratchetVel = 0.8f;
  std::array<std::int32_t, kChordNotes> ratchetChord{-1, -1, -1};
  std::array<float, kChordNotes> ratchetChordCents{};
  std::int32_t ratchetChordCount = 0;

  // Start delay and pass-through keys.
  float startDelayMs = 0.0f;
  std::uint8_t startDelayArmed = 0;
  std::uint8_t startDelayActive = 0;
  double startDelayLeft = 0.0;
  std::array<std::int32_t, kMaxPassNotes> passNotes{};
  std::int32_t passCount = 0;

  // Transport.
  std::uint8_t transportPlay = 0;
  std::uint8_t transportStopped = 0;
  std::uint8_t stopSilenced = 0;

  // Remembered chord (the last chord at its fullest), for play without keys.
  std::int32_t prevKeyCount = 0;
  std::int32_t chordMemCount = 0;
  std::array<std::int32_t, kChordMemory> chordMemKeys{};
  std::array<float, kChordMemory> chordMemVel{};
  std::array<std::int32_t, kChordMemory> chordMemStamp{};

  std::uint32_t hashSeed = 0;
  std::array<std::int32_t, kPatterns> patternPasses{};
  std::array<std::uint8_t, kNumKeys> auditionHeld{};
  double stepLength = 0.0;
};

// One key press or release offered to the arpeggiators.
struct ArpKeyEvent {
  std::int32_t offset = 0;
  std::int16_t sourceKey = 0;
  std::int16_t note = 0;
  std::int8_t channel = 1;
  bool on = false;
  std::uint8_t toArp1 = 0;
  std::uint8_t toArp2 = 0;
  float velocity = 0.0f;
};

// Bit of a MIDI channel in the per-key channel words: channel - 1 for
// channels 2..16, bit 0 for channel 1 and every other value.
constexpr int arpChannelBit(int channel) { return (channel >= 2 && channel <= 16) ? channel - 1 : 0; }

// The instrument's reset: releases the sounding notes on the engine, then
// clears the run state as resetAll does, keeping the random sequence and the
// recorder's audition notes.
void arpHostReset(ArpEngine& engine, ArpHost& host);

// Enters one press or release into the engine's held-key state.
void captureArpMidiKey(ArpEngine& engine, int sourceKey, int note, bool on, int channel, float velocity);

// Rebuilds both note lists of arpeggiator `arp` from its held and latched
// keys (or the remembered chord while the transport plays without keys).
void rebuildArpNotes(ArpEngine& engine, int arp, const ArpContext& ctx);

// The chord-stack intervals in cents of a stack type (1..19 a table row, 64
// the custom chord copied into `buf`), or null for none.
const float* chordStackCents_(int type, const ArpContext& ctx, float* buf);

// Copies the settings the arpeggiator keeps from its parameters (octave
// range, order, rhythm, swing, gate, velocity mode, Euclid mask).
void refreshArpSettings(ArpEngine& engine, const ArpEngineIds& ids, const ArpHost& host);

// Stores the Euclid settings from the parameters and rebuilds the mask.
void refreshArpEuclid(ArpEngine& engine, const ArpEngineIds& ids, const ArpHost& host);

// Runs one arpeggiator over a segment of the sub-block.
void processArpEngine(ArpEngine& engine, ArpEngine& other, const ArpEngineIds& ids, int arp, bool on, int segLen,
                      int segStart, ArpContext& ctx);

// Releases a key of this arpeggiator unless the other one still sounds it.
void arpNoteOffGuarded(int key, const ArpEngine& other, ArpContext& ctx);

// Advances and publishes the X-Morph for a sub-block of n samples.
void xmUpdate(ArpXMorph& xm, int n, const ArpContext& ctx, int playCount1, int playCount2);

// Offers a key event to the step recorder of arpeggiator `arp`; true when
// recording took it.
bool arpRecordKey_(ArpEngine& engine, const ArpEngine& other, const ArpEngineIds& ids, int arp, const ArpKeyEvent& e,
                   ArpContext& ctx);

} // namespace vxnode
