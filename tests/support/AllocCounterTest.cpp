#include <gtest/gtest.h>

#include <dlfcn.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/AllocCounter.h"

namespace {
// Resolved through the dynamic linker, as a shared library's call would be,
// so no compiler can see the pair and leave it out.
template <class Fn>
Fn viaLinker(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, name));
}
} // namespace

// The real-time checks all rest on this counter: it must see every allocation
// of the calling thread, and none of another thread's.
TEST(AllocCounter, CountsThisThreadOnly) {
  testsupport::AllocationScope scope;
  EXPECT_EQ(scope.count(), 0u);
  std::vector<int> v(10);
  auto p = std::make_unique<double[]>(4);
  // The blocks escape, so no compiler may leave out the allocations (clang
  // drops an allocation whose block nothing can see).
  static void* volatile sink = nullptr;
  sink = v.data();
  sink = p.get();
  EXPECT_NE(sink, nullptr);
  EXPECT_EQ(scope.count(), 2u);
  // The C library's first thread start allocates more than later ones.
  std::thread([] {}).join();
  const std::uint64_t before = scope.allocations();
  std::thread other([] { std::vector<int> w(100); });
  other.join();
  // Starting a thread may allocate here, but the vector inside it is not counted.
  const std::uint64_t afterThread = scope.allocations();
  std::thread other2([] {
    std::vector<int> a(1), b(1), c(1);
  });
  other2.join();
  EXPECT_EQ(scope.allocations() - afterThread, afterThread - before);
}

// Every C allocation function is seen, each with its release, including
// those a library calls on its own (strdup inside the C library).
TEST(AllocCounter, SeesEveryCAllocationFunction) {
  using Free = void (*)(void*);
  const auto release = viaLinker<Free>("free");
  ASSERT_NE(release, nullptr);
  const std::vector<std::pair<const char*, std::function<void*()>>> cases = {
      {"malloc", [] { return viaLinker<void* (*)(std::size_t)>("malloc")(24); }},
      {"calloc", [] { return viaLinker<void* (*)(std::size_t, std::size_t)>("calloc")(3, 8); }},
      {"realloc of null", [] { return viaLinker<void* (*)(void*, std::size_t)>("realloc")(nullptr, 40); }},
      {"memalign", [] { return viaLinker<void* (*)(std::size_t, std::size_t)>("memalign")(64, 100); }},
      {"aligned_alloc", [] { return viaLinker<void* (*)(std::size_t, std::size_t)>("aligned_alloc")(32, 64); }},
      {"posix_memalign", [] {
         void* p = nullptr;
         return viaLinker<int (*)(void**, std::size_t, std::size_t)>("posix_memalign")(&p, 64, 200) == 0 ? p : nullptr;
       }},
      {"valloc", [] { return viaLinker<void* (*)(std::size_t)>("valloc")(10); }},
      {"strdup", [] { return static_cast<void*>(::strdup("counted inside the C library")); }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    testsupport::AllocationScope scope;
    void* p = make();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(scope.allocations(), 1u);
    EXPECT_EQ(scope.frees(), 0u);
    release(p);
    EXPECT_EQ(scope.frees(), 1u);
    EXPECT_EQ(scope.count(), 2u);
  }
  // A growing realloc is one heap call; free(nullptr) is none.
  void* p = std::malloc(8);
  testsupport::AllocationScope scope;
  p = viaLinker<void* (*)(void*, std::size_t)>("realloc")(p, 1 << 16);
  release(nullptr);
  EXPECT_EQ(scope.allocations(), 1u);
  release(p);
}
