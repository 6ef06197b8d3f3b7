// Developer reports of the SAMPLER page's playback controls and zone
// inspector: what they show and how they are laid out.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "ui/sampler/SampleViewHost.h"
#include "ui/sampler/SamplerWidgets.h"
#include "ui/sampler/VXSamplerDisplay.h"
#include "ui/sampler/ZoneMatrix.h"

using namespace iplug::igraphics;

namespace {

constexpr int kParamPlayMode = 1121;
constexpr int kPlayModes = 6;
// Indexed by the value of parameter 1121, so the order must match the items of that parameter's
// drop-down in BuildListsAndFrames: value 2 is One-Shot in both.
const char* const kModeLabels[kPlayModes] = {"Off", "Loop", "One-Shot", "Reverse", "Loop Rev", "Loop F-R"};

const char* RoleName(int role) { return role <= 0 ? "M" : role == 1 ? "Chops" : "Modes"; }

} // namespace

// Writes one line of state, plus the segment rectangles for kind 2 and above. Without an
// instrument it still reports, with en, lit and pm at 0 and kind, slice and frame at -1.
std::string VXSmpPlayCtl::DevReport() {
  auto* plug = dynamic_cast<Corvalith*>(GetDelegate());
  const IRECT& full = GetRECT();
  // A label takes a strip off the top: with top 100 and label height 12 the reported rectangle
  // starts at 112. The segments below use the full rectangle instead.
  const IRECT r = labelHeight > 0.0f ? IRECT(full.L, full.T + labelHeight, full.R, full.B) : full;
  int en = 0, lit = 0, pbKind = -1, slice = -1, pm = 0;
  long long frame = -1;
  if (plug) {
    pbKind = plug->smpPbKind();
    slice = plug->smpPbSlice();
    frame = plug->smpPbFrame();
    // Kinds 0 and 1 ask about playback kinds 1 and 2, hence the offset of one here and in the lit
    // test. The mode selector counts as enabled whenever there is an instrument, and is never lit.
    en = kind >= 2 ? 1 : plug->smpPbCan(kind == 0 ? 1 : 2) ? 1 : 0;
    lit = kind < 2 && pbKind == kind + 1 ? 1 : 0;
    // Clamped because it is compared with positions in kModeLabels, which run from 0 to 5.
    pm = std::clamp(static_cast<int>(plug->GetParam(kParamPlayMode)->Value()), 0, kPlayModes - 1);
  }
  const IGraphics* g = GetUI();
  // The cast is there because the lookup is not const; the display is only read. If it is missing,
  // sel is reported as -2.
  const auto* view = g ? dynamic_cast<const VXSamplerDisplay*>(const_cast<IGraphics*>(g)->GetControlWithTag(VXSamplerDisplay::kTag)) : nullptr;
  char line[240];
  std::snprintf(line, sizeof(line),
                "SMPPB role=%s rect=%.1f,%.1f,%.1f,%.1f hidden=%d en=%d lit=%d kind=%d slice=%d sel=%d frame=%lld pm=%d draws=%ld",
                RoleName(kind), static_cast<double>(r.L), static_cast<double>(r.T), static_cast<double>(r.R),
                static_cast<double>(r.B), IsHidden() ? 1 : 0, en, lit, pbKind, slice, view ? view->selectedSlice : -2, frame,
                pm, draws);
  std::string out = line;
  if (kind >= 2) {
    out += " segs=";
    const float W = full.W();
    for (int k = 0; k < kPlayModes; ++k) {
      // Equal shares with 1.5 taken off each side of an inner border and nothing at the outer
      // ends. With left 0 and width 600 the first segment is 0 to 98.5, the second 101.5 to 198.5
      // and the last 501.5 to 600.
      const float l = full.L + static_cast<float>(k) * W / kPlayModes + (k > 0 ? 1.5f : 0.0f);
      const float rr = full.L + static_cast<float>(k + 1) * W / kPlayModes - (k < kPlayModes - 1 ? 1.5f : 0.0f);
      std::snprintf(line, sizeof(line), "%s%s@%.1f,%.1f,%.1f,%.1f@%d", k ? "|" : "", kModeLabels[k], static_cast<double>(l),
                    static_cast<double>(full.T), static_cast<double>(rr), static_cast<double>(full.B), k == pm ? 1 : 0);
      out += line;
    }
  }
  return out;
}

std::string VXSmpPlayCtl::DevLabelReport() const {
  // No label height or no text gives an empty string. Otherwise the label strip and the pill below
  // it share the edge at top plus labelHeight.
  if (!(labelHeight > 0.0f) || labelText.empty()) return {};
  const IRECT& r = GetRECT();
  char line[200];
  std::snprintf(line, sizeof(line), "SMPPBLBL role=%s lbl=%s %.1f,%.1f,%.1f,%.1f pill=%.1f,%.1f,%.1f,%.1f",
                kind == 0 ? "M" : "Chops", labelText.c_str(), static_cast<double>(r.L), static_cast<double>(r.T),
                static_cast<double>(r.R), static_cast<double>(r.T + labelHeight), static_cast<double>(r.L),
                static_cast<double>(r.T + labelHeight), static_cast<double>(r.R), static_cast<double>(r.B));
  return line;
}

std::string VXZoneInspector::DevReport() {
  auto* plug = dynamic_cast<Corvalith*>(GetDelegate());
  std::unique_ptr<vxsview::Host> host = plug ? vxsview::makeHost(*plug) : nullptr;
  // Reused between calls on a thread to save allocations. It is cleared before returning, so zone
  // copies do not linger while the capacity stays.
  thread_local std::vector<vxsview::Zone> zones;
  // False while loading or when no snapshot could be taken; the zones may not be read then.
  const bool copied = host && !host->loading() && host->snapshotZones(zones);
  int zone = -1;
  // The matrix's index counts only if its generation is still current, it lies within the snapshot
  // and the zone passes the gate; otherwise -1 is reported. The copied and size tests must stay
  // ahead of the gate test, which indexes the vector.
  if (matrix && host && matrix->activeGen_ == host->zoneGeneration() && matrix->activeZone_ >= 0 && copied &&
      matrix->activeZone_ < static_cast<int>(zones.size()) &&
      host->passesGate(zones[static_cast<std::size_t>(matrix->activeZone_)], host->artBits(zones)))
    zone = matrix->activeZone_;
  const IRECT& r = GetRECT();
  std::string out;
  char line[200];
  std::snprintf(line, sizeof(line), "ZINSP zone=%d cells=%d\n", zone, kCells);
  out += line;
  // The cells share equally what is left to the right of the title.
  const float x0 = r.L + kTitleW, w = (r.R - x0) / kCells;
  for (int i = 0; i < kCells; ++i) {
    std::snprintf(line, sizeof(line), "ZCELL %d %d %.1f %.1f %.1f %.1f\n", i, i, static_cast<double>(x0 + w * i),
                  static_cast<double>(r.T + 1.0f), static_cast<double>(x0 + w * (i + 1)), static_cast<double>(r.B - 1.0f));
    out += line;
  }
  const bool valid = copied && zone >= 0 && zone < static_cast<int>(zones.size());
  if (valid) {
    const vxsview::Zone& z = zones[static_cast<std::size_t>(zone)];
    std::snprintf(line, sizeof(line),
                  "ZPAD key=%d-%d atk=%.2f dec=%.2f sus=%.3f rel=%.2f rev=%d one=%d fmode=%d fcut=%.1f fres=%.3f choke=%d "
                  "offby=%d edited=%d\n",
                  z.keyLo, z.keyHi, static_cast<double>(z.attackMs), static_cast<double>(z.decayMs),
                  static_cast<double>(z.sustain), static_cast<double>(z.releaseMs), z.reverse, z.oneShot, z.filterType,
                  static_cast<double>(z.cutoffHz), static_cast<double>(z.resonance), z.chokeGroup, z.offBy, z.hasPadSound);
    out += line;
  }
  const IRECT kb = KeyBButton();
  // Testing valid first keeps a zone of -1 from being used as an index. The button is enabled only
  // for a zone with an empty source path, and only if keybCtx_ agrees.
  const bool en = valid && zones[static_cast<std::size_t>(zone)].sourcePath.empty() && keybCtx_();
  std::snprintf(line, sizeof(line), "ZKEYB %.1f %.1f %.1f %.1f en=%d\n", static_cast<double>(kb.L), static_cast<double>(kb.T),
                static_cast<double>(kb.R), static_cast<double>(kb.B), en ? 1 : 0);
  out += line;
  zones.clear();
  return out;
}
