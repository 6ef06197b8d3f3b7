#pragma once
// The drawn LFO shape as the editor models it: a node list baked into the
// 512-sample cycle the engine plays as its custom wave, the reduction of a
// wave back to nodes, the preview values of the nine LFO shapes and the
// windowed, smoothed curve the shape editor draws.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/mod/StepSeq.h"

namespace vxlfo {

// Samples of one drawn cycle: sample i sits at phase i / 511.
constexpr int kWaveLength = 512;
// Nodes derived from a wave never exceed this many.
constexpr int kMaxDerivedNodes = 64;
// A wave sample further than this from the straight line between two kept
// samples earns a node.
constexpr float kDeriveTolerance = 0.008f;

enum NodeType : std::uint8_t { kSmooth = 0, kLinear = 1, kHold = 2 };

// Bakes count nodes into outCount samples. The first and last node are
// taken at phase 0 and 1; the segment into node k takes node k's type and
// curve. Nothing happens for fewer than 2 nodes or samples or a null pointer.
void bakeNodes(const Node* nodes, int count, float* out, int outCount);

// Replaces out with 2..64 nodes that follow the 512-sample wave within the
// tolerance (all Smooth, curve 0), split where the wave strays furthest.
void deriveNodes(const float* wave, std::vector<Node>& out);

// LFO shape ids as the shape parameter counts them.
enum ShapeId : int { kSine = 0, kSaw, kSquare, kTriangle, kSampleHold, kCustom, kStep, kSawDown, kRandomLp };
constexpr int kNumShapes = 9;
extern const char* const kShapeNames[kNumShapes];

// The preview value (-1..1) of a shape at phase 0..1. Custom reads the wave
// with linear interpolation; Step reads it through the step pattern, with
// gated-off steps at the "off" value (-1 unipolar, 0 bipolar).
float shapeValue(float phase, int shape, const float* wave, const vxnode::StepSeq& steps, bool unipolar);

// The 32-bit FNV-1a hash of a wave and a step record: equal hashes before
// and after a gesture mean nothing was changed.
std::uint32_t editHash(const float* wave, const vxnode::StepSeq& steps);

} // namespace vxlfo

namespace vxlfodisp {

// Samples f over the phase window start..end at n + 1 points into out. With
// tau > 0 the cycle first runs through the LFO's output smoother (a one-pole
// at the given rate and time constant, settled over the periodic cycle).
void bakeCurve(const std::function<float(float)>& f, float start, float end, int n, float rateHz, float tau,
               float* out);

// The one-pole smoothing of a periodic cycle of n points, as the engine's LFO
// output smoother settles on it: four passes to settle, the fifth written back.
void smoothCycle(float* cycle, int n, float coefficient);

} // namespace vxlfodisp
