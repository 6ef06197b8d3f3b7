// Streaming WAV files: the header rules, range reads through the file's
// reader, and the refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/sampler/StreamSample.h"
#include "io/StreamSource.h"

namespace {

using vxnode::StreamSample;

void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void tag(std::vector<std::uint8_t>& b, const char* t) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(t[i]));
}

// A WAV file of 16-bit frames (or another layout when asked), with the data
// chunk claiming `claimFrames` frames.
std::vector<std::uint8_t> wav(int channels, int bits, int format, const std::vector<std::int16_t>& samples,
                              int claimFrames = -1, bool extensible = false) {
  std::vector<std::uint8_t> b;
  tag(b, "RIFF");
  put32(b, 0);
  tag(b, "WAVE");
  tag(b, "junk");
  put32(b, 3);
  for (std::uint8_t v : {1, 2, 3, 0}) b.push_back(v); // odd size and its pad byte
  tag(b, "fmt ");
  put32(b, extensible ? 40 : 16);
  put16(b, static_cast<std::uint16_t>(extensible ? 0xFFFE : format));
  put16(b, static_cast<std::uint16_t>(channels));
  put32(b, 48000);
  put32(b, 0);
  put16(b, 0);
  put16(b, static_cast<std::uint16_t>(bits));
  if (extensible) {
    put16(b, 22);
    put16(b, static_cast<std::uint16_t>(bits));
    put32(b, 0);
    put16(b, static_cast<std::uint16_t>(format));
    for (int i = 0; i < 14; ++i) b.push_back(0);
  }
  tag(b, "data");
  const int frameBytes = channels * (bits / 8);
  const int claimed = claimFrames >= 0 ? claimFrames : static_cast<int>(samples.size()) / std::max(channels, 1);
  put32(b, static_cast<std::uint32_t>(claimed * frameBytes));
  for (std::int16_t s : samples) put16(b, static_cast<std::uint16_t>(s));
  return b;
}

std::string writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const std::string path = std::string(std::getenv("TMPDIR")) + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f); // an empty vector has no data pointer
  std::fclose(f);
  return path;
}

TEST(StreamSource, ReadsFramesAndTheHead) {
  std::vector<std::int16_t> s;
  for (int i = 0; i < 1000; ++i) {
    s.push_back(static_cast<std::int16_t>(i * 10));
    s.push_back(static_cast<std::int16_t>(-i * 10));
  }
  StreamSample st;
  ASSERT_TRUE(vxio::openStreamSample(st, writeFile("st.wav", wav(2, 16, 1, s)), 100));
  EXPECT_EQ(st.channels, 2);
  EXPECT_EQ(st.frames, 1000);
  EXPECT_EQ(st.rate, 48000.0);
  ASSERT_EQ(st.headL.size(), 100u);
  EXPECT_FLOAT_EQ(st.headL[50], 500.0f / 32768.0f);
  EXPECT_FLOAT_EQ(st.headR[50], -500.0f / 32768.0f);
  std::vector<float> l(64), r(64);
  const auto reads = vxnode::gDiskStreamReads.load();
  EXPECT_EQ(st.readDisk(980, 64, l.data(), r.data()), 20) << "only the frames present";
  EXPECT_FLOAT_EQ(l[0], 9800.0f / 32768.0f);
  EXPECT_EQ(l[30], 0.0f) << "the rest is zero-filled";
  EXPECT_EQ(st.readDisk(100, 64, l.data(), r.data()), 64);
  EXPECT_EQ(st.readDisk(100, 64, l.data(), r.data()), 64);
  EXPECT_EQ(vxnode::gDiskStreamReads.load(), reads + 2) << "the same range again comes from the cache";
  EXPECT_FLOAT_EQ(r[1], -1010.0f / 32768.0f);
}

// The memory a file's reads hold (the cached range, the raw bytes) goes back
// on the third idle sweep with no read between; any read, one the cache
// serves too, starts the count again, and a read after the release comes
// from the file again with the same frames.
TEST(StreamSource, AnIdleStreamGivesBackItsReadMemoryOnTheThirdSweep) {
  constexpr int kRead = 8192;
  std::vector<std::int16_t> s;
  for (int i = 0; i < 2 * 20000; ++i) s.push_back(static_cast<std::int16_t>((i * 37) % 20000 - 10000));
  StreamSample st;
  ASSERT_TRUE(vxio::openStreamSample(st, writeFile("idle.wav", wav(2, 16, 1, s)), 0));
  EXPECT_FALSE(st.sweepIdleCache()) << "nothing read, nothing held";
  std::vector<float> l(kRead), r(kRead);
  ASSERT_EQ(st.readDisk(1000, kRead, l.data(), r.data()), kRead);
  const std::size_t held = st.readMemoryBytes();
  EXPECT_GE(held, static_cast<std::size_t>(kRead) * (2 * sizeof(float) + 4)) << "both channels cached and the raw frames";
  for (int sweep = 0; sweep < 2; ++sweep) EXPECT_FALSE(st.sweepIdleCache()) << sweep;
  ASSERT_EQ(st.readDisk(1000, kRead, l.data(), r.data()), kRead) << "from the cache";
  for (int sweep = 0; sweep < 2; ++sweep) EXPECT_FALSE(st.sweepIdleCache()) << "after the read, " << sweep;
  EXPECT_EQ(st.readMemoryBytes(), held);
  EXPECT_TRUE(st.sweepIdleCache());
  EXPECT_EQ(st.readMemoryBytes(), 0u);
  EXPECT_FALSE(st.sweepIdleCache()) << "nothing left to give back";
  std::vector<float> l2(kRead), r2(kRead);
  const auto reads = vxnode::gDiskStreamReads.load();
  ASSERT_EQ(st.readDisk(1000, kRead, l2.data(), r2.data()), kRead);
  EXPECT_EQ(vxnode::gDiskStreamReads.load(), reads + 1) << "read from the file again";
  EXPECT_EQ(l2, l);
  EXPECT_EQ(r2, r);
}

TEST(StreamSource, RefusesWhatItCannotStreamBeforeDividingByIt) {
  const std::vector<std::int16_t> s(64, 100);
  struct Case {
    int channels, bits, format;
    bool extensible;
    bool ok;
  };
  // The rules of every other WAV reader: 8-bit PCM streams, compressed tags
  // of any width are refused.
  const Case cases[] = {
      {1, 16, 1, false, true}, {2, 24, 1, false, true},  {1, 32, 3, true, true},  {1, 32, 1, false, true},
      {1, 8, 1, false, true},   {0, 16, 1, false, false}, {3, 16, 1, false, false}, {1, 4, 1, false, false},
      {1, 0, 1, false, false},  {1, 32, 2, false, false}, {1, 8, 3, true, false},   {1, 16, 2, false, false},
      {1, 24, 6, true, false},
  };
  for (const Case& c : cases) {
    StreamSample st;
    EXPECT_EQ(vxio::openStreamSample(st, writeFile("c.wav", wav(c.channels, c.bits, c.format, s, 8, c.extensible)), 16), c.ok)
        << c.channels << " channels, " << c.bits << " bits";
  }
  // A data chunk claiming more than the file holds streams what is present.
  StreamSample longer;
  ASSERT_TRUE(vxio::openStreamSample(longer, writeFile("l.wav", wav(1, 16, 1, s, 100000)), 16));
  EXPECT_EQ(longer.frames, 64);
  // Every prefix of a good file is refused or read within its bytes.
  const auto good = wav(2, 16, 1, std::vector<std::int16_t>(200, 7));
  for (std::size_t n = 0; n < good.size(); ++n) {
    StreamSample st;
    if (vxio::openStreamSample(st, writeFile("p.wav", {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)}), 16)) {
      EXPECT_LE(st.dataOffset + st.frames * 4, static_cast<std::int64_t>(n));
    }
  }
  StreamSample missing;
  EXPECT_FALSE(vxio::openStreamSample(missing, std::string(std::getenv("TMPDIR")) + "/none.wav", 16));
}

} // namespace
