#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "io/LoaderBook.h"

using vxio::LoaderBook;

namespace {

// Reaps until every thread is gone or the bound is reached.
void reapAll(LoaderBook& book) {
  constexpr int kMaxRounds = 5000;
  for (int i = 0; i < kMaxRounds && book.threadCount() > 0; ++i) {
    book.reapFinished();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

} // namespace

TEST(Loaders, AThousandShortLoadsLeaveNoThreadBehind) {
  LoaderBook book;
  std::atomic<int> ran{0};
  constexpr int kLoads = 1000;
  for (int i = 0; i < kLoads; ++i) {
    ASSERT_TRUE(book.start([&ran] { ran.fetch_add(1); }));
    if (i % 50 == 0) book.reapFinished();  // the idle tick between requests
  }
  reapAll(book);
  EXPECT_EQ(book.threadCount(), 0u);
  EXPECT_EQ(ran.load(), kLoads);
  EXPECT_EQ(book.inFlight().load(), 0);
}

TEST(Loaders, ACancelledLoadPublishesNothing) {
  LoaderBook book;
  std::atomic<bool> release{false};
  std::atomic<int> published{-1};
  const std::uint32_t started = book.generation();
  book.start([&] {
    while (!release.load()) std::this_thread::yield();
    // A result is published only while its generation is current.
    if (book.current(started)) published = 1;
  });
  book.advanceGeneration();  // a preset load begins
  release = true;
  reapAll(book);
  EXPECT_EQ(published.load(), -1);
}

TEST(Loaders, ShutdownWaitsForARunningLoadAndJoinsIt) {
  std::atomic<bool> finished{false};
  std::atomic<bool> started{false};
  {
    LoaderBook book;
    book.start([&] {
      started = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      finished = true;
    });
    while (!started.load()) std::this_thread::yield();
    book.shutdownAndJoin();
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(book.threadCount(), 0u);
    // A job started after shutdown does nothing but still lowers the counter.
    std::atomic<bool> ranLate{false};
    book.start([&] { ranLate = true; });
    book.shutdownAndJoin();
    EXPECT_FALSE(ranLate.load());
    EXPECT_EQ(book.inFlight().load(), 0);
  }
}

TEST(Loaders, AThrowingJobRaisesTheFailedFlagOnce) {
  LoaderBook book;
  book.start([] { throw std::runtime_error("corrupt"); });
  book.start([] { throw 42; });
  reapAll(book);
  int reason = -1;
  EXPECT_TRUE(book.takeLoadFailed(reason));
  EXPECT_EQ(reason, 0);
  EXPECT_FALSE(book.takeLoadFailed(reason));
  book.raiseLoadFailed(2);  // a rejected tuning file says which
  EXPECT_TRUE(book.takeLoadFailed(reason));
  EXPECT_EQ(reason, 2);
  EXPECT_EQ(book.inFlight().load(), 0);
}

TEST(Loaders, AHandWrittenJobWithoutADoneFlagIsJoinedOnlyAtShutdown) {
  LoaderBook book;
  book.inFlight().fetch_add(1);
  book.adoptThread(std::thread([&book] { book.inFlight().fetch_sub(1); }));
  while (book.inFlight().load() > 0) std::this_thread::yield();
  EXPECT_EQ(book.reapFinished(), 0);  // it cannot be known to have returned
  book.shutdownAndJoin();
  EXPECT_EQ(book.threadCount(), 0u);
}

// A reap with no job to watch skips the list, so the count it keeps must
// follow every start and every join: a job started after others were joined,
// and a hand-written one with a done flag, are still joined.
TEST(Loaders, EveryJobWithADoneFlagIsJoinedAcrossRounds) {
  LoaderBook book;
  EXPECT_EQ(book.reapFinished(), 0);
  for (int round = 0; round < 3; ++round) {
    std::atomic<bool> release{false};
    ASSERT_TRUE(book.start([&release] {
      while (!release.load()) std::this_thread::yield();
    }));
    EXPECT_EQ(book.reapFinished(), 0) << "a running job is never waited for, round " << round;
    release = true;
    reapAll(book);
    EXPECT_EQ(book.threadCount(), 0u) << "round " << round;
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  book.inFlight().fetch_add(1);
  book.adoptThread(std::thread([&book, done] {
    book.inFlight().fetch_sub(1);
    done->store(true);
  }), done);
  reapAll(book);
  EXPECT_EQ(book.threadCount(), 0u);
}

// Jobs started from several threads while the idle tick reaps: none is left.
TEST(Loaders, JobsStartedWhileTheTickReapsAreAllJoined) {
  LoaderBook book;
  std::atomic<bool> stop{false};
  std::thread tick([&] {
    while (!stop.load()) book.reapFinished();
  });
  std::atomic<int> ran{0};
  std::vector<std::thread> starters;
  for (int t = 0; t < 3; ++t)
    starters.emplace_back([&] {
      for (int i = 0; i < 100; ++i) book.start([&ran] { ran.fetch_add(1); });
    });
  for (std::thread& s : starters) s.join();
  stop = true;
  tick.join();
  reapAll(book);
  EXPECT_EQ(book.threadCount(), 0u);
  EXPECT_EQ(ran.load(), 300);
}
