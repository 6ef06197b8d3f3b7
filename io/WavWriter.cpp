/*
 * Builds a complete WAV file in memory from a range of float samples and saves it in one step. The
 * range is clamped, the channel count and data size are settled, and then the header and the
 * interleaved samples are appended to one string. An empty string is the builder's sole failure
 * signal, which the file-writing function turns into a reason.
 */
#include "io/WavWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "framework/plugin/SaveFile.h"
#include "io/RiffWave.h"

namespace vxwav {

namespace {

constexpr double kMinRate = 1000.0;
// This is 256 below 2^32, so the data size fits its 32-bit field and the RIFF size still has room
// for the header.
constexpr std::uint64_t kMaxDataBytes = 4'294'967'040ull;

} // namespace

std::string wavRangeBytes(const std::vector<float>& left, const std::vector<float>& right, long long first,
                          long long last, int headerRate, int bits, bool reverse) {
  if (headerRate < kMinRate) return {};
  // Clamping comes before the subtraction, so a range wholly outside the channel ends up with no
  // frames: 50 to 90 of 40 samples becomes 50 to 40.
  last = std::min<long long>(last, static_cast<long long>(left.size()));
  first = std::max<long long>(first, 0);
  if (last - first <= 0) return {};
  const auto frames = static_cast<std::uint64_t>(last - first);
  if (bits != 16 && bits != 24 && bits != 32) bits = 24;
  // Tested against the clamped end, so right[i] stays in range for each frame written; a shorter
  // right channel is left out and the file is mono.
  const bool stereo = !right.empty() && static_cast<long long>(right.size()) >= last;
  const unsigned channels = stereo ? 2u : 1u;
  const unsigned bytes = static_cast<unsigned>(bits / 8);
  // The 64-bit frame count widens the product, so the limit is checked before the size is narrowed
  // for the header.
  const std::uint64_t dataBytes = bytes * frames * channels;
  if (dataBytes > kMaxDataBytes) return {};
  std::string s = vxio::waveHeader(static_cast<int>(channels), static_cast<std::uint32_t>(headerRate), bits,
                                   static_cast<std::uint32_t>(dataBytes));
  const auto sample = [&](float x) { vxio::appendPcmSample(s, x, bits); };
  for (std::uint64_t k = 0; k < frames; ++k) {
    // For frames 10 to 13 (end excluded) the reversed order reads 12, 11, 10.
    const auto i = static_cast<std::size_t>(reverse ? last - 1 - static_cast<long long>(k) : first + static_cast<long long>(k));
    sample(left[i]);
    if (stereo) sample(right[i]);
  }
  return s;
}

bool writeRange(const std::string& path, const std::vector<float>& left, const std::vector<float>& right, long long first,
                long long last, double rate, int bits, bool reverse, std::string* why) {
  // Written as a negation so that a NaN rate is refused too.
  if (!(rate >= kMinRate)) {
    if (why) *why = "unsupported sample rate";
    return false;
  }
  const std::string bytes =
      wavRangeBytes(left, right, first, last, static_cast<int>(std::lround(std::min(rate, 4.0e9))), bits, reverse);
  if (bytes.empty()) {
    if (why) *why = "nothing to write";
    return false;
  }
  std::string error;
  if (iplug::SaveFileAtomically(path, bytes, error)) return true;
  if (why) *why = error;
  return false;
}

} // namespace vxwav
