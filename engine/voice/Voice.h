#pragma once
// The small interface the voice manager allocates notes to: one note at a
// time on one lane of a voice core.
#include <cstdint>

namespace vxnode {

class Voice {
public:
  // Life of a voice. Idle and Finished are free for allocation; Attack and
  // Held count as held keys.
  enum Phase : std::uint8_t { Idle = 0, Attack = 1, Held = 2, Release = 3, Finished = 4 };

  virtual ~Voice() = default;
  // Stores the rate and block size; the voice becomes Idle.
  virtual void prepare(double sampleRate, int maxBlock) = 0;
  virtual void reset() = 0;
  virtual void noteOn(int note, float velocity) = 0;
  // Moves a sounding voice to a new note without restarting it.
  virtual void noteOnLegato(int note, float velocity) = 0;
  // A release velocity of -1 means none given.
  virtual void noteOff(float releaseVelocity) = 0;
  virtual void kill() = 0;
  virtual void fastRelease(float ms) = 0;
  // Current amplitude-envelope level, 0..1.
  virtual float stealLevel() const = 0;
};

} // namespace vxnode
