#pragma once
// The input a duplex stream received ahead of the output's request, held
// until the callback takes it: sized once at open, then written and read on
// the serving thread without allocating. When the input runs ahead by more
// than the ring holds, only the newest samples are kept, so the callback
// hears what came last rather than input growing ever later.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace iplug {

class InputRing {
public:
  // Room for `capacity` samples, empty.
  void Reset(std::size_t capacity) {
    mData.assign(capacity, 0.0f);
    mRead = mFill = 0;
  }
  // Empty again, keeping its room.
  void Clear() { mRead = mFill = 0; }
  std::size_t Capacity() const { return mData.size(); }
  std::size_t Fill() const { return mFill; }

  // Appends samples after those held; src null is a hole in the input, kept
  // as silence.
  void Push(const float* src, std::size_t samples) {
    const std::size_t cap = mData.size();
    if (cap == 0) return;
    if (samples > cap) {
      if (src) src += samples - cap;
      samples = cap;
    }
    const std::size_t over = mFill + samples > cap ? mFill + samples - cap : 0;
    mRead = (mRead + over) % cap;
    mFill -= over;
    std::size_t at = (mRead + mFill) % cap;
    for (std::size_t done = 0; done < samples;) {
      const std::size_t run = std::min(samples - done, cap - at);
      if (src)
        std::memcpy(&mData[at], src + done, run * sizeof(float));
      else
        std::fill_n(&mData[at], run, 0.0f);
      done += run;
      at = (at + run) % cap;
    }
    mFill += samples;
  }

  // The oldest frames x channels samples into out, frame after frame or
  // (planar) one channel after the other, taken from the ring; those that
  // have not come yet read as silence after them.
  void PopFrames(double* out, std::size_t frames, unsigned channels, bool planar) {
    const std::size_t have = std::min(mFill, frames * channels), cap = mData.size();
    for (std::size_t i = 0, f = 0; f < frames; ++f)
      for (unsigned c = 0; c < channels; ++c, ++i) {
        float v = 0.0f;
        if (i < have) {
          v = mData[mRead];
          if (++mRead == cap) mRead = 0;
        }
        out[planar ? c * frames + f : i] = v;
      }
    mFill -= have;
  }

private:
  std::vector<float> mData;
  std::size_t mRead = 0, mFill = 0;
};

} // namespace iplug
