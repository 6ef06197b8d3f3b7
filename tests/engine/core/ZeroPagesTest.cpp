#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/ZeroPages.h"

TEST(ZeroPages, BlocksStartZeroAndReportHowTheyWereMade) {
  bool pages = true;
  EXPECT_EQ(vxmem::zeroPagesAlloc(0, pages), nullptr);
  EXPECT_FALSE(pages);
  vxmem::zeroPagesFree(nullptr, 64, true);

  constexpr unsigned long kBytes = 1u << 20;
  auto* p = static_cast<unsigned char*>(vxmem::zeroPagesAlloc(kBytes, pages));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(pages);
  for (unsigned long i = 0; i < kBytes; i += 4093) ASSERT_EQ(p[i], 0u);
  p[kBytes - 1] = 7;
  vxmem::zeroPagesFree(p, kBytes, pages);
}

TEST(ZeroPages, BufferIsReusedClearedOnlyWhenDirtyAndFreedToNothing) {
  vxmem::ZeroPageBuf buf;
  ASSERT_TRUE(buf.ensure(1000));
  EXPECT_EQ(buf.count, 1000u);
  EXPECT_EQ(buf.fromPages, 1);
  float* first = buf.data;
  buf.data[999] = 1.0f;
  buf.dirty = 1;
  ASSERT_TRUE(buf.ensure(1000));
  EXPECT_EQ(buf.data, first);
  EXPECT_EQ(buf.data[999], 0.0f);
  EXPECT_EQ(buf.dirty, 0);
  ASSERT_TRUE(buf.ensure(2000));
  EXPECT_EQ(buf.count, 2000u);
  buf.release();
  EXPECT_EQ(buf.data, nullptr);
  EXPECT_EQ(buf.count, 0u);
  EXPECT_EQ(buf.fromPages, 0);
  // Releasing an empty buffer does nothing.
  buf.release();
}

namespace {

// Resident kilobytes of the mapping that holds p, as the kernel counts them
// (a page read but never written maps the shared zero page and counts none).
long residentKib(const void* p) {
  std::FILE* f = std::fopen("/proc/self/smaps", "r");
  if (!f) return -1;
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  char line[512];
  bool inside = false;
  long kib = -1;
  while (std::fgets(line, sizeof line, f)) {
    unsigned long lo = 0, hi = 0;
    if (std::sscanf(line, "%lx-%lx ", &lo, &hi) == 2 && std::strchr(line, '-') < std::strchr(line, ' ')) {
      inside = at >= lo && at < hi;
      continue;
    }
    if (inside && std::strncmp(line, "Rss:", 4) == 0) {
      kib = std::atol(line + 4);
      break;
    }
  }
  std::fclose(f);
  return kib;
}

} // namespace

// A memory that is allocated, silenced and read but never written costs no
// resident page; one write costs one page, and silencing it again clears the
// value without touching the rest.
TEST(SilentFloats, OnlyWrittenPagesBecomeResident) {
  constexpr std::size_t kFloats = 4u << 20; // 16 MiB
  vxmem::SilentFloats mem;
  mem.assign(kFloats, 0.0f);
  ASSERT_EQ(mem.size(), kFloats);
  float sum = 0.0f;
  for (std::size_t i = 0; i < kFloats; i += 997) sum += mem[i];
  EXPECT_EQ(sum, 0.0f);
  mem.zero();
  const long base = residentKib(mem.data());
  ASSERT_GE(base, 0);
  // Neighbouring mappings may share the kernel's record; none of the 16 MiB is in it.
  EXPECT_LT(base, 1024);

  mem[kFloats / 2] = 0.5f;
  mem[kFloats - 1] = -0.0f; // a sign bit alone is something to clear too
  EXPECT_EQ(residentKib(mem.data()) - base, 8);
  mem.zero();
  EXPECT_EQ(mem[kFloats / 2], 0.0f);
  EXPECT_FALSE(std::signbit(mem[kFloats - 1]));
  EXPECT_EQ(residentKib(mem.data()) - base, 8);

  // The same count keeps the block and clears it; another count replaces it.
  float* const block = mem.data();
  mem[3] = 1.0f;
  mem.assign(kFloats, 0.0f);
  EXPECT_EQ(mem.data(), block);
  EXPECT_EQ(mem[3], 0.0f);
  mem.assign(kFloats / 2, 0.0f);
  EXPECT_EQ(mem.size(), kFloats / 2);
  EXPECT_LT(residentKib(mem.data()), 1024);
}

TEST(SilentFloats, SmallBlocksValuesMovesAndRelease) {
  vxmem::SilentFloats small;
  small.assign(100, 0.0f);
  ASSERT_EQ(small.size(), 100u);
  for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(small[i], 0.0f);
  small[99] = 2.0f;
  small.zero();
  EXPECT_EQ(small[99], 0.0f);
  small.assign(10, 0.25f);
  for (std::size_t i = 0; i < 10; ++i) ASSERT_EQ(small[i], 0.25f);

  vxmem::SilentFloats moved(std::move(small));
  EXPECT_EQ(moved.size(), 10u);
  EXPECT_TRUE(small.empty());
  EXPECT_EQ(small.data(), nullptr);
  vxmem::SilentFloats other;
  other.assign(vxmem::SilentFloats::kPagedFloats, 0.0f);
  other = std::move(moved);
  EXPECT_EQ(other.size(), 10u);
  EXPECT_EQ(other[0], 0.25f);
  other.assign(0, 0.0f);
  EXPECT_TRUE(other.empty());
  EXPECT_EQ(other.data(), nullptr);
  other.zero(); // nothing to clear
}

// Growing or shrinking keeps what was written, the rest stays silent, and
// only pages that held something cost memory in the new block.
TEST(SilentFloats, AResizeKeepsWhatWasWrittenAndCopiesOnlyWrittenPages) {
  constexpr std::size_t kFloats = 1u << 20; // 4 MiB
  vxmem::SilentFloats mem;
  mem.assign(kFloats, 0.0f);
  mem[5] = 1.5f;
  mem[kFloats - 1] = -2.0f;
  mem.resize(4 * kFloats);
  ASSERT_EQ(mem.size(), 4 * kFloats);
  EXPECT_EQ(mem[5], 1.5f);
  EXPECT_EQ(mem[kFloats - 1], -2.0f);
  EXPECT_EQ(mem[kFloats], 0.0f);
  EXPECT_EQ(mem[4 * kFloats - 1], 0.0f);
  EXPECT_LT(residentKib(mem.data()), 1024) << "the silent pages were not copied";
  float sum = 0.0f;
  for (float v : mem) sum += v;
  EXPECT_EQ(sum, -0.5f);
  mem.resize(8);
  ASSERT_EQ(mem.size(), 8u);
  EXPECT_EQ(mem[5], 1.5f);
  mem.resize(8);
  EXPECT_EQ(mem[5], 1.5f) << "the same size changes nothing";
}

namespace {

long threadMinorFaults() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt;
}

} // namespace

// Populating makes every page of the memory resident without changing a
// value, even while another thread keeps writing it; afterwards writing the
// whole memory faults no page in. Arrays too small for their own mapping,
// and empty ones, are populated or skipped without harm.
TEST(SilentFloats, PopulateMakesEveryPageResidentAndKeepsEveryValue) {
  constexpr std::size_t kFloats = 4u << 20; // 16 MiB
  vxmem::SilentFloats mem;
  mem.assign(kFloats, 0.0f);
  const long base = residentKib(mem.data());
  ASSERT_GE(base, 0);
  mem[7] = 3.0f;
  mem[kFloats - 1] = -1.0f;

  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::thread writer([&] {
    for (int k = 1; !stop.load(std::memory_order_relaxed); ++k) {
      for (std::size_t i = 1024; i < kFloats; i += 64 * 1024 + 1) mem[i] = static_cast<float>(k);
      rounds.store(k, std::memory_order_release);
    }
  });
  while (rounds.load(std::memory_order_acquire) < 2) std::this_thread::yield();
  mem.populate();
  stop = true;
  writer.join();
  const int last = rounds.load();

  EXPECT_GE(residentKib(mem.data()) - base, 16 * 1024 - 8);
  EXPECT_EQ(mem[7], 3.0f);
  EXPECT_EQ(mem[kFloats - 1], -1.0f);
  for (std::size_t i = 1024; i < kFloats; i += 64 * 1024 + 1) ASSERT_EQ(mem[i], static_cast<float>(last)) << i;
  const long before = threadMinorFaults();
  for (std::size_t i = 0; i < kFloats; i += 1024) mem[i] = 0.5f;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // (A sanitizer's shadow of the memory would fault in here.)
  EXPECT_LE(threadMinorFaults() - before, 2) << "writing a populated memory faults nothing in";
#else
  (void)before;
#endif
  mem.populate(); // again: nothing changes
  EXPECT_EQ(mem[1024], 0.5f);

  vxmem::SilentFloats small, empty;
  small.assign(100, 0.25f);
  small.populate();
  empty.populate();
  for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(small[i], 0.25f);
  EXPECT_TRUE(empty.empty());
}

namespace {

// zero() on `mem` with every page of it unreadable: a read of it kills the
// process, so surviving shows the silent array was left alone.
void expectZeroLeavesItUnread(const vxmem::SilentFloats& view, vxmem::SilentFloats& mem, const char* what) {
  const std::size_t bytes = view.size() * sizeof(float);
  void* const at = const_cast<float*>(view.data());
  EXPECT_EXIT(
      {
        if (mprotect(at, bytes, PROT_NONE) != 0) std::_Exit(2);
        mem.zero();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "")
      << what;
}

} // namespace

// Clearing trusts the written mark: whatever way the owner wrote the array,
// zero() clears every value, and an array nothing wrote since it was last
// silent (fresh, cleared, populated, reassigned or resized unwritten) is
// never even read, so a reset of a resident but unused memory costs nothing.
TEST(SilentFloats, AWrittenArrayIsAlwaysClearedAndACleanOneNeverRead) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr std::size_t kFloats = 1u << 18; // 1 MiB
  struct Writer {
    const char* name;
    std::function<void(vxmem::SilentFloats&, std::size_t)> write;
  };
  const Writer writers[] = {
      {"operator[]", [](vxmem::SilentFloats& m, std::size_t i) { m[i] = 1.0f; }},
      {"data()", [](vxmem::SilentFloats& m, std::size_t i) { m.data()[i] = -1.0f; }},
      {"begin()", [](vxmem::SilentFloats& m, std::size_t i) { *(m.begin() + i) = 2.0f; }},
      {"end()", [](vxmem::SilentFloats& m, std::size_t i) { *(m.end() - (m.size() - i)) = -0.0f; }},
      {"std::fill", [](vxmem::SilentFloats& m, std::size_t) { std::fill(m.begin(), m.end(), 0.5f); }},
  };
  for (const std::size_t n : {kFloats, std::size_t{100}}) {
    for (const Writer& w : writers) {
      vxmem::SilentFloats mem;
      mem.assign(n, 0.0f);
      const vxmem::SilentFloats& view = mem;
      w.write(mem, n - 1);
      EXPECT_TRUE(view.written()) << w.name;
      mem.zero();
      EXPECT_FALSE(view.written()) << w.name;
      for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(std::bit_cast<std::uint32_t>(view[i]), 0u) << w.name << " n " << n << " at " << i;
    }
  }

  vxmem::SilentFloats mem;
  mem.assign(kFloats, 0.0f);
  const vxmem::SilentFloats& view = mem;
  expectZeroLeavesItUnread(view, mem, "fresh");
  mem[7] = 3.0f;
  mem.zero();
  expectZeroLeavesItUnread(view, mem, "cleared");
  mem.populate();
  expectZeroLeavesItUnread(view, mem, "populated");
  mem[9] = 1.0f;
  mem.assign(kFloats, 0.0f);
  EXPECT_EQ(view[9], 0.0f);
  expectZeroLeavesItUnread(view, mem, "reassigned");
  mem.resize(2 * kFloats);
  expectZeroLeavesItUnread(view, mem, "grown unwritten");
  mem[kFloats - 1] = 4.0f;
  mem.resize(4 * kFloats);
  EXPECT_EQ(view[kFloats - 1], 4.0f);
  EXPECT_TRUE(view.written()) << "what a resize keeps is still to be cleared";
  mem.zero();
  EXPECT_EQ(view[kFloats - 1], 0.0f);

  // A moved array takes its mark along.
  mem[1] = 1.0f;
  vxmem::SilentFloats moved(std::move(mem));
  const vxmem::SilentFloats& movedView = moved;
  EXPECT_TRUE(movedView.written());
  moved.zero();
  EXPECT_EQ(movedView[1], 0.0f);
  vxmem::SilentFloats filled;
  filled.assign(10, 0.25f);
  filled.zero();
  EXPECT_EQ(static_cast<const vxmem::SilentFloats&>(filled)[9], 0.0f) << "an array assigned a value is written";
}
