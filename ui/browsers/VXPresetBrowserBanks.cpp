// The preset browser's bank buttons: Export Bank writes the listed presets
// into one bank file, Import Bank unpacks one into a new bank folder.
#include <filesystem>

#include "framework/graphics/IGraphics.h"
#include "framework/platform/AsciiText.h"
#include "presets/BankFile.h"
#include "ui/browsers/VXPresetBrowser.h"

namespace {

constexpr const char* kPromptExt = "vxbank";
constexpr const char* kAllBanksName = "Presets";

// The tail is lowered before the comparison, so a name already ending in the extension in capitals
// is kept as typed. The size test comes first because a shorter name would make the start of
// substr wrap around.
std::string WithBankExtension(const std::string& chosen) {
  const std::string ext = vxbank::kExtension;
  if (chosen.size() >= ext.size() && vxascii::lowered(chosen.substr(chosen.size() - ext.size())) == ext) return chosen;
  return chosen + ext;
}

} // namespace

// The suggested name comes from the selected bank, or "Presets" when bankSel is one of the
// negative choices, all presets or favourites.
void VXPresetBrowser::exportBank_() {
  IGraphics* g = GetUI();
  if (!g) return;
  std::string file =
      (bankSel >= 0 && bankSel < static_cast<int>(bankNames.size()) ? bankNames[static_cast<std::size_t>(bankSel)]
                                                                     : std::string(kAllBanksName)) +
      vxbank::kExtension;
  std::string dir = root_();
  g->PromptForFile(file, dir, iplug::igraphics::EFileAction::Save, kPromptExt, "Export Bank");
  // A file name left empty by the prompt ends the export with the old status text in place.
  if (!file.empty()) exportBankTo_(WithBankExtension(file));
}

bool VXPresetBrowser::exportBankTo_(const std::string& path) {
  std::vector<std::string> paths;
  // The rows come from the filtered list, so search words and styles narrow the export, and the
  // paths keep the order shown. The init row has no file and is skipped.
  for (const PresetEntry& row : displayed)
    if (row.kind == 0 && !row.path.empty()) paths.push_back(row.path);
  std::string why;
  const bool ok = vxbank::exportBank(paths, path, why);
  statusText = ok ? "exported " + std::to_string(paths.size()) + " presets to \"" +
                        std::filesystem::path(path).filename().string() + "\""
                  : "Unable to export the bank: " + why;
  SetDirty(false);
  return ok;
}

void VXPresetBrowser::importBank_() {
  IGraphics* g = GetUI();
  if (!g) return;
  std::string file, dir = root_();
  g->PromptForFile(file, dir, iplug::igraphics::EFileAction::Open, kPromptExt, "Import Bank");
  if (!file.empty()) importBankFrom_(file);
}

bool VXPresetBrowser::importBankFrom_(const std::string& path) {
  std::string folder, why;
  int count = 0;
  const bool ok = vxbank::importBank(path, root_(), folder, count, why);
  if (ok) {
    // The rebuild comes first because the new folder has to be in bankNames before its index can
    // be looked up. ApplyFilter follows the change of bankSel so that the list shows the imported
    // bank.
    RebuildList();
    for (std::size_t i = 0; i < bankNames.size(); ++i)
      if (bankNames[i] == folder) bankSel = static_cast<int>(i);
    ApplyFilter();
    statusText = "imported " + std::to_string(count) + " presets into \"" + folder + "\"";
  } else {
    statusText = "Unable to import the bank: " + why;
  }
  SetDirty(false);
  return ok;
}
