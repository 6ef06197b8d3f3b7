#pragma once
// The twelve drone tones: fixed frequencies played as engine notes 0..11
// while their switch is on and the gate is open (a key held, or the held
// drone note sounding). Gate changes start and stop the tones at the sample
// of the key that caused them.
#include <array>
#include <atomic>
#include <cstdint>

namespace vxnode {

class DspCoreRuntime;
struct TestParams;

// A gate change recorded by MIDI handling: opened (1) or closed (0) at a
// sample offset of the sub-block.
struct ChakraGateEdge {
  std::uint8_t gate = 0;
  std::int32_t offset = -1;
};

// The gate changes one sub-block applies in order; an offset of -1 applies
// at once.
struct ChakraGatePlan {
  static constexpr int kMaxSteps = 8;
  int count = 0;
  std::array<ChakraGateEdge, kMaxSteps> steps{};
};

// Plans a sub-block of `frames` from the held drone note (`hold`), whether a
// key is held at its end (`held`) and the gate edges MIDI handling recorded.
ChakraGatePlan chakraGatePlan(bool hold, bool held, const ChakraGateEdge* edges, int edgeCount, int frames);

class ChakraDrone {
public:
  static constexpr int kSlots = 12;
  static constexpr double kFreq[kSlots] = {147, 174, 258, 285, 369, 396, 417, 528, 639, 741, 852, 963};

  // Attaches to an engine and its parameter block; a later call stops what
  // sounded on the old one and keeps the switches. Audio thread or before it runs.
  void init(DspCoreRuntime* engine, TestParams* params);
  // The editor's switch of a slot. Any thread; applies at the next gate update.
  void setActive(int slot, bool on);
  bool active(int slot) const;
  // Starts and stops drone notes for the gate. Audio thread.
  void updateGate(bool gate);
  // Forgets every drone without note-offs (the panic silenced them). Audio thread.
  void panicAllOff();
  // Keeps the switches but marks every tone silent (a panic silenced them), so
  // the next open gate starts the wanted ones again. Audio thread.
  void forgetSounding() { sounding_.fill(0); }
  bool sounding(int slot) const { return slot >= 0 && slot < kSlots && sounding_[static_cast<std::size_t>(slot)] != 0; }

private:
  void droneNote_(int slot, bool on);

  bool initialised_ = false;
  DspCoreRuntime* engine_ = nullptr;
  TestParams* params_ = nullptr;
  std::array<std::atomic<std::uint8_t>, kSlots> wanted_{};
  std::array<std::uint8_t, kSlots> restarts_{};
  std::array<std::uint8_t, kSlots> blocked_{};
  std::array<std::uint8_t, kSlots> sounding_{};
};

} // namespace vxnode
