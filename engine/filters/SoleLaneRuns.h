#pragma once
// The filter stage's one-lane runs on the calling thread: whether they may
// start (for comparing them against the eight-lane steps), and how many
// ticks they have taken.
#include <cstdint>

namespace vxnode {

void allowSoleLaneRuns(bool allow);
std::uint64_t soleLaneTicks();

} // namespace vxnode
