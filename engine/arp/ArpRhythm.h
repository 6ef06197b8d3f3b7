#pragma once
// The arpeggiators' pure timing helpers: step lengths per rate, Euclidean
// masks and the mask phase of a step, the swung step grid of a host
// position, and the planning of ratchet repeats inside a segment.
#include <cstdint>

namespace vxarp {

inline constexpr int kNumRates = 15;
// Beats (quarter notes) per step for each "Arp Rate".
inline constexpr double kRateBeats[kNumRates] = {0.125, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 1.0 / 12.0, 1.0 / 6.0,
                                                 1.0 / 3.0, 2.0 / 3.0, 0.1875, 0.375, 0.75, 1.5};
// The rates from slowest to fastest; rate modulation moves along this list.
inline constexpr int kRateOrder[kNumRates] = {6, 5, 4, 14, 3, 13, 10, 2, 12, 9, 1, 11, 8, 0, 7};
inline constexpr int kFibPeriod = 13;
inline constexpr std::uint8_t kFibMask[kFibPeriod] = {1, 1, 1, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0};

enum Rhythm { kFree = 0, kEuclid, kFib, kSkip2, kSkip3, kStutter, kPing, kSpiral };

// Bjorklund's spread of `pulses` hits over `steps` (1..16), rotated; 16
// entries are written, those past the step count 0.
void euclidMask(int steps, int pulses, int rotation, bool* out);

// The mask phase that belongs to an absolute step number.
int maskPhaseForStep(int step, int type, int euclidSteps, int noteCount);

// How many of the steps 0..step-1 the rhythm's mask lets sound (the plain
// Euclidean mask of `euclidSteps` entries for "Euclid"; every step for the
// rhythms without a mask).
int maskHitsBefore(int step, int type, int euclidSteps, const std::uint8_t* euclid);

// Period of a rhythm's mask phase while the note list holds `noteCount`
// entries; 0 for "Free".
int rhythmPeriod(int type, int euclidSteps, int noteCount);

struct GridPos {
  int index = 0;
  double beatsIntoStep = 0.0;
};
// The step of swung pairs that a host position falls in.
GridPos songGrid(double position, double stepBeats, double swing);

// Ratchet scheduling state, copied from the engine for one planning call.
struct SubState {
  double now = 0.0;         // step clock at the segment end
  double next = 0.0;        // time of the next repeat
  double last = 0.0;        // onset of the latest trigger
  double interval = 0.0;    // spacing of the repeats
  int remaining = 0;        // repeats still to come
  double gate = 0.0;        // gate length of a trigger
  double pendingGate = 0.0; // gate taken over by the last repeat before a tie
};
enum SubKind { kGateEnd = 0, kReleaseBefore = 1, kRetrigger = 2 };
struct SubEvent {
  int offset = 0;
  int kind = 0;
};
inline constexpr int kMaxSubTriggers = 8;
inline constexpr int kMaxSubEvents = 3 * kMaxSubTriggers;

// Plans the repeats that fall into a segment of segLen samples; returns the
// number of events written.
int planSubTriggers(SubState& s, int segLen, bool sounding, bool hasNote, SubEvent* events);

// The arpeggiators' random generator: xorshift32, and a uniform number from it.
inline std::uint32_t xorshift(std::uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}
inline float uniform(std::uint32_t& x) { return static_cast<float>(xorshift(x) & 0xFFFFFFu) * (1.0f / 16777216.0f); }

} // namespace vxarp
