#pragma once
// The user's modulation routes as the editor edits them, under their own
// mutex, and their hand-over to the matrix: the audio thread only tries the
// mutex and keeps its last copy when the editor holds it.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/mod/ModMatrix.h"

namespace vxnode {

struct ExtraSlot {
  static constexpr std::uint8_t kNoRemap = 255;
  std::uint8_t source = 0;
  std::uint16_t dest = 0;
  float depth = 0.0f;
  std::uint8_t polarity = 0;
  float curve = 0.0f;
  std::uint8_t stereo = 0;
  std::uint8_t remap = kNoRemap;
  std::uint8_t depthModSource = 0;
  float depthModAmount = 0.0f;
  std::uint8_t bypass = 0;
};

class ExtraRouteList {
public:
  static constexpr int kEngineRoutes = 1024;

  // Called after every changing operation, outside the mutex (an undo
  // step with coalescing).
  std::function<void()> onChange;

  int add(std::uint8_t source, std::uint16_t dest, float depth);
  void set(int index, std::uint8_t source, std::uint16_t dest, float depth);
  void setShaping(int index, std::uint8_t polarity, float curve, std::uint8_t stereo);
  void setDepthMod(int index, std::uint8_t source, float amount);
  void setBypass(int index, std::uint8_t flag);
  void setRemap(int index, std::uint8_t remap);
  void remove(int index);
  int removeByDest(std::uint16_t dest);
  int removeBySource(std::uint8_t source);
  void clear();
  // Without the lock: kept by every change.
  int count() const { return count_.load(std::memory_order_acquire); }
  // Moves with every change of the list (wraps).
  std::uint32_t changes() const { return changes_.load(std::memory_order_acquire); }
  ExtraSlot at(int index) const;
  // True when some route reads one of the two sources (depth-mod sources
  // are not examined).
  bool readsEither(std::uint8_t a, std::uint8_t b) const;

  // Audio thread: copies the first 1024 routes into cache when the mutex is
  // free; false (cache unchanged) when it is busy.
  bool tryCopy(std::array<ExtraSlot, kEngineRoutes>& cache, int& count);

private:
  template <class Fn>
  void change_(Fn&& fn);
  mutable std::mutex mutex_;
  std::vector<ExtraSlot> slots_;
  std::atomic<int> count_{0};
  std::atomic<std::uint32_t> changes_{0};
};

// Rebuilds the matrix's live list from cached routes and refreshes the
// snapshot when it differs and its mutex is free; false when the editor held
// the snapshot, so it still shows the routes before.
bool handOverRoutes(const std::array<ExtraSlot, ExtraRouteList::kEngineRoutes>& cache, int count, ModMatrix& matrix);

} // namespace vxnode
