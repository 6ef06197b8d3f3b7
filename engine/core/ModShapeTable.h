#pragma once
// Pictures of the modulation shapes for the editor's views: one 128-point
// cycle per LFO (slots 0..7, -1..1) and per envelope (slots 8..13, 0..1),
// each with a valid mark and a version that grows with every write. Written
// and read on the UI thread only: the instrument keeps it for its editor.
#include <array>
#include <atomic>
#include <cstdint>

#include "engine/core/SnapshotCell.h"

namespace vxnode {

struct ModShapeTable {
  static constexpr int kSlots = 14;
  static constexpr int kPoints = 128;
  static constexpr int kFirstEnvSlot = 8;

  struct Slot {
    std::array<float, kPoints> values{};
    std::uint8_t valid = 0;
    std::uint32_t version = 0;
  };

  // Copies 128 values into slot k (ignored outside 0..13), marks it valid
  // and counts the version up.
  void write(int k, const float* values) {
    if (k < 0 || k >= kSlots || !values) return;
    Slot& s = slots[static_cast<std::size_t>(k)];
    for (int i = 0; i < kPoints; ++i) s.values[static_cast<std::size_t>(i)] = values[i];
    s.valid = 1;
    ++s.version;
  }
  const Slot* at(int k) const { return k >= 0 && k < kSlots ? &slots[static_cast<std::size_t>(k)] : nullptr; }

  std::array<Slot, kSlots> slots{};
};

// The global LFOs' phases (0..1, before the phase offset) and fade-in gains
// for the shape editors' playheads: the render stores them with plain
// relaxed stores at the end of every block, the editor reads them likewise.
struct LfoUiCells {
  static constexpr int kLfos = 8;
  LfoUiCells() {
    for (auto& g : gate) g.store(1.0f, std::memory_order_relaxed);
  }
  std::array<std::atomic<float>, kLfos> phase{};
  std::array<std::atomic<float>, kLfos> gate;
};

// The six global envelopes' live position for the envelope editors, one
// record each: stage (-1 idle, 0 delay .. 5 release; 1 for a running
// multi-point envelope), progress 0..1 within the stage (for a multi-point
// envelope the time as a fraction of its last point), level 0..1 and the
// key-tracking factor of the stage times. The render publishes the six
// together once per block; an editor copies them whole.
struct EnvRecord {
  std::int32_t stage = -1;
  float progress = 0.0f;
  float level = 0.0f;
  float timeScale = 1.0f;
};

// Values only the render knows that the editors show: how many routes need
// a voice's modulation slots (every such route, also past the slots), each
// oscillator's signed output gain as the voices take it, and which random
// generators run unipolar. Published with the envelope records.
struct EngineUiValues {
  static constexpr int kOscs = 3;
  static constexpr int kRandGens = 4;
  std::int32_t voiceRoutes = 0;
  std::array<float, kOscs> oscGain{};
  std::array<std::int32_t, kRandGens> randUnipolar{};
};

struct EnvUiCells {
  static constexpr int kEnvs = 6;
  using Records = std::array<EnvRecord, kEnvs>;
  SnapshotCell<Records> records;
  SnapshotCell<EngineUiValues> values;
};

} // namespace vxnode
