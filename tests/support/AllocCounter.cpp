#include "support/AllocCounter.h"

#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define COUNTER_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define COUNTER_UNDER_SANITIZER 1
#endif

#ifdef COUNTER_UNDER_SANITIZER
// Declared here rather than through <sanitizer/allocator_interface.h>, which
// GCC does not ship; both compilers' sanitizer runtimes define it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                                         void (*freeHook)(const volatile void*));
#endif

namespace {
// Initial-exec: the counters live in the program's own static TLS block, so
// touching them inside malloc never allocates.
[[gnu::tls_model("initial-exec")]] thread_local std::uint64_t tAllocations = 0;
[[gnu::tls_model("initial-exec")]] thread_local std::uint64_t tFrees = 0;
[[gnu::tls_model("initial-exec")]] thread_local std::size_t tLargest = 0;

inline void noteAlloc(std::size_t size) {
  ++tAllocations;
  if (size > tLargest) tLargest = size;
}
inline void noteFree(const void* p) {
  if (p) ++tFrees;
}
} // namespace

namespace testsupport {
std::uint64_t threadAllocations() { return tAllocations; }
std::uint64_t threadFrees() { return tFrees; }
std::size_t takeLargestThreadAllocation() {
  const std::size_t largest = tLargest;
  tLargest = 0;
  return largest;
}
} // namespace testsupport

#ifdef COUNTER_UNDER_SANITIZER
// The sanitizers own malloc and its relatives; their allocator calls these
// hooks on every allocation and release, whichever function made it.
namespace {
void mallocHook(const volatile void*, std::size_t size) { noteAlloc(size); }
void freeHook(const volatile void* p) { noteFree(const_cast<const void*>(p)); }
[[gnu::constructor(101)]] void installHooks() { __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook); }
} // namespace
#else
// The C library's allocation functions are replaced by counting forms that
// forward to its own entry points, so calls from inside shared libraries
// (FFTW's memalign, a C library's strdup) are counted like ours.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size) noexcept {
  noteAlloc(size);
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
  noteAlloc(count * size);
  return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) noexcept {
  noteAlloc(size);
  return __libc_realloc(p, size);
}
void free(void* p) noexcept {
  noteFree(p);
  __libc_free(p);
}
void* memalign(std::size_t align, std::size_t size) noexcept {
  noteAlloc(size);
  return __libc_memalign(align, size);
}
void* aligned_alloc(std::size_t align, std::size_t size) noexcept {
  noteAlloc(size);
  return __libc_memalign(align, size);
}
int posix_memalign(void** out, std::size_t align, std::size_t size) noexcept {
  noteAlloc(size);
  if (align < sizeof(void*) || (align & (align - 1)) != 0) return EINVAL;
  void* p = __libc_memalign(align, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
void* valloc(std::size_t size) noexcept {
  noteAlloc(size);
  return __libc_memalign(static_cast<std::size_t>(::getpagesize()), size);
}
void* pvalloc(std::size_t size) noexcept {
  noteAlloc(size);
  const auto page = static_cast<std::size_t>(::getpagesize());
  return __libc_memalign(page, (size + page - 1) / page * page);
}
}
#endif

namespace {
// operator new goes through malloc, where it is counted once.
void* newBlock(std::size_t size, std::size_t align) {
  if (size == 0) size = 1;
  void* p = nullptr;
  if (align <= alignof(std::max_align_t)) {
    p = std::malloc(size);
  } else {
    size = (size + align - 1) / align * align;
    p = std::aligned_alloc(align, size);
  }
  if (!p) throw std::bad_alloc();
  return p;
}
} // namespace

void* operator new(std::size_t n) { return newBlock(n, 0); }
void* operator new[](std::size_t n) { return newBlock(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return newBlock(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return newBlock(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try { return newBlock(n, 0); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try { return newBlock(n, 0); } catch (...) { return nullptr; }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {
// The counter is trusted only once it has seen a memalign made the way a
// shared library makes one: through the symbol the dynamic linker resolves.
// Without that every "no allocation" check would pass blind.
[[gnu::constructor(102)]] void proveCounterSeesMemalign() {
  using Memalign = void* (*)(std::size_t, std::size_t);
  auto* viaLinker = reinterpret_cast<Memalign>(::dlsym(RTLD_DEFAULT, "memalign"));
  const std::uint64_t before = tAllocations + tFrees;
  void* p = viaLinker ? viaLinker(64, 256) : nullptr;
  std::free(p);
  if (!viaLinker || tAllocations + tFrees - before != 2) {
    std::fprintf(stderr, "The heap counter does not see memalign and free; no allocation check could be trusted.\n");
    std::_Exit(EXIT_FAILURE);
  }
}
} // namespace
