// The per-lane stream ring: worker fills, audio reads.
#include "engine/sampler/StreamReader.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/sampler/StreamSample.h"

namespace vxnode {

void StreamReader::ensureAlloc(int frames) {
  if (ringSize_ > 0) return;
  const int size = static_cast<int>(std::bit_ceil(static_cast<unsigned>(frames > 0 ? frames : kDefaultRing)));
  ringL_.assign(static_cast<std::size_t>(size), 0.0f);
  ringR_.assign(static_cast<std::size_t>(size), 0.0f);
  scratchL_.assign(kChunk, 0.0f);
  scratchR_.assign(kChunk, 0.0f);
  ringMask_ = size - 1;
  ringSize_ = size;
}

void StreamReader::release() {
  for (auto* v : {&ringL_, &ringR_, &scratchL_, &scratchR_}) std::vector<float>().swap(*v);
  ringSize_ = ringMask_ = 0;
  current_ = nullptr;
}

void StreamReader::arm(StreamSample* stream, std::int64_t first, std::int64_t frames, int direction) {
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
  armGeneration_.fetch_add(1, std::memory_order_acq_rel);
  resetRequest_.store(1, std::memory_order_release);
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
  }
  if (current_ != stream) return;
  std::int64_t budget = budgetChunks >= 1 ? static_cast<std::int64_t>(budgetChunks) * kChunk : -1;
  if (direction_.load(std::memory_order_relaxed) < 0) {
    fillBackward_(stream, run, budget);
    return;
  }
  const std::int64_t frames = std::min(stream->frames, streamFrames_.load(std::memory_order_relaxed));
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
    const int count = static_cast<int>(std::min<std::int64_t>({(D / kChunk + 1) * kChunk - D, kChunk, T - D}));
    const bool stereo = stream->channels == 2;
    const int got = stream->readDisk(D, count, scratchL_.data(), stereo ? scratchR_.data() : nullptr);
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
  const std::int64_t end = std::min(stream->frames, streamFrames_.load(std::memory_order_relaxed));
  const std::int64_t want = std::min(playPos_.load(std::memory_order_acquire) + frames, end);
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

void StreamReader::read(double position, bool stereo, float& left, float& right, bool publish) {
  left = right = 0.0f;
  if (ringSize_ == 0) return;
  const auto p = static_cast<std::int64_t>(std::floor(position));
  if (publish) playPos_.store(std::max<std::int64_t>(p, 0), std::memory_order_release);
  std::int64_t lo = 0, hi = 0;
  window_(lo, hi);
  const float t = static_cast<float>(position - static_cast<double>(p));
  float l[4], r[4];
  bool all = true;
  for (int k = 0; k < 4; ++k) all = frameAt_(p - 1 + k, lo, hi, stereo, l[k], r[k]) && all;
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
    const std::int64_t need = std::min(p + marginFrames + 3, streamFrames_.load(std::memory_order_relaxed));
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
