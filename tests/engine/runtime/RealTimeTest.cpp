// Real-time guards of the audio path: no allocation and no lock wait once
// the engine is prepared, and the caller's floating-point word restored.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <dlfcn.h>
#include <pthread.h>
#include <xmmintrin.h>

#include "FakeHost.h"
#include "engine/runtime/FpuMode.h"
#include "support/AllocCounter.h"

using enginetest::Rig;

namespace {
// Blocking mutex acquisitions made by this thread (try-locks are not counted).
thread_local std::uint64_t tBlockingLocks = 0;
} // namespace

// Counts every blocking lock of this program and forwards it to the C library.
extern "C" int pthread_mutex_lock(pthread_mutex_t* m) {
  using LockFn = int (*)(pthread_mutex_t*);
  static LockFn real = reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  ++tBlockingLocks;
  return real(m);
}

TEST(RealTime, PreparedEngineRendersWithoutAllocationOrLockWait) {
  Rig rig;
  std::vector<double> l(4096), r(4096), il(4096), ir(4096);
  double* outs[2] = {l.data(), r.data()};
  double* ins[2] = {il.data(), ir.data()};
  rig.host.params[vxnode::pid::kMidiOut] = 1.0;
  rig.host.sent.reserve(1024);
  // Warm up once (first-use statics), then measure.
  rig.front.processBlock(rig.host, ins, outs, 64);

  // The probe sees a plain mutex lock.
  {
    const std::uint64_t probe = tBlockingLocks;
    std::mutex m;
    m.lock();
    m.unlock();
    ASSERT_EQ(tBlockingLocks - probe, 1u);
  }

  testsupport::AllocationScope allocs;
  const std::uint64_t locksBefore = tBlockingLocks;
  for (int b = 0; b < 50; ++b) {
    rig.front.processMidiMsg(rig.host, iplug::IMidiMsg(b % 64, 0x90, static_cast<std::uint8_t>(40 + b % 40), 100));
    rig.front.processMidiMsg(rig.host, iplug::IMidiMsg(70, 0xB0, 1, static_cast<std::uint8_t>(b)));
    rig.front.processMidiMsg(rig.host, iplug::IMidiMsg(3, 0x80, static_cast<std::uint8_t>(40 + (b + 20) % 40), 0));
    for (int n : {1, 63, 64, 65, 100, 512, 4096}) rig.front.processBlock(rig.host, ins, outs, n);
  }
  rig.front.processMidiMsg(rig.host, iplug::IMidiMsg(0, 0xB0, 64, 127));
  rig.front.processMidiMsg(rig.host, iplug::IMidiMsg(0, 0xB0, 123, 0));
  rig.front.processBlock(rig.host, ins, outs, 256);
  EXPECT_EQ(allocs.count(), 0u);
  EXPECT_EQ(tBlockingLocks - locksBefore, 0u);
}

TEST(RealTime, EveryEntryRestoresTheCallersFloatingPointWord) {
  Rig rig;
  const unsigned saved = _mm_getcsr();
  // A caller's word with denormals on and an exception flag raised.
  const unsigned caller = (saved & ~0x8040u) | 0x0001u;
  _mm_setcsr(caller);
  std::vector<double> l(100), r(100);
  double* outs[2] = {l.data(), r.data()};
  rig.front.processBlock(rig.host, nullptr, outs, 100);
  EXPECT_EQ(_mm_getcsr() & ~0x3Fu, caller & ~0x3Fu);
  rig.front.processMidiMsg(rig.host, iplug::IMidiMsg(0, 0x90, 60, 100));
  EXPECT_EQ(_mm_getcsr() & ~0x3Fu, caller & ~0x3Fu);
  rig.front.onReset(rig.host, 64);
  EXPECT_EQ(_mm_getcsr() & ~0x3Fu, caller & ~0x3Fu);
  _mm_setcsr(saved);
}

TEST(RealTime, EntriesRunWithFlushToZeroAndDenormalsAreZero) {
  EXPECT_EQ(vxnode::engineFpuWord(0x1F80u), 0x9FC0u);
  EXPECT_EQ(vxnode::engineFpuWord(0x1F81u), 0x9FC1u) << "sticky exception flags are kept";
  EXPECT_EQ(vxnode::engineFpuWord(0xABCD7FFFu), 0xABCD9FFFu) << "rounding goes to nearest, the upper half stays";
  vxnode::AudioThreadScope scope;
  EXPECT_EQ(_mm_getcsr() & 0xFFC0u, 0x9FC0u);
  EXPECT_TRUE(vxnode::onAudioThread());
}

TEST(RealTime, PrepareNeverOverlapsARender) {
  Rig rig;
  std::atomic<bool> stop{false};
  std::thread resetter([&] {
    while (!stop.load()) rig.dsp.prepare(48000.0, 8192);
  });
  std::vector<float> l(64), r(64);
  {
    vxnode::AudioThreadScope audio;
    for (int i = 0; i < 20000; ++i) {
      rig.dsp.noteOn(60 + i % 12, 0.5f, 1);
      EXPECT_TRUE(rig.dsp.renderReplace(l.data(), r.data(), 64));
      rig.dsp.noteOff(60 + i % 12, 1);
    }
  }
  stop.store(true);
  resetter.join();
}
