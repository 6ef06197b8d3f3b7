/*
 * Decodes audio files for the noise sample and swaps a result in only if it is still wanted.
 * loadAsync leaves a path in a single waiting slot, workerLoop_ takes it out and runs loadFile,
 * and the outcome is a published buffer or a message that takeFailure hands out. latestRequest_
 * ties these together: loading, reporting and taking a failure compare their own number with it
 * and give up quietly when it has moved on. Separate mutexes guard the work state and the failure
 * state.
 */
#include "io/NoiseSampleLoader.h"

#include "io/AudioFileReader.h"

#include <memory>
#include <system_error>

namespace vxio {

namespace {

// Checks what the headers say before any sample is decoded.
const char* refuseReason(const std::string& path) {
  AudioFileInfo info;
  std::string error;
  if (!probeAudioFile(path, info, error)) return NoiseSampleLoader::kUnreadableMessage;
  // A negative count takes no part in this test. A header declaring 1000 frames with 600 present
  // is refused, while 1000 with 1000 passes.
  if (info.declaredFrames >= 0 && info.presentFrames >= 0 && info.presentFrames < info.declaredFrames)
    return NoiseSampleLoader::kLyingSizeMessage;
  if (info.declaredFrames > kMaxAudioFrames || info.presentFrames > kMaxAudioFrames)
    return NoiseSampleLoader::kTooLongMessage;
  return nullptr;
}

} // namespace

NoiseSampleLoader::NoiseSampleLoader(vxnode::TestParams& params, Decoder decode)
    : params_(params), decode_(std::move(decode)) {
  if (!decode_)
    decode_ = [](const std::string& path, std::vector<float>& left, std::vector<float>& right, double& rate) {
      return readAudioFile(path.c_str(), left, right, rate);
    };
}

// Drops the waiting request, but a load already running goes on to its end, because the worker
// reads stopping_ only between loads; the join waits for it.
NoiseSampleLoader::~NoiseSampleLoader() {
  {
    std::lock_guard<std::mutex> lock(workMutex_);
    stopping_ = true;
    hasPending_ = false;
  }
  workCv_.notify_all();
  idleCv_.notify_all();
  if (worker_.joinable()) worker_.join();
}

std::uint64_t NoiseSampleLoader::loadAsync(const std::string& path) {
  if (path.empty()) return 0;
  std::lock_guard<std::mutex> lock(workMutex_);
  if (stopping_) return 0;
  if (!worker_.joinable()) {
    try {
      worker_ = std::thread([this] { workerLoop_(); });
    } catch (const std::system_error&) {
      return 0;
    }
  }
  // Numbered under the lock, so the waiting request is always the newest.
  const std::uint64_t seq = nextRequest();
  pendingPath_ = path;
  pendingSequence_ = seq;
  hasPending_ = true;
  workCv_.notify_one();
  return seq;
}

void NoiseSampleLoader::workerLoop_() {
  std::unique_lock<std::mutex> lock(workMutex_);
  for (;;) {
    workCv_.wait(lock, [this] { return stopping_ || hasPending_; });
    if (stopping_) return;
    // Taken out under the lock, so a newer request can fill the slot while this one decodes
    // unlocked.
    const std::string path = std::move(pendingPath_);
    const std::uint64_t seq = pendingSequence_;
    hasPending_ = false;
    working_ = true;
    lock.unlock();
    std::string message;
    try {
      loadFile(path, seq, message);
    } catch (...) {
      // An exception leaving a thread's function would end the program, so it becomes an ordinary
      // failure.
      reportFailure_(seq, kUnreadableMessage);
    }
    lock.lock();
    working_ = false;
    // With a request waiting the loop goes straight on, so nobody is told it is idle yet.
    if (!hasPending_) idleCv_.notify_all();
  }
}

void NoiseSampleLoader::reportFailure_(std::uint64_t sequence, const std::string& message) {
  std::lock_guard<std::mutex> lock(failureMutex_);
  if (sequence != latestRequest_.load()) return; // the user has moved on
  failure_ = message;
  failureSequence_ = sequence;
  failureWaiting_.store(!failure_.empty(), std::memory_order_release);
}

void NoiseSampleLoader::waitIdle() {
  std::unique_lock<std::mutex> lock(workMutex_);
  idleCv_.wait(lock, [this] { return stopping_ || (!hasPending_ && !working_); });
}

int NoiseSampleLoader::inFlight() const {
  std::lock_guard<std::mutex> lock(workMutex_);
  return (hasPending_ ? 1 : 0) + (working_ ? 1 : 0);
}

bool NoiseSampleLoader::loadFile(const std::string& path, std::uint64_t sequence, std::string& message,
                                 const std::function<bool()>& stillWanted) {
  message.clear();
  if (const char* reason = refuseReason(path)) {
    message = reason;
    reportFailure_(sequence, message);
    return false;
  }
  if (sequence != latestRequest_.load()) return false; // superseded: skip the decode
  std::vector<float> left, right;
  double rate = 0.0;
  if (!decode_(path, left, right, rate) || left.empty()) {
    message = kUnreadableMessage;
    reportFailure_(sequence, message);
    return false;
  }
  auto buf = std::make_shared<vxnode::TestParams::NoiseSampleBuf>();
  buf->setChannels(left, right);
  buf->fileRate = rate > 0.0 ? rate : vxnode::TestParams::NoiseSampleBuf::kDefaultRate;
  buf->path = path;
  buf->buildMips();
  // A newer request that won meanwhile keeps its sample.
  return params_.noiseSample.publishIf(std::move(buf), [&] {
    return sequence == latestRequest_.load() && (!stillWanted || stillWanted());
  });
}

void NoiseSampleLoader::clear() {
  // The number goes up first: a load still running then fails its check in publishIf. The other
  // way round, it could publish after the sample was removed.
  nextRequest();
  params_.noiseSample.publish(nullptr);
}

std::string NoiseSampleLoader::path() const {
  const auto sample = params_.noiseSample.shared();
  return sample ? sample->path : std::string();
}

bool NoiseSampleLoader::takeFailure(std::string& message) {
  if (!failureWaiting_.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> lock(failureMutex_);
  failureWaiting_.store(false, std::memory_order_relaxed);
  if (failure_.empty()) return false;
  // Emptied before the check on the number, so a stale message is gone for good: if request 5
  // fails and 6 is made before this call, the result is false and message stays as it was.
  std::string taken = std::move(failure_);
  failure_.clear();
  if (failureSequence_ != latestRequest_.load()) return false; // superseded before it was shown
  message = std::move(taken);
  return true;
}

} // namespace vxio
