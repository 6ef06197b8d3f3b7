/*
 * Converts a drawn LFO cycle both ways between editable nodes and a sampled wave, and computes the
 * curve to draw from it. Baking turns nodes into samples with slope-limited cubics, while deriving
 * goes back by splitting the wave where a straight line fits it worst. The preview function gives
 * one value per phase, reading the baked wave for Custom and Step and using formulas for the other
 * shapes. The curve baker samples any such function over a zoom window, smoothing a full cycle
 * first when asked. Apart from one per-thread buffer, no state is kept between calls.
 */
#include "ui/mod/LfoShapeModel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <queue>

namespace vxlfo {

// Indexed by ShapeId, so the entries must stay in the order of that enum.
const char* const kShapeNames[kNumShapes] = {"Sine", "Saw", "Square", "Triangle", "S&&H",
                                             "Custom", "Step", "Saw Dn", "Rnd LP"};

namespace {

constexpr float kPi2 = 6.28318530717958647692f;
// Node lists up to this size bake without touching the heap.
constexpr int kStackNodes = 256;

// Round half away from zero, capped to the sample range.
int sampleIndex(float x, int n) {
  // With 512 samples, x = 0.5 gives 255.5 and so index 256. The clamp keeps a phase outside 0..1
  // inside the buffer.
  const long i = std::lround(static_cast<double>(x) * (n - 1));
  return static_cast<int>(std::clamp<long>(i, 0, n - 1));
}

// Works in place on c, which must be the caller's scratch copy because the end nodes are moved. d
// receives n - 1 segment slopes and m one tangent per node; n must be at least 2.
void bakeInto(Node* c, float* d, float* m, int n, float* out, int outCount) {
  c[0].x = 0.0f;
  c[n - 1].x = 1.0f;
  for (int i = 0; i < n - 1; ++i) d[i] = (c[i + 1].y - c[i].y) / std::max(1e-6f, c[i + 1].x - c[i].x);
  m[0] = d[0];
  m[n - 1] = d[n - 2];
  // Slopes 2 and 4 give a tangent of 3. A change of direction, such as 2 and -1, gives 0, so a
  // peak or valley stays exactly at its node.
  for (int i = 1; i < n - 1; ++i) m[i] = d[i - 1] * d[i] > 0.0f ? 0.5f * (d[i - 1] + d[i]) : 0.0f;
  // Limit the tangents so a smooth segment never overshoots its end values.
  for (int i = 0; i < n - 1; ++i) {
    // A flat segment needs flat tangents at both ends, and skipping it also avoids dividing by a
    // slope near zero.
    if (std::fabs(d[i]) < 1e-9f) {
      m[i] = m[i + 1] = 0.0f;
      continue;
    }
    const float a = m[i] / d[i], b = m[i + 1] / d[i];
    const float s = a * a + b * b;
    // Tangents are held within a radius of 3 relative to the slope: a = 4, b = 3 gives s = 25 and
    // tau = 0.6, so they shrink to 2.4 and 1.8 times the slope.
    if (s > 9.0f) {
      const float tau = 3.0f / std::sqrt(s);
      m[i] = tau * a * d[i];
      m[i + 1] = tau * b * d[i];
    }
  }
  for (int k = 1; k < n; ++k) {
    const Node& p = c[k - 1];
    const Node& q = c[k];
    const int i0 = sampleIndex(p.x, outCount), i1 = sampleIndex(q.x, outCount);
    const int lo = std::min(i0, i1), hi = std::max(i0, i1);
    // Nodes closer than one sample share an index. The next segment, if there is one, starts at
    // that index and overwrites the value.
    if (lo == hi) {
      out[lo] = p.y;
      continue;
    }
    const float h = std::max(1e-6f, q.x - p.x);
    const float cv = q.curve;
    // Maps the curve to an exponent: 0 gives 1, 1 gives 8 and -1 gives 1/8. Rising from 0 to 1
    // with curve 1, the midpoint is only about 0.004.
    const float e = std::exp2(3.0f * cv);
    for (int i = lo; i <= hi; ++i) {
      const float t = static_cast<float>(i - lo) / static_cast<float>(hi - lo);
      float v;
      if (q.type == kHold) {
        v = i < hi ? p.y : q.y;
      } else if (q.type == kLinear) {
        v = p.y + (q.y - p.y) * t;
      } else {
        const float t2 = t * t, t3 = t2 * t;
        // The tangents are slopes per unit of phase, so h scales them to this segment's own 0..1
        // range.
        const float herm = p.y * (2 * t3 - 3 * t2 + 1) + h * m[k - 1] * (t3 - 2 * t2 + t) + q.y * (3 * t2 - 2 * t3) +
                           h * m[k] * (t3 - t2);
        if (std::fabs(cv) <= 1e-4f) {
          v = herm;
        } else {
          const float pw = p.y + (q.y - p.y) * std::pow(std::clamp(t, 0.0f, 1.0f), e);
          // Small curves fade from the cubic to the power law, so the shape doesn't jump as a
          // handle leaves zero. A curve of 0.04 mixes both equally.
          v = std::fabs(cv) < 0.08f ? herm + (pw - herm) * std::fabs(cv) / 0.08f : pw;
        }
      }
      out[i] = v;
    }
  }
}

} // namespace

void bakeNodes(const Node* nodes, int count, float* out, int outCount) {
  if (!nodes || !out || count < 2 || outCount < 2) return;
  if (count <= kStackNodes) {
    std::array<Node, kStackNodes> c;
    std::array<float, kStackNodes> d, m;
    std::copy(nodes, nodes + count, c.begin());
    bakeInto(c.data(), d.data(), m.data(), count, out, outCount);
    return;
  }
  std::vector<Node> c(nodes, nodes + count);
  std::vector<float> d(static_cast<std::size_t>(count)), m(static_cast<std::size_t>(count));
  bakeInto(c.data(), d.data(), m.data(), count, out, outCount);
}

namespace {

struct Seg {
  int a, b, split;
  float dev;
};
struct ByErr {
  bool operator()(const Seg& l, const Seg& r) const {
    // The queue keeps the largest deviation on top, so the limited node count goes to the worst
    // spots first.
    if (l.dev != r.dev) return l.dev < r.dev;
    return l.a > r.a; // equal errors: the earlier segment first
  }
};

// The sample between a and b furthest from their chord, when it strays
// beyond the tolerance; the lowest index wins a tie.
bool findSplit(const float* w, int a, int b, Seg& s) {
  if (b - a < 2) return false;
  int best = -1;
  // Starting from the tolerance means a deviation of exactly that size doesn't earn a split.
  float bestDev = kDeriveTolerance;
  for (int i = a + 1; i < b; ++i) {
    const float line = w[a] + (w[b] - w[a]) * static_cast<float>(i - a) / static_cast<float>(b - a);
    const float dev = std::fabs(w[i] - line);
    if (dev > bestDev) {
      bestDev = dev;
      best = i;
    }
  }
  if (best < 0) return false;
  s = {a, b, best, bestDev};
  return true;
}

} // namespace

void deriveNodes(const float* wave, std::vector<Node>& out) {
  std::array<bool, kWaveLength> marked{};
  marked[0] = marked[kWaveLength - 1] = true;
  std::priority_queue<Seg, std::vector<Seg>, ByErr> queue;
  Seg s{};
  if (findSplit(wave, 0, kWaveLength - 1, s)) queue.push(s);
  // The two ends count already. A split lies strictly inside its segment, so no sample is marked
  // twice and count equals the number of marks.
  int count = 2;
  while (!queue.empty() && count < kMaxDerivedNodes) {
    const Seg top = queue.top();
    queue.pop();
    marked[static_cast<std::size_t>(top.split)] = true;
    if (findSplit(wave, top.a, top.split, s)) queue.push(s);
    if (findSplit(wave, top.split, top.b, s)) queue.push(s);
    ++count;
  }
  out.clear();
  for (int j = 0; j < kWaveLength; ++j)
    if (marked[static_cast<std::size_t>(j)])
      out.push_back({static_cast<float>(j) / (kWaveLength - 1), wave[j], 0.0f, kSmooth});
}

namespace {

float readWave(const float* w, float p) {
  const float pos = static_cast<float>(kWaveLength - 1) * p;
  const int k = static_cast<int>(pos);
  // Phase 1 lands on sample 511, which has no right neighbour to blend with.
  if (k >= kWaveLength - 1) return w[kWaveLength - 1];
  if (k < 0) return w[0];
  const float f = pos - static_cast<float>(k);
  return (1.0f - f) * w[k] + f * w[k + 1];
}

} // namespace

float shapeValue(float p, int shape, const float* wave, const vxnode::StepSeq& steps, bool unipolar) {
  switch (shape) {
  case kSaw: return 2.0f * p - 1.0f;
  case kSquare: return p < 0.5f ? 1.0f : -1.0f;
  case kTriangle: return p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p;
  case kSampleHold: return p <= 1.0f / 511.0f ? -0.3f : 0.6f;
  case kCustom: return readWave(wave, p);
  case kStep: {
    const int n = std::clamp(static_cast<int>(steps.count), 1, vxnode::StepSeq::kMaxSteps);
    // At phase 1 with 16 steps the product is 16, so it is lowered to the last step, 15.
    const int s = std::max(0, std::min(static_cast<int>(static_cast<float>(n) * p), n - 1));
    if (!steps.gate[s]) return unipolar ? -1.0f : 0.0f;
    float f = static_cast<float>(n) * p - static_cast<float>(s);
    int r = steps.ratchet[s] == 0 ? 1 : std::min<int>(steps.ratchet[s], 4);
    // A ratchet replays the step's stretch of the wave: with 2 repeats, f = 0.75 becomes 1.5 and
    // wraps to 0.5.
    if (r > 1) {
      f *= static_cast<float>(r);
      f -= std::floor(f);
    }
    return std::clamp(readWave(wave, (static_cast<float>(s) + f) / static_cast<float>(n)), -1.0f, 1.0f);
  }
  case kSawDown: return 1.0f - 2.0f * p;
  case kRandomLp: {
    const float s = p * p * (3.0f - 2.0f * p);
    return (1.0f - s) * 0.6f - 0.3f * s;
  }
  default: return std::sin(kPi2 * p);
  }
}

std::uint32_t editHash(const float* wave, const vxnode::StepSeq& steps) {
  std::uint32_t h = 2166136261u;
  auto feed = [&h](const void* data, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < n; ++i) {
      h ^= b[i];
      h *= 16777619u;
    }
  };
  // Fields are fed one by one, so padding bytes in the step record can't alter the hash.
  feed(wave, sizeof(float) * kWaveLength);
  feed(&steps.count, sizeof(steps.count));
  feed(steps.values, sizeof(steps.values));
  feed(steps.gate, sizeof(steps.gate));
  feed(steps.glide, sizeof(steps.glide));
  feed(steps.ratchet, sizeof(steps.ratchet));
  return h;
}

} // namespace vxlfo

namespace vxlfodisp {

void smoothCycle(float* c, int n, float a) {
  // The cycle is periodic, so the filter starts from the last point, and u carries over from pass
  // to pass.
  float u = c[n - 1];
  for (int pass = 0; pass < 4; ++pass)
    for (int i = 0; i < n; ++i) u += a * (c[i] - u);
  for (int i = 0; i < n; ++i) {
    u += a * (c[i] - u);
    c[i] = u;
  }
}

void bakeCurve(const std::function<float(float)>& f, float start, float end, int n, float rateHz, float tau, float* out) {
  auto frac = [](float x) { return x - std::floor(x); };
  if (tau <= 0.0f) {
    for (int j = 0; j <= n; ++j) out[j] = f(frac(start + (end - start) * static_cast<float>(j) / static_cast<float>(n)));
    return;
  }
  constexpr int kCycle = 2048;
  thread_local std::array<float, kCycle> cyc;
  for (int i = 0; i < kCycle; ++i) cyc[static_cast<std::size_t>(i)] = f(static_cast<float>(i) / kCycle);
  // The time step is one cycle divided by 2048 points: at 1 Hz with tau 0.01 s, a is about 0.048.
  // The lower bounds prevent division by zero.
  const float a = std::clamp(
      1.0f - std::exp(-(1.0f / kCycle) / std::max(rateHz, 1e-6f) / std::max(tau, 1e-6f)), 0.0f, 1.0f);
  smoothCycle(cyc.data(), kCycle, a);
  for (int j = 0; j <= n; ++j) {
    const float q = frac(start + (end - start) * static_cast<float>(j) / static_cast<float>(n)) * kCycle;
    const int k = static_cast<int>(q);
    // The wrap blends the last point into the first and also covers a fraction that rounds up to
    // 1.
    const float c0 = cyc[static_cast<std::size_t>(k % kCycle)], c1 = cyc[static_cast<std::size_t>((k + 1) % kCycle)];
    out[j] = c0 + (q - static_cast<float>(k)) * (c1 - c0);
  }
}

} // namespace vxlfodisp
