// Real-time guards of the audio path: no allocation and no lock wait once
// the engine is prepared, and the caller's floating-point word restored.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <mutex>
#include <thread>
#include <xmmintrin.h>

#include "FakeHost.h"
#include "engine/core/FpuMode.h"
#include "support/AllocCounter.h"
#include "support/BlockingCalls.h"

using enginetest::Rig;

TEST(RealTime, PreparedEngineRendersWithoutAllocationOrLockWait) {
  Rig rig;
  std::vector<double> l(4096), r(4096), il(4096), ir(4096);
  double* outs[2] = {l.data(), r.data()};
  double* ins[2] = {il.data(), ir.data()};
  rig.host.params[vxnode::pid::kMidiOut] = 1.0;
  // Room for 1024 entries is taken up front, so the list need not grow while allocations are
  // counted.
  rig.host.sent.reserve(1024);
  // Warm up once (first-use statics), then measure.
  rig.front.processBlock(rig.host, ins, outs, 64);

  // The probes see a plain mutex lock, a yield and a sleep.
  {
    const std::uint64_t probe = testsupport::threadBlockingCalls();
    std::mutex m;
    m.lock();
    m.unlock();
    std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::microseconds(1));
    // Lock, yield and sleep make three; the unlock adds none. The mutex is free here, so an
    // uncontended lock counts too, and the zero expected at the end rules out even locks that
    // would not have waited.
    ASSERT_EQ(testsupport::threadBlockingCalls() - probe, 3u);
  }

  testsupport::AllocationScope allocs;
  const std::uint64_t locksBefore = testsupport::threadBlockingCalls();
  for (int b = 0; b < 50; ++b) {
    rig.host.params[vxnode::pid::kChordStack] = b % 8;
    rig.host.params[vxnode::pid::kOsc1ToArp] = 1;
    rig.host.params[vxnode::pid::kArpMode] = (b / 7) % 2; // the arpeggiators take keys now and then
    // Round b strikes key 40 + b % 40 and releases the one struck 20 rounds before: round 20
    // strikes 60 and releases 40, struck in round 0. The first 20 rounds release keys not struck
    // yet.
    rig.front.processMidiMsg(rig.host, iplug::IMidiMsg(b % 64, 0x90, static_cast<std::uint8_t>(40 + b % 40), 100));
    rig.front.processMidiMsg(rig.host, iplug::IMidiMsg(70, 0xB0, 1, static_cast<std::uint8_t>(b)));
    rig.front.processMidiMsg(rig.host, iplug::IMidiMsg(3, 0x80, static_cast<std::uint8_t>(40 + (b + 20) % 40), 0));
    rig.front.processMidiMsg(rig.host, iplug::IMidiMsg(9, 0xE0, 0, static_cast<std::uint8_t>(b)));
    rig.front.processMidiMsg(rig.host, iplug::IMidiMsg(9, 0xA0, 50, static_cast<std::uint8_t>(b)));
    rig.front.processMidiMsg(rig.host, iplug::IMidiMsg(1, 0xB0, 64, b % 2 ? 127 : 0));
    if (b % 10 == 0) rig.front.requestDroneHoldToggle();
    if (b == 25) rig.front.requestDeferredPanic();
    // The one-frame block comes first, so most of the offsets above, up to 70, lie beyond its end.
    // The largest size fills the 4096-sample buffers.
    for (int n : {1, 63, 64, 65, 100, 512, 4096}) rig.front.processBlock(rig.host, ins, outs, n);
  }
  rig.front.processMidiMsg(rig.host, iplug::IMidiMsg(0, 0xB0, 64, 127));
  rig.front.processMidiMsg(rig.host, iplug::IMidiMsg(0, 0xB0, 123, 0));
  rig.front.processBlock(rig.host, ins, outs, 256);
  EXPECT_EQ(allocs.count(), 0u);
  EXPECT_EQ(testsupport::threadBlockingCalls() - locksBefore, 0u);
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
  // The mask drops the six sticky exception flags, which ordinary arithmetic may raise; the
  // control bits must match the caller's.
  EXPECT_EQ(_mm_getcsr() & ~0x3Fu, caller & ~0x3Fu);
  rig.front.processMidiMsg(rig.host, iplug::IMidiMsg(0, 0x90, 60, 100));
  EXPECT_EQ(_mm_getcsr() & ~0x3Fu, caller & ~0x3Fu);
  rig.front.onReset(rig.host);
  EXPECT_EQ(_mm_getcsr() & ~0x3Fu, caller & ~0x3Fu);
  _mm_setcsr(saved);
}

TEST(RealTime, EntriesRunWithFlushToZeroAndDenormalsAreZero) {
  EXPECT_EQ(vxnode::engineFpuWord(0x1F80u), 0x9FC0u);
  EXPECT_EQ(vxnode::engineFpuWord(0x1F81u), 0x9FC1u) << "sticky exception flags are kept";
  // The low half 0x7FFF loses the rounding bits 0x6000, leaving 0x1FFF; setting 0x8040 makes it
  // 0x9FFF.
  EXPECT_EQ(vxnode::engineFpuWord(0xABCD7FFFu), 0xABCD9FFFu) << "rounding goes to nearest, the upper half stays";
  vxnode::AudioThreadScope scope;
  EXPECT_EQ(_mm_getcsr() & 0xFFC0u, 0x9FC0u);
  EXPECT_TRUE(vxnode::onAudioThread());
}

TEST(RealTime, RenderRefusesToRunWhilePreparing) {
  Rig rig;
  std::vector<float> l(64), r(64);
  // Preparation collects retired noise samples after taking the engine
  // mutex: holding the hand-over's writers' lock parks it in the middle.
  auto noise = rig.dsp.params().noiseSample.holdWritersForTest();
  std::thread preparer([&] { rig.dsp.prepare(96000.0, 8192); });
  bool parked = false;
  {
    vxnode::AudioThreadScope audio;
    const std::uint64_t misses = rig.dsp.lockMissCount();
    // Renders go through until the preparer owns the engine mutex; the first to find it taken
    // raises the miss count and ends the loop. The bound turns a preparation that never gets there
    // into a failure instead of a hang.
    for (int spin = 0; !parked && spin < 1000000; ++spin) {
      rig.dsp.renderReplace(l.data(), r.data(), 64);
      parked = rig.dsp.lockMissCount() != misses;
    }
  }
  if (!parked) {
    // The unlock precedes the join, since the preparer may be waiting for this lock, and the join
    // precedes FAIL, which returns: destroying a joinable thread ends the program.
    noise.unlock();
    preparer.join();
    FAIL() << "the preparation never held the engine mutex";
  }
  rig.dsp.noteOn(60, 0.8f, 1); // from this (non-audio) thread: queued
  // Read after the spin, whose renders may have moved the count.
  const std::uint64_t frames = rig.dsp.renderedFrames();
  {
    vxnode::AudioThreadScope audio;
    for (int i = 0; i < 10; ++i) {
      // Ones left in the buffer would show that a refused render had not written its silence.
      std::fill(l.begin(), l.end(), 1.0f);
      EXPECT_TRUE(rig.dsp.renderReplace(l.data(), r.data(), 64));
      EXPECT_EQ(l[7], 0.0f) << "the caller gets silence";
    }
  }
  EXPECT_EQ(rig.dsp.renderedFrames(), frames) << "nothing was rendered while preparing";
  EXPECT_EQ(rig.dsp.pendingEvents(), 1u);
  noise.unlock();
  preparer.join();
  {
    vxnode::AudioThreadScope audio;
    rig.dsp.renderReplace(l.data(), r.data(), 64);
  }
  // The frame count runs on across the preparation, and this first render after it also takes the
  // queued note from the ring and starts it.
  EXPECT_EQ(rig.dsp.renderedFrames(), frames + 64);
  EXPECT_TRUE(rig.dsp.eventRingEmpty());
  EXPECT_TRUE(rig.dsp.anyVoiceSounding());
  EXPECT_EQ(rig.dsp.sampleRate(), 96000.0);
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
      rig.dsp.renderReplace(l.data(), r.data(), 64);
      // A block silenced because the preparer held the engine passes as well as a rendered one;
      // what must not appear is a NaN or an infinity.
      ASSERT_TRUE(std::isfinite(l[63]) && std::isfinite(r[63]));
      rig.dsp.noteOff(60 + i % 12, 1);
    }
  }
  // The resetter loops until it sees the flag, so the flag is set before the join.
  stop.store(true);
  resetter.join();
}
