// The bank file reader on arbitrary bytes: a bank it takes has 1 to 4,096
// presets with names that can name a file, none twice in any letter case,
// and written back gives the very bytes it was read from.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "framework/platform/AsciiText.h"
#include "presets/BankFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<vxbank::Entry> entries;
  std::string why;
  if (!vxbank::decodeBank(data, size, entries, why)) {
    if (why.empty() || !entries.empty()) __builtin_trap();
    return 0;
  }
  if (entries.empty() || entries.size() > vxbank::kMaxPresets) __builtin_trap();
  std::set<std::string> names;
  for (const vxbank::Entry& e : entries) {
    if (e.name.empty() || e.name.size() > vxbank::kMaxNameBytes || e.bytes.empty()) __builtin_trap();
    if (e.name.find('/') != std::string::npos || !names.insert(vxascii::lowered(e.name)).second) __builtin_trap();
  }
  const std::vector<std::uint8_t> again = vxbank::encodeBank(entries);
  if (again.size() != size || !std::equal(again.begin(), again.end(), data)) __builtin_trap();
  return 0;
}
