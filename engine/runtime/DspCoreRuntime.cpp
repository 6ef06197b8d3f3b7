#include "engine/runtime/DspCoreRuntime.h"

#include "engine/library/WavetableBank.h"
#include "engine/runtime/WorkerPool.h"

namespace vxnode {

DspCoreRuntime::DspCoreRuntime() {
  params_.modMatrix = &modMatrix_;
  WavetableBank::get().instanceAttach();
  vxpool::acquire();
}

DspCoreRuntime::~DspCoreRuntime() {
  vxpool::release();
  WavetableBank::get().instanceDetach();
}

void DspCoreRuntime::prepare(double sampleRate, int maxBlock) {
  std::lock_guard<std::mutex> lock(engineMutex_);
  sampleRate_ = sampleRate;
  maxBlock_ = maxBlock;
}

bool DspCoreRuntime::renderReplace(float* outL, float* outR, int nFrames) {
  for (int i = 0; i < nFrames; ++i) {
    if (outL) outL[i] = 0.0f;
    if (outR) outR[i] = 0.0f;
  }
  return true;
}

} // namespace vxnode
