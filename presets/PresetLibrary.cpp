#include "presets/PresetLibrary.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include "framework/plugin/SaveFile.h"
#include "presets/PresetPaths.h"
#include "presets/ProgramPreset.h"
#include "framework/platform/AsciiText.h"

namespace fs = std::filesystem;

namespace vxpresets {

namespace {
// Whether what stands at a factory copy's place stays: anything but what a
// power cut leaves of an unflushed copy, an empty file or one cut short: the
// preset reader refuses it, or it is the factory file's first bytes (a start
// shorter than the seal's magic reads as a raw chunk). A user's own preset
// saved over the copy reads well and stays. Two stats a file at every start;
// the files are read only when the sizes differ.
bool keepsFactoryCopy(const fs::path& target, const fs::path& factory) {
  struct stat st {}, source {};
  if (::stat(target.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return true;
  if (st.st_size == 0) return false;
  if (::stat(factory.c_str(), &source) != 0 || source.st_size == st.st_size) return true;
  std::vector<std::uint8_t> bytes, chunk, original;
  std::string error, name;
  if (!vxpreset::readFileBytes(target.string(), vxpreset::kMaxFileBytes, bytes, error)) return true;
  if (bytes.size() < static_cast<std::size_t>(source.st_size) &&
      vxpreset::readFileBytes(factory.string(), vxpreset::kMaxFileBytes, original, error) &&
      std::equal(bytes.begin(), bytes.end(), original.begin()))
    return false;
  return vxpreset::isLegacy(bytes.data(), bytes.size()) ? vxpreset::parseLegacy(bytes.data(), bytes.size(), name, chunk)
                                                        : vxpreset::programChunkOf(bytes, chunk, error);
}

bool hasProgramExt(const fs::path& p) { return vxascii::lowered(p.extension().string()) == kProgramExt; }

constexpr const char* kFactoryPrefix = "Factory ";

} // namespace

int compareNoCase(const std::string& a, const std::string& b) { return vxascii::compareIgnoreCase(a, b); }

std::vector<LibraryEntry> scanLibrary(const std::string& root) {
  std::vector<LibraryEntry> entries{{kInitName, {}, {}}};
  std::error_code ec;
  if (root.empty() || !fs::is_directory(root, ec)) return entries;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& e = *it;
    std::error_code fe;
    if (!e.is_regular_file(fe) || !hasProgramExt(e.path())) continue;
    std::string category = vxpresetcat::firstComponent(e.path().parent_path().string(), root);
    if (category.empty()) category = kRootCategory;
    entries.push_back({e.path().stem().string(), e.path().string(), std::move(category)});
  }
  std::sort(entries.begin() + 1, entries.end(), [](const LibraryEntry& a, const LibraryEntry& b) {
    if (a.category == b.category) return compareNoCase(a.name, b.name) < 0;
    return compareNoCase(a.category, b.category) < 0;
  });
  return entries;
}

int installFactoryBank(const std::string& factoryDir, const std::string& root) {
  std::error_code ec;
  if (factoryDir.empty() || root.empty() || !fs::is_directory(factoryDir, ec)) return 0;
  int written = 0;
  for (const LibraryEntry& e : scanLibrary(factoryDir)) {
    if (e.path.empty()) continue;
    const std::string bank = safeFileName(kFactoryPrefix + e.category);
    const std::string name = safeFileName(e.name);
    if (bank.empty() || name.empty()) continue;
    const fs::path target = fs::path(root) / bank / (name + kProgramExt);
    if (keepsFactoryCopy(target, e.path)) continue;
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!vxpreset::readFileBytes(e.path, vxpreset::kMaxFileBytes, bytes, error)) continue;
    fs::create_directories(target.parent_path(), ec);
    // Unflushed: the first start draws sooner, and a copy lost to a power cut
    // comes back at the next start.
    if (iplug::SaveFileAtomically(target.string(),
                                  std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error,
                                  iplug::SaveDurability::kRewrittenIfLost))
      ++written;
  }
  return written;
}

std::string factoryBankDir() { return std::string(CORVALITH_RESOURCES_DIR) + "/presets"; }

} // namespace vxpresets
