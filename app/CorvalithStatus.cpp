// The status banner: one line the editor shows for a while, posted by the
// idle hub and the tuning readers.
#include "app/Corvalith.h"

#include <chrono>

double Corvalith::steadyNowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Corvalith::postStatusBanner(std::string text) {
  {
    std::lock_guard<std::mutex> lock(statusMutex_);
    statusText_ = std::move(text);
    statusUntilMs_ = steadyNowMs() + kStatusBannerMs;
  }
  statusSerial_.fetch_add(1, std::memory_order_acq_rel);
}

std::string Corvalith::statusBannerText(double nowMs) const {
  std::lock_guard<std::mutex> lock(statusMutex_);
  return nowMs < statusUntilMs_ ? statusText_ : std::string();
}
