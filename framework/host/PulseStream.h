#pragma once
// A duplex stream on the PulseAudio sound server served from one thread: the
// server's request for output runs the callback there, with the input that
// came since, so a device buffer costs that thread a wake or two instead of
// handing each buffer across three threads.
#include <memory>
#include <string>

#include "framework/host/AudioDevice.h"

namespace iplug {

struct PulseStreamSpec {
  unsigned outChannels = 0;
  unsigned inChannels = 0;  // 0: output only
  unsigned sampleRate = 0;
  unsigned frames = 0;  // frames per callback
  unsigned buffers = 0;  // device buffers queued ahead of the speaker
  int priority = 0;  // SCHED_RR priority of the serving thread; refused quietly
  bool nonInterleaved = true;
  std::string clientName;
};

class PulseStream {
public:
  // Reports go to onError from the serving thread when the server fails the
  // stream while it runs; a failed open says why in *why.
  static std::unique_ptr<PulseStream> Open(const PulseStreamSpec& spec, AudioDeviceCallback callback, void* userData,
                                           AudioErrorCallback onError, std::string* why);
  ~PulseStream();
  PulseStream(const PulseStream&) = delete;
  PulseStream& operator=(const PulseStream&) = delete;

  bool Start(std::string* why);
  // After it returns the callback is not called again until the next Start.
  void Abort();
  bool Running() const;
  // The output the server queues ahead of the speaker as it granted it, and
  // the input kept for a callback that comes late, in frames.
  unsigned QueuedFrames() const;
  unsigned InputRoomFrames() const;

  struct Impl;

private:
  explicit PulseStream(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> mImpl;
};

} // namespace iplug
