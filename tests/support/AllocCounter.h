#pragma once
// Test-only allocation counter: every test program replaces the global
// operator new/delete with counting forms, so a test can assert that a
// stretch of audio-thread code allocates nothing.
#include <cstddef>
#include <cstdint>

namespace testsupport {

// Number of operator new calls made by the calling thread so far.
std::uint64_t threadAllocations();
// The largest single allocation of the calling thread since the last call.
std::size_t takeLargestThreadAllocation();

// Counts allocations made by this thread while it lives.
class AllocationScope {
public:
  AllocationScope() : start_(threadAllocations()) {}
  std::uint64_t count() const { return threadAllocations() - start_; }

private:
  std::uint64_t start_;
};

} // namespace testsupport
