#pragma once
// A stand-in instrument for the editor model: a store, a playing table the
// seed reads, and a record of every commit the model makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "wavetable/editor/EditorModel.h"

namespace wtedtest {

using vxwtl::kFrameLen;
using vxwtl::kFrames;
using vxwtl::kTableSize;

class FakeHost : public vxwted::EditorHost {
public:
  vxwtl::EditStore st;
  // What the oscillator plays: 256 frames, frame f a sine of amplitude 0.5 + f / 1000.
  std::vector<float> playing;
  int commits = 0;
  int pointed = 0;
  std::vector<float> lastCommitted;
  bool ready = true;

  FakeHost() {
    playing.resize(kTableSize);
    for (int f = 0; f < kFrames; ++f)
      for (int i = 0; i < kFrameLen; ++i)
        playing[static_cast<std::size_t>(f) * kFrameLen + i] =
            (0.5f + f / 1000.0f) * std::sin(6.2831853f * static_cast<float>(i) / kFrameLen);
  }
  vxwtl::EditStore& store() override { return st; }
  bool fillPlayingFrame(int, int frame, float* dst) override {
    std::copy_n(playing.data() + static_cast<std::size_t>(frame) * kFrameLen, kFrameLen, dst);
    return ready;
  }
  bool sourceReady(int) override { return ready; }
  void commit(int osc, bool) override {
    std::lock_guard<std::mutex> lock(st.mutex);
    if (st.table[static_cast<std::size_t>(osc)].size() != kTableSize) return;
    ++commits;
    lastCommitted = st.table[static_cast<std::size_t>(osc)];
    st.committed[static_cast<std::size_t>(osc)] = true;
  }
  void pointAtEditorLive(int) override { ++pointed; }
};

inline std::vector<float> tableOf(FakeHost& h, int osc = 0) {
  std::lock_guard<std::mutex> lock(h.st.mutex);
  return h.st.table[static_cast<std::size_t>(osc)];
}

inline float* frame(std::vector<float>& t, int f) { return t.data() + static_cast<std::size_t>(f) * kFrameLen; }

// Bit-for-bit equality of two tables.
inline bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// An editor on the stand-in with a table filled cell by cell.
class TableFixture : public ::testing::Test {
protected:
  FakeHost host;
  vxwted::EditorModel ed{host};
  void setTable(const std::function<float(int f, int i)>& fn) {
    ed.lazySeed();
    std::lock_guard<std::mutex> lock(host.st.mutex);
    for (int f = 0; f < kFrames; ++f)
      for (int i = 0; i < kFrameLen; ++i) host.st.table[0][static_cast<std::size_t>(f) * kFrameLen + i] = fn(f, i);
  }
  float at(int f, int i) { return tableOf(host)[static_cast<std::size_t>(f) * kFrameLen + i]; }
};

} // namespace wtedtest
