#include "engine/core/ZeroPages.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace vxmem {

void* zeroPagesAlloc(unsigned long bytes, bool& fromPages) {
  fromPages = false;
  if (bytes == 0) return nullptr;
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return std::calloc(1, bytes);
  fromPages = true;
  return p;
}

void zeroPagesFree(void* block, unsigned long bytes, bool fromPages) {
  if (!block) return;
  if (fromPages)
    munmap(block, bytes);
  else
    std::free(block);
}

bool ZeroPageBuf::ensure(std::uint64_t n) {
  if (data && count == n) {
    if (dirty) std::memset(data, 0, n * sizeof(float));
    dirty = 0;
    return true;
  }
  release();
  bool pages = false;
  data = static_cast<float*>(zeroPagesAlloc(static_cast<unsigned long>(n * sizeof(float)), pages));
  if (!data) return false;
  count = n;
  fromPages = pages ? 1 : 0;
  return true;
}

void ZeroPageBuf::release() {
  if (data) zeroPagesFree(data, static_cast<unsigned long>(count * sizeof(float)), fromPages != 0);
  data = nullptr;
  count = 0;
  dirty = 0;
  fromPages = 0;
}

} // namespace vxmem
