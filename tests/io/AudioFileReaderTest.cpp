/*
 * Builds WAV, AIFF and FLAC files with known samples and reads them back through
 * vxio::readAudioFile, often exactly to the float. The byte builders come first, and the tests
 * write their output into the fixture's private folder, where the extension decides which reader
 * runs. Broken and extreme headers go through probeAudioFile as well, so that the quick look and
 * the full read agree on what is refused. A refused read leaves the rate at 0.
 */
#include "io/AudioFileReader.h"

#include "AudioFileFixture.h"

#include <FLAC/stream_encoder.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using audiotest::putBe;
using audiotest::putLe;
using audiotest::putTag;
using AudioFiles = audiotest::AudioFileFixture;

// A 16-bit PCM WAV; dataSizeOverride replaces the data chunk's size field.
std::vector<unsigned char> wav16(const std::vector<std::int16_t>& interleaved, int channels, std::uint32_t rate,
                                 std::int64_t dataSizeOverride = -1) {
  // A negative override means the true size, two bytes per sample; other values go into the header
  // as they are, even when the samples do not fill them.
  const auto size = static_cast<std::uint32_t>(dataSizeOverride >= 0 ? dataSizeOverride : 2 * static_cast<std::int64_t>(interleaved.size()));
  // An odd chunk plus its pad byte first.
  auto b = audiotest::wavHeader(1, channels, 16, rate, size, {'j', 'u', 'n', 'k', 3, 0, 0, 0, 1, 2, 3, 0});
  for (std::int16_t s : interleaved) putLe(b, static_cast<std::uint16_t>(s), 2);
  return b;
}

std::vector<unsigned char> wavFloat(const std::vector<float>& mono, std::uint32_t rate) {
  std::vector<unsigned char> b;
  putTag(b, "RIFF");
  // The RIFF size stays 0, and the file is still expected to read.
  putLe(b, 0, 4);
  putTag(b, "WAVE");
  putTag(b, "fmt ");
  // An extensible format chunk: the usual 16 bytes, 2 for the extension's length and 22 of
  // extension make 40.
  putLe(b, 40, 4);
  // This tag says that the real format is in the sub-format field further on, so a reader that
  // stops here cannot tell float from integer.
  putLe(b, 0xFFFE, 2);
  putLe(b, 1, 2);
  putLe(b, rate, 4);
  putLe(b, rate * 4u, 4);
  putLe(b, 4, 2);
  putLe(b, 32, 2);
  // The 22 bytes of extension are 2 for the valid bits, 4 for the speaker mask and 16 for the
  // sub-format.
  putLe(b, 22, 2);
  putLe(b, 32, 2);
  putLe(b, 4, 4);
  putLe(b, 3, 2); // sub-format: float
  // Fills the sub-format up to its 16 bytes; only its first two carry the format here.
  b.insert(b.end(), 14, 0);
  putTag(b, "data");
  putLe(b, static_cast<std::uint32_t>(4 * mono.size()), 4);
  for (float v : mono) putLe(b, std::bit_cast<std::uint32_t>(v), 4);
  return b;
}

std::vector<unsigned char> aiff16(const std::vector<std::int16_t>& mono) {
  std::vector<unsigned char> b;
  putTag(b, "FORM");
  putBe(b, 0, 4);
  putTag(b, "AIFF");
  putTag(b, "COMM");
  // The 18 bytes are channels (2), frames (4), sample width (2) and the rate (10), all big-endian.
  putBe(b, 18, 4);
  putBe(b, 1, 2);
  putBe(b, static_cast<std::uint32_t>(mono.size()), 4);
  putBe(b, 16, 2);
  // 44100 as an 80-bit extended number.
  b.insert(b.end(), {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0});
  putTag(b, "SSND");
  // The chunk size counts the offset and block size fields, 4 bytes each and both 0 here, ahead of
  // the samples.
  putBe(b, static_cast<std::uint32_t>(8 + 2 * mono.size()), 4);
  putBe(b, 0, 4);
  putBe(b, 0, 4);
  for (std::int16_t s : mono) putBe(b, static_cast<std::uint16_t>(s), 2);
  return b;
}

// A mono WAV of any format tag and width holding the given sample bytes.
std::vector<unsigned char> wavRaw(int tag, int bits, std::uint32_t rate, const std::vector<unsigned char>& data) {
  // The header takes tag and width unchecked, so this also builds formats the reader has to
  // refuse.
  auto b = audiotest::wavHeader(tag, 1, bits, rate, static_cast<std::uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// The 80-bit extended number AIFF stores its rate in.
std::vector<unsigned char> extended(double v) {
  std::vector<unsigned char> b;
  // frexp gives no defined exponent for infinity, so its pattern is written directly: exponent
  // bits all set, then a mantissa of just the top bit.
  if (std::isinf(v)) {
    b = {0x7F, 0xFF, 0x80};
    b.resize(10, 0);
    return b;
  }
  int e = 0;
  // frexp gives m from 0.5 up to 1 with v = m * 2^e, while the format wants a leading 1, hence e -
  // 1 plus the bias 16383. For 44100, e is 16, so the exponent field is 16398 (0x400E) and the
  // mantissa starts with 0xAC44. No sign is written, so v must be positive.
  const double m = std::frexp(v, &e);
  putBe(b, static_cast<std::uint32_t>(e - 1 + 16383), 2);
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(m, 64));
  putBe(b, static_cast<std::uint32_t>(mantissa >> 32), 4);
  putBe(b, static_cast<std::uint32_t>(mantissa), 4);
  return b;
}

// A mono AIFF (or AIFC with the given compression type, followed by an
// empty name unless `named` is false) holding the given sample bytes.
std::vector<unsigned char> aiffRaw(int bits, double rate, const std::vector<unsigned char>& data,
                                   const char* compression = nullptr, bool named = true) {
  // Widths that are not whole bytes round up, so a 12-bit sample would take two.
  const std::uint32_t frameBytes = static_cast<std::uint32_t>((bits + 7) / 8);
  std::vector<unsigned char> b;
  putTag(b, "FORM");
  putBe(b, 0, 4);
  putTag(b, compression ? "AIFC" : "AIFF");
  putTag(b, "COMM");
  // The compression type adds 4 bytes to the plain 18, and the empty name with its pad byte
  // another 2; the size must match what is appended below or the next chunk would be looked for in
  // the wrong place.
  putBe(b, compression ? (named ? 24 : 22) : 18, 4);
  putBe(b, 1, 2);
  // Being mono, the frame count is the byte count over the sample size: 4 bytes at 16 bits are 2
  // frames.
  putBe(b, static_cast<std::uint32_t>(data.size()) / frameBytes, 4);
  putBe(b, static_cast<std::uint32_t>(bits), 2);
  const auto r = extended(rate);
  b.insert(b.end(), r.begin(), r.end());
  if (compression) {
    putTag(b, compression);
    if (named) b.insert(b.end(), {0, 0}); // empty name and its pad byte
  }
  putTag(b, "SSND");
  putBe(b, static_cast<std::uint32_t>(8 + data.size()), 4);
  putBe(b, 0, 4);
  putBe(b, 0, 4);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// A 16-bit FLAC file of the interleaved samples; false when it cannot be written.
bool writeFlac16(const std::string& path, int channels, std::uint32_t rate, const std::vector<FLAC__int32>& interleaved) {
  FLAC__StreamEncoder* enc = FLAC__stream_encoder_new();
  FLAC__stream_encoder_set_channels(enc, static_cast<unsigned>(channels));
  FLAC__stream_encoder_set_bits_per_sample(enc, 16);
  FLAC__stream_encoder_set_sample_rate(enc, rate);
  // The encoder takes the count in frames, not samples: 6000 interleaved stereo values are 3000. A
  // failed init skips the encoding.
  bool ok = FLAC__stream_encoder_init_file(enc, path.c_str(), nullptr, nullptr) == FLAC__STREAM_ENCODER_INIT_STATUS_OK &&
            FLAC__stream_encoder_process_interleaved(enc, interleaved.data(),
                                                     static_cast<unsigned>(interleaved.size() / static_cast<std::size_t>(channels)));
  // finish writes out what is still buffered and completes the header, so its result counts too.
  // It stands before `ok` so that it runs even after an earlier failure.
  ok = FLAC__stream_encoder_finish(enc) && ok;
  FLAC__stream_encoder_delete(enc);
  return ok;
}

TEST_F(AudioFiles, EveryWidthReadsAtFullScale) {
  // Each file holds one sample of -0.5 and one of the largest positive value.
  const std::uint32_t half = std::bit_cast<std::uint32_t>(-0.5f);
  // WAV bytes are little-endian and 8-bit WAV is centred on 128: 0x40 is 64 - 128 = -64, over 128
  // gives -0.5. AIFF is big-endian and signed, except under "sowt", which swaps the bytes. The
  // 32-bit integer files end on 0x40000000, which is 0.5, because the largest 32-bit value would
  // round to 1.0 as a float.
  const struct {
    const char* name;
    std::vector<unsigned char> bytes;
    float last;
  } cases[] = {
      {"w8.wav", wavRaw(1, 8, 48000, {0x40, 0xFF}), 127 / 128.0f}, // unsigned, as AIFF's signed bytes read
      {"w16.wav", wavRaw(1, 16, 48000, {0x00, 0xC0, 0xFF, 0x7F}), 32767 / 32768.0f},
      {"w24.wav", wavRaw(1, 24, 48000, {0x00, 0x00, 0xC0, 0xFF, 0xFF, 0x7F}), 8388607 / 8388608.0f},
      {"w32.wav", wavRaw(1, 32, 48000, {0, 0, 0, 0xC0, 0, 0, 0, 0x40}), 0.5f},
      {"wf.wav",
       wavRaw(3, 32, 48000,
              {static_cast<unsigned char>(half), static_cast<unsigned char>(half >> 8),
               static_cast<unsigned char>(half >> 16), static_cast<unsigned char>(half >> 24), 0, 0, 0x80, 0x7F}),
       0.0f}, // an infinite sample reads as silence
      {"a8.aif", aiffRaw(8, 44100, {0xC0, 0x7F}), 127 / 128.0f},
      {"a16.aif", aiffRaw(16, 44100, {0xC0, 0x00, 0x7F, 0xFF}), 32767 / 32768.0f},
      {"a24.aif", aiffRaw(24, 44100, {0xC0, 0x00, 0x00, 0x7F, 0xFF, 0xFF}), 8388607 / 8388608.0f},
      {"a32.aif", aiffRaw(32, 44100, {0xC0, 0, 0, 0, 0x40, 0, 0, 0}), 0.5f},
      {"sowt.aifc", aiffRaw(16, 44100, {0x00, 0xC0, 0xFF, 0x7F}, "sowt"), 32767 / 32768.0f},
      // The type alone, with no name after it, still counts.
      {"bare.aifc", aiffRaw(16, 44100, {0x00, 0xC0, 0xFF, 0x7F}, "sowt", false), 32767 / 32768.0f},
      {"fl32.aifc", aiffRaw(32, 44100, {0xBF, 0x00, 0, 0, 0x3F, 0x00, 0, 0}, "fl32"), 0.5f},
  };
  for (const auto& c : cases) {
    write(c.name, c.bytes);
    std::vector<float> l, r;
    double rate = 0;
    ASSERT_TRUE(vxio::readAudioFile(file(c.name).c_str(), l, r, rate)) << c.name;
    ASSERT_EQ(l.size(), 2u) << c.name;
    // Exact equality holds because the divisors are powers of two and the values fit a float's 24
    // significant bits.
    EXPECT_EQ(l[0], -0.5f) << c.name;
    EXPECT_EQ(l[1], c.last) << c.name;
  }
}

TEST_F(AudioFiles, WavAndAiffRoundTrips) {
  std::vector<std::int16_t> stereo;
  for (int i = 0; i < 100; ++i) {
    // The two channels follow different lines, so a swap or a slip by one frame would show in the
    // values checked at frame 10.
    stereo.push_back(static_cast<std::int16_t>(i * 300 - 15000));
    stereo.push_back(static_cast<std::int16_t>(-i * 100));
  }
  write("s.WAV", wav16(stereo, 2, 44100));
  std::vector<float> l, r;
  double rate = 0;
  ASSERT_TRUE(vxio::readAudioFile(file("s.WAV").c_str(), l, r, rate));
  ASSERT_EQ(l.size(), 100u);
  ASSERT_EQ(r.size(), 100u);
  EXPECT_EQ(rate, 44100.0);
  EXPECT_EQ(l[10], (10 * 300 - 15000) / 32768.0f);
  EXPECT_EQ(r[10], -1000 / 32768.0f);

  const std::vector<float> mono = {0.5f, -0.25f, NAN, 1.0f};
  write("f.wav", wavFloat(mono, 96000));
  ASSERT_TRUE(vxio::readAudioFile(file("f.wav").c_str(), l, r, rate));
  // NaN comes back as silence. The vectors still held 100 frames from the file before, so this
  // also shows that a read replaces their content instead of adding to it.
  EXPECT_EQ(l, (std::vector<float>{0.5f, -0.25f, 0.0f, 1.0f}));
  EXPECT_EQ(r, l); // mono fills both channels

  std::vector<std::int16_t> a = {0, 16384, -16384, 32767};
  write("a.aiff", aiff16(a));
  ASSERT_TRUE(vxio::readAudioFile(file("a.aiff").c_str(), l, r, rate));
  EXPECT_EQ(rate, 44100.0);
  EXPECT_EQ(l, (std::vector<float>{0.0f, 0.5f, -0.5f, 32767 / 32768.0f}));
}

TEST_F(AudioFiles, FlacRoundTrip) {
  const int n = 3000;
  std::vector<FLAC__int32> pcm(2 * n);
  for (int i = 0; i < n; ++i) {
    pcm[2 * i] = static_cast<FLAC__int32>(10000 * std::sin(0.01 * i));
    // The right channel mirrors the left, so mixed-up channels would show as a wrong sign.
    pcm[2 * i + 1] = -pcm[2 * i];
  }
  ASSERT_TRUE(writeFlac16(file("t.flac"), 2, 48000, pcm));

  vxio::AudioFileInfo info;
  std::string error;
  ASSERT_TRUE(vxio::probeAudioFile(file("t.flac"), info, error));
  // The probe takes this count from the stream header, in frames and not in samples.
  EXPECT_EQ(info.declaredFrames, n);
  std::vector<float> l, r;
  double rate = 0;
  ASSERT_TRUE(vxio::readAudioFile(file("t.flac").c_str(), l, r, rate));
  ASSERT_EQ(l.size(), static_cast<size_t>(n));
  EXPECT_EQ(rate, 48000.0);
  EXPECT_EQ(l[1234], static_cast<float>(pcm[2 * 1234]) / 32768.0f);
  EXPECT_EQ(r[1234], -l[1234]);
  // The cap cuts longer audio.
  ASSERT_TRUE(vxio::readAudioFile(file("t.flac").c_str(), l, r, rate, 1000));
  EXPECT_EQ(l.size(), 1000u);

  // A stream header with rate 0: the probe refuses what the read would refuse.
  std::FILE* f = std::fopen(file("t.flac").c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  // 21 bytes reach just past the sample rate: 4 of marker, 4 of block header, then the stream
  // information, whose rate starts at its byte 10, file byte 18.
  unsigned char head[21];
  ASSERT_EQ(std::fread(head, 1, sizeof head, f), sizeof head);
  // The rate is 20 bits long: bytes 18 and 19 and the upper half of byte 20. The lower half
  // belongs to the channel count and sample width and is kept, so the rate is the only thing
  // wrong.
  head[18] = head[19] = 0;
  head[20] &= 0x0F;
  // Between reading and writing on one stream C requires a reposition, and this one also returns
  // to the start so that the patched header lands on the old one.
  std::fseek(f, 0, SEEK_SET);
  std::fwrite(head, 1, sizeof head, f);
  std::fclose(f);
  EXPECT_FALSE(vxio::probeAudioFile(file("t.flac"), info, error));
  EXPECT_EQ(error, "unsupported sample rate");
  EXPECT_FALSE(vxio::readAudioFile(file("t.flac").c_str(), l, r, rate));
}

TEST_F(AudioFiles, LyingAndBrokenHeaders) {
  std::vector<std::int16_t> s(64, 1000);
  // The data size claims far more than the file holds: the frames present are read.
  write("lie.wav", wav16(s, 1, 48000, 2'000'000'000));
  std::vector<float> l, r;
  double rate = 0;
  ASSERT_TRUE(vxio::readAudioFile(file("lie.wav").c_str(), l, r, rate));
  EXPECT_EQ(l.size(), 64u);
  vxio::AudioFileInfo info;
  std::string error;
  ASSERT_TRUE(vxio::probeAudioFile(file("lie.wav"), info, error));
  // The probe keeps claim and fact apart: 2,000,000,000 bytes at 2 per frame are a billion
  // declared frames, while 64 are present.
  EXPECT_EQ(info.declaredFrames, 1'000'000'000);
  EXPECT_EQ(info.presentFrames, 64);

  // Two silent 16-bit frames, enough sound data that a refusal has to come from the header.
  const std::vector<unsigned char> two16 = {0, 0, 0, 0};
  // The rates 999 and 768001 lie just outside the accepted range. The nine samples of the
  // three-channel file make three whole frames, so the channel count alone is at fault there.
  const struct {
    const char* name;
    std::vector<unsigned char> bytes;
    const char* error; // what the probe says
  } bad[] = {
      // An empty file is named so whatever its extension.
      {"empty.wav", {}, "the file is empty"},
      {"empty.aiff", {}, "the file is empty"},
      {"empty.flac", {}, "the file is empty"},
      {"empty.mp3", {}, "the file is empty"},
      {"text.wav", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}, "not a WAV file"},
      {"three.wav", wav16(std::vector<std::int16_t>(9, 0), 3, 48000), "only mono and stereo files are supported"},
      {"rate.wav", wav16(s, 1, 800000), "unsupported sample rate"},
      {"slow.wav", wav16(s, 1, 999), "unsupported sample rate"},
      {"adpcm.wav", wavRaw(2, 16, 48000, two16), "compressed WAV data is not supported"},
      {"alaw.wav", wavRaw(6, 16, 48000, two16), "compressed WAV data is not supported"},
      {"mp3.wav", wavRaw(0x55, 16, 48000, two16), "compressed WAV data is not supported"},
      {"float16.wav", wavRaw(3, 16, 48000, two16), "unsupported sample width"},
      {"pcm12.wav", wavRaw(1, 12, 48000, two16), "unsupported sample width"},
      {"text.aiff", {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'T', 'E', 'X', 'T'}, "not an AIFF file"},
      {"inf.aiff", aiffRaw(16, INFINITY, two16), "unsupported sample rate"},
      {"fast.aiff", aiffRaw(16, 768001, two16), "unsupported sample rate"},
      {"slow.aiff", aiffRaw(16, 999, two16), "unsupported sample rate"},
      {"ima4.aifc", aiffRaw(16, 44100, two16, "ima4"), "unsupported AIFF compression"},
      {"text.flac", {'f', 'L', 'a', 'C', 0, 0}, "not a FLAC file"},
      {"text.mp3", std::vector<unsigned char>(64, 'x'), "not an MP3 file"},
  };
  for (const auto& b : bad) {
    write(b.name, b.bytes);
    EXPECT_FALSE(vxio::readAudioFile(file(b.name).c_str(), l, r, rate)) << b.name;
    // The rate was 48000 after the successful read above, so 0 here shows that a refusal clears
    // it.
    EXPECT_EQ(rate, 0.0) << b.name;
    EXPECT_FALSE(vxio::probeAudioFile(file(b.name), info, error)) << b.name;
    EXPECT_EQ(error, b.error) << b.name;
    // The read gives its own reason through the last argument, and for an empty file it must be
    // the same as the probe's.
    if (b.bytes.empty()) {
      std::string why;
      EXPECT_FALSE(vxio::readAudioFile(file(b.name).c_str(), l, r, rate, vxio::kMaxAudioFrames, &why));
      EXPECT_EQ(why, b.error) << b.name;
    }
  }
  // The rate bounds themselves are readable.
  for (const double edge : {1000.0, 768000.0}) {
    write("edge.aiff", aiffRaw(16, edge, two16));
    write("edge.wav", wavRaw(1, 16, static_cast<std::uint32_t>(edge), two16));
    for (const char* name : {"edge.aiff", "edge.wav"}) {
      EXPECT_TRUE(vxio::readAudioFile(file(name).c_str(), l, r, rate)) << name << edge;
      EXPECT_EQ(rate, edge) << name;
    }
  }
  EXPECT_FALSE(vxio::readAudioFile(file("missing.wav").c_str(), l, r, rate));
  for (const char* missing : {"missing.wav", "missing.aiff", "missing.flac", "missing.mp3"}) {
    EXPECT_FALSE(vxio::probeAudioFile(file(missing), info, error)) << missing;
    EXPECT_EQ(error, "the file cannot be opened") << missing;
  }
  // An empty or null path is an ordinary refusal, not something a caller has to rule out first.
  EXPECT_FALSE(vxio::readAudioFile("", l, r, rate));
  EXPECT_FALSE(vxio::readAudioFile(nullptr, l, r, rate));
}

TEST_F(AudioFiles, TheLastDotOfTheNameAloneChoosesTheReader) {
  // A dot in a folder name does not count: "/a/samples.old/kick" has no extension and goes to the
  // WAV reader, as an unknown one such as ".ogg" does. Case makes no difference.
  const struct {
    const char* path;
    vxio::AudioFormat format;
  } names[] = {
      {"/a/b.WAV", vxio::AudioFormat::kWav},       {"/a/b.Flac", vxio::AudioFormat::kFlac},
      {"/a/b.MP3", vxio::AudioFormat::kMp3},       {"/a/b.aif", vxio::AudioFormat::kAiff},
      {"/a/b.AIFF", vxio::AudioFormat::kAiff},     {"/a/b.aifc", vxio::AudioFormat::kAiff},
      {"/a/samples.old/kick", vxio::AudioFormat::kWav}, {"/a/b.flac.wav", vxio::AudioFormat::kWav},
      {"/a/b.ogg", vxio::AudioFormat::kWav},       {"/a/b", vxio::AudioFormat::kWav},
  };
  for (const auto& n : names) EXPECT_EQ(vxio::formatForPath(n.path), n.format) << n.path;

  // The choice is final: a reader that refuses does not hand the file on.
  std::vector<std::int16_t> s = {100, -100, 200, -200};
  // The fixture's write only opens files, so the folder has to exist first.
  std::filesystem::create_directories(dir_ / "samples.old");
  // AIFF content under ".aif" or ".AIFC" reads, but WAV content under ".aif" is refused although
  // the WAV reader would take it.
  const struct {
    const char* name;
    std::vector<unsigned char> bytes;
    bool reads;
  } files[] = {
      {"samples.old/kick", wav16(s, 1, 48000), true},
      {"up.AIFC", aiff16(s), true},
      {"riff.aif", wav16(s, 1, 48000), false},
      {"form.wav", aiff16(s), false},
      {"riff.FLAC", wav16(s, 1, 48000), false},
  };
  for (const auto& f : files) {
    write(f.name, f.bytes);
    std::vector<float> l, r;
    double rate = 0;
    EXPECT_EQ(vxio::readAudioFile(file(f.name).c_str(), l, r, rate), f.reads) << f.name;
    if (f.reads) {
      EXPECT_EQ(l.size(), 4u) << f.name;
    }
  }
}

TEST_F(AudioFiles, AnAiffTooLargeForMemoryIsRefusedNotCut) {
  // A stereo 24-bit COMM whose frames need more than 512 MiB of sound data:
  // refused for its size whatever the file holds; one frame less fits and
  // is only refused because the file ends inside it.
  std::vector<unsigned char> b = aiffRaw(24, 44100, std::vector<unsigned char>(6 * 16, 0));
  // The channel count is big-endian at bytes 20 and 21, so its low byte is set. The 96 data bytes
  // are now 16 stereo frames of 6 bytes.
  b[21] = 2; // channels (COMM body at byte 20)
  // Overwrites the big-endian frame count at bytes 22 to 25, highest byte first; the sound data
  // itself stays as it is.
  const auto setFrames = [&b](std::uint32_t frames) {
    for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(22 + i)] = static_cast<unsigned char>(frames >> (8 * (3 - i)));
  };
  // 536,870,912 / 6 is 89,478,485 in whole numbers, which needs 536,870,910 bytes and just fits;
  // one frame more needs 536,870,916 and passes the limit. Sixteen frames match the data present,
  // so that file reads.
  const struct {
    std::uint32_t frames;
    const char* why;
  } cases[] = {
      {536'870'912 / 6 + 1, "the sound data is too large"},
      {536'870'912 / 6, "the file ends inside its sound data"},
      {16, nullptr},
  };
  for (const auto& c : cases) {
    setFrames(c.frames);
    write("big.aiff", b);
    std::vector<float> l, r;
    double rate = 0;
    std::string why;
    const bool ok = vxio::readAudioFile(file("big.aiff").c_str(), l, r, rate, vxio::kMaxAudioFrames, &why);
    EXPECT_EQ(ok, c.why == nullptr) << c.frames;
    EXPECT_EQ(why, c.why ? c.why : "") << c.frames;
    // A refusal must hand back no frames, not the sixteen that are present.
    EXPECT_EQ(l.size(), c.why ? 0u : 16u) << c.frames;
  }
}

TEST_F(AudioFiles, AFlacOfSixChannelsGivesItsFirstTwo) {
  constexpr int kChannels = 6, kFrames = 500;
  std::vector<FLAC__int32> pcm(kChannels * kFrames);
  // A sample's value tells its channel and frame: the third channel at frame 5 holds 3005. With
  // 500 frames the channels' ranges stay apart, so a wrong channel cannot pass for the right one.
  for (int i = 0; i < kFrames; ++i)
    for (int c = 0; c < kChannels; ++c) pcm[static_cast<std::size_t>(i * kChannels + c)] = (c + 1) * 1000 + i;
  ASSERT_TRUE(writeFlac16(file("six.flac"), kChannels, 44100, pcm));
  std::vector<float> l, r;
  double rate = 0;
  ASSERT_TRUE(vxio::readAudioFile(file("six.flac").c_str(), l, r, rate));
  ASSERT_EQ(l.size(), static_cast<std::size_t>(kFrames));
  ASSERT_EQ(r.size(), l.size());
  for (const int i : {0, 123, kFrames - 1}) {
    EXPECT_EQ(l[static_cast<std::size_t>(i)], static_cast<float>(1000 + i) / 32768.0f) << i;
    // The second channel is taken as it is; a mixdown of the others into it would change the
    // value.
    EXPECT_EQ(r[static_cast<std::size_t>(i)], static_cast<float>(2000 + i) / 32768.0f) << i;
  }
}

TEST_F(AudioFiles, EveryPrefixOfAValidFileIsHandled) {
  std::vector<std::int16_t> s(20, 123);
  // The same twenty samples are 10 stereo frames in the WAV but 20 mono frames in the AIFF, hence
  // the two limits below.
  const auto wav = wav16(s, 2, 44100);
  const auto aiff = aiff16(s);
  for (const auto* whole : {&wav, &aiff}) {
    const std::string short_ = whole == &wav ? "p.wav" : "p.aif";
    const std::string name = file(short_);
    for (size_t n = 0; n < whole->size(); ++n) {
      write(short_, std::vector<unsigned char>(whole->begin(), whole->begin() + static_cast<long>(n)));
      std::vector<float> l, r;
      double rate = 0;
      // Both outcomes are allowed, since a cut inside the sound data may still leave whole frames.
      // A success must then give at least one frame, equal channels and no more than the full file
      // holds.
      if (vxio::readAudioFile(name.c_str(), l, r, rate)) {
        EXPECT_GE(l.size(), 1u);
        EXPECT_EQ(l.size(), r.size());
        EXPECT_LE(l.size(), whole == &wav ? 10u : 20u);
      }
    }
  }
}

} // namespace
