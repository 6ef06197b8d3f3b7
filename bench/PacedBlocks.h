#pragma once
// Blocks paced as a device asks for them, on a thread that measures its own
// CPU time: what the benchmarks that play through the instrument share.
#include <pthread.h>
#include <sched.h>
#include <time.h>

namespace benchsupport {

inline constexpr double kRate = 48000.0;
inline constexpr int kBlock = 64;
inline constexpr double kBudgetUs = 1e6 * kBlock / kRate;
inline constexpr long kBlockNs = static_cast<long>(1e9 * kBlock / kRate);
// Under the highest real-time priority, as an audio server's client thread.
inline constexpr int kAudioRtBelowMax = 5;

// The calling thread's CPU time, in microseconds.
inline double threadCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return 1e6 * static_cast<double>(t.tv_sec) + 1e-3 * static_cast<double>(t.tv_nsec);
}

// Asks real-time priority for the calling thread; says whether it was granted.
inline bool takeAudioPriority() {
  sched_param rt{};
  rt.sched_priority = sched_get_priority_max(SCHED_RR) - kAudioRtBelowMax;
  return pthread_setschedparam(pthread_self(), SCHED_RR, &rt) == 0;
}

// Runs the calling thread as the host's audio callback runs, for one row's
// span; where the system refuses it the thread stays as it was and the row
// says so.
class AudioThreadPriority {
public:
  AudioThreadPriority() {
    pthread_getschedparam(pthread_self(), &policy_, &param_);
    granted_ = takeAudioPriority();
  }
  ~AudioThreadPriority() {
    if (granted_) pthread_setschedparam(pthread_self(), policy_, &param_);
  }
  AudioThreadPriority(const AudioThreadPriority&) = delete;
  AudioThreadPriority& operator=(const AudioThreadPriority&) = delete;
  bool granted() const { return granted_; }

private:
  int policy_ = SCHED_OTHER;
  sched_param param_{};
  bool granted_ = false;
};

// Wakes once a block period from its start, on the monotonic clock.
class BlockPacer {
public:
  BlockPacer() { clock_gettime(CLOCK_MONOTONIC, &next_); }
  void waitNext() {
    next_.tv_nsec += kBlockNs;
    if (next_.tv_nsec >= 1000000000L) {
      next_.tv_nsec -= 1000000000L;
      ++next_.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next_, nullptr);
  }

private:
  timespec next_{};
};

} // namespace benchsupport
