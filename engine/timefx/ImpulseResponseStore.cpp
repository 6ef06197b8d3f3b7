/*
 * Keeps one impulse response and hands it to the reverbs, with the mutex covering both the stored
 * copy and the calls into them. install copies the data first, then checks the request number
 * under the lock; clear advances that number under the same lock, so an older load can't bring
 * back a cleared response.
 */
#include "engine/timefx/ImpulseResponseStore.h"

#include <algorithm>

namespace vxnode::timefx {

bool ImpulseResponseStore::install(std::uint64_t request, const float* left, const float* right, std::int64_t frames,
                                   double rate, std::span<Reverb* const> reverbs) {
  if (left == nullptr || frames <= 0) return false;
  if (right == nullptr) right = left;
  // Cutting to kMaxFrames also keeps the later casts to int in range.
  const auto n = static_cast<std::size_t>(std::min(frames, kMaxFrames));
  // Copied before the lock so the lock is held only for the install itself.
  std::vector<float> l(left, left + n), r(right, right + n);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!isCurrent(request)) return false;
  left_ = std::move(l);
  right_ = std::move(r);
  rate_ = rate;
  for (Reverb* rv : reverbs)
    if (rv != nullptr) rv->loadCustomIR(left_.data(), right_.data(), static_cast<int>(n), rate_);
  return true;
}

void ImpulseResponseStore::clear(std::span<Reverb* const> reverbs) {
  std::lock_guard<std::mutex> lock(mutex_);
  seq_.fetch_add(1, std::memory_order_acq_rel);
  left_.clear();
  right_.clear();
  rate_ = 0.0;
  for (Reverb* rv : reverbs)
    if (rv != nullptr) rv->loadCustomIR(nullptr, nullptr, 0, 0.0);
}

// Leaves seq_ alone, so a load still pending stays current and can replace this response.
void ImpulseResponseStore::reinstall(std::span<Reverb* const> reverbs) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (left_.empty()) return;
  for (Reverb* rv : reverbs)
    if (rv != nullptr) rv->loadCustomIR(left_.data(), right_.data(), static_cast<int>(left_.size()), rate_);
}

bool ImpulseResponseStore::hasResponse() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !left_.empty();
}

bool ImpulseResponseStore::copy(std::vector<float>& left, std::vector<float>& right, double& rate) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns before touching the outputs, so the caller's vectors and rate survive a false.
  if (left_.empty()) return false;
  left = left_;
  right = right_;
  rate = rate_;
  return true;
}

std::int64_t ImpulseResponseStore::frames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<std::int64_t>(left_.size());
}

} // namespace vxnode::timefx
