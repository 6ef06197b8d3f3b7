#pragma once
// The preview player: one immutable buffer of PCM the engine adds into its
// output ahead of the master stage, started, restarted and stopped by the
// editor through the position; and the taps of a live-chop take that the
// audio thread's MIDI handling posts into a small ring for the editor.
#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/core/Handover.h"
#include "framework/plugin/IMidiMsg.h"

namespace vxnode {

// One preview buffer: immutable once published.
struct PreviewPCM {
  std::vector<float> left, right; // equal lengths; a mono source fills both
  double rate = 44100.0;
  bool loop = false;
};

class PreviewPlayer {
public:
  static constexpr int kTapRing = 32;
  // A tap that came while nothing played: the editor starts the take again.
  static constexpr std::int64_t kReplayRequest = std::numeric_limits<std::int64_t>::min();

  // Editor side. The buffer, the frame it plays from (-1 idle; the audio
  // thread advances it only while the editor did not move it) and its gain.
  Handover<PreviewPCM> pcm;
  std::atomic<std::int64_t> pos{-1};
  std::atomic<float> gain{0.6f};

  // Live chop: armed with the sampler generation it cuts, the tap note the
  // first key claims, the rate ratio and the frames a tap reaches back.
  std::atomic<std::uint8_t> tapArmed{0};
  std::atomic<std::int32_t> tapNote{-1};
  std::atomic<double> tapRatio{1.0};
  std::atomic<std::int64_t> tapBackFrames{0};
  std::atomic<std::int32_t> tapGeneration{0};
  // Raised when a preset replaced the sampler's content: older takes stop.
  std::atomic<std::int32_t> generation{0};
  // Tap positions (frames of the take, or kReplayRequest) written by the audio thread.
  std::array<std::atomic<std::int64_t>, kTapRing> tapRing{};
  std::atomic<std::uint32_t> tapRingWrite{0};

  bool playing() const { return pos.load(std::memory_order_acquire) >= 0; }

  // Audio thread: adds the playing buffer into n frames at the host's rate.
  void addInto(float* left, float* right, int n, double hostRate);
  // Audio thread: a note of an armed take; true when it was the take's tap
  // note (it then reaches no voice).
  bool takeTapMidi(const iplug::IMidiMsg& msg);

private:
  // Audio thread only.
  double frac_ = 0.0;
  std::int64_t lastPos_ = -1;
  std::uint32_t takenVersion_ = 0;
};

} // namespace vxnode
