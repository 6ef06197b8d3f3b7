#pragma once
// One lane's ring of frames of the file it plays from disk. The stream worker
// fills it ahead of the play position (below it for a lane playing backward)
// in chunks aligned to 8,192 frames and publishes them by one store; the
// audio thread reads only published frames, at full rate or at one of five
// half-rate levels made from the ring with the filter of the zones' mip
// levels, and fades the lane out and back in when the ring runs dry.
#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

namespace vxnode {

class StreamSample;

class StreamReader {
public:
  static constexpr int kChunk = 8192;
  static constexpr int kDefaultRing = 131072;
  // Frames kept behind the play position: the reach of a level-5 read whose
  // frames are made 64 at a time, from where the reader takes over from a
  // zone's head (up to 2,496 frames before its end).
  static constexpr int kBehind = 4096;
  static constexpr int kLevels = 6; // level 0 and the half-rate levels 1..5
  static constexpr int kLevelFrames = 64;

  // Sizes the ring once (a power of two, at least `frames`).
  void ensureAlloc(int frames);
  void release();
  bool allocated() const { return ringSize_ > 0; }
  // Worker side: restarts on a request, then fills toward the target within
  // the budget (chunks; below 1 no budget).
  void prefetch(StreamSample* stream, const std::atomic<bool>* run, int budgetChunks);
  // Audio side: asks for frames from `first` of `stream`: upward for forward
  // play (direction 1), downward from just below `first` for backward play.
  // A forward loop [loopFrom, loopTo) that the file holds is filled on in
  // its turn past loopTo, so a lane that wraps its position finds the loop's
  // frames ahead of it.
  void arm(StreamSample* stream, std::int64_t first, std::int64_t frames, int direction = 1, std::int64_t loopFrom = -1,
           std::int64_t loopTo = -1);
  // Audio side: the loop the lane plays now; a changed loop arms the reader
  // again from `first` (a lane that does not loop gives -1, -1).
  void keepLoop(StreamSample* stream, std::int64_t loopFrom, std::int64_t loopTo, std::int64_t first);
  // Audio side: one interpolated frame at a level-0 position, read on the
  // given level (0..5) as a zone's mip level of the same frames would read;
  // zeros, fading, when the frames are not in the ring yet.
  void read(double position, bool stereo, float& left, float& right, bool publish, int level = 0);
  // Whether the published window reaches [from, to).
  bool holds(std::int64_t from, std::int64_t to) const;
  // Whether the worker has published `frames` frames past the play position
  // (or up to the stream's end) for the current request.
  bool filledAhead(std::int64_t frames) const;

  int marginFrames = 48;
  float fadeInStep = 1.0f / 240.0f;
  float readGain = 1.0f;
  std::uint8_t dataOk = 1;

private:
  bool frameAt_(std::int64_t f, std::int64_t lo, std::int64_t hi, bool stereo, float& l, float& r) const;
  // The published frames [lo, hi) of the current request.
  void window_(std::int64_t& lo, std::int64_t& hi) const;
  void fillBackward_(StreamSample* stream, const std::atomic<bool>* run, std::int64_t budget);
  bool publishStep_(std::int64_t first, int got, bool stereo, std::int64_t from, std::int64_t to);
  // Frames i-1 .. i+2 of a level; false when they are not all made of
  // published frames.
  bool levelFrames_(int level, std::int64_t i, bool publish, bool stereo, float* l, float* r);
  // count frames of a level from its frame s, made of the published frames
  // (missing ones read as 0): 2 when all they are made of were published,
  // 1 when only some were, 0 (nothing written) when none were or, with
  // `whole`, when not all were.
  int buildLevel_(int level, std::int64_t s, int count, bool stereo, float* outL, float* outR, bool whole);

  struct LevelCache {
    std::int64_t start = 0;
    std::uint32_t generation = 0;
    bool valid = false;
    float left[kLevelFrames] = {}, right[kLevelFrames] = {};
  };
  // Per set (0 the lane's own read, 1 any other) and level 1..5.
  std::vector<LevelCache> levelCache_;
  std::vector<float> levelA_, levelB_, levelOdd_;

  std::vector<float> ringL_, ringR_, scratchL_, scratchR_;
  int ringSize_ = 0, ringMask_ = 0;
  std::atomic<StreamSample*> requested_{nullptr};
  StreamSample* current_ = nullptr;
  std::atomic<std::int64_t> playPos_{0};
  // Forward: [max(validStart, validEnd - ring), validEnd) holds frames.
  // Backward: [validEnd, min(validHigh, validEnd + ring)).
  std::atomic<std::int64_t> validStart_{0}, validEnd_{0}, validHigh_{0};
  std::atomic<int> direction_{1};
  std::atomic<std::uint8_t> resetRequest_{0};
  std::atomic<std::uint32_t> armGeneration_{0};
  std::uint32_t fillGeneration_ = 0;
  std::atomic<std::int64_t> streamFrames_{std::numeric_limits<std::int64_t>::max()};
  std::int64_t fillPos_ = 0;
  double lastPos_ = -1.0;
  // The loop of the request (audio side), the one the fill works with
  // (worker side), and where the lane's position was in the ring's
  // unwrapped frames at its last read.
  std::atomic<std::int64_t> loopFrom_{-1}, loopTo_{-1};
  std::int64_t fillLoopFrom_ = -1, fillLoopTo_ = -1;
  std::int64_t armedLoopFrom_ = -1, armedLoopTo_ = -1, armedFrames_ = 0;
  double lastRingPos_ = 0.0;
  // A file position as the ring's unwrapped frame (audio side).
  double ringPos_(double position) const;
};

} // namespace vxnode
