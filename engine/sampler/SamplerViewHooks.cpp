// What the editor's sample view reads of the layer without blocking the
// audio thread: streamed zones' overviews (built on the streaming worker)
// and the playing state the audio thread publishes at the end of a block.
#include <cmath>
#include <limits>

#include "engine/sampler/SamplerLane.h"
#include "engine/sampler/SamplerPlayState.h"
#include "engine/sampler/StreamSample.h"

namespace vxnode {

namespace {
// Carries two kinds of display data out of the layer. A view calls requestZoneOverview, which
// records the wanted range in overviews_ and wakes the worker; buildPendingOverview_ then scans
// the file into one minimum and maximum per column, and zoneStreamOverview copies out the last
// finished result. The overview list and the stream slots are shared under streamMutex_, which the
// build lets go while it reads the disk. Separately, publishPlayState_ gathers the lanes into one
// scratch record and publishes it through a cell; publishPlayStateIdle takes busy before it calls
// that.
constexpr int kOverviewChunk = 65536;
// Lanes are refilled between this many chunks of an overview build, so a long
// file never starves the voices that stream.
constexpr int kChunksBetweenFills = 4;
} // namespace

void PolySamplerLayer::requestZoneOverview(int zone, int columns, std::int64_t first, std::int64_t end) {
  std::lock_guard<std::mutex> g(streamMutex_);
  if (zone < 0 || zone >= static_cast<int>(streamSlots_.size())) return;
  const std::shared_ptr<StreamSample>& s = streamSlots_[static_cast<std::size_t>(zone)];
  if (!s || s->frames <= 0) return;
  columns = std::clamp(columns, kOverviewMinColumns, kOverviewMaxColumns);
  first = std::clamp<std::int64_t>(first, 0, s->frames);
  // Clamping against the already clamped first keeps end from falling below it; a reversed request
  // becomes an empty range.
  end = std::clamp<std::int64_t>(end, first, s->frames);
  // Streams no zone holds any more are forgotten here.
  overviews_.erase(std::remove_if(overviews_.begin(), overviews_.end(),
                                  [](const OverviewSlot& o) { return o.stream.use_count() <= 1; }),
                   overviews_.end());
  auto it = std::find_if(overviews_.begin(), overviews_.end(), [&](const OverviewSlot& o) { return o.stream == s; });
  if (it == overviews_.end()) {
    overviews_.push_back(OverviewSlot{});
    it = overviews_.end() - 1;
    it->stream = s;
  }
  // A repeat of a request that still waits or already has a result changes nothing.
  if (it->columns == columns && it->first == first && it->end == end && (it->pending || it->ready)) return;
  it->columns = columns;
  it->first = first;
  it->end = end;
  // ready is left as it was, so an earlier picture can still be served until the new one replaces
  // it.
  it->pending = true;
  // The newest request is built first.
  if (it != overviews_.end() - 1) std::rotate(it, it + 1, overviews_.end());
  // Raised under streamMutex_, the same mutex under which the build lowers it, so a request cannot
  // slip in between its search and its reset.
  overviewPending_.store(1, std::memory_order_release);
  wakeStreamWorker_();
}

// Returns the last finished overview, which may cover another range or column count than the
// latest request; the caller must draw by the returned first and end. On false the outputs are
// untouched.
bool PolySamplerLayer::zoneStreamOverview(int zone, std::vector<float>& mins, std::vector<float>& maxs,
                                          std::int64_t& total, std::int64_t& first, std::int64_t& end) {
  std::lock_guard<std::mutex> g(streamMutex_);
  if (zone < 0 || zone >= static_cast<int>(streamSlots_.size())) return false;
  const std::shared_ptr<StreamSample>& s = streamSlots_[static_cast<std::size_t>(zone)];
  if (!s) return false;
  for (const OverviewSlot& o : overviews_)
    if (o.stream == s && o.ready) {
      mins = o.done.mins;
      maxs = o.done.maxs;
      total = o.done.total;
      first = o.done.first;
      end = o.done.end;
      return true;
    }
  return false;
}

// Builds one request per call, on the worker. The pending flag drops only when a search finds
// nothing, so several waiting files are served over successive passes.
void PolySamplerLayer::buildPendingOverview_() {
  std::shared_ptr<StreamSample> s;
  int cols = 0;
  std::int64_t first = 0, end = 0;
  {
    std::lock_guard<std::mutex> g(streamMutex_);
    // Searched from the back, where requestZoneOverview rotates the newest request.
    for (auto it = overviews_.rbegin(); it != overviews_.rend(); ++it)
      if (it->pending) {
        s = it->stream;
        cols = it->columns;
        first = it->first;
        end = it->end;
        // Cleared before the scan, so a pending flag seen later means that a newer request has
        // arrived.
        it->pending = false;
        break;
      }
    if (!s) {
      overviewPending_.store(0, std::memory_order_release);
      return;
    }
  }
  StreamOverview ov;
  ov.total = s->frames;
  ov.first = first;
  ov.end = end;
  ov.mins.assign(static_cast<std::size_t>(cols), 0.0f);
  ov.maxs.assign(static_cast<std::size_t>(cols), 0.0f);
  const std::int64_t span = end - first;
  // Multiplying before dividing spreads the remainder without drift: a span of 10 over 4 columns
  // from frame 0 gives the boundaries 0, 2, 5, 7, 10.
  auto boundary = [&](int i) { return first + span * i / cols; };
  // A stereo file is drawn by the mid of its channels.
  const bool stereo = s->channels == 2;
  std::vector<float> buf(static_cast<std::size_t>(kOverviewChunk)), bufR(stereo ? buf.size() : 0);
  int col = 0;
  std::int64_t next = boundary(1);
  float mn = std::numeric_limits<float>::infinity(), mx = -std::numeric_limits<float>::infinity();
  auto store = [&] {
    // With no sample gathered, mn is still +infinity and mx -infinity, so the column keeps its 0.
    if (mn <= mx) {
      ov.mins[static_cast<std::size_t>(col)] = std::clamp(mn, -1.0f, 1.0f);
      ov.maxs[static_cast<std::size_t>(col)] = std::clamp(mx, -1.0f, 1.0f);
    }
    mn = std::numeric_limits<float>::infinity();
    mx = -std::numeric_limits<float>::infinity();
  };
  int chunks = 0;
  // The running flag is checked per chunk so that stopStreamWorker_ need not wait in join for a
  // whole long file.
  for (std::int64_t at = first; at < end && streamWorkerRunning_.load(std::memory_order_relaxed); at += kOverviewChunk) {
    const int count = static_cast<int>(std::min<std::int64_t>(kOverviewChunk, end - at));
    // A failed read ends the scan; the columns gathered so far are still published and the rest
    // stay at 0.
    if (s->readDisk(at, count, buf.data(), stereo ? bufR.data() : nullptr) <= 0) break;
    for (int j = 0; j < count; ++j) {
      const std::int64_t f = at + j;
      // A loop and not a single test, because boundaries can coincide when there are more columns
      // than frames. The column limit lets the last one take whatever remains.
      while (f >= next && col < cols - 1) {
        store();
        ++col;
        next = boundary(col + 1);
      }
      const std::size_t k = static_cast<std::size_t>(j);
      const float v = stereo ? 0.5f * (buf[k] + bufR[k]) : buf[k];
      if (!std::isfinite(v)) continue;
      mn = std::min(mn, v);
      mx = std::max(mx, v);
    }
    if (++chunks % kChunksBetweenFills == 0) {
      // fillReader_ takes streamMutex_ itself, so this must come before the lock below. The pause
      // falls after every 4 * 65536 = 262144 frames scanned.
      for (int lane = 0; lane < kLanes; ++lane)
        if (lanes_[static_cast<std::size_t>(lane)].active.load(std::memory_order_acquire)) fillReader_(lane);
      // A newer request for the same file makes this one moot.
      std::lock_guard<std::mutex> g(streamMutex_);
      for (const OverviewSlot& o : overviews_)
        if (o.stream == s && o.pending) return;
    }
  }
  // The loop stores a column only on entering the next one, so the last is stored here.
  store();
  std::lock_guard<std::mutex> g(streamMutex_);
  // The slot is looked up again because the list may have been reordered or pruned while the mutex
  // was free, and the result is kept only if the slot still wants this exact range.
  for (OverviewSlot& o : overviews_)
    if (o.stream == s && !o.pending && o.columns == cols && o.first == first && o.end == end) {
      o.done = std::move(ov);
      o.ready = true;
    }
}

// True when the loop ends within the first headFrames frames; a head of 0 frames gives false.
bool samplerLoopInHead(std::int64_t headFrames, double loopEndFrame) {
  return headFrames > 0 && loopEndFrame >= 0.0 && loopEndFrame <= static_cast<double>(headFrames);
}

// Resolves zone and layer settings to the mode that plays: 0 for no loop, otherwise 1, 2 or the
// layer's own value. A negative zoneLoopMode defers to the layer. A streamed zone whose loop ends
// outside the head can only get 0 or 1.
int samplerEffectiveLoopMode(int zoneLoopMode, int zoneLoopStart, int zoneLoopEnd, bool zoneOneShot, bool zoneReverse,
                             bool streamed, std::int64_t streamFrames, int paramLoopMode, bool reverse, bool oneShotMode,
                             bool drumMode, std::int64_t headFrames, double loopEndFrame) {
  if (zoneReverse) return 0;
  if (streamed && !samplerLoopInHead(headFrames, loopEndFrame)) {
    if (oneShotMode || reverse || zoneOneShot || drumMode) return 0;
    // The loop must lie inside the file: 100 to 5000 gives 1 in a stream of 5000 frames but 0 in
    // one of 4800.
    if (zoneLoopMode == 1)
      return 0 <= zoneLoopStart && zoneLoopStart < zoneLoopEnd && zoneLoopEnd <= streamFrames ? 1 : 0;
    return zoneLoopMode < 0 && paramLoopMode == 1 ? 1 : 0;
  }
  if (oneShotMode || drumMode || zoneOneShot) return 0;
  // With the layer reversed, the zone's own loop mode is not consulted.
  if (reverse) return paramLoopMode == 1 ? 1 : 0;
  if (zoneLoopMode == 0 || zoneLoopMode == 1) return zoneLoopMode;
  if (zoneLoopMode >= 2) return 2;
  return paramLoopMode;
}

// ---- the playing state the editor draws ----

const SnapshotCell<SamplerPlayState>& PolySamplerLayer::playState() const { return playOut_->cell; }

namespace {
// Set while the editor publishes for a stopped layer: the settings the
// parameter mirror writes on the audio thread (which may wake at any
// moment) are then not read; the last published ones stand.
thread_local bool tEditorPublishes = false;
} // namespace

// Publishes only when the pass counter stood still since the previous call. If it moved from 41 to
// 42, this call just notes 42, and the next one publishes if it still reads 42.
void PolySamplerLayer::publishPlayStateIdle() {
  const std::uint32_t passes = playPasses_.load(std::memory_order_relaxed);
  if (passes != idleSeenPlayPasses_) {
    idleSeenPlayPasses_ = passes;
    return;
  }
  // Gives up at once instead of waiting, since whoever holds busy may be changing the lanes.
  if (busy.exchange(1, std::memory_order_acquire) != 0) return;
  tEditorPublishes = true;
  publishPlayState_();
  tEditorPublishes = false;
  busy.store(0, std::memory_order_release);
}

// Copies the lanes and gate inputs into the scratch record and publishes it whole. Without
// watchers it costs one atomic load.
void PolySamplerLayer::publishPlayState_() {
  if (playStateWatchers_.load(std::memory_order_relaxed) <= 0) return;
  SamplerPlayState& st = playOut_->scratch;
  int grains = 0;
  for (int i = 0; i < kLanes; ++i) {
    const Lane& l = lanes_[static_cast<std::size_t>(i)];
    SamplerLaneShown& out = st.lanes[static_cast<std::size_t>(i)];
    // Reset first, so a lane that is skipped below shows as inactive and not with its previous
    // values.
    out = SamplerLaneShown{};
    if (!l.active.load(std::memory_order_relaxed)) continue;
    // Grains are gathered before the start delay test, so they are shown even while the lane
    // itself is not. Those beyond kGrains are dropped.
    for (const Lane::Grain& gr : l.grains)
      if (gr.active.load(std::memory_order_relaxed) && grains < SamplerPlayState::kGrains)
        st.grains[static_cast<std::size_t>(grains++)] = SamplerGrainShown{gr.position, gr.phase, gr.spread};
    // A lane still waiting out its start delay has no position to draw.
    if (l.pos < 0.0) continue;
    out.active = 1;
    out.zone = l.zoneIndex;
    out.pos = l.pos;
    out.looping = l.visLooping.load(std::memory_order_relaxed);
    out.loopStart = l.visLoopStart.load(std::memory_order_relaxed);
    out.loopEnd = l.visLoopEnd.load(std::memory_order_relaxed);
    out.reverse = l.dir < 0 ? 1 : 0;
    out.domain = l.streamed ? l.streamFrames : l.visFrames.load(std::memory_order_relaxed);
  }
  // Entries past this count may be left over from earlier publishes and must not be read.
  st.grainCount = grains;
  st.lastPlayedZone = lastPlayedZone_.load(std::memory_order_relaxed);
  SamplerGateInputs& g = st.gate;
  g.masks = SlotMasks{artRequireMask_, artExcludeMask_, slotIncludeMask, slotExcludeMask};
  g.switchKey = switchKey_;
  g.switchMasks = switchMasks_;
  g.switchDefaults = slotDefaultSwitch;
  for (int c = 0; c < kControllers; ++c)
    g.cc[static_cast<std::size_t>(c)] = ccValue[static_cast<std::size_t>(c)].load(std::memory_order_relaxed);
  if (tEditorPublishes) {
    // The scratch record still holds the audio thread's last settings.
    playOut_->cell.publish(st);
    return;
  }
  g.section = section;
  g.articulation = articulation;
  g.keyExt = keyExt;
  st.start = start;
  st.end = end;
  st.attackMs = followAttackMs;
  st.decayMs = followDecayMs;
  st.sustain = followSustain;
  st.releaseMs = followReleaseMs;
  st.filterType = filterType;
  st.cutoffHz = cutoffHz;
  st.resonance = resonance;
  playOut_->cell.publish(st);
}

} // namespace vxnode
