/*
 * Plans when the drone gate opens and closes within a sub-block, and turns the gate and the slot
 * switches into engine notes. setActive only stores a switch in an atomic; updateGate later
 * compares it with what sounds and sends the note-ons and note-offs. chakraGatePlan is a pure
 * function whose steps give the gate values and offsets to apply in order.
 */
#include "engine/runtime/ChakraDrone.h"

#include <algorithm>

#include "engine/runtime/DspCoreRuntime.h"

namespace vxnode {

namespace {
// A slot whose voice ended by itself this often while the gate stayed open
// waits for the gate to close before it starts again.
constexpr std::uint8_t kMaxRestarts = 2;
} // namespace

ChakraGatePlan chakraGatePlan(bool hold, bool held, const ChakraGateEdge* edges, int edgeCount, int frames) {
  const int last = frames < 1 ? 0 : frames - 1;
  // Negative offsets become -1, meaning at once, and late ones land on the last frame: 20 in a
  // block of 16 becomes 15.
  auto clampOffset = [last](std::int32_t o) { return o < 0 ? -1 : std::min(o, last); };
  ChakraGatePlan plan;
  if (hold) {
    // The held drone note keeps the gate open: open at the first opening key, or at once.
    std::int32_t at = -1;
    for (int i = 0; i < edgeCount; ++i)
      if (edges[i].gate == 1) {
        at = clampOffset(edges[i].offset);
        break;
      }
    plan.steps[0] = {1, at};
    plan.count = 1;
    return plan;
  }
  const std::uint8_t end = held ? 1 : 0;
  if (edgeCount <= 0) {
    plan.steps[0] = {end, -1};
    plan.count = 1;
    return plan;
  }
  // With more than eight edges only the latest eight are kept, as they decide how the gate ends.
  for (int i = std::max(0, edgeCount - ChakraGatePlan::kMaxSteps); i < edgeCount; ++i)
    plan.steps[static_cast<std::size_t>(plan.count++)] = {edges[i].gate, clampOffset(edges[i].offset)};
  // The last step must match the key state at the end. With held true and the edges open at 5 and
  // close at 20, a third step {1, -1} reopens the gate; in a full plan the last step's gate is
  // changed instead.
  if (plan.steps[static_cast<std::size_t>(plan.count - 1)].gate != end) {
    if (plan.count < ChakraGatePlan::kMaxSteps)
      plan.steps[static_cast<std::size_t>(plan.count++)] = {end, -1};
    else
      plan.steps[static_cast<std::size_t>(plan.count - 1)].gate = end;
  }
  return plan;
}

void ChakraDrone::droneNote_(int slot, bool on) {
  // The flag is up only around this one call, so ordinary notes on the same keys aren't marked as
  // drones.
  engine_->setDroneNoteFlag(true);
  if (on)
    engine_->noteOn(slot, 1.0f, -1);
  else
    engine_->noteOff(slot, -1, -1.0f);
  engine_->setDroneNoteFlag(false);
}

void ChakraDrone::init(DspCoreRuntime* engine, TestParams* params) {
  // The note-offs must go out before engine_ changes, as droneNote_ sends to the current engine.
  if (engine_)
    for (int k = 0; k < kSlots; ++k)
      if (sounding_[static_cast<std::size_t>(k)]) droneNote_(k, false);
  engine_ = engine;
  params_ = params;
  if (!params_) return;
  for (int k = 0; k < kSlots; ++k) params_->voice.droneHz[static_cast<std::size_t>(k)] = static_cast<float>(kFreq[k]);
  sounding_.fill(0);
  // Switches are cleared on the first attachment only, so a later engine takes over the user's
  // choice.
  if (!initialised_) {
    initialised_ = true;
    params_->voice.droneOn.fill(0);
    for (auto& w : wanted_) w.store(0, std::memory_order_relaxed);
  }
}

void ChakraDrone::setActive(int slot, bool on) {
  if (slot < 0 || slot >= kSlots) return;
  wanted_[static_cast<std::size_t>(slot)].store(on ? 1 : 0, std::memory_order_relaxed);
}

bool ChakraDrone::active(int slot) const {
  return slot >= 0 && slot < kSlots && wanted_[static_cast<std::size_t>(slot)].load(std::memory_order_relaxed) != 0;
}

void ChakraDrone::updateGate(bool gate) {
  if (!engine_ || !params_) return;
  for (int k = 0; k < kSlots; ++k) {
    const auto i = static_cast<std::size_t>(k);
    const bool wanted = wanted_[i].load(std::memory_order_relaxed) != 0;
    // The voices read the slot's flag and frequency when its note starts.
    if ((params_->voice.droneOn[i] != 0) != wanted) {
      restarts_[i] = 0;
      blocked_[i] = 0;
      params_->voice.droneOn[i] = wanted ? 1 : 0;
    }
    // The first time a tone ends by itself it can start again further down in this same call. The
    // second time it is blocked until the gate closes or its switch changes.
    if (sounding_[i] && engine_->voices().takeEndedNote(k)) {
      sounding_[i] = 0;
      droneNote_(k, false);
      if (++restarts_[i] >= kMaxRestarts) blocked_[i] = 1;
    }
    if (!gate) {
      restarts_[i] = 0;
      blocked_[i] = 0;
    }
    if (wanted && gate) {
      if (!blocked_[i] && !sounding_[i]) {
        sounding_[i] = 1;
        params_->voice.droneHz[i] = static_cast<float>(kFreq[k]);
        droneNote_(k, true);
      }
    } else if (sounding_[i]) {
      sounding_[i] = 0;
      droneNote_(k, false);
    }
  }
}

void ChakraDrone::panicAllOff() {
  for (int k = 0; k < kSlots; ++k) {
    const auto i = static_cast<std::size_t>(k);
    // The switch has to go off too, or the next updateGate with an open gate would start the tone
    // again.
    wanted_[i].store(0, std::memory_order_relaxed);
    if (params_) params_->voice.droneOn[i] = 0;
    sounding_[i] = 0;
    restarts_[i] = 0;
    blocked_[i] = 0;
  }
}

} // namespace vxnode
