// The sample view's pictures: the loading card, the normal view of one zone
// with its play range, loop and markers, the slice and live chop views, the
// grain cloud, the playheads and the overlays; and the column peaks, view
// gain and cached waveform they share.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/sampler/VXSamplerDisplay.h"
#include "ui/widgets/VXWidgetBase.h"
#include "framework/platform/UiClock.h"

using namespace iplug::igraphics;
using vxsview::BlockPtr;
using vxsview::Zone;

namespace {

constexpr const char* kFont = "Roboto-Regular";
constexpr int kParamSliceMode = 1122;
constexpr int kParamDrumMode = 202;
constexpr int kParamReverse = 514;
constexpr int kParamGranularOsc = 1119;
constexpr int kMaxGrains = 128;
constexpr float kNotDrawn = std::numeric_limits<float>::quiet_NaN();

const IColor kBg(255, 10, 10, 14), kBorder(255, 60, 60, 80), kCentre(90, 80, 130, 200);
const IColor kGlow(90, 60, 200, 255), kBody(160, 120, 230, 255), kCore(220, 245, 255, 255);
const IColor kLoopFill(150, 130, 200, 255), kXfade(80, 100, 220, 200);
const IColor kStartInk(255, 110, 240, 130), kEndInk(255, 240, 130, 110), kLoopInk(255, 130, 200, 255);
const IColor kChip(220, 12, 14, 18);
const IColor kPlayhead(255, 255, 230, 110);
const IColor kPlayerWide(80, 90, 230, 140), kPlayerThin(255, 120, 245, 165);
const IColor kHintFill(215, 20, 22, 30), kHintLine(255, 255, 200, 110), kHintText(255, 255, 225, 170);

IColor Alpha(IColor c, int a) {
  c.A = a;
  return c;
}

std::int64_t NowMs() {
  return vxplatform::uiNowMsInt();
}

IColor Background() { return vxskin::through(vxskin::kGroupDisplay, kBg); }
IColor Border() { return vxskin::through(vxskin::kGroupFrame, kBorder); }

void Text(IGraphics& g, const char* s, const IRECT& r, float size, const IColor& c, EAlign a = EAlign::Center,
          EVAlign v = EVAlign::Middle) {
  g.DrawText(IText(size, c, kFont, a, v), s, r);
}

// Keys: FNV-1a over the bytes of what a picture shows.
std::uint64_t Fold(std::uint64_t h, const void* p, std::size_t n) { return CacheKeyBytes(h, p, n); }
template <class T> std::uint64_t Fold(std::uint64_t h, const T& v) { return Fold(h, &v, sizeof(v)); }
std::uint64_t FoldColor(std::uint64_t h, const IColor& c) {
  const std::int32_t v[4] = {c.A, c.R, c.G, c.B};
  return Fold(h, v, sizeof(v));
}
std::uint64_t WaveKeyBase(int kind, const IRECT& r, float gain, const IColor& a, const IColor& b) {
  std::uint64_t h = kCacheKeySeed;
  h = Fold(h, static_cast<std::int32_t>(kind));
  const float rect[4] = {r.L, r.T, r.R, r.B};
  h = Fold(h, rect, sizeof(rect));
  h = Fold(h, gain);
  return FoldColor(FoldColor(h, a), b);
}
std::uint64_t FoldFloats(std::uint64_t h, const std::vector<float>& v) { return Fold(h, v.data(), v.size() * sizeof(float)); }

// The visible frames of n at a zoom and scroll: [from, to).
void Window(int n, float zoom, float scroll, int& from, int& to) {
  from = static_cast<int>(static_cast<double>(n) * scroll);
  const int span = static_cast<int>(static_cast<double>(n) / zoom);
  to = std::min(from + (span >= 2 ? span : 1), n);
}

// The waveform over columns at x = left + i, three times (glow, body, core).
void PaintColumns(IGraphics& g, const IRECT& r, const std::vector<float>& mins, const std::vector<float>& maxs,
                  double fpc, float midY, float h, float gain, bool body) {
  auto y = [&](float v) {
    if (!std::isfinite(v)) v = 0.0f;
    return midY - h * std::clamp(v * gain, -1.0f, 1.0f);
  };
  const std::size_t n = std::min(mins.size(), maxs.size());
  if (fpc < 2.0 && n >= 2) {
    for (int pass = 0; pass < 3; ++pass) {
      const IColor c = pass == 0 ? kGlow : pass == 1 ? kBody : kCore;
      const float w = pass == 0 ? 3.2f : pass == 1 ? 1.8f : 1.2f;
      if (pass == 1 && !body) continue;
      g.PathClear();
      g.PathMoveTo(r.L, y(maxs[0]));
      for (std::size_t i = 1; i < n; ++i) g.PathLineTo(r.L + static_cast<float>(i), y(maxs[i]));
      g.PathStroke(IPattern(c), w);
    }
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const float x = r.L + static_cast<float>(i), top = y(maxs[i]), bot = y(mins[i]);
    if (body) {
      g.FillRect(kGlow, IRECT(x - 1.5f, top - 1.5f, x + 1.5f, bot + 1.5f));
      g.FillRect(kBody, IRECT(x - 0.75f, top - 0.5f, x + 0.75f, bot + 0.5f));
    } else {
      g.FillRect(kGlow, IRECT(x - 1.0f, top - 1.0f, x + 1.0f, bot + 1.0f));
    }
    g.FillRect(kCore, IRECT(x - 0.4f, top, x + 0.4f, bot));
  }
}

// A label's chip steps down past what is already there (the name over the
// view, the zoom readout, the labels drawn before it) and is kept as taken.
void Marker(IGraphics& g, const IRECT& r, float x, const IColor& c, const char* label, float offset,
            std::vector<IRECT>& taken) {
  if (!std::isfinite(x)) return;
  g.DrawLine(Alpha(c, 80), x, r.T, x, r.B, nullptr, 5.0f);
  g.DrawLine(c, x, r.T, x, r.B, nullptr, 3.0f);
  const float w = 6.0f + 6.0f * static_cast<float>(std::strlen(label));
  // The label sits right of its line, or left of it where the view ends, so
  // it never covers the controls beside the view.
  const float left = x + 3.0f + w <= r.R ? x + 3.0f : std::max(r.L, x - 3.0f - w);
  IRECT chip(left, r.T + offset - 1.0f, left + w, r.T + offset + 11.0f);
  for (std::size_t pass = 0; pass <= taken.size(); ++pass) {
    float below = chip.T;
    for (const IRECT& t : taken)
      if (chip.Intersects(t)) below = std::max(below, t.B + 1.0f);
    if (below == chip.T) break;
    chip = IRECT(chip.L, below, chip.R, below + chip.H());
  }
  taken.push_back(chip);
  g.FillRoundRect(kChip, chip, 2.0f);
  g.DrawRoundRect(c, chip, 2.0f);
  Text(g, label, chip, 10.0f, c);
}

// The zoom readout in the view's top right corner, empty when it is not shown.
std::string ZoomReadout(float zoom, bool snap) {
  if (!(zoom > 1.001f || snap)) return {};
  char t[32];
  std::snprintf(t, sizeof(t), "%s%.1fx", snap || zoom <= 1.001f ? "ZC " : "", static_cast<double>(zoom));
  return t;
}
IRECT ZoomReadoutBox(const IRECT& r) { return IRECT(r.R - 60.0f, r.T + 1.0f, r.R - 2.0f, r.T + 12.0f); }
const IText& ZoomReadoutStyle() {
  static const IText style(9.0f, IColor(255, 200, 220, 130), kFont, EAlign::Far, EVAlign::Top);
  return style;
}

} // namespace

// ---- peaks and gain ------------------------------------------------------------------------------------

namespace vxsview {

double reducePeaks(const float* src, int frames, int cols, int from, int to, std::vector<float>& mins,
                   std::vector<float>& maxs) {
  mins.assign(static_cast<std::size_t>(std::max(cols, 0)), 0.0f);
  maxs.assign(static_cast<std::size_t>(std::max(cols, 0)), 0.0f);
  if (!src || frames <= 0 || cols <= 0 || to <= from) return -1.0;
  const double fpc = static_cast<double>(to - from) / cols;
  auto at = [&](long k) { return src[std::clamp<long>(k, 0, frames - 1)]; };
  for (int i = 0; i < cols; ++i) {
    const long a = from + static_cast<long>(i * fpc);
    const long b = std::min<long>(from + static_cast<long>((i + 1) * fpc), to);
    float mn = 1e9f, mx = -1e9f;
    if (b - a >= 2) {
      const long e = std::min<long>(b, frames);
      for (long k = std::max<long>(a, 0); k < e; ++k) {
        mn = std::min(mn, src[k]);
        mx = std::max(mx, src[k]);
      }
    } else {
      const double t = from + (i + 0.5) * fpc;
      const long k = std::clamp<long>(static_cast<long>(std::floor(t)), 0, frames - 1);
      const float u = static_cast<float>(t - std::floor(t));
      const float p0 = at(k - 1), p1 = at(k), p2 = at(k + 1), p3 = at(k + 2);
      const float v = p1 + 0.5f * u * ((p2 - p0) + u * ((2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) + u * (3.0f * (p1 - p2) + p3 - p0)));
      mn = mx = v;
    }
    if (!std::isfinite(mn) || !std::isfinite(mx) || mn > mx) mn = mx = 0.0f;
    mins[static_cast<std::size_t>(i)] = std::clamp(mn, -1.0f, 1.0f);
    maxs[static_cast<std::size_t>(i)] = std::clamp(mx, -1.0f, 1.0f);
  }
  return fpc;
}

float bufferPeak(const float* src, int frames) {
  if (!src || frames <= 0) return 0.0f;
  float p = 0.0f;
  for (int i = 0; i < frames; ++i)
    if (std::isfinite(src[i])) p = std::max(p, std::fabs(src[i]));
  return p;
}

float overviewPeak(const std::vector<float>& mins, const std::vector<float>& maxs) {
  float p = 0.0f;
  for (std::size_t i = 0; i < std::min(mins.size(), maxs.size()); ++i) {
    const float v = std::max(std::fabs(mins[i]), std::fabs(maxs[i]));
    if (std::isfinite(v)) p = std::max(p, v);
  }
  return p;
}

float viewGainFromPeak(float peak) {
  if (!std::isfinite(peak) || peak < 1e-5f) return 1.0f;
  const float g = 0.9f / peak;
  return g < 1.0f ? 1.0f : std::min(g, 16.0f);
}

std::string gainBadgeText(float gain) {
  if (!(gain > 1.19f)) return {};
  char s[24];
  std::snprintf(s, sizeof(s), "view +%.0f dB", 20.0 * std::log10(gain));
  return s;
}

} // namespace vxsview

VXSamplerDisplay::~VXSamplerDisplay() {
  endGestures_();
  if (mJob && mJob->result.valid()) mJob->result.wait();
}

// Takes a finished worker job; each of its parts waits there until a frame
// asks for the key it was made for.
void VXSamplerDisplay::collectJob_() {
  if (!mJob || mJob->result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  mJob->done = mJob->result.get();
  mDone = std::move(mJob);
}

void VXSamplerDisplay::startJob_(const BlockPtr& block, bool columns, int cols, int from, int to, bool peak) {
  auto job = std::make_unique<PeakJob>();
  job->src = block->left.data();
  job->frames = block->frames();
  job->cols = cols;
  job->from = from;
  job->to = to;
  job->serial = host ? host->editSerial() : 0;
  job->columns = columns;
  job->peak = peak;
  job->result = std::async(std::launch::async, [held = block, columns, peak, cols, from, to]() mutable {
    // The worker lets go of the block itself: when the sample was replaced
    // meanwhile, its pages are returned here, not on the editor thread.
    const BlockPtr block = std::move(held);
    PeakJob::Result r;
    if (columns) r.fpc = vxsview::reducePeaks(block->left.data(), block->frames(), cols, from, to, r.mins, r.maxs);
    if (peak) r.peak = vxsview::bufferPeak(block->left.data(), block->frames());
    return r;
  });
  mDone.reset();
  mJob = std::move(job);
}

bool VXSamplerDisplay::rebuildPeaksIfNeeded(const BlockPtr& block, int cols, int from, int to) {
  const float* src = block && !block->left.empty() ? block->left.data() : nullptr;
  const int frames = block ? block->frames() : 0;
  const std::uint64_t serial = host ? host->editSerial() : 0;
  auto keyed = [&](const float* s, int f, int c, int a, int b, std::uint64_t e) {
    return s == src && f == frames && c == cols && a == from && b == to && e == serial;
  };
  collectJob_();
  if (mDone && mDone->columns) {
    mDone->columns = false;
    if (keyed(mDone->src, mDone->frames, mDone->cols, mDone->from, mDone->to, mDone->serial)) {
      peakMins = std::move(mDone->done.mins);
      peakMaxs = std::move(mDone->done.maxs);
      if (mDone->done.fpc > 0.0) framesPerColumn = mDone->done.fpc;
      peaksSrc = src;
      peaksSrcFrames = frames;
      peaksCols = cols;
      peaksFrom = from;
      peaksTo = to;
      peaksSerial = serial;
      ++asyncPeakRebuilds;
    }
  }
  // The peak this frame asked for of this very block, when the cache lacks it.
  const bool peakWanted = src && mPeakWantSrc == src && mPeakWantFrames == frames && mPeakWantSerial == serial &&
                          !(bufPeakSrc == src && bufPeakCount == frames && bufPeakSerial == serial);
  if (keyed(peaksSrc, peaksSrcFrames, peaksCols, peaksFrom, peaksTo, peaksSerial) &&
      static_cast<int>(peakMins.size()) == cols) {
    if (peakWanted && !mJob) startJob_(block, false, 0, 0, 0, true);
    return false;
  }
  if (src && cols > 0 && to - from > kAsyncPeakFrames) {
    // A long range is reduced on a worker holding the block; the old columns show meanwhile.
    if (mJob) return false; // one job at a time; the next frame asks again
    startJob_(block, true, cols, from, to, peakWanted);
    if (static_cast<int>(peakMins.size()) != cols) {
      peakMins.assign(static_cast<std::size_t>(cols), 0.0f);
      peakMaxs.assign(static_cast<std::size_t>(cols), 0.0f);
    }
    return false;
  }
  const double fpc = vxsview::reducePeaks(src, frames, cols, from, to, peakMins, peakMaxs);
  if (fpc > 0.0) framesPerColumn = fpc;
  peaksSrc = src;
  peaksSrcFrames = frames;
  peaksCols = cols;
  peaksFrom = from;
  peaksTo = to;
  peaksSerial = serial;
  ++peakRebuilds;
  if (peakWanted && !mJob) startJob_(block, false, 0, 0, 0, true);
  return true;
}

// The view gain's peak. A long sample's scan runs in the worker job that
// builds its columns (the frame's rebuild starts it); until it arrives the
// previous peak serves, so the editor never scans millions of frames.
float VXSamplerDisplay::bufferPeak_(const BlockPtr& block) {
  const float* src = block && !block->left.empty() ? block->left.data() : nullptr;
  const int frames = block ? block->frames() : 0;
  if (!src || frames <= 0) return 0.0f;
  const std::uint64_t serial = host ? host->editSerial() : 0;
  collectJob_();
  if (mDone && mDone->peak) {
    mDone->peak = false;
    if (mDone->src == src && mDone->frames == frames && mDone->serial == serial) {
      bufPeakValue = mDone->done.peak;
      bufPeakSrc = src;
      bufPeakCount = frames;
      bufPeakSerial = serial;
      ++asyncPeakScans;
    }
  }
  if (src == bufPeakSrc && frames == bufPeakCount && serial == bufPeakSerial) return bufPeakValue;
  if (frames > kAsyncPeakFrames) {
    mPeakWantSrc = src;
    mPeakWantFrames = frames;
    mPeakWantSerial = serial;
    return bufPeakValue;
  }
  bufPeakValue = vxsview::bufferPeak(src, frames);
  bufPeakSrc = src;
  bufPeakCount = frames;
  bufPeakSerial = serial;
  return bufPeakValue;
}

void VXSamplerDisplay::drawWaveCached_(IGraphics& g, const IRECT& r, std::uint64_t key, const std::function<void()>& painter) {
  if (g.BeginCached(waveLayer, r, key)) {
    painter();
    g.EndCached(waveLayer);
    waveLayerKey = key;
    ++waveRenders;
  }
}

void VXSamplerDisplay::drawViewGainBadge_(IGraphics& g, float gain, const IRECT& r) {
  const std::string t = vxsview::gainBadgeText(gain);
  if (t.empty()) return;
  const float w = std::min(5.2f * static_cast<float>(t.size()) + 10.0f, r.W());
  const IRECT b(r.R - w, r.T, r.R, r.B);
  const IColor fill = vxskin::through(vxskin::kGroupDisplay, VXD::surf(IColor(235, 12, 14, 22)));
  g.FillRoundRect(fill, b, 3.0f);
  Text(g, t.c_str(), b, 9.0f, IColor(190, 200, 225, 255));
}

// ---- the frame ----------------------------------------------------------------------------------------

void VXSamplerDisplay::Draw(IGraphics& g) {
  const IRECT& r = mRECT;
  g.FillRect(Background(), r);
  g.DrawRect(Border(), r);
  viewGain = 1.0f;
  if (!host) return;
  if (host->loading()) {
    drawLoadingCard_(g);
    return;
  }
  if (plug && plug->sampler().liveChopActive()) {
    drawLiveChop_(g);
    drawHint_(g);
    return;
  }
  if (plug) {
    BlockPtr src = plug->sampler().sliceSource();
    if (src && src->frames() > 0 && plug->sliceCount() > 0 && normParam_(kParamSliceMode) > 0.5) {
      drawSliceMode_(g);
      drawHint_(g);
      return;
    }
  }
  drawNormal_(g);
}

void VXSamplerDisplay::drawLoadingCard_(IGraphics& g) {
  const IRECT& r = mRECT;
  int done = 0, total = 0;
  host->loadProgress(done, total);
  const float p = total > 0 ? std::clamp(static_cast<float>(done) / static_cast<float>(total), 0.0f, 1.0f) : 0.0f;
  const float w = std::min(0.55f * r.W(), 360.0f);
  const IRECT bar(r.MW() - w / 2.0f, r.MH() - 7.0f, r.MW() + w / 2.0f, r.MH() + 7.0f);
  g.FillRoundRect(IColor(120, 0, 0, 0), bar.GetTranslated(0.0f, 2.0f), 7.0f);
  IPattern track = IPattern::CreateLinearGradient(bar.L, bar.T, bar.L, bar.B);
  track.AddStop(IColor(255, 14, 18, 28), 0.0f).AddStop(IColor(255, 28, 36, 50), 1.0f);
  g.FillRoundRect(track, bar, 7.0f);
  g.DrawRoundRect(IColor(255, 70, 80, 110), bar, 7.0f);
  const IRECT inner(bar.L + 1.0f, bar.T + 1.0f, bar.R - 1.0f, bar.B - 1.0f);
  const std::int64_t now = NowMs();
  auto fill = [&](float a, float b) {
    if (b <= a) return;
    const IRECT f(inner.L + a * inner.W(), inner.T, inner.L + b * inner.W(), inner.B);
    IPattern pat = IPattern::CreateLinearGradient(f.L, f.T, f.R, f.T);
    pat.AddStop(IColor(255, 90, 220, 255), 0.0f).AddStop(IColor(255, 130, 200, 255), 0.5f).AddStop(IColor(255, 200, 150, 255), 1.0f);
    g.FillRoundRect(pat, f, 6.0f);
    const IRECT gloss(f.L, f.T, f.R, f.T + 0.48f * f.H());
    IPattern gp = IPattern::CreateLinearGradient(gloss.L, gloss.T, gloss.L, gloss.B);
    gp.AddStop(IColor(120, 255, 255, 255), 0.0f).AddStop(IColor(0, 255, 255, 255), 1.0f);
    g.FillRoundRect(gp, gloss, 6.0f);
  };
  if (total > 0) {
    if (p > 0.0f) fill(0.0f, p);
  } else {
    const float t = static_cast<float>((now / 12) % 1200) / 1200.0f;
    if (t + 0.28f > 1.0f) fill(0.0f, t + 0.28f - 1.0f);
    else fill(t, t + 0.28f);
  }
  const float b = 0.18f * w;
  const float s = static_cast<float>((now / 4) % 1500) / 1500.0f;
  const float left = bar.L + s * (w + b) - b;
  IPattern sheen = IPattern::CreateLinearGradient(left, bar.T, left + b, bar.T);
  sheen.AddStop(IColor(0, 255, 255, 255), 0.0f).AddStop(IColor(90, 255, 255, 255), 0.5f).AddStop(IColor(0, 255, 255, 255), 1.0f);
  g.PushClip(bar, 7.0f);
  g.FillRect(sheen, IRECT(left, bar.T, left + b, bar.B));
  g.PopClip();
  if (total > 0) {
    char t[48];
    std::snprintf(t, sizeof(t), "%d / %d", done, total);
    Text(g, t, IRECT(r.L, bar.B + 4.0f, r.R, bar.B + 22.0f), 11.0f, vxskin::litText(IColor(255, 200, 210, 230)));
  }
}

void VXSamplerDisplay::drawNormal_(IGraphics& g) {
  const IRECT& r = mRECT;
  const vxsview::ZoneList list = host->zones();
  if (!list) return;
  const std::vector<Zone>& zones = *list;
  if (zones.empty()) {
    awaitingOverview = false;
    awaitingSinceMs = -1;
    drawGranularCloud_(g, -1);
    drawOverlays_(g);
    return;
  }
  if (host->loading()) {
    awaitingOverview = true;
    return;
  }
  const int gen = host->zoneGeneration();
  if (gen != zoneListGenSeen) {
    zoneListGenSeen = gen;
    zonePinned = false;
    shownZone = representativeZone_(zones);
  }
  if (repickZone) {
    repickZone = false;
    shownZone = representativeZone_(zones);
  }
  const int zi = std::clamp(shownZone, 0, static_cast<int>(zones.size()) - 1);
  const Zone& z = zones[static_cast<std::size_t>(zi)];
  if (!z.block || z.block->frames() <= 0) {
    awaitingOverview = false;
    awaitingSinceMs = -1;
    drawGranularCloud_(g, zi);
    drawOverlays_(g);
    return;
  }
  const int n = z.block->frames();
  normalise_();
  int viewFrom = 0, viewTo = 0;
  Window(n, zoom, scroll, viewFrom, viewTo);

  std::int64_t total = 0;
  const bool streamed = host->zoneStreamed(zi, total);
  std::vector<float> ovMin, ovMax;
  std::int64_t ovTotal = 0, ovFirst = 0, ovEnd = 0;
  bool ready = false, asked = true;
  if (streamed) {
    const double s = std::clamp(static_cast<double>(scroll), 0.0, 1.0);
    const double span = std::clamp(1.0 / std::max(static_cast<double>(zoom), 1e-6), 1e-6, 1.0);
    const std::int64_t first = static_cast<std::int64_t>(s * static_cast<double>(total));
    std::int64_t end = static_cast<std::int64_t>((s + span) * static_cast<double>(total));
    if (end <= first) end = first + 1;
    end = std::min(end, total);
    host->requestOverview(zi, std::max(16, static_cast<int>(r.W())), first, end);
    ready = host->overview(zi, ovMin, ovMax, ovTotal, ovFirst, ovEnd) && !ovMin.empty() && ovMin.size() == ovMax.size() &&
            ovTotal > 0 && ovEnd > ovFirst;
    // An overview of another window (the one before a zoom or scroll) is
    // drawn where it lies until the asked one arrives; the view keeps polling
    // for that, or the old one would stay, covering only part of the view.
    asked = ready && ovFirst == first && ovEnd == end && ovTotal == total;
    if (first != awaitFirst_ || end != awaitEnd_) awaitingSinceMs = -1;
    awaitFirst_ = first;
    awaitEnd_ = end;
  }
  awaitingOverview = streamed && !asked;
  if (!awaitingOverview) awaitingSinceMs = -1;
  shownZoneIndex = zi;
  shownFrames = streamed ? total : n;
  shownStreamed = streamed;
  shownOverviewReady = ready;
  ++drawCount;
  dirtyFrame = dirtyPending;
  dirtyPending = false;
  if (dirtyFrame) dirtyFrameDrewPlayhead = 0;
  const double L = streamed ? static_cast<double>(total) : static_cast<double>(n);

  // gain
  float peak = 0.0f;
  if (!streamed) {
    peak = bufferPeak_(z.block);
  } else if (ready && ovFirst == 0 && ovEnd == ovTotal) {
    peak = streamPeakValue = vxsview::overviewPeak(ovMin, ovMax);
    streamPeakZone = zi;
    streamPeakFrames = total;
    streamPeakGen = gen;
  } else if (streamPeakZone == zi && streamPeakFrames == total && streamPeakGen == gen) {
    peak = streamPeakValue;
  } else if (ready) {
    peak = vxsview::overviewPeak(ovMin, ovMax);
  } else {
    peak = bufferPeak_(z.block);
  }
  viewGain = vxsview::viewGainFromPeak(peak);
  const float midY = r.MH(), h = (r.H() - 6.0f) / 2.0f;

  // columns
  if (!ready) {
    if (host->loading()) loaderWasBusy = true;
    else if (loaderWasBusy) {
      peaksSrc = nullptr;
      bufPeakSrc = nullptr;
      loaderWasBusy = false;
    }
    if (streamed)
      rebuildPeaksIfNeeded(z.block, std::max(1, static_cast<int>(static_cast<double>(n) / std::max<double>(total, 1) * r.W())), 0, n);
    else
      rebuildPeaksIfNeeded(z.block, static_cast<int>(r.W()), viewFrom, viewTo);
  }
  const IColor bg = Background(), border = Border();
  std::uint64_t key = WaveKeyBase(0, r, viewGain, bg, border);
  key = Fold(key, static_cast<std::uint8_t>(ready ? 1 : 0));
  if (ready) {
    key = Fold(Fold(Fold(key, ovFirst), ovEnd), ovTotal);
    key = Fold(Fold(key, scroll), zoom);
    key = FoldFloats(FoldFloats(key, ovMin), ovMax);
  } else {
    key = Fold(key, static_cast<std::uint8_t>(framesPerColumn < 2.0 ? 1 : 0));
    key = Fold(FoldFloats(FoldFloats(key, peakMins), peakMaxs), static_cast<std::uint64_t>(peakMins.size()));
  }
  const float gain = viewGain;
  drawWaveCached_(g, r, key, [&] {
    g.FillRect(bg, r);
    g.DrawRect(border, r);
    if (ready) {
      const std::size_t cols = std::min(ovMin.size(), ovMax.size());
      const float x0 = r.L + r.W() * static_cast<float>((static_cast<double>(ovFirst) / ovTotal - scroll) * zoom);
      const float x1 = r.L + r.W() * static_cast<float>((static_cast<double>(ovEnd) / ovTotal - scroll) * zoom);
      auto y = [&](float v) { return midY - h * std::clamp(v * gain, -1.0f, 1.0f); };
      for (std::size_t i = 0; i < cols; ++i) {
        const float l = x0 + (x1 - x0) * static_cast<float>(i) / cols, rr = x0 + (x1 - x0) * static_cast<float>(i + 1) / cols;
        if (rr < r.L || l > r.R) continue;
        const bool finite = std::isfinite(ovMin[i]) && std::isfinite(ovMax[i]);
        const float top = y(finite ? ovMax[i] : 0.0f), bot = y(finite ? ovMin[i] : 0.0f);
        const float half = std::max(0.5f * (rr - l), 0.5f), mid = (l + rr) / 2.0f;
        g.FillRect(kGlow, IRECT(mid - half - 0.5f, top - 1.0f, mid + half + 0.5f, bot + 1.0f));
        g.FillRect(kBody, IRECT(mid - half, top - 0.5f, mid + half, bot + 0.5f));
        g.FillRect(kCore, IRECT(mid - 0.6f * half, top, mid + 0.6f * half, bot));
      }
    } else {
      PaintColumns(g, r, peakMins, peakMaxs, framesPerColumn, midY, h, gain, true);
    }
  });
  g.DrawLine(vxskin::through(vxskin::kGroupFrame, kCentre), r.L, midY, r.R, midY, nullptr, 0.5f);

  // mapping of a position of the zone's length
  const double vf = viewFrom, vt = viewTo;
  auto mapP = [&](double p) -> float {
    if (!std::isfinite(p)) return kNotDrawn;
    if (streamed) return p >= 0.0 && p <= 1.0 ? r.L + static_cast<float>(p) * r.W() : kNotDrawn;
    const double q = (p * n - vf) / std::max(vt - vf, 1.0);
    return q >= 0.0 && q <= 1.0 ? r.L + static_cast<float>(q) * r.W() : kNotDrawn;
  };
  auto mapClamped = [&](double p) -> float {
    if (streamed) return mapP(p);
    const double q = std::clamp((p * n - vf) / std::max(vt - vf, 1.0), 0.0, 1.0);
    return r.L + static_cast<float>(q) * r.W();
  };

  // play region
  const double a = startParam >= 0 ? normParam_(startParam) : 0.0, b = endParam >= 0 ? normParam_(endParam) : 1.0;
  if (!streamed && L > 1.0) {
    regionFrom = z.startFrame >= 0 ? std::min<double>(z.startFrame, L - 1.0) : 0.0;
    regionTo = z.endFrame < 0 ? L : z.endFrame == 0 ? 1.0 : std::min<double>(z.endFrame, L);
    const double span = std::max(regionTo - regionFrom, 1.0);
    playFrom = regionFrom + span * a;
    playTo = regionFrom + span * b;
    if (playFrom > playTo) std::swap(playFrom, playTo);
    if (playFrom == playTo) playTo = std::min(playFrom + 1.0, L);
  } else {
    playFrom = 0.0;
    playTo = L;
  }
  lengthFrames = L;
  regionStreamed = regionStreamedCopy = streamed;

  // loop
  const int pm = playModeParam >= 0 ? static_cast<int>(plainParam_(playModeParam) + 0.5) : -1;
  const bool reverse = playModeParam >= 0 ? (pm == 3 || pm == 4) : normParam_(kParamReverse) > 0.5;
  const bool own = z.loopStart >= 0 && z.loopEnd >= 0;
  // A streamed zone's loop that ends in the part held in memory plays from
  // there as an unstreamed zone's does, ping-pong and crossfade included.
  const double loopEndFrame = own ? z.loopEnd : loopEndParam >= 0 ? L * normParam_(loopEndParam) : -1.0;
  const std::int64_t headFrames = streamed ? std::min<std::int64_t>(n, static_cast<std::int64_t>(L)) : 0;
  const bool loopInHead = streamed && vxnode::samplerLoopInHead(headFrames, loopEndFrame);
  const int mode = vxnode::samplerEffectiveLoopMode(z.loopMode, z.loopStart, z.loopEnd, z.oneShot != 0, z.reverse != 0,
                                                    streamed, static_cast<std::int64_t>(L), effectiveLoopMode_(), reverse,
                                                    pm == 2, normParam_(kParamDrumMode) > 0.5, headFrames, loopEndFrame);
  bool loopShown = false;
  double lp0 = 0.0, lp1 = 0.0;
  if (mode > 0) {
    if (!streamed && L > 1.0) {
      if (own || (loopStartParam >= 0 && loopEndParam >= 0)) {
        const double ls = own ? z.loopStart : L * normParam_(loopStartParam);
        const double le = own ? z.loopEnd : L * normParam_(loopEndParam);
        const double cs = std::clamp(ls, playFrom, playTo), ce = std::clamp(le, playFrom, playTo);
        if (le > playFrom + 1.0 && ls < playTo - 1.0 && std::fabs(ce - cs) >= 2.0) {
          loopShown = true;
          lp0 = cs / L;
          lp1 = ce / L;
        }
      }
    } else if (own) {
      loopShown = true;
      lp0 = z.loopStart / L;
      lp1 = z.loopEnd / L;
    } else if (loopStartParam >= 0 && loopEndParam >= 0) {
      loopShown = true;
      lp0 = normParam_(loopStartParam);
      lp1 = normParam_(loopEndParam);
    }
    lp0 = std::clamp(lp0, 0.0, 1.0);
    lp1 = std::clamp(lp1, 0.0, 1.0);
    if (lp0 > lp1) std::swap(lp0, lp1);
  }
  if (loopShown) {
    const float xl = mapClamped(lp0), xr = mapClamped(lp1);
    if (std::isfinite(xl) && std::isfinite(xr) && xr > xl) {
      g.FillRect(kLoopFill, IRECT(xl, r.T + 1.0f, xr, r.B - 1.0f));
      if (mode == 1 && xfadeParam >= 0 && (!streamed || loopInHead)) {
        double f = normParam_(xfadeParam);
        if (own && z.loopCrossfadeFrames == vxapp::kSamplerNoLoopCrossfade) {
          f = 0.0;
        } else if (own && z.loopCrossfadeFrames > 0) {
          double len = z.loopEnd - z.loopStart;
          if (len < 2.0) len = 1.0;
          f = std::min(z.loopCrossfadeFrames / len, 1.0);
        }
        f = std::clamp(f, 0.0, 1.0);
        if (f > 0.01) {
          const float bw = (xr - xl) * static_cast<float>(f) / 2.0f;
          g.FillRect(kXfade, IRECT(xl, r.T + 1.0f, xl + bw, r.B - 1.0f));
          g.FillRect(kXfade, IRECT(xr - bw, r.T + 1.0f, xr, r.B - 1.0f));
        }
      }
    }
  }

  // markers
  std::vector<IRECT> taken;
  if (keepClear) taken.push_back(keepClear(g));
  if (const std::string zr = ZoomReadout(zoom, zcSnap); !zr.empty()) {
    IRECT box = clearOfName_(g, ZoomReadoutBox(r));
    g.MeasureText(ZoomReadoutStyle(), zr.c_str(), box);
    taken.push_back(box);
  }
  if (!streamed && L > 1.0) {
    Marker(g, r, mapP(std::clamp(playFrom / L, 0.0, 1.0)), kStartInk, "Start", 1.0f, taken);
    Marker(g, r, mapP(std::clamp(playTo / L, 0.0, 1.0)), kEndInk, "End", 1.0f, taken);
  } else {
    if (startParam >= 0) Marker(g, r, mapP(normParam_(startParam)), kStartInk, "Start", 1.0f, taken);
    if (endParam >= 0) Marker(g, r, mapP(normParam_(endParam)), kEndInk, "End", 1.0f, taken);
  }
  if (loopShown) {
    Marker(g, r, mapP(lp0), kLoopInk, "LpSt", 14.0f, taken);
    Marker(g, r, mapP(lp1), kLoopInk, "LpEn", 14.0f, taken);
  }

  drawPlayheads_(g, L, mapP, zi);
  drawGranularCloud_(g, zi);
  drawOverlays_(g);
}

// ---- playheads, grains and overlays -------------------------------------------------------------------

void VXSamplerDisplay::drawPlayheads_(IGraphics& g, double L, const std::function<float(double)>& mapP, int shown) {
  const IRECT& r = mRECT;
  auto folded = [](const vxsview::LaneView& l) {
    double p = l.pos;
    if (l.looping && l.loopStart >= 0 && l.loopStart < l.loopEnd && p >= l.loopEnd)
      p = l.loopStart + std::fmod(p - l.loopStart, static_cast<double>(l.loopEnd - l.loopStart));
    return p;
  };
  int chosen = -1;
  vxsview::LaneView lanes[vxsview::kLanes];
  for (int i = 0; i < vxsview::kLanes; ++i) {
    host->lane(i, lanes[i]);
    if (lanes[i].active && lanes[i].zone == shown) chosen = i;
  }
  if (L >= 2.0) {
    for (int i = vxsview::kLanes - 1; i >= 0; --i) {
      if (chosen >= 0 && i != chosen) continue;
      const vxsview::LaneView& l = lanes[i];
      if (!l.active) continue;
      const double domain = chosen >= 0 ? L : (l.domain >= 2 ? static_cast<double>(l.domain) : L);
      const float x = mapP(folded(l) / domain);
      if (!std::isfinite(x)) continue;
      if (!l.reverse && x - r.L > 1.0f) {
        IPattern veil = IPattern::CreateLinearGradient(r.L, r.T, x, r.T);
        veil.AddStop(IColor(120, 20, 40, 96), 0.0f).AddStop(IColor(205, 30, 58, 132), 1.0f);
        g.FillRect(veil, IRECT(r.L, r.T, x, r.B));
      } else if (l.reverse && r.R - x > 1.0f) {
        IPattern veil = IPattern::CreateLinearGradient(r.R, r.T, x, r.T);
        veil.AddStop(IColor(120, 20, 40, 96), 0.0f).AddStop(IColor(205, 30, 58, 132), 1.0f);
        g.FillRect(veil, IRECT(x, r.T, r.R, r.B));
      }
      if (dirtyFrame) dirtyFrameDrewPlayhead = 1;
      const float far = l.reverse ? std::min(r.R, x + 26.0f) : std::max(r.L, x - 26.0f);
      if (std::fabs(far - x) > 1.0f) {
        IPattern glow = IPattern::CreateLinearGradient(x, r.T, far, r.T);
        glow.AddStop(IColor(90, 255, 230, 110), 0.0f).AddStop(IColor(0, 255, 230, 110), 1.0f);
        g.FillRect(glow, IRECT(std::min(x, far), r.T, std::max(x, far), r.B));
      }
      g.DrawLine(Alpha(kPlayhead, 70), x, r.T, x, r.B, nullptr, 4.2f);
      g.DrawLine(kPlayhead, x, r.T, x, r.B, nullptr, 1.4f);
      break;
    }
  }
  const std::int64_t f = plug && L >= 2.0 ? plug->smpPbFrame() : -1;
  if (f >= 0) {
    playerFrame = f;
    const float x = mapP(static_cast<double>(f) / L);
    playerX = std::isfinite(x) ? x : -1.0f;
    if (std::isfinite(x)) {
      g.DrawLine(kPlayerWide, x, r.T, x, r.B, nullptr, 4.2f);
      g.DrawLine(kPlayerThin, x, r.T, x, r.B, nullptr, 1.6f);
    }
  } else {
    playerFrame = -1;
    playerX = -1.0f;
  }
}

void VXSamplerDisplay::drawGranularCloud_(IGraphics& g, int shown) {
  if (!plug) return;
  const int b = static_cast<int>(plainParam_(kParamGranularOsc));
  if (b < 1) return;
  const IRECT& r = mRECT;
  float pos[kMaxGrains], phase[kMaxGrains], spread[kMaxGrains];
  int n = host->grains(pos, phase, spread, kMaxGrains);
  const bool fromOsc = n == 0;
  if (fromOsc) n = host->oscGrains(std::min(b, 3) - 1, pos, phase, spread, kMaxGrains);
  if (n <= 0) return;
  float r0 = 0.0f, r1 = 1.0f;
  int E = 0;
  bool mapped = false;
  const vxsview::ZoneList gzones = host->zones();
  if (gzones && shown >= 0 && shown < static_cast<int>(gzones->size()) && host->playRegion01(shown, r0, r1)) {
    const Zone& z = (*gzones)[static_cast<std::size_t>(shown)];
    E = z.block ? z.block->frames() : 0;
    mapped = E >= 2;
  }
  int vf = 0, vt = 0;
  if (mapped) {
    normalise_();
    Window(E, zoom, scroll, vf, vt);
  }
  for (int i = 0; i < n; ++i) {
    const float gp = std::clamp(pos[i], 0.0f, 1.0f);
    float x;
    if (mapped) {
      const double v = ((r0 + gp * (r1 - r0)) * E - vf) / std::max(vt - vf, 1);
      if (v < -0.02 || v > 1.02) continue;
      x = r.L + static_cast<float>(std::clamp(v, 0.0, 1.0)) * r.W();
    } else {
      x = r.L + 3.0f + gp * (r.W() - 6.0f);
    }
    const float y = r.MH() + spread[i] * 0.28f * r.H();
    const float e = std::sin(3.14159265f * std::clamp(phase[i], 0.0f, 1.0f));
    const float rad = 2.5f + 6.0f * e;
    g.FillCircle(IColor(static_cast<int>(14 + 24 * e), 150, 215, 255), x, y, 2.2f * rad);
    g.FillCircle(IColor(static_cast<int>(80 + 120 * e), 150, 215, 255), x, y, 0.7f * rad);
  }
  if (fromOsc) {
    char t[32];
    std::snprintf(t, sizeof(t), "OSC %d granular", std::min(b, 3));
    Text(g, t, IRECT(r.L + 6.0f, r.T + 4.0f, r.L + 130.0f, r.T + 18.0f), 9.0f, IColor(200, 150, 215, 255), EAlign::Near, EVAlign::Top);
  }
}

void VXSamplerDisplay::drawSpectrum_(IGraphics& g) {
  float bins[vxsview::kSpectrumBins] = {};
  if (!host->spectrum(bins)) return;
  for (int i = 0; i < vxsview::kSpectrumBins; ++i) {
    const float v = std::clamp(bins[i], 0.0f, 1.0f);
    const float level = std::clamp((20.0f * std::log10(std::max(v, 1e-4f)) + 30.0f + i * 24.0f / 255.0f) / 48.0f, 0.0f, 1.0f);
    fftFast[static_cast<std::size_t>(i)] = std::max(fftFast[static_cast<std::size_t>(i)] - 0.06f, level);
    fftSlow[static_cast<std::size_t>(i)] = std::max(fftSlow[static_cast<std::size_t>(i)] - 0.01f, level);
  }
  const IRECT r = mRECT.GetPadded(-1.0f);
  auto px = [&](int i) { return r.L + r.W() * (0.005f + 0.99f * static_cast<float>(i) / (vxsview::kSpectrumBins - 1)); };
  auto py = [&](float v) { return r.B - r.H() * (0.02f + 0.94f * v); };
  const IColor accent = VXD::accentMain;
  g.PathClear();
  g.PathMoveTo(px(0), r.B);
  for (int i = 0; i < vxsview::kSpectrumBins; ++i) g.PathLineTo(px(i), py(fftFast[static_cast<std::size_t>(i)]));
  g.PathLineTo(px(vxsview::kSpectrumBins - 1), r.B);
  g.PathClose();
  g.PathFill(IPattern(Alpha(accent, 70)));
  g.PathClear();
  for (int i = 0; i < vxsview::kSpectrumBins; ++i) {
    if (i == 0) g.PathMoveTo(px(i), py(fftSlow[0]));
    else g.PathLineTo(px(i), py(fftSlow[static_cast<std::size_t>(i)]));
  }
  g.PathStroke(IPattern(Alpha(accent, 200)), 1.0f);
}

void VXSamplerDisplay::drawHScroll_(IGraphics& g) {
  if (streamedShown_() || zoom <= 1.001f) return;
  const IRECT& r = mRECT;
  const IRECT track(r.L + 2.0f, r.B - 6.0f, r.R - 2.0f, r.B - 1.0f);
  if (track.W() <= 1.0f) return;
  g.FillRoundRect(IColor(150, 35, 40, 52), track, 2.0f);
  const float l = track.L + track.W() * scroll;
  const float w = std::max(track.W() / zoom, 14.0f);
  g.FillRoundRect(IColor(235, 140, 160, 210), IRECT(l, track.T, std::min(l + w, track.R), track.B), 2.0f);
}

IRECT VXSamplerDisplay::clearOfName_(IGraphics& g, const IRECT& box) const {
  const IRECT name = keepClear ? keepClear(g) : IRECT();
  return box.Intersects(name) ? box.GetTranslated(0.0f, name.B + 1.0f - box.T) : box;
}

void VXSamplerDisplay::drawHint_(IGraphics& g) {
  if (!hint[0]) return;
  if (NowMs() >= hintUntilMs) {
    hint[0] = 0;
    return;
  }
  const IRECT& r = mRECT;
  // The card is as wide as the characters, however many bytes each takes.
  const std::size_t chars = [this] {
    std::size_t k = 0;
    for (const char* p = hint; *p; ++p) k += (static_cast<unsigned char>(*p) & 0xC0) != 0x80 ? 1 : 0;
    return k;
  }();
  const float c = std::min(std::max(6.2f * static_cast<float>(chars) + 12.0f, 140.0f), r.W() - 20.0f) / 2.0f;
  const IRECT card(r.MW() - c, r.B - 36.0f, r.MW() + c, r.B - 18.0f);
  g.FillRoundRect(kHintFill, card, 9.0f);
  g.DrawRoundRect(kHintLine, card, 9.0f);
  Text(g, hint, card, 11.0f, kHintText);
}

void VXSamplerDisplay::drawOverlays_(IGraphics& g) {
  const IRECT& r = mRECT;
  if (fftOn) drawSpectrum_(g);
  const IRECT sw(r.L + 4.0f, r.B - 16.0f, r.L + 34.0f, r.B - 2.0f);
  g.FillRoundRect(vxskin::litDisplay(VXD::surf(IColor(235, 12, 14, 22))), sw, 3.0f);
  const IColor ink = fftOn ? IColor(255, 200, 90, 240) : IColor(160, 80, 80, 90);
  g.DrawRoundRect(ink, sw, 3.0f);
  Text(g, "FFT", sw, 9.0f, ink);
  drawViewGainBadge_(g, viewGain, IRECT(r.R - 90.0f, r.B - 16.0f, r.R - 4.0f, r.B - 2.0f));
  if (const std::string t = ZoomReadout(zoom, zcSnap); !t.empty())
    g.DrawText(ZoomReadoutStyle(), t.c_str(), clearOfName_(g, ZoomReadoutBox(r)));
  drawHScroll_(g);
  drawHint_(g);
}

// ---- slice and live chop views ------------------------------------------------------------------------

// The window, columns and gain both views draw a source with.
bool VXSamplerDisplay::sourceWindow_(const BlockPtr& src, int& vf, int& vt) {
  if (!src || src->frames() <= 0) return false;
  const int n = src->frames();
  normalise_();
  Window(n, zoom, scroll, vf, vt);
  // The peak first: a long source's scan joins the column job the rebuild starts.
  viewGain = vxsview::viewGainFromPeak(bufferPeak_(src));
  rebuildPeaksIfNeeded(src, static_cast<int>(mRECT.W()), vf, vt);
  return true;
}

void VXSamplerDisplay::drawSliceMode_(IGraphics& g) {
  const IRECT& r = mRECT;
  BlockPtr src = plug->sampler().sliceSource();
  int vf = 0, vt = 0;
  if (!sourceWindow_(src, vf, vt)) return;
  const int n = src->frames();
  const float midY = r.MH(), h = (r.H() - 6.0f) / 2.0f;
  const IColor bg = Background(), border = Border();
  std::uint64_t key = WaveKeyBase(1, r, viewGain, bg, border);
  key = Fold(key, static_cast<std::uint8_t>(framesPerColumn < 2.0 ? 1 : 0));
  key = Fold(FoldFloats(FoldFloats(key, peakMins), peakMaxs), static_cast<std::uint64_t>(peakMins.size()));
  const float gain = viewGain;
  drawWaveCached_(g, r, key, [&] {
    g.FillRect(bg, r);
    g.DrawRect(border, r);
    PaintColumns(g, r, peakMins, peakMaxs, framesPerColumn, midY, h, gain, true);
  });
  g.DrawLine(kCentre, r.L, midY, r.R, midY, nullptr, 0.5f);
  const double w = std::max(vt - vf, 1);
  auto X = [&](double f) { return r.L + static_cast<float>((f - vf) * r.W() / w); };
  const std::vector<vxnode::SliceRange> slices = plug->sliceSnapshot();
  const int count = static_cast<int>(slices.size());
  const bool dragging = edgeDragActive;
  const int edgeSlice = dragging ? dragEdgeSlice : hoverEdgeSlice, edgeSide = dragging ? dragEdgeSide : hoverEdgeSide;
  if (selectedSlice >= 0 && selectedSlice < count) {
    const auto& s = slices[static_cast<std::size_t>(selectedSlice)];
    const float a = std::max(r.L, X(s.first)), b = std::min(r.R, X(s.second));
    if (b > a) g.FillRect(IColor(46, 120, 230, 255), IRECT(a, r.T + 1.0f, b, r.B - 1.0f));
  }
  auto line = [&](float x, bool highlighted, bool selected) {
    if (x < r.L - 1.0f || x > r.R + 1.0f) return;
    if (highlighted) {
      g.DrawLine(COLOR_WHITE, x, r.T, x, r.B, nullptr, 2.4f);
      g.FillRoundRect(COLOR_WHITE, IRECT(x - 4.0f, r.T + 1.0f, x + 4.0f, r.T + 9.0f), 2.0f);
      g.FillRoundRect(COLOR_WHITE, IRECT(x - 4.0f, r.B - 9.0f, x + 4.0f, r.B - 1.0f), 2.0f);
    } else if (selected) {
      g.DrawLine(IColor(255, 120, 255, 200), x, r.T, x, r.B, nullptr, 2.2f);
    } else {
      g.DrawLine(IColor(220, 255, 150, 90), x, r.T, x, r.B, nullptr, 1.2f);
    }
  };
  for (int i = 0; i < count; ++i) {
    const auto& s = slices[static_cast<std::size_t>(i)];
    line(X(s.first), edgeSlice == i && edgeSide == 0, i == selectedSlice);
    if (i == count - 1) line(X(s.second), edgeSlice == i && edgeSide == 1, false);
  }
  const std::int64_t pf = plug->smpPbFrame();
  if (pf >= 0 && pf <= n) {
    const float x = X(static_cast<double>(pf));
    if (x >= r.L && x <= r.R) {
      g.DrawLine(kPlayerWide, x, r.T, x, r.B, nullptr, 4.2f);
      g.DrawLine(kPlayerThin, x, r.T, x, r.B, nullptr, 1.6f);
    }
  }
  if (selectedSlice >= 0 && selectedSlice < count) {
    char t[16];
    std::snprintf(t, sizeof(t), "#%d", selectedSlice + 1);
    const float a = std::max(X(slices[static_cast<std::size_t>(selectedSlice)].first) + 3.0f, r.L + 2.0f);
    Text(g, t, clearOfName_(g, IRECT(a, r.T + 2.0f, a + 40.0f, r.T + 16.0f)), 11.0f, IColor(255, 230, 255, 255), EAlign::Near,
         EVAlign::Top);
  }
  char cap[128];
  if (sliceDragMoved) std::snprintf(cap, sizeof(cap), "Drop piece #%d on a key\xE2\x80\xA6", draggedSlice + 1);
  else std::snprintf(cap, sizeof(cap), "%d pieces \xE2\x80\x94 click to hear, drag onto a key, drag a line to move it", count);
  Text(g, cap, IRECT(r.L, r.B - 15.0f, r.R - 4.0f, r.B - 2.0f), 10.0f, IColor(220, 180, 220, 235), EAlign::Far);
  const IRECT readout = clearOfName_(g, ZoomReadoutBox(r));
  if (const std::string t = ZoomReadout(zoom, false); !t.empty()) g.DrawText(ZoomReadoutStyle(), t.c_str(), readout);
  const float badgeTop = std::max(r.T + 13.0f, readout.B + 1.0f);
  drawViewGainBadge_(g, viewGain, IRECT(r.R - 90.0f, badgeTop, r.R - 4.0f, badgeTop + 14.0f));
  drawHScroll_(g);
}

void VXSamplerDisplay::drawLiveChop_(IGraphics& g) {
  const IRECT& r = mRECT;
  BlockPtr src;
  src = plug->sampler().liveChopSource();
  int vf = 0, vt = 0;
  if (!sourceWindow_(src, vf, vt)) return;
  const float midY = r.MH(), h = (r.H() - 6.0f) / 2.0f;
  const IColor bg = Background(), border = Border();
  std::uint64_t key = WaveKeyBase(2, r, viewGain, bg, border);
  key = Fold(FoldFloats(FoldFloats(key, peakMins), peakMaxs), static_cast<std::uint64_t>(peakMins.size()));
  const float gain = viewGain;
  drawWaveCached_(g, r, key, [&] {
    g.FillRect(bg, r);
    g.DrawRect(border, r);
    PaintColumns(g, r, peakMins, peakMaxs, 2.0, midY, h, gain, false);
  });
  const double w = std::max(vt - vf, 1);
  auto X = [&](double f) { return r.L + static_cast<float>((f - vf) * r.W() / w); };
  const std::int64_t p = plug->sampler().liveChopPosFrames();
  const float px = p >= 0 ? X(static_cast<double>(p)) : r.L;
  if (p >= 0 && px > r.L) g.FillRect(IColor(60, 255, 190, 90), IRECT(r.L, r.T, std::min(r.R, px), r.B));
  const std::vector<std::int32_t> cuts = plug->sampler().liveChopCuts();
  for (std::int32_t f : cuts) {
    const float x = X(f);
    if (x < r.L - 1.0f || x > r.R + 1.0f) continue;
    g.DrawLine(IColor(255, 255, 190, 90), x, r.T, x, r.B, nullptr, 1.6f);
    g.FillRoundRect(IColor(255, 255, 190, 90), IRECT(x - 3.0f, r.T + 1.0f, x + 3.0f, r.T + 7.0f), 1.5f);
  }
  if (p >= 0 && px >= r.L && px <= r.R) g.DrawLine(COLOR_WHITE, px, r.T, px, r.B, nullptr, 1.8f);
  static const char* const kNotes[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  char tap[32];
  const int note = plug->sampler().liveChopTapNote();
  const int tapKey = plug->sampler().liveChopTapKey();
  if (note >= 0) std::snprintf(tap, sizeof(tap), "note %s%d", kNotes[note % 12], note / 12 - 1);
  else if (tapKey > 0) std::snprintf(tap, sizeof(tap), "key %c", tapKey >= 32 && tapKey <= 126 ? static_cast<char>(tapKey) : '?');
  else std::snprintf(tap, sizeof(tap), "key / MIDI note");
  const int k = static_cast<int>(cuts.size());
  char text[160];
  if (p >= 0)
    std::snprintf(text, sizeof(text), "LIVE CHOP \xE2\x80\x94 click or press %s on the beat \xC2\xB7 %d cut%s \xC2\xB7 right-click to finish", tap,
                  k, k == 1 ? "" : "s");
  else
    std::snprintf(text, sizeof(text), "LIVE CHOP \xE2\x80\x94 stopped: click to play again \xC2\xB7 %d cut%s \xC2\xB7 right-click: Chop at taps", k,
                  k == 1 ? "" : "s");
  const IRECT chip(r.L + 2.0f, r.T + 2.0f, std::min(r.L + 12.0f + 5.4f * static_cast<float>(std::strlen(text)), r.R - 4.0f), r.T + 16.0f);
  g.FillRoundRect(IColor(170, 20, 16, 34), chip, 3.0f);
  Text(g, text, IRECT(r.L + 4.0f, r.T + 2.0f, r.R - 4.0f, r.T + 16.0f), 10.0f, IColor(255, 255, 205, 120), EAlign::Near);
  drawHScroll_(g);
}
