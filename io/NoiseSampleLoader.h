#pragma once
// Loads the noise sample in the background and publishes it in the engine's
// parameter block. Every request gets a sequence number; a finished load
// publishes only when no newer request (load or clear) was made since, so the
// user's latest choice always wins whatever order the loads finish in.
//
// A file is checked before its samples are decoded: a header that claims more
// data than the file holds, or audio longer than the length cap, is refused,
// the current sample keeps playing and the reason is kept for the editor.
#include "engine/core/TestParams.h"

#include <atomic>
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

  explicit NoiseSampleLoader(vxnode::TestParams& params) : params_(params) {}
  ~NoiseSampleLoader();
  NoiseSampleLoader(const NoiseSampleLoader&) = delete;
  NoiseSampleLoader& operator=(const NoiseSampleLoader&) = delete;

  // UI thread: starts a loader thread for the path and returns the request's
  // sequence number (0 when nothing was started: empty path or shutting down).
  std::uint64_t loadAsync(const std::string& path);
  // The loader body: reads, builds and publishes when `sequence` is still the
  // newest request. False when the file was refused (message says why) or a
  // newer request superseded it (message empty).
  // `stillWanted`, when given, is asked under the slot's lock just before
  // publishing (a state restore's load checks that no newer restore began).
  bool loadFile(const std::string& path, std::uint64_t sequence, std::string& message,
                const std::function<bool()>& stillWanted = {});
  // A new request number, for callers that load on their own thread.
  std::uint64_t nextRequest() { return latestRequest_.fetch_add(1) + 1; }
  // Removes the sample; counts as a newer request than any load in flight.
  void clear();
  std::string path() const;
  // The idle hub: the message of the newest request's failure, taken once.
  bool takeFailure(std::string& message);
  // Waits for every loader thread started so far (shutdown, tests).
  void joinAll();
  int inFlight() const { return inFlight_.load(); }

private:
  vxnode::TestParams& params_;
  std::atomic<std::uint64_t> latestRequest_{0};
  std::atomic<int> inFlight_{0};
  std::atomic<bool> shuttingDown_{false};
  mutable std::mutex threadsMutex_;
  std::vector<std::thread> threads_;
  std::mutex failureMutex_;
  std::string failure_;
  std::uint64_t failureSequence_ = 0;
};

} // namespace vxio
