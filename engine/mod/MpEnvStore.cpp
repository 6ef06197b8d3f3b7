/*
 * Keeps an editable copy of each envelope shape and publishes a separate constant copy at each
 * write, which take turns into scaled points for the audio thread. Construction publishes the
 * factory shape for all envelopes, so a first take has something to find. Changing the public
 * array directly publishes nothing; only write does.
 */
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
  const auto u = static_cast<std::size_t>(env);
  shapes[u] = shape;
  // The allocation happens here, on the writer's side, and later edits to the editor's copy cannot
  // touch the published one.
  published_[u].publish(std::make_shared<const Shape>(shape));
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

bool MpEnvStore::take(int env, float scale, bool force, std::vector<MultiPointEnv::Point>& pts, ShapeMeta& meta) {
  if (env < 0 || env >= kEnvs) return false;
  const auto u = static_cast<std::size_t>(env);
  Handover<Shape>& h = published_[u];
  // Without force, an unchanged version returns early and leaves pts and meta as they were.
  if (!force && h.version() == takenVersion_[u]) return false;
  const Shape* s = h.acquire();
  takenVersion_[u] = h.takenVersion();
  if (!s) return false;
  // The count is held to 2..48: 1 becomes 2 and 60 becomes 48, so the reads stay inside the
  // arrays.
  const int n = std::max(std::min(s->count, kMaxPoints), 2);
  pts.clear();
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    pts.push_back(MultiPointEnv::Point{scale * s->time[k], s->level[k], s->curve[k], s->type[k]});
  }
  meta.count = n;
  // Sustain and loop values pass through as stored; only the count is limited.
  meta.sustain = s->sustain;
  meta.loopStart = s->loopStart;
  meta.loopEnd = s->loopEnd;
  meta.loop = s->loop;
  return true;
}

} // namespace vxnode
