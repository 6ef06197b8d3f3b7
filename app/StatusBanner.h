#pragma once
// The one-line banner the editor's tooltip overlay shows for a while: each
// post replaces the text at once and counts one more. Posted on the UI
// thread, read by the editor.
#include <atomic>
#include <mutex>
#include <string>

namespace vxapp {

// The steady clock the banner and the instrument's timers count in, in milliseconds.
double steadyNowMs();

class StatusBanner {
public:
  static constexpr double kShowMs = 6000.0;

  // Shows text from nowMs (steady clock) for kShowMs.
  void post(std::string text, double nowMs);
  void post(std::string text) { post(std::move(text), steadyNowMs()); }
  // The text while it is shown at nowMs, else empty.
  std::string text(double nowMs) const;
  // The text of the last post, shown or not (for reports).
  std::string last() const;
  int serial() const { return serial_.load(std::memory_order_acquire); }

private:
  mutable std::mutex mutex_;
  std::string text_;
  double untilMs_ = 0.0;
  std::atomic<int> serial_{0};
};

} // namespace vxapp
