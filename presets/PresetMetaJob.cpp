/*
 * Reads preset metadata on worker threads that draw file indices from one shared atomic counter,
 * so no path is read twice by position. Finished results gather in a mutex-guarded list until
 * take() empties it. The cache stands apart from the job: the workers never touch it.
 */
#include "presets/PresetMetaJob.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "presets/ProgramPreset.h"

namespace vxpresets {

FileStamp stampOf(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
  return {static_cast<std::int64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

const MetaRecord* MetaCache::find(const std::string& path, const FileStamp& stamp) const {
  const auto it = mRecords.find(path);
  if (it == mRecords.end() || !(it->second.stamp == stamp)) return nullptr;
  return &it->second;
}

void MetaCache::put(const std::string& path, MetaRecord record) { mRecords[path] = std::move(record); }

MetaCache& metaCache() {
  static MetaCache cache;
  return cache;
}

// The worker count rounds up: 64 files get one thread, 65 get two, and more than 192 get four. An
// empty list starts none, and finished() is then true at once.
MetaJob::MetaJob(std::vector<std::string> paths) : mPaths(std::move(paths)) {
  const int n = static_cast<int>(mPaths.size());
  const int workers = std::clamp((n + kFilesPerWorker - 1) / kFilesPerWorker, 1, kMaxWorkers);
  if (n == 0) return;
  mResults.reserve(mPaths.size());
  for (int i = 0; i < workers; ++i) mThreads.emplace_back([this] { work_(); });
}

MetaJob::~MetaJob() {
  cancel();
  join();
}

void MetaJob::work_() {
  const int n = static_cast<int>(mPaths.size());
  for (;;) {
    if (mCancel.load(std::memory_order_acquire)) return;
    const int i = mNext.fetch_add(1, std::memory_order_acq_rel);
    if (i >= n) return;
    Result r;
    r.path = mPaths[static_cast<std::size_t>(i)];
    // The stamp is taken before the read, so a file rewritten in between is kept under its old
    // stamp and later misses in the cache instead of passing as current.
    r.record.stamp = stampOf(r.path);
    r.record.hasMeta = vxpreset::readClearMeta(r.path, r.record.meta);
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mResults.push_back(std::move(r));
    }
    // Counted only after the push: once finished() is true, a following take() gets all that is
    // left.
    mDone.fetch_add(1, std::memory_order_acq_rel);
  }
}

std::vector<MetaJob::Result> MetaJob::take() {
  std::vector<Result> out;
  std::lock_guard<std::mutex> lock(mMutex);
  out.swap(mResults);
  return out;
}

bool MetaJob::covers(const std::vector<std::string>& paths) const {
  if (paths.size() > mPaths.size()) return false;
  const std::set<std::string> mine(mPaths.begin(), mPaths.end());
  return std::all_of(paths.begin(), paths.end(), [&](const std::string& p) { return mine.count(p) != 0; });
}

void MetaJob::cancel() { mCancel.store(true, std::memory_order_release); }

void MetaJob::join() {
  for (std::thread& t : mThreads)
    if (t.joinable()) t.join();
  // Clearing lets the destructor join again after an explicit join().
  mThreads.clear();
}

} // namespace vxpresets
