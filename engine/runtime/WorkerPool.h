#pragma once
// Process-wide render worker pool shared by every engine instance: real-time
// worker threads that take indexed tasks from 16 fixed job slots. The thread
// that publishes a job works on it too and returns when every task is done.
// A job's tasks are striped over the caller and the workers, so a voice core
// stays on the thread that rendered it last block; the caller's stripe holds
// the first task at a device's pace and the last back to back, so results
// combined in task order as they finish are combined mostly by the thread
// that computed them. The caller renders its own stripe, then every task no
// worker has started yet. Only workers the system
// runs at real-time priority take tasks: one at normal priority can be
// preempted in the middle of a task for a scheduler slice, and the audio
// thread would wait that long. Where real-time scheduling is refused the
// caller renders every task itself.
// A worker with nothing to do looks for work a short while, then sleeps on
// its own semaphore until a job wants it. While jobs come at a steady pace
// (an audio device's blocks), it sleeps only until shortly before the next
// block is due, wakes itself and looks for the job, so it is running and
// warm when the job comes; a block that wants no worker ends the pace, so
// in silence the workers sleep until a job wakes them. At a steady pace the
// workers are engaged only while the blocks measured say splitting pays;
// otherwise the caller runs every task and the workers sleep.
// The audio path of run() never allocates, locks or waits on the system
// beyond waking sleeping workers, never waits on a worker that has not
// started its task, and waits on a started one only as long as that task
// computes.

#include <cstdint>

namespace vxpool {

// Maximum number of worker threads the pool will run.
inline constexpr int kMaxWorkers = 15;
// Job slots: at most this many jobs are in flight at once; more run inline.
inline constexpr int kSlots = 16;

// Runs fn(user, i) for every i in 0..n-1 exactly once, on the workers and the
// calling thread, and returns when all calls have finished. Calls for
// different indices may run concurrently and in any order.
void run(void (*fn)(void*, int), void* user, int n);

// Registers one more engine; the first user starts the workers.
void acquire();
// Unregisters one engine; the last user stops and joins the workers.
void release();
// Sets the wanted worker count (clamped to 0..kMaxWorkers) and restarts the
// workers when the pool is in use.
void setWorkers(int count);
// The wanted worker count.
int wanted();
// Number of worker threads taking tasks now (started, and at real-time
// priority).
int workers();
// True on a pool worker thread.
bool inWorker();
// Tests: a function every worker calls between taking a task and starting
// it (null for none), standing for a worker preempted there.
void setClaimPauseForTest(void (*pause)());
// Tests and benchmarks: workers started from now on do not ask for
// real-time scheduling, as where the system refuses it.
void setNormalPriorityForTest(bool normal);
// Tests: the pool's clock (nanoseconds of the steady clock) read from this
// function instead, so a test sets the time between blocks; null restores it.
void setClockForTest(std::int64_t (*nowNs)());
// Tests: workers started from now on take tasks at normal priority too, so
// the pool's hand-over is tested where real-time scheduling is refused.
void setTasksAtNormalPriorityForTest(bool take);
// The suggested worker count for this machine, and for a machine with the
// given number of hardware threads.
int autoWorkers();
int autoWorkers(int hardwareThreads);
// Number of engines currently registered (for tests and diagnostics).
int users();
// Workers waiting on the semaphore now, and the semaphore signals given by
// run() so far (diagnostics and tests).
int sleepers();
unsigned long long wakeSignals();

} // namespace vxpool
