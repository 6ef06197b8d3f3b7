#pragma once
// Decoding audio files into two channels of 32-bit float samples: WAV and
// AIFF/AIFC by our own parsers, FLAC through libFLAC and MP3 through mpg123.
// The reader is chosen by the file name's extension (".mp3", ".flac", ".aif",
// ".aiff", ".aifc"; anything else is read as WAV). Every size a header gives
// is checked against the file and the length cap before memory is allocated
// for it. Safe to call from any thread; nothing is logged.
#include <cstdint>
#include <string>
#include <vector>

namespace vxio {

// At most this many frames are delivered (four minutes at 48 kHz).
inline constexpr std::int64_t kMaxAudioFrames = 11'520'000;

enum class AudioFormat { kWav, kAiff, kFlac, kMp3 };

// What a file's headers say, read without decoding the samples.
struct AudioFileInfo {
  AudioFormat format = AudioFormat::kWav;
  int channels = 0;
  double rate = 0.0;
  // Frames the header declares (-1 when the format does not say) and frames
  // the file's bytes can actually hold (-1 when only a decode can tell).
  std::int64_t declaredFrames = -1;
  std::int64_t presentFrames = -1;
};

AudioFormat formatForPath(const std::string& path);

// Reads the headers. False, with a short reason, for files that cannot be
// opened or are not a supported audio file.
bool probeAudioFile(const std::string& path, AudioFileInfo& info, std::string& error);

// Decodes a whole file. On entry both vectors are emptied and rate set to 0.
// On true left and right hold the same number of frames (a mono file gives
// the same samples in both) and rate is the file's rate. Longer audio is cut
// to maxFrames; compressed files are decoded frame by frame and stop there.
// False for a null or empty path and for unreadable or unsupported files,
// with a short reason in `why` when given; the vectors' content is then
// unspecified.
bool readAudioFile(const char* path, std::vector<float>& left, std::vector<float>& right, double& rate,
                   std::int64_t maxFrames = kMaxAudioFrames, std::string* why = nullptr);

} // namespace vxio
