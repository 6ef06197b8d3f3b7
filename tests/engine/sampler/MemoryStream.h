#pragma once
// Samples as a mono stream, read from memory the way io/'s reader reads a file.
#include <algorithm>
#include <memory>
#include <vector>

#include "engine/sampler/StreamSample.h"

namespace samplertest {

class MemoryFrames final : public vxnode::StreamFrameReader {
public:
  explicit MemoryFrames(const std::vector<float>& x) : x_(x) {}
  int read(std::int64_t first, int count, float* left, float* right) override {
    const int n = static_cast<int>(std::min<std::int64_t>(count, static_cast<std::int64_t>(x_.size()) - first));
    std::copy_n(x_.begin() + first, n, left);
    if (right) std::copy_n(x_.begin() + first, n, right);
    return n;
  }

private:
  std::vector<float> x_;
};

inline bool openStream(vxnode::StreamSample& st, const std::vector<float>& x, int head) {
  vxnode::StreamSource source;
  source.path = "memory";
  source.bitsPerSample = 32;
  source.formatTag = 3;
  source.rate = 48000.0;
  source.frames = static_cast<std::int64_t>(x.size());
  return st.open(source, std::make_unique<MemoryFrames>(x), head);
}

} // namespace samplertest
