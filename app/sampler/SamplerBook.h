#pragma once
// What the instrument keeps about the sampler's loaded content besides its
// zones: the load mutex every instrument load holds, the texts and the
// single-sample source guarded by the name mutex, the notices the idle hub
// polls and the pending root note of a loose-file load.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vxapp {

struct SamplerBook {
  // Held by every instrument load for its whole run; recursive so that a
  // loader may call another (a folder load calls the SFZ loader).
  std::recursive_mutex loadMutex;

  // Guarded by nameMutex.
  mutable std::mutex nameMutex;
  std::string instrumentPath;   // the loaded instrument file, empty for none
  std::string zonesMadeFor;     // the instrument file whose load last made zones
  std::string orchestraPath;    // the orchestral library folder last scanned, empty for none
  std::string sourcePath;       // the audio file of a single-file load
  std::string displayName;      // the name the page shows
  std::vector<float> sourceLeft, sourceRight;
  double sourceRate = 0.0;
  std::string lastError;        // why the last load failed, empty after a success
  // The preset list of the last SoundFont with two presets or more.
  std::vector<std::string> presetLabels;
  std::string presetListPath;
  int selectedPreset = -1;
  // Counts program picks: a pick's load runs only while it is the newest, so
  // quick presses end on the last program asked for, whatever order the
  // loader threads run in.
  std::atomic<std::uint64_t> presetPick{0};

  // Notices for the idle hub, taken with an exchange.
  std::atomic<bool> nameChanged{false};
  std::atomic<bool> loadFailed{false};
  // Something loaded from the SAMPLER page: the idle hub turns "Sampler On" on.
  std::atomic<bool> switchOnRequest{false};
  // How many instruments or files the last folder load gave, for the
  // instrument browser's count (-1 none pending).
  std::atomic<int> folderLoadResult{-1};
  // A status text for a message box (the kit export's), under messageMutex.
  std::mutex messageMutex;
  std::string pendingMessage;
  std::atomic<bool> messageReady{false};
  // Set while a load builds zones; whether the layer holds any zone after the last load.
  std::atomic<bool> loading{false};
  std::atomic<bool> hasZones{false};

  // A root note found by a loose-file load, applied to "Samp Root" by the
  // idle hub while the generation still matches. Written root, generation, flag.
  std::atomic<int> pendingRoot{60};
  std::atomic<std::uint32_t> pendingRootGeneration{0};
  std::atomic<int> pendingRootFlag{0};

  // UI thread only, surviving editor rebuilds: the label the undo history
  // restarts under once the page's loads are done (null none), the SAMPLER
  // page's sub-tab (negative until first chosen, then 0 EDIT or 1 PERFORM)
  // with its changed flag, and whether the instrument browser is open.
  const char* pendingUndoReset = nullptr;
  // A page load's outcome, set by its loader: the sub-tab it asks for once it
  // loaded (-1 none), or that it was refused, so the page and the history stay.
  std::atomic<int> loadedPageTab{-1};
  std::atomic<bool> pageLoadRefused{false};
  int pageTab = -1;
  bool pageTabChanged = false;
  bool browserOpen = false;

  void postMessage(std::string text) {
    {
      std::lock_guard<std::mutex> lock(messageMutex);
      pendingMessage = std::move(text);
    }
    messageReady.store(true, std::memory_order_release);
  }
  std::string takeMessage() {
    if (!messageReady.exchange(false, std::memory_order_acq_rel)) return {};
    std::lock_guard<std::mutex> lock(messageMutex);
    return std::exchange(pendingMessage, std::string());
  }

  // The loader record: a reload thread arms it with the restore generation
  // it was started in; the SFZ loader abandons its write when that moved on.
  // Written under loadMutex.
  bool armed = false;
  std::uint32_t armedGeneration = 0;

  void postRoot(int root, std::uint32_t generation) {
    pendingRoot.store(root, std::memory_order_relaxed);
    pendingRootGeneration.store(generation, std::memory_order_relaxed);
    pendingRootFlag.store(1, std::memory_order_release);
  }
  void clearError() {
    std::lock_guard<std::mutex> lock(nameMutex);
    lastError.clear();
  }
  void fail(std::string why) {
    {
      std::lock_guard<std::mutex> lock(nameMutex);
      lastError = std::move(why);
    }
    loadFailed.store(true, std::memory_order_release);
  }
  // A replacing load that added nothing: the sampler holds no instrument now.
  void forgetInstrument(std::string why) {
    {
      std::lock_guard<std::mutex> lock(nameMutex);
      instrumentPath.clear();
      sourcePath.clear();
      displayName.clear();
    }
    fail(std::move(why));
    nameChanged.store(true, std::memory_order_release);
  }
  // Drops the single-sample source (memory released) and its path; the
  // caller holds nameMutex.
  void dropSourceLocked() {
    std::vector<float>().swap(sourceLeft);
    std::vector<float>().swap(sourceRight);
    sourceRate = 0.0;
    sourcePath.clear();
  }
};

// The display name of a loaded file: the text after the last "/" or "\",
// cut before its last "." when it has one.
std::string instrumentStem(const std::string& path);
// The name the page shows for an instrument file: its stem, or for a mapped
// folder's text (kept under a hash of the folder's path) the folder's name.
std::string instrumentName(const std::string& path);

} // namespace vxapp
