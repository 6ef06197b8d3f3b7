/*
 * Packs program preset files into one bank file and unpacks such a file into a new folder.
 * exportBank reads the files, gives each a name unique in the bank and hands encodeBank's bytes to
 * the atomic save. importBank goes the other way: it reads the file, has decodeBank check it,
 * picks a folder with importFolderName, writes into a temporary folder and renames that. Failures
 * return false with the reason in `why`, and no state is kept between calls.
 */
#include "presets/BankFile.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "framework/platform/AsciiText.h"
#include "framework/plugin/ReadFile.h"
#include "framework/plugin/SaveFile.h"
#include "presets/PresetLibrary.h"
#include "presets/PresetPaths.h"
#include "presets/ProgramPreset.h"

namespace vxbank {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHeaderBytes = sizeof kMagic + 4;
constexpr int kMaxNameTries = 1000;
constexpr const char* kDefaultFolder = "Imported Bank";
constexpr const char* kImportedPrefix = "Imported ";
constexpr const char* kTempPrefix = ".vxbank-import-";

// Low byte first whatever the host's byte order: 300 in 2 bytes comes out as 2C 01. Bits that do
// not fit in `bytes` are dropped, so callers keep each length within its field.
void PutLE(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}

std::uint64_t GetLE(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// The length counts bytes, not characters. A name passes when safeFileName would leave it as it
// is, since importBank joins it to a path unchanged.
bool ValidName(const std::string& name) {
  return !name.empty() && name.size() <= kMaxNameBytes && vxpresets::safeFileName(name) == name;
}

bool Fail(std::string& why, const std::string& text) {
  why = text;
  return false;
}

} // namespace

std::vector<std::uint8_t> encodeBank(const std::vector<Entry>& entries) {
  std::vector<std::uint8_t> out(kMagic, kMagic + sizeof kMagic);
  PutLE(out, entries.size(), 4);
  for (const Entry& e : entries) {
    PutLE(out, e.name.size(), 2);
    out.insert(out.end(), e.name.begin(), e.name.end());
    PutLE(out, e.bytes.size(), 4);
    out.insert(out.end(), e.bytes.begin(), e.bytes.end());
  }
  return out;
}

bool decodeBank(const std::uint8_t* data, std::size_t size, std::vector<Entry>& out, std::string& why) {
  if (!data || size < kHeaderBytes || std::memcmp(data, kMagic, sizeof kMagic) != 0)
    return Fail(why, "it is not a bank file");
  const std::uint64_t count = GetLE(data + sizeof kMagic, 4);
  if (count < 1 || count > kMaxPresets) return Fail(why, "its preset count is out of range");
  std::vector<Entry> entries;
  std::set<std::string> seen;
  std::size_t pos = kHeaderBytes;
  for (std::uint64_t i = 0; i < count; ++i) {
    // pos never passes size, so size - pos cannot wrap, while a test of pos + n against size
    // could. Each read in this loop comes after such a test.
    if (size - pos < 2) return Fail(why, "it is cut short");
    const std::size_t nameLen = static_cast<std::size_t>(GetLE(data + pos, 2));
    pos += 2;
    if (size - pos < nameLen) return Fail(why, "it is cut short");
    Entry e;
    e.name.assign(reinterpret_cast<const char*>(data + pos), nameLen);
    pos += nameLen;
    if (!ValidName(e.name)) return Fail(why, "it holds a preset name that cannot name a file");
    // Unique without regard to letter case, so the bank also unpacks whole
    // onto file systems that ignore case.
    if (!seen.insert(vxascii::lowered(e.name)).second) return Fail(why, "it holds the same preset name twice");
    if (size - pos < 4) return Fail(why, "it is cut short");
    const std::uint64_t bytes = GetLE(data + pos, 4);
    pos += 4;
    if (bytes < 1 || bytes > size - pos) return Fail(why, "a preset's size runs past the end of the file");
    e.bytes.assign(data + pos, data + pos + bytes);
    pos += static_cast<std::size_t>(bytes);
    std::vector<std::uint8_t> chunk;
    std::string error;
    // Legacy presets pass without the chunk test; the others must yield a program chunk that is
    // not empty.
    if (!vxpreset::isLegacy(e.bytes.data(), e.bytes.size()) &&
        (!vxpreset::programChunkOf(e.bytes, chunk, error) || chunk.empty()))
      return Fail(why, "the preset \"" + e.name + "\" in it is damaged");
    entries.push_back(std::move(e));
  }
  if (pos != size) return Fail(why, "it holds bytes after its last preset");
  // `out` is replaced here and nowhere earlier, so a failed decode leaves the caller's list as it
  // was.
  out = std::move(entries);
  return true;
}

bool isFactoryBankName(const std::string& bank) {
  static constexpr const char* kWord = "factory";
  constexpr std::size_t kLen = 7;
  if (bank.size() < kLen) return false;
  for (std::size_t i = 0; i < kLen; ++i)
    if (vxascii::lower(bank[i]) != kWord[i]) return false;
  // "Factory" and "factory two" match; "Factory2" does not.
  return bank.size() == kLen || bank[kLen] == ' ';
}

bool exportBank(const std::vector<std::string>& presetPaths, const std::string& target, std::string& why) {
  if (presetPaths.empty()) return Fail(why, "there are no presets to export");
  if (presetPaths.size() > kMaxPresets) return Fail(why, "a bank holds at most 4096 presets");
  std::vector<Entry> entries;
  std::set<std::string> taken;
  std::uint64_t total = kHeaderBytes;
  for (const std::string& path : presetPaths) {
    Entry e;
    std::string error;
    if (!vxpreset::readFileBytes(path, kMaxBankBytes, e.bytes, error))
      return Fail(why, "\"" + fs::path(path).filename().string() + "\": " + error);
    // Six bytes stay free for the suffix the loop below may add: a space and at most four digits,
    // as a bank holds no more than 4096 names.
    std::string base = vxpresets::safeFileName(fs::path(path).stem().string()).substr(0, kMaxNameBytes - 6);
    if (base.empty()) base = "Preset";
    e.name = base;
    for (int n = 2; !taken.insert(vxascii::lowered(e.name)).second; ++n) e.name = base + " " + std::to_string(n);
    // The 6 is the two-byte name length plus the four-byte size that encodeBank writes for each
    // preset.
    total += 6 + e.name.size() + e.bytes.size();
    if (total > kMaxBankBytes) return Fail(why, "the presets are larger than a bank file may be (256 MB)");
    entries.push_back(std::move(e));
  }
  const std::vector<std::uint8_t> bytes = encodeBank(entries);
  return iplug::SaveFileAtomically(target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                   why);
}

std::string importFolderName(const std::string& bankPath, const std::string& presetsRoot) {
  // The 16 bytes kept free cover the longest additions, "Imported " (9) and " 999" (4).
  std::string base = vxpresets::safeFileName(fs::path(bankPath).stem().string()).substr(0, kMaxNameBytes - 16);
  if (base.empty()) base = kDefaultFolder;
  if (isFactoryBankName(base)) base = kImportedPrefix + base;
  std::string name = base;
  std::error_code ec;
  for (int n = 2; n < kMaxNameTries && fs::exists(fs::path(presetsRoot) / name, ec); ++n)
    name = base + " " + std::to_string(n);
  return name;
}

bool importBank(const std::string& bankPath, const std::string& presetsRoot, std::string& folder, int& count,
                std::string& why) {
  count = 0;
  std::vector<std::uint8_t> file;
  const iplug::ReadStatus status = iplug::ReadWholeFile(bankPath, static_cast<std::size_t>(kMaxBankBytes), file);
  if (status != iplug::ReadStatus::kOk) return Fail(why, iplug::ReadStatusReason(status));
  std::vector<Entry> entries;
  if (!decodeBank(file.data(), file.size(), entries, why)) return false;
  // The entries hold their own copies, so the raw file, up to 256 MB, is released before the
  // writing starts.
  file.clear();
  file.shrink_to_fit();

  std::error_code ec;
  fs::create_directories(presetsRoot, ec);
  const std::string name = importFolderName(bankPath, presetsRoot);
  const fs::path final = fs::path(presetsRoot) / name;
  // importFolderName stops trying after " 999" and may then return a taken name; this test catches
  // that.
  if (fs::exists(final, ec)) return Fail(why, "no free name for the new bank folder");
  // Everything is written into a hidden folder first and renamed into place
  // at the end, so a rescan never sees half a bank.
  std::string tmpl = (fs::path(presetsRoot) / (std::string(kTempPrefix) + "XXXXXX")).string();
  // mkdtemp replaces the X's inside tmpl itself and creates the folder. It lies under the same
  // root as the target, so the final rename is a plain move.
  if (!::mkdtemp(tmpl.data())) return Fail(why, "the presets folder is not writable");
  const fs::path temp = tmpl;
  const auto abandon = [&](const std::string& text) {
    fs::remove_all(temp, ec);
    return Fail(why, text);
  };
  for (const Entry& e : entries) {
    std::string error;
    if (!iplug::SaveFileAtomically((temp / (e.name + vxpresets::kProgramExt)).string(),
                                   std::string_view(reinterpret_cast<const char*>(e.bytes.data()), e.bytes.size()),
                                   error))
      return abandon(error);
  }
  // A POSIX rename can replace an existing empty folder without an error, so the name is tested
  // again just before it.
  if (fs::exists(final, ec)) return abandon("a folder of the new bank's name appeared meanwhile");
  fs::rename(temp, final, ec);
  // The message is built before abandon runs, because abandon's remove_all overwrites ec.
  if (ec) return abandon("the new bank folder could not be made: " + ec.message());
  folder = name;
  count = static_cast<int>(entries.size());
  return true;
}

} // namespace vxbank
