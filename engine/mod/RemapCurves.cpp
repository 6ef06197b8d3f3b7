/*
 * Turns drawn node lists into lookup tables and passes finished banks from the editing side to the
 * audio thread. An edit is normalised, built into its slice of edit_ under the mutex, and then the
 * whole bank is copied to a spare buffer and published by an atomic exchange. The audio side takes
 * no lock: it swaps its buffer for the ready one when that is fresh.
 */
#include "engine/mod/RemapCurves.h"

#include <algorithm>
#include <cmath>

namespace vxnode {

namespace {
constexpr float kTiny = 1e-30f;
constexpr float kMinDx = 1e-6f;
constexpr float kFlatSecant = 1e-9f;
constexpr float kFritschLimit = 9.0f;

float clampCoord(float c) { return c > kTiny ? std::min(c, 1.0f) : 0.0f; }
} // namespace

void normalizeRemapNodes(std::vector<RemapNode>& nodes) {
  for (RemapNode& n : nodes) {
    n.x = clampCoord(n.x);
    n.y = clampCoord(n.y);
  }
  // Stable, so nodes that share an x keep the order they were given in and a vertical jump keeps
  // its direction.
  std::stable_sort(nodes.begin(), nodes.end(), [](const RemapNode& a, const RemapNode& b) { return a.x < b.x; });
  if (nodes.size() >= 2) {
    nodes.front().x = 0.0f;
    nodes.back().x = 1.0f;
  }
}

float buildRemapTable(const std::vector<RemapNode>& nodes, float* table) {
  constexpr int kPoints = RemapCurves::kPoints;
  constexpr float kLast = static_cast<float>(kPoints - 1);
  const int count = std::min(static_cast<int>(nodes.size()), RemapCurves::kMaxNodes);
  float peak = 0.0f;
  if (count < 2) {
    for (int j = 0; j < kPoints; ++j) {
      table[j] = static_cast<float>(j) / kLast;
      peak = std::max(peak, std::fabs(table[j]));
    }
    return peak;
  }
  const int n = count - 1; // segments
  std::array<float, RemapCurves::kMaxNodes> x{}, y{}, d{}, m{};
  for (int i = 0; i < count; ++i) {
    x[static_cast<std::size_t>(i)] = nodes[static_cast<std::size_t>(i)].x;
    y[static_cast<std::size_t>(i)] = nodes[static_cast<std::size_t>(i)].y;
  }
  // The floor on the width avoids a division by zero when two nodes share an x.
  for (int i = 0; i < n; ++i) d[i] = (y[i + 1] - y[i]) / std::max(x[i + 1] - x[i], kMinDx);
  m[0] = d[0];
  m[n] = d[n - 1];
  // Where the slope changes sign or is flat the tangent is 0, so the curve does not overshoot a
  // peak or dip.
  for (int i = 1; i < n; ++i) m[i] = d[i - 1] * d[i] <= 0.0f ? 0.0f : (d[i - 1] + d[i]) / 2.0f;
  // Fritsch-Carlson limiting keeps every segment monotone.
  for (int i = 0; i < n; ++i) {
    if (std::fabs(d[i]) < kFlatSecant) {
      m[i] = 0.0f;
      m[i + 1] = 0.0f;
      continue;
    }
    const float a = m[i] / d[i];
    const float b = m[i + 1] / d[i];
    const float s = a * a + b * b;
    if (s > kFritschLimit) {
      // Scales the pair back onto a circle of radius 3. Ratios 4 and 3 give s = 25 and tau = 0.6,
      // hence 2.4 and 1.8, whose squares add up to 9.
      const float tau = 3.0f / std::sqrt(s);
      m[i] = tau * a * d[i];
      m[i + 1] = tau * b * d[i];
    }
  }
  // Moves forward only, since t rises with j; one pass over the segments serves the whole table.
  int k = 0;
  for (int j = 0; j < kPoints; ++j) {
    const float t = static_cast<float>(j) / kLast;
    while (k < n - 1 && t > x[k + 1]) ++k;
    const float h = std::max(x[k + 1] - x[k], kMinDx);
    const float a = std::clamp((t - x[k]) / h, 0.0f, 1.0f);
    const float a2 = a * a;
    const float a3 = a2 * a;
    const float v = (2.0f * a3 - 3.0f * a2 + 1.0f) * y[k] + h * (a3 - 2.0f * a2 + a) * m[k] +
                    (3.0f * a2 - 2.0f * a3) * y[k + 1] + h * (a3 - a2) * m[k + 1];
    table[j] = std::clamp(v, 0.0f, 1.0f);
    peak = std::max(peak, std::fabs(table[j]));
  }
  return peak;
}

RemapCurves::RemapCurves() { initIdentity(); }

void RemapCurves::initIdentity() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int c = 0; c < kCurves; ++c) {
    auto& list = nodes_[static_cast<std::size_t>(c)];
    list.assign({RemapNode{0.0f, 0.0f}, RemapNode{1.0f, 1.0f}});
    edit_.peaks[static_cast<std::size_t>(c)] = buildRemapTable(list, edit_.tables.data() + c * kPoints);
  }
  publishLocked_();
}

bool RemapCurves::setNodes(int curve, const RemapNode* nodes, int count) {
  if (curve < 0 || curve >= kCurves || !nodes || count < 2) return false;
  // Copied and sorted before the lock is taken, which keeps the locked part short.
  std::vector<RemapNode> list(nodes, nodes + std::min(count, kMaxNodes));
  normalizeRemapNodes(list);
  std::lock_guard<std::mutex> lock(mutex_);
  nodes_[static_cast<std::size_t>(curve)] = std::move(list);
  edit_.peaks[static_cast<std::size_t>(curve)] =
      buildRemapTable(nodes_[static_cast<std::size_t>(curve)], edit_.tables.data() + curve * kPoints);
  publishLocked_();
  return true;
}

std::vector<RemapNode> RemapCurves::nodes(int curve) const {
  if (curve < 0 || curve >= kCurves) return {};
  std::lock_guard<std::mutex> lock(mutex_);
  return nodes_[static_cast<std::size_t>(curve)];
}

RemapCurves::Bank RemapCurves::bankCopy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return edit_;
}

// Call with the mutex held. The full bank is copied because the buffer taken back may be several
// edits old. The write, ready and audio indices stay a permutation of 0, 1 and 2, so both sides
// never hold the same buffer.
void RemapCurves::publishLocked_() {
  buffers_[static_cast<std::size_t>(writeIndex_)] = edit_;
  // Hand the written buffer over and take back the previously ready one.
  const int previous = ready_.exchange(writeIndex_ | kFreshBit, std::memory_order_acq_rel);
  writeIndex_ = previous & ~kFreshBit;
}

const RemapCurves::Bank& RemapCurves::acquireForAudio() {
  // Without the fresh bit an exchange would fetch an older bank back. From write 0, ready 1, audio
  // 2, a publish leaves ready 0 with the bit and write 1; this call then takes 0 and leaves 2 as
  // ready.
  if (ready_.load(std::memory_order_relaxed) & kFreshBit) {
    const int previous = ready_.exchange(audioIndex_, std::memory_order_acq_rel);
    audioIndex_ = previous & ~kFreshBit;
  }
  return buffers_[static_cast<std::size_t>(audioIndex_)];
}

} // namespace vxnode
