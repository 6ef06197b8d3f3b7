#pragma once
// Small WAV files and tones written by tests.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

// The body of a "smpl" chunk: a unity note and, when loopEnd >= 0, one
// forward loop over the inclusive frames [loopStart, loopEnd].
inline std::string smplChunkBody(int root, int loopStart = -1, int loopEnd = -1) {
  std::string b;
  auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i))); };
  const bool loop = loopEnd >= 0;
  for (int i = 0; i < 3; ++i) u32(0);
  u32(static_cast<std::uint32_t>(root < 0 ? 60 : root));
  u32(0); u32(0); u32(0);
  u32(loop ? 1 : 0);
  u32(0);
  if (loop) {
    u32(0); u32(0);
    u32(static_cast<std::uint32_t>(loopStart)); u32(static_cast<std::uint32_t>(loopEnd));
    u32(0); u32(0);
  }
  return b;
}

// A 32-bit float WAV, mono or stereo, with an optional "smpl" root note and loop.
inline std::string writeWav(const std::string& path, const std::vector<float>& left, const std::vector<float>& right = {},
                     int root = -1, int rate = 48000, int loopStart = -1, int loopEnd = -1) {
  const int ch = right.empty() ? 1 : 2;
  std::string b = "RIFF....WAVEfmt ";
  auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i))); };
  auto u16 = [&](std::uint16_t v) { b.push_back(static_cast<char>(v)); b.push_back(static_cast<char>(v >> 8)); };
  auto f32 = [&](float v) { std::uint32_t u; std::memcpy(&u, &v, 4); u32(u); };
  u32(16); u16(3); u16(static_cast<std::uint16_t>(ch)); u32(static_cast<std::uint32_t>(rate));
  u32(static_cast<std::uint32_t>(rate * 4 * ch)); u16(static_cast<std::uint16_t>(4 * ch)); u16(32);
  if (root >= 0 || loopEnd >= 0) {
    const std::string smpl = smplChunkBody(root, loopStart, loopEnd);
    b += "smpl";
    u32(static_cast<std::uint32_t>(smpl.size()));
    b += smpl;
  }
  b += "data";
  u32(static_cast<std::uint32_t>(left.size() * 4 * ch));
  for (std::size_t i = 0; i < left.size(); ++i) {
    f32(left[i]);
    if (ch == 2) f32(right[i]);
  }
  const std::uint32_t riff = static_cast<std::uint32_t>(b.size() - 8);
  std::memcpy(b.data() + 4, &riff, 4);
  std::ofstream(path, std::ios::binary) << b;
  return path;
}

// n samples of a sine of amplitude amp.
inline std::vector<float> sine(double hz, double rate, std::size_t n, double amp) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i)
    x[i] = static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  return x;
}

} // namespace testsupport
