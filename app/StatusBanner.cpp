/*
 * Keeps the last text with its expiry time under one mutex; expiry erases nothing and is just a
 * comparison on reading.
 */
#include "app/StatusBanner.h"
#include "framework/platform/UiClock.h"

#include <chrono>

namespace vxapp {

double steadyNowMs() {
  return vxplatform::uiNowMs();
}

void StatusBanner::post(std::string text, double nowMs) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = std::move(text);
    untilMs_ = nowMs + kShowMs;
  }
  // Raised after the text is stored, so a reader that sees the new serial finds that text or a
  // later one.
  serial_.fetch_add(1, std::memory_order_acq_rel);
}

std::string StatusBanner::text(double nowMs) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return nowMs < untilMs_ ? text_ : std::string();
}

std::string StatusBanner::last() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_;
}

} // namespace vxapp
