#pragma once
// Large silent DSP memories: anonymous pages that arrive zero-filled and cost
// physical memory only where they are written, with a zeroed heap block as
// the fallback. Allocation and release happen only off the audio thread.
#include <cstddef>
#include <cstdint>

namespace vxmem {

// A zero-filled block of `bytes`, or null (also for 0 bytes). fromPages is
// true only when the block is a page mapping.
void* zeroPagesAlloc(unsigned long bytes, bool& fromPages);
// Releases a block the way zeroPagesAlloc made it. A null block is ignored.
void zeroPagesFree(void* block, unsigned long bytes, bool fromPages);

// One owned buffer of floats from zeroPagesAlloc.
struct ZeroPageBuf {
  float* data = nullptr;
  std::uint64_t count = 0;
  std::uint8_t dirty = 0;     // written since it was last zero
  std::uint8_t fromPages = 0; // came from the page mapping

  ZeroPageBuf() = default;
  ZeroPageBuf(const ZeroPageBuf&) = delete;
  ZeroPageBuf& operator=(const ZeroPageBuf&) = delete;
  ~ZeroPageBuf() { release(); }

  // Makes the buffer hold `n` zero floats: an existing buffer of that count is
  // cleared only when dirty; another count is freed and allocated anew. On
  // failure the buffer is left empty (null, count 0) and false is returned.
  bool ensure(std::uint64_t n);
  // Frees the buffer and resets every field to 0.
  void release();
};

} // namespace vxmem
