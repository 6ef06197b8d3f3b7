#pragma once
// Process-wide wavetable library: up to 2048 entries, each naming one table
// file of the factory or user folder by a library index that never moves
// while the program runs. Only the tables in use stay in memory: the audio
// thread asks for a table without touching the disk (`get`), the library's
// loader thread reads what was asked for, and tables nobody looked up for a
// while are retired and freed after a grace time.
//
// The entries live in fixed storage allocated once by the build, so the audio
// thread indexes them without a lock. Everything it reads or writes in an
// entry is atomic: the table pointer, `resident` (written after the pointer
// and the generation, read before them), and the `wanted` and last-use marks
// it leaves for the loader.
//
// Lock order, everywhere: entriesMutex_ before threadMutex_.
//
// It lives beside the engine rather than in wavetable/ because every engine
// attaches to it on construction and the voices read it; wavetable/ sits
// above the engine and installs how folders are scanned and files read
// (`setIo`) before the first build.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/osc/Wavetable.h"

namespace vxnode {

// A file the folder scan accepted: its slot prefix (-1 none), its full path
// and its category (first folder below the scanned root, may be empty).
struct ScanCand {
  int slot = -1;
  std::string path;
  std::string category;
};

// Slot prefix of a file stem: two or three ASCII digits and '_' ("007_X" is
// slot 7). With a prefix, the display name is the rest with a space put
// before every upper-case letter that follows a lower-case one; without, the
// slot is -1 and the name the stem unchanged.
struct SlotPrefix {
  int slot = -1;
  std::string name;
};
SlotPrefix wtParseSlotPrefix(const std::string& stem);

class WavetableBank {
public:
  static constexpr int kEntries = 2048;
  static constexpr int kReservedSlots = 24;
  static constexpr int kEditorLive = 22;
  static constexpr int kFallback = 0;
  static constexpr std::int32_t kEditorLiveGeneration = 0x8000;
  static constexpr int kKeepResident = 12;
  static constexpr int kEvictAfterPasses = 150;
  static constexpr int kMinRetireBatch = 4;
  static constexpr int kMaxRetired = 16;
  static constexpr int kRecentRing = 16;
  static constexpr std::int64_t kLiveAfterRetireMs = 750;
  static constexpr std::int64_t kFreeAfterRetireMs = 1500;
  static constexpr int kIdleSleepMs = 20;
  // With nothing asked for and nothing to evict or free, the loader sleeps
  // until `wakeLoader` finds a request; this bound only serves a process
  // whose idle tick never calls it (tools, bare tests).
  static constexpr int kRequestWaitMs = 1000;
  static constexpr int kBrokenAfterFailures = 3;

  using TablePtr = std::unique_ptr<Wavetable>;

  // How the library reaches the file system, installed by the layer that
  // knows the formats and the folders. Every member may be empty: no scan
  // finds nothing, no reader loads nothing, no folder is an empty path.
  struct Io {
    // Walks a folder tree and appends the accepted files: those with a slot
    // prefix (other than the placeholder's) to `slotted`, the rest with slot
    // -1 to `unslotted`.
    std::function<void(const std::string& root, std::vector<ScanCand>& slotted, std::vector<ScanCand>& unslotted)> scan;
    // Reads a table file: frames and spectra, not yet every mip level.
    std::function<TablePtr(const std::string& path)> load;
    std::function<std::string()> factoryDir;
    std::function<std::string()> userDir;
    // Monotonic milliseconds (the steady clock when null); a plain function
    // because the audio thread's liveness test reads it.
    std::int64_t (*nowMs)() = nullptr;
  };

  struct Entry {
    std::string name;
    std::string path;
    std::string category;
    std::atomic<Wavetable*> table{nullptr}; // owned while set
    std::atomic<bool> resident{false};
    std::atomic<bool> wanted{false};
    std::atomic<bool> missing{false};
    std::atomic<bool> broken{false};
    std::atomic<bool> pinned{false};
    std::atomic<bool> loading{false}; // read by a `loadAhead` worker
    std::atomic<std::int32_t> generation{0};
    std::atomic<int> lastUsePass{0};
    std::atomic<int> failures{0};
  };

  // The process-wide library, created on first use, destroyed at process exit.
  static WavetableBank& get();

  // A library of its own (tests, tools); the process-wide one is `get()`.
  // Without `autoLoader` the build starts no loader thread and passes run
  // only through `loaderPass`.
  WavetableBank();
  explicit WavetableBank(Io io, bool autoLoader = true);
  ~WavetableBank();
  WavetableBank(const WavetableBank&) = delete;
  WavetableBank& operator=(const WavetableBank&) = delete;

  // Installs the file-system access; takes effect at the next build or rescan.
  void setIo(Io io);

  // Builds the entries on the first call (the engine's prepare calls it
  // every time); later calls return at once.
  void buildAll();
  // Scans both folders again and appends new files; an existing entry never
  // moves. True when entries were added or a file's missing state changed.
  bool rescan();
  void instanceAttach();
  void instanceDetach();

  // Audio thread: the entry's table when resident (its generation in
  // `stamp`), else entry 0's table while the entry is marked wanted; index
  // 22 answers the placeholder. Null before the build. Never loads, locks or
  // allocates.
  const Wavetable* get(int shape, int& stamp);
  // UI thread: loads the entry synchronously when it is not resident, then
  // answers like `get`.
  const Wavetable* getForDisplay(int shape);
  // UI thread while the program starts: the entry's file is read on a worker
  // of its own while the caller goes on; `getForDisplay` and `settleAhead`
  // wait for it. A resident, broken or pathless entry is left alone.
  void loadAhead(int shape);
  // Waits for every read `loadAhead` started.
  void settleAhead();
  // Whether audio code may keep reading a table it obtained earlier.
  bool isLivePointer(const Wavetable* table) const;
  // Marks an entry as just used (a negative index or an empty library: nothing).
  void touch(int shape);
  // The file of an entry, read for a thumbnail: no mip levels, the entry untouched.
  TablePtr loadForPreview(int shape) const;

  std::string shapeName(int shape) const;
  std::string shapeCategory(int shape) const;
  std::string shapePath(int shape) const;
  // The key presets store: "category/file" or "file"; empty without a path.
  std::string shapeKey(int shape) const;
  // Exact key first, then the same file name in any category; -1 when none.
  int indexOfKey(const std::string& key) const;
  bool hasExactKey(const std::string& key) const;

  // UI thread (the idle tick): wakes the sleeping loader when an audio-thread
  // lookup asked for a table since the last call. The audio thread only
  // raises a flag: it cannot take the loader's lock or make a system call.
  void wakeLoader();

  // One loader pass (the loader thread's body calls it in a loop); true
  // when it installed a table. A raised `stop` ends the load requests early.
  bool loaderPass(const std::atomic<bool>* stop = nullptr);

  int count() const { return count_.load(std::memory_order_acquire); }
  int passCounter() const { return passCounter_.load(std::memory_order_acquire); }
  int lastUsePass(int shape) const;
  bool wanted(int shape) const;
  bool resident(int shape) const;
  bool broken(int shape) const;
  bool missing(int shape) const;
  std::int32_t generation(int shape) const;
  int retiredCount() const;
  const Wavetable& editorLiveTable() const { return editorLive_; }
  int attachCount() const;
  bool loaderRunning() const;
  bool built() const { return built_.load(std::memory_order_acquire); }
  std::string factoryDir() const;
  std::string userDir() const;
  // The user folder the next scan will read (the settings may have moved it
  // since the last scan).
  std::string nextUserDir() const;

private:
  struct Retired {
    TablePtr table;
    std::int64_t retiredAt = 0;
  };
  struct RecentSlot {
    std::atomic<const Wavetable*> table{nullptr};
    std::atomic<std::int64_t> at{0};
  };
  struct Loader {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> stop;
  };

  void initFromDisk_(const std::string& factory, const std::string& user);
  void seedFallbackSine_();
  // Installs a loaded table unless the entry became resident (lock held).
  bool install_(Entry& e, TablePtr table);
  // Reads an entry's file and installs it; bookkeeping of failures.
  bool loadEntry_(int index, bool fromLoader);
  void releaseAllResidency_();
  void noteRetired_(const Wavetable* table, std::int64_t now);
  void startLoaderLocked_();
  void loaderMain_(std::shared_ptr<std::atomic<bool>> stop);
  // Whether the next passes have work beyond requests: tables to evict or to free.
  bool housekeepingDue_() const;
  // Wakes the loader from either sleep (a request or a stop).
  void notifyLoader_();
  std::int64_t now_() const;
  int clamp_(int shape) const;
  Entry& entry_(int i) { return entries_[static_cast<std::size_t>(i)]; }
  const Entry& entry_(int i) const { return entries_[static_cast<std::size_t>(i)]; }
  void fillEntry_(int index, const ScanCand& c);

  Io io_;
  std::atomic<std::int64_t (*)()> clock_{nullptr};
  const bool autoLoader_;
  mutable std::mutex entriesMutex_;
  std::mutex threadMutex_;
  std::mutex sleepMutex_; // leaf: the loader's idle wait
  std::mutex aheadMutex_; // leaf: the reads of `loadAhead`
  std::condition_variable aheadDone_;
  std::vector<std::thread> aheadThreads_; // under aheadMutex_
  std::condition_variable sleepCv_;
  bool wakeWanted_ = false; // under sleepMutex_
  // Raised by a lookup that marked an entry wanted; taken by `wakeLoader`.
  std::atomic<bool> requested_{false};
  Loader loader_;
  std::atomic<bool> running_{false};
  std::atomic<bool> built_{false};
  int attachCount_ = 0;
  std::vector<Entry> entries_;
  std::atomic<int> count_{0};
  std::atomic<int> passCounter_{1};
  std::vector<Retired> retired_;
  std::array<RecentSlot, kRecentRing> recentRetired_{};
  std::string factoryDir_, userDir_;
  Wavetable editorLive_;
};

} // namespace vxnode
