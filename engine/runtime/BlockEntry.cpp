// The audio block entry: floating-point mode, sample clocks, input meter,
// and the cut of every host block on the engine's 64-frame grid.
#include <algorithm>
#include <cmath>

#include "engine/runtime/EngineFront.h"
#include "engine/core/FpuMode.h"
#include "engine/runtime/WorkerPool.h"
#include "engine/runtime/WorkerPoolWake.h"

namespace vxnode {

namespace {
// Keeps the flush of MIDI out and the in-block flag right when a stage throws.
struct BlockExit {
  EngineFront& front;
  FrontHost& host;
  int nFrames;
  ~BlockExit() {
    if (vxpool::workers() > 0) vxpool::blockDone();
    front.flushMidiOut_(host, nFrames);
  }
};

// Sets the in-block flag for one sub-block and clears it on every exit.
struct InBlockScope {
  bool& flag;
  explicit InBlockScope(bool& f) : flag(f) { flag = true; }
  ~InBlockScope() { flag = false; }
};

float finiteAbs(double v) {
  const float f = static_cast<float>(v);
  return std::isfinite(f) ? std::fabs(f) : 0.0f;
}

void raise(std::atomic<float>& peak, float v) {
  if (v > peak.load(std::memory_order_relaxed)) peak.store(v, std::memory_order_relaxed);
}

// Wakes the helper threads the block's voice cores will want (one pool task
// per core with a sounding voice), so they are up by the time the cores are
// handed out.
void wakeHelpersAhead(DspCoreRuntime& dsp) {
  if (vxpool::workers() == 0) return;
  const auto& voices = dsp.voices();
  constexpr int kLanes = VoiceCorePool::kLanesPerCore;
  int cores = 0;
  for (int first = 0; first < voices.voiceCount(); first += kLanes)
    for (int v = first; v < std::min(first + kLanes, voices.voiceCount()); ++v)
      if (voices.voice(v).sounding()) {
        ++cores;
        break;
      }
  vxpool::wakeAhead(cores);
}
} // namespace

EngineFront::EngineFront(DspCoreRuntime& dsp) : dsp_(dsp) {
  rpnMsb_.fill(127);
  rpnLsb_.fill(127);
}

void EngineFront::takeInputMeter_(float& left, float& right) {
  left = inputPeakL_.exchange(0.0f);
  right = inputPeakR_.exchange(0.0f);
}

bool EngineFront::peekInputMeter_(float threshold) const {
  return inputPeakL_.load(std::memory_order_relaxed) > threshold ||
         inputPeakR_.load(std::memory_order_relaxed) > threshold;
}

void EngineFront::advanceGrid_(int nFrames) {
  // A negative block length renders nothing and must not move the grid
  // phase out of 0..63 (that would make the next first piece too long).
  gridPhase_ = (gridPhase_ + std::max(nFrames, 0)) % kGrid;
}

void EngineFront::processBlock(FrontHost& host, double** inputs, double** outputs, int nFrames) {
  AudioThreadScope audio;
  BlockExit exit{*this, host, nFrames};

  // Clocks.
  const double rate = host.sampleRate();
  const float rateF = static_cast<float>(rate);
  dsp_.beginBlock(nFrames, std::isfinite(rateF) ? rateF : 0.0f);
  wakeHelpersAhead(dsp_);

  // Input meter, only while an open editor shows it.
  if (inputMeterOn_.load(std::memory_order_relaxed) && inputs && inputs[0] && inputs[1] &&
      host.inputChannelsConnected() >= 2 && dsp_.editorOpen()) {
    float pl = 0.0f;
    float pr = 0.0f;
    for (int i = 0; i < nFrames; ++i) {
      pl = std::max(pl, finiteAbs(inputs[0][i]));
      pr = std::max(pr, finiteAbs(inputs[1][i]));
    }
    raise(inputPeakL_, pl);
    raise(inputPeakR_, pr);
  }

  // Single call when the block fits into the first grid piece.
  if (gridFirstLen_() >= nFrames && deferredCount_ == 0) {
    host.readTransport(transport_);
    {
      InBlockScope inBlock(inBlock_);
      processSubBlock_(host, inputs, outputs, nFrames);
    }
    advanceGrid_(nFrames);
    return;
  }

  // Cutting loop.
  HostTransport snapshot{};
  host.readTransport(snapshot);
  transport_ = snapshot;
  double* inPtrs[kMaxChannels] = {};
  double* outPtrs[kMaxChannels] = {};
  const int nIn = std::min(host.declaredInputs(), kMaxChannels);
  const int nOut = std::min(host.declaredOutputs(), kMaxChannels);
  const bool advanceTransport = snapshot.running && snapshot.ppqPos >= 0.0 && rate > 0.0 && snapshot.tempo > 1.0;

  int w = 0;
  do {
    int len = std::min(nFrames - w, w == 0 ? kGrid - gridPhase_ : kGrid);
    len = std::max(len, 0);
    const int end = w + len;

    // Deferred MIDI due in this piece goes first, with its offset made relative.
    if (deferredCount_ > 0) {
      int kept = 0;
      const int count = deferredCount_;
      for (int i = 0; i < count; ++i) {
        iplug::IMidiMsg msg = deferred_[static_cast<std::size_t>(i)];
        if (end >= nFrames || msg.mOffset < end) {
          msg.mOffset = std::clamp(msg.mOffset - w, 0, std::max(len - 1, 0));
          processMidiMsgNow_(host, msg);
        } else {
          deferred_[static_cast<std::size_t>(kept++)] = msg;
        }
      }
      deferredCount_ = kept;
    }

    if (w != 0 && advanceTransport) {
      transport_ = snapshot;
      if (snapshot.samplePos >= 0.0) transport_.samplePos = snapshot.samplePos + w;
      transport_.ppqPos = snapshot.ppqPos + w * snapshot.tempo / (rate * 60.0);
      double bar = 4.0;
      if (snapshot.numerator > 0 && snapshot.denominator > 0)
        bar = snapshot.numerator * 4.0 / snapshot.denominator;
      constexpr double kBarEpsilon = 1e-9;
      if (bar > 0.0 && snapshot.lastBarPos >= 0.0) {
        const double k = std::floor((transport_.ppqPos - snapshot.lastBarPos) / bar + kBarEpsilon);
        if (k >= 1.0) transport_.lastBarPos = snapshot.lastBarPos + k * bar;
      }
    }

    for (int c = 0; c < nIn; ++c) inPtrs[c] = (inputs && inputs[c]) ? inputs[c] + w : nullptr;
    for (int c = 0; c < nOut; ++c) outPtrs[c] = (outputs && outputs[c]) ? outputs[c] + w : nullptr;

    dsp_.setSubBlockOffset(w);
    {
      InBlockScope inBlock(inBlock_);
      processSubBlock_(host, inputs ? inPtrs : nullptr, outputs ? outPtrs : nullptr, len);
    }
    w = end;
  } while (w < nFrames);

  advanceGrid_(nFrames);
  dsp_.setSubBlockOffset(0);
  transport_ = snapshot;
}

} // namespace vxnode
