#pragma once
// Writing small audio files byte by byte in a private temporary folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace audiotest {

inline void putLe(std::vector<unsigned char>& b, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
inline void putBe(std::vector<unsigned char>& b, std::uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
inline void putTag(std::vector<unsigned char>& b, const char* t) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(t[i]));
}

// Header of a WAV (fmt and data chunks) whose data chunk claims dataBytes;
// an extra chunk, when given, goes before the format chunk.
inline std::vector<unsigned char> wavHeader(int tag, int channels, int bits, std::uint32_t rate, std::uint32_t dataBytes,
                                            const std::vector<unsigned char>& extraChunk = {}) {
  const auto frameBytes = static_cast<std::uint32_t>(channels * bits / 8);
  std::vector<unsigned char> b;
  putTag(b, "RIFF");
  putLe(b, 0, 4);
  putTag(b, "WAVE");
  b.insert(b.end(), extraChunk.begin(), extraChunk.end());
  putTag(b, "fmt ");
  putLe(b, 16, 4);
  putLe(b, static_cast<std::uint32_t>(tag), 2);
  putLe(b, static_cast<std::uint32_t>(channels), 2);
  putLe(b, rate, 4);
  putLe(b, rate * frameBytes, 4);
  putLe(b, frameBytes, 2);
  putLe(b, static_cast<std::uint32_t>(bits), 2);
  putTag(b, "data");
  putLe(b, dataBytes, 4);
  return b;
}

// Header of a mono 16-bit WAV whose data chunk claims `frames` frames.
inline std::vector<unsigned char> mono16WavHeader(std::uint32_t frames, std::uint32_t rate = 48000) {
  return wavHeader(1, 1, 16, rate, frames * 2);
}

// A private folder under the temporary directory, removed afterwards.
class AudioFileFixture : public ::testing::Test {
protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vxaudioXXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }
  void write(const std::string& name, const std::vector<unsigned char>& bytes) const {
    std::FILE* f = std::fopen(file(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::filesystem::path dir_;
};

} // namespace audiotest
