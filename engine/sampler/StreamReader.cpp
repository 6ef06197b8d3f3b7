// The per-lane stream ring: worker fills, audio reads.
#include "engine/sampler/StreamReader.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/sampler/SampleBlock.h"
#include "engine/sampler/StreamSample.h"

namespace vxnode {

namespace {
// Frames on either side of a level frame's centre that one halving reads,
// rounded up so that every stage starts on an even frame.
constexpr int kHalvePad = kHalveReach + 1;
// The full-rate frames that 64 frames of level 5 are made of.
constexpr int levelSpan(int level, int count) {
  for (int k = 0; k < level; ++k) count = 2 * count + 2 * kHalvePad - 2;
  return count;
}
constexpr int kLevelScratch = levelSpan(StreamReader::kLevels - 1, StreamReader::kLevelFrames);
} // namespace

void StreamReader::ensureAlloc(int frames) {
  if (ringSize_ > 0) return;
  const int size = static_cast<int>(std::bit_ceil(static_cast<unsigned>(frames > 0 ? frames : kDefaultRing)));
  ringL_.assign(static_cast<std::size_t>(size), 0.0f);
  ringR_.assign(static_cast<std::size_t>(size), 0.0f);
  scratchL_.assign(kChunk, 0.0f);
  scratchR_.assign(kChunk, 0.0f);
  ringMask_ = size - 1;
  ringSize_ = size;
  levelCache_.assign(2 * (kLevels - 1), LevelCache{});
  levelA_.assign(kLevelScratch, 0.0f);
  levelB_.assign(kLevelScratch, 0.0f);
  levelOdd_.assign(kLevelScratch, 0.0f);
}

void StreamReader::release() {
  for (auto* v : {&ringL_, &ringR_, &scratchL_, &scratchR_, &levelA_, &levelB_, &levelOdd_}) std::vector<float>().swap(*v);
  std::vector<LevelCache>().swap(levelCache_);
  ringSize_ = ringMask_ = 0;
  current_ = nullptr;
}

void StreamReader::arm(StreamSample* stream, std::int64_t first, std::int64_t frames, int direction,
                       std::int64_t loopFrom, std::int64_t loopTo) {
  const bool loops = direction >= 0 && loopFrom >= 0 && loopFrom < loopTo;
  armedLoopFrom_ = loops ? loopFrom : -1;
  armedLoopTo_ = loops ? loopTo : -1;
  armedFrames_ = frames;
  loopFrom_.store(armedLoopFrom_, std::memory_order_relaxed);
  loopTo_.store(armedLoopTo_, std::memory_order_relaxed);
  streamFrames_.store(frames > 0 ? frames : std::numeric_limits<std::int64_t>::max(), std::memory_order_relaxed);
  direction_.store(direction < 0 ? -1 : 1, std::memory_order_relaxed);
  playPos_.store(std::max<std::int64_t>(first, 0), std::memory_order_relaxed);
  validStart_.store(std::max<std::int64_t>(first, 0), std::memory_order_relaxed);
  validHigh_.store(std::max<std::int64_t>(first, 0), std::memory_order_relaxed);
  validEnd_.store(std::max<std::int64_t>(first, 0), std::memory_order_relaxed);
  requested_.store(stream, std::memory_order_relaxed);
  readGain = 1.0f;
  dataOk = 1;
  lastPos_ = -1.0;
  lastRingPos_ = static_cast<double>(std::max<std::int64_t>(first, 0));
  armGeneration_.fetch_add(1, std::memory_order_acq_rel);
  resetRequest_.store(1, std::memory_order_release);
}

void StreamReader::keepLoop(StreamSample* stream, std::int64_t loopFrom, std::int64_t loopTo, std::int64_t first) {
  if (!(loopFrom >= 0 && loopFrom < loopTo)) loopFrom = loopTo = -1;
  if (loopFrom == armedLoopFrom_ && loopTo == armedLoopTo_) return;
  arm(stream, first, armedFrames_, 1, loopFrom, loopTo);
}

double StreamReader::ringPos_(double position) const {
  if (armedLoopTo_ < 0 || position < static_cast<double>(armedLoopFrom_)) return position;
  // The first lap at or past where the lane read last: a forward lane only
  // moves on, also when it wrapped or played the loop's start from its head
  // in between.
  const double len = static_cast<double>(armedLoopTo_ - armedLoopFrom_);
  const double laps = std::max(0.0, std::ceil((lastRingPos_ - 0.5 - position) / len));
  return position + laps * len;
}

void StreamReader::prefetch(StreamSample* stream, const std::atomic<bool>* run, int budgetChunks) {
  if (!stream || ringSize_ == 0) return;
  if (resetRequest_.exchange(0, std::memory_order_acq_rel)) {
    StreamSample* want = requested_.load(std::memory_order_relaxed);
    if (want != stream) {
      resetRequest_.store(1, std::memory_order_release);
      return;
    }
    current_ = stream;
    fillGeneration_ = armGeneration_.load(std::memory_order_acquire);
    fillPos_ = validEnd_.load(std::memory_order_relaxed);
    fillLoopFrom_ = loopFrom_.load(std::memory_order_relaxed);
    fillLoopTo_ = loopTo_.load(std::memory_order_relaxed);
  }
  if (current_ != stream) return;
  std::int64_t budget = budgetChunks >= 1 ? static_cast<std::int64_t>(budgetChunks) * kChunk : -1;
  if (direction_.load(std::memory_order_relaxed) < 0) {
    fillBackward_(stream, run, budget);
    return;
  }
  // A loop the file holds wraps: past its end the ring goes on with the
  // loop's frames, without end.
  const bool wrap = fillLoopFrom_ >= 0 && fillLoopFrom_ < fillLoopTo_ && stream->frames >= fillLoopTo_;
  const std::int64_t frames =
      wrap ? std::numeric_limits<std::int64_t>::max() : std::min(stream->frames, streamFrames_.load(std::memory_order_relaxed));
  const std::int64_t play = playPos_.load(std::memory_order_acquire);
  std::int64_t B = std::min(play + ringSize_ - kBehind, frames);
  std::int64_t T = B;
  if (B < frames) {
    const std::int64_t aligned = B / kChunk * kChunk;
    if (aligned - play >= kChunk) T = aligned;
  }
  while (fillPos_ < T && (!run || run->load(std::memory_order_relaxed))) {
    if (resetRequest_.load(std::memory_order_acquire)) return;
    const std::int64_t D = fillPos_;
    int count = static_cast<int>(std::min<std::int64_t>({(D / kChunk + 1) * kChunk - D, kChunk, T - D}));
    std::int64_t at = D;
    if (wrap) {
      if (D >= fillLoopTo_) at = fillLoopFrom_ + (D - fillLoopFrom_) % (fillLoopTo_ - fillLoopFrom_);
      count = static_cast<int>(std::min<std::int64_t>(count, fillLoopTo_ - at));
    }
    const bool stereo = stream->channels == 2;
    const int got = stream->readDisk(at, count, scratchL_.data(), stereo ? scratchR_.data() : nullptr);
    if (got <= 0 || !publishStep_(D, got, stereo, D, D + got)) return;
    fillPos_ = D + got;
    if (got < count) return;
    if (budget >= 0 && (budget -= got) <= 0) return;
  }
}

// Copies a step's frames from the scratch into the ring and moves the
// window's published end from `from` to `to`, only for the request the
// frames were read for.
bool StreamReader::publishStep_(std::int64_t first, int got, bool stereo, std::int64_t from, std::int64_t to) {
  for (int k = 0; k < got; ++k) {
    const auto at = static_cast<std::size_t>((first + k) & ringMask_);
    ringL_[at] = scratchL_[static_cast<std::size_t>(k)];
    if (stereo) ringR_[at] = scratchR_[static_cast<std::size_t>(k)];
  }
  return armGeneration_.load(std::memory_order_acquire) == fillGeneration_ &&
         validEnd_.compare_exchange_strong(from, to, std::memory_order_acq_rel);
}

// Backward play: the ring keeps the 704 frames above the play position and
// fills downward toward a ring's length below it, in steps that end on
// multiples of 8,192 so that repeated fills hit the same chunks.
void StreamReader::fillBackward_(StreamSample* stream, const std::atomic<bool>* run, std::int64_t budget) {
  const std::int64_t play = playPos_.load(std::memory_order_acquire);
  std::int64_t L = std::max<std::int64_t>(play - ringSize_ + kBehind, 0);
  if (L >= 1) {
    const std::int64_t up = (L + kChunk - 1) / kChunk * kChunk;
    if (play - up >= kChunk) L = up;
  }
  const bool stereo = stream->channels == 2;
  while (fillPos_ > L && (!run || run->load(std::memory_order_relaxed))) {
    if (resetRequest_.load(std::memory_order_acquire)) return;
    const std::int64_t hi = fillPos_;
    const std::int64_t lo = std::max(L, (hi - 1) / kChunk * kChunk);
    const int count = static_cast<int>(hi - lo);
    const int got = stream->readDisk(lo, count, scratchL_.data(), stereo ? scratchR_.data() : nullptr);
    // The window grows downward only over whole steps.
    if (got < count || !publishStep_(lo, got, stereo, hi, lo)) return;
    fillPos_ = lo;
    if (budget >= 0 && (budget -= got) <= 0) return;
  }
}

void StreamReader::window_(std::int64_t& lo, std::int64_t& hi) const {
  const std::int64_t end = validEnd_.load(std::memory_order_acquire);
  if (direction_.load(std::memory_order_relaxed) < 0) {
    lo = end;
    hi = std::min(validHigh_.load(std::memory_order_relaxed), end + ringSize_);
  } else {
    lo = std::max(validStart_.load(std::memory_order_relaxed), end - ringSize_);
    hi = end;
  }
}

bool StreamReader::filledAhead(std::int64_t frames) const {
  if (ringSize_ == 0) return true;
  const StreamSample* stream = requested_.load(std::memory_order_acquire);
  if (!stream) return true;
  if (resetRequest_.load(std::memory_order_acquire)) return false;
  if (direction_.load(std::memory_order_relaxed) < 0)
    return validEnd_.load(std::memory_order_acquire) <=
           std::max<std::int64_t>(playPos_.load(std::memory_order_acquire) - frames, 0);
  // A loop the ring goes on with has no end, and a lane that plays the
  // loop's start from its head comes back to the ring up to a lap further
  // on without reading it in between.
  const std::int64_t loopFrom = loopFrom_.load(std::memory_order_relaxed), loopTo = loopTo_.load(std::memory_order_relaxed);
  const bool loops = loopTo >= 0 && stream->frames >= loopTo;
  const std::int64_t end = loops ? std::numeric_limits<std::int64_t>::max()
                                 : std::min(stream->frames, streamFrames_.load(std::memory_order_relaxed));
  const std::int64_t lap = loops ? std::min<std::int64_t>(loopTo - loopFrom, ringSize_ - kBehind - 2 * kChunk) : 0;
  const std::int64_t want = std::min(playPos_.load(std::memory_order_acquire) + std::max<std::int64_t>(frames, lap), end);
  return validEnd_.load(std::memory_order_acquire) >= want;
}

bool StreamReader::holds(std::int64_t from, std::int64_t to) const {
  std::int64_t lo = 0, hi = 0;
  window_(lo, hi);
  return from >= lo && to <= hi;
}

bool StreamReader::frameAt_(std::int64_t f, std::int64_t lo, std::int64_t hi, bool stereo, float& l, float& r) const {
  if (f < lo || f >= hi) {
    l = r = 0.0f;
    return false;
  }
  const auto at = static_cast<std::size_t>(f & ringMask_);
  l = ringL_[at];
  r = stereo ? ringR_[at] : l;
  return true;
}

int StreamReader::buildLevel_(int level, std::int64_t s, int count, bool stereo, float* outL, float* outR,
                              bool whole) {
  // The frames of each level from the last one up: frame j of a level is
  // the filter read around frame 2j of the level above.
  std::int64_t first = s;
  int n = count;
  for (int k = 0; k < level; ++k) {
    first = 2 * first - kHalvePad;
    n = 2 * n + 2 * kHalvePad - 2;
  }
  if (n > kLevelScratch) return 0;
  std::int64_t lo = 0, hi = 0;
  window_(lo, hi);
  const bool all = first >= lo && first + n <= hi;
  if (!all && (whole || first + n <= lo || first >= hi)) return 0;
  for (int c = 0; c < (stereo ? 2 : 1); ++c) {
    float* in = levelA_.data();
    float* out = levelB_.data();
    for (int k = 0; k < n; ++k) {
      float l = 0.0f, r = 0.0f;
      frameAt_(first + k, lo, hi, stereo, l, r);
      in[k] = c == 0 ? l : r;
    }
    int m = n;
    for (int k = 0; k < level; ++k) {
      const int half = (m - 2 * kHalvePad + 2) / 2;
      const float* x = in + kHalvePad;
      // odd[j] = x[2j + 1] for j from -kHalveOddReach.
      for (int j = -kHalveOddReach; j < half + kHalveOddReach - 1; ++j)
        levelOdd_[static_cast<std::size_t>(j + kHalveOddReach)] = x[2 * j + 1];
      halveRun(x, levelOdd_.data() + kHalveOddReach, half, out);
      std::swap(in, out);
      m = half;
    }
    std::copy_n(in, count, c == 0 ? outL : outR);
  }
  if (!stereo) std::copy_n(outL, count, outR);
  return all ? 2 : 1;
}

bool StreamReader::levelFrames_(int level, std::int64_t i, bool publish, bool stereo, float* l, float* r) {
  LevelCache& c = levelCache_[static_cast<std::size_t>((publish ? 0 : kLevels - 1) + level - 1)];
  const std::uint32_t generation = armGeneration_.load(std::memory_order_relaxed);
  constexpr int kSlide = kLevelFrames / 2;
  constexpr int kLead = 8;
  const bool usable = c.valid && c.generation == generation;
  if (!(usable && i - 1 >= c.start && i + 2 < c.start + kLevelFrames)) {
    if (usable && i - 1 >= c.start + kSlide && i + 2 < c.start + kLevelFrames + kSlide) {
      // Onward by half the entry: its upper half moves down, the next half is made.
      std::copy_n(c.left + kSlide, kSlide, c.left);
      std::copy_n(c.right + kSlide, kSlide, c.right);
      c.valid = buildLevel_(level, c.start + kLevelFrames, kSlide, stereo, c.left + kSlide, c.right + kSlide, true) == 2;
      c.start += kSlide;
    } else {
      // Played backward, the entry reaches down from the position.
      c.start = direction_.load(std::memory_order_relaxed) < 0 ? i + 2 + kLead - kLevelFrames : i - kLead;
      c.valid = buildLevel_(level, c.start, kLevelFrames, stereo, c.left, c.right, true) == 2;
    }
    c.generation = generation;
  }
  if (c.valid) {
    const auto at = static_cast<std::size_t>(i - 1 - c.start);
    std::copy_n(c.left + at, 4, l);
    std::copy_n(c.right + at, 4, r);
    return true;
  }
  // Not all there yet: the four frames alone, of what there is.
  if (buildLevel_(level, i - 1, 4, stereo, l, r, false) == 0) {
    std::fill_n(l, 4, 0.0f);
    std::fill_n(r, 4, 0.0f);
  }
  return false;
}

void StreamReader::read(double position, bool stereo, float& left, float& right, bool publish, int level) {
  left = right = 0.0f;
  if (ringSize_ == 0) return;
  position = ringPos_(position);
  if (publish) lastRingPos_ = position;
  const auto p = static_cast<std::int64_t>(std::floor(position));
  if (publish) playPos_.store(std::max<std::int64_t>(p, 0), std::memory_order_release);
  std::int64_t lo = 0, hi = 0;
  window_(lo, hi);
  level = std::clamp(level, 0, kLevels - 1);
  const double x = level == 0 ? position : std::ldexp(position, -level);
  const double fi = std::floor(x);
  const auto i = static_cast<std::int64_t>(fi);
  const float t = static_cast<float>(x - fi);
  float l[4], r[4];
  bool all = true;
  if (level == 0)
    for (int k = 0; k < 4; ++k) all = frameAt_(i - 1 + k, lo, hi, stereo, l[k], r[k]) && all;
  else
    all = levelFrames_(level, i, publish, stereo, l, r);
  auto cr = [t](const float* s) {
    const float c1 = 0.5f * (s[2] - s[0]);
    const float c2 = s[0] - 2.5f * s[1] + 2.0f * s[2] - 0.5f * s[3];
    const float c3 = 1.5f * (s[1] - s[2]) + 0.5f * (s[3] - s[0]);
    return s[1] + t * (c1 + t * (c2 + t * c3));
  };
  left = cr(l);
  right = stereo ? cr(r) : left;
  if (!publish) {
    left *= readGain;
    right *= readGain;
    return;
  }
  // Underrun fade: out over a millisecond of source frames, back in over 5 ms.
  // A millisecond of frames past the read must be there in the direction of play.
  bool served = false;
  if (direction_.load(std::memory_order_relaxed) < 0) {
    // Frames before the file's first and past its last read as 0 and need
    // nothing from the ring.
    const std::int64_t top = std::min(p + 3, streamFrames_.load(std::memory_order_relaxed));
    served = std::max<std::int64_t>(p - marginFrames, 0) >= lo && hi >= top;
  } else {
    const std::int64_t need = armedLoopTo_ >= 0 ? p + marginFrames + 3
                                                : std::min(p + marginFrames + 3, streamFrames_.load(std::memory_order_relaxed));
    served = p >= need || (p - 1 >= lo && hi >= need && all);
  }
  const double prev = lastPos_;
  lastPos_ = position;
  if (served) {
    dataOk = 1;
    readGain = std::min(readGain + fadeInStep, 1.0f);
  } else {
    double d = prev > -0.5 ? std::fabs(position - prev) : 1.0;
    if (!(d > 0.000001 && d < 1024.0)) d = 1.0;
    if (dataOk) gDiskStreamStalls.fetch_add(1, std::memory_order_relaxed);
    dataOk = 0;
    readGain = std::max(readGain - static_cast<float>(d / std::max(marginFrames, 1)), 0.0f);
  }
  left *= readGain;
  right *= readGain;
}

} // namespace vxnode
