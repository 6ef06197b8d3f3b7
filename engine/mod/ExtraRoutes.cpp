/*
 * Keeps an editable list of modulation routes and carries it to the matrix in two steps. Each edit
 * passes through one helper that holds the mutex, renews the lock-free count and change counter,
 * then unlocks and tells the listener. The consuming side copies the list into a fixed cache with
 * a try-lock, and the live list is rebuilt from that cache, so neither step waits for an edit of
 * this list to end.
 */
#include "engine/mod/ExtraRoutes.h"

#include <algorithm>

namespace vxnode {

// Runs fn with the mutex held, so fn must not call a method that locks the list again. onChange
// runs after the unlock and may read the list through at(). A return inside fn leaves only the
// lambda: with an index out of range the slots stay as they are, but the counter still moves and
// onChange is still called.
template <class Fn>
void ExtraRouteList::change_(Fn&& fn) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fn();
    count_.store(static_cast<int>(slots_.size()), std::memory_order_release);
    changes_.fetch_add(1, std::memory_order_acq_rel);
  }
  if (onChange) onChange();
}

int ExtraRouteList::add(std::uint8_t source, std::uint16_t dest, float depth) {
  int index = 0;
  change_([&] {
    ExtraSlot s;
    s.source = source;
    s.dest = dest;
    s.depth = depth;
    slots_.push_back(s);
    // Taken under the lock, so an add from another thread cannot shift the result.
    index = static_cast<int>(slots_.size()) - 1;
  });
  return index;
}

void ExtraRouteList::set(int index, std::uint8_t source, std::uint16_t dest, float depth) {
  change_([&] {
    if (index < 0 || index >= static_cast<int>(slots_.size())) return;
    ExtraSlot& s = slots_[static_cast<std::size_t>(index)];
    s.source = source;
    s.dest = dest;
    s.depth = depth;
  });
}

void ExtraRouteList::setShaping(int index, std::uint8_t polarity, float curve, std::uint8_t stereo) {
  change_([&] {
    if (index < 0 || index >= static_cast<int>(slots_.size())) return;
    ExtraSlot& s = slots_[static_cast<std::size_t>(index)];
    s.polarity = polarity;
    s.curve = curve;
    s.stereo = stereo;
  });
}

void ExtraRouteList::setDepthMod(int index, std::uint8_t source, float amount) {
  change_([&] {
    if (index < 0 || index >= static_cast<int>(slots_.size())) return;
    ExtraSlot& s = slots_[static_cast<std::size_t>(index)];
    s.depthModSource = source;
    s.depthModAmount = std::clamp(amount, -1.0f, 1.0f);
  });
}

void ExtraRouteList::setBypass(int index, std::uint8_t flag) {
  change_([&] {
    if (index >= 0 && index < static_cast<int>(slots_.size())) slots_[static_cast<std::size_t>(index)].bypass = flag != 0;
  });
}

void ExtraRouteList::setRemap(int index, std::uint8_t remap) {
  change_([&] {
    if (index >= 0 && index < static_cast<int>(slots_.size())) slots_[static_cast<std::size_t>(index)].remap = remap;
  });
}

void ExtraRouteList::remove(int index) {
  change_([&] {
    // Later routes move down by one: after removing index 1 of four, the old index 2 is 1. Indices
    // kept elsewhere must be renewed.
    if (index >= 0 && index < static_cast<int>(slots_.size())) slots_.erase(slots_.begin() + index);
  });
}

int ExtraRouteList::removeByDest(std::uint16_t dest) {
  int n = 0;
  change_([&] { n = static_cast<int>(std::erase_if(slots_, [dest](const ExtraSlot& s) { return s.dest == dest; })); });
  return n;
}

int ExtraRouteList::removeBySource(std::uint8_t source) {
  int n = 0;
  change_(
      [&] { n = static_cast<int>(std::erase_if(slots_, [source](const ExtraSlot& s) { return s.source == source; })); });
  return n;
}

void ExtraRouteList::clear() {
  change_([&] { slots_.clear(); });
}

bool ExtraRouteList::readsEither(std::uint8_t a, std::uint8_t b) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(slots_.begin(), slots_.end(), [&](const ExtraSlot& s) { return s.source == a || s.source == b; });
}

ExtraSlot ExtraRouteList::at(int index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index < 0 || index >= static_cast<int>(slots_.size())) {
    ExtraSlot none;
    none.remap = ExtraSlot::kNoRemap;
    return none;
  }
  return slots_[static_cast<std::size_t>(index)];
}

bool ExtraRouteList::tryCopy(std::array<ExtraSlot, kEngineRoutes>& cache, int& count) {
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  // With 1500 routes only the first 1024 are copied. Cache entries past count keep their old
  // contents, so readers must go by count.
  count = std::min(static_cast<int>(slots_.size()), kEngineRoutes);
  std::copy_n(slots_.begin(), count, cache.begin());
  return true;
}

bool handOverRoutes(const std::array<ExtraSlot, ExtraRouteList::kEngineRoutes>& cache, int count, ModMatrix& matrix) {
  std::vector<ModSlot>& live = matrix.liveSlots();
  // clear keeps the vector's capacity, so the pushes below allocate only when the list outgrows
  // what it held before.
  live.clear();
  for (int i = 0; i < count; ++i) {
    const ExtraSlot& e = cache[static_cast<std::size_t>(i)];
    ModSlot s;
    s.source = e.source;
    s.dest = e.dest;
    s.depth = e.depth;
    s.polarity = e.polarity;
    s.stereo = e.stereo;
    // kNoRemap, 255, becomes -1 here; values up to 127 stay the same.
    s.remap = static_cast<std::int8_t>(e.remap);
    s.curve = e.curve;
    s.depthModSource = e.depthModSource;
    s.depthModAmount = e.depthModAmount;
    s.bypass = e.bypass;
    live.push_back(s);
  }
  return matrix.publishSnapshot();
}

} // namespace vxnode
