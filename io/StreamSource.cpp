/*
 * Ties a WAV file on disk to a stream that fetches its frames in ranges. A header walk yields a
 * plain description, the path is added to it, and the reader turns that description back into a
 * wave layout for every range it serves. The header is therefore walked once, when the stream is
 * opened, and later reads rely on the stored offsets.
 */
#include "io/StreamSource.h"

#include <vector>

namespace vxio {

namespace {

WaveLayout layoutOf(const vxnode::StreamSource& s) {
  WaveLayout w;
  w.format.tag = s.formatTag;
  w.format.channels = s.channels;
  w.format.bits = s.bitsPerSample;
  w.format.rate = static_cast<std::uint32_t>(s.rate);
  w.format.present = true;
  w.hasData = true;
  w.dataOffset = static_cast<std::uint64_t>(s.dataOffset);
  // Both sizes get the same value because the frame count was taken from the data present: 1,000
  // frames of 4 bytes give 4,000 for each.
  w.dataDeclared = w.dataPresent = static_cast<std::uint64_t>(s.frames * w.format.frameBytes());
  return w;
}

class WavFrameReader final : public vxnode::StreamFrameReader {
public:
  WavFrameReader(std::string path, const WaveLayout& layout) : path_(std::move(path)), layout_(layout) {}
  int read(std::int64_t first, int count, float* left, float* right) override {
    const FileBytes file(path_);
    // The file can vanish between two reads, so a failed open is reported as -1 instead of a frame
    // count.
    if (!file.opened()) return -1;
    return static_cast<int>(readWaveFrames(file, layout_, first, count, left, right, raw_));
  }
  std::size_t scratchBytes() const override { return raw_.capacity(); }
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity that
  // scratchBytes reports.
  void releaseScratch() override { std::vector<std::uint8_t>().swap(raw_); }

private:
  std::string path_;
  WaveLayout layout_;
  std::vector<std::uint8_t> raw_; // reused; the stream's lock keeps reads apart
};

} // namespace

bool streamSourceOf(const ByteSource& bytes, vxnode::StreamSource& out) {
  WaveLayout w;
  if (!walkWave(bytes, w) || !w.hasData || waveFormatRefusal(w.format)) return false;
  const std::int64_t frames = w.framesPresent();
  if (frames < 1) return false;
  out.channels = w.format.channels;
  out.bitsPerSample = w.format.bits;
  out.formatTag = w.format.tag;
  out.rate = w.format.rate;
  out.dataOffset = static_cast<std::int64_t>(w.dataOffset);
  out.frames = frames;
  return true;
}

std::unique_ptr<vxnode::StreamFrameReader> wavFrameReader(const vxnode::StreamSource& source) {
  return std::make_unique<WavFrameReader>(source.path, layoutOf(source));
}

bool openStreamSample(vxnode::StreamSample& stream, const std::string& path, int headFrames) {
  vxnode::StreamSource source;
  {
    // This scope closes the header's handle before the stream receives a reader that opens the
    // path itself.
    const FileBytes file(path);
    if (!file.opened() || !streamSourceOf(file, source)) return false;
  }
  // streamSourceOf sees only bytes and leaves the path unset, so it must be filled in before
  // wavFrameReader copies it.
  source.path = path;
  return stream.open(source, wavFrameReader(source), headFrames);
}

} // namespace vxio
