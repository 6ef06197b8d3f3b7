// Writes the factory bank into a folder (by default the one the program
// ships): scripts/make-factory-presets runs it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/FactoryBankWriter.h"
#include "presets/PresetLibrary.h"

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : vxpresets::factoryBankDir();
  std::string error;
  const int n = vxfactorybank::writeBank(folder, error);
  if (n < 0) {
    std::fprintf(stderr, "make_factory_presets: %s\n", error.c_str());
    return EXIT_FAILURE;
  }
  std::printf("%d factory presets written to %s\n", n, folder.c_str());
  return EXIT_SUCCESS;
}
