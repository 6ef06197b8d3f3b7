/*
 * Finds its way through RIFF WAVE bytes, turns packed samples into floats and builds the bytes of
 * a new file. walkWave steps from chunk to chunk and fills a WaveLayout with positions and sizes,
 * without touching the sound itself. waveFormatRefusal then judges the format it found, and
 * readWaveFrames uses the same layout to fetch a range of frames and pass them to decodePcm. Reads
 * go through ByteSource, whose short counts signal the end of the bytes. Writing is separate:
 * waveHeader comes first, then samples appended with appendPcmSample.
 */
#include "io/RiffWave.h"

#include "framework/plugin/ReadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace vxio {

namespace {

constexpr std::size_t kRiffHeader = 12;
constexpr std::size_t kChunkHeader = 8;
constexpr std::size_t kFmtBase = 16;
constexpr std::size_t kExtensibleMin = 40;
// Position of the sub-format inside a "fmt " body; its first two bytes take the place of the tag.
constexpr std::size_t kSubFormatAt = 24;
constexpr std::size_t kSmplNoteBytes = 16;
// The 36 fixed bytes of a sampler chunk plus one 24-byte loop record, so the positions below all
// lie inside it.
constexpr std::size_t kSmplLoopBytes = 60;
constexpr std::size_t kUnityAt = 12, kLoopCountAt = 28, kLoopStartAt = 44, kLoopEndAt = 48;
constexpr int kClmDigitCap = 1'000'000; // far above any frame size: stops overflow
// Powers of two, so scaling adds no rounding of its own: 16-bit -32768 becomes exactly -1.0 and
// 32767 becomes about 0.99997.
constexpr float kScale8 = 0x1.0p-7f;
constexpr float kScale16 = 0x1.0p-15f;
constexpr float kScale24 = 0x1.0p-23f;
constexpr float kScale32 = 0x1.0p-31f;
// Writing scales by one less than the power of two, so +1.0 still fits the signed range.
constexpr float kFull16 = 32767.0f, kFull24 = 8388607.0f;

// Built byte by byte, so neither the host's byte order nor the alignment of p matters. The casts
// come before the shifts because a byte of 0x80 or more shifted by 24 would not fit an int.
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
bool tagIs(const std::uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// N from a "clm " text: the digits right after the first "<!>".
int clmFrameSize(const std::uint8_t* text, std::size_t len, int previous) {
  // Too short for the marker and one digit: the value found so far stays.
  if (len < 4) return previous;
  // The bound keeps one byte after the marker. The first marker decides, even when no digit
  // follows it, and the result is then 0: "<!>2048 1" gives 2048.
  for (std::size_t i = 0; i + 4 <= len; ++i) {
    if (text[i] != '<' || text[i + 1] != '!' || text[i + 2] != '>') continue;
    int n = 0;
    for (std::size_t j = i + 3; j < len && text[j] >= '0' && text[j] <= '9'; ++j)
      n = std::min(kClmDigitCap, n * 10 + (text[j] - '0'));
    return n;
  }
  return previous;
}

// Fills the format from a "fmt " body. The fields are gathered in a local and stored only once
// every read has succeeded, so a failure leaves out.format as it was and just sets the flag.
bool readFmt(const ByteSource& src, std::uint64_t body, std::uint64_t size, WaveLayout& out) {
  std::uint8_t f[kSubFormatAt + 2];
  if (size < kFmtBase || src.readAt(body, f, kFmtBase) != kFmtBase) {
    out.badFormatChunk = true;
    return false;
  }
  WaveFormat w;
  w.tag = le16(f);
  w.channels = le16(f + 2);
  w.rate = le32(f + 4);
  w.bits = le16(f + 14);
  w.present = true;
  // An extensible chunk shorter than 40 bytes keeps its own tag, which waveFormatRefusal then
  // turns down. The second read carries on at byte 16 and fetches ten more, just enough to reach
  // the sub-format's tag.
  if (w.tag == kWaveFormatExtensible && size >= kExtensibleMin) {
    if (src.readAt(body + kFmtBase, f + kFmtBase, sizeof f - kFmtBase) != sizeof f - kFmtBase) {
      out.badFormatChunk = true;
      return false;
    }
    w.tag = le16(f + kSubFormatAt);
  }
  out.format = w;
  out.badFormatChunk = false;
  return true;
}

// Sample readers over one packed sample.
float s8(const std::uint8_t* p) { return static_cast<float>(static_cast<std::int8_t>(p[0])) * kScale8; }
// Offset binary: 128 is silence, 0 gives -1.0 and 255 gives 127/128.
float u8(const std::uint8_t* p) { return static_cast<float>(static_cast<int>(p[0]) - 128) * kScale8; }
float s16le(const std::uint8_t* p) { return static_cast<float>(static_cast<std::int16_t>(le16(p))) * kScale16; }
float s16be(const std::uint8_t* p) { return static_cast<float>(static_cast<std::int16_t>(be16(p))) * kScale16; }
// The three bytes go into the top of a 32-bit word, so the shift back down by 8 copies the sign
// bit. FF FF FF becomes 0xFFFFFF00, then -1.
float s24le(const std::uint8_t* p) {
  const auto s = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 | static_cast<std::uint32_t>(p[1]) << 16 |
                                           static_cast<std::uint32_t>(p[2]) << 24) >> 8;
  return static_cast<float>(s) * kScale24;
}
float s24be(const std::uint8_t* p) {
  const auto s = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
                                           static_cast<std::uint32_t>(p[2]) << 8) >> 8;
  return static_cast<float>(s) * kScale24;
}
float s32le(const std::uint8_t* p) { return static_cast<float>(static_cast<std::int32_t>(le32(p))) * kScale32; }
float s32be(const std::uint8_t* p) { return static_cast<float>(static_cast<std::int32_t>(be32(p))) * kScale32; }
// The bits are taken as they are, with no scaling or clamping; convert deals with infinities and
// NaN.
float f32le(const std::uint8_t* p) { return std::bit_cast<float>(le32(p)); }
float f32be(const std::uint8_t* p) { return std::bit_cast<float>(be32(p)); }

// The de-interleave loop, one instance per sample reader.
template <float (*Read)(const std::uint8_t*), bool kCheckFinite>
std::size_t convert(const std::uint8_t* raw, std::size_t frames, const PcmLayout& l, float* left, float* right) {
  // Steps by whole frames, so channels after the second are passed over.
  const std::size_t stride = l.frameBytes();
  const std::size_t second = static_cast<std::size_t>(l.bytes);
  std::size_t bad = 0;
  const auto sample = [&](const std::uint8_t* p) {
    float v = Read(p);
    // Compiled in for the float readers only, since a scaled integer is always finite.
    if constexpr (kCheckFinite) {
      if (!std::isfinite(v)) {
        v = 0.0f;
        ++bad;
      }
    }
    return v;
  };
  for (std::size_t i = 0; i < frames; ++i, raw += stride) {
    const float a = sample(raw);
    left[i] = a;
    // A mono sample is copied rather than read again, so a bad one is counted once. With right
    // null the second channel is not looked at, and its bad samples are not counted.
    if (right) right[i] = l.channels > 1 ? sample(raw + second) : a;
  }
  return bad;
}

} // namespace

std::size_t MemoryBytes::readAt(std::uint64_t pos, void* dst, std::size_t n) const {
  // Tested before the subtraction below, which would wrap round for a position past the end.
  if (pos >= bytes_.size()) return 0;
  const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, bytes_.size() - pos));
  std::memcpy(dst, bytes_.data() + pos, take);
  return take;
}

// On failure fd_ stays -1 and size_ 0, so opened() is false and readAt delivers nothing; status_
// keeps the reason for why().
FileBytes::FileBytes(const std::string& path) {
  const int fd = iplug::OpenFdForReading(path, &status_);
  if (fd < 0) return;
  struct stat st{};
  // Without a size the file counts as not opened: the descriptor is closed here because fd_ was
  // never set, and the destructor would not close it.
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    status_ = iplug::ReadStatus::kFailed;
    return;
  }
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
}

FileBytes::~FileBytes() {
  if (fd_ >= 0) ::close(fd_);
}

// pread takes its own position and leaves the descriptor's offset alone, so calls do not depend on
// each other's order.
std::size_t FileBytes::readAt(std::uint64_t pos, void* dst, std::size_t n) const {
  if (fd_ < 0) return 0;
  std::size_t done = 0;
  auto* out = static_cast<char*>(dst);
  while (done < n) {
    const ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(pos + done));
    // A read broken off by a signal is tried again; the end of the file or another error ends the
    // loop with the count so far.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// Resets out first, so a field that is missing or out of range stays -1. A chunk with a note above
// 127 still counts as read, just without a unity note.
bool parseSamplerChunk(const std::uint8_t* body, std::size_t size, SamplerChunk& out) {
  out = SamplerChunk{};
  if (!body || size < kSmplNoteBytes) return false;
  const std::uint32_t note = le32(body + kUnityAt);
  if (note < 128) out.unityNote = static_cast<int>(note);
  // The loop needs both a count above zero and the whole first record in the bytes given.
  if (size >= kSmplLoopBytes && le32(body + kLoopCountAt) != 0) {
    const std::uint32_t start = le32(body + kLoopStartAt), end = le32(body + kLoopEndAt);
    // Ends are inclusive, so a loop of a single frame, start equal to end, is dropped along with
    // reversed ones.
    if (start < end) {
      out.loopStart = start;
      out.loopEnd = end;
    }
  }
  return true;
}

bool findFlacSamplerChunk(const ByteSource& src, SamplerChunk& out) {
  out = SamplerChunk{};
  constexpr int kMaxBlocks = 4096;
  constexpr int kApplication = 2;
  constexpr std::uint32_t kIdAndChunkHeader = 12; // "riff", then the chunk's id and size
  std::uint8_t b[kIdAndChunkHeader];
  std::uint64_t at = 0;
  if (src.readAt(0, b, 10) != 10) return false;
  // The tag's size is stored with 7 bits in each byte and leaves out its own 10-byte header: size
  // bytes 00 00 02 01 mean 257, so the stream is looked for at 267.
  if (std::memcmp(b, "ID3", 3) == 0) // a tag some tools put before the stream
    at = 10 + (static_cast<std::uint64_t>(b[6] & 0x7F) << 21 | (b[7] & 0x7F) << 14 | (b[8] & 0x7F) << 7 | (b[9] & 0x7F));
  if (src.readAt(at, b, 4) != 4 || std::memcmp(b, "fLaC", 4) != 0) return false;
  at += 4;
  // The cap bounds the work on a stream that never marks a last block.
  for (int i = 0; i < kMaxBlocks; ++i) {
    if (src.readAt(at, b, 4) != 4) return false;
    const bool last = (b[0] & 0x80u) != 0;
    const int type = b[0] & 0x7F;
    const std::uint32_t length = static_cast<std::uint32_t>(b[1]) << 16 | static_cast<std::uint32_t>(b[2]) << 8 | b[3];
    at += 4;
    if (type == kApplication && length >= kIdAndChunkHeader && src.readAt(at, b, kIdAndChunkHeader) == kIdAndChunkHeader &&
        std::memcmp(b, "riff", 4) == 0 && std::memcmp(b + 4, "smpl", 4) == 0) {
      // Takes the smallest of the size the chunk claims, what is left of the block, and the
      // buffer, so a false size can neither leave the block nor overrun body.
      const std::size_t size = std::min<std::size_t>({le32(b + 8), length - kIdAndChunkHeader, kSmplLoopBytes});
      std::uint8_t body[kSmplLoopBytes] = {};
      const std::size_t got = src.readAt(at + kIdAndChunkHeader, body, size);
      return parseSamplerChunk(body, got, out);
    }
    at += length;
    // Checked after the block's content, since the last block may be the one that holds the chunk.
    if (last) return false;
  }
  return false;
}

std::int64_t WaveLayout::framesDeclared() const {
  // Zero when the format has no channels or fewer than 8 bits, which would otherwise divide by
  // zero below. A partial last frame is dropped.
  const std::int64_t fb = format.frameBytes();
  return hasData && fb > 0 ? static_cast<std::int64_t>(dataDeclared) / fb : 0;
}

std::int64_t WaveLayout::framesPresent() const {
  const std::int64_t fb = format.frameBytes();
  return hasData && fb > 0 ? static_cast<std::int64_t>(dataPresent) / fb : 0;
}

// True only means that the bytes begin as a WAVE file. The caller still has to look at hasData,
// badFormatChunk and the format.
bool walkWave(const ByteSource& src, WaveLayout& out, WaveWalk how) {
  out = WaveLayout{};
  std::uint8_t head[kRiffHeader];
  if (src.readAt(0, head, kRiffHeader) != kRiffHeader || !tagIs(head, "RIFF") || !tagIs(head + 8, "WAVE")) return false;
  const std::uint64_t end = src.size();
  std::uint64_t pos = kRiffHeader;
  // A maxChunks of zero or less sets no limit.
  for (int chunk = 0; how.maxChunks <= 0 || chunk < how.maxChunks; ++chunk) {
    std::uint8_t ch[kChunkHeader];
    if (src.readAt(pos, ch, kChunkHeader) != kChunkHeader) break;
    // Held in 64 bits so that adding the pad byte to a size of 0xFFFFFFFF cannot wrap.
    const std::uint64_t size = le32(ch + 4);
    const std::uint64_t body = pos + kChunkHeader;
    const std::uint64_t avail = end - body;
    // Format, "clm " and data chunks count only until the first "data", so nothing after the sound
    // can change how it is read.
    if (!out.hasData && tagIs(ch, "fmt ")) {
      if (!readFmt(src, body, size, out)) break;
    } else if (!out.hasData && tagIs(ch, "data")) {
      out.hasData = true;
      out.dataOffset = body;
      out.dataDeclared = size;
      // A recording cut short keeps its declared size next to the bytes really there: 1000
      // declared with 600 left gives dataPresent 600.
      out.dataPresent = std::min(size, avail);
      // Stops here unless a sampler chunk is wanted and has not been met yet.
      if (!how.pastData || out.hasSmpl) break;
    } else if (!out.hasData && tagIs(ch, "clm ")) {
      std::uint8_t text[kMaxClmText];
      const std::size_t len = src.readAt(body, text, static_cast<std::size_t>(std::min<std::uint64_t>(size, kMaxClmText)));
      out.hasClm = true;
      out.clmFrameSize = clmFrameSize(text, len, out.clmFrameSize);
    } else if (!out.hasSmpl && tagIs(ch, "smpl")) {
      std::uint8_t s[kSmplLoopBytes] = {};
      const std::size_t got = src.readAt(body, s, static_cast<std::size_t>(std::min<std::uint64_t>(size, kSmplLoopBytes)));
      // A chunk too short to parse leaves hasSmpl false, so a later "smpl" can still be taken.
      out.hasSmpl = parseSamplerChunk(s, got, out.sampler);
      if (out.hasSmpl && out.hasData) break;
    }
    // Bodies start on even offsets: a size of 5 skips 6 bytes. The size field does not count the
    // pad.
    const std::uint64_t skip = size + (size & 1u);
    if (skip > avail) break;
    pos = body + skip;
  }
  return true;
}

const char* waveFormatRefusal(const WaveFormat& w) {
  if (!w.present) return "no format chunk before the sound data";
  if (w.channels < 1 || w.channels > 2) return "only mono and stereo files are supported";
  // Other tags are compressed encodings (ADPCM, A-law, MP3...) that would
  // decode as loud noise if read as samples.
  if (w.tag != kWaveFormatPcm && w.tag != kWaveFormatFloat) return "compressed WAV data is not supported";
  const bool intOk = w.tag == kWaveFormatPcm && (w.bits == 8 || w.bits == 16 || w.bits == 24 || w.bits == 32);
  // Float is accepted at 32 bits only, so 64-bit float files end here.
  if (!intOk && !(w.tag == kWaveFormatFloat && w.bits == 32)) return "unsupported sample width";
  if (w.rate < kMinWaveRate || w.rate > kMaxWaveRate) return "unsupported sample rate";
  return nullptr;
}

// The clamps keep the frame size above zero even for a format that would be refused. For an
// accepted one it equals WaveFormat::frameBytes, which framesPresent divides by. bigEndian stays
// false, as RIFF stores low bytes first.
PcmLayout pcmLayoutOf(const WaveFormat& w) {
  PcmLayout l;
  l.channels = std::max(w.channels, 1);
  l.bytes = std::clamp(w.bits / 8, 1, 4);
  l.isFloat = w.tag == kWaveFormatFloat && l.bytes == 4;
  l.unsignedBytes = l.bytes == 1;
  return l;
}

// The encoding is chosen once per call, not per sample; each branch is its own copy of the loop
// with the reader built in. Only the float branches can return a count above zero.
std::size_t decodePcm(const std::uint8_t* raw, std::size_t frames, const PcmLayout& l, float* left, float* right) {
  switch (l.bytes) {
  case 1: return l.unsignedBytes ? convert<u8, false>(raw, frames, l, left, right) : convert<s8, false>(raw, frames, l, left, right);
  case 2: return l.bigEndian ? convert<s16be, false>(raw, frames, l, left, right) : convert<s16le, false>(raw, frames, l, left, right);
  case 3: return l.bigEndian ? convert<s24be, false>(raw, frames, l, left, right) : convert<s24le, false>(raw, frames, l, left, right);
  default:
    if (l.isFloat)
      return l.bigEndian ? convert<f32be, true>(raw, frames, l, left, right) : convert<f32le, true>(raw, frames, l, left, right);
    return l.bigEndian ? convert<s32be, false>(raw, frames, l, left, right) : convert<s32le, false>(raw, frames, l, left, right);
  }
}

std::int64_t readWaveFrames(const ByteSource& src, const WaveLayout& layout, std::int64_t first, std::int64_t count,
                            float* left, float* right, std::vector<std::uint8_t>& scratch, std::size_t* nonFinite) {
  // Cleared before the early returns, so the caller never sees an old count.
  if (nonFinite) *nonFinite = 0;
  const std::int64_t present = layout.framesPresent();
  first = std::max<std::int64_t>(first, 0);
  if (count < 1 || first >= present) return 0;
  // With 100 frames present, first 90 and count 50 give 10. The scratch size follows from this, so
  // it is bounded by the bytes the source holds, not by the request.
  const std::int64_t n = std::min(count, present - first);
  const PcmLayout pcm = pcmLayoutOf(layout.format);
  const std::size_t fb = pcm.frameBytes();
  scratch.resize(static_cast<std::size_t>(n) * fb);
  // Rounds down to whole frames, so a short read never hands half a frame to the decoder.
  const std::size_t got =
      src.readAt(layout.dataOffset + static_cast<std::uint64_t>(first) * fb, scratch.data(), scratch.size()) / fb;
  const std::size_t bad = decodePcm(scratch.data(), got, pcm, left, right);
  if (nonFinite) *nonFinite = bad;
  return static_cast<std::int64_t>(got);
}

// Writes the low bytes of v, lowest first: 0x1234 in 2 bytes gives 34 12. bytes may be at most 4,
// as a larger shift is undefined.
void appendLe(std::string& s, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

void appendPcmSample(std::string& s, float x, int bits) {
  if (!std::isfinite(x)) x = 0.0f;
  // Float output is not clamped, so peaks above 1.0 survive.
  if (bits == 32) {
    appendLe(s, std::bit_cast<std::uint32_t>(x), 4);
    return;
  }
  const float c = std::clamp(x, -1.0f, 1.0f);
  // Full scale is symmetric: at 16 bits 1.0 gives 32767 and -1.0 gives -32767, never -32768.
  const auto v = static_cast<std::int32_t>(std::lround(c * (bits == 16 ? kFull16 : kFull24)));
  appendLe(s, static_cast<std::uint32_t>(v), bits / 8);
}

std::string waveHeader(int channels, std::uint32_t rate, int bits, std::uint32_t dataBytes, std::span<const WaveChunk> extra) {
  std::uint64_t extraBytes = 0;
  // Must match the bytes written in the loop below, pad included: a 5-byte body adds 8 + 5 + 1 =
  // 14.
  for (const WaveChunk& c : extra) extraBytes += kChunkHeader + c.body.size() + (c.body.size() & 1u);
  const auto bytes = static_cast<std::uint32_t>(bits / 8);
  const auto align = bytes * static_cast<std::uint32_t>(channels);
  std::string s;
  // Leaves room for the samples too, so appending dataBytes of them needs no new allocation.
  s.reserve(static_cast<std::size_t>(44 + extraBytes) + dataBytes);
  s += "RIFF";
  // The RIFF size leaves out its own first 8 bytes, so a plain 44-byte header counts as 36; 1000
  // bytes of sound give 1036.
  appendLe(s, static_cast<std::uint32_t>(36 + extraBytes + dataBytes), 4);
  s += "WAVEfmt ";
  appendLe(s, kFmtBase, 4);
  appendLe(s, bits == 32 ? kWaveFormatFloat : kWaveFormatPcm, 2);
  appendLe(s, static_cast<std::uint32_t>(channels), 2);
  appendLe(s, rate, 4);
  // Bytes per second, then bytes per frame: 16-bit stereo at 44100 gives 176400 and 4.
  appendLe(s, rate * align, 4);
  appendLe(s, align, 2);
  appendLe(s, static_cast<std::uint32_t>(bits), 2);
  for (const WaveChunk& c : extra) {
    // Takes exactly four characters, so id must have at least that many.
    s.append(c.id, 4);
    appendLe(s, static_cast<std::uint32_t>(c.body.size()), 4);
    s.append(c.body);
    if (c.body.size() & 1u) s.push_back('\0');
  }
  s += "data";
  appendLe(s, dataBytes, 4);
  return s;
}

} // namespace vxio
