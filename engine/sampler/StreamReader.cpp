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

void StreamReader::arm(StreamSample* stream, std::int64_t first, std::int64_t frames) {
  streamFrames_.store(frames > 0 ? frames : std::numeric_limits<std::int64_t>::max(), std::memory_order_relaxed);
  playPos_.store(std::max<std::int64_t>(first, 0), std::memory_order_relaxed);
  validStart_.store(std::max<std::int64_t>(first, 0), std::memory_order_relaxed);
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
  const std::int64_t frames = std::min(stream->frames, streamFrames_.load(std::memory_order_relaxed));
  const std::int64_t play = playPos_.load(std::memory_order_acquire);
  std::int64_t B = std::min(play + ringSize_ - kBehind, frames);
  std::int64_t T = B;
  if (B < frames) {
    const std::int64_t aligned = B / kChunk * kChunk;
    if (aligned - play >= kChunk) T = aligned;
  }
  std::int64_t budget = budgetChunks >= 1 ? static_cast<std::int64_t>(budgetChunks) * kChunk : -1;
  while (fillPos_ < T && (!run || run->load(std::memory_order_relaxed))) {
    if (resetRequest_.load(std::memory_order_acquire)) return;
    const std::int64_t D = fillPos_;
    const int count = static_cast<int>(std::min<std::int64_t>({(D / kChunk + 1) * kChunk - D, kChunk, T - D}));
    const bool stereo = stream->channels == 2;
    const int got = stream->readDisk(D, count, scratchL_.data(), stereo ? scratchR_.data() : nullptr);
    if (got <= 0) return;
    for (int k = 0; k < got; ++k) {
      const auto at = static_cast<std::size_t>((D + k) & ringMask_);
      ringL_[at] = scratchL_[static_cast<std::size_t>(k)];
      if (stereo) ringR_[at] = scratchR_[static_cast<std::size_t>(k)];
    }
    // Publish only for the request these frames were read for.
    std::int64_t expected = D;
    if (armGeneration_.load(std::memory_order_acquire) != fillGeneration_ ||
        !validEnd_.compare_exchange_strong(expected, D + got, std::memory_order_acq_rel))
      return;
    fillPos_ = D + got;
    if (got < count) return;
    if (budget >= 0 && (budget -= got) <= 0) return;
  }
}

bool StreamReader::filledAhead(std::int64_t frames) const {
  if (ringSize_ == 0) return true;
  const StreamSample* stream = requested_.load(std::memory_order_acquire);
  if (!stream) return true;
  if (resetRequest_.load(std::memory_order_acquire)) return false;
  const std::int64_t end = std::min(stream->frames, streamFrames_.load(std::memory_order_relaxed));
  const std::int64_t want = std::min(playPos_.load(std::memory_order_acquire) + frames, end);
  return validEnd_.load(std::memory_order_acquire) >= want;
}

bool StreamReader::holds(std::int64_t from, std::int64_t to) const {
  const std::int64_t end = validEnd_.load(std::memory_order_acquire);
  const std::int64_t start = std::max(validStart_.load(std::memory_order_relaxed), end - ringSize_);
  return from >= start && to <= end;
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
  const std::int64_t end = validEnd_.load(std::memory_order_acquire);
  const std::int64_t lo = std::max(validStart_.load(std::memory_order_relaxed), end - ringSize_);
  const float t = static_cast<float>(position - static_cast<double>(p));
  float l[4], r[4];
  bool all = true;
  for (int k = 0; k < 4; ++k) all = frameAt_(p - 1 + k, lo, end, stereo, l[k], r[k]) && all;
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
  const std::int64_t need = std::min(p + marginFrames + 3, streamFrames_.load(std::memory_order_relaxed));
  const bool served = p >= need || (p - 1 >= lo && end >= need);
  const double prev = lastPos_;
  lastPos_ = position;
  if (served && all) {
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
