#include "engine/mod/MpEnvStore.h"

#include <algorithm>

namespace vxnode {

namespace {
constexpr int kFactoryPoints = 13;
constexpr float kFactoryTime[kFactoryPoints] = {0.0f,  0.02f, 0.05f, 0.08f, 0.11f, 0.16f, 0.22f,
                                                0.30f, 0.42f, 0.56f, 0.72f, 0.88f, 1.0f};
constexpr float kFactoryLevel[kFactoryPoints] = {0.0f,  1.0f,  0.31f, 0.615f, 0.19f,  0.385f, 0.12f,
                                                 0.231f, 0.08f, 0.154f, 0.05f, 0.077f, 0.0f};
constexpr int kFactorySustain = 11;
} // namespace

MpEnvStore::MpEnvStore() { writeFactoryDefaults(); }

void MpEnvStore::write(int env, const Shape& shape) {
  if (env < 0 || env >= kEnvs) return;
  auto& d = dirty[static_cast<std::size_t>(env)];
  d.store(kWriting, std::memory_order_relaxed);
  // The mark is visible before any of the new points.
  std::atomic_thread_fence(std::memory_order_release);
  shapes[static_cast<std::size_t>(env)] = shape;
  d.store(kChanged, std::memory_order_release);
}

void MpEnvStore::writeFactoryDefaults() {
  Shape s;
  s.count = kFactoryPoints;
  s.sustain = kFactorySustain;
  for (int i = 0; i < kFactoryPoints; ++i) {
    s.time[static_cast<std::size_t>(i)] = kFactoryTime[i];
    s.level[static_cast<std::size_t>(i)] = kFactoryLevel[i];
  }
  for (int e = 0; e < kEnvs; ++e) write(e, s);
}

bool MpEnvStore::take(int env, float scale, bool force, std::vector<MultiPointEnv::Point>& pts, Shape& meta) {
  auto& d = dirty[static_cast<std::size_t>(env)];
  int expected = kChanged;
  const bool was = d.compare_exchange_strong(expected, kClean, std::memory_order_acq_rel);
  if (!was && !(force && expected != kWriting)) return false;
  const Shape& s = shapes[static_cast<std::size_t>(env)];
  const int n = std::max(std::min(s.count, kMaxPoints), 2);
  pts.clear();
  for (int i = 0; i < n; ++i) {
    const auto u = static_cast<std::size_t>(i);
    pts.push_back(MultiPointEnv::Point{scale * s.time[u], s.level[u], s.curve[u], s.type[u]});
  }
  meta.count = n;
  meta.sustain = s.sustain;
  meta.loopStart = s.loopStart;
  meta.loopEnd = s.loopEnd;
  meta.loop = s.loop;
  // The copy is complete before the mark is read again.
  std::atomic_thread_fence(std::memory_order_acquire);
  if (d.load(std::memory_order_relaxed) != kClean) {
    // The editor wrote meanwhile: drop the copy and build next time.
    int clean = kClean;
    d.compare_exchange_strong(clean, kChanged, std::memory_order_acq_rel);
    return false;
  }
  return true;
}

} // namespace vxnode
