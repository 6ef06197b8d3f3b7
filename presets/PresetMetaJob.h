#pragma once
// Reading the metadata of many program preset files in the background: a
// job of 1 to 4 worker threads that read each file's clear header, and the
// process-wide cache of what was read, keyed by path and checked against the
// file's size and modification time. The cache is used on the UI thread only.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "presets/VXMeta.h"

namespace vxpresets {

struct FileStamp {
  std::int64_t size = -1;
  std::int64_t mtimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};
// Size and modification time of a file; a stamp of size -1 when it cannot be read.
FileStamp stampOf(const std::string& path);

struct MetaRecord {
  FileStamp stamp;
  bool hasMeta = false;
  vxmeta::PresetMeta meta;
};

class MetaCache {
public:
  // The record of a path whose stamp still matches; null otherwise.
  const MetaRecord* find(const std::string& path, const FileStamp& stamp) const;
  void put(const std::string& path, MetaRecord record);
  void clear() { mRecords.clear(); }
  std::size_t size() const { return mRecords.size(); }

private:
  std::map<std::string, MetaRecord> mRecords;
};
MetaCache& metaCache();

class MetaJob {
public:
  static constexpr int kMaxWorkers = 4;
  // Files per worker before a further worker is started.
  static constexpr int kFilesPerWorker = 64;

  struct Result {
    std::string path;
    MetaRecord record;
  };

  explicit MetaJob(std::vector<std::string> paths);
  ~MetaJob();
  MetaJob(const MetaJob&) = delete;
  MetaJob& operator=(const MetaJob&) = delete;

  // Results read since the last call.
  std::vector<Result> take();
  bool finished() const { return mDone.load(std::memory_order_acquire) == static_cast<int>(mPaths.size()); }
  int queued() const { return static_cast<int>(mPaths.size()); }
  int finishedCount() const { return mDone.load(std::memory_order_acquire); }
  // Stops the workers (they poll the flag between files) and joins them.
  void cancel();
  void join();
  int workers() const { return static_cast<int>(mThreads.size()); }
  // True when every path is among the job's files.
  bool covers(const std::vector<std::string>& paths) const;

private:
  void work_();

  std::vector<std::string> mPaths;
  std::atomic<int> mNext{0};
  std::atomic<int> mDone{0};
  std::atomic<bool> mCancel{false};
  std::mutex mMutex;
  std::vector<Result> mResults;
  std::vector<std::thread> mThreads;
};

} // namespace vxpresets
