/*
 * Runs two counts, one restarted by each new figure, the other running on while the figure stays
 * away from the reported one.
 */
#include "app/LatencyWatch.h"

namespace vxapp {

void LatencyWatch::restart(int reported) {
  reported_ = reported;
  lastCandidate_ = -1;
  stableTicks_ = 0;
  differTicks_ = 0;
}

int LatencyWatch::tick(int candidate) {
  if (candidate < 0) return -1;
  if (candidate == lastCandidate_) {
    ++stableTicks_;
  } else {
    lastCandidate_ = candidate;
    stableTicks_ = 0;
  }
  if (candidate == reported_) {
    differTicks_ = 0;
    return -1;
  }
  // A steady new figure is returned on its 31st tick, a restless one on the 90th.
  if (++differTicks_ < kDifferTicks && stableTicks_ < kStableTicks) return -1;
  reported_ = candidate;
  differTicks_ = 0;
  return candidate;
}

} // namespace vxapp
