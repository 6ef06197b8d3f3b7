#include "io/WavWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "framework/plugin/SaveFile.h"

namespace vxwav {

namespace {

constexpr double kMinRate = 1000.0;
constexpr std::uint64_t kMaxDataBytes = 4'294'967'040ull;
constexpr float kScale16 = 32767.0f, kScale24 = 8388607.0f;

void put(std::string& s, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

} // namespace

std::string wavRangeBytes(const std::vector<float>& left, const std::vector<float>& right, long long first,
                          long long last, int headerRate, int bits, bool reverse) {
  if (headerRate < kMinRate) return {};
  last = std::min<long long>(last, static_cast<long long>(left.size()));
  first = std::max<long long>(first, 0);
  if (last - first <= 0) return {};
  const auto frames = static_cast<std::uint64_t>(last - first);
  if (bits != 16 && bits != 24 && bits != 32) bits = 24;
  const bool stereo = !right.empty() && static_cast<long long>(right.size()) >= last;
  const unsigned channels = stereo ? 2u : 1u;
  const unsigned bytes = static_cast<unsigned>(bits / 8);
  const std::uint64_t dataBytes = bytes * frames * channels;
  if (dataBytes > kMaxDataBytes) return {};
  std::string s;
  s.reserve(static_cast<std::size_t>(dataBytes) + 44);
  s += "RIFF";
  put(s, static_cast<std::uint32_t>(dataBytes + 36), 4);
  s += "WAVEfmt ";
  put(s, 16, 4);
  put(s, bits == 32 ? 3 : 1, 2);
  put(s, channels, 2);
  put(s, static_cast<std::uint32_t>(headerRate), 4);
  put(s, static_cast<std::uint32_t>(headerRate) * bytes * channels, 4);
  put(s, bytes * channels, 2);
  put(s, static_cast<std::uint32_t>(bits), 2);
  s += "data";
  put(s, static_cast<std::uint32_t>(dataBytes), 4);
  auto sample = [&](float x) {
    if (!std::isfinite(x)) x = 0.0f;
    if (bits == 32) {
      std::uint32_t u;
      std::memcpy(&u, &x, 4);
      put(s, u, 4);
    } else {
      const float c = std::clamp(x, -1.0f, 1.0f);
      const auto v = static_cast<std::int32_t>(std::lround(c * (bits == 16 ? kScale16 : kScale24)));
      put(s, static_cast<std::uint32_t>(v), static_cast<int>(bytes));
    }
  };
  for (std::uint64_t k = 0; k < frames; ++k) {
    const auto i = static_cast<std::size_t>(reverse ? last - 1 - static_cast<long long>(k) : first + static_cast<long long>(k));
    sample(left[i]);
    if (stereo) sample(right[i]);
  }
  return s;
}

bool writeRange(const std::string& path, const std::vector<float>& left, const std::vector<float>& right, long long first,
                long long last, double rate, int bits, bool reverse, std::string* why) {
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
