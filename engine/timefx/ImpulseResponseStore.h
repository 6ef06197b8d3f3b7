#pragma once
// The custom impulse response of the reverbs: requests are numbered, and
// only the newest request (a load or a clear) may install, so a slow load
// that finishes after a newer clear or load changes nothing. The store keeps
// a copy of the installed response (at most kMaxFrames) to load it again
// after a change of sample rate.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "engine/timefx/Reverb.h"

namespace vxnode::timefx {

class ImpulseResponseStore {
public:
  // Frames of a response that are kept and installed; longer files are cut
  // to this before they are decoded in full.
  static constexpr std::int64_t kMaxFrames = 250'000;

  // Numbers a new load request (any thread); a later request of any kind
  // makes this one stale.
  std::uint64_t newRequest() { return seq_.fetch_add(1, std::memory_order_acq_rel) + 1; }
  bool isCurrent(std::uint64_t request) const { return seq_.load(std::memory_order_acquire) == request; }
  // Installs a decoded response into the reverbs when the request is still
  // the newest; false (and nothing changed) otherwise. A null right channel
  // uses the left for both sides.
  bool install(std::uint64_t request, const float* left, const float* right, std::int64_t frames, double rate,
               std::span<Reverb* const> reverbs);
  // Clears the response from the reverbs and makes every pending load stale.
  void clear(std::span<Reverb* const> reverbs);
  // Loads the kept copy again (after the reverbs were prepared for a new rate).
  void reinstall(std::span<Reverb* const> reverbs);
  bool hasResponse() const;
  // The installed response (false and nothing written when there is none).
  bool copy(std::vector<float>& left, std::vector<float>& right, double& rate) const;
  std::int64_t frames() const;

private:
  mutable std::mutex mutex_;
  std::atomic<std::uint64_t> seq_{0};
  std::vector<float> left_, right_;
  double rate_ = 0.0;
};

} // namespace vxnode::timefx
