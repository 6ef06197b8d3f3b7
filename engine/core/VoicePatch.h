#pragma once
// The part of the engine's parameter block that only the voices and the
// engine's note handling keep: settings the mirroring does not carry yet,
// tuning and drone tables, per-note chord data, the pitch-bend position and
// the per-voice random generators. Read on the audio thread; the patch
// values the mirroring writes live in the parameter block itself.
#include <array>
#include <cstdint>

namespace vxnode {

struct VoicePatch {
  static constexpr int kNotes = 128;
  static constexpr int kDroneSlots = 12;
  static constexpr int kLfos = 8;
  static constexpr int kOscs = 3;
  static constexpr int kEnvs = 6;
  static constexpr int kMpeChannels = 16;
  static constexpr int kRandomGens = 4;
  static constexpr int kRandomRing = 16;

  // Microtuning: frequency per note while active, and its reference
  // frequency (middle C).
  std::uint8_t tuningActive = 0;
  std::array<float, kNotes> tuningHz{};
  float tuningRefHz = 261.6256f;

  // Drone tones: frequency and switch of the twelve slots, and the
  // oscillator a drone tone sounds on ("Chakra OSC": 0..2, 3 all).
  std::array<float, kDroneSlots> droneHz{};
  std::array<std::uint8_t, kDroneSlots> droneOn{};
  std::int32_t chakraOsc = 0;

  // Per-note chord arrays: residual detune in cents with its flag, whether
  // the engine's chord function made the note, and its stack count.
  std::array<float, kNotes> chordCents{};
  std::array<std::uint8_t, kNotes> chordDetuneOn{};
  std::array<std::uint8_t, kNotes> chordNote{};
  std::array<std::int32_t, kNotes> chordStackCount{};

  // The starting note's random value and its place in the note cycle (both
  // 0..1), drawn before its voice starts so the voice keeps them as its own.
  float noteRandom = 0.0f;
  float noteCycle = 0.0f;

  // Voice LFO restart at note-on: the note-on phase value and the global
  // LFO's phase copied by the note-start hook.
  std::array<float, kLfos> lfoNoteOnPhase{};
  std::array<float, kLfos> lfoGlobalPhase{};

  // Pitch bend position -1..1, written by the engine's MIDI handling.
  float bendPosition = 0.0f;

  // The voice envelopes' scale.
  std::array<float, kEnvs> envScale{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

  // MPE: bend range per member channel (semitones, MPE's 48 until the
  // channel is told another, 0 included), the engine's pressure, and the
  // four random generators the voices read.
  std::array<float, kMpeChannels> mpeBendRange{48.0f, 48.0f, 48.0f, 48.0f, 48.0f, 48.0f, 48.0f, 48.0f,
                                               48.0f, 48.0f, 48.0f, 48.0f, 48.0f, 48.0f, 48.0f, 48.0f};
  float pressure = 0.0f;
  std::array<float, kRandomGens> randomValue{};
  std::array<std::array<float, kRandomRing>, kRandomGens> randomRing{};
  std::array<std::int32_t, kRandomGens> randomWrite{};
  std::array<float, kRandomGens> randomSpread{};
  std::array<std::int32_t, kRandomGens> randomPolarity{};
};

} // namespace vxnode
