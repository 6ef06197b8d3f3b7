#include <gtest/gtest.h>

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
