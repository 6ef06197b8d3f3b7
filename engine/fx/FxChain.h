#pragma once
// One effect chain of the engine (OSC1, OSC2, OSC3, MINI, SMP, master). The
// slots are not built yet: a chain passes its input through and sleeps.
#include <cstdint>

namespace vxnode {

class FxChain {
public:
  static constexpr float kMinTempo = 1.0f;
  static constexpr float kMaxTempo = 999.0f;

  explicit FxChain(int id = 0) : id_(id) {}
  int id() const { return id_; }
  void setTempo(float bpm) { tempo_ = bpm < kMinTempo ? kMinTempo : (bpm > kMaxTempo ? kMaxTempo : bpm); }
  float tempo() const { return tempo_; }
  // A chain without active slots has nothing left to ring out.
  bool asleep() const { return true; }
  int latencySamples() const { return 0; }

private:
  int id_;
  float tempo_ = 120.0f;
};

} // namespace vxnode
