#pragma once
// Test-only heap counter: every test program replaces the C library's
// allocation functions (malloc, calloc, realloc, free, memalign,
// posix_memalign, aligned_alloc, valloc, pvalloc) and the global operator
// new/delete with counting forms, so a test can assert that a stretch of
// audio-thread code makes no heap call at all, also inside the libraries it
// calls. Under AddressSanitizer, which owns those functions, its
// allocator's hooks do the counting; under ThreadSanitizer, which calls no
// allocation hook, the counting forms forward to its own functions.
#include <cstddef>
#include <cstdint>

namespace testsupport {

// Allocations (any function above) made by the calling thread so far.
std::uint64_t threadAllocations();
// Releases of a non-null block made by the calling thread so far.
std::uint64_t threadFrees();
// The largest single allocation of the calling thread since the last call.
std::size_t takeLargestThreadAllocation();

// Counts the heap calls (allocations and releases) this thread makes while
// it lives.
class AllocationScope {
public:
  AllocationScope() : allocs_(threadAllocations()), frees_(threadFrees()) {}
  std::uint64_t count() const { return allocations() + frees(); }
  std::uint64_t allocations() const { return threadAllocations() - allocs_; }
  std::uint64_t frees() const { return threadFrees() - frees_; }

private:
  std::uint64_t allocs_;
  std::uint64_t frees_;
};

} // namespace testsupport
