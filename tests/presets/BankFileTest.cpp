/*
 * Runs banks of presets through real files: sealed presets are written under src, packed into one
 * file by exportBank, unpacked below root by importBank and compared byte for byte with their
 * sources. Banks meant to be refused are made with encodeBank or by editing its bytes. A refusal
 * is judged by the return value, the message and a listing of root, which has to stay empty.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "presets/BankFile.h"
#include "presets/ProgramPreset.h"
#include "presets/VXMeta.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty vector, so comparing two reads proves little
// unless a listing has shown that the files exist.
std::vector<std::uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and the
// next call can read it.
void WriteAll(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// A sealed program preset around a made-up chunk.
std::vector<std::uint8_t> Preset(std::uint8_t fill, std::size_t size) {
  const std::vector<std::uint8_t> chunk(size, fill);
  vxmeta::PresetMeta meta;
  meta.author = "me";
  std::vector<std::uint8_t> out;
  EXPECT_TRUE(vxpreset::buildProgramFile(chunk.data(), chunk.size(), meta, out));
  return out;
}

// Lists folders as well as files, so even an empty folder left behind by a refused import shows
// up. The order of directory iteration is unspecified, hence the sort; it goes by byte value,
// which puts "Bass 2.vxwp" before "Bass.vxwp" because a space sorts before a dot.
std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec)) out.push_back(fs::relative(e.path(), dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

// root stands for the preset folder that imports write to, src for where the exported presets come
// from. Both are built from tmp.path(), so tmp has to be declared before them.
class Bank : public ::testing::Test {
protected:
  testsupport::TempDir tmp;
  fs::path root = fs::path(tmp.path()) / "Presets";
  fs::path src = fs::path(tmp.path()) / "src";
  void SetUp() override {
    fs::create_directories(root);
    fs::create_directories(src / "A");
    fs::create_directories(src / "B");
  }
};

TEST_F(Bank, ExportThenImportGivesTheSameFilesInANewFolder) {
  WriteAll(src / "A" / "Warm Pad.vxwp", Preset(1, 5000));
  WriteAll(src / "A" / "Bass.vxwp", Preset(2, 300));
  // The same name in another bank is kept apart.
  WriteAll(src / "B" / "Bass.vxwp", Preset(3, 20));
  const std::string bank = (fs::path(tmp.path()) / "My Sounds.vxbank").string();
  std::string why;
  ASSERT_TRUE(vxbank::exportBank({(src / "A" / "Warm Pad.vxwp").string(), (src / "A" / "Bass.vxwp").string(),
                                  (src / "B" / "Bass.vxwp").string()},
                                 bank, why))
      << why;
  std::string folder;
  int count = 0;
  ASSERT_TRUE(vxbank::importBank(bank, root.string(), folder, count, why)) << why;
  EXPECT_EQ(folder, "My Sounds");
  EXPECT_EQ(count, 3);
  // Four entries: the folder and three files. A's Bass comes first in the export list and keeps
  // the plain name, B's becomes "Bass 2".
  EXPECT_EQ(Listing(root), (std::vector<std::string>{"My Sounds", "My Sounds/Bass 2.vxwp", "My Sounds/Bass.vxwp",
                                                     "My Sounds/Warm Pad.vxwp"}));
  EXPECT_EQ(ReadAll(root / "My Sounds" / "Warm Pad.vxwp"), ReadAll(src / "A" / "Warm Pad.vxwp"));
  EXPECT_EQ(ReadAll(root / "My Sounds" / "Bass.vxwp"), ReadAll(src / "A" / "Bass.vxwp"));
  EXPECT_EQ(ReadAll(root / "My Sounds" / "Bass 2.vxwp"), ReadAll(src / "B" / "Bass.vxwp"));

  // A second import never goes into the first one's folder.
  ASSERT_TRUE(vxbank::importBank(bank, root.string(), folder, count, why)) << why;
  EXPECT_EQ(folder, "My Sounds 2");
  EXPECT_EQ(ReadAll(root / "My Sounds 2" / "Bass.vxwp"), ReadAll(src / "A" / "Bass.vxwp"));
}

// Names that differ only in letter case are one name on a file system that
// ignores case: the export keeps them apart, so that its bank imports.
TEST_F(Bank, ExportKeepsNamesThatDifferOnlyInLetterCaseApart) {
  WriteAll(src / "A" / "Lead.vxwp", Preset(1, 40));
  WriteAll(src / "B" / "LEAD.vxwp", Preset(2, 40));
  const std::string bank = (fs::path(tmp.path()) / "Leads.vxbank").string();
  std::string why, folder;
  ASSERT_TRUE(vxbank::exportBank({(src / "A" / "Lead.vxwp").string(), (src / "B" / "LEAD.vxwp").string()}, bank, why))
      << why;
  int count = 0;
  ASSERT_TRUE(vxbank::importBank(bank, root.string(), folder, count, why)) << why;
  // LEAD is second in the list, so it is the one to get the number, and it keeps its own capitals.
  EXPECT_EQ(Listing(root), (std::vector<std::string>{"Leads", "Leads/LEAD 2.vxwp", "Leads/Lead.vxwp"}));
  EXPECT_EQ(ReadAll(root / "Leads" / "LEAD 2.vxwp"), ReadAll(src / "B" / "LEAD.vxwp"));
}

TEST_F(Bank, AFactoryNamedBankIsImportedBesideTheFactoryBank) {
  fs::create_directories(root / "Factory Bass");
  const std::vector<std::uint8_t> factory = Preset(9, 40);
  WriteAll(root / "Factory Bass" / "Bass.vxwp", factory);
  const fs::path bank = fs::path(tmp.path()) / "Factory Bass.vxbank";
  // The factory folder already holds a Bass with other bytes, so an import into that folder would
  // either replace it or have to rename the new one.
  WriteAll(bank, vxbank::encodeBank({{"Bass", Preset(4, 40)}}));
  std::string folder, why;
  int count = 0;
  ASSERT_TRUE(vxbank::importBank(bank.string(), root.string(), folder, count, why)) << why;
  EXPECT_EQ(folder, "Imported Factory Bass");
  EXPECT_EQ(ReadAll(root / "Factory Bass" / "Bass.vxwp"), factory);
  // The factory prefix is matched whatever its letter case, but only as a whole word: "Factoryish"
  // keeps its name. In the last case ".." is left before the extension, which as a folder name
  // would mean the parent of root, so a fixed name takes its place.
  EXPECT_EQ(vxbank::importFolderName("x/FACTORY.vxbank", root.string()), "Imported FACTORY");
  EXPECT_EQ(vxbank::importFolderName("x/Factoryish.vxbank", root.string()), "Factoryish");
  EXPECT_EQ(vxbank::importFolderName("x/...vxbank", root.string()), "Imported Bank");
}

TEST_F(Bank, EveryDamagedBankIsRefusedWholeAndWritesNothing) {
  const std::vector<std::uint8_t> good = vxbank::encodeBank({{"One", Preset(1, 64)}, {"Two", Preset(2, 64)}});
  std::vector<std::vector<std::uint8_t>> bad;
  // Every proper prefix of the good bank, from the empty file to one byte short.
  for (std::size_t n = 0; n < good.size(); ++n) bad.emplace_back(good.begin(), good.begin() + static_cast<long>(n));
  std::vector<std::uint8_t> b = good;
  b.push_back(0); // a byte after the last preset
  bad.push_back(b);
  b = good;
  b[8] = 0; // count 0
  bad.push_back(b);
  b = good;
  b[8] = 3; // a count larger than the presets there
  bad.push_back(b);
  b = good;
  b[10] = 0xFF; // a count beyond the cap
  bad.push_back(b);
  b = good;
  // The count ends at offset 12; then come 2 bytes of name length, the 3 bytes of "One" and a
  // 4-byte size. Offset 20 is the top byte of that size, so 0x7F there declares about 2 GB.
  b[12 + 2 + 3 + 3] = 0x7F; // the first preset's size runs past the end
  bad.push_back(b);
  b = good;
  b[b.size() - 10] ^= 0x40; // a flipped byte inside the second preset's seal
  bad.push_back(b);
  // encodeBank writes these entries as given, which lets the test build banks with clashing names,
  // a path that climbs out of the folder, an empty name and an empty preset.
  bad.push_back(vxbank::encodeBank({{"Same", Preset(1, 8)}, {"same", Preset(2, 8)}}));
  bad.push_back(vxbank::encodeBank({{"../up", Preset(1, 8)}}));
  bad.push_back(vxbank::encodeBank({{"", Preset(1, 8)}}));
  bad.push_back(vxbank::encodeBank({{"Empty", {}}}));
  const std::vector<std::uint8_t> sealed = Preset(3, 64);
  // The lengths in this bank are consistent and its first preset is whole; only the second is cut
  // to 9 bytes. An import that wrote each preset as soon as it was checked would leave "One"
  // behind.
  bad.push_back(vxbank::encodeBank({{"One", Preset(1, 8)}, {"Cut", {sealed.begin(), sealed.begin() + 9}}}));
  const fs::path bank = fs::path(tmp.path()) / "Bad.vxbank";
  for (std::size_t i = 0; i < bad.size(); ++i) {
    WriteAll(bank, bad[i]);
    // folder and count start with values that a refusal treats differently: folder is left alone,
    // while count is set to 0.
    std::string folder = "unchanged", why;
    int count = -1;
    EXPECT_FALSE(vxbank::importBank(bank.string(), root.string(), folder, count, why)) << i;
    EXPECT_FALSE(why.empty()) << i;
    EXPECT_EQ(folder, "unchanged") << i;
    EXPECT_EQ(count, 0) << i;
    // Stops the test at the first leftover, since it would make the listing fail for each later
    // case too.
    ASSERT_TRUE(Listing(root).empty()) << i << " " << ::testing::PrintToString(Listing(root));
  }
  // A folder and a missing file in the bank's place say why too.
  std::string folder, why;
  int count = 0;
  EXPECT_FALSE(vxbank::importBank(src.string(), root.string(), folder, count, why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(vxbank::importBank((src / "none.vxbank").string(), root.string(), folder, count, why));
  EXPECT_TRUE(Listing(root).empty());
  // The good bank itself reads.
  std::vector<vxbank::Entry> entries;
  ASSERT_TRUE(vxbank::decodeBank(good.data(), good.size(), entries, why)) << why;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].name, "Two");
}

TEST_F(Bank, AnExportThatCannotReadAPresetWritesNoFile) {
  WriteAll(src / "A" / "ok.vxwp", Preset(1, 10));
  const fs::path bank = fs::path(tmp.path()) / "out.vxbank";
  std::string why;
  // The readable preset comes first, so the failure arises after one preset could already have
  // been taken in, and still no bank file may exist. The message has to name the file that failed.
  EXPECT_FALSE(vxbank::exportBank({(src / "A" / "ok.vxwp").string(), (src / "A" / "gone.vxwp").string()},
                                  bank.string(), why));
  EXPECT_NE(why.find("gone.vxwp"), std::string::npos) << why;
  EXPECT_FALSE(fs::exists(bank));
  EXPECT_FALSE(vxbank::exportBank({}, bank.string(), why));
  EXPECT_FALSE(fs::exists(bank));
}

} // namespace
