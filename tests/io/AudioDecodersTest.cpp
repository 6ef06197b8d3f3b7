// The decoders against files a peer tool writes and reads (sox), and against
// damaged copies of them: decoded exactly as the peer reads them, or refused
// with a reason, never a crash.
#include "io/AudioFileReader.h"

#include "AudioFileFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using AudioDecoders = audiotest::AudioFileFixture;

// The shell returns a nonzero status when the command is missing, and the tests then skip instead
// of failing.
bool haveSox() { return std::system("sox --version >/dev/null 2>&1") == 0; }

// True only for exit status 0; the tool's messages are dropped, so a failure shows only through
// the caller's assertion.
bool run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

// A file that cannot be opened gives an empty vector, which callers catch by checking the size.
std::vector<unsigned char> slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The peer's own decode as interleaved 32-bit floats.
std::vector<float> soxFloats(const std::string& path, const std::string& raw) {
  if (!run("sox '" + path + "' -t f32 -e floating-point -b 32 '" + raw + "'")) return {};
  const auto bytes = slurp(raw);
  std::vector<float> v(bytes.size() / 4);
  // The raw output has no header and uses the machine's byte order, so the bytes can be copied
  // straight into floats.
  std::memcpy(v.data(), bytes.data(), v.size() * 4);
  return v;
}

// Decoded or refused with a reason; a decode is always well formed.
void expectSane(const std::string& path, const std::string& what) {
  // The ASSERT macros need a void function and leave only this helper, so the caller's loop goes
  // on to the next damaged copy; `what` tells which one failed.
  std::vector<float> l, r;
  double rate = 0.0;
  std::string why;
  if (vxio::readAudioFile(path.c_str(), l, r, rate, vxio::kMaxAudioFrames, &why)) {
    ASSERT_FALSE(l.empty()) << what;
    ASSERT_EQ(l.size(), r.size()) << what;
    ASSERT_GE(rate, 1000.0) << what;
    ASSERT_LE(rate, 768000.0) << what;
  } else {
    ASSERT_FALSE(why.empty()) << what;
    // A refusal must report rate 0, so a caller cannot mistake a half-read header for a result.
    ASSERT_EQ(rate, 0.0) << what;
  }
}

TEST_F(AudioDecoders, PeerWrittenFilesDecodeAsThePeerReadsThem) {
  if (!haveSox()) GTEST_SKIP() << "sox is not installed";
  const std::string source = file("source.wav");
  // A chirp with a different tone on the right, so channel swaps and byte-order slips show.
  ASSERT_TRUE(run("sox -n -r 44100 -c 2 -b 32 -e floating-point '" + source +
                  "' synth 0.2 sine 200-3000 sine 300 gain -3"));
  // The channel count is needed to split the peer's interleaved floats, and `exact` chooses
  // between comparing samples and comparing loudness.
  const struct {
    const char* name;
    const char* args;
    int channels;
    bool exact; // lossless: sample for sample
  } cases[] = {
      {"i16.wav", "-b 16 -e signed-integer", 2, true},
      {"i24.wav", "-b 24 -e signed-integer", 2, true},
      {"i32.wav", "-b 32 -e signed-integer", 2, true},
      {"f32.wav", "-b 32 -e floating-point", 2, true},
      {"m16.wav", "-b 16 -e signed-integer -c 1", 1, true},
      {"x24.wav", "-b 24 -e signed-integer -t wavpcm", 2, true},
      {"a8.aiff", "-b 8 -e signed-integer", 2, true},
      {"a16.aiff", "-b 16 -e signed-integer -c 1", 1, true},
      {"a24.aif", "-b 24 -e signed-integer", 2, true},
      {"a32.aiff", "-b 32 -e signed-integer", 2, true},
      {"c16.aifc", "-b 16 -e signed-integer", 2, true},
      {"c32.aifc", "-b 32 -e floating-point", 2, true},
      {"l16.flac", "-b 16", 2, true},
      {"l24.flac", "-b 24 -c 1", 1, true},
      {"m.mp3", "-C 192", 2, false},
  };
  for (const auto& c : cases) {
    const std::string path = file(c.name);
    ASSERT_TRUE(run("sox '" + source + "' " + c.args + " '" + path + "'")) << c.name;
    std::vector<float> l, r;
    double rate = 0.0;
    std::string why;
    ASSERT_TRUE(vxio::readAudioFile(path.c_str(), l, r, rate, vxio::kMaxAudioFrames, &why)) << c.name << ": " << why;
    EXPECT_EQ(rate, 44100.0) << c.name;
    ASSERT_EQ(l.size(), r.size()) << c.name;
    // The peer decodes the encoded file, not the source, so rounding done while writing is the
    // same on both sides and lossless formats can be compared for equality.
    const std::vector<float> peer = soxFloats(path, file("peer.raw"));
    ASSERT_FALSE(peer.empty()) << c.name;
    const std::size_t frames = peer.size() / static_cast<std::size_t>(c.channels);
    if (c.exact) {
      ASSERT_EQ(l.size(), frames) << c.name;
      for (std::size_t i = 0; i < frames; ++i) {
        // A mono file must fill both outputs, so the single peer channel is expected on the right
        // as well.
        const float pl = peer[i * c.channels], pr = c.channels == 2 ? peer[i * 2 + 1] : pl;
        ASSERT_EQ(l[i], pl) << c.name << " frame " << i;
        ASSERT_EQ(r[i], pr) << c.name << " frame " << i;
      }
    } else {
      // Lossy: the two decoders may differ in delay and rounding, not in level or length.
      EXPECT_NEAR(static_cast<double>(l.size()), static_cast<double>(frames), 2304.0) << c.name;
      double el = 0, ep = 0;
      // Both sums stop at the shorter length, so they cover the same number of frames.
      for (std::size_t i = 0; i < std::min(l.size(), frames); ++i) {
        el += static_cast<double>(l[i]) * l[i];
        ep += static_cast<double>(peer[i * 2]) * peer[i * 2];
      }
      // The energy ratio in decibels hardly moves with a small delay but shows a wrong level: half
      // the amplitude would give about -6 dB, far outside the 0.5 allowed.
      EXPECT_NEAR(10.0 * std::log10(el / ep), 0.0, 0.5) << c.name;
    }
  }
}

TEST_F(AudioDecoders, DamagedCopiesAreDecodedOrRefusedWithAReason) {
  if (!haveSox()) GTEST_SKIP() << "sox is not installed";
  for (const char* name : {"d.wav", "d.aiff", "d.aifc", "d.flac", "d.mp3"}) {
    const std::string path = file(name);
    // 0.05 seconds at 8000 Hz is only 400 frames, which keeps the many rewrites below quick.
    ASSERT_TRUE(run("sox -n -r 8000 -c 2 '" + path + "' synth 0.05 sine 440")) << name;
    const auto whole = slurp(path);
    ASSERT_GT(whole.size(), 44u);
    // The x goes in front so that the extension, which chooses the reader, stays the same.
    const std::string damaged = file(std::string("x") + name);
    // Every prefix.
    for (std::size_t n = 0; n < whole.size(); n += 1 + n / 16) {
      // The step between lengths grows: 1 below 16 bytes, 2 from 16, 11 at 160. Cuts inside the
      // headers are therefore dense and those in the sound data sparse.
      write(std::string("x") + name, std::vector<unsigned char>(whole.begin(), whole.begin() + static_cast<long>(n)));
      expectSane(damaged, std::string(name) + " prefix " + std::to_string(n));
    }
    // Every byte of the headers flipped, then bytes throughout.
    for (std::size_t i = 0; i < whole.size(); i += i < 128 ? 1 : 29) {
      // Starting from the whole file again leaves exactly one byte wrong. Past the first 128 bytes
      // only one in 29 is tried.
      auto bytes = whole;
      bytes[i] ^= 0xFF;
      write(std::string("x") + name, bytes);
      expectSane(damaged, std::string(name) + " flipped " + std::to_string(i));
    }
  }
}

TEST_F(AudioDecoders, CompressedFilesStopDecodingAtTheFrameCap) {
  if (!haveSox()) GTEST_SKIP() << "sox is not installed";
  for (const char* name : {"long.mp3", "long.flac"}) {
    const std::string path = file(name);
    ASSERT_TRUE(run("sox -n -r 48000 -c 1 '" + path + "' synth 30 sine 440")) << name;
    std::vector<float> l, r;
    double rate = 0.0;
    // Thirty seconds at 48000 Hz are 1,440,000 frames, so a cap of 48000 must end the decode after
    // one second, as a success and not as a refusal.
    ASSERT_TRUE(vxio::readAudioFile(path.c_str(), l, r, rate, 48000)) << name;
    EXPECT_EQ(l.size(), 48000u) << name;
    // Twice the cap allows for a vector that grows by doubling; a decoder that read on and then
    // trimmed would leave a much larger capacity.
    EXPECT_LE(l.capacity(), 2u * 48000u) << name << ": nothing past the cap was kept";
  }
}

} // namespace
