// Root notes of loose audio files: the sampler chunk, the pitch estimate and
// the spread of several roots over the keyboard.
#include "io/SampleRoot.h"

#include "AudioFileFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

namespace {

using audiotest::putLe;
using audiotest::putTag;
using SampleRoot = audiotest::AudioFileFixture;

// Builds a sampler chunk with a body of exactly size bytes. Values that lie beyond the body are
// left out, so 36 bytes hold the unity note but no loop, and 12 bytes not even the note.
std::vector<unsigned char> smplChunk(std::uint32_t size, std::uint32_t unity, std::uint32_t loops = 0,
                                     std::uint32_t start = 0, std::uint32_t end = 0) {
  std::vector<unsigned char> b;
  putTag(b, "smpl");
  putLe(b, size, 4);
  std::vector<unsigned char> body(size, 0);
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4 && at + i < body.size(); ++i) body[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  put(12, unity);
  put(28, loops);
  put(44, start);
  put(48, end);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

std::vector<float> sine(double hz, double rate, int frames) {
  std::vector<float> v(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) v[static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * i / rate));
  return v;
}

TEST_F(SampleRoot, TheSamplerChunkGivesTheUnityNoteAndFirstLoop) {
  const std::vector<unsigned char> data = {0, 0, 0, 0};
  // A note of 200 lies above the MIDI range and counts as none. A loop is dropped when the loop
  // count is 0 or its end comes before its start, but the unity note of the same chunk still
  // stands.
  const struct {
    const char* name;
    std::vector<unsigned char> before, after;
    int note;
    std::int64_t loopStart, loopEnd;
  } cases[] = {
      {"before.wav", smplChunk(60, 72, 1, 1000, 2000), {}, 72, 1000, 2000},
      {"after.wav", {}, smplChunk(36, 48), 48, -1, -1},
      {"high.wav", smplChunk(36, 200), {}, -1, -1, -1},
      {"short.wav", smplChunk(12, 72), {}, -1, -1, -1},
      {"noloop.wav", smplChunk(60, 60, 0, 1000, 2000), {}, 60, -1, -1},
      {"backwards.wav", smplChunk(60, 60, 1, 2000, 1000), {}, 60, -1, -1},
      {"none.wav", {}, {}, -1, -1, -1},
  };
  for (const auto& c : cases) {
    // The 4 matches the size of data, so a chunk appended behind it lies where the next chunk is
    // expected.
    auto b = audiotest::wavHeader(1, 1, 16, 44100, 4, c.before);
    b.insert(b.end(), data.begin(), data.end());
    b.insert(b.end(), c.after.begin(), c.after.end());
    write(c.name, b);
    // A new struct for each file, so a loop read from one cannot pass for the next one's.
    vxio::WavSamplerChunk s;
    vxio::readWavSamplerChunk(file(c.name), s);
    EXPECT_EQ(vxio::wavSmplRootNote(file(c.name)), c.note) << c.name;
    EXPECT_EQ(s.loopStart, c.loopStart) << c.name;
    EXPECT_EQ(s.loopEnd, c.loopEnd) << c.name;
  }
  // No path and no file give the same -1 as a file without a sampler chunk.
  EXPECT_EQ(vxio::wavSmplRootNote(""), -1);
  EXPECT_EQ(vxio::wavSmplRootNote(file("missing.wav")), -1);
}

TEST(SampleRootEstimate, FindsThePitchOfATone) {
  const double rate = 44100.0;
  // The notes follow 69 + 12 * log2(hz / 440), rounded: 110 Hz is two octaves under 440, so 69 -
  // 24 = 45.
  const struct {
    double hz;
    int note;
  } tones[] = {{440.0, 69}, {261.63, 60}, {110.0, 45}, {1046.5, 84}};
  for (const auto& t : tones) {
    const auto s = sine(t.hz, rate, 44100);
    EXPECT_EQ(vxio::estimateRootMidiAutocorr(s.data(), nullptr, 44100, rate), t.note) << t.hz;
    // The same tone on both sides must give the same note as the left side alone.
    EXPECT_EQ(vxio::estimateRootMidiAutocorr(s.data(), s.data(), 44100, rate), t.note) << t.hz;
  }
  // High notes at a low rate, whose period falls between two samples far
  // from either: the peak between the lags decides the note.
  for (const auto& t : {std::pair{1108.73, 85}, std::pair{1174.66, 86}, std::pair{1396.91, 89}}) {
    // At 16000 Hz a tone of 1108.73 Hz has a period of about 14.43 samples. The nearest whole lag,
    // 14, would mean 1142.9 Hz, which is note 85.52 and rounds to 86 instead of 85.
    const auto s = sine(t.first, 16000.0, 16000);
    EXPECT_EQ(vxio::estimateRootMidiAutocorr(s.data(), nullptr, 16000, 16000.0), t.second) << t.first;
  }
  const auto s = sine(440.0, rate, 44100);
  // This tone is recognised above with 44100 frames at 44100 Hz, so these two refusals come from
  // the frame count and the rate alone.
  EXPECT_EQ(vxio::estimateRootMidiAutocorr(s.data(), nullptr, 4095, rate), -1) << "too short";
  EXPECT_EQ(vxio::estimateRootMidiAutocorr(s.data(), nullptr, 44100, 7999.0), -1) << "too slow";
  const std::vector<float> silent(44100, 0.0f);
  EXPECT_EQ(vxio::estimateRootMidiAutocorr(silent.data(), nullptr, 44100, rate), -1);
  EXPECT_EQ(vxio::estimateRootMidiAutocorr(nullptr, nullptr, 44100, rate), -1);
}

TEST(SampleRootEstimate, AbsurdRatesGiveNoEstimateAndReturnAtOnce) {
  // A header's rate of 1e9 or infinity once made the window and lag search
  // run for minutes under the load lock.
  const auto s = sine(440.0, 44100.0, 1 << 20);
  // Started after the long buffer is built, so only the four estimates are timed.
  const auto t0 = std::chrono::steady_clock::now();
  for (const double rate : {1e9, std::numeric_limits<double>::infinity(), std::nan(""), 192001.0})
    EXPECT_EQ(vxio::estimateRootMidiAutocorr(s.data(), nullptr, 1 << 20, rate), -1) << rate;
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  const auto hi = sine(440.0, 192000.0, 192000);
  EXPECT_EQ(vxio::estimateRootMidiAutocorr(hi.data(), nullptr, 192000, 192000.0), 69) << "the top rate still counts";
}

// Neighbouring roots meet halfway, and the outer spans run on to keys 0 and 127. When the halfway
// point is a key, both spans include it: 48 and 60 share 54. Otherwise it is rounded down for the
// lower root and up for the upper: 48 and 61 meet at 54.5, giving 54 and 55. Equal roots share
// their own key.
TEST(SampleRootSpread, RootsShareTheKeysBetweenThem) {
  using Spans = std::vector<std::pair<int, int>>;
  const struct {
    std::vector<int> roots;
    Spans spans;
  } cases[] = {
      {{48, 60, 72}, {{0, 54}, {54, 66}, {66, 127}}},
      {{48, 61}, {{0, 54}, {55, 127}}},
      {{60, 60}, {{0, 60}, {60, 127}}},
      {{60}, {{0, 127}}},
      {{0, 127}, {{0, 63}, {64, 127}}},
  };
  for (const auto& c : cases) {
    const auto got = vxio::spreadRoots(c.roots);
    Spans spans;
    // Reduced to pairs of lowest and highest key, so that whole lists can be compared at once.
    for (const auto& s : got) spans.emplace_back(s.lo, s.hi);
    EXPECT_EQ(spans, c.spans);
  }
}

} // namespace
