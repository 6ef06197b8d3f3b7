#pragma once
// What the wave browser needs of the process-wide wavetable library, with
// the slow parts off the editor thread: the entries as they stand (no
// rescan), folder rescans on one worker, and thumbnails (256 frames of 128
// samples) reduced from private copies of the tables on another worker.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vxnode {
struct Wavetable;
}

namespace vxapp {

inline constexpr int kEditorLiveShape = 22;

struct WaveEntry {
  int shape = 0;
  std::string name, category, key;
  bool missing = false;
};

// The library's entries in index order (all of them, the caller filters).
std::vector<WaveEntry> waveLibraryEntries();
// The entry's key and category text (clamped into the library; empty when
// the library is empty or the index negative).
std::string waveShapeKey(int shape);
std::string waveShapeCategory(int shape);

// Library rescans on one worker. A request scans when none ran yet, when
// forced, or when a library folder (or one of its first-level sub-folders)
// changed since the last scan, or when the last scan's stamps were too recent
// to show every change; otherwise it does nothing. changeSerial()
// grows when a finished scan changed the entries.
class WaveLibraryScanner {
public:
  static WaveLibraryScanner& get();
  ~WaveLibraryScanner();
  // True when a scan was started.
  bool request(bool force = false);
  bool running() const { return running_.load(std::memory_order_acquire); }
  int scans() const { return scans_.load(std::memory_order_acquire); }
  std::uint64_t changeSerial() const { return changeSerial_.load(std::memory_order_acquire); }
  // Waits for a running scan (tests, benchmarks); false on time-out.
  bool waitIdle(int timeoutMs) const;

private:
  std::string folderStamp_(bool& settled) const;
  mutable std::mutex mutex_;
  std::thread worker_;
  std::string lastStamp_;
  bool scanned_ = false;
  bool lastSettled_ = false;
  std::atomic<bool> running_{false};
  std::atomic<int> scans_{0};
  std::atomic<std::uint64_t> changeSerial_{0};
};

inline constexpr int kThumbRows = 256, kThumbCols = 128, kThumbValues = kThumbRows * kThumbCols;

struct WaveThumb {
  std::vector<float> values = std::vector<float>(kThumbValues, 0.0f);
  int frames = 1;
};

// Reduces a table to the thumbnail grid: row r is the frame nearest to
// r / 255 of the way through the table, every 16th sample of its 2,048.
void reduceToThumb(const vxnode::Wavetable* table, WaveThumb& out);
// 1 when the first, middle and last rows agree (a table drawn flat), else frames.
int thumbFrames(const WaveThumb& thumb, int frames);

// Thumbnails made on one worker. find() answers a finished one or queues the
// shape (once) and answers null; a failed load gives a flat thumbnail.
class WaveThumbCache {
public:
  using Loader = std::function<std::unique_ptr<vxnode::Wavetable>(int shape)>;
  explicit WaveThumbCache(Loader loader = {});
  ~WaveThumbCache();
  WaveThumbCache(const WaveThumbCache&) = delete;
  WaveThumbCache& operator=(const WaveThumbCache&) = delete;

  std::shared_ptr<const WaveThumb> find(int shape);
  // Forgets every thumbnail and drops the queue (the library changed).
  void clear();
  // Finished thumbnails since the last call (the drawing asks for a frame then).
  bool takeArrivals();
  bool waitIdle(int timeoutMs);
  int made() const { return made_.load(std::memory_order_acquire); }

private:
  void run_();
  Loader loader_;
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<int> queue_;
  std::set<int> queued_;
  std::map<int, std::shared_ptr<const WaveThumb>> done_;
  std::uint64_t generation_ = 0;
  bool busy_ = false, stop_ = false, arrived_ = false;
  std::atomic<int> made_{0};
  std::thread worker_;
};

} // namespace vxapp
