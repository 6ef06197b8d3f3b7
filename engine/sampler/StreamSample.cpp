// Streaming sampled files: range reads through the source's reader and their cache.
#include "engine/sampler/StreamSample.h"

#include <algorithm>

namespace vxnode {

// Serves frame ranges of one sampled file through a reader it owns, after loading the first frames
// into the head buffers. A repeat of the last delivered range is copied from a one-range cache
// instead of reaching the reader. The public methods each take ioMutex_, which guards the reader,
// the cache and the idle count together.
std::atomic<std::uint64_t> gDiskStreamReads{0}, gDiskStreamBytes{0}, gDiskStreamStalls{0};

bool StreamSample::open(const StreamSource& source, std::unique_ptr<StreamFrameReader> reader, int headFrames) {
  std::lock_guard<std::mutex> g(ioMutex_);
  if (!reader || source.frames < 1 || source.channels < 1 || source.channels > 2) return false;
  // Assigns only the description part; this must come before the clamp and readRange_, which both
  // use the new frames.
  static_cast<StreamSource&>(*this) = source;
  reader_ = std::move(reader);
  cacheStart_ = -1;
  cacheCount_ = 0;
  const int n = static_cast<int>(std::clamp<std::int64_t>(headFrames, 0, frames));
  headL.assign(static_cast<std::size_t>(n), 0.0f);
  headR.assign(static_cast<std::size_t>(n), 0.0f);
  readRange_(0, n, headL.data(), headR.data());
  return true;
}

// Takes no lock itself: callers already hold ioMutex_, which is not recursive.
int StreamSample::readRange_(std::int64_t first, int count, float* left, float* right) {
  first = std::max<std::int64_t>(first, 0);
  if (count < 1 || first >= frames || !reader_) return 0;
  // With 1000 frames, first 900 and count 512, n is 100.
  const int n = static_cast<int>(std::min<std::int64_t>(count, frames - first));
  const int got = reader_->read(first, n, left, right);
  for (int i = std::max(got, 0); i < n; ++i) {
    left[i] = 0.0f;
    if (right) right[i] = 0.0f;
  }
  return got;
}

int StreamSample::readDisk(std::int64_t first, int count, float* left, float* right) {
  std::lock_guard<std::mutex> g(ioMutex_);
  idleSweeps = 0;
  // Only an exact repeat of start and length hits; a sub-range goes to the reader.
  if (count > 0 && first == cacheStart_ && count == cacheCount_ && static_cast<int>(cacheL_.size()) >= count) {
    std::copy_n(cacheL_.begin(), count, left);
    if (right) {
      const auto& src = channels == 2 && static_cast<int>(cacheR_.size()) >= count ? cacheR_ : cacheL_;
      std::copy_n(src.begin(), count, right);
    }
    return count;
  }
  const int got = readRange_(first, count, left, right);
  if (got >= 0) gDiskStreamReads.fetch_add(1, std::memory_order_relaxed);
  // readRange_ zeroes no further than the file's end, so the rest of the request is silenced here.
  for (int i = std::max(got, 0); i < count; ++i) {
    left[i] = 0.0f;
    if (right) right[i] = 0.0f;
  }
  if (got > 0) {
    gDiskStreamBytes.fetch_add(static_cast<std::uint64_t>(got) * static_cast<std::uint64_t>(frameBytes_()),
                               std::memory_order_relaxed);
    cacheStart_ = std::max<std::int64_t>(first, 0);
    cacheCount_ = got;
    cacheL_.assign(left, left + got);
    if (channels == 2 && right)
      cacheR_.assign(right, right + got);
    else
      cacheR_.clear();
  }
  return std::max(got, 0);
}

std::size_t StreamSample::readMemoryBytes() {
  std::lock_guard<std::mutex> g(ioMutex_);
  return (cacheL_.capacity() + cacheR_.capacity()) * sizeof(float) + (reader_ ? reader_->scratchBytes() : 0);
}

bool StreamSample::sweepIdleCache() {
  constexpr int kIdleLooks = 2; // looks that find the memory unread before it goes
  std::lock_guard<std::mutex> g(ioMutex_);
  const bool holds = cacheL_.capacity() + cacheR_.capacity() > 0 || (reader_ && reader_->scratchBytes() > 0);
  if (!holds) return false;
  // Looks one and two see 0 and 1 and return; the third sees 2 and releases.
  if (idleSweeps++ < kIdleLooks) return false;
  idleSweeps = 0;
  cacheStart_ = -1;
  cacheCount_ = 0;
  // Swapping frees the capacity, which clear() would keep and the test above would still count.
  std::vector<float>().swap(cacheL_);
  std::vector<float>().swap(cacheR_);
  if (reader_) reader_->releaseScratch();
  return true;
}

} // namespace vxnode
