/*
 * Supplies zero-filled float memory that takes physical pages only where it is written, and
 * returns it to silence cheaply. Both buffer types get blocks from zeroPagesAlloc or calloc and
 * remember which, because munmap and free are not interchangeable. ZeroPageBuf relies on its user
 * to set dirty, while SilentFloats marks itself on mutable access. Clearing and resizing test
 * memory page by page, so silent pages are read but not written.
 */
#include "engine/core/ZeroPages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vxmem {

void* zeroPagesAlloc(unsigned long bytes, bool& fromPages) {
  fromPages = false;
  if (bytes == 0) return nullptr;
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // calloc keeps the promise of zeroed memory when the mapping fails, and fromPages is still false
  // here, so the block later goes to free.
  if (p == MAP_FAILED) return std::calloc(1, bytes);
  fromPages = true;
  return p;
}

// For a mapping, bytes must be the size it was allocated with, since munmap removes exactly that
// range.
void zeroPagesFree(void* block, unsigned long bytes, bool fromPages) {
  if (!block) return;
  if (fromPages)
    munmap(block, bytes);
  else
    std::free(block);
}

bool ZeroPageBuf::ensure(std::uint64_t n) {
  // No method here sets dirty: a user that writes samples without setting it gets them back from
  // the next ensure of the same count.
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

namespace {

// Tests bits, not float values, so a -0.0f counts as content and is copied or cleared like any
// other sample.
bool allBitsClear(const float* p, std::size_t n) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(p);
  const std::size_t total = n * sizeof(float);
  std::uint64_t any = 0;
  std::size_t i = 0;
  for (; i + 32 <= total; i += 32) {
    std::uint64_t w[4];
    std::memcpy(w, bytes + i, sizeof w);
    any |= w[0] | w[1] | w[2] | w[3];
    if (any) return false;
  }
  for (; i < total; ++i) any |= bytes[i];
  return any == 0;
}

} // namespace

void SilentFloats::assign(std::size_t n, float value) {
  if (n != size_) {
    float* block = nullptr;
    bool pages = false;
    if (n >= kPagedFloats) {
      block = static_cast<float*>(zeroPagesAlloc(static_cast<unsigned long>(n * sizeof(float)), pages));
    } else if (n > 0) {
      block = static_cast<float*>(std::calloc(n, sizeof(float)));
    }
    // Thrown before release, so a failed allocation leaves the old contents in place.
    if (n > 0 && !block) throw std::bad_alloc();
    release();
    data_ = block;
    size_ = n;
    pages_ = pages;
  } else {
    zero();
  }
  if (value != 0.0f) {
    std::fill(data_, data_ + size_, value);
    written_ = size_ > 0;
  }
}

void SilentFloats::resize(std::size_t n) {
  if (n == size_) return;
  SilentFloats grown;
  grown.assign(n, 0.0f);
  // Only pages that hold something are copied: silent ones stay untouched.
  constexpr std::size_t kStep = kPageBytes / sizeof(float);
  const std::size_t keep = std::min(n, size_);
  if (written_) {
    for (std::size_t i = 0; i < keep; i += kStep) {
      const std::size_t m = std::min(kStep, keep - i);
      if (!allBitsClear(data_ + i, m)) {
        std::memcpy(grown.data_ + i, data_ + i, m * sizeof(float));
        // Writing through data_ bypasses the marking accessors, so the flag is set by hand;
        // without it a later zero() would skip these samples.
        grown.written_ = true;
      }
    }
  }
  // The old block moves into grown and is freed when that goes out of scope.
  swap(grown);
}

void SilentFloats::zero() noexcept {
  if (!data_ || !written_) return;
  written_ = false;
  if (!pages_) {
    std::memset(data_, 0, size_ * sizeof(float));
    return;
  }
  constexpr std::size_t kStep = kPageBytes / sizeof(float);
  for (std::size_t i = 0; i < size_; i += kStep) {
    const std::size_t n = std::min(kStep, size_ - i);
    // Reading an untouched anonymous page maps the kernel's shared zero page, but writing it would
    // claim a physical one, hence the test before the memset.
    if (!allBitsClear(data_ + i, n)) std::memset(data_ + i, 0, n * sizeof(float));
  }
}

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

void populatePages(void* block, std::size_t bytes) noexcept {
  if (!block || bytes == 0) return;
  constexpr std::uintptr_t kPage = SilentFloats::kPageBytes;
  // The pages holding the block: populating a page changes none of its bytes,
  // so a neighbour sharing the first or last page of a heap block is unharmed.
  const auto first = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t last = first + bytes;
  // Rounds outwards to whole pages: a block at 0x1010 of 0x2000 bytes ends at 0x3010 and gives
  // 0x1000 to 0x4000, three pages.
  const std::uintptr_t begin = first & ~(kPage - 1);
  const std::uintptr_t end = (last + kPage - 1) & ~(kPage - 1);
  if (madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) == 0) return;
  // A kernel without the advice (before 5.14): one locked add of zero per page
  // inside the block faults it in writable and cannot lose a store another
  // thread makes to the same line. Any other failure leaves the pages alone.
  if (errno != EINVAL) return;
  // Starts at the block's first byte and then steps to page starts (0x1010, 0x2000, 0x3000 in that
  // case), so no byte outside the block is touched.
  for (std::uintptr_t p = first; p < last; p = (p & ~(kPage - 1)) + kPage)
    __atomic_fetch_add(reinterpret_cast<unsigned char*>(p), static_cast<unsigned char>(0), __ATOMIC_RELAXED);
}

void SilentFloats::populate() noexcept {
  if (!data_ || size_ == 0) return;
  // Uses data_ directly, so written_ is not raised and zero() can still skip a silent array.
  populatePages(data_, size_ * sizeof(float));
}

void SilentFloats::release() noexcept {
  if (data_) {
    if (pages_)
      zeroPagesFree(data_, static_cast<unsigned long>(size_ * sizeof(float)), true);
    else
      std::free(data_);
  }
  data_ = nullptr;
  size_ = 0;
  pages_ = false;
  written_ = false;
}

} // namespace vxmem
