// Wavetable files: both formats round trip, the readers refuse bad input with
// a reason (every prefix, lying sizes, huge and zero frame counts, NaN
// samples), and cycles of any length come to 2048 samples band-limited.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/dsp/Fft.h"
#include "support/TempDir.h"
#include "wavetable/CycleResample.h"
#include "wavetable/LibraryScan.h"
#include "wavetable/WtFiles.h"

namespace {

using Frame = vxnode::Wavetable::Frame;

std::span<const std::uint8_t> span(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

Frame harmonic(int h, double amp = 1.0) {
  Frame f;
  for (int i = 0; i < 2048; ++i) f[static_cast<std::size_t>(i)] = static_cast<float>(amp * std::sin(2.0 * M_PI * h * i / 2048.0));
  return f;
}

void putU32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Amplitude of harmonic h of a 2048-sample frame.
double harmonicAmp(const float* x, int h) {
  double re = 0, im = 0;
  for (int i = 0; i < 2048; ++i) {
    re += x[i] * std::cos(2.0 * M_PI * h * i / 2048.0);
    im += x[i] * std::sin(2.0 * M_PI * h * i / 2048.0);
  }
  return 2.0 * std::hypot(re, im) / 2048.0;
}

TEST(WavetableFiles, BothFormatsRoundTrip) {
  std::vector<Frame> frames{harmonic(1), harmonic(2), harmonic(3)};
  const vxwav::FrameSet wt = vxwav::readWtBytes(span(vxwav::wtBytes(frames)), 1024);
  ASSERT_TRUE(wt.ok()) << wt.error;
  ASSERT_EQ(wt.frames.size(), 3u);
  EXPECT_EQ(wt.frames[2], frames[2]);
  const std::string wav = vxwav::wtClmBytes(frames[0].data(), 3, 2048);
  const vxwav::FrameSet w = vxwav::readWavBytes(span(wav), 256, true);
  ASSERT_TRUE(w.ok()) << w.error;
  ASSERT_EQ(w.frames.size(), 3u);
  EXPECT_EQ(w.frames[1], frames[1]);
  // The layout: 38-byte "clm " text for N = 2048, no pad; 256 frames give RIFF size 2,097,234.
  std::vector<float> big(256 * 2048, 0.0f);
  const std::string full = vxwav::wtClmBytes(big.data(), 256, 2048);
  std::uint32_t riff, clmLen;
  std::memcpy(&riff, full.data() + 4, 4);
  std::memcpy(&clmLen, full.data() + 40, 4);
  EXPECT_EQ(riff, 2'097'234u);
  EXPECT_EQ(clmLen, 38u);
  EXPECT_EQ(full.substr(0, 4), "RIFF");
  EXPECT_EQ(vxwav::wtBytes(frames).substr(0, 4), "TWXV");
}

TEST(WavetableFiles, OddClmTextIsPaddedAndTheDataStillFound) {
  std::vector<float> s(7 * 3);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>(i % 7) / 7.0f;
  const std::string bytes = vxwav::wtClmBytes(s.data(), 3, 7);
  std::uint32_t riff, clmLen;
  std::memcpy(&riff, bytes.data() + 4, 4);
  std::memcpy(&clmLen, bytes.data() + 40, 4);
  EXPECT_EQ(clmLen, 35u);
  EXPECT_EQ(riff, 4u * 21u + 80u);
  EXPECT_EQ(bytes[44 + 35], '\0');
  const vxwav::FrameSet r = vxwav::readWavBytes(span(bytes), 256, true);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.frames.size(), 3u);
}

TEST(WavetableFiles, EveryPrefixOfAValidFileIsRefusedOrShorter) {
  std::vector<Frame> frames{harmonic(1), harmonic(2)};
  const std::string wt = vxwav::wtBytes(frames);
  for (std::size_t n = 0; n < wt.size(); n += (n < 64 ? 1 : 509)) {
    const vxwav::FrameSet r = vxwav::readWtBytes(span(wt.substr(0, n)), 1024);
    EXPECT_FALSE(r.ok()) << n;
    EXPECT_FALSE(r.error.empty()) << n;
  }
  const std::string wav = vxwav::wtClmBytes(frames[0].data(), 2, 2048);
  for (std::size_t n = 0; n < wav.size(); n += (n < 128 ? 1 : 509)) {
    const vxwav::FrameSet r = vxwav::readWavBytes(span(wav.substr(0, n)), 256, true);
    if (n < 90 + 2048 * 4) {
      EXPECT_FALSE(r.ok()) << n;
      EXPECT_FALSE(r.error.empty()) << n;
    } else {
      ASSERT_TRUE(r.ok()) << n;
      EXPECT_EQ(r.frames.size(), 1u) << n; // only whole frames the bytes hold
    }
  }
}

TEST(WavetableFiles, LyingAndOutOfRangeHeadersAreRefusedWithAReason) {
  std::vector<Frame> one{harmonic(1)};
  const std::string good = vxwav::wtBytes(one);
  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t value;
  } cases[] = {{"tag", 0, 0x12345678}, {"version", 4, 2}, {"zero frames", 8, 0}, {"1025 frames", 8, 1025},
               {"huge frame count", 8, 0xFFFFFFFFu}, {"more frames than bytes", 8, 1000}, {"frame size", 12, 1024}};
  for (const Case& c : cases) {
    std::string bad = good;
    putU32(bad, c.at, c.value);
    const vxwav::FrameSet r = vxwav::readWtBytes(span(bad), 1024);
    EXPECT_FALSE(r.ok()) << c.what;
    EXPECT_FALSE(r.error.empty()) << c.what;
  }
  // 1024 frames are the library's limit for ".wt"; an oscillator takes 256.
  std::vector<Frame> many(1024, harmonic(1));
  EXPECT_TRUE(vxwav::readWtBytes(span(vxwav::wtBytes(many)), 1024).ok());
  EXPECT_FALSE(vxwav::readWtBytes(span(vxwav::wtBytes(many)), 256).ok());

  // WAV: a data chunk claiming more than the file holds reads what is there;
  // a frame size out of range or missing is refused.
  std::string wav = vxwav::wtClmBytes(one[0].data(), 1, 2048);
  std::string lying = wav;
  putU32(lying, 86, 0x7FFFFFF0u);
  EXPECT_EQ(vxwav::readWavBytes(span(lying), 256, true).frames.size(), 1u);
  std::string badN = wav;
  badN.replace(47, 4, "9999");
  EXPECT_FALSE(vxwav::readWavBytes(span(badN), 256, true).ok());
  std::string noDigits = wav;
  noDigits.replace(47, 4, "xxxx");
  EXPECT_FALSE(vxwav::readWavBytes(span(noDigits), 256, true).ok());
  std::string noClm = wav;
  noClm.replace(36, 4, "junk");
  EXPECT_FALSE(vxwav::readWavBytes(span(noClm), 256, true).ok()) << "an oscillator needs the frame size";
  EXPECT_TRUE(vxwav::readWavBytes(span(noClm), 256, false).ok()) << "the library takes a single cycle";
}

TEST(WavetableFiles, NonFiniteSamplesAreRefused) {
  std::vector<Frame> frames{harmonic(1)};
  frames[0][100] = std::nanf("");
  EXPECT_FALSE(vxwav::readWtBytes(span(vxwav::wtBytes(frames)), 1024).ok());
  std::string wav = vxwav::wtClmBytes(harmonic(1).data(), 1, 2048);
  const float inf = INFINITY;
  std::memcpy(wav.data() + 90 + 40, &inf, 4);
  const vxwav::FrameSet r = vxwav::readWavBytes(span(wav), 256, true);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error.find("not numbers"), std::string::npos);
}

TEST(WavetableFiles, WavFramesOfOtherSizesAreResampledFromTheLeftChannel) {
  // 16-bit stereo, N = 1024, 4 frames: the left channel holds harmonic 3, the right noise.
  const int n = 1024, frames = 4;
  std::string s = "RIFF";
  auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i))); };
  auto u16 = [&](std::uint16_t v) { s.push_back(static_cast<char>(v)); s.push_back(static_cast<char>(v >> 8)); };
  u32(0);
  s += "WAVEfmt ";
  u32(16); u16(1); u16(2); u32(44100); u32(44100 * 4); u16(4); u16(16);
  const std::string text = "<!>1024 01000000 x";
  s += "clm "; u32(static_cast<std::uint32_t>(text.size())); s += text;
  s += "data"; u32(static_cast<std::uint32_t>(n * frames * 4));
  for (int i = 0; i < n * frames; ++i) {
    u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(16000 * std::sin(2 * M_PI * 3 * (i % n) / n))));
    u16(static_cast<std::uint16_t>((i * 7919) & 0x7FFF));
  }
  const vxwav::FrameSet r = vxwav::readWavBytes(span(s), 256, true);
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.frames.size(), 4u);
  EXPECT_NEAR(harmonicAmp(r.frames[3].data(), 3), 16000.0 / 32768.0, 1e-3);
  EXPECT_LT(harmonicAmp(r.frames[3].data(), 5), 1e-4);
  // 300 frames of 2048 are cut to the library's 256.
  std::vector<float> many(300 * 2048, 0.1f);
  EXPECT_EQ(vxwav::readWavBytes(span(vxwav::wtClmBytes(many.data(), 300, 2048)), 256, true).frames.size(), 256u);
}

// A wavetable WAV of more than two channels gives the frames of its first,
// and the library lists it.
TEST(WavetableFiles, AWavOfFourChannelsGivesItsFirstChannel) {
  const int n = 256, frames = 2, channels = 4;
  std::string s = "RIFF";
  auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i))); };
  auto u16 = [&](std::uint16_t v) { s.push_back(static_cast<char>(v)); s.push_back(static_cast<char>(v >> 8)); };
  u32(0);
  s += "WAVEfmt ";
  u32(16); u16(1); u16(channels); u32(48000); u32(48000 * 2 * channels); u16(2 * channels); u16(16);
  const std::string text = "<!>256 01000000 x";
  s += "clm "; u32(static_cast<std::uint32_t>(text.size())); s += text; s.push_back('\0');
  s += "data"; u32(static_cast<std::uint32_t>(n * frames * 2 * channels));
  for (int i = 0; i < n * frames; ++i) {
    u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(16000 * std::sin(2 * M_PI * 2 * (i % n) / n))));
    for (int c = 1; c < channels; ++c) u16(static_cast<std::uint16_t>((i * 7919 * c) & 0x7FFF));
  }
  const vxwav::FrameSet r = vxwav::readWavBytes(span(s), 256, true);
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.frames.size(), 2u);
  EXPECT_NEAR(harmonicAmp(r.frames[1].data(), 2), 16000.0 / 32768.0, 1e-3);
  EXPECT_LT(harmonicAmp(r.frames[1].data(), 7), 1e-4) << "no other channel mixed in";
  // The library's scan lists such a file too.
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/Quad.wav";
  std::ofstream(path, std::ios::binary) << s;
  EXPECT_TRUE(vxwt::wavHeaderAccepted(path));
  // Compressed data (format tag 2) stays refused, and is not listed.
  std::string adpcm = s;
  adpcm[20] = 2;
  EXPECT_FALSE(vxwav::readWavBytes(span(adpcm), 256, true).ok());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << adpcm;
  EXPECT_FALSE(vxwt::wavHeaderAccepted(path));
}

TEST(WavetableFiles, CyclesOfAnyLengthKeepTheirHarmonicsBelowTheLimit) {
  struct Case {
    int n;
    int inside, outside; // a harmonic kept and one dropped
  } cases[] = {{4096, 1023, 1500}, {512, 255, -1}, {3000, 100, 1400}, {600, 50, -1}};
  for (const Case& c : cases) {
    std::vector<float> cyc(static_cast<std::size_t>(c.n));
    for (int i = 0; i < c.n; ++i) {
      double v = 0.5 * std::sin(2 * M_PI * c.inside * i / c.n);
      if (c.outside > 0) v += 0.3 * std::sin(2 * M_PI * c.outside * i / c.n);
      cyc[static_cast<std::size_t>(i)] = static_cast<float>(v);
    }
    float out[2048];
    vxcycle::resampleCycleToSize(cyc.data(), c.n, out);
    EXPECT_NEAR(harmonicAmp(out, c.inside), 0.5, c.n == 600 || c.n == 3000 ? 0.02 : 1e-3) << c.n;
    double rest = 0;
    for (int h = 1; h < 1024; ++h)
      if (h != c.inside) rest = std::max(rest, harmonicAmp(out, h));
    EXPECT_LT(rest, c.n == 3000 ? 0.02 : 1e-3) << c.n << ": nothing above the limit folds back";
  }
  float out[2048];
  vxcycle::resampleCycleToSize(nullptr, 0, out);
  EXPECT_EQ(out[7], 0.0f);
}

// The spectral resampler keeps DC and the harmonics below min(n/2, 1024),
// and the Nyquist term only at 2048, where it gives the cycle back as it was.
TEST(WavetableFiles, SpectralResamplingKeepsNyquistOnlyAtTheFrameSize) {
  struct Case {
    int n, kept, dropped; // a harmonic kept and one dropped (-1: none)
  } cases[] = {{2048, 1023, -1}, {512, 255, -1}, {4096, 1023, 1500}, {4, 1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    std::vector<float> cyc(static_cast<std::size_t>(c.n));
    for (int i = 0; i < c.n; ++i) {
      double v = 0.1 + 0.5 * std::sin(2 * M_PI * c.kept * i / c.n) + 0.2 * ((i & 1) ? -1.0 : 1.0);
      if (c.dropped > 0) v += 0.3 * std::sin(2 * M_PI * c.dropped * i / c.n);
      cyc[static_cast<std::size_t>(i)] = static_cast<float>(v);
    }
    float out[2048];
    vxcycle::resampleToKS(cyc.data(), c.n, out);
    double mean = 0, nyquist = 0;
    for (int i = 0; i < 2048; ++i) {
      mean += out[i] / 2048.0;
      nyquist += ((i & 1) ? -out[i] : out[i]) / 2048.0;
    }
    EXPECT_NEAR(mean, 0.1, 1e-4);
    EXPECT_NEAR(harmonicAmp(out, c.kept), 0.5, 1e-3);
    if (c.n == 2048) {
      EXPECT_NEAR(nyquist, 0.2, 1e-4);
      for (int i = 0; i < 2048; i += 97) EXPECT_NEAR(out[i], cyc[static_cast<std::size_t>(i)], 1e-4) << i;
    } else {
      // The input's Nyquist term would land on harmonic n/2 of the frame.
      EXPECT_LT(harmonicAmp(out, std::min(c.n / 2, 1024)), 1e-4);
      EXPECT_LT(std::abs(nyquist), 1e-4);
    }
    if (c.dropped > 0) {
      EXPECT_LT(harmonicAmp(out, c.dropped), 1e-4);
    }
  }
  // Only powers of two of at least 4 are taken; anything else is silence.
  const std::vector<float> ones(600, 1.0f);
  for (int n : {2, 3, 600}) {
    float out[2048];
    out[5] = 9.0f;
    vxcycle::resampleToKS(ones.data(), n, out);
    EXPECT_EQ(out[5], 0.0f) << n;
  }
  // A cycle of one sample is no cycle: silence, not its value held.
  float out[2048];
  out[5] = 9.0f;
  vxcycle::resampleCycleToSize(ones.data(), 1, out);
  EXPECT_EQ(out[5], 0.0f);
}

// The quick test asks only for a "clm " chunk ahead of the data, within the
// first 64 chunks; what the library reads of the same files follows.
TEST(WavetableFiles, OnlyAClmChunkBeforeTheDataMakesAWavetable) {
  testsupport::TempDir dir;
  const auto withChunks = [](int junk, bool clmFirst, int samples) {
    std::string s = "RIFF";
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i))); };
    auto u16 = [&](std::uint16_t v) { s.push_back(static_cast<char>(v)); s.push_back(static_cast<char>(v >> 8)); };
    u32(0);
    s += "WAVEfmt ";
    u32(16); u16(1); u16(1); u32(44100); u32(88200); u16(2); u16(16);
    for (int j = 0; j < junk; ++j) { s += "junk"; u32(1); s += "x"; s.push_back('\0'); }
    const std::string clm = "<!>300 01000000 x";
    const auto putClm = [&] { s += "clm "; u32(static_cast<std::uint32_t>(clm.size())); s += clm; s.push_back('\0'); };
    if (clmFirst) putClm();
    s += "data"; u32(static_cast<std::uint32_t>(samples * 2));
    for (int i = 0; i < samples; ++i) u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * i / 300.0))));
    if (!clmFirst) putClm();
    return s;
  };
  struct Case {
    const char* what;
    std::string bytes;
    bool wavetable;
    std::size_t libraryFrames; // what the library reads (0: refused)
  } cases[] = {
      // The "fmt " chunk counts among the 64: 62 more chunks put "clm " 64th.
      {"clm first", withChunks(0, true, 900), true, 3},
      {"clm as the 64th chunk", withChunks(62, true, 900), true, 3},
      // The reader itself walks on: it finds the frame size there.
      {"clm as the 65th chunk", withChunks(63, true, 600), false, 2},
      {"clm after the data", withChunks(0, false, 600), false, 1},
      {"no clm, too long for one cycle", withChunks(0, false, 9000), false, 0},
      {"not RIFF", "RIFX" + withChunks(0, true, 900).substr(4), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.path() + "/t.wav";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(vxwav::wavFileIsWavetable(path), c.wavetable);
    std::string why;
    const auto table = vxwav::loadTableFile(path, &why);
    EXPECT_EQ(table ? static_cast<std::size_t>(table->frameCount) : 0u, c.libraryFrames) << why;
  }
}

// The chunk walk takes the sub-format of an extensible "fmt " chunk as its
// tag, reads 32-bit integers at full scale, and a later "clm " chunk without
// "<!>" keeps the frame size an earlier one gave.
TEST(WavetableFiles, ExtensibleFormatsIntegerWidthsAndRepeatedClmChunks) {
  const auto wav = [](std::uint16_t tag, std::uint16_t bits, std::uint16_t sub, const std::string& chunks,
                      const std::string& data) {
    std::string s = "RIFF";
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i))); };
    auto u16 = [&](std::uint16_t v) { s.push_back(static_cast<char>(v)); s.push_back(static_cast<char>(v >> 8)); };
    u32(0);
    s += "WAVEfmt ";
    const bool ext = tag == 0xFFFE;
    u32(ext ? 40 : 16); u16(tag); u16(1); u32(48000); u32(48000u * bits / 8); u16(bits / 8); u16(bits);
    if (ext) {
      u16(22); u16(bits); u32(4); u16(sub);
      s += std::string(14, 'k');
    }
    s += chunks;
    s += "data"; u32(static_cast<std::uint32_t>(data.size()));
    return s + data;
  };
  const auto clm = [](const std::string& text) {
    std::string s = "clm ";
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(text.size() >> (8 * i)));
    s += text;
    if (text.size() & 1) s.push_back('\0');
    return s;
  };
  // Four samples of a 4-sample cycle: 0.5, -0.25, 1 (as far as the width goes), 0.
  std::string f32, i32, i24, i8;
  for (float v : {0.5f, -0.25f, 1.0f, 0.0f}) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i) f32.push_back(static_cast<char>(bits >> (8 * i)));
  }
  for (std::int64_t v : {1LL << 30, -(1LL << 29), (1LL << 31) - 1, 0LL})
    for (int i = 0; i < 4; ++i) i32.push_back(static_cast<char>(static_cast<std::uint64_t>(v) >> (8 * i)));
  for (std::int32_t v : {1 << 22, -(1 << 21), (1 << 23) - 1, 0})
    for (int i = 0; i < 3; ++i) i24.push_back(static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * i)));
  for (int v : {192, 96, 255, 128}) i8.push_back(static_cast<char>(v));
  const std::string n4 = clm("<!>4 x");
  struct Case {
    const char* what;
    std::string bytes;
    float third; // the full-scale sample
  } cases[] = {
      {"extensible float", wav(0xFFFE, 32, 3, n4, f32), 1.0f},
      {"extensible 32-bit integer", wav(0xFFFE, 32, 1, n4, i32), 2147483647.0f / 2147483648.0f},
      {"32-bit integer", wav(1, 32, 0, n4, i32), 2147483647.0f / 2147483648.0f},
      {"24-bit integer", wav(1, 24, 0, n4, i24), 8388607.0f / 8388608.0f},
      {"8-bit offset binary", wav(1, 8, 0, n4, i8), 127.0f / 128.0f},
      {"a later clm without <!> keeps N", wav(3, 32, 0, n4 + clm("no size here"), f32), 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const vxwav::FrameSet r = vxwav::readWavBytes(span(c.bytes), 256, true);
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.frames.size(), 1u);
    // A 4-sample cycle is brought to 2048 through the spectrum: the samples
    // stand at every 512th point, less the Nyquist term, which is dropped.
    const float nyq = (0.5f + 0.25f + c.third - 0.0f) / 4.0f;
    EXPECT_NEAR(r.frames[0][0], 0.5f - nyq, 1e-4);
    EXPECT_NEAR(r.frames[0][512], -0.25f + nyq, 1e-4);
    EXPECT_NEAR(r.frames[0][1024], c.third - nyq, 1e-4);
  }
  // Without any "<!>", a "clm " chunk gives no frame size and the file is refused.
  EXPECT_FALSE(vxwav::readWavBytes(span(wav(3, 32, 0, clm("no size here"), f32)), 256, true).ok());
}

TEST(WavetableFiles, FilesLoadIntoTablesAndWriteWhole) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/T.WAV";
  std::vector<Frame> frames{harmonic(2), harmonic(4)};
  std::string why;
  ASSERT_TRUE(vxwav::writeWtClm(path, frames[0].data(), 2, 2048, &why)) << why;
  EXPECT_TRUE(vxwav::wavFileIsWavetable(path));
  auto table = vxwav::loadTableFile(path, &why);
  ASSERT_TRUE(table) << why;
  EXPECT_EQ(table->frameCount, 2);
  // A name without extension is read as ".wt".
  const std::string bare = dir.path() + "/table";
  std::ofstream(bare, std::ios::binary) << vxwav::wtBytes(frames);
  EXPECT_TRUE(vxwav::loadTableFile(bare));
  EXPECT_FALSE(vxwav::loadTableFile(dir.path() + "/absent.wt", &why));
  EXPECT_FALSE(why.empty());
  // A refused write leaves the old file whole.
  EXPECT_FALSE(vxwav::writeWtClm(path, frames[0].data(), 0, 2048, &why));
  EXPECT_FALSE(vxwav::writeWtClm(path, frames[0].data(), 1, 9000, &why));
  EXPECT_TRUE(vxwav::loadTableFile(path));
}

} // namespace
