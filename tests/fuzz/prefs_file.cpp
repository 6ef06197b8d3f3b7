// The preferences file on arbitrary bytes: read, and a value set through the
// store merged into it; a file the store refuses is left byte for byte.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_files.h"
#include "prefs/PrefsStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzzfiles::put(vxprefs::Store::kFileName, data, size);
  vxprefs::Store store(fuzzfiles::folder());
  static_cast<void>(store.Get("theme"));
  static_cast<void>(store.GetInt("zoom", 100));
  const bool saved = store.Set("fuzz", "1");
  std::ifstream in(path, std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!saved && after != std::string(reinterpret_cast<const char*>(data), size)) __builtin_trap();
  if (saved && store.ReadFromDisk("fuzz") != "1") __builtin_trap();
  return 0;
}
