#pragma once
// What the instrument keeps for the sampler's tools: the sliced sample and
// its slicing job, the preview player's buffer and the sample player, the
// live-chop take, the destructive-edit history and its serial worker, and the
// tempo cache. The instrument's members with the designed names work on it.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/core/Handover.h"
#include "engine/sampler/PolySamplerLayer.h"
#include "engine/sampler/PreviewPlayer.h"
#include "engine/sampler/Slicing.h"

namespace vxapp {

using PreviewPCM = vxnode::PreviewPCM;

// The sampler page's player.
struct SmpPbSession {
  vxnode::PolySamplerLayer::BlockPtr block;
  double rate = 44100.0;
  std::int32_t kind = 0; // 0 idle, 1 whole sample, 2 slices
  std::int32_t dir = 0;  // 0 forward, 1 reverse, 2 forward then reverse
  bool loop = false;
  std::int32_t regionLen = 0;
  std::int32_t sliceTotal = 0;
  std::uint32_t pcmId = 0; // the preview version this player published, 0 none
  std::int32_t gen = 0;
  std::vector<std::int32_t> marks;
};

// One entry of the destructive-edit history: the audio before an edit.
struct SmpEditSnap {
  std::vector<float> left, right;
  double startMark = 0.0, endMark = 1.0;
  std::int32_t op = 0;
};

// The process-wide clipboard of copied audio.
struct SmpClip {
  std::vector<float> left, right;
  double rate = 44100.0;
};

// A queued destructive edit, run in request order by one worker.
struct SmpEditRequest {
  int op = 0;
  double a = 0.0, b = 0.0;
  std::uint32_t loadGen = 0;
  std::int32_t smpGeneration = 0;
  double startMark = 0.0, endMark = 1.0;
  // "Samp Root" as the editor saw it: the layer's own copy is rewritten by
  // the audio thread's parameter mirror while the worker runs.
  int root = 60;
};

struct SamplerTools {
  // --- slices (sliceMtx guards the three that follow it) ---
  mutable std::mutex sliceMtx;
  vxnode::PolySamplerLayer::BlockPtr sliceSrc;
  double sliceSrcRate = 44100.0;
  std::vector<vxnode::SliceRange> slices;
  vxnode::ChopPlan pendingChop;
  std::atomic<std::uint8_t> sliceJobRunning{0};
  std::atomic<std::int32_t> sliceJobResult{-99};
  std::int32_t sliceJobSerial = 0;
  std::atomic<std::int32_t> mapStatus{0};
  // The status text the waveform view shows after a job (UI thread).
  std::string sliceStatus;
  double sliceStatusUntilMs = 0.0;
  // A finished job's hint for the view is waiting: its text, or a shown hint removed.
  bool sliceHintPending = false;

  // --- tempo cache (UI thread) ---
  const vxnode::PolySamplerLayer::SampleBlock* tempoCacheSrc = nullptr;
  vxnode::PolySamplerLayer::BlockPtr tempoCacheHold; // keeps the identity from being reused
  std::int64_t tempoCacheFrames = 0;
  double tempoCacheBpm = 0.0, tempoCacheConf = 0.0;

  // --- preview player (its buffer and position live in the engine's player) ---
  std::atomic<std::int32_t> previewStopGen{0};
  // UI thread.
  SmpPbSession smpPb;
  std::uint32_t wavePvPcm = 0;
  std::int32_t wavePvShape = -1;

  // --- live chop (UI thread but where marked) ---
  vxnode::PolySamplerLayer::BlockPtr chopSrc;
  double chopSrcRate = 44100.0;
  std::uint32_t chopPcm = 0;
  std::int32_t chopGen = 0;
  std::vector<std::int32_t> chopCuts;
  std::int32_t chopTapKey = 0;
  std::uint32_t chopRingRead = 0;

  // --- destructive edits (guarded by the sampler's source mutex) ---
  std::vector<SmpEditSnap> smpUndo, smpRedo;
  std::atomic<std::uint8_t> smpMarkPending{0};
  std::atomic<float> smpMarkStart{0.0f}, smpMarkEnd{1.0f};
  std::atomic<std::uint8_t> smpChanged{0};
  // The serial worker: requests run in the order they were made.
  std::mutex editQueueMtx;
  std::deque<SmpEditRequest> editQueue;
  bool editWorkerRunning = false;
  // Edits finished (rebuilt or dropped), for callers that wait on them.
  std::atomic<std::uint32_t> editsDone{0};
  // The undo label the idle hub applies once no loader runs ("" none; UI thread).
  bool pendingSampleEditUndo = false;
};

} // namespace vxapp
