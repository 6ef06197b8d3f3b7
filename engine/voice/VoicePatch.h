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
