#pragma once
// The instrument browser's file side, kept off the editor thread: folder
// listings made on a worker (folders, then instruments, sampler presets and
// audio files, each group in plain byte order), and the recursive name
// search cut into bounded steps that stops at 500 results.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vxsfzbr {

struct Entry {
  std::string name;
  bool dir = false, instrument = false, drive = false, preset = false;
  std::string full, sub;
  bool operator==(const Entry&) const = default;
};

// True for an instrument (.sfz .sf2 .exs .dspreset), a sampler preset (.vxp)
// or an audio file (.wav .mp3 .aif .aiff .flac), by the extension in any case.
bool classify(const std::string& name, bool& instrument, bool& preset);
// The folder's rows: hidden entries and unlisted files left out, folders
// first; each group sorted by name in byte order. Empty when it cannot be read.
std::vector<Entry> listFolder(const std::string& path);
// Folders before files, then names with ASCII letters lowered, byte order; stable.
void sortFavoritesOrder(std::vector<Entry>& rows);
// The search text trimmed of spaces with ASCII letters lowered.
std::string needleOf(const std::string& query);

// Listings on one worker; only the newest request's rows are handed back.
class FolderLister {
public:
  using ListFn = std::function<std::vector<Entry>(const std::string&)>;
  explicit FolderLister(ListFn list = {});
  ~FolderLister();
  FolderLister(const FolderLister&) = delete;
  FolderLister& operator=(const FolderLister&) = delete;

  std::uint64_t request(const std::string& path);
  // True once, when the newest request has finished: its path and rows.
  bool take(std::string& path, std::vector<Entry>& rows);
  bool pending() const;
  bool waitIdle(int timeoutMs);

private:
  void run_();
  ListFn list_;
  mutable std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::uint64_t wanted_ = 0, made_ = 0;
  std::string wantedPath_, madePath_;
  std::vector<Entry> madeRows_;
  bool busy_ = false, stop_ = false, fresh_ = false;
  std::thread worker_;
};

// The stepped search below a root. Each step visits at most 2,500 entries
// and ends once 4 ms have passed (the clock is read every 64 entries, first
// on the 4th); the results stop at 500 rows and are sorted when it ends.
class SearchWalk {
public:
  static constexpr int kBudget = 2500;
  static constexpr int kClockEvery = 64;
  static constexpr std::int64_t kStepNs = 4000000;
  static constexpr std::size_t kMaxRows = 500;
  using ClockFn = std::function<std::int64_t()>;

  explicit SearchWalk(ClockFn clock = {});
  // False (and done) when the root cannot be walked.
  bool start(const std::string& root, const std::string& needle);
  void step(std::vector<Entry>& rows);
  void stop();
  bool done() const { return done_; }
  bool capped() const { return capped_; }
  int visited() const { return visited_; }
  int steps() const { return steps_; }
  std::int64_t longestStepUs() const { return longestUs_; }

private:
  ClockFn clock_;
  std::optional<std::filesystem::recursive_directory_iterator> it_;
  std::filesystem::path root_;
  std::string needle_;
  bool done_ = true, capped_ = false;
  int visited_ = 0, steps_ = 0;
  std::int64_t longestUs_ = 0;
};

} // namespace vxsfzbr
