#pragma once
// The sample count of an effect's display analyser and the count its last
// reader saw. The audio thread feeds it; the editor marks it as it reads, and
// an analyser nobody has read for a while rests. Copyable, for the shadow
// copies the effects keep for their crossfades.
#include <atomic>
#include <cstdint>

namespace vxnode {

class AnalysisClock {
public:
  AnalysisClock() = default;
  AnalysisClock(const AnalysisClock& o)
      : fed_(o.fed_.load(std::memory_order_relaxed)), seen_(o.seen_.load(std::memory_order_relaxed)) {}
  AnalysisClock& operator=(const AnalysisClock& o) {
    fed_.store(o.fed_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    seen_.store(o.seen_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
  }

  // Audio thread: counts n more samples; returns how many were fed since the
  // last read (the count wraps, the difference does not).
  std::uint32_t feed(int n) {
    const std::uint32_t fed = fed_.load(std::memory_order_relaxed) + static_cast<std::uint32_t>(n);
    fed_.store(fed, std::memory_order_relaxed);
    return fed - seen_.load(std::memory_order_relaxed);
  }
  // Any thread: the reader has seen everything fed so far.
  void markRead() const { seen_.store(fed_.load(std::memory_order_relaxed), std::memory_order_relaxed); }

private:
  std::atomic<std::uint32_t> fed_{0};
  mutable std::atomic<std::uint32_t> seen_{0};
};

} // namespace vxnode
