#pragma once
// What each oscillator plays besides its parameters: its own wavetable's
// name, the wavetable editor's table, its samples and sample stack, and the
// records of them handed to the audio thread.
//
// Published sample records are freed only when the audio thread can no longer
// hold them: once the render counter has moved two renders past their
// retirement, or while no render runs at all. Never on a timeout: a record
// whose readers are late simply stays in the retire list a little longer.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/sampler/SampleBlock.h"
#include "engine/core/SampleView.h"
#include "wavetable/OscSamples.h"

namespace vxapp {

// Records the audio thread gave up, each stamped with the render counter at
// its retirement.
template <class T>
class RetireList {
public:
  static constexpr std::uint64_t kSettleRenders = 2;

  void retire(std::unique_ptr<T> item, std::uint64_t renderCount) {
    if (item) items_.push_back({std::move(item), renderCount});
  }
  // Frees the records no render can still read; returns how many stay.
  std::size_t drain(std::uint64_t renderCount, bool audioIdle) {
    std::erase_if(items_, [&](const Item& i) { return audioIdle || renderCount - i.stamp >= kSettleRenders; });
    return items_.size();
  }
  std::size_t size() const { return items_.size(); }

private:
  struct Item {
    std::unique_ptr<T> item;
    std::uint64_t stamp;
  };
  std::vector<Item> items_;
};

using BlockPtr = std::shared_ptr<const vxnode::SampleBlock>;

// A view the audio thread reads, with the block it points into kept alive.
struct PublishedSample {
  vxnode::SampleView view;
  BlockPtr block;
};
struct PublishedStack {
  vxnode::SampleStack stack;
  std::vector<BlockPtr> blocks;
};

struct OscSampleSlot {
  static constexpr int kMaxStack = vxnode::SampleStack::kMaxViews; // primary included

  // Held by every load, snapshot and apply of this oscillator.
  std::mutex mutex;
  BlockPtr primary;
  std::vector<BlockPtr> stack; // the samples after the primary, at most 15
  std::vector<std::string> stackNames;
  std::atomic<int> stackCount{0};
  std::atomic<int> generation{0};
  std::unique_ptr<PublishedSample> livePrimary;
  std::unique_ptr<PublishedStack> liveStack;
  RetireList<PublishedSample> retiredPrimaries;
  RetireList<PublishedStack> retiredStacks;

  // Overviews for the wave displays (own lock: a load holds `mutex` while it decodes).
  mutable std::mutex overviewMutex;
  vxwt::Overview overview{};
  bool overviewValid = false;
  std::array<vxwt::Overview, kMaxStack> stackOverviews{};
  int overviewCount = 0;

  // Proposals for the parameters, applied by the idle hub.
  std::atomic<bool> regionPending{false};
  std::atomic<float> regionStart{0.0f}, regionEnd{1.0f};
  std::atomic<bool> rootPending{false};
  std::atomic<int> root{vxnode::SampleBlock::kDefaultRoot};
};

} // namespace vxapp
