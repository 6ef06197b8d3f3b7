#pragma once
// The factory bank, written once into a private folder by the instrument's
// own bank writer, as the installed bank is, for the benchmarks that load its
// presets. The folder goes when the program ends.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/FactoryBankWriter.h"
#include "presets/FactoryBank.h"
#include "presets/PresetLibrary.h"
#include "presets/PresetPaths.h"

namespace benchsupport {

struct FactoryBankFolder {
  std::filesystem::path dir;
  std::vector<std::string> files;
  FactoryBankFolder() : dir(std::filesystem::temp_directory_path() / ("corvalith-bench-factory-" + std::to_string(getpid()))) {
    std::string error;
    if (vxfactorybank::writeBank(dir.string(), error) < 0) {
      std::fprintf(stderr, "factory bank: %s\n", error.c_str());
      return;
    }
    for (const vxfactorybank::Recipe& r : vxfactorybank::recipes())
      files.push_back((dir / vxpresets::safeFileName(r.category) / (vxpresets::safeFileName(r.name) + vxpresets::kProgramExt)).string());
  }
  ~FactoryBankFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  FactoryBankFolder(const FactoryBankFolder&) = delete;
  FactoryBankFolder& operator=(const FactoryBankFolder&) = delete;
};

// The preset files of the bank, in recipe order (empty when it could not be written).
inline const std::vector<std::string>& factoryPresetFiles() {
  static const FactoryBankFolder bank;
  return bank.files;
}

} // namespace benchsupport
