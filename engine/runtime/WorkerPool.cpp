#include "engine/runtime/WorkerPool.h"
#include "engine/runtime/WorkerPoolStats.h"
#include "engine/runtime/WorkerPoolWake.h"

#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/FpuMode.h"

namespace vxpool {

namespace {
using Task = void (*)(void*, int);

// A slot's word holds its state in the low two bits and a generation above,
// raised at every claim, so a late hand-back never frees a later job's slot.
enum SlotState : std::uint32_t { kFree = 0, kClaimed = 1, kPublished = 2, kFinishing = 3 };
constexpr std::uint32_t kStateBits = 2;
constexpr std::uint32_t kStateMask = (1u << kStateBits) - 1;
constexpr std::uint32_t stateOf(std::uint32_t word) { return word & kStateMask; }
constexpr std::uint32_t withState(std::uint32_t word, SlotState state) { return (word & ~kStateMask) | state; }
constexpr std::uint32_t nextClaim(std::uint32_t word) { return ((word >> kStateBits) + 1) << kStateBits | kClaimed; }

// Tasks one slot hands out; larger jobs run as several slots in turn.
constexpr int kTasksPerSlot = 64;

// A job's tasks are striped over its participants: task i belongs to
// participant i mod stripes, where participant 0 is the caller and
// participant p the worker with that number, or, while blocks come back to
// back, to participant (n - 1 - i) mod stripes. Each worker takes only the
// tasks of its own stripe, so from block to block a voice core stays on the
// thread that rendered it before and its state in that processor's cache;
// the caller takes its own stripe, then every task no worker has started
// yet. The voice cores are mixed in task order as they finish, so the thread
// that finishes first should hold the first task: at a device's pace the
// workers start each block cold from their sleep and the caller is first;
// back to back they are warm and finish before the caller, which would then
// mix every core after its own one after another, so it holds the last.

struct alignas(64) Slot {
  std::atomic<std::uint32_t> word{kFree};
  std::atomic<std::int32_t> activeWorkers{0};
  std::atomic<std::int32_t> doneCount{0};
  Task fn = nullptr;
  void* user = nullptr;
  std::int32_t base = 0;
  std::int32_t count = 0;
  std::int32_t stripes = 1;
  // Whether the caller's stripe holds the last task rather than the first.
  bool callerLast = false;
  // When the caller published the job (the pool's clock), for the counters.
  std::int64_t publishedNs = 0;
  // Set by whoever starts a task: taking a task and starting it are one step.
  alignas(64) std::atomic<std::uint8_t> taken[kTasksPerSlot] = {};
};

// One worker's wake-up: its own semaphore, so a job wakes exactly the
// workers whose stripes hold tasks.
struct alignas(64) Worker {
  sem_t sem;
  // 1 while the worker sleeps or is about to; whoever turns it to 0 posts.
  std::atomic<std::int32_t> asleep{0};
};

std::atomic<void (*)()> gClaimPause{nullptr};
std::atomic<bool> gNormalPriority{false};
std::atomic<bool> gTasksAtNormalPriority{false};

// Real-time request of a worker: a round-robin priority in the lower half of
// the range, under the audio thread's.
constexpr int kRtPriorityBelowMax = 10;
// Pause instructions between two looks at the epoch before checking the clock.
constexpr int kChecksPerClockRead = 64;

Slot gSlots[kSlots];
Worker gWorkers[kMaxWorkers];
std::atomic<std::uint32_t> gEpoch{0};
std::atomic<std::int32_t> gSleepers{0};
std::atomic<bool> gStop{false};
std::atomic<bool> gSemReady{false};
std::atomic<std::int32_t> gRunning{0};
// Workers that take tasks: started and, unless a test allows otherwise, at
// real-time priority. Each numbers itself from this count as it starts.
std::atomic<std::int32_t> gTaking{0};
// Workers of this start that have settled whether they take tasks.
std::atomic<std::int32_t> gSettled{0};
std::atomic<unsigned long long> gWakeSignals{0};
// Workers the newest job wants awake: those whose stripes hold a task.
std::atomic<std::int32_t> gWakeUpTo{0};
// The processor the newest job's caller ran on when it published the job.
std::atomic<std::int32_t> gCallerCpu{-1};
// Where workers that take no task sleep until the pool stops.
sem_t gIdleSem;
// Written under lifeMtx_; read without it by wanted(), which the editor asks every tick.
std::atomic<int> gWant{0};
int gRefs = 0;
// How long a worker with nothing to do keeps looking before it sleeps: long
// enough to see the next job of the same block (the cores' render follows
// their patch, and a block's next control chunk follows the mix) without a
// wake-up, short enough that helpers sleep between the blocks of a device.
constexpr std::int64_t kSpinUs = 50;
constexpr std::int64_t kNsPerUs = 1000;
constexpr std::int64_t kNsPerSecond = 1000000000;

// Blocks that come at a steady pace (an audio device's) let a sleeping
// worker wake itself shortly before the next is due, so it is running when
// the job comes instead of starting only once the job wakes it. The pace
// counts as steady after this many block entries each within a quarter of
// the period learnt so far, and only between these bounds: blocks closer
// together than kMinPacedNs keep the workers looking for work anyway. A block
// late by more (the audio thread was held up, and the next then comes early)
// leaves the pace as it was; this many such blocks in a row start it anew.
constexpr int kSteadyEntries = 4;
constexpr int kMissesToRestart = 8;
constexpr std::int64_t kMinPacedNs = 300 * kNsPerUs;
constexpr std::int64_t kMaxPacedNs = 50000 * kNsPerUs;
// How long before the block is due a worker wakes: what the blocks it met
// needed (how late its wake-ups came, and how early blocks entered against
// the pace), a high quantile of the last kLeadBlocks rather than a mean,
// since wake-ups on a loaded or virtual machine come late in bursts that a
// mean lets through; plus a margin, within these bounds. The upper bound,
// with a quarter of the period, is what a worker may look for work before
// each block (333 us of a device's 1.33 ms period at 64 frames).
constexpr std::int64_t kMinLeadNs = 30 * kNsPerUs;
constexpr std::int64_t kMaxLeadNs = 500 * kNsPerUs;
constexpr std::int64_t kFirstLeadNs = 150 * kNsPerUs;
constexpr std::int64_t kLeadMarginNs = 15 * kNsPerUs;
constexpr std::int64_t kPostedStepNs = 25 * kNsPerUs;
constexpr int kLeadBlocks = 32;
// The lead covers all but this many of the last kLeadBlocks (about the 97th
// percentile): a worker missing its block costs the audio thread a whole core.
constexpr int kLeadMisses = 1;
// How long after the block was due a worker woken ahead looks for the job:
// at least this, longer where blocks came late against the pace.
constexpr std::int64_t kLateWindowNs = 150 * kNsPerUs;
constexpr std::int64_t kMaxLateWindowNs = 300 * kNsPerUs;
// Blocks rendered flat out, as fast as the audio thread can (an offline
// render), follow each other with no pause: a worker that finished its share
// of one block sleeping through the short serial work before the next would
// start the next job late, and colder. While this many block entries in a row
// came within kFlatOutGapNs of the previous job's end, a worker the newest job
// wanted looks for work for kFlatOutLookNs before it sleeps. A block that
// wants no worker, or a pause between blocks, ends it, so workers sleep in
// silence and between the blocks of a device.
constexpr std::int64_t kFlatOutGapNs = 50 * kNsPerUs;
constexpr std::int64_t kFlatOutLookNs = 300 * kNsPerUs;
// When the newest published job's caller finished it, and the block entries
// in a row that came right after such an end.
std::atomic<std::int64_t> gJobEndNs{0};
std::atomic<std::int32_t> gFlatOutCount{0};
// The entry time of the newest block that wanted workers, the steady period
// (0 while the pace is not steady or no block wants workers), and the
// estimate it grows from with the count of steady entries behind it.
std::atomic<std::int64_t> gEntryNs{0};
std::atomic<std::int64_t> gPacedNs{0};
std::atomic<std::int64_t> gPeriodGuessNs{0};
std::atomic<std::int32_t> gSteadyCount{0};
std::atomic<std::int32_t> gMissCount{0};
// At a device's pace a helper costs its whole look ahead of every block, so
// the pool engages the workers only while splitting pays: while the block it
// predicts with them is at least kEngageSpeedup times faster than the block
// alone, and until it falls under kKeepSpeedup. The prediction comes from
// what the audio thread measured (the pool's clock): the block's wall from
// entry to end, a task's cost run inline, and what a split job cost beyond
// its caller's share of those tasks (waking, the helpers' colder caches,
// the wait). While engaged, one block in kProbeEvery runs inline to keep the
// task's cost current; while idle, the learnt overhead fades, so a patch or
// a load that changed is tried again now and then. Jobs not at a steady
// pace (an offline render's) always use the workers.
constexpr double kEngageSpeedup = 1.5;
constexpr double kKeepSpeedup = 1.45;
constexpr std::int32_t kProbeEvery = 128;
// Weights of the newest block in the running figures, as shifts.
constexpr int kTaskCostShift = 3;
constexpr int kOverheadShift = 2;
// A block's overhead counts at most this much above twice the learnt one, so
// one block whose workers came late (a loaded machine) does not send them
// all idle; the first block after they were idle, woken rather than waking
// ahead, is not counted at all.
constexpr std::int64_t kOverheadStepNs = 10 * 1000;
// The learnt overhead loses 1/2^kOverheadFadeShift of itself each idle block.
constexpr int kOverheadFadeShift = 9;
std::atomic<bool> gEngaged{true};
// Set once a block's end was reported since the pace began: only then does
// the pool measure blocks and leave workers idle.
std::atomic<bool> gMeasured{false};
std::atomic<bool> gProbeBlock{false};
// Set as idle workers are engaged again, until the next split block.
std::atomic<bool> gFreshlyEngaged{false};
std::atomic<std::int32_t> gBlocksSinceProbe{0};
// A task's inline cost and a split job's overhead, in nanoseconds (0: not
// measured yet).
std::atomic<std::int64_t> gTaskCostNs{0};
std::atomic<std::int64_t> gOverheadNs{0};
// The newest block's wall as it was or would have been without the workers.
std::atomic<std::int64_t> gAloneNs{0};
// Workers stay engaged, and no block runs inline to measure, while the block
// alone would take this share of the period or more.
constexpr std::int64_t kAloneShareOfPeriod = 2;
// This block's jobs so far: inline ones (their time and tasks) and split
// ones (their time, tasks, the caller's share in tasks, and their count).
std::atomic<std::int64_t> gBlockInlineNs{0}, gBlockInlineTasks{0}, gBlockInlineShare{0}, gBlockInlineJobs{0};
std::atomic<std::int64_t> gBlockSplitNs{0}, gBlockSplitTasks{0}, gBlockSplitShare{0}, gBlockSplitJobs{0};
// The caller's own part of this block's split jobs: its time and its tasks.
std::atomic<std::int64_t> gBlockCallerNs{0}, gBlockCallerTasks{0};
std::atomic<unsigned long long> gIdleBlocks{0};
// Jobs published since the newest block entry, and in the block before it.
std::atomic<std::int32_t> gBlockJobs{0};
std::atomic<std::int32_t> gLastBlockJobs{0};
thread_local bool tInWorker = false;
std::atomic<bool> gRtRefusalLogged{false};

// The counters behind stats(), on a line of their own; each worker counts
// its tasks on a line of its own.
struct alignas(64) Counters {
  std::atomic<unsigned long long> jobs{0}, tasksOnCaller{0}, waitNs{0}, movesOffCaller{0}, taskNsOnCaller{0}, jobNs{0};
};
struct alignas(64) WorkerCounters {
  std::atomic<unsigned long long> tasks{0}, taskNs{0}, startLagNs{0}, timedWakes{0}, timedWakeLateNs{0}, lookNs{0},
      wakesAfterEntry{0};
  // The worker's lead before paced blocks and its look after their due time now.
  std::atomic<unsigned long long> leadNs{0}, windowNs{0};
};
Counters gCounters;
WorkerCounters gWorkerCounters[kMaxWorkers];
thread_local WorkerCounters* tCounters = nullptr;
void count_(std::atomic<unsigned long long>& c, unsigned long long n = 1) { c.fetch_add(n, std::memory_order_relaxed); }
// Only the owning worker writes its counters: no read-modify-write needed.
void add_(std::atomic<unsigned long long>& c, unsigned long long n) {
  c.store(c.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}
std::atomic<std::int64_t (*)()> gClockForTest{nullptr};
std::int64_t nowNs_() {
  if (std::int64_t (*clock)() = gClockForTest.load(std::memory_order_relaxed)) return clock();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
unsigned long long since_(std::int64_t from, std::int64_t to) {
  return to > from ? static_cast<unsigned long long>(to - from) : 0ull;
}

// The pool mutex and the thread list are made on first use and never
// destroyed, so no static destruction order can pull them from under a user.
std::mutex& lifeMtx_() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::vector<std::thread>& threads_() {
  static std::vector<std::thread>* t = new std::vector<std::thread>;
  return *t;
}

void runTask_(Slot& s, int i) {
  // A task may have changed the floating-point mode: set it again.
  const std::uint32_t csr = _mm_getcsr();
  if (csr != vxnode::engineFpuWord(csr)) _mm_setcsr(vxnode::engineFpuWord(csr));
  const std::int64_t start = nowNs_();
  s.fn(s.user, s.base + i);
  const std::int64_t end = nowNs_();
  if (WorkerCounters* w = tCounters) {
    add_(w->startLagNs, since_(s.publishedNs, start));
    add_(w->tasks, 1);
    add_(w->taskNs, since_(start, end));
  } else {
    count_(gCounters.tasksOnCaller);
    count_(gCounters.taskNsOnCaller, since_(start, end));
  }
  s.doneCount.fetch_add(1, std::memory_order_acq_rel);
}

// Starts task i unless another thread took it; true when it ran.
bool take_(Slot& s, int i) {
  if (s.taken[i].load(std::memory_order_acquire) != 0) return false;
  if (tInWorker) {
    if (void (*pause)() = gClaimPause.load(std::memory_order_acquire)) pause();
  }
  if (s.taken[i].exchange(1, std::memory_order_acq_rel) != 0) return false;
  runTask_(s, i);
  return true;
}

// Runs the untaken tasks of participant `self`'s stripe, lowest first, and
// for the caller then every other untaken task, lowest first; returns how
// many it ran.
int helpSlot_(Slot& s, int self) {
  const int stripes = s.stripes;
  if (self >= stripes || self >= s.count) return 0;
  int ran = 0;
  const int first = s.callerLast ? (s.count - 1 - self) % stripes : self;
  for (int i = first; i < s.count; i += stripes) ran += take_(s, i) ? 1 : 0;
  if (self == 0)
    for (int i = 0; i < s.count; ++i) ran += take_(s, i) ? 1 : 0;
  return ran;
}

// Frees a finishing slot once no worker is inside it. Both the caller and the
// last worker out try; the generation in the word keeps a late try from
// freeing a slot claimed again since.
void freeIfIdle_(Slot& s, std::uint32_t finishing) {
  if (s.activeWorkers.load(std::memory_order_seq_cst) != 0) return;
  s.word.compare_exchange_strong(finishing, withState(finishing, kFree), std::memory_order_acq_rel);
}

void leaveSlot_(Slot& s) {
  if (s.activeWorkers.fetch_sub(1, std::memory_order_seq_cst) != 1) return;
  const std::uint32_t now = s.word.load(std::memory_order_seq_cst);
  if (stateOf(now) == kFinishing) freeIfIdle_(s, now);
}

// The caller's wait for the tasks workers started: every task is taken once
// the caller has helped, so this waits only on tasks that are computing.
void awaitSlot_(Slot& s) {
  const std::int64_t start = nowNs_();
  if (s.doneCount.load(std::memory_order_acquire) < s.count) {
    while (s.doneCount.load(std::memory_order_acquire) < s.count) _mm_pause();
    const std::int64_t end = nowNs_();
    count_(gCounters.waitNs, since_(start, end));
    count_(gCounters.jobNs, since_(s.publishedNs, end));
  } else {
    count_(gCounters.jobNs, since_(s.publishedNs, start));
  }
}

// Sequentially consistent against the wake in runSlot_(): either the caller
// sees the flag or this worker sees the caller's new epoch.
// Sleeps until a waker posts. Returns at once when work came while it lay
// down (the post a waker sent meanwhile is taken on the way out, so the next
// sleep does not end at once). Either way a waker may have counted this
// worker asleep, so the caller passes the wake-up on.
// With a deadline (the pool's clock, 0 for none) it also ends then, and
// returns true when it did so with no waker's post.
bool sleep_(Worker& me, std::uint32_t seen, std::int64_t deadlineNs = 0) {
  me.asleep.store(1, std::memory_order_seq_cst);
  gSleepers.fetch_add(1, std::memory_order_seq_cst);
  bool timedOut = false;
  if (gEpoch.load(std::memory_order_seq_cst) != seen || gStop.load(std::memory_order_seq_cst)) {
    if (me.asleep.exchange(0, std::memory_order_seq_cst) == 0)
      while (sem_wait(&me.sem) != 0) {
      }
  } else if (deadlineNs > 0) {
    // steady_clock is the monotonic clock.
    const timespec at{static_cast<time_t>(deadlineNs / kNsPerSecond), static_cast<long>(deadlineNs % kNsPerSecond)};
    int r = 0;
    while ((r = sem_clockwait(&me.sem, CLOCK_MONOTONIC, &at)) != 0 && errno == EINTR) {
    }
    // Timed out: a waker that turned the flag already has posted or will.
    if (r != 0) {
      if (me.asleep.exchange(0, std::memory_order_seq_cst) == 0)
        while (sem_wait(&me.sem) != 0) {
        }
      else
        timedOut = true;
    }
  } else {
    while (sem_wait(&me.sem) != 0) {
    }
  }
  gSleepers.fetch_sub(1, std::memory_order_acq_rel);
  return timedOut;
}

// When the next block is due (the pool's clock), 0 when the pace is not
// steady or that block is already later than a worker woken ahead ever waits.
std::int64_t nextBlockDue_(std::int64_t now) {
  const std::int64_t period = gPacedNs.load(std::memory_order_acquire);
  // Workers left idle at this pace sleep until a job wakes them.
  if (period <= 0 || !gEngaged.load(std::memory_order_relaxed)) return 0;
  const std::int64_t due = gEntryNs.load(std::memory_order_acquire) + period;
  return due + kMaxLateWindowNs > now ? due : 0;
}

// One worker's lead before paced blocks, and how long after a block was due
// it looks for it. For each block it slept ahead of: the lead that would just
// have had it running when the block entered (the lead it used, plus how
// long after the entry it woke; negative when before), and how late the
// block entered against the time it was due. A block whose entry had to post
// the worker says only that its timer would have come later still: it asks
// for a step more than the lead used (how long the post took to wake the
// worker is no measure of its timer), so late bursts raise the lead step by
// step. A block late against the pace (after one that came early) widens
// the look.
class PaceLead {
public:
  std::int64_t lead(std::int64_t period) const { return std::min(lead_, period / 4); }
  std::int64_t window() const { return window_; }
  void note(std::int64_t leadUsed, std::int64_t woke, bool posted, std::int64_t due, std::int64_t entry) {
    const std::int64_t needed = posted ? leadUsed + kPostedStepNs : leadUsed + woke - entry;
    needed_[next_] = std::clamp(needed, std::int64_t{0}, kMaxLeadNs);
    late_[next_] = std::clamp(entry - due, std::int64_t{0}, kMaxLateWindowNs);
    next_ = (next_ + 1) % kLeadBlocks;
    if (count_ < kLeadBlocks) ++count_;
    lead_ = std::clamp(high_(needed_) + kLeadMarginNs, kMinLeadNs, kMaxLeadNs);
    window_ = std::clamp(high_(late_) + kLeadMarginNs, kLateWindowNs, kMaxLateWindowNs);
  }

private:
  // All but kLeadMisses of the known blocks are at or under it (until a few
  // blocks are known, the largest).
  std::int64_t high_(const std::int64_t (&values)[kLeadBlocks]) const {
    std::int64_t sorted[kLeadBlocks] = {};
    std::copy(values, values + count_, sorted);
    const int rank = count_ * kLeadMisses / kLeadBlocks;
    std::nth_element(sorted, sorted + rank, sorted + count_, std::greater<>());
    return sorted[rank];
  }

  std::int64_t needed_[kLeadBlocks] = {};
  std::int64_t late_[kLeadBlocks] = {};
  int next_ = 0;
  int count_ = 0;
  std::int64_t lead_ = kFirstLeadNs;
  std::int64_t window_ = kLateWindowNs;
};

// A pace that starts anew learns afresh whether the workers pay, hoping
// they do until a block measured says otherwise.
void resetPay_() {
  gMeasured.store(false, std::memory_order_relaxed);
  gEngaged.store(true, std::memory_order_relaxed);
  gTaskCostNs.store(0, std::memory_order_relaxed);
  gOverheadNs.store(0, std::memory_order_relaxed);
  gAloneNs.store(0, std::memory_order_relaxed);
  gFreshlyEngaged.store(false, std::memory_order_relaxed);
  gBlocksSinceProbe.store(0, std::memory_order_relaxed);
}

// Block entries, on the audio thread: learns the pace of blocks that want
// workers; one that wants none ends it, so workers sleep in silence.
void noteEntry_(bool wantsWorkers) {
  // Whatever the last block left unmeasured is not this block's.
  gProbeBlock.store(false, std::memory_order_relaxed);
  gLastBlockJobs.store(gBlockJobs.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
  for (std::atomic<std::int64_t>* a : {&gBlockInlineNs, &gBlockInlineTasks, &gBlockInlineShare, &gBlockInlineJobs,
                                       &gBlockSplitNs, &gBlockSplitTasks, &gBlockSplitShare, &gBlockSplitJobs,
                                       &gBlockCallerNs, &gBlockCallerTasks})
    a->store(0, std::memory_order_relaxed);
  if (!wantsWorkers) {
    resetPay_();
    gFlatOutCount.store(0, std::memory_order_relaxed);
    gPacedNs.store(0, std::memory_order_release);
    gSteadyCount.store(0, std::memory_order_relaxed);
    gMissCount.store(0, std::memory_order_relaxed);
    gPeriodGuessNs.store(0, std::memory_order_relaxed);
    gEntryNs.store(0, std::memory_order_release);
    return;
  }
  const std::int64_t now = nowNs_();
  const std::int64_t jobEnd = gJobEndNs.load(std::memory_order_relaxed);
  const bool rightAfter = jobEnd > 0 && now >= jobEnd && now - jobEnd <= kFlatOutGapNs;
  gFlatOutCount.store(rightAfter ? std::min(gFlatOutCount.load(std::memory_order_relaxed) + 1, kSteadyEntries) : 0,
                      std::memory_order_relaxed);
  const std::int64_t last = gEntryNs.exchange(now, std::memory_order_acq_rel);
  const std::int64_t delta = last > 0 ? now - last : 0;
  if (delta <= 0) return;
  std::int64_t guess = gPeriodGuessNs.load(std::memory_order_relaxed);
  int steady = gSteadyCount.load(std::memory_order_relaxed);
  int misses = gMissCount.load(std::memory_order_relaxed);
  if (guess > 0 && std::abs(delta - guess) <= guess / 4) {
    guess += (delta - guess) / 8;
    steady = std::min(steady + 1, kSteadyEntries);
    misses = 0;
  } else if (guess == 0 || ++misses >= kMissesToRestart) {
    guess = delta;
    steady = 0;
    misses = 0;
  }
  gPeriodGuessNs.store(guess, std::memory_order_relaxed);
  gSteadyCount.store(steady, std::memory_order_relaxed);
  gMissCount.store(misses, std::memory_order_relaxed);
  const bool paced = steady >= kSteadyEntries && guess >= kMinPacedNs && guess <= kMaxPacedNs;
  gPacedNs.store(paced ? guess : 0, std::memory_order_release);
  if (!paced) {
    resetPay_();
    return;
  }
  // Measured blocks (their ends reported) decide; until a task's inline
  // cost is known, and one block in kProbeEvery while engaged, the block
  // runs its jobs inline.
  if (!gMeasured.load(std::memory_order_relaxed)) return;
  const bool engaged = gEngaged.load(std::memory_order_relaxed);
  const std::int32_t since = gBlocksSinceProbe.load(std::memory_order_relaxed) + 1;
  // Never while the block alone might fill much of the period.
  const bool probe = engaged && (since >= kProbeEvery || gTaskCostNs.load(std::memory_order_relaxed) == 0) &&
                     gAloneNs.load(std::memory_order_relaxed) < guess / kAloneShareOfPeriod;
  gBlocksSinceProbe.store(probe ? 0 : since, std::memory_order_relaxed);
  gProbeBlock.store(probe, std::memory_order_relaxed);
}

// True while this block's jobs run without the workers: blocks measured at a
// steady pace, with the workers idle or the block measuring a task's cost.
bool inlineAtPace_() {
  return gPacedNs.load(std::memory_order_relaxed) > 0 && gMeasured.load(std::memory_order_relaxed) &&
         (!gEngaged.load(std::memory_order_relaxed) || gProbeBlock.load(std::memory_order_relaxed));
}

// Counts a job of n tasks into this block's figures: its time on the caller,
// and the caller's share of its tasks had it been split.
void noteJob_(bool split, std::int64_t ns, int n) {
  const int participants = std::clamp(1 + static_cast<int>(gTaking.load(std::memory_order_relaxed)), 1, n);
  const std::int64_t share = (n + participants - 1) / participants;
  std::atomic<std::int64_t>* f[4] = {&gBlockInlineNs, &gBlockInlineTasks, &gBlockInlineShare, &gBlockInlineJobs};
  if (split) {
    f[0] = &gBlockSplitNs;
    f[1] = &gBlockSplitTasks;
    f[2] = &gBlockSplitShare;
    f[3] = &gBlockSplitJobs;
  }
  f[0]->fetch_add(ns, std::memory_order_relaxed);
  f[1]->fetch_add(n, std::memory_order_relaxed);
  f[2]->fetch_add(share, std::memory_order_relaxed);
  f[3]->fetch_add(1, std::memory_order_relaxed);
}

bool wake_(Worker& w) {
  if (w.asleep.load(std::memory_order_seq_cst) == 0 || w.asleep.exchange(0, std::memory_order_seq_cst) == 0) return false;
  sem_post(&w.sem);
  gWakeSignals.fetch_add(1, std::memory_order_relaxed);
  return true;
}

// Wake-ups go down a binary tree of the workers the newest job wants
// (numbers 1 to gWakeUpTo): a woken worker wakes its two children, 2p and
// 2p + 1, so each is woken once per round and the audio thread posts only to
// the sleeping workers whose parent is awake, one when all sleep.
bool asleep_(int p) { return gWorkers[p - 1].asleep.load(std::memory_order_seq_cst) != 0; }

void wakeRoots_() {
  const int upTo = std::min(gWakeUpTo.load(std::memory_order_seq_cst), kMaxWorkers);
  // Who sleeps is read first: a parent this call wakes passes it on itself.
  std::uint32_t sleeping = 0;
  for (int p = 1; p <= upTo; ++p)
    if (asleep_(p)) sleeping |= 1u << p;
  for (int p = 1; p <= upTo; ++p)
    if ((sleeping >> p & 1) && (p == 1 || !(sleeping >> (p / 2) & 1))) wake_(gWorkers[p - 1]);
}

void wakeChildren_(int self) {
  const int upTo = std::min(gWakeUpTo.load(std::memory_order_seq_cst), kMaxWorkers);
  for (int p = 2 * self; p <= std::min(2 * self + 1, upTo); ++p) wake_(gWorkers[p - 1]);
}

bool requestRealTime_() {
  if (gNormalPriority.load(std::memory_order_acquire)) return false;
  sched_param p{};
  p.sched_priority = std::max(sched_get_priority_min(SCHED_FIFO), sched_get_priority_max(SCHED_FIFO) - kRtPriorityBelowMax);
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
}

// A worker woken at real-time priority on the processor where the audio
// thread runs would take that processor from it for as long as the worker
// computes and spins. A worker that finds itself there moves to the other
// processors the process may use (and keeps off that one until it meets the
// audio thread on another).
void keepOffCaller_(const cpu_set_t& allowed) {
  const int here = sched_getcpu();
  if (here < 0 || here != gCallerCpu.load(std::memory_order_relaxed) || CPU_COUNT(&allowed) < 2) return;
  cpu_set_t others = allowed;
  CPU_CLR(here, &others);
  if (sched_setaffinity(0, sizeof(others), &others) == 0) count_(gCounters.movesOffCaller);
}

void workerMain_() {
  tInWorker = true;
  if (!requestRealTime_() && !gTasksAtNormalPriority.load(std::memory_order_acquire)) {
    // The audio thread must not wait on a thread any other can preempt: this
    // worker sleeps until the pool stops, and the caller renders alone.
    if (!gRtRefusalLogged.exchange(true))
      std::fprintf(stderr, "Corvalith: real-time scheduling refused; the audio thread renders without workers\n");
    gSettled.fetch_add(1, std::memory_order_acq_rel);
    while (!gStop.load(std::memory_order_acquire))
      while (sem_wait(&gIdleSem) != 0) {
      }
    return;
  }
  const int self = 1 + gTaking.fetch_add(1, std::memory_order_acq_rel);
  Worker& me = gWorkers[self - 1];
  tCounters = &gWorkerCounters[self - 1];
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) CPU_ZERO(&allowed);
  gSettled.fetch_add(1, std::memory_order_acq_rel);
  _mm_setcsr(vxnode::engineFpuWord(_mm_getcsr()));
  std::uint32_t seen = gEpoch.load(std::memory_order_acquire);
  PaceLead pace;
  tCounters->leadNs.store(static_cast<unsigned long long>(pace.lead(kMaxPacedNs)), std::memory_order_relaxed);
  tCounters->windowNs.store(static_cast<unsigned long long>(pace.window()), std::memory_order_relaxed);
  // The last sleep ahead of a paced block, until the worker sees that block
  // enter: when it woke, with which lead, the entry before it and when the
  // block was due, whether a waker ended the sleep, and whether it gave up
  // looking and slept again before the block came. Apart from it, since when the worker has looked for the job.
  std::int64_t aheadWoke = 0, aheadLead = 0, aheadFrom = 0, aheadDue = 0;
  bool aheadPosted = false, aheadGaveUp = false;
  std::int64_t lookingSince = 0;
  // Learns from the block slept ahead of once it has entered, whether or not
  // the worker still meets its job: one that came far too late for it (its
  // tasks all taken) teaches the most.
  auto meetBlock = [&] {
    if (aheadWoke <= 0) return;
    const std::int64_t entry = gEntryNs.load(std::memory_order_acquire);
    if (entry == aheadFrom || entry <= 0) return;
    // A block far later than any look (the pace had stopped) says nothing.
    if (entry - aheadDue <= kMaxLeadNs + kMaxLateWindowNs) {
      pace.note(aheadLead, aheadWoke, aheadPosted && !aheadGaveUp, aheadDue, entry);
      tCounters->leadNs.store(static_cast<unsigned long long>(pace.lead(kMaxPacedNs)), std::memory_order_relaxed);
      tCounters->windowNs.store(static_cast<unsigned long long>(pace.window()), std::memory_order_relaxed);
      if (aheadWoke > entry || aheadGaveUp) add_(tCounters->wakesAfterEntry, 1);
    }
    aheadWoke = 0;
    aheadGaveUp = false;
  };
  auto stopLooking = [&](std::int64_t now) {
    if (lookingSince > 0) add_(tCounters->lookNs, since_(lookingSince, now));
    lookingSince = 0;
  };
  while (!gStop.load(std::memory_order_acquire)) {
    meetBlock();
    bool ran = false;
    for (Slot& s : gSlots) {
      const std::uint32_t published = s.word.load(std::memory_order_acquire);
      if (stateOf(published) != kPublished) continue;
      meetBlock();
      stopLooking(nowNs_());
      s.activeWorkers.fetch_add(1, std::memory_order_seq_cst);
      // Still the same job: the slot cannot be freed and refilled while this worker is counted.
      if (s.word.load(std::memory_order_seq_cst) == published) ran = helpSlot_(s, self) > 0 || ran;
      leaveSlot_(s);
    }
    if (ran) {
      seen = gEpoch.load(std::memory_order_acquire);
      continue;
    }
    const bool flatOut = gFlatOutCount.load(std::memory_order_relaxed) >= kSteadyEntries &&
                         self <= gWakeUpTo.load(std::memory_order_relaxed);
    // At a steady pace, once the block has published as many jobs as the
    // one before it, no other job is due before the next block: the worker
    // lies down at once instead of looking for one.
    const std::int32_t lastJobs = gLastBlockJobs.load(std::memory_order_relaxed);
    const bool blockDone = gPacedNs.load(std::memory_order_relaxed) > 0 && lastJobs > 0 &&
                           gBlockJobs.load(std::memory_order_relaxed) >= lastJobs;
    std::int64_t lookUntil = nowNs_() + (blockDone ? 0 : flatOut ? kFlatOutLookNs : kSpinUs * kNsPerUs);
    for (int check = 1; gEpoch.load(std::memory_order_acquire) == seen; ++check) {
      if (gStop.load(std::memory_order_acquire)) return;
      if (check % kChecksPerClockRead == 0) {
        meetBlock();
        const std::int64_t now = nowNs_();
        if (now >= lookUntil) {
          const std::int64_t due = nextBlockDue_(now);
          const std::int64_t period = gPacedNs.load(std::memory_order_acquire);
          if (due > 0 && now + pace.lead(period) >= due) {
            // The block is due within the lead (or late, but within the
            // window): sleeping now would only wake the worker after it.
            lookUntil = due + pace.window();
            if (now < lookUntil) continue;
          }
          if (due > 0 && now + pace.lead(period) < due) {
            // Blocks come at a steady pace: wake shortly before the next.
            const std::int64_t lead = pace.lead(period);
            const std::int64_t wakeAt = due - lead;
            const std::int64_t from = gEntryNs.load(std::memory_order_acquire);
            const bool timedOut = sleep_(me, seen, wakeAt);
            const std::int64_t woke = nowNs_();
            if (timedOut) {
              add_(tCounters->timedWakes, 1);
              add_(tCounters->timedWakeLateNs, since_(wakeAt, woke));
            }
            aheadWoke = woke;
            aheadLead = lead;
            aheadFrom = from;
            aheadDue = due;
            aheadPosted = !timedOut;
            aheadGaveUp = false;
            lookingSince = woke;
            if (timedOut) {
              lookUntil = due + pace.window();
              continue;
            }
          } else {
            // A block later than the look: the worker learns how late once
            // the block wakes it.
            stopLooking(now);
            aheadGaveUp = aheadWoke > 0;
            sleep_(me, seen);
          }
          // Woken for a job: pass the wake-up on before joining it.
          if (!gStop.load(std::memory_order_acquire)) {
            keepOffCaller_(allowed);
            wakeChildren_(self);
          }
          break;
        }
      }
      _mm_pause();
    }
    seen = gEpoch.load(std::memory_order_acquire);
  }
}

void startLocked_() {
  std::vector<std::thread>& threads = threads_();
  if (!threads.empty() || gWant.load(std::memory_order_relaxed) == 0) return;
  if (!gSemReady.load(std::memory_order_acquire)) {
    sem_init(&gIdleSem, 0, 0);
    for (Worker& w : gWorkers) sem_init(&w.sem, 0, 0);
    gSemReady.store(true, std::memory_order_release);
  }
  gStop.store(false, std::memory_order_release);
  gSettled.store(0, std::memory_order_release);
  const int want = gWant.load(std::memory_order_relaxed);
  threads.reserve(static_cast<std::size_t>(want));
  for (int i = 0; i < want; ++i) {
    try {
      threads.emplace_back(workerMain_);
    } catch (...) {
      break;
    }
  }
  gRunning.store(static_cast<std::int32_t>(threads.size()), std::memory_order_release);
  // Returns once every worker knows its priority, so workers() is settled.
  while (gSettled.load(std::memory_order_acquire) < static_cast<std::int32_t>(threads.size())) std::this_thread::yield();
}

void stopLocked_() {
  std::vector<std::thread>& threads = threads_();
  if (threads.empty()) return;
  gRunning.store(0, std::memory_order_release);
  gTaking.store(0, std::memory_order_release);
  gStop.store(true, std::memory_order_seq_cst);
  for (std::size_t i = 0; i < threads.size(); ++i) sem_post(&gIdleSem);
  for (Worker& w : gWorkers)
    if (w.asleep.exchange(0, std::memory_order_seq_cst) != 0) sem_post(&w.sem);
  for (std::thread& t : threads) t.join();
  threads.clear();
  gTaking.store(0, std::memory_order_release);
  // Posts no sleeper took stay in the counts; drain them so the next start begins at 0.
  while (sem_trywait(&gIdleSem) == 0) {
  }
  for (Worker& w : gWorkers) {
    w.asleep.store(0, std::memory_order_relaxed);
    while (sem_trywait(&w.sem) == 0) {
    }
  }
  gStop.store(false, std::memory_order_release);
}

void runInline_(Task fn, void* user, int n, int base = 0) {
  for (int i = 0; i < n; ++i) fn(user, base + i);
}

void runSlot_(Task fn, void* user, int base, int n) {
  Slot* slot = nullptr;
  std::uint32_t claimed = 0;
  for (Slot& s : gSlots) {
    std::uint32_t expected = s.word.load(std::memory_order_acquire);
    if (stateOf(expected) != kFree) continue;
    claimed = nextClaim(expected);
    if (s.word.compare_exchange_strong(expected, claimed, std::memory_order_acq_rel)) {
      slot = &s;
      break;
    }
  }
  if (!slot) {
    runInline_(fn, user, n, base);
    return;
  }
  const int workers = std::clamp(static_cast<int>(gTaking.load(std::memory_order_acquire)), 0, kMaxWorkers);
  slot->fn = fn;
  slot->user = user;
  slot->base = base;
  slot->count = n;
  slot->stripes = 1 + workers;
  slot->callerLast = gPacedNs.load(std::memory_order_relaxed) == 0;
  for (int i = 0; i < n; ++i) slot->taken[i].store(0, std::memory_order_relaxed);
  slot->doneCount.store(0, std::memory_order_release);
  slot->publishedNs = nowNs_();
  gWakeUpTo.store(std::min(workers, n - 1), std::memory_order_seq_cst);
  gCallerCpu.store(sched_getcpu(), std::memory_order_relaxed);
  slot->word.store(withState(claimed, kPublished), std::memory_order_seq_cst);
  gBlockJobs.fetch_add(1, std::memory_order_relaxed);
  gEpoch.fetch_add(1, std::memory_order_seq_cst);
  count_(gCounters.jobs);

  if (gSemReady.load(std::memory_order_acquire)) wakeRoots_();

  const int own = helpSlot_(*slot, 0);
  const std::int64_t helped = nowNs_();
  awaitSlot_(*slot);
  const std::int64_t end = nowNs_();
  gJobEndNs.store(end, std::memory_order_relaxed);
  noteJob_(true, static_cast<std::int64_t>(since_(slot->publishedNs, end)), n);
  if (own > 0) {
    gBlockCallerNs.fetch_add(static_cast<std::int64_t>(since_(slot->publishedNs, helped)), std::memory_order_relaxed);
    gBlockCallerTasks.fetch_add(own, std::memory_order_relaxed);
  }
  // Workers still inside free the slot as the last one leaves; the caller never waits for them.
  const std::uint32_t finishing = withState(claimed, kFinishing);
  slot->word.store(finishing, std::memory_order_seq_cst);
  freeIfIdle_(*slot, finishing);
}
} // namespace

void run(Task fn, void* user, int n) {
  if (n <= 0 || !fn) return;
  if (n == 1 || gTaking.load(std::memory_order_acquire) == 0) {
    runInline_(fn, user, n);
    return;
  }
  if (inlineAtPace_()) {
    const std::int64_t start = nowNs_();
    runInline_(fn, user, n);
    noteJob_(false, static_cast<std::int64_t>(since_(start, nowNs_())), n);
    return;
  }
  for (int base = 0; base < n; base += kTasksPerSlot) runSlot_(fn, user, base, std::min(kTasksPerSlot, n - base));
}

void acquire() {
  std::lock_guard<std::mutex> lock(lifeMtx_());
  if (gRefs++ == 0) startLocked_();
}

void release() {
  std::lock_guard<std::mutex> lock(lifeMtx_());
  if (gRefs == 0) return;
  if (--gRefs == 0) stopLocked_();
}

void setWorkers(int count) {
  const int n = std::clamp(count, 0, kMaxWorkers);
  std::lock_guard<std::mutex> lock(lifeMtx_());
  if (n == gWant.load(std::memory_order_relaxed)) return;
  stopLocked_();
  gWant.store(n, std::memory_order_release);
  if (gRefs > 0) startLocked_();
}

int wanted() { return gWant.load(std::memory_order_acquire); }

int workers() { return gTaking.load(std::memory_order_acquire); }

bool inWorker() { return tInWorker; }

void setClaimPauseForTest(void (*pause)()) { gClaimPause.store(pause, std::memory_order_release); }

void setNormalPriorityForTest(bool normal) { gNormalPriority.store(normal, std::memory_order_release); }

void setClockForTest(std::int64_t (*nowNs)()) { gClockForTest.store(nowNs, std::memory_order_relaxed); }

void setTasksAtNormalPriorityForTest(bool take) { gTasksAtNormalPriority.store(take, std::memory_order_release); }

int autoWorkers(int hardwareThreads) {
  // Leave room for the audio thread, the UI and the rest of the machine.
  constexpr int kManyThreads = 10;
  constexpr int kWorkersOnManyThreads = 3;
  if (hardwareThreads >= kManyThreads) return kWorkersOnManyThreads;
  return std::max(1, hardwareThreads / 2 - 1);
}

int autoWorkers() { return autoWorkers(static_cast<int>(std::thread::hardware_concurrency())); }

int users() {
  std::lock_guard<std::mutex> lock(lifeMtx_());
  return gRefs;
}

int sleepers() { return gSleepers.load(std::memory_order_acquire); }

unsigned long long wakeSignals() { return gWakeSignals.load(std::memory_order_relaxed); }

void wakeAhead(int tasks) {
  const int workers = std::clamp(static_cast<int>(gTaking.load(std::memory_order_acquire)), 0, kMaxWorkers);
  noteEntry_(tasks >= 2 && workers > 0);
  if (tasks < 2 || workers == 0 || !gSemReady.load(std::memory_order_acquire) || inlineAtPace_()) return;
  gWakeUpTo.store(std::min(workers, tasks - 1), std::memory_order_seq_cst);
  gCallerCpu.store(sched_getcpu(), std::memory_order_relaxed);
  wakeRoots_();
}

void blockDone() {
  if (gPacedNs.load(std::memory_order_relaxed) <= 0) return;
  const std::int64_t entry = gEntryNs.load(std::memory_order_relaxed);
  const std::int64_t wall = entry > 0 ? nowNs_() - entry : 0;
  gMeasured.store(true, std::memory_order_relaxed);
  const std::int64_t inlineTasks = gBlockInlineTasks.load(std::memory_order_relaxed);
  const std::int64_t splitTasks = gBlockSplitTasks.load(std::memory_order_relaxed);
  if (wall <= 0 || (inlineTasks > 0) == (splitTasks > 0)) return;
  std::int64_t task = gTaskCostNs.load(std::memory_order_relaxed);
  std::int64_t overhead = gOverheadNs.load(std::memory_order_relaxed);
  const bool engaged = gEngaged.load(std::memory_order_relaxed);
  // The block as it was or would have been without the workers, and the
  // tasks, shares and jobs it held.
  std::int64_t alone = wall, tasks = 0, share = 0, jobs = 0;
  if (inlineTasks > 0) {
    const std::int64_t cost = gBlockInlineNs.load(std::memory_order_relaxed) / inlineTasks;
    task = task == 0 ? cost : task + ((cost - task) >> kTaskCostShift);
    tasks = inlineTasks;
    share = gBlockInlineShare.load(std::memory_order_relaxed);
    jobs = gBlockInlineJobs.load(std::memory_order_relaxed);
    if (!engaged) overhead -= overhead >> kOverheadFadeShift;
  } else {
    if (task == 0) {
      // Until a task's cost is known, the block alone is taken as long as
      // the split block would be with every share on one thread.
      const std::int64_t share = std::max<std::int64_t>(1, gBlockSplitShare.load(std::memory_order_relaxed));
      gAloneNs.store(wall * splitTasks / share, std::memory_order_relaxed);
      return;
    }
    // Tasks that became cheaper (fewer voices, a lighter patch) show in the
    // caller's own share at once; dearer ones show at the next inline block.
    const std::int64_t own = gBlockCallerTasks.load(std::memory_order_relaxed);
    if (own > 0) task = std::min(task, gBlockCallerNs.load(std::memory_order_relaxed) / own);
    tasks = splitTasks;
    share = gBlockSplitShare.load(std::memory_order_relaxed);
    jobs = gBlockSplitJobs.load(std::memory_order_relaxed);
    const std::int64_t splitNs = gBlockSplitNs.load(std::memory_order_relaxed);
    alone = wall - splitNs + tasks * task;
    if (gFreshlyEngaged.exchange(false, std::memory_order_relaxed)) {
      gTaskCostNs.store(task, std::memory_order_relaxed);
      gAloneNs.store(alone, std::memory_order_relaxed);
      return;
    }
    const std::int64_t beyond = std::clamp<std::int64_t>((splitNs - share * task) / jobs, 0, 2 * overhead + kOverheadStepNs);
    overhead += (beyond - overhead) >> kOverheadShift;
  }
  gTaskCostNs.store(task, std::memory_order_relaxed);
  gOverheadNs.store(overhead, std::memory_order_relaxed);
  const std::int64_t split = alone - tasks * task + share * task + jobs * overhead;
  if (split <= 0 || alone <= 0) return;
  const double speedup = static_cast<double>(alone) / static_cast<double>(split);
  gAloneNs.store(alone, std::memory_order_relaxed);
  // A block that alone would fill much of the period keeps the workers
  // whatever they save: a late block is heard.
  const bool engage = alone >= gPacedNs.load(std::memory_order_relaxed) / kAloneShareOfPeriod ||
                      speedup >= (engaged ? kKeepSpeedup : kEngageSpeedup);
  if (engage && !engaged) gFreshlyEngaged.store(true, std::memory_order_relaxed);
  // Workers sent idle stay so for a while before they are tried again (the
  // overhead fades from twice what sent them idle), so a patch that does not
  // pay tries them in a few blocks a second at most.
  if (!engage && engaged) gOverheadNs.store(2 * overhead, std::memory_order_relaxed);
  gEngaged.store(engage, std::memory_order_relaxed);
  if (!gEngaged.load(std::memory_order_relaxed)) gIdleBlocks.fetch_add(1, std::memory_order_relaxed);
}

Stats stats() {
  Stats s;
  s.jobs = gCounters.jobs.load(std::memory_order_relaxed);
  s.tasksOnCaller = gCounters.tasksOnCaller.load(std::memory_order_relaxed);
  s.waitNs = gCounters.waitNs.load(std::memory_order_relaxed);
  s.movesOffCaller = gCounters.movesOffCaller.load(std::memory_order_relaxed);
  s.taskNsOnCaller = gCounters.taskNsOnCaller.load(std::memory_order_relaxed);
  s.jobNs = gCounters.jobNs.load(std::memory_order_relaxed);
  s.idleBlocks = gIdleBlocks.load(std::memory_order_relaxed);
  s.engaged = !inlineAtPace_();
  const int taking = std::clamp(static_cast<int>(gTaking.load(std::memory_order_acquire)), 0, kMaxWorkers);
  for (int i = 0; i < taking; ++i) {
    s.leadNs = std::max(s.leadNs, gWorkerCounters[i].leadNs.load(std::memory_order_relaxed));
    s.lookWindowNs = std::max(s.lookWindowNs, gWorkerCounters[i].windowNs.load(std::memory_order_relaxed));
  }
  for (const WorkerCounters& w : gWorkerCounters) {
    s.tasksOnWorkers += w.tasks.load(std::memory_order_relaxed);
    s.taskNsOnWorkers += w.taskNs.load(std::memory_order_relaxed);
    s.startLagNsOnWorkers += w.startLagNs.load(std::memory_order_relaxed);
    s.timedWakes += w.timedWakes.load(std::memory_order_relaxed);
    s.timedWakeLateNs += w.timedWakeLateNs.load(std::memory_order_relaxed);
    s.lookNs += w.lookNs.load(std::memory_order_relaxed);
    s.wakesAfterEntry += w.wakesAfterEntry.load(std::memory_order_relaxed);
  }
  return s;
}

} // namespace vxpool
