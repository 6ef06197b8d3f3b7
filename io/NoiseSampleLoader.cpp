#include "io/NoiseSampleLoader.h"

#include "io/AudioFileReader.h"

#include <memory>

namespace vxio {

namespace {

// Checks what the headers say before any sample is decoded.
const char* refuseReason(const std::string& path) {
  AudioFileInfo info;
  std::string error;
  if (!probeAudioFile(path, info, error)) return NoiseSampleLoader::kUnreadableMessage;
  if (info.declaredFrames >= 0 && info.presentFrames >= 0 && info.presentFrames < info.declaredFrames)
    return NoiseSampleLoader::kLyingSizeMessage;
  if (info.declaredFrames > kMaxAudioFrames || info.presentFrames > kMaxAudioFrames)
    return NoiseSampleLoader::kTooLongMessage;
  return nullptr;
}

} // namespace

NoiseSampleLoader::~NoiseSampleLoader() {
  shuttingDown_.store(true);
  joinAll();
}

std::uint64_t NoiseSampleLoader::loadAsync(const std::string& path) {
  if (path.empty() || shuttingDown_.load()) return 0;
  const std::uint64_t seq = nextRequest();
  inFlight_.fetch_add(1);
  try {
    std::lock_guard<std::mutex> lock(threadsMutex_);
    threads_.emplace_back([this, path, seq] {
      std::string message;
      try {
        if (!shuttingDown_.load() && !loadFile(path, seq, message) && !message.empty()) {
          std::lock_guard<std::mutex> lock(failureMutex_);
          if (seq == latestRequest_.load() && seq >= failureSequence_) {
            failure_ = message;
            failureSequence_ = seq;
          }
        }
      } catch (...) {
        std::lock_guard<std::mutex> lock(failureMutex_);
        failure_ = kUnreadableMessage;
        failureSequence_ = seq;
      }
      inFlight_.fetch_sub(1);
    });
  } catch (...) {
    inFlight_.fetch_sub(1);
    return 0;
  }
  return seq;
}

bool NoiseSampleLoader::loadFile(const std::string& path, std::uint64_t sequence, std::string& message,
                                 const std::function<bool()>& stillWanted) {
  message.clear();
  if (const char* reason = refuseReason(path)) {
    message = reason;
    return false;
  }
  if (sequence != latestRequest_.load()) return false; // superseded: skip the decode
  std::vector<float> left, right;
  double rate = 0.0;
  if (!readAudioFile(path.c_str(), left, right, rate) || left.empty()) {
    message = kUnreadableMessage;
    return false;
  }
  auto buf = std::make_shared<vxnode::TestParams::NoiseSampleBuf>();
  buf->setChannels(left, right);
  buf->fileRate = rate > 0.0 ? rate : vxnode::TestParams::NoiseSampleBuf::kDefaultRate;
  buf->path = path;
  buf->buildMips();
  {
    std::lock_guard<std::mutex> lock(params_.noiseSampleMutex);
    if (sequence != latestRequest_.load()) return false; // a newer request won meanwhile
    if (stillWanted && !stillWanted()) return false;
    params_.noiseSample = std::move(buf);
  }
  params_.noiseSampleChange.fetch_add(1);
  return true;
}

void NoiseSampleLoader::clear() {
  nextRequest();
  {
    std::lock_guard<std::mutex> lock(params_.noiseSampleMutex);
    params_.noiseSample.reset();
  }
  params_.noiseSampleChange.fetch_add(1);
}

std::string NoiseSampleLoader::path() const {
  std::lock_guard<std::mutex> lock(params_.noiseSampleMutex);
  return params_.noiseSample ? params_.noiseSample->path : std::string();
}

bool NoiseSampleLoader::takeFailure(std::string& message) {
  std::lock_guard<std::mutex> lock(failureMutex_);
  if (failure_.empty()) return false;
  message = std::move(failure_);
  failure_.clear();
  return true;
}

void NoiseSampleLoader::joinAll() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(threadsMutex_);
    threads.swap(threads_);
  }
  for (auto& t : threads)
    if (t.joinable()) t.join();
}

} // namespace vxio
