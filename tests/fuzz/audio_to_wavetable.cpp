// Sound to wavetable in every mode on arbitrary sound: byte 0 picks the mode
// and the channels, bytes 1-2 the rate, the rest are 16-bit samples. At most
// 256 frames come out, every sample a number.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "wavetable/AudioToWavetable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int mode = data[0] % 3;
  const bool stereo = (data[0] & 4) != 0;
  const double rate = 8000.0 + (data[1] | data[2] << 8) * 3.0;
  std::vector<float> left, right;
  for (std::size_t i = 3; i + 1 < size; i += 2) {
    std::int16_t s = 0;
    std::memcpy(&s, data + i, 2);
    (stereo && (i / 2) % 2 ? right : left).push_back(static_cast<float>(s) / 32768.0f);
  }
  if (stereo) right.resize(left.size());
  float hz = 0.0f;
  const vxs2wt::Frames frames = vxs2wt::convertAudio(left, right, rate, mode, hz);
  if (frames.size() > static_cast<std::size_t>(vxs2wt::kMaxFrames) || !std::isfinite(hz)) __builtin_trap();
  for (const auto& f : frames)
    for (float v : f)
      if (!std::isfinite(v)) __builtin_trap();
  return 0;
}
