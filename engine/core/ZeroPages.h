#pragma once
// Large silent DSP memories: anonymous pages that arrive zero-filled and cost
// physical memory only where they are written, with a zeroed heap block as
// the fallback. Allocation and release happen only off the audio thread.
#include <cstddef>
#include <cstdint>
#include <utility>

namespace vxmem {

// A zero-filled block of `bytes`, or null (also for 0 bytes). fromPages is
// true only when the block is a page mapping.
void* zeroPagesAlloc(unsigned long bytes, bool& fromPages);
// Releases a block the way zeroPagesAlloc made it. A null block is ignored.
void zeroPagesFree(void* block, unsigned long bytes, bool fromPages);

// Makes the pages holding `bytes` from `block` resident without changing a
// byte, while another thread may read and write them. Off the audio thread
// only. Best effort.
void populatePages(void* block, std::size_t bytes) noexcept;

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

// An effect's large memory (a delay line, a reverb line, a grain ring, a
// work buffer): an array of floats that starts silent and takes physical
// memory only where something was written, so the effects of a chain that
// never run cost address space but no resident memory. Blocks of
// kPagedFloats or more come from page mappings, smaller ones from the heap.
// assign() allocates and frees, so it runs off the audio thread; zero() may
// run on it: it allocates nothing and writes only the pages that hold
// something, so silencing an untouched memory leaves it untouched. Every
// mutable access (data(), begin(), end(), operator[]) marks the array
// written, and zero() does nothing to an array not marked since it was last
// silent: a memory made resident ahead of use costs no scan when the effect
// that owns it resets before its first block. A pointer taken before zero()
// must not be written through after it.
class SilentFloats {
public:
  static constexpr std::size_t kPageBytes = 4096;
  static constexpr std::size_t kPagedFloats = 4 * kPageBytes / sizeof(float);

  SilentFloats() = default;
  SilentFloats(const SilentFloats&) = delete;
  SilentFloats& operator=(const SilentFloats&) = delete;
  SilentFloats(SilentFloats&& other) noexcept { swap(other); }
  SilentFloats& operator=(SilentFloats&& other) noexcept {
    SilentFloats gone(std::move(other));
    swap(gone);
    return *this;
  }
  ~SilentFloats() { release(); }

  // Holds n floats of `value` (the memories ask for 0): the same count is
  // kept and cleared, another count is allocated anew. Throws std::bad_alloc
  // when no memory is to be had, leaving the array as it was.
  void assign(std::size_t n, float value);
  // Every float 0 again, touching only pages that hold a nonzero bit; an
  // array not written since it was last silent is left unread.
  void zero() noexcept;
  // Makes the array's pages resident without changing a value, so that the
  // audio thread's first writes find them mapped instead of waiting for the
  // kernel to zero them. Off the audio thread only, while the audio thread
  // may be reading and writing the array. Best effort.
  void populate() noexcept;
  void release() noexcept;

  // Holds n floats: the first min(n, size()) are kept, the rest are silent.
  // It allocates like assign, so it too runs off the audio thread.
  void resize(std::size_t n);

  std::size_t size() const { return size_; }
  float* begin() {
    written_ = true;
    return data_;
  }
  float* end() {
    written_ = true;
    return data_ + size_;
  }
  const float* begin() const { return data_; }
  const float* end() const { return data_ + size_; }
  bool empty() const { return size_ == 0; }
  float* data() {
    written_ = true;
    return data_;
  }
  const float* data() const { return data_; }
  float& operator[](std::size_t i) {
    written_ = true;
    return data_[i];
  }
  const float& operator[](std::size_t i) const { return data_[i]; }
  // Something may have been written since the array was last silent.
  bool written() const { return written_; }

private:
  void swap(SilentFloats& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(pages_, other.pages_);
    std::swap(written_, other.written_);
  }

  float* data_ = nullptr;
  std::size_t size_ = 0;
  bool pages_ = false;
  bool written_ = false;
};

} // namespace vxmem
