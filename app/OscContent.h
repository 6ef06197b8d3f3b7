#pragma once
// What each oscillator plays besides its parameters: its own wavetable's
// name, the wavetable editor's table, its samples and sample stack, and the
// records of them handed to the audio thread.
//
// The records go to the audio thread through the engine's one hand-over: a
// replaced record is freed once the audio thread has taken a newer one, or
// while no render runs at all.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/Handover.h"
#include "engine/core/SampleView.h"
#include "engine/sampler/SampleBlock.h"
#include "wavetable/OscSamples.h"

namespace vxapp {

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

// The file an oscillator's sample came from and the name it shows.
struct OscSampleName {
  std::string path;
  std::string display;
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
  // The active sample's view and the stack the audio thread reads; each
  // keeps the record that owns its blocks alive.
  vxnode::Handover<vxnode::SampleView> published;
  vxnode::Handover<vxnode::SampleStack> publishedStack;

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

  // The serial of the last load started and of the last one that ended
  // (loaded or not), so the editor's drop can make its undo step when the
  // sample is in.
  std::atomic<std::uint32_t> loadSerial{0}, endedSerial{0};
  std::atomic<bool> endedLoaded{false};
  // Why the last load that ended unloaded read no file (empty when a newer
  // load overtook it); its own lock, as `mutex` is held while decoding.
  mutable std::mutex failMutex;
  std::string failWhy;
};

} // namespace vxapp
