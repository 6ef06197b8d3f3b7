// The OBJ mesh reader on arbitrary bytes: a read mesh holds only valid indices.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "wavetable/editor/Mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vxmesh::Mesh m;
  if (vxmesh::parseObj({reinterpret_cast<const char*>(data), size}, m)) {
    if (m.indices.empty() || m.indices.size() % 3 != 0 || m.indices.size() > vxmesh::kObjMaxIndices) __builtin_trap();
    for (const std::int32_t i : m.indices)
      if (i < 0 || static_cast<std::size_t>(i) >= m.x.size()) __builtin_trap();
  }
  return 0;
}
