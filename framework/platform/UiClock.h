#pragma once
// The editor's clock: hints that clear, tooltips that wait, fades, wheel
// latches and long presses all read it. It is the steady clock, unless a test
// installs a clock of its own so that what it checks never depends on how
// busy the machine is.
#include <cstdint>

namespace vxplatform {

// Milliseconds on the editor's clock (an arbitrary origin).
double uiNowMs();
inline std::int64_t uiNowMsInt() { return static_cast<std::int64_t>(uiNowMs()); }

// A clock of the test's own; nullptr gives the steady clock back.
using UiClockFn = double (*)();
void setUiClock(UiClockFn clock);

// A test's clock that moves only when the test moves it; installed for the
// object's life.
class ManualUiClock {
public:
  ManualUiClock();
  ~ManualUiClock();
  ManualUiClock(const ManualUiClock&) = delete;
  ManualUiClock& operator=(const ManualUiClock&) = delete;
  void advanceMs(double ms);
};

} // namespace vxplatform
