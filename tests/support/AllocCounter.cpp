#include "support/AllocCounter.h"

#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define COUNTER_UNDER_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer)
#define COUNTER_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define COUNTER_UNDER_SANITIZER 1
#endif
#if defined(__SANITIZE_THREAD__)
#define COUNTER_UNDER_TSAN 1
#endif
#ifdef COUNTER_UNDER_TSAN
#define COUNTER_UNINSTRUMENTED [[gnu::no_sanitize_thread]]
#else
#define COUNTER_UNINSTRUMENTED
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

COUNTER_UNINSTRUMENTED inline void noteAlloc(std::size_t size) {
  ++tAllocations;
  if (size > tLargest) tLargest = size;
}
COUNTER_UNINSTRUMENTED inline void noteFree(const void* p) {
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

#if defined(COUNTER_UNDER_SANITIZER)
// AddressSanitizer owns malloc and its relatives; its allocator calls these
// hooks on every allocation and release, whichever function made it.
namespace {
void mallocHook(const volatile void*, std::size_t size) { noteAlloc(size); }
void freeHook(const volatile void* p) { noteFree(const_cast<const void*>(p)); }
[[gnu::constructor(101)]] void installHooks() { __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook); }
} // namespace
#elif defined(COUNTER_UNDER_TSAN)
// ThreadSanitizer calls no allocation hook, so the allocation functions are
// replaced by counting forms that forward to its own (the next definition
// the dynamic linker finds). They run before its runtime is ready, so they
// are left uninstrumented, and what is asked while the forwarding targets
// are still being looked up comes from a small static arena that is never
// freed.
namespace {
using MallocFn = void* (*)(std::size_t);
using CallocFn = void* (*)(std::size_t, std::size_t);
using ReallocFn = void* (*)(void*, std::size_t);
using FreeFn = void (*)(void*);
using MemalignFn = void* (*)(std::size_t, std::size_t);
struct Next {
  MallocFn malloc = nullptr;
  CallocFn calloc = nullptr;
  ReallocFn realloc = nullptr;
  MemalignFn memalign = nullptr;
  FreeFn free = nullptr;
};
Next gNext;
bool gLooking = false;
constexpr std::size_t kArenaBytes = 1 << 16;
alignas(64) unsigned char gArena[kArenaBytes];
std::size_t gArenaUsed = 0;

COUNTER_UNINSTRUMENTED bool inArena(const void* p) {
  return p >= static_cast<const void*>(gArena) && p < static_cast<const void*>(gArena + kArenaBytes);
}
COUNTER_UNINSTRUMENTED void* arenaBlock(std::size_t size, std::size_t align) {
  const std::size_t at = (gArenaUsed + align - 1) / align * align;
  if (at + size > kArenaBytes) return nullptr;
  gArenaUsed = at + size;
  return gArena + at;
}
// False while the targets are being looked up (the lookup itself allocates).
COUNTER_UNINSTRUMENTED bool next() {
  if (gNext.free) return true;
  if (gLooking) return false;
  gLooking = true;
  gNext.malloc = reinterpret_cast<MallocFn>(::dlsym(RTLD_NEXT, "malloc"));
  gNext.calloc = reinterpret_cast<CallocFn>(::dlsym(RTLD_NEXT, "calloc"));
  gNext.realloc = reinterpret_cast<ReallocFn>(::dlsym(RTLD_NEXT, "realloc"));
  gNext.memalign = reinterpret_cast<MemalignFn>(::dlsym(RTLD_NEXT, "memalign"));
  gNext.free = reinterpret_cast<FreeFn>(::dlsym(RTLD_NEXT, "free"));
  gLooking = false;
  return gNext.free != nullptr;
}
COUNTER_UNINSTRUMENTED void* aligned(std::size_t align, std::size_t size) {
  noteAlloc(size);
  return next() ? gNext.memalign(align, size) : arenaBlock(size, align);
}
} // namespace

extern "C" {
COUNTER_UNINSTRUMENTED void* malloc(std::size_t size) noexcept {
  noteAlloc(size);
  return next() ? gNext.malloc(size) : arenaBlock(size, alignof(std::max_align_t));
}
COUNTER_UNINSTRUMENTED void* calloc(std::size_t count, std::size_t size) noexcept {
  noteAlloc(count * size);
  // The arena is static, so zero already.
  return next() ? gNext.calloc(count, size) : arenaBlock(count * size, alignof(std::max_align_t));
}
COUNTER_UNINSTRUMENTED void* realloc(void* p, std::size_t size) noexcept {
  noteAlloc(size);
  if (!next()) return nullptr;
  if (!inArena(p)) return gNext.realloc(p, size);
  void* q = gNext.malloc(size);
  if (q) __builtin_memcpy(q, p, std::min<std::size_t>(size, kArenaBytes - static_cast<std::size_t>(static_cast<unsigned char*>(p) - gArena)));
  return q;
}
COUNTER_UNINSTRUMENTED void free(void* p) noexcept {
  noteFree(p);
  if (p && !inArena(p) && next()) gNext.free(p);
}
COUNTER_UNINSTRUMENTED void* memalign(std::size_t align, std::size_t size) noexcept { return aligned(align, size); }
COUNTER_UNINSTRUMENTED void* aligned_alloc(std::size_t align, std::size_t size) noexcept {
  return aligned(align, size);
}
COUNTER_UNINSTRUMENTED int posix_memalign(void** out, std::size_t align, std::size_t size) noexcept {
  if (align < sizeof(void*) || (align & (align - 1)) != 0) {
    noteAlloc(size);
    return EINVAL;
  }
  void* p = aligned(align, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
COUNTER_UNINSTRUMENTED void* valloc(std::size_t size) noexcept {
  return aligned(static_cast<std::size_t>(::getpagesize()), size);
}
COUNTER_UNINSTRUMENTED void* pvalloc(std::size_t size) noexcept {
  const auto page = static_cast<std::size_t>(::getpagesize());
  return aligned(page, (size + page - 1) / page * page);
}
}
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
