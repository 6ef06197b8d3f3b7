#pragma once
// Streaming tests render faster than real time: before a block they wait
// (up to two seconds) until the sampler's stream worker has filled every
// lane playing from disk well past its play position, as a real-time render
// would find it.
#include <chrono>
#include <thread>

namespace testsupport {

template <class Layer>
void waitForStreams(const Layer& layer) {
  constexpr int kAheadFrames = 4096;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!layer.streamsFilledAhead(kAheadFrames) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

} // namespace testsupport
