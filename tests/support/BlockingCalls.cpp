/*
 * Puts counting wrappers in front of C library calls that can make a thread wait. Calls that bind
 * to these definitions add one to a per-thread counter, then pass their arguments to the next
 * definition of the same name and return its result unchanged. The count only grows, so a test
 * reads it before and after a stretch of code, on the thread that runs the code, and compares the
 * two.
 */
#include "support/BlockingCalls.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <time.h>

namespace {
thread_local std::uint64_t tBlockingCalls = 0;

template <class Fn>
Fn realFn(const char* name) {
  // RTLD_NEXT starts the search after the object holding this code; an ordinary lookup could find
  // the wrapper itself, which would then call itself forever.
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}
} // namespace

namespace testsupport {
std::uint64_t threadBlockingCalls() { return tBlockingCalls; }
} // namespace testsupport

// Each probe counts the call and forwards it to the C library.
extern "C" int pthread_mutex_lock(pthread_mutex_t* m) {
  // Being a static local, the pointer is looked up on the first call and reused afterwards.
  static auto real = realFn<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
  ++tBlockingCalls;
  return real(m);
}
extern "C" int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m) {
  static auto real = realFn<int (*)(pthread_cond_t*, pthread_mutex_t*)>("pthread_cond_wait");
  ++tBlockingCalls;
  return real(c, m);
}
extern "C" int pthread_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t) {
  static auto real =
      realFn<int (*)(pthread_cond_t*, pthread_mutex_t*, const struct timespec*)>("pthread_cond_timedwait");
  ++tBlockingCalls;
  return real(c, m, t);
}
extern "C" int sem_wait(sem_t* sem) {
  static auto real = realFn<int (*)(sem_t*)>("sem_wait");
  ++tBlockingCalls;
  return real(sem);
}
extern "C" int nanosleep(const struct timespec* req, struct timespec* rem) {
  static auto real = realFn<int (*)(const struct timespec*, struct timespec*)>("nanosleep");
  ++tBlockingCalls;
  return real(req, rem);
}
extern "C" int sched_yield() {
  static auto real = realFn<int (*)()>("sched_yield");
  ++tBlockingCalls;
  return real();
}
