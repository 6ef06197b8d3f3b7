#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#include "engine/core/StoreChanged.h"

namespace {

using vxnode::storeChanged;

// Fields in a page of their own, which the test can make read-only: a store
// there faults, so a field that holds its value already must see none.
struct Fields {
  float f = 0.0f;
  std::int32_t i = 0;
  std::atomic<float> a{0.0f};
  std::array<std::array<float, 3>, 2> grid{};
  std::array<float, 40> row{};
};

class GuardedFields {
public:
  GuardedFields() {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    mem_ = mmap(nullptr, page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    fields_ = new (mem_) Fields();
  }
  ~GuardedFields() {
    fields_->~Fields();
    munmap(mem_, page_);
  }
  GuardedFields(const GuardedFields&) = delete;
  GuardedFields& operator=(const GuardedFields&) = delete;
  Fields& operator*() { return *fields_; }
  void readOnly(bool on) { ASSERT_EQ(mprotect(mem_, page_, on ? PROT_READ : PROT_READ | PROT_WRITE), 0); }

private:
  std::size_t page_ = 0;
  void* mem_ = nullptr;
  Fields* fields_ = nullptr;
};

} // namespace

TEST(StoreChanged, AFieldIsWrittenExactlyWhenItsBitsDiffer) {
  const float nanA = std::bit_cast<float>(0x7FC00001u);
  const float nanB = std::bit_cast<float>(0x7FC00002u);
  struct Case {
    float held, value;
    bool written;
  };
  // Equal values with other bits (-0 and 0) are written; the same NaN is not.
  const Case cases[] = {{0.0f, -0.0f, true}, {-0.0f, 0.0f, true}, {1.5f, 1.5f, false},
                        {nanA, nanA, false}, {nanA, nanB, true},  {0.25f, 0.5f, true}};
  for (const Case& c : cases) {
    GuardedFields g;
    (*g).f = c.held;
    (*g).a.store(c.held);
    if (!c.written) g.readOnly(true);
    storeChanged((*g).f, c.value);
    storeChanged((*g).a, c.value);
    g.readOnly(false);
    EXPECT_EQ(std::bit_cast<std::uint32_t>((*g).f), std::bit_cast<std::uint32_t>(c.value)) << c.held << " <- " << c.value;
    EXPECT_EQ(std::bit_cast<std::uint32_t>((*g).a.load()), std::bit_cast<std::uint32_t>(c.value)) << c.held << " <- " << c.value;
  }
}

TEST(StoreChanged, ArraysTakeEachElementThatMovedAndLeaveTheRest) {
  GuardedFields g;
  std::array<std::array<float, 3>, 2> want{{{1.0f, 2.0f, 3.0f}, {4.0f, -0.0f, 6.0f}}};
  storeChanged((*g).grid, want);
  EXPECT_EQ((*g).grid, want);
  EXPECT_TRUE(std::signbit((*g).grid[1][1]));

  // The same values again: nothing is written.
  g.readOnly(true);
  storeChanged((*g).grid, want);
  storeChanged((*g).i, 0);
  g.readOnly(false);

  want[0][2] = 7.0f;
  storeChanged((*g).grid, want);
  EXPECT_EQ((*g).grid, want);

  // A long row goes a line's worth at a time: its last, short piece too.
  std::array<float, 40> row{};
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<float>(i);
  storeChanged((*g).row, row);
  EXPECT_EQ((*g).row, row);
  g.readOnly(true);
  storeChanged((*g).row, row);
  g.readOnly(false);
  for (std::size_t i : {std::size_t{0}, std::size_t{17}, std::size_t{39}}) {
    row[i] = -0.0f;
    storeChanged((*g).row, row);
    EXPECT_TRUE(std::signbit((*g).row[i])) << i;
    EXPECT_EQ((*g).row, row);
  }
}
