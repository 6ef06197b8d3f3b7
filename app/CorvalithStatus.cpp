// The status banner: one line the editor shows for a while, posted by the
// idle hub and the tuning readers.
#include "app/Corvalith.h"

#include <chrono>

double Corvalith::steadyNowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Corvalith::postStatusBanner(std::string text) { banner_.post(std::move(text), steadyNowMs()); }
