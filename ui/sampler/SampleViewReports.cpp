// The sample view's developer reports: its streamed-overview and playhead
// bookkeeping, and its slicing state.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/Corvalith.h"
#include "ui/sampler/VXSamplerDisplay.h"

using iplug::igraphics::IRECT;

// Both methods build one line of text from the view's members and from what the host or plug-in
// returns, and still return text when that pointer is null. DevReport measures the shown zone's
// minimum and maximum bins, then appends playhead figures, a lane flag and a few sample bins.
// DevSliceReport is not a pure read: it first corrects the zoom and scroll members, then derives
// the visible frame range from them and lists the slices.
std::string VXSamplerDisplay::DevReport() {
  const int zi = shownZoneIndex;
  std::vector<float> mins, maxs;
  std::int64_t total = 0, first = 0, end = 0;
  const bool ready = zi >= 0 && host && host->overview(zi, mins, maxs, total, first, end);
  int dolu = 0, son = -1;
  float tepe = 0.0f;
  const std::size_t both = std::min(mins.size(), maxs.size());
  for (std::size_t i = 0; i < both; ++i) {
    // A bin counts when its spread exceeds 0.001: -0.2 to 0.3 counts, 0.5 to 0.5 does not, though
    // it still raises the peak below. The last counted index stays in son, or -1 if there is none.
    if (maxs[i] - mins[i] > 0.001f) {
      ++dolu;
      son = static_cast<int>(i);
    }
    tepe = std::max({tepe, std::fabs(mins[i]), std::fabs(maxs[i])});
  }
  // Without a ready overview the range prints as 0-0, whatever the call left in these two.
  if (!ready) first = end = 0;
  char head[320];
  std::snprintf(head, sizeof(head),
                "SAMPOV zi=%d streamed=%d total=%lld ovOk=%d pending=%d draws=%ld ready=%d bins=%d dolu=%d son=%d "
                "tepe=%.4f aralik=%lld-%lld zoom=%.3f bas=%.4f worker=%d since=%lld vg=%.3f wrend=%ld",
                zi, shownStreamed ? 1 : 0, static_cast<long long>(shownFrames), shownOverviewReady ? 1 : 0,
                awaitingOverview ? 1 : 0, static_cast<long>(drawCount), ready ? 1 : 0,
                ready ? static_cast<int>(mins.size()) : 0, dolu, son, static_cast<double>(tepe),
                static_cast<long long>(first), static_cast<long long>(end), static_cast<double>(zoom),
                static_cast<double>(scroll), host && host->streamWorker() ? 1 : 0, static_cast<long long>(awaitingSinceMs),
                static_cast<double>(viewGain), static_cast<long>(waveRenders));
  std::string out = head;
  char part[64];
  std::snprintf(part, sizeof(part), " pbf=%lld pbx=%.1f", static_cast<long long>(playerFrame), static_cast<double>(playerX));
  out += part;
  bool lane = false;
  // Stops at the first active lane; with no host the flag stays 0.
  for (int i = 0; host && i < vxsview::kLanes && !lane; ++i) {
    vxsview::LaneView l;
    lane = host->lane(i, l) && l.active;
  }
  std::snprintf(part, sizeof(part), " lstop=%ld lane=%d cur=%d", static_cast<long>(playheadStops), lane ? 1 : 0,
                dirtyFrameDrewPlayhead);
  out += part;
  for (int k : {10, 30, 50, 100, 200, 400, 800}) {
    // The indices ascend, so the first one out of range ends the list: 100 bins print b10, b30 and
    // b50.
    if (!ready || k >= static_cast<int>(maxs.size())) break;
    char item[48];
    std::snprintf(item, sizeof(item), " b%d=%.4f/%.4f", k, static_cast<double>(mins[static_cast<std::size_t>(k)]),
                  static_cast<double>(maxs[static_cast<std::size_t>(k)]));
    out += item;
  }
  return out;
}

std::string VXSamplerDisplay::DevSliceReport() {
  const vxsview::BlockPtr src = plug ? plug->sampler().sliceSource() : nullptr;
  const int N = src ? src->frames() : 0;
  // The negated test also catches NaN, which a plain "zoom < 1" would let through to the divisions
  // below.
  if (!(zoom >= 1.0f)) zoom = 1.0f;
  // The furthest scroll still leaves a full window: zoom 4 allows up to 0.75, zoom 1 only 0.
  scroll = std::clamp(scroll, 0.0f, std::max(1.0f - 1.0f / zoom, 0.0f));
  const int s = N > 0 ? static_cast<int>(static_cast<double>(N) * scroll) : 0;
  const int M = std::max(N, 1);
  // With 1000 frames, zoom 4 and scroll 0.75 the view is 750 to 1000. With no source M is 1, so it
  // prints 0 to 1 while N prints 0.
  const int w = std::max(1, static_cast<int>(static_cast<double>(M) / zoom));
  const int e = std::min(s + w, M);
  const IRECT& r = mRECT;
  char head[256];
  std::snprintf(head, sizeof(head), "SLICEREP rect %.1f %.1f %.1f %.1f\tview %d %d\tN %d\thover %d %d\tmode %d\tslices ",
                static_cast<double>(r.L), static_cast<double>(r.T), static_cast<double>(r.R), static_cast<double>(r.B), s, e,
                N, hoverEdgeSlice, hoverEdgeSide, plug && normParam_(1122) > 0.5 ? 1 : 0);
  std::string out = head;
  const std::vector<vxnode::SliceRange> slices = plug ? plug->sliceSnapshot() : std::vector<vxnode::SliceRange>{};
  // A lone dash stands for no slices; otherwise pairs follow, as in 0-99,100-199.
  if (slices.empty()) return out + "-";
  for (std::size_t i = 0; i < slices.size(); ++i)
    out.append(i ? "," : "").append(std::to_string(slices[i].first)).append("-").append(std::to_string(slices[i].second));
  return out;
}
