#pragma once
// The display names of the four macros (sources "Macro 1".."Macro 4"). The
// macro knobs compare the change counter with the version they last showed
// and only then read a name; an empty name means the knob's own caption.
#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

namespace vxnode {

class MacroNames {
public:
  static constexpr int kMacros = 4;

  // Stores the name of macro 0..3 and counts the change; other indices are
  // ignored.
  void set(int macro, std::string_view name);
  // The name of macro 0..3; empty for other indices.
  std::string get(int macro) const;
  // Grows by one for every stored name.
  int version() const { return version_.load(std::memory_order_acquire); }

private:
  std::array<std::string, kMacros> names_{};
  mutable std::mutex mutex_;
  std::atomic<int> version_{0};
};

} // namespace vxnode
