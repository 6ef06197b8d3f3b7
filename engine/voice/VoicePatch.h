#pragma once
// The part of the engine's parameter block that the voices read when they
// start, glide and tune a note, and the last-note record they write for the
// next note. Filled by the parameter dispatch and the mirroring between
// blocks; read on the audio thread.
#include <array>
#include <cstdint>

namespace vxnode {

struct VoicePatch {
  static constexpr int kNotes = 128;
  static constexpr int kDroneSlots = 12;
  static constexpr int kLfos = 8;
  static constexpr int kOscs = 3;
  static constexpr int kMpeChannels = 16;
  static constexpr int kRandomGens = 4;
  static constexpr int kRandomRing = 16;

  // Glide: "Glide Force" (0 Legato, 1 Always), "Glide" in ms, "Glide Curve"
  // (0 Linear, 1 Exp, 2 Log, 3 Power), per oscillator "OSC1 Glide" in ms
  // (negative: none of its own) and "OSC1 Glide To" (0 Both, 1 Main, 2 Sub).
  std::int32_t glideForce = 0;
  float glideMs = 0.0f;
  std::int32_t glideCurve = 0;
  std::array<float, kOscs> oscGlideMs{-1.0f, -1.0f, -1.0f};
  std::array<std::int32_t, kOscs> oscGlideTo{};

  // Last-note record: written by ordinary voices at note-on, read by the
  // next note's glide and by the editor.
  float lastNoteHz = 0.0f;
  float lastNoteHzCopy = 0.0f;
  float glideSourceHz = 0.0f;
  float glideSourceOctaveCents = 0.0f;
  float lastNoteSoundingHz = 0.0f;
  std::int32_t lastNoteVoice = -1;

  // Microtuning: frequency per note while active, and its reference
  // frequency (middle C).
  std::uint8_t tuningActive = 0;
  std::array<float, kNotes> tuningHz{};
  float tuningRefHz = 261.6256f;

  // Drone tones: frequency and switch of the twelve slots, and the two
  // level values whose product sets a drone voice's level.
  std::array<float, kDroneSlots> droneHz{};
  std::array<std::uint8_t, kDroneSlots> droneOn{};
  float droneLevel = 1.0f;
  float droneLevel2 = 1.0f;

  // Per-note chord arrays: residual detune in cents with its flag, whether
  // the engine's chord function made the note, and its stack count.
  std::array<float, kNotes> chordCents{};
  std::array<std::uint8_t, kNotes> chordDetuneOn{};
  std::array<std::uint8_t, kNotes> chordNote{};
  std::array<std::int32_t, kNotes> chordStackCount{};

  // Unison start phases: "O1 Uni Phase" (0 Retrig, 1 Free), "Unison",
  // "OSC1 Phase", "OSC1 RndPh" per oscillator; "Random Phase", "Stack
  // Phase" and "Stereo Unison" for all.
  std::array<std::int32_t, kOscs> uniPhaseFree{};
  std::array<std::int32_t, kOscs> unisonCount{1, 1, 1};
  std::array<float, kOscs> oscStartPhase{};
  std::array<float, kOscs> oscRandomPhase{};
  float randomPhase = 0.0f;
  float stackPhase = 0.0f;
  float stereoUnison = 0.0f;

  // Voice LFO restart at note-on: "LFO%d Retrig", the mode applied this
  // block (1 One-Shot), the transport lock, the note-on phase value and the
  // global LFO's phase copied by the note-start hook.
  std::array<std::uint8_t, kLfos> lfoRetrig{};
  std::array<std::int32_t, kLfos> lfoMode{};
  std::array<std::uint8_t, kLfos> lfoTransportLock{};
  std::array<float, kLfos> lfoNoteOnPhase{};
  std::array<float, kLfos> lfoGlobalPhase{};

  // Pitch bend: position -1..1 and the integer ranges up and down.
  float bendPosition = 0.0f;
  std::int32_t bendUp = 2;
  std::int32_t bendDown = 2;

  // Per-voice pitch: "Osc Drift" 0..1, "Voice Tolerance" 0..1, per
  // oscillator key tracking 0..1, "OSC1 Semi", "OSC1 Fine" (cents) and
  // "OSC1 Pitch 12" (semitones); "Noise Sample Tune" (semitones).
  float oscDrift = 0.0f;
  float voiceTolerance = 0.0f;
  std::array<float, kOscs> oscKeyTrack{1.0f, 1.0f, 1.0f};
  std::array<float, kOscs> oscSemi{};
  std::array<float, kOscs> oscFine{};
  std::array<float, kOscs> oscPitch12{};
  float noiseSampleTune = 0.0f;

  // Global voice settings: "Volume" as the mirroring stores it ((Volume /
  // 7) squared), "OSC1 On", "OSC1 True Stereo", the sync switches of OSC2
  // and OSC3 onto OSC1, the bend mask ("OSC1 Bend" ... bits 0..2) and the
  // mod wheel's per-block value.
  float volume = 0.49f;
  std::array<std::uint8_t, kOscs> oscOn{1, 0, 0};
  std::array<std::uint8_t, kOscs> trueStereo{};
  std::array<std::uint8_t, 2> syncToOsc1{};
  std::int32_t bendMask = 7;
  float modWheel = 0.0f;
  // Oscillator gains: the signed level (squared level curve, negative with
  // "OSC1 PhaseRev"), "OSC1 Solo", and the arpeggiator routing: running,
  // "Arp Unrouted Oscs" and "OSC1->Arp" ... "Samp->Arp".
  std::array<float, kOscs> oscLevel{1.0f, 1.0f, 1.0f};
  std::array<std::uint8_t, kOscs> oscSolo{};
  std::uint8_t arpRunning = 0;
  std::uint8_t arpUnroutedOscs = 0;
  std::array<std::uint8_t, 4> toArp{};
  // Tempo (bpm) and the time signature's beats per bar, for synced times.
  float tempo = 120.0f;
  float beatsPerBar = 4.0f;

  // The six voice envelopes (Env1 is the amplitude envelope): times in ms,
  // sustain 0..1, curves -1..1, loop, tempo sync index, mode (0 DAHDSR, 1
  // MultiPoint), retrigger (0 Retrig, 1 Legato), polarity, scale, key
  // tracking -1..1 and mix.
  struct Envelope {
    float delayMs = 0.0f, attackMs = 1.0f, holdMs = 0.0f, decayMs = 300.0f, sustain = 1.0f, releaseMs = 300.0f;
    float attackCurve = 0.0f, decayCurve = 0.0f, releaseCurve = 0.0f;
    std::int32_t loop = 0;
    float loopAmount = 0.0f;
    std::int32_t sync = 0;
    std::int32_t mode = 0;
    std::int32_t retrig = 0;
    std::int32_t polarity = 0;
    float scale = 1.0f;
    float keyTrack = 0.0f;
    float mix = 1.0f;
  };
  std::array<Envelope, 6> env{};

  // The three voice filters: binds of the oscillators and of the noise and
  // mini-sampler group, type, model, cutoff (Hz), resonance 0..1, key
  // tracking and envelope amount -1..1, drive 0..1 (each of these three as
  // a matrix value, absent at -2 or below, and a plain value), mix, slope
  // (1 = 24 dB), cross-FM, comb, SVF morph, vowel, vowel morph, formant
  // opening, phaser polarity, and the filter envelope.
  struct Filter {
    std::array<std::uint8_t, kOscs> oscBind{};
    std::uint8_t noiseBind = 0;
    std::int32_t type = 0;
    std::int32_t model = 0;
    float cutoff = 1000.0f;
    float res = 0.0f;
    float keyTrackMatrix = -3.0f, keyTrack = 0.0f;
    float envAmountMatrix = -3.0f, envAmount = 0.0f;
    float driveMatrix = -3.0f, drive = 0.0f;
    float mix = 1.0f;
    std::int32_t slope = 0;
    float crossFm = 0.0f;
    float combFeedback = 0.0f, combDamp = 0.0f, combCross = 0.0f;
    std::int32_t combPolarity = 0;
    float svfMorph = 0.0f;
    float vowel = 0.0f, vowelMorph = 0.0f, formantOpen = 0.0f;
    std::int32_t phaserPolarity = 0;
    float envDelayMs = 0.0f, envAttackMs = 10.0f, envHoldMs = 0.0f, envDecayMs = 100.0f, envSustain = 0.7f,
          envReleaseMs = 300.0f;
    float envAttackCurve = 0.0f, envDecayCurve = 0.0f, envReleaseCurve = 0.0f;
  };
  std::array<Filter, 3> filter{};
  std::int32_t filterRouting = 0;

  // MPE: bend range per member channel (semitones; 0 or less: 48), the
  // engine's pressure, and the four random generators the voices read.
  std::array<float, kMpeChannels> mpeBendRange{};
  float pressure = 0.0f;
  std::array<float, kRandomGens> randomValue{};
  std::array<std::array<float, kRandomRing>, kRandomGens> randomRing{};
  std::array<std::int32_t, kRandomGens> randomWrite{};
  std::array<float, kRandomGens> randomSpread{};
  std::array<std::int32_t, kRandomGens> randomPolarity{};
};

} // namespace vxnode
