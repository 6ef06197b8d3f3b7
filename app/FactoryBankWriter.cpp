#include "app/FactoryBankWriter.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "app/Corvalith.h"
#include "engine/core/ModIds.h"
#include "framework/plugin/IParam.h"
#include "presets/FactoryBank.h"
#include "presets/PresetLibrary.h"
#include "presets/PresetPaths.h"

namespace vxfactorybank {

namespace {
// The id whose label is `label` among count ids, or -1.
template <typename LabelOf>
int idOfLabel(const char* label, int count, LabelOf labelOf) {
  for (int id = 1; id < count; ++id)
    if (std::strcmp(labelOf(id), label) == 0) return id;
  return -1;
}
} // namespace

int writeBank(const std::string& folder, std::string& error) {
  auto plug = std::make_unique<Corvalith>(iplug::InstanceInfo{});
  plug->setQuietLoad(true);
  std::map<std::string, int> byName;
  // The first parameter of a name wins: later ones are retired duplicates.
  for (int i = plug->NParams() - 1; i >= 0; --i) byName[plug->GetParam(i)->GetName()] = i;
  int written = 0;
  for (const Recipe& r : recipes()) {
    plug->doInitPatch();
    for (const auto& [name, value] : r.values) {
      const auto it = byName.find(name);
      if (it == byName.end()) {
        error = std::string("unknown parameter \"") + name + "\" in " + r.name;
        return -1;
      }
      plug->GetParam(it->second)->Set(value);
      plug->OnParamChange(it->second);
    }
    for (const Route& route : r.routes) {
      const int source = idOfLabel(route.source, vxnode::kNumModSources, vxnode::modSourceLabel);
      const int dest = idOfLabel(route.dest, vxnode::kNumModDests, vxnode::modDestLabel);
      if (source < 0 || dest < 0) {
        error = std::string("unknown route \"") + route.source + "\" -> \"" + route.dest + "\" in " + r.name;
        return -1;
      }
      plug->addExtraModSlot(static_cast<std::uint8_t>(source), static_cast<std::uint16_t>(dest), route.depth);
    }
    // The state carries the name: a loaded file reports it.
    plug->setPresetName(r.name);
    vxmeta::PresetMeta meta;
    meta.author = kAuthor;
    meta.category = r.category;
    meta.tags = r.tags;
    meta.desc = r.desc;
    const std::filesystem::path dir = std::filesystem::path(folder) / vxpresets::safeFileName(r.category);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string path = (dir / (vxpresets::safeFileName(r.name) + vxpresets::kProgramExt)).string();
    // A fresh file each time, so "created" does not carry over from another preset.
    plug->setPresetMeta(vxmeta::PresetMeta{});
    if (!plug->saveVxwpFileWithMeta(path.c_str(), meta)) {
      error = "cannot save " + path;
      return -1;
    }
    ++written;
  }
  return written;
}

} // namespace vxfactorybank
