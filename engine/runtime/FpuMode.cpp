/*
 * Marks threads as audio threads through a per-thread flag that AudioThreadScope sets and puts
 * back, so a nested scope leaves the outer one's mark standing.
 */
#include "engine/runtime/FpuMode.h"

namespace vxnode {

namespace {
thread_local bool tAudioThread = false;
}

bool onAudioThread() { return tAudioThread; }

AudioThreadScope::AudioThreadScope() : savedWord_(setEngineFpuMode()), wasAudio_(tAudioThread) {
  tAudioThread = true;
}

AudioThreadScope::~AudioThreadScope() {
  tAudioThread = wasAudio_;
  if (_mm_getcsr() != savedWord_) _mm_setcsr(savedWord_);
}

} // namespace vxnode
