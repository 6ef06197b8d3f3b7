#pragma once
// Small FLAC files written by tests through libFLAC's encoder, optionally
// carrying RIFF chunks in "riff" APPLICATION blocks, the way sample editors
// keep a WAV file's sampler chunk when they convert it.
#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// 24-bit FLAC, mono (right empty) or stereo. Each entry of riffChunks is one
// whole chunk (four-character id, little-endian size, body).
inline bool writeFlac(const std::string& path, const std::vector<float>& left, const std::vector<float>& right,
                      int rate, const std::vector<std::string>& riffChunks = {}) {
  const unsigned channels = right.empty() ? 1u : 2u;
  std::vector<FLAC__int32> pcm(left.size() * channels);
  auto q = [](float v) { return static_cast<FLAC__int32>(std::lround(std::clamp(v, -1.0f, 1.0f) * 8388607.0f)); };
  for (std::size_t i = 0; i < left.size(); ++i) {
    pcm[i * channels] = q(left[i]);
    if (channels == 2) pcm[i * 2 + 1] = q(right[i]);
  }
  std::vector<FLAC__StreamMetadata*> blocks;
  for (const std::string& chunk : riffChunks) {
    FLAC__StreamMetadata* m = FLAC__metadata_object_new(FLAC__METADATA_TYPE_APPLICATION);
    std::copy_n("riff", 4, m->data.application.id);
    std::string body = chunk;
    FLAC__metadata_object_application_set_data(m, reinterpret_cast<FLAC__byte*>(body.data()),
                                               static_cast<unsigned>(body.size()), true);
    blocks.push_back(m);
  }
  FLAC__StreamEncoder* enc = FLAC__stream_encoder_new();
  FLAC__stream_encoder_set_channels(enc, channels);
  FLAC__stream_encoder_set_bits_per_sample(enc, 24);
  FLAC__stream_encoder_set_sample_rate(enc, static_cast<unsigned>(rate));
  if (!blocks.empty()) FLAC__stream_encoder_set_metadata(enc, blocks.data(), static_cast<unsigned>(blocks.size()));
  bool ok = FLAC__stream_encoder_init_file(enc, path.c_str(), nullptr, nullptr) == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
  if (ok) ok = FLAC__stream_encoder_process_interleaved(enc, pcm.data(), static_cast<unsigned>(left.size()));
  ok = FLAC__stream_encoder_finish(enc) && ok;
  FLAC__stream_encoder_delete(enc);
  for (FLAC__StreamMetadata* m : blocks) FLAC__metadata_object_delete(m);
  return ok;
}

// One RIFF chunk: id, little-endian size, body and its pad byte.
inline std::string riffChunk(const char* id, const std::string& body) {
  std::string c(id, 4);
  for (int i = 0; i < 4; ++i) c.push_back(static_cast<char>(body.size() >> (8 * i)));
  c += body;
  if (body.size() & 1u) c.push_back('\0');
  return c;
}

} // namespace testsupport
