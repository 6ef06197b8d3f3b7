/*
 * Lists the wavetable bank for the user interface, rescans its folders when they change and
 * reduces tables to small thumbnails. The scanner compares folder time stamps with those of its
 * last scan and runs the bank's rescan on a thread, at most one at a time. The thumbnail cache
 * answers find() at once with what it has, queues the rest for its own worker and reports new
 * results through takeArrivals(). In both classes a mutex guards the bookkeeping and is not held
 * during the slow work.
 */
#include "app/WaveLibrary.h"

#include <chrono>
#include <cmath>
#include <filesystem>

#include "engine/library/WavetableBank.h"
#include "framework/platform/FolderStamp.h"
#include "engine/osc/Wavetable.h"

namespace vxapp {

namespace fs = std::filesystem;

namespace {

// Thumbnail column c shows sample c * kStride of the frame. Integer division rounds down, so the
// last column still reads inside the frame.
constexpr int kStride = vxnode::Wavetable::kFrameLength / kThumbCols;
constexpr float kFlatSum = 0.01f;

// The folder's own time stamp and those of its first-level sub-folders.
// False when one of them is too recent to be trusted: a second change within
// the file system's clock tick would leave it as it was.
bool StampFolder(const std::string& dir, std::string& out) {
  if (dir.empty()) return true;
  auto add = [&out](const std::string& name, const vxfs::FolderStamp& s) {
    // A folder that cannot be read is written as "-" and counts as settled, so its later
    // appearance changes the stamp and triggers a scan.
    out += name + "=" + (s.ok ? std::to_string(s.time.time_since_epoch().count()) : std::string("-")) + ";";
    return !s.ok || s.settled;
  };
  bool settled = add(dir, vxfs::readFolderStamp(dir));
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (!it->is_directory(e2)) continue;
    // add() stands on the left of && on purpose: the other way round, one unsettled folder would
    // keep the following ones out of the stamp.
    settled = add(it->path().filename().string(), vxfs::readFolderStamp(it->path())) && settled;
  }
  return settled;
}

} // namespace

std::vector<WaveEntry> waveLibraryEntries() {
  vxnode::WavetableBank& bank = vxnode::WavetableBank::get();
  const int n = bank.count();
  std::vector<WaveEntry> out;
  out.reserve(static_cast<std::size_t>(std::max(0, n)));
  for (int i = 0; i < n; ++i)
    out.push_back({i, bank.shapeName(i), bank.shapeCategory(i), bank.shapeKey(i), bank.missing(i)});
  return out;
}

std::string waveShapeKey(int shape) { return vxnode::WavetableBank::get().shapeKey(shape); }
std::string waveShapeCategory(int shape) { return vxnode::WavetableBank::get().shapeCategory(shape); }

// ---- rescans ------------------------------------------------------------------------------

WaveLibraryScanner& WaveLibraryScanner::get() {
  static WaveLibraryScanner scanner;
  return scanner;
}

WaveLibraryScanner::~WaveLibraryScanner() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The worker does not take mutex_, so joining it with the lock held cannot deadlock.
  if (worker_.joinable()) worker_.join();
}

std::string WaveLibraryScanner::folderStamp_(bool& settled) const {
  vxnode::WavetableBank& bank = vxnode::WavetableBank::get();
  std::string stamp;
  settled = StampFolder(bank.factoryDir(), stamp);
  // The folder the scan would read: a wavetable folder moved in the
  // settings is a change even when the old folder stayed as it was.
  settled = StampFolder(bank.nextUserDir(), stamp) && settled;
  return stamp;
}

bool WaveLibraryScanner::request(bool force) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_.load(std::memory_order_acquire)) return false;
  bool settled = false;
  // Taken before the scan starts, so a folder that changes during the scan differs from this stamp
  // and the next request scans again.
  std::string stamp = folderStamp_(settled);
  // Equal stamps prove nothing when the last scan's were still too recent.
  if (scanned_ && !force && lastSettled_ && stamp == lastStamp_) return false;
  // running_ is false here, so the old thread is at its end and the join is short. It is needed
  // because assigning over a joinable std::thread terminates the program.
  if (worker_.joinable()) worker_.join();
  scanned_ = true;
  lastStamp_ = std::move(stamp);
  lastSettled_ = settled;
  // Set before the thread exists, so a waitIdle() right after request() cannot mistake a scan that
  // has yet to begin for an idle scanner.
  running_.store(true, std::memory_order_release);
  worker_ = std::thread([this] {
    if (vxnode::WavetableBank::get().rescan()) changeSerial_.fetch_add(1, std::memory_order_acq_rel);
    scans_.fetch_add(1, std::memory_order_acq_rel);
    // Cleared last, so whoever sees the scanner idle also sees the counters of the finished scan.
    running_.store(false, std::memory_order_release);
  });
  return true;
}

bool WaveLibraryScanner::waitIdle(int timeoutMs) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (running()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// ---- thumbnails ---------------------------------------------------------------------------

void reduceToThumb(const vxnode::Wavetable* table, WaveThumb& out) {
  // Starts as a blank picture of one frame, which is what remains when the table is missing, empty
  // or cannot be loaded.
  out.values.assign(kThumbValues, 0.0f);
  out.frames = 1;
  if (!table || table->frameCount <= 0 || !table->ensureLevel(0)) return;
  const int n = table->frameCount;
  for (int r = 0; r < kThumbRows; ++r) {
    // Spreads the rows evenly over the frames, first to first and last to last. With 64 frames,
    // row 128 gives 128 / 255 * 63 = 31.6 and so frame 32, and row 255 gives frame 63.
    const int f = n == 1 ? 0 : std::min(n - 1, static_cast<int>(std::lround(static_cast<double>(r) / 255.0 * (n - 1))));
    const float* frame = table->levelFrame(0, f);
    if (!frame) continue;
    float* row = out.values.data() + static_cast<std::ptrdiff_t>(r) * kThumbCols;
    for (int c = 0; c < kThumbCols; ++c) row[c] = frame[c * kStride];
  }
  out.frames = thumbFrames(out, n);
}

// Compares the middle and last rows with the first and reports one frame when they hardly differ.
// It reads up to row 255, so the thumbnail must already be filled when there is more than one
// frame.
int thumbFrames(const WaveThumb& thumb, int frames) {
  if (frames <= 1) return 1;
  const float* row0 = thumb.values.data();
  const float* mid = row0 + 128 * kThumbCols;
  const float* last = row0 + 255 * kThumbCols;
  float sum = 0.0f;
  for (int c = 0; c < kThumbCols; ++c) sum += std::fabs(mid[c] - row0[c]) + std::fabs(last[c] - row0[c]);
  return sum < kFlatSum ? 1 : frames;
}

WaveThumbCache::WaveThumbCache(Loader loader) : loader_(std::move(loader)) {
  if (!loader_)
    loader_ = [](int shape) { return vxnode::WavetableBank::get().loadForPreview(shape); };
}

WaveThumbCache::~WaveThumbCache() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock so that the worker cannot miss it between testing its condition and going
    // to sleep. The join waits outside the lock, which the worker needs in order to finish.
    stop_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

std::shared_ptr<const WaveThumb> WaveThumbCache::find(int shape) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto it = done_.find(shape); it != done_.end()) return it->second;
  // queued_ keeps a shape after its thumbnail is done, so until clear() repeated calls do not
  // queue it twice.
  if (queued_.insert(shape).second) {
    queue_.push_back(shape);
    if (!worker_.joinable()) worker_ = std::thread([this] { run_(); });
    wake_.notify_one();
  }
  return nullptr;
}

void WaveThumbCache::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A thumbnail being made at this moment carries the old number, and run_() throws it away when
  // it finishes.
  ++generation_;
  queue_.clear();
  queued_.clear();
  done_.clear();
}

bool WaveThumbCache::takeArrivals() {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool any = arrived_;
  arrived_ = false;
  return any;
}

bool WaveThumbCache::waitIdle(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // An empty queue is not enough: the last shape leaves the queue before its table is loaded, and
  // busy_ covers that time.
  return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return queue_.empty() && !busy_; });
}

void WaveThumbCache::run_() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    const int shape = queue_.front();
    queue_.pop_front();
    const std::uint64_t generation = generation_;
    busy_ = true;
    // Loading and reducing run unlocked, so find() does not have to wait for them.
    lock.unlock();
    auto thumb = std::make_shared<WaveThumb>();
    // The table is a private copy, never made resident, dropped once reduced.
    std::unique_ptr<vxnode::Wavetable> table = loader_(shape);
    reduceToThumb(table.get(), *thumb);
    table.reset();
    lock.lock();
    busy_ = false;
    if (generation == generation_) {
      done_[shape] = std::move(thumb);
      arrived_ = true;
      made_.fetch_add(1, std::memory_order_acq_rel);
    }
    if (queue_.empty()) idle_.notify_all();
  }
}

} // namespace vxapp
