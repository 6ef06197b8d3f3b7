#pragma once
// Loads the noise sample in the background and publishes it in the engine's
// parameter block. Every request gets a sequence number; a finished load
// publishes only when no newer request (load or clear) was made since, so the
// user's latest choice always wins whatever order the loads finish in.
// Background loads run on one worker thread that holds at most one waiting
// request: a newer request replaces the waiting one, and a request that a
// newer one superseded ends silently, whether it failed or threw.
//
// A file is checked before its samples are decoded: a header that claims more
// data than the file holds, or audio longer than the length cap, is refused,
// the current sample keeps playing and the reason is kept for the editor.
#include "engine/core/TestParams.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vxio {

class NoiseSampleLoader {
public:
  // The editor's status text for a failed load.
  static constexpr const char* kUnreadableMessage =
      "Noise sample could not be read - unsupported or corrupt file; the noise type was left unchanged";
  static constexpr const char* kLyingSizeMessage =
      "Noise sample could not be read - the file holds less audio than its header says; the noise type was left unchanged";
  static constexpr const char* kTooLongMessage =
      "Noise sample could not be read - longer than four minutes at 48 kHz; the noise type was left unchanged";

  // Decodes a whole file into two channels and its rate (readAudioFile by default).
  using Decoder = std::function<bool(const std::string& path, std::vector<float>& left, std::vector<float>& right,
                                     double& rate)>;

  explicit NoiseSampleLoader(vxnode::TestParams& params, Decoder decode = {});
  ~NoiseSampleLoader();
  NoiseSampleLoader(const NoiseSampleLoader&) = delete;
  NoiseSampleLoader& operator=(const NoiseSampleLoader&) = delete;

  // UI thread: hands the path to the worker (started on first use) and
  // returns the request's sequence number (0 when nothing was started: empty
  // path, shutting down, or no thread could be made).
  std::uint64_t loadAsync(const std::string& path);
  // The loader body: reads, builds and publishes when `sequence` is still the
  // newest request. False when the file was refused (message says why, and
  // the idle hub is told, whoever called) or a newer request superseded it
  // (message empty).
  // `stillWanted`, when given, is asked under the slot's lock just before
  // publishing (a state restore's load checks that no newer restore began).
  bool loadFile(const std::string& path, std::uint64_t sequence, std::string& message,
                const std::function<bool()>& stillWanted = {});
  // A new request number, for callers that load on their own thread.
  std::uint64_t nextRequest() { return latestRequest_.fetch_add(1) + 1; }
  // Removes the sample; counts as a newer request than any load in flight.
  void clear();
  std::string path() const;
  // The idle hub: the message of the newest request's failure, taken once
  // (none once a newer request was made).
  bool takeFailure(std::string& message);
  // The newest request ended in a failure (taken or not).
  bool lastFailed() const {
    std::lock_guard<std::mutex> lock(failureMutex_);
    return failureSequence_ != 0 && failureSequence_ == latestRequest_.load();
  }
  // Waits until the worker has finished every request handed to it so far.
  void waitIdle();
  // Requests handed to the worker and not finished (0, 1 or 2).
  int inFlight() const;

private:
  void workerLoop_();
  void reportFailure_(std::uint64_t sequence, const std::string& message);

  vxnode::TestParams& params_;
  Decoder decode_;
  std::atomic<std::uint64_t> latestRequest_{0};

  mutable std::mutex workMutex_;
  std::condition_variable workCv_;
  std::condition_variable idleCv_;
  std::thread worker_;
  bool stopping_ = false;
  bool hasPending_ = false;
  bool working_ = false;
  std::string pendingPath_;
  std::uint64_t pendingSequence_ = 0;

  mutable std::mutex failureMutex_;
  // A message waits in failure_: read first by takeFailure, so a quiet tick takes no lock.
  std::atomic<bool> failureWaiting_{false};
  std::string failure_;
  std::uint64_t failureSequence_ = 0;
};

} // namespace vxio
