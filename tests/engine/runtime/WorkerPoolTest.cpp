#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/runtime/WorkerPool.h"
#include "engine/runtime/WorkerPoolStats.h"
#include "engine/runtime/WorkerPoolWake.h"

namespace {

// Registers one pool user with n workers for the test's life; restores the
// wanted count afterwards. The workers take tasks whether or not the system
// grants them real-time priority, so the hand-over is tested everywhere.
struct PoolUser {
  explicit PoolUser(int n, bool anyPriority = true) : before(vxpool::wanted()) {
    vxpool::setTasksAtNormalPriorityForTest(anyPriority);
    vxpool::acquire();
    vxpool::setWorkers(n);
  }
  ~PoolUser() {
    vxpool::setWorkers(before);
    vxpool::release();
    vxpool::setTasksAtNormalPriorityForTest(false);
  }
  int before;
};

struct Tally {
  std::vector<std::atomic<int>> calls;
  std::atomic<int> onWorkers{0};
  explicit Tally(int n) : calls(static_cast<std::size_t>(n)) {}
  static void task(void* user, int i) {
    auto& t = *static_cast<Tally*>(user);
    t.calls[static_cast<std::size_t>(i)].fetch_add(1);
    if (vxpool::inWorker()) t.onWorkers.fetch_add(1);
    // Long enough for the workers to wake and take some of the tasks.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
};

// A task that computes for a short while rather than sleeping, so a job's
// length stays well under a paced test's period however loaded the machine
// or slow the build; a worker that is awake still meets the job.
void shortTask(void*, int) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(30);
  while (std::chrono::steady_clock::now() < until) {
  }
}

// Waits until every running worker sleeps on the semaphore.
void waitForSleepers() {
  for (int i = 0; i < 2000 && vxpool::sleepers() < vxpool::workers(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Waits for `wakes` wake-ups since `before` (a woken worker may wait for a
// processor on a loaded machine before it passes its wake-up on), then until
// every worker sleeps and no wake-up is still being passed on.
void waitForQuiet(unsigned long long before = 0, unsigned long long wakes = 0) {
  for (int i = 0; i < 2000 && vxpool::wakeSignals() - before < wakes; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (int i = 0; i < 100; ++i) {
    const unsigned long long wakes = vxpool::wakeSignals();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    waitForSleepers();
    if (vxpool::wakeSignals() == wakes) return;
  }
}

} // namespace

TEST(WorkerPool, SuggestedWorkerCounts) {
  struct Case {
    int threads, workers;
  };
  for (Case c : {Case{1, 1}, Case{2, 1}, Case{4, 1}, Case{5, 1}, Case{6, 2}, Case{7, 2}, Case{8, 3}, Case{9, 3},
                 Case{10, 3}, Case{64, 3}}) {
    SCOPED_TRACE(c.threads);
    EXPECT_EQ(vxpool::autoWorkers(c.threads), c.workers);
  }
}

TEST(WorkerPool, WorkerCountIsClampedAndStartsOnlyWithAUser) {
  const int before = vxpool::wanted();
  vxpool::setWorkers(20);
  EXPECT_EQ(vxpool::wanted(), 15);
  vxpool::setWorkers(-3);
  EXPECT_EQ(vxpool::wanted(), 0);
  EXPECT_EQ(vxpool::workers(), 0);
  {
    PoolUser user(3);
    EXPECT_EQ(vxpool::workers(), 3);
    // A second user starts no more threads; the last release joins them all.
    vxpool::acquire();
    EXPECT_EQ(vxpool::workers(), 3);
    vxpool::release();
    EXPECT_EQ(vxpool::workers(), 3);
  }
  EXPECT_EQ(vxpool::workers(), 0);
  vxpool::setWorkers(before);
}

TEST(WorkerPool, EveryIndexRunsExactlyOnce) {
  PoolUser user(3);
  for (int n : {0, 1, 2, 7, 40}) {
    SCOPED_TRACE(n);
    Tally t(n == 0 ? 1 : n);
    vxpool::run(&Tally::task, &t, n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(t.calls[static_cast<std::size_t>(i)].load(), 1) << i;
    // Nothing runs for 0 tasks, and a single task runs inline on the caller.
    if (n == 0) {
      EXPECT_EQ(t.calls[0].load(), 0);
    }
    if (n == 1) {
      EXPECT_EQ(t.onWorkers.load(), 0);
    }
  }
  // An absent function is ignored.
  vxpool::run(nullptr, nullptr, 5);
}

TEST(WorkerPool, MoreJobsThanWorkersAllFinishAndWorkersHelp) {
  PoolUser user(3);
  constexpr int kTasks = 64;
  Tally t(kTasks);
  vxpool::run(&Tally::task, &t, kTasks);
  for (int i = 0; i < kTasks; ++i) ASSERT_EQ(t.calls[static_cast<std::size_t>(i)].load(), 1) << i;
  EXPECT_GT(t.onWorkers.load(), 0);
}

TEST(WorkerPool, SleepingWorkersAreWokenOncePerTaskBeyondTheCallers) {
  PoolUser user(15);
  waitForQuiet();
  ASSERT_EQ(vxpool::sleepers(), 15);
  const unsigned long long before = vxpool::wakeSignals();
  Tally t(7);
  vxpool::run(&Tally::task, &t, 7);
  // The caller wakes the first worker, and the wake-up goes down from it.
  waitForQuiet(before, 6);
  EXPECT_EQ(vxpool::wakeSignals() - before, 6u);
}

// The block entry wakes the workers its voice cores will want before it hands
// them out: as many as a job of that many tasks would wake, none for one
// task; the workers sleep again when no job comes.
TEST(WorkerPool, WakingAheadWakesTheWorkersAJobWouldWant) {
  PoolUser user(15);
  struct Case {
    int tasks;
    unsigned long long wakes;
  };
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{4, 3}, Case{20, 15}}) {
    SCOPED_TRACE(c.tasks);
    waitForQuiet();
    ASSERT_EQ(vxpool::sleepers(), 15);
    const unsigned long long before = vxpool::wakeSignals();
    vxpool::wakeAhead(c.tasks);
    waitForQuiet(before, c.wakes);
    EXPECT_EQ(vxpool::wakeSignals() - before, c.wakes);
  }
}

// From block to block a worker renders the same voice cores: task i of n goes
// to participant (n - 1 - i) mod (workers + 1), the caller being participant
// 0, so the caller holds the last task; it takes over only tasks no worker
// started.
namespace {
struct Placement {
  std::atomic<int> onWorker[8] = {};
  static void task(void* user, int i) {
    auto& p = *static_cast<Placement*>(user);
    if (vxpool::inWorker()) p.onWorker[i].fetch_add(1);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
};
} // namespace

TEST(WorkerPool, EachWorkerKeepsItsOwnTasks) {
  PoolUser user(3);
  constexpr int kRuns = 40;
  Placement p;
  // Jobs back to back: a block that wants no worker ends any steady pace an
  // earlier test left, under which the caller would hold the first task.
  vxpool::wakeAhead(0);
  for (int r = 0; r < kRuns; ++r) vxpool::run(&Placement::task, &p, 8);
  // Tasks 3 and 7 belong to the caller and never run on a worker; the others
  // run on theirs, or on the caller when their worker is late.
  EXPECT_EQ(p.onWorker[3].load(), 0);
  EXPECT_EQ(p.onWorker[7].load(), 0);
  int onWorkers = 0;
  for (int i : {0, 1, 2, 4, 5, 6}) onWorkers += p.onWorker[i].load();
  EXPECT_GT(onWorkers, 0);
}

TEST(WorkerPool, ConcurrentCallersShareThePool) {
  PoolUser user(3);
  constexpr int kCallers = 4;
  constexpr int kTasks = 20;
  std::vector<std::unique_ptr<Tally>> tallies;
  for (int c = 0; c < kCallers; ++c) tallies.push_back(std::make_unique<Tally>(kTasks));
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c)
    callers.emplace_back([&, c] {
      for (int r = 0; r < 5; ++r) vxpool::run(&Tally::task, tallies[static_cast<std::size_t>(c)].get(), kTasks);
    });
  for (auto& th : callers) th.join();
  for (auto& t : tallies)
    for (auto& calls : t->calls) EXPECT_EQ(calls.load(), 5);
}

// A worker preempted between choosing a task and starting it must not hold
// the caller: the caller runs every task no worker has started, and the
// worker, when it goes on, finds it taken.
namespace {
std::atomic<bool> gPaused{false};
std::atomic<bool> gResume{false};
void pauseUntilResumed() {
  gPaused.store(true);
  while (!gResume.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
}
struct HeldTally {
  std::atomic<int> calls[2] = {};
  std::atomic<int> onWorkers{0};
  static void task(void* user, int i) {
    auto& t = *static_cast<HeldTally*>(user);
    t.calls[i].fetch_add(1);
    if (vxpool::inWorker()) t.onWorkers.fetch_add(1);
    // The caller's first task lasts until the worker has taken the other one.
    for (int k = 0; k < 2000 && !gPaused.load(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};
} // namespace

TEST(WorkerPool, ATaskAStalledWorkerTookRunsOnTheCaller) {
  PoolUser user(1);
  waitForSleepers();
  gPaused = false;
  gResume = false;
  vxpool::setClaimPauseForTest(&pauseUntilResumed);
  HeldTally t;
  vxpool::run(&HeldTally::task, &t, 2);
  // run() came back while the worker still sits on its task.
  EXPECT_TRUE(gPaused.load());
  EXPECT_EQ(t.calls[0].load(), 1);
  EXPECT_EQ(t.calls[1].load(), 1);
  EXPECT_EQ(t.onWorkers.load(), 0);
  gResume = true;
  waitForSleepers();
  vxpool::setClaimPauseForTest(nullptr);
  EXPECT_EQ(t.calls[0].load() + t.calls[1].load(), 2) << "the worker ran a task the caller had taken back";
  // The slot is free again: later jobs run on the workers as before.
  Tally after(8);
  vxpool::run(&Tally::task, &after, 8);
  for (auto& c : after.calls) EXPECT_EQ(c.load(), 1);
}

// Where the system refuses real-time priority a worker could be preempted in
// the middle of a task while the audio thread waits for it: such workers
// take no task, and the caller renders every one.
TEST(WorkerPool, WorkersRefusedRealTimePriorityTakeNoTask) {
  vxpool::setNormalPriorityForTest(true);
  {
    PoolUser user(3, false);
    EXPECT_EQ(vxpool::workers(), 0);
    Tally t(16);
    vxpool::run(&Tally::task, &t, 16);
    for (auto& c : t.calls) EXPECT_EQ(c.load(), 1);
    EXPECT_EQ(t.onWorkers.load(), 0);
  }
  vxpool::setNormalPriorityForTest(false);
}

// The test thread keeps a device's pace at real-time priority where the
// system grants it, as an audio thread does, until restore().
class RealTimeTestThread {
public:
  RealTimeTestThread() {
    pthread_getschedparam(pthread_self(), &policy_, &before_);
    sched_param rt{};
    rt.sched_priority = sched_get_priority_max(SCHED_FIFO) - 1;
    granted_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &rt) == 0;
  }
  ~RealTimeTestThread() { restore(); }
  RealTimeTestThread(const RealTimeTestThread&) = delete;
  RealTimeTestThread& operator=(const RealTimeTestThread&) = delete;
  void restore() {
    if (granted_) pthread_setschedparam(pthread_self(), policy_, &before_);
    granted_ = false;
  }

private:
  int policy_ = 0;
  sched_param before_{};
  bool granted_ = false;
};

// A device's clock for the paced tests: a block is due every period after
// start().
class PaceClock {
public:
  explicit PaceClock(std::int64_t periodNs) : periodNs_(periodNs) {}
  void start() { dueNs_ = nowNs_(); }
  // Sleeps until the next block is due, or earlyNs before it, and returns
  // how late the thread woke against that time.
  std::int64_t sleepToNext(std::int64_t earlyNs = 0) {
    dueNs_ += periodNs_;
    const std::int64_t at = dueNs_ - earlyNs;
    const timespec t{static_cast<time_t>(at / kNsPerSecond), static_cast<long>(at % kNsPerSecond)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
    return nowNs_() - at;
  }

private:
  static constexpr std::int64_t kNsPerSecond = 1000000000;
  static std::int64_t nowNs_() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * kNsPerSecond + t.tv_nsec;
  }
  std::int64_t periodNs_;
  std::int64_t dueNs_ = 0;
};

// Blocks that come at a steady pace, as an audio device plays them: the
// sleeping workers learn the pace and wake themselves shortly before each
// block, so the block entry seldom has to wake them. Blocks that want no
// worker (one voice core, or silence) end the pace, and they sleep until
// woken. The test thread keeps its pace at real-time priority where the
// system grants it, as an audio thread does; a loaded machine (or one that
// refuses real-time priority) may still make the test thread's or the
// workers' own wake-ups late, so the whole play, pace and silence, gets a
// few tries. A pool that never learnt the pace, or went on waking itself in
// silence, fails every one.
TEST(WorkerPool, AtASteadyPaceWorkersWakeThemselvesAheadAndSleepInSilence) {
  PoolUser user(2);
  RealTimeTestThread realTime;
  constexpr long kPeriodNs = 2000000;
  constexpr int kLearnBlocks = 10;
  constexpr int kBlocks = 60;
  // Entries late by more than the pool's steadiness bound a try may have.
  constexpr int kMaxOffPace = 5;
  PaceClock device(kPeriodNs);
  int offPace = 0;
  auto block = [&](int tasks) {
    // The pool counts a pace as steady while blocks enter within a quarter
    // of the period.
    if (device.sleepToNext() > kPeriodNs / 4) ++offPace;
    vxpool::wakeAhead(tasks);
    Tally t(tasks);
    vxpool::run(&Tally::task, &t, tasks);
  };
  unsigned long long timed = 0, posts = 0, inSilence = 0;
  // Tries in which the test thread itself kept the pace: only they say
  // anything of the pool.
  int kept = 0;
  for (int attempt = 0; attempt < 30 && kept < 10; ++attempt) {
    waitForQuiet();
    device.start();
    offPace = 0;
    for (int i = 0; i < kLearnBlocks; ++i) block(3);
    const vxpool::Stats start = vxpool::stats();
    const unsigned long long postsBefore = vxpool::wakeSignals();
    for (int i = 0; i < kBlocks; ++i) block(3);
    const unsigned long long tryTimed = vxpool::stats().timedWakes - start.timedWakes;
    const unsigned long long tryPosts = vxpool::wakeSignals() - postsBefore;
    // A worker that lay down before the pace ended wakes once more, then
    // sleeps: give a late one well past its last deadline before counting.
    for (int i = 0; i < 2; ++i) block(1);
    std::this_thread::sleep_for(std::chrono::nanoseconds(3 * kPeriodNs));
    waitForQuiet();
    device.start();
    const unsigned long long settled = vxpool::stats().timedWakes;
    for (int i = 0; i < kLearnBlocks; ++i) block(1);
    if (offPace > kMaxOffPace) continue;
    ++kept;
    timed = tryTimed;
    posts = tryPosts;
    inSilence = vxpool::stats().timedWakes - settled;
    if (timed > kBlocks / 2 && posts < 3 * kBlocks / 2 && inSilence == 0) break;
  }
  if (kept == 0) GTEST_SKIP() << "the test thread could not keep a 2-ms pace on this machine in 30 tries";
  // Unpaced, each block would post twice (the first worker, then the second
  // from it) and no worker would wake itself. A loaded machine makes some
  // timed wake-ups late, and then the block wakes the worker.
  EXPECT_GT(timed, static_cast<unsigned long long>(kBlocks / 2));
  EXPECT_LT(posts, static_cast<unsigned long long>(3 * kBlocks / 2));
  EXPECT_EQ(inSilence, 0u) << "workers woke themselves after the pace had ended";
  realTime.restore();
  waitForQuiet();
  EXPECT_EQ(vxpool::sleepers(), 2);
}

// A device's blocks do not all enter on time: now and then one comes early
// against the pace (its audio thread's own wake-up came on time after a late
// one), which to a worker looks like a timed wake-up coming late, and the
// block after it comes late against the pace the early one set. The workers
// learn from the worst of the recent blocks, not the average one: they wake
// early enough for the early blocks and look long enough for the late ones,
// so the block entry need not wake them.
TEST(WorkerPool, AtASteadyPaceWorkersWakeEarlyAndLookLongEnoughForBlocksOffThePace) {
  PoolUser user(2);
  RealTimeTestThread realTime;
  constexpr long kPeriodNs = 2000000;
  // One block in eight comes this much before its time.
  constexpr int kEarlyEvery = 8;
  constexpr long kEarlyNs = 200000;
  constexpr int kBlocks = 64;
  PaceClock device(kPeriodNs);
  int index = 0;
  auto block = [&] {
    device.sleepToNext(++index % kEarlyEvery == 0 ? kEarlyNs : 0);
    vxpool::wakeAhead(3);
    vxpool::run(&shortTask, nullptr, 3);
  };
  // Whatever else the machine runs, an early block needed a lead of at least
  // kEarlyNs and the block after it a look of nearly as long (the two
  // blocks' own wake-ups stray a little); averaged with the blocks on time,
  // both would stay far under it. A loaded machine can break the pace for a
  // whole run (then the workers learn nothing), so it gets a few tries.
  constexpr unsigned long long kNeeded = kEarlyNs * 4 / 5;
  vxpool::Stats learnt;
  for (int attempt = 0; attempt < 10; ++attempt) {
    waitForQuiet();
    device.start();
    for (int i = 0; i < kBlocks; ++i) block();
    learnt = vxpool::stats();
    if (learnt.leadNs >= kNeeded && learnt.lookWindowNs >= kNeeded) break;
  }
  EXPECT_GE(learnt.leadNs, kNeeded);
  EXPECT_GE(learnt.lookWindowNs, kNeeded);
  // Never more than a quarter of the period before a block.
  EXPECT_LE(learnt.leadNs, static_cast<unsigned long long>(kPeriodNs / 4));
  realTime.restore();
  waitForQuiet();
  EXPECT_EQ(vxpool::sleepers(), 2);
}

// Blocks rendered back to back, each with serial work before its job longer
// than a worker looks for work otherwise: the workers the jobs want stay
// awake through that work instead of sleeping and being woken every block,
// and they sleep once the blocks stop.
// The pool's clock moves only where the test moves it, so a loaded machine
// that holds a thread off its processor changes no time the pool sees.
namespace {
std::atomic<std::int64_t> gTestClockNs{0};
std::int64_t testClockNs() { return gTestClockNs.load(std::memory_order_relaxed); }
} // namespace

TEST(WorkerPool, BlocksBackToBackKeepTheirWorkersAwakeBetweenJobs) {
  PoolUser user(2);
  constexpr int kLearnBlocks = 10;
  constexpr int kBlocks = 40;
  // Longer than a worker's plain look, shorter than its look between blocks
  // rendered flat out.
  constexpr std::int64_t kSerialWorkNs = 120000;
  waitForQuiet();
  gTestClockNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count());
  vxpool::setClockForTest(&testClockNs);
  auto block = [&] {
    vxpool::wakeAhead(3);
    gTestClockNs.fetch_add(kSerialWorkNs);
    Tally t(3);
    vxpool::run(&Tally::task, &t, 3);
  };
  for (int i = 0; i < kLearnBlocks; ++i) block();
  const unsigned long long before = vxpool::wakeSignals();
  for (int i = 0; i < kBlocks; ++i) block();
  const unsigned long long posts = vxpool::wakeSignals() - before;
  vxpool::setClockForTest(nullptr);
  // Sleeping through the serial work, each block would post (the first
  // worker, then the second from it).
  EXPECT_EQ(posts, 0u);
  waitForQuiet();
  EXPECT_EQ(vxpool::sleepers(), 2);
}

TEST(WorkerPool, ShutdownWithWorkersAsleepJoinsThem) {
  for (int round = 0; round < 3; ++round) {
    PoolUser user(7);
    waitForSleepers();
    EXPECT_EQ(vxpool::sleepers(), 7);
  }
  EXPECT_EQ(vxpool::workers(), 0);
  EXPECT_EQ(vxpool::sleepers(), 0);
}

// At a device's pace the workers are engaged only while a split pays: long
// tasks take them from the pace's first block; blocks whose tasks are short
// against the rest of the block leave them asleep (no wake-up, no task, no
// timed wake); long tasks take them again; workers whose tasks cost the
// caller as long as running them itself leave them idle; and a block that
// alone would fill most of its period takes them whatever they save. The
// pool's clock moves only where the test moves it: the serial work of a
// block and each task the caller runs, and in one phase each task a worker
// runs. It runs behind the system's, so a timed sleep a worker takes while
// engaged ends at once.
namespace {
constexpr int kPacedTasks = 4;
struct PacedWork {
  std::int64_t taskNs = 0;
  bool workersCostToo = false;
  bool split = false;
  std::atomic<int> started{0};
  static void task(void* user, int) {
    auto& w = *static_cast<PacedWork*>(user);
    w.started.fetch_add(1);
    if (vxpool::inWorker()) {
      if (w.workersCostToo) gTestClockNs.fetch_add(w.taskNs);
      return;
    }
    // On a split block the caller's share lasts until the workers have
    // started theirs, however late a loaded machine wakes them.
    for (int k = 0; k < 2000 && w.split && w.started.load() < kPacedTasks; ++k)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    gTestClockNs.fetch_add(w.taskNs);
  }
};
} // namespace

TEST(WorkerPool, AtASteadyPaceWorkersStayAsleepUnlessTheSplitPays) {
  PoolUser user(3);
  constexpr std::int64_t kPeriodNs = 2000000;
  waitForQuiet();
  vxpool::wakeAhead(0);
  constexpr std::int64_t kBehindNs = 10 * 1000000000LL;
  const std::int64_t start =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count() -
      kBehindNs;
  gTestClockNs.store(start);
  vxpool::setClockForTest(&testClockNs);
  struct Phase {
    const char* name;
    std::int64_t serialNs, taskNs;
    bool workersCostToo, pays;
  };
  std::int64_t entries = 0;
  auto block = [&](const Phase& p) {
    gTestClockNs.store(start + ++entries * kPeriodNs);
    vxpool::wakeAhead(kPacedTasks);
    gTestClockNs.fetch_add(p.serialNs / 2);
    PacedWork w;
    w.taskNs = p.taskNs;
    w.workersCostToo = p.workersCostToo;
    w.split = vxpool::stats().engaged;
    vxpool::run(&PacedWork::task, &w, kPacedTasks);
    gTestClockNs.fetch_add(p.serialNs / 2);
    vxpool::blockDone();
  };
  // Alone 820 us against 220 split; alone 240 us against at least 210;
  // alone 820 us against 820; alone 1,240 us against 1,060, which saves
  // little but would fill most of the 2-ms period alone.
  const Phase heavy{"long tasks", 20000, 200000, false, true};
  const Phase light{"short tasks", 200000, 10000, false, false};
  const Phase slow{"workers as slow as the caller alone", 20000, 200000, true, false};
  const Phase full{"a block near its period", 1000000, 60000, false, true};
  bool first = true;
  for (const Phase& p : {heavy, light, heavy, slow, light, full}) {
    SCOPED_TRACE(p.name);
    const vxpool::Stats begin = vxpool::stats();
    for (int i = 0; i < 40; ++i) block(p);
    // A pace that starts with long tasks never leaves the workers idle.
    if (first) {
      EXPECT_EQ(vxpool::stats().idleBlocks, begin.idleBlocks);
    }
    first = false;
    // Idle workers lie down once they see the block pass.
    if (!p.pays) waitForQuiet();
    const vxpool::Stats before = vxpool::stats();
    const unsigned long long postsBefore = vxpool::wakeSignals();
    constexpr int kBlocks = 20;
    for (int i = 0; i < kBlocks; ++i) block(p);
    const vxpool::Stats after = vxpool::stats();
    EXPECT_EQ(after.engaged, p.pays);
    if (p.pays) {
      EXPECT_GT(after.tasksOnWorkers, before.tasksOnWorkers);
      EXPECT_EQ(after.idleBlocks, before.idleBlocks);
    } else {
      EXPECT_EQ(after.tasksOnWorkers, before.tasksOnWorkers);
      EXPECT_EQ(after.timedWakes, before.timedWakes);
      EXPECT_EQ(vxpool::wakeSignals(), postsBefore);
      EXPECT_EQ(after.idleBlocks - before.idleBlocks, static_cast<unsigned long long>(kBlocks));
    }
  }
  vxpool::setClockForTest(nullptr);
  vxpool::wakeAhead(0);
  waitForQuiet();
  EXPECT_EQ(vxpool::sleepers(), 3);
}

// At a steady pace a block of one job wants nothing more of the workers once
// that job is done: they lie down until shortly before the next block instead
// of looking for another job. The pool's clock stands still after the last
// block (and runs ahead of the system's, so the timed sleeps last), so a
// worker that went on looking would never sleep.
TEST(WorkerPool, AtASteadyPaceWorkersLieDownOnceTheBlocksJobsAreDone) {
  PoolUser user(2);
  constexpr std::int64_t kPeriodNs = 2000000;
  constexpr std::int64_t kAheadNs = 10 * 1000000000LL;
  waitForQuiet();
  vxpool::wakeAhead(0);
  const std::int64_t start =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count() +
      kAheadNs;
  vxpool::setClockForTest(&testClockNs);
  for (int i = 1; i <= 12; ++i) {
    gTestClockNs.store(start + i * kPeriodNs);
    vxpool::wakeAhead(3);
    gTestClockNs.fetch_add(50000);
    Tally t(3);
    vxpool::run(&Tally::task, &t, 3);
  }
  waitForSleepers();
  EXPECT_EQ(vxpool::sleepers(), 2);
  vxpool::setClockForTest(nullptr);
  vxpool::wakeAhead(0);
}
