#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "presets/ProgramPreset.h"
#include "presets/VXCrypt.h"
#include "presets/VXZ.h"
#include "support/TempDir.h"

namespace {
using Bytes = std::vector<std::uint8_t>;
Bytes chunkBytes() {
  Bytes b(3000);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 31 + 5);
  return b;
}
} // namespace

TEST(ProgramFile, CurrentFileCarriesTheChunkAndClearMetadata) {
  const Bytes chunk = chunkBytes();
  vxmeta::PresetMeta meta;
  meta.author = "Ana";
  meta.category = "Pad";
  Bytes file;
  ASSERT_TRUE(vxpreset::buildProgramFile(chunk.data(), chunk.size(), meta, file));
  EXPECT_EQ(std::memcmp(file.data(), "VXWE2", 5), 0);
  EXPECT_EQ(file[5], 4) << "the program writes key kind 4";
  Bytes back;
  std::string error;
  ASSERT_TRUE(vxpreset::programChunkOf(file, back, error));
  EXPECT_EQ(back, chunk);

  testsupport::TempDir dir;
  const std::string path = dir.path() + "/A.vxwp";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  vxmeta::PresetMeta clear;
  ASSERT_TRUE(vxpreset::readClearMeta(path, clear));
  EXPECT_EQ(clear, meta);
}

TEST(ProgramFile, OlderEnvelopesGiveTheirChunk) {
  const Bytes chunk = chunkBytes();
  Bytes sealedRaw, back;
  std::string error;
  ASSERT_TRUE(vxcrypt::sealWithMeta(chunk.data(), chunk.size(), 4, nullptr, 0, sealedRaw));
  ASSERT_TRUE(vxpreset::programChunkOf(sealedRaw, back, error));
  EXPECT_EQ(back, chunk) << "a sealed raw chunk";
  ASSERT_TRUE(vxpreset::programChunkOf(chunk, back, error));
  EXPECT_EQ(back, chunk) << "an unsealed raw chunk";
  Bytes packed;
  ASSERT_TRUE(vxz::compress(chunk.data(), chunk.size(), packed));
  ASSERT_TRUE(vxpreset::programChunkOf(packed, back, error));
  EXPECT_EQ(back, packed) << "an unsealed container is not expanded";

  const Bytes legacy = vxpreset::buildLegacy("Glass", chunk.data(), chunk.size());
  std::string name;
  ASSERT_TRUE(vxpreset::isLegacy(legacy.data(), legacy.size()));
  ASSERT_TRUE(vxpreset::parseLegacy(legacy.data(), legacy.size(), name, back));
  EXPECT_EQ(name, "Glass");
  EXPECT_EQ(back, chunk);
}

// A seal that opens but holds a broken container: the load refuses with the
// corrupted-file message and leaves the caller's chunk as it was.
TEST(ProgramFile, SealedContainerThatDoesNotExpandIsCorrupted) {
  const Bytes chunk = chunkBytes();
  Bytes packed;
  ASSERT_TRUE(vxz::compress(chunk.data(), chunk.size(), packed));
  packed.resize(packed.size() / 2);
  ASSERT_TRUE(vxz::looksCompressed(packed.data(), packed.size()));
  Bytes file;
  ASSERT_TRUE(vxcrypt::sealWithMeta(packed.data(), packed.size(), 4, nullptr, 0, file));
  Bytes back{1, 2, 3};
  std::string error;
  EXPECT_FALSE(vxpreset::programChunkOf(file, back, error));
  EXPECT_EQ(error, vxpreset::kMsgCorrupted);
  EXPECT_EQ(back, (Bytes{1, 2, 3}));
}

// A sealed file cut anywhere, inside its header too (the seal's magic and a
// few bytes after it), is a damaged preset, never a raw chunk: both forms
// of the envelope, with the caller's chunk left as it was.
TEST(ProgramFile, ASealedFileCutAnywhereIsCorruptedNotARawChunk) {
  const Bytes chunk = chunkBytes();
  vxmeta::PresetMeta meta;
  meta.author = "Ana";
  Bytes withMeta, plain;
  ASSERT_TRUE(vxpreset::buildProgramFile(chunk.data(), chunk.size(), meta, withMeta));
  ASSERT_TRUE(vxcrypt::seal(chunk.data(), chunk.size(), 4, plain));
  for (const Bytes* file : {&withMeta, &plain}) {
    for (std::size_t n = 5; n < file->size(); n += n < 64 ? 1 : 97) {
      const Bytes cut(file->begin(), file->begin() + static_cast<long>(n));
      Bytes back{1, 2, 3};
      std::string error;
      EXPECT_FALSE(vxpreset::programChunkOf(cut, back, error)) << n;
      EXPECT_EQ(error, vxpreset::kMsgCorrupted) << n;
      EXPECT_EQ(back, (Bytes{1, 2, 3})) << n;
    }
  }
  // Bytes that only share the first letters of the magic stay a raw chunk.
  const Bytes near{'V', 'X', 'W', 'E', '3', 0, 0, 0, 0};
  Bytes back;
  std::string error;
  ASSERT_TRUE(vxpreset::programChunkOf(near, back, error));
  EXPECT_EQ(back, near);
}

TEST(ProgramFile, LegacyReaderChecksLengthsAgainstTheBytesPresent) {
  const Bytes chunk = chunkBytes();
  const Bytes legacy = vxpreset::buildLegacy("Glass", chunk.data(), chunk.size());
  std::string name = "before";
  Bytes back;
  for (std::size_t n = 0; n < legacy.size(); ++n)
    EXPECT_FALSE(vxpreset::parseLegacy(legacy.data(), n, name, back)) << "prefix " << n;
  EXPECT_EQ(name, "before");
  // A state length of 512 MiB in a small file is refused before anything is sized from it.
  Bytes lying = legacy;
  const std::uint32_t big = 536870912u;
  std::memcpy(lying.data() + 12 + 5, &big, 4);
  EXPECT_FALSE(vxpreset::parseLegacy(lying.data(), lying.size(), name, back));
  // A name longer than 4,096 bytes is skipped, not read.
  const Bytes longName = vxpreset::buildLegacy(std::string(5000, 'n'), chunk.data(), chunk.size());
  ASSERT_TRUE(vxpreset::parseLegacy(longName.data(), longName.size(), name, back));
  EXPECT_TRUE(name.empty());
  EXPECT_EQ(back, chunk);
}

TEST(ProgramFile, ReadFileBytesReportsWhyInTheUsersWords) {
  testsupport::TempDir dir;
  Bytes out;
  std::string error;
  EXPECT_FALSE(vxpreset::readFileBytes(dir.path() + "/none.vxwp", 100, out, error));
  EXPECT_EQ(error, vxpreset::kMsgOpen);
  std::ofstream(dir.path() + "/empty.vxwp").close();
  EXPECT_FALSE(vxpreset::readFileBytes(dir.path() + "/empty.vxwp", 100, out, error));
  EXPECT_EQ(error, vxpreset::kMsgEmpty);
  std::ofstream(dir.path() + "/big.vxwp") << std::string(101, 'x');
  EXPECT_FALSE(vxpreset::readFileBytes(dir.path() + "/big.vxwp", 100, out, error));
  EXPECT_EQ(error, vxpreset::kMsgTooLarge);
  ASSERT_TRUE(vxpreset::readFileBytes(dir.path() + "/big.vxwp", 101, out, error));
  EXPECT_EQ(out.size(), 101u);
}
