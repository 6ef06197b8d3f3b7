#pragma once
// Samples as a mono or stereo stream, read from memory the way io/'s reader
// reads a file.
#include <algorithm>
#include <memory>
#include <vector>

#include "engine/sampler/StreamSample.h"

namespace samplertest {

class MemoryFrames final : public vxnode::StreamFrameReader {
public:
  explicit MemoryFrames(const std::vector<float>& x, const std::vector<float>& right = {}) : x_(x), right_(right) {}
  int read(std::int64_t first, int count, float* left, float* right) override {
    const int n = static_cast<int>(std::min<std::int64_t>(count, static_cast<std::int64_t>(x_.size()) - first));
    std::copy_n(x_.begin() + first, n, left);
    if (right) std::copy_n((right_.empty() ? x_ : right_).begin() + first, n, right);
    return n;
  }

private:
  std::vector<float> x_, right_;
};

// A stream of `x`, stereo with `right` as its second channel when given.
inline bool openStream(vxnode::StreamSample& st, const std::vector<float>& x, int head,
                       const std::vector<float>& right = {}) {
  vxnode::StreamSource source;
  source.path = "memory";
  source.channels = right.empty() ? 1 : 2;
  source.bitsPerSample = 32;
  source.formatTag = 3;
  source.rate = 48000.0;
  source.frames = static_cast<std::int64_t>(x.size());
  return st.open(source, std::make_unique<MemoryFrames>(x, right), head);
}

} // namespace samplertest
