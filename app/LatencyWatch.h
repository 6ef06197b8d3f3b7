#pragma once
// When the effect chains' latency is reported to the host: a new figure is
// reported once it has held for kStableTicks idle ticks, or once it has
// differed from the reported one for kDifferTicks ticks, so a knob swept
// through settings of other latencies does not report each of them.
namespace vxapp {

class LatencyWatch {
public:
  static constexpr int kStableTicks = 30;
  static constexpr int kDifferTicks = 90;

  // Starts again from a figure just reported.
  void restart(int reported);
  // One idle tick with the chains' figure (negative while there is none):
  // the figure to report now, or -1.
  int tick(int candidate);

private:
  int lastCandidate_ = -1;
  int stableTicks_ = 0;
  int reported_ = -1;
  int differTicks_ = 0;
};

} // namespace vxapp
