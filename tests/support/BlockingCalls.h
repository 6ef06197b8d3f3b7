#pragma once
// Test-only counter of the calls that can block: a program that links
// support/BlockingCalls.cpp replaces pthread_mutex_lock, the condition and
// semaphore waits, nanosleep and sched_yield with forms that count them per
// thread and forward to the C library, so a test can assert that a stretch
// of audio-thread code never waits. Try-locks are not counted: they never
// wait.
#include <cstdint>

namespace testsupport {

// Blocking calls the calling thread has made so far.
std::uint64_t threadBlockingCalls();

} // namespace testsupport
