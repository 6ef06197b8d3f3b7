// The one RIFF WAVE reader and writer: what the writer makes reads back bit
// for bit, the walk finds the chunks every reader needs wherever they lie,
// one set of rules decides which sample data is read, and every prefix of a
// file stays within its bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "io/RiffWave.h"

namespace {

std::span<const std::uint8_t> span(const std::string& s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

std::string smplBody(std::uint32_t note, std::uint32_t loops, std::uint32_t start, std::uint32_t end) {
  std::string b(60, '\0');
  auto put = [&](std::size_t at, std::uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i)); };
  put(12, note);
  put(28, loops);
  put(44, start);
  put(48, end);
  return b;
}

std::string file(int channels, int bits, const std::vector<float>& samples, std::span<const vxio::WaveChunk> extra = {}) {
  std::string s = vxio::waveHeader(channels, 48000, bits, static_cast<std::uint32_t>(samples.size() * (bits / 8)), extra);
  for (float x : samples) vxio::appendPcmSample(s, x, bits);
  return s;
}

TEST(RiffWave, WrittenFilesReadBackInEveryWidth) {
  const std::vector<float> stereo = {0.5f, -0.5f, 0.25f, -1.0f, 0.0f, 0.75f};
  for (int bits : {16, 24, 32}) {
    const std::string bytes = file(2, bits, stereo);
    const vxio::MemoryBytes src(span(bytes));
    vxio::WaveLayout w;
    ASSERT_TRUE(vxio::walkWave(src, w)) << bits;
    EXPECT_EQ(vxio::waveFormatRefusal(w.format), nullptr) << bits;
    EXPECT_EQ(w.format.tag, bits == 32 ? vxio::kWaveFormatFloat : vxio::kWaveFormatPcm);
    ASSERT_EQ(w.framesPresent(), 3) << bits;
    std::vector<float> l(3), r(3);
    std::vector<std::uint8_t> scratch;
    ASSERT_EQ(vxio::readWaveFrames(src, w, 0, 3, l.data(), r.data(), scratch), 3);
    const float step = bits == 32 ? 0.0f : (bits == 16 ? 1.0f / 32767 : 1.0f / 8388607);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(l[i], stereo[2 * i], step) << bits;
      EXPECT_NEAR(r[i], stereo[2 * i + 1], step) << bits;
    }
    // A range past the end gives the frames present; mono into both sides.
    EXPECT_EQ(vxio::readWaveFrames(src, w, 2, 10, l.data(), nullptr, scratch), 1);
  }
}

TEST(RiffWave, TheWalkFindsTheChunksWhereverTheyLie) {
  const std::string smpl = smplBody(72, 1, 1000, 2000);
  const std::string clm = "<!>256 wavetable";
  // A chunk of another kind, long enough to be mistaken for a sampler chunk.
  const vxio::WaveChunk before[] = {{"clm ", clm}, {"LIST", "INFO of an odd size"}};
  std::string bytes = file(1, 16, std::vector<float>(256, 0.1f), before);
  // The sampler chunk after the sound data, as many editors write it.
  bytes += "smpl";
  vxio::appendLe(bytes, static_cast<std::uint32_t>(smpl.size()), 4);
  bytes += smpl;
  const vxio::MemoryBytes src(span(bytes));
  vxio::WaveLayout w;
  ASSERT_TRUE(vxio::walkWave(src, w));
  EXPECT_TRUE(w.hasClm);
  EXPECT_EQ(w.clmFrameSize, 256);
  EXPECT_FALSE(w.hasSmpl) << "the walk stops at the data unless asked";
  vxio::WaveWalk on;
  on.pastData = true;
  ASSERT_TRUE(vxio::walkWave(src, w, on));
  ASSERT_TRUE(w.hasSmpl);
  EXPECT_EQ(w.sampler.unityNote, 72);
  EXPECT_EQ(w.sampler.loopStart, 1000);
  EXPECT_EQ(w.sampler.loopEnd, 2000);
  EXPECT_EQ(w.framesPresent(), 256);

  // The sampler chunk body alone, as other containers carry it.
  vxio::SamplerChunk c;
  EXPECT_TRUE(vxio::parseSamplerChunk(reinterpret_cast<const std::uint8_t*>(smpl.data()), 16, c));
  EXPECT_EQ(c.unityNote, 72);
  EXPECT_EQ(c.loopStart, -1) << "16 bytes hold no loop";
  EXPECT_FALSE(vxio::parseSamplerChunk(reinterpret_cast<const std::uint8_t*>(smpl.data()), 15, c));
}

// A FLAC stream keeps a WAV file's chunks in "riff" APPLICATION blocks, one
// chunk each: the sampler chunk is found among them, after a tag some tools
// put before the stream too, and a stream without one has none.
TEST(RiffWave, TheSamplerChunkOfAFlacStreamIsFoundInItsRiffBlocks) {
  const auto block = [](int type, bool last, const std::string& body) {
    std::string b(1, static_cast<char>((last ? 0x80 : 0) | type));
    for (int shift : {16, 8, 0}) b += static_cast<char>((body.size() >> shift) & 0xFF);
    return b + body;
  };
  const auto riff = [](const char* id, const std::string& body) {
    std::string b = std::string("riff") + id;
    vxio::appendLe(b, static_cast<std::uint32_t>(body.size()), 4);
    return b + body;
  };
  const std::string info = block(0, false, std::string(34, '\0'));
  const std::string list = block(2, false, riff("LIST", "INFOxxxx"));
  const std::string smpl = block(2, true, riff("smpl", smplBody(72, 1, 1000, 2000)));
  const std::string tag = std::string("ID3\3\0\0\0\0\0\x05", 10) + "12345";
  for (const std::string& bytes : {"fLaC" + info + list + smpl, tag + "fLaC" + info + smpl}) {
    const vxio::MemoryBytes src(span(bytes));
    vxio::SamplerChunk c;
    ASSERT_TRUE(vxio::findFlacSamplerChunk(src, c));
    EXPECT_EQ(c.unityNote, 72);
    EXPECT_EQ(c.loopStart, 1000);
    EXPECT_EQ(c.loopEnd, 2000);
  }
  std::string none = "fLaC" + info + block(2, true, riff("LIST", "INFOxxxx"));
  vxio::SamplerChunk c;
  EXPECT_FALSE(vxio::findFlacSamplerChunk(vxio::MemoryBytes(span(none)), c));
  EXPECT_EQ(c.unityNote, -1);
}

TEST(RiffWave, OneSetOfRulesDecidesWhatIsRead) {
  const struct {
    int tag, channels, bits;
    std::uint32_t rate;
    bool ok;
  } cases[] = {
      {1, 1, 8, 44100, true},    {1, 2, 16, 44100, true},   {1, 1, 24, 1000, true},    {1, 1, 32, 768000, true},
      {3, 2, 32, 48000, true},   {3, 1, 64, 48000, false},  {1, 1, 12, 48000, false},  {2, 1, 16, 48000, false},
      {0x55, 1, 16, 48000, false}, {1, 3, 16, 48000, false}, {1, 0, 16, 48000, false}, {1, 1, 16, 999, false},
      {1, 1, 16, 768001, false},
  };
  for (const auto& c : cases) {
    vxio::WaveFormat f;
    f.tag = c.tag;
    f.channels = c.channels;
    f.bits = c.bits;
    f.rate = c.rate;
    f.present = true;
    EXPECT_EQ(vxio::waveFormatRefusal(f) == nullptr, c.ok) << c.tag << " " << c.channels << " " << c.bits << " " << c.rate;
  }
  EXPECT_NE(vxio::waveFormatRefusal(vxio::WaveFormat{}), nullptr) << "sound data before any format chunk";

  // 8-bit WAV is offset binary, 8-bit AIFF signed; floats that are not numbers read as 0 and are counted.
  const std::uint8_t u8[] = {0x00, 0x80, 0xFF};
  float l[3];
  vxio::PcmLayout p;
  p.bytes = 1;
  p.unsignedBytes = true;
  vxio::decodePcm(u8, 3, p, l, nullptr);
  EXPECT_EQ(l[0], -1.0f);
  EXPECT_EQ(l[1], 0.0f);
  EXPECT_EQ(l[2], 127.0f / 128.0f);
  p.unsignedBytes = false;
  vxio::decodePcm(u8, 3, p, l, nullptr);
  EXPECT_EQ(l[1], -1.0f);
  const float floats[] = {0.5f, NAN, INFINITY};
  vxio::PcmLayout f;
  f.bytes = 4;
  f.isFloat = true;
  float r[3];
  EXPECT_EQ(vxio::decodePcm(reinterpret_cast<const std::uint8_t*>(floats), 3, f, l, r), 2u);
  EXPECT_EQ(l[0], 0.5f);
  EXPECT_EQ(l[1], 0.0f);
  EXPECT_EQ(r[2], 0.0f) << "mono gives the right side too";
}

TEST(RiffWave, EveryPrefixAndLyingSizeStaysWithinTheBytes) {
  const std::string whole = file(2, 16, std::vector<float>(40, 0.25f));
  for (std::size_t n = 0; n <= whole.size(); ++n) {
    const std::string cut = whole.substr(0, n);
    const vxio::MemoryBytes src(span(cut));
    vxio::WaveLayout w;
    if (!vxio::walkWave(src, w) || !w.hasData) continue;
    EXPECT_LE(w.dataOffset + w.dataPresent, n) << n;
    EXPECT_EQ(w.framesPresent(), static_cast<std::int64_t>((n - 44) / 4)) << n;
  }
  std::string lying = whole;
  lying[40] = lying[41] = lying[42] = '\xFF'; // the data chunk claims 16 MiB
  const vxio::MemoryBytes src(span(lying));
  vxio::WaveLayout w;
  ASSERT_TRUE(vxio::walkWave(src, w));
  EXPECT_EQ(w.framesDeclared(), 0xFFFFFF / 4);
  EXPECT_EQ(w.framesPresent(), 20);
  std::string fmtCut = whole.substr(0, 30);
  vxio::WaveLayout c;
  ASSERT_TRUE(vxio::walkWave(vxio::MemoryBytes(span(fmtCut)), c));
  EXPECT_TRUE(c.badFormatChunk);
}

} // namespace
