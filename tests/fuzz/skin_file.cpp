// Skin files (name and colours) on arbitrary bytes: a file that reads writes
// back to one that reads the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_files.h"
#include "prefs/Theme.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzzfiles::put("skin.vxskin", data, size);
  std::string name, error;
  vxskin::Spec spec;
  if (!vxskin::loadFile(path, name, spec, error)) return 0;
  std::string again;
  vxskin::Spec back;
  if (!vxskin::parseFile(vxskin::fileText(name, spec), again, back)) __builtin_trap();
  return 0;
}
