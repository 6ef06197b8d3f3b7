#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

#include "engine/core/SnapshotCell.h"

namespace {

using vxnode::SnapshotCell;

// Sizes that end inside a word, on one, and below one: every byte must come
// back as published, the bytes of a last partial word included.
template <std::size_t N> struct Bytes {
  std::array<std::uint8_t, N> b{};
};

template <std::size_t N> void roundTrips() {
  SnapshotCell<Bytes<N>> cell;
  Bytes<N> v, out;
  for (std::size_t i = 0; i < N; ++i) v.b[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 37));
  const std::uint32_t before = cell.version();
  cell.publish(v);
  ASSERT_TRUE(cell.read(out));
  EXPECT_EQ(std::memcmp(&v, &out, N), 0) << N << " bytes";
  EXPECT_EQ(cell.version(), before + 1);
}

TEST(SnapshotCell, EveryByteOfARecordComesBackWhateverItsSize) {
  roundTrips<1>();
  roundTrips<3>();
  roundTrips<8>();
  roundTrips<20>();
  roundTrips<4099>();
}

// A reader copying while the writer publishes records whose words all hold
// the record's number gets whole records only, never halves of two.
TEST(SnapshotCell, AReaderNeverSeesHalfOfOnePublicationAndHalfOfAnother) {
  struct Record {
    std::array<std::uint32_t, 515> words{};
  };
  SnapshotCell<Record> cell;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    Record r;
    for (std::uint32_t k = 1; k <= 20000; ++k) {
      r.words.fill(k);
      cell.publish(r);
    }
    done.store(true);
  });
  int torn = 0, reads = 0;
  Record seen;
  while (!done.load()) {
    if (!cell.read(seen)) continue;
    ++reads;
    for (std::uint32_t w : seen.words)
      if (w != seen.words[0]) {
        ++torn;
        break;
      }
  }
  writer.join();
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  ASSERT_TRUE(cell.read(seen));
  EXPECT_EQ(seen.words.front(), 20000u);
  EXPECT_EQ(seen.words.back(), 20000u);
}

} // namespace
