/*
 * Decodes an audio file into two equally long float vectors, or reports what its headers say
 * without keeping samples. readAudioFile and probeAudioFile both refuse an empty file, pick a
 * format by extension and then share that format's parsing step: wavLayout, walkAiff, runFlac or
 * openMp3. The readers take the vectors as readAudioFile has emptied them; FLAC and MP3 count the
 * frames delivered so far by the size of left, so that clearing has to come first. A failure
 * travels back as false plus a short reason in an error string.
 */
#include "io/AudioFileReader.h"

#include "framework/plugin/ReadFile.h"

#include "io/RiffWave.h"
#include "framework/platform/AsciiText.h"

#include <FLAC/stream_decoder.h>
#include <mpg123.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

namespace vxio {

namespace {

// Taken from the WAV limits, so AIFF, FLAC and MP3 files are held to the same range of rates.
constexpr double kMinRate = kMinWaveRate;
constexpr double kMaxRate = kMaxWaveRate;
// 512 MiB of undecoded sample bytes; readAiff compares the declared size with it before it
// allocates its raw buffer.
constexpr std::int64_t kMaxAiffSoundBytes = 536'870'912;
// Channels (2 bytes), frame count (4), bits per sample (2) and an 80-bit rate (10) make 18. AIFC
// puts a 4-byte compression type right after them.
constexpr int kCommBaseSize = 18;
// The format's exponent bias of 16383 plus 63, because the mantissa is read as a whole 64-bit
// integer and not as a number with 63 fraction bits.
constexpr int kAiffExponentBias = 16446;
constexpr const char* kCannotOpen = "the file cannot be opened";
constexpr const char* kNoSound = "no sound data in the file";
constexpr const char* kShortRead = "the file ends inside its sound data";
constexpr const char* kBadRate = "unsupported sample rate";

using File = iplug::ReadFilePtr;

// The reason a file that did not open gives: a plain one when it is missing.
const char* openReason(iplug::ReadStatus status) {
  return status == iplug::ReadStatus::kMissing || status == iplug::ReadStatus::kFailed ? kCannotOpen
                                                                                      : iplug::ReadStatusReason(status);
}

// A regular file only; `error` says why another is refused.
File openFile(const std::string& path, std::string& error) {
  // `error` is written only when the open fails, so a caller may return false straight away on a
  // null handle.
  iplug::ReadStatus status = iplug::ReadStatus::kOk;
  File f = iplug::OpenFileForReading(path, &status);
  if (!f) error = openReason(status);
  return f;
}

std::int64_t fileSize(std::FILE* f) {
  // The old position is restored, because walkAiff asks for the size first and then reads from
  // where the file stood. Gives -1 when the end cannot be reached.
  const long here = std::ftell(f);
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(f);
  std::fseek(f, here, SEEK_SET);
  return size;
}

// A partial read counts as a failure, although dst may already hold some of the bytes.
bool readBytes(std::FILE* f, void* dst, std::size_t n) { return std::fread(dst, 1, n, f) == n; }

// The bytes are widened before the shift: a plain unsigned char becomes a signed int, and 0x80 or
// more shifted by 24 would not fit in it.
std::uint32_t be32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}
std::uint16_t be16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }


// ---- WAV ----

// The layout of a WAV file and whether its sound data is one we read.
bool wavLayout(const ByteSource& f, WaveLayout& w, std::string& error) {
  // The order of these tests decides which reason the user sees: the container first, then the
  // format chunk, the sound data and last the sample format. Probe and decode both come through
  // here, so they give the same verdict.
  if (!walkWave(f, w)) {
    error = "not a WAV file";
    return false;
  }
  if (w.badFormatChunk) {
    error = "damaged format chunk";
    return false;
  }
  if (!w.hasData) {
    error = kNoSound;
    return false;
  }
  if (const char* why = waveFormatRefusal(w.format)) {
    error = why;
    return false;
  }
  return true;
}

bool readWav(const std::string& path, std::vector<float>& left, std::vector<float>& right, double& rate,
             std::int64_t maxFrames, std::string& error) {
  const FileBytes f(path);
  if (!f.opened()) {
    error = f.missing() ? kCannotOpen : f.why();
    return false;
  }
  WaveLayout w;
  if (!wavLayout(f, w, error)) return false;
  // A WAV file cut short is still read as far as its bytes go; the declared count is not compared
  // here, unlike in readAiff.
  const std::int64_t frames = std::min(w.framesPresent(), maxFrames);
  if (frames < 1) {
    error = kNoSound;
    return false;
  }
  left.resize(static_cast<std::size_t>(frames));
  right.resize(static_cast<std::size_t>(frames));
  std::vector<std::uint8_t> raw;
  // The frame count came from what the file holds, so fewer frames now mean that a read failed,
  // and nothing partial is reported as a success.
  if (readWaveFrames(f, w, 0, frames, left.data(), right.data(), raw) != frames) {
    error = kShortRead;
    return false;
  }
  rate = w.format.rate;
  return true;
}

// ---- AIFF ----

struct AiffLayout {
  bool aifc = false;
  int channels = 0;
  // The count COMM declares, which may be more than soundBytes can hold.
  std::int64_t frames = 0;
  int bits = 0;
  double rate = 0.0;
  bool littleEndian16 = false;
  bool isFloat = false;
  // Stays -1 until an SSND chunk has been accepted; walkAiff uses that to tell that there was
  // none.
  std::int64_t soundOffset = -1; // file position of the sound data
  std::int64_t soundBytes = 0;   // as far as the file holds it
  std::int64_t soundDeclared = 0;
};

// Converts the big-endian 80-bit float of the COMM rate: sign and 15-bit exponent in two bytes,
// then a 64-bit mantissa. For 44100 Hz the exponent is 16398 and the mantissa 44100 * 2^48, so
// scaling by 2^(16398 - 16446) = 2^-48 gives 44100.
double extendedToDouble(const unsigned char* p) {
  const int sign = p[0] & 0x80;
  const int exponent = ((p[0] & 0x7F) << 8) | p[1];
  std::uint64_t mantissa = 0;
  for (int i = 0; i < 8; ++i) mantissa = (mantissa << 8) | p[2 + i];
  if (exponent == 0 && mantissa == 0) return 0.0;
  const double v = std::ldexp(static_cast<double>(mantissa), exponent - kAiffExponentBias);
  return sign ? -v : v;
}

// Goes through the chunks, collecting COMM and SSND in whichever order they come, and judges the
// values after the loop. The file position is left wherever the walk ended, so readAiff has to
// seek to soundOffset itself.
bool walkAiff(std::FILE* f, AiffLayout& a, std::string& error) {
  const std::int64_t size = fileSize(f);
  unsigned char head[12];
  if (!readBytes(f, head, 12) || std::memcmp(head, "FORM", 4) != 0 ||
      (std::memcmp(head + 8, "AIFF", 4) != 0 && std::memcmp(head + 8, "AIFC", 4) != 0)) {
    error = "not an AIFF file";
    return false;
  }
  a.aifc = std::memcmp(head + 8, "AIFC", 4) == 0;
  bool haveComm = false;
  for (;;) {
    unsigned char ch[8];
    // Running out of chunk headers is the normal end of the walk, not an error.
    if (!readBytes(f, ch, 8)) break;
    // Held in 64 bits, so a size near 4 GiB neither turns negative nor overflows when it is added
    // to a file position.
    const std::int64_t csize = be32(ch + 4);
    const std::int64_t start = std::ftell(f);
    if (std::memcmp(ch, "COMM", 4) == 0) {
      unsigned char c[kCommBaseSize + 4];
      if (csize < kCommBaseSize || !readBytes(f, c, kCommBaseSize)) {
        error = "damaged COMM chunk";
        return false;
      }
      a.channels = be16(c);
      a.frames = be32(c + 2);
      a.bits = be16(c + 6);
      a.rate = extendedToDouble(c + 8);
      haveComm = true;
      // An AIFC file whose COMM chunk is too short to name a compression type is taken as plain
      // big-endian PCM, like AIFF.
      if (a.aifc && csize >= kCommBaseSize + 4 && readBytes(f, c + kCommBaseSize, 4)) {
        const unsigned char* t = c + kCommBaseSize;
        if (std::memcmp(t, "sowt", 4) == 0) a.littleEndian16 = true;
        else if (std::memcmp(t, "fl32", 4) == 0 || std::memcmp(t, "FL32", 4) == 0) a.isFloat = true;
        else if (std::memcmp(t, "NONE", 4) != 0 && std::memcmp(t, "twos", 4) != 0) {
          error = "unsupported AIFF compression";
          return false;
        }
      }
    } else if (std::memcmp(ch, "SSND", 4) == 0) {
      unsigned char s[8];
      // Leaving the loop here is not yet a verdict: the checks below report missing sound unless
      // an earlier SSND chunk was accepted.
      if (csize < 8 || !readBytes(f, s, 8)) break;
      const std::int64_t offset = be32(s);
      if (csize < offset + 8) break;
      // The 8 bytes are the offset and block size fields; the samples start `offset` bytes after
      // them.
      const std::int64_t dataStart = start + 8 + offset;
      a.soundDeclared = csize - offset - 8;
      // Limited by both the file and the chunk. With 1000 bytes declared and 600 left in the file
      // this gives 600, and a start beyond the end of the file gives 0.
      a.soundBytes = std::min(std::max<std::int64_t>(0, size - dataStart), a.soundDeclared);
      a.soundOffset = dataStart;
    }
    // Chunks are padded to an even length and the pad byte is not counted in the size: after a
    // 5-byte chunk the next header is at start + 6. Seeking from `start` also skips whatever part
    // of the chunk was not read.
    if (std::fseek(f, static_cast<long>(start + csize + (csize & 1)), SEEK_SET) != 0) break;
    // Seeking past the end of a file can succeed, so a chunk that claims more than the file holds
    // is caught by comparing positions.
    if (start + csize > size) break;
  }
  if (!haveComm || a.soundOffset < 0) {
    error = kNoSound;
    return false;
  }
  // The compression type outranks the bit count in COMM; it has to be applied before the size
  // tests below.
  if (a.isFloat) a.bits = 32;
  if (a.channels < 1 || a.channels > 2) {
    error = "only mono and stereo files are supported";
    return false;
  }
  // The finite test covers exponents too large for a double, which come out of extendedToDouble as
  // infinity.
  if (!std::isfinite(a.rate) || a.rate < kMinRate || a.rate > kMaxRate) {
    error = kBadRate;
    return false;
  }
  if (a.frames == 0 || (a.bits != 8 && a.bits != 16 && a.bits != 24 && a.bits != 32)) {
    error = "unsupported AIFF layout";
    return false;
  }
  return true;
}

bool readAiff(const std::string& path, std::vector<float>& left, std::vector<float>& right, double& rate,
              std::int64_t maxFrames, std::string& error) {
  File f = openFile(path, error);
  if (!f) return false;
  AiffLayout a;
  if (!walkAiff(f.get(), a, error)) return false;
  // Whole bytes per sample: 24 bits give 3, so a stereo frame takes 6 bytes.
  const int bytes = (a.bits + 7) / 8;
  const std::int64_t frameBytes = static_cast<std::int64_t>(a.channels) * bytes;
  // The size check uses the whole frame count: sound data above the memory
  // limit is refused, not cut.
  if (a.frames * frameBytes > kMaxAiffSoundBytes) {
    error = "the sound data is too large";
    return false;
  }
  // Compares with the full declared count, so a truncated file is refused even when maxFrames asks
  // for less than is there.
  if (a.soundBytes < a.frames * frameBytes) {
    error = kShortRead;
    return false;
  }
  // Cut only after both size checks, so the raw buffer is bounded by the declared data and by the
  // caller's limit.
  const std::int64_t frames = std::min(a.frames, maxFrames);
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(frames * frameBytes));
  if (std::fseek(f.get(), static_cast<long>(a.soundOffset), SEEK_SET) != 0 || !readBytes(f.get(), raw.data(), raw.size())) {
    error = kShortRead;
    return false;
  }
  left.resize(static_cast<std::size_t>(frames));
  right.resize(static_cast<std::size_t>(frames));
  PcmLayout pcm;
  pcm.channels = a.channels;
  pcm.bytes = bytes;
  pcm.isFloat = a.isFloat;
  // "sowt" turns only 16-bit samples little-endian.
  pcm.bigEndian = !(a.littleEndian16 && bytes == 2);
  decodePcm(raw.data(), static_cast<std::size_t>(frames), pcm, left.data(), right.data());
  rate = a.rate;
  return true;
}

// ---- FLAC ----

struct FlacState {
  // The caller's vectors, not owned. The probe leaves them null, which is why flacWrite tests
  // probeOnly before it touches them.
  std::vector<float>* left = nullptr;
  std::vector<float>* right = nullptr;
  std::int64_t maxFrames = 0;
  // STREAMINFO uses 0 for an unknown length; the probe turns that into -1.
  std::int64_t declared = 0;
  unsigned channels = 0;
  unsigned bits = 0;
  double rate = 0.0;
  // Set by flacError and not cleared again, so one reported error condemns the whole file even if
  // the decoder finds its way back into the stream.
  bool failed = false;
  bool probeOnly = false;
};

// Called by libFLAC for each decoded block; appends its frames to both vectors. A mono block is
// written to both sides, and channels after the second are ignored.
FLAC__StreamDecoderWriteStatus flacWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                         const FLAC__int32* const buffer[], void* data) {
  auto* s = static_cast<FlacState*>(data);
  if (s->probeOnly || s->channels == 0 || s->bits == 0) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  // Maps full-scale integers to -1..1: for 16 bits the scale is 2^-15, so -32768 becomes -1.0 and
  // 16384 becomes 0.5.
  const float scale = std::ldexp(1.0f, -static_cast<int>(s->bits - 1));
  const std::int64_t have = static_cast<std::int64_t>(s->left->size());
  // Trims the block that crosses the limit: with maxFrames 10000 and 8192 frames stored, 1808 of a
  // 4096-frame block are taken.
  const std::int64_t take = std::min<std::int64_t>(frame->header.blocksize, s->maxFrames - have);
  for (std::int64_t i = 0; i < take; ++i) {
    const float l = static_cast<float>(buffer[0][i]) * scale;
    const float r = frame->header.channels > 1 ? static_cast<float>(buffer[1][i]) * scale : l;
    s->left->push_back(l);
    s->right->push_back(r);
  }
  // Abort is the way to stop decoding once the limit is reached; runFlac tells this stop from a
  // real failure.
  return static_cast<std::int64_t>(s->left->size()) >= s->maxFrames ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT
                                                                     : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// STREAMINFO comes before the audio frames, so channels and bits are known by the time flacWrite
// needs them. Channels still 0 after a run means no such block was found.
void flacMeta(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* data) {
  auto* s = static_cast<FlacState*>(data);
  if (m->type != FLAC__METADATA_TYPE_STREAMINFO) return;
  s->channels = m->data.stream_info.channels;
  s->bits = m->data.stream_info.bits_per_sample;
  s->rate = m->data.stream_info.sample_rate;
  s->declared = static_cast<std::int64_t>(m->data.stream_info.total_samples);
}

void flacError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
  static_cast<FlacState*>(data)->failed = true;
}

// Runs the decoder over the whole stream or just the metadata, with results arriving in `s`
// through the callbacks. True also covers a whole-file run that flacWrite stopped at the frame
// limit.
bool runFlac(File file, FlacState& s, bool wholeFile) {
  FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
  if (!d) return false;
  // The decoder takes the file and closes it when it is finished.
  bool ok = FLAC__stream_decoder_init_FILE(d, file.release(), flacWrite, flacMeta, flacError, &s) ==
            FLAC__STREAM_DECODER_INIT_STATUS_OK;
  if (ok) ok = wholeFile ? FLAC__stream_decoder_process_until_end_of_stream(d) != 0
                         : FLAC__stream_decoder_process_until_end_of_metadata(d) != 0;
  // Has to be read before the finish call, which resets the decoder and its state.
  const bool aborted = FLAC__stream_decoder_get_state(d) == FLAC__STREAM_DECODER_ABORTED;
  FLAC__stream_decoder_finish(d);
  FLAC__stream_decoder_delete(d);
  // An abort without a reported error passes here, including one made before a sample was stored;
  // readFlac catches that case by testing for an empty vector.
  return ok || (wholeFile && aborted && !s.failed);
}

bool readFlac(const std::string& path, std::vector<float>& left, std::vector<float>& right, double& rate,
              std::int64_t maxFrames, std::string& error) {
  FlacState s;
  s.left = &left;
  s.right = &right;
  s.maxFrames = maxFrames;
  File f = openFile(path, error);
  if (!f) return false;
  // The decoder's result, the error flag and the empty vector are tested together because each can
  // be the only sign of a bad file. Channels still at 0 show that the stream header was not found.
  if (!runFlac(std::move(f), s, true) || s.failed || left.empty()) {
    error = s.channels == 0 ? "not a FLAC file" : "damaged FLAC data";
    return false;
  }
  if (s.rate < kMinRate || s.rate > kMaxRate) {
    error = kBadRate;
    return false;
  }
  rate = s.rate;
  return true;
}

// ---- MP3 ----

void initMpg123Once() {
  // Readers may run on several threads at once; call_once lets one of them initialise the library
  // while the others wait.
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
}

// Owns the decoder and the file beneath it, so an early return releases both. The destructor body
// runs before `file` is destroyed, which keeps the descriptor valid until mpg123 has closed its
// stream.
struct Mpg123Handle {
  mpg123_handle* h = nullptr;
  bool open = false;
  File file;
  ~Mpg123Handle() {
    if (open) mpg123_close(h);
    if (h) mpg123_delete(h);
  }
};

bool openMp3(const std::string& path, Mpg123Handle& m, long& rate, int& channels, std::string& error) {
  m.file = openFile(path, error);
  if (!m.file) return false;
  // Set in advance as the reason for the failures below, and only after openFile, whose own reason
  // must survive.
  error = "not an MP3 file";
  initMpg123Once();
  int err = 0;
  m.h = mpg123_new(nullptr, &err);
  if (!m.h) return false;
  mpg123_param(m.h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  // Clears the accepted output formats; the loop then allows float samples alone at each supported
  // rate, so the decoder keeps the file's rate and delivers what readMp3 stores.
  mpg123_format_none(m.h);
  const long* rates = nullptr;
  std::size_t count = 0;
  mpg123_rates(&rates, &count);
  for (std::size_t i = 0; i < count; ++i) mpg123_format(m.h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
  // mpg123 does not close a descriptor it was handed, so it remains the property of m.file.
  if (mpg123_open_fd(m.h, fileno(m.file.get())) != MPG123_OK) return false;
  // From here on the destructor must close the stream, even if the format query fails.
  m.open = true;
  int enc = 0;
  if (mpg123_getformat(m.h, &rate, &channels, &enc) != MPG123_OK || enc != MPG123_ENC_FLOAT_32) return false;
  return channels >= 1;
}

bool readMp3(const std::string& path, std::vector<float>& left, std::vector<float>& right, double& rate,
             std::int64_t maxFrames, std::string& error) {
  Mpg123Handle m;
  long r = 0;
  int channels = 0;
  if (!openMp3(path, m, r, channels, error)) return false;
  if (r < kMinRate || r > kMaxRate) {
    error = kBadRate;
    return false;
  }
  // Room for 4608 mono or 2304 stereo frames in one read.
  float buf[4608];
  for (;;) {
    std::size_t done = 0;
    const int rc = mpg123_read(m.h, reinterpret_cast<unsigned char*>(buf), sizeof buf, &done);
    // Bytes to frames: 18432 bytes / 4 / 2 channels = 2304.
    const std::size_t frames = done / sizeof(float) / static_cast<std::size_t>(channels);
    // Whatever came with this call is stored before rc is looked at, since the last samples may
    // arrive together with the end-of-stream code.
    for (std::size_t i = 0; i < frames && static_cast<std::int64_t>(left.size()) < maxFrames; ++i) {
      left.push_back(buf[i * static_cast<std::size_t>(channels)]);
      right.push_back(channels > 1 ? buf[i * static_cast<std::size_t>(channels) + 1] : buf[i * static_cast<std::size_t>(channels)]);
    }
    if (static_cast<std::int64_t>(left.size()) >= maxFrames) break;
    if (rc == MPG123_DONE) break;
    // A new-format code is a notice, sent for instance before the first samples, and not an error.
    if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) {
      error = "damaged MP3 data";
      return false;
    }
  }
  if (left.empty()) {
    error = kNoSound;
    return false;
  }
  rate = static_cast<double>(r);
  return true;
}

} // namespace

AudioFormat formatForPath(const std::string& path) {
  // The content is not examined: a FLAC file named ".wav" goes to the WAV parser.
  const std::string ext = vxascii::lowerExtension(path);
  if (ext == ".mp3") return AudioFormat::kMp3;
  if (ext == ".flac") return AudioFormat::kFlac;
  if (ext == ".aif" || ext == ".aiff" || ext == ".aifc") return AudioFormat::kAiff;
  return AudioFormat::kWav;
}

namespace {

// An empty file is named as such, as every other reader of the program names
// it, before any format's reader calls it not one of its own.
bool refuseEmptyFile(const std::string& path, std::string& error) {
  std::error_code ec;
  // A missing path, a folder or a failed size query returns false, which leaves the refusal and
  // its wording to the format's own reader.
  if (!std::filesystem::is_regular_file(path, ec) || std::filesystem::file_size(path, ec) != 0 || ec) return false;
  error = iplug::ReadStatusReason(iplug::ReadStatus::kEmpty);
  return true;
}

} // namespace

// Fills `info` from the headers, using the same parsing steps as the decode. `info` is reset
// first, so a count that cannot be told keeps its default of -1.
bool probeAudioFile(const std::string& path, AudioFileInfo& info, std::string& error) {
  info = AudioFileInfo{};
  info.format = formatForPath(path);
  if (refuseEmptyFile(path, error)) return false;
  switch (info.format) {
  case AudioFormat::kWav: {
    const FileBytes f(path);
    if (!f.opened()) {
      error = f.missing() ? kCannotOpen : f.why();
      return false;
    }
    WaveLayout w;
    if (!wavLayout(f, w, error)) return false;
    info.channels = w.format.channels;
    info.rate = w.format.rate;
    info.declaredFrames = w.framesDeclared();
    info.presentFrames = w.framesPresent();
    return true;
  }
  case AudioFormat::kAiff: {
    File f = openFile(path, error);
    if (!f) return false;
    AiffLayout a;
    if (!walkAiff(f.get(), a, error)) return false;
    const std::int64_t frameBytes = static_cast<std::int64_t>(a.channels) * ((a.bits + 7) / 8);
    info.channels = a.channels;
    info.rate = a.rate;
    info.declaredFrames = a.frames;
    // Whole frames that fit: 1003 bytes of 16-bit stereo hold 250. The divisor is at least 1,
    // because walkAiff has checked both channels and bits.
    info.presentFrames = std::min(a.soundBytes, a.soundDeclared) / frameBytes;
    return true;
  }
  case AudioFormat::kFlac: {
    FlacState s;
    s.probeOnly = true;
    File f = openFile(path, error);
    if (!f) return false;
    // Stops after the metadata, so no sample is decoded; a run that succeeds without STREAMINFO is
    // still refused.
    if (!runFlac(std::move(f), s, false) || s.channels == 0) {
      error = "not a FLAC file";
      return false;
    }
    // The same bounds the decode applies, so a probe never accepts what the read refuses.
    if (s.rate < kMinRate || s.rate > kMaxRate) {
      error = kBadRate;
      return false;
    }
    info.channels = static_cast<int>(s.channels);
    info.rate = s.rate;
    info.declaredFrames = s.declared > 0 ? s.declared : -1;
    return true;
  }
  case AudioFormat::kMp3: {
    Mpg123Handle m;
    long r = 0;
    int channels = 0;
    if (!openMp3(path, m, r, channels, error)) return false;
    info.channels = channels;
    info.rate = static_cast<double>(r);
    // Scanning reads the frame headers only, not the samples.
    if (mpg123_scan(m.h) == MPG123_OK) {
      const off_t length = mpg123_length(m.h);
      // The scan counts what is really in the file, so one number serves as both counts. If it
      // fails, the probe still succeeds with both at -1.
      if (length >= 0) info.declaredFrames = info.presentFrames = static_cast<std::int64_t>(length);
    }
    return true;
  }
  }
  return false;
}

bool readAudioFile(const char* path, std::vector<float>& left, std::vector<float>& right, double& rate,
                   std::int64_t maxFrames, std::string* why) {
  left.clear();
  right.clear();
  rate = 0.0;
  std::string error;
  if (!path || !*path) {
    if (why) *why = "no file given";
    return false;
  }
  const std::string p(path);
  if (refuseEmptyFile(p, error)) {
    if (why) *why = error;
    return false;
  }
  // Brings the limit into 1..kMaxAudioFrames: 0 or a negative value asks for one frame. The
  // readers rely on a positive limit.
  maxFrames = std::clamp<std::int64_t>(maxFrames, 1, kMaxAudioFrames);
  bool ok = false;
  // The rate is decoded into a local and handed over on success, so the caller's rate stays 0
  // after a failure.
  double r = 0.0;
  switch (formatForPath(p)) {
  case AudioFormat::kWav: ok = readWav(p, left, right, r, maxFrames, error); break;
  case AudioFormat::kAiff: ok = readAiff(p, left, right, r, maxFrames, error); break;
  case AudioFormat::kFlac: ok = readFlac(p, left, right, r, maxFrames, error); break;
  case AudioFormat::kMp3: ok = readMp3(p, left, right, r, maxFrames, error); break;
  }
  if (ok) rate = r;
  else if (why) *why = error.empty() ? std::string(kShortRead) : error;
  return ok;
}

} // namespace vxio
