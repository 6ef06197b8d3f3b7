#pragma once
// Unison layout: where each of up to 16 sub-voices of an oscillator sits in
// detune, pan and level for a voice count, a detune spacing and a curve, plus
// the fixed tables and per-note random values the stack is built from. Pure
// functions: the voice core, the parameter mirroring and the editor's unison
// preview call them with the same arguments and get the same layout.
#include <cstdint>

namespace vxunison {

inline constexpr int kMaxVoices = 16;
inline constexpr int kStackRows = 10;

enum DetuneMode {
  kStandard = 0,
  kFibonacci = 1,
  kTesla = 2,
  kPrime = 3,
  kPi = 4,
  kLucas = 5,
  kWide = 6,
  kCustom = 7,
  kDetHarm = 8
};

struct SubLayout {
  float detune = 0.0f; // -1..1, in units of the detune amount
  float pan = 0.0f;    // -1..1
  float gain = 1.0f;
};

// One sub-voice's normalised detune, pan and gain. panMode non-zero selects
// the alternating ("Modern") pans.
SubLayout computeSub(int mode, int index, int count, int paddedCount, float power, int panMode);

// Raw value of a spacing sequence ('s', 'p', 'd' or 'l') at an index.
float seqRaw_(char seq, int index);

// The polynomial log2 the detune curve uses.
float log2Approx(float x);

// Padded count (even, so renders work in pairs) and sounding count.
int paddedCount(int voices);
int soundingCount(int voices);

} // namespace vxunison

namespace vxnode {

// Frequency ratio of stack chord row `row` (clamped to 0..9) at entry i.
float kStackChordMult(int row, int i);

struct UnisonRandom {
  // Fixed random detune unit of a sub-voice, -1..1 in steps of 0.001.
  static float jitterUnit(int note, int lane, int osc, int sub);
  // Drift start phase 0..1 of a sub-voice.
  static float driftPhase(int lane, int osc, int sub);
  // The sub-voice's random value, the same for every lane and note, -1..1.
  static float voiceRandom(int osc, int sub);
  // Random frame value of a sub-voice at a note start, 0..1.
  static float posRandom(std::uint32_t noteStartCount, int note, int lane, int osc, int sub);
  // Random right-channel start phase, [0, 1).
  static float rightPhase(int note, int lane, int osc, int sub);
};

// Default start phase of sub-voice s, in cycles.
float subPhaseSeed(int s);
// Fibonacci frame-spread position of sub-voice s of m, -0.5..0.5.
float fibSpread01(int s, int m);
// The cubic stand-in for 2^x the detune power uses (exact 1 at x == 0).
float detunePow(float x);

} // namespace vxnode
