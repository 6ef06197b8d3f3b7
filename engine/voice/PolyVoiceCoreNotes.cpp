// Lane note events of the voice core that the voices call around a note:
// the tuned base frequency, legato envelope carry-over and retriggers, the
// filter envelopes' fast release and the unison start phases.
#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/voice/PolyVoiceCore.h"

namespace vxnode {

namespace {
// A base-frequency move below this fraction keeps the unison copies.
constexpr float kRebuildFraction = 0.001f;
constexpr float kMinFastReleaseSeconds = 0.0005f;
// "Noise Sample Mode" values and the random start's generator.
constexpr int kNoiseOff = 0;
constexpr int kNoiseReverse = 3;
constexpr int kNoiseLoopReverse = 4;
constexpr std::uint32_t kLcgMul = 1664525u;
constexpr std::uint32_t kLcgAdd = 1013904223u;
constexpr double kTwoPowMinus24 = 1.0 / 16777216.0;

bool inLane(int lane) { return lane >= 0 && lane < PolyVoiceCore::kLanes; }

// Copies a multi-point lane into another without touching the target's
// storage capacity: the point list is cut to what the target already holds.
void copyMultiPointLane(MultiPointEnv& dst, MultiPointEnv& src) {
  std::vector<MultiPointEnv::Point> srcPoints;
  std::vector<MultiPointEnv::Point> dstPoints;
  srcPoints.swap(src.points);
  dstPoints.swap(dst.points);
  dst = src; // both lists are empty here: nothing to allocate
  src.points.swap(srcPoints);
  const std::size_t n = std::min(src.points.size(), dstPoints.capacity());
  dstPoints.assign(src.points.begin(), src.points.begin() + static_cast<std::ptrdiff_t>(n));
  dst.points.swap(dstPoints);
}

bool envelopeRuns(const PolyVoiceCore& core, int env, int lane) {
  if (core.mod.envMode[env] == CoreModState::kModeMultiPoint) {
    const std::uint8_t s = core.mod.mpEnv[env].lanes[static_cast<std::size_t>(lane)].state;
    return s == MultiPointEnv::kRunning || s == MultiPointEnv::kSustaining;
  }
  const std::uint8_t s = core.mod.env[env].stageOf(lane);
  return s >= AdsrLane::kDelay && s <= AdsrLane::kSustain;
}
} // namespace

void PolyVoiceCore::setLaneBaseHz(int lane, float hz) {
  if (!inLane(lane) || !(hz > 0.0f)) return;
  const float old = laneBaseHz[lane];
  laneBaseHz[lane] = hz;
  if (laneActive[lane] && std::fabs(hz - old) > kRebuildFraction * old)
    for (int o = 0; o < kOsc; ++o) rebuildOscSubVoices_(lane, o, false);
}

void PolyVoiceCore::retrigAlwaysEnvsOnLegato(int lane, int note) {
  (void)note;
  if (!inLane(lane)) return;
  for (int k = 0; k < CoreModState::kEnvs; ++k) {
    if (patch.envRetrig[static_cast<std::size_t>(k)] == 1) continue;
    mod.env[k].retriggerLane(lane);
    MultiPointEnv& mp = mod.mpEnv[k].lanes[static_cast<std::size_t>(lane)];
    mp.noteOn();
  }
}

void PolyVoiceCore::filterEnvFastReleaseLane(int lane, float seconds) {
  if (!inLane(lane)) return;
  const float t = std::max(seconds, kMinFastReleaseSeconds);
  for (AdsrEnvPoly& fe : mod.filterEnv) {
    const float rate = 1.0f / std::max(t * static_cast<float>(fe.sampleRate), 1.0f);
    fe.setFastReleaseLane(lane, rate);
  }
}

void PolyVoiceCore::setOscLaneSubPhases(int osc, int lane, const float* phases, int count) {
  this->osc.setOscLaneSubPhases(osc, lane, phases, count, laneNote);
}

void PolyVoiceCore::holdLegatoEnvelopes_(int lane, const LastNote& link) {
  for (LegatoHold& h : legatoHold) h.held = 0;
  if (!inLane(lane)) return;
  PolyVoiceCore* linkCore = this;
  int linkLane = lastNoteLane;
  if (patch.laneMonoTag[static_cast<std::size_t>(lane)] != 0) {
    linkLane = lane;
  } else if (link.core && link.lane >= 0) {
    linkCore = link.core;
    linkLane = link.lane;
  }
  if (!inLane(linkLane)) return;
  for (int k = 0; k < CoreModState::kEnvs; ++k) {
    if (patch.envRetrig[static_cast<std::size_t>(k)] != 1 || !envelopeRuns(*linkCore, k, linkLane)) continue;
    LegatoHold& h = legatoHold[k];
    h.held = 1;
    h.adsr = linkCore->mod.env[k].lanes[static_cast<std::size_t>(linkLane)];
    copyMultiPointLane(h.multiPoint, linkCore->mod.mpEnv[k].lanes[static_cast<std::size_t>(linkLane)]);
  }
}

bool PolyVoiceCore::continueLegatoEnvelopes_(int lane) {
  if (!inLane(lane)) return false;
  for (int k = 0; k < CoreModState::kEnvs; ++k) {
    LegatoHold& h = legatoHold[k];
    if (!h.held) continue;
    h.held = 0;
    mod.env[k].lanes[static_cast<std::size_t>(lane)] = h.adsr;
    copyMultiPointLane(mod.mpEnv[k].lanes[static_cast<std::size_t>(lane)], h.multiPoint);
  }
  // An ordinary voice's lane becomes the one later Legato envelopes follow.
  if (patch.laneMonoTag[static_cast<std::size_t>(lane)] != 0) return false;
  lastNoteLane = lane;
  return true;
}

double PolyVoiceCore::noiseSampleStartFrame_(int mode, int frames, float start, float end, bool randomStart,
                                             std::uint32_t& state) {
  if (mode <= kNoiseOff || frames < 2) return 0.0;
  const double a = static_cast<double>(frames - 1) * start;
  const double b = static_cast<double>(frames - 1) * end;
  double pos = (mode == kNoiseReverse || mode == kNoiseLoopReverse) ? b : a;
  if (randomStart && b > a) {
    state = state * kLcgMul + kLcgAdd;
    pos = a + (b - a) * static_cast<double>(state >> 8) * kTwoPowMinus24;
  }
  return pos;
}

} // namespace vxnode
