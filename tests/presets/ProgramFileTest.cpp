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
// The program file of chunkBytes() with that metadata; empty when it cannot be built.
Bytes programFile(const vxmeta::PresetMeta& meta) {
  const Bytes chunk = chunkBytes();
  Bytes file;
  if (!vxpreset::buildProgramFile(chunk.data(), chunk.size(), meta, file)) file.clear();
  return file;
}
std::string written(const testsupport::TempDir& dir, const std::string& name, const Bytes& file) {
  const std::string path = dir.path() + "/" + name;
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return path;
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
  vxmeta::PresetMeta clear;
  ASSERT_TRUE(vxpreset::readClearMeta(written(dir, "A.vxwp", file), clear));
  EXPECT_EQ(clear, meta);
}

// The library shows nothing of a clear metadata block it refuses, not even
// the entries read before the damage.
TEST(ProgramFile, DamagedClearMetadataGivesAnEmptyRecord) {
  vxmeta::PresetMeta meta;
  meta.author = "Ana";
  meta.tags = "warm";
  const Bytes whole = programFile(meta);
  ASSERT_FALSE(whole.empty());
  // After "VXWE2", the kind byte and the u32 block length: the block's magic,
  // version (offset 14) and entry count (offset 16).
  struct Case {
    const char* what;
    void (*damage)(Bytes&);
  };
  const Case cases[] = {
      {"count one above the entries", [](Bytes& f) { ++f[16]; }},
      {"version 0", [](Bytes& f) { f[14] = f[15] = 0; }},
      {"file cut inside the block", [](Bytes& f) { f.resize(20); }},
  };
  testsupport::TempDir dir;
  for (const Case& c : cases) {
    Bytes file = whole;
    c.damage(file);
    vxmeta::PresetMeta clear = meta;
    EXPECT_FALSE(vxpreset::readClearMeta(written(dir, "D.vxwp", file), clear)) << c.what;
    EXPECT_EQ(clear, vxmeta::PresetMeta{}) << c.what;
  }
}

// A block of the largest size the format allows is read like any other.
TEST(ProgramFile, ClearMetadataOfTheLargestBlockReadsBack) {
  vxmeta::PresetMeta meta;
  // 8 header bytes, 15 entries of 1 + 2 + 2 + 4,096 bytes and one of 1 + 2 + 2 + 4,008.
  for (int i = 0; i < 16; ++i)
    meta.extras.emplace_back("k" + std::string(1, static_cast<char>('a' + i)), std::string(i < 15 ? 4096 : 4008, 'v'));
  ASSERT_EQ(vxmeta::encode(meta).size(), 65536u);
  const Bytes file = programFile(meta);
  ASSERT_FALSE(file.empty());
  testsupport::TempDir dir;
  vxmeta::PresetMeta clear;
  ASSERT_TRUE(vxpreset::readClearMeta(written(dir, "Big.vxwp", file), clear));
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
