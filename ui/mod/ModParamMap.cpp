/*
 * Translates between parameter indices, modulation ids, labels and display colours. Two lookup
 * arrays, parameter to destination and back, are filled from kParamDests on first use, so later
 * lookups are plain array reads. The search for the shape that modulates a set of parameters goes
 * through the forward array and compares destination ids. The remaining functions read tables and
 * answer an id outside them with a fallback or with the nearest end.
 */
#include "ui/mod/ModParamMap.h"

#include <algorithm>
#include <array>

#include "engine/core/ModIds.h"
#include "engine/mod/ModMatrix.h"

using iplug::igraphics::IColor;

namespace vxmoddrag {

namespace {

constexpr int kDestIds = vxnode::kNumModDests;
constexpr int kLastSource = vxnode::kNumModSources - 1;

// The destinations whose parameter the editor's analysis may look up; the
// inverse stays silent elsewhere so that analysis skips the routes there.
constexpr std::pair<int, int> kInverseRanges[] = {{2, 5},   {11, 17},   {32, 49},   {54, 65},
                                                  {69, 76}, {78, 82}, {696, 699}, {708, 788}};

// Both ends count: 5 lies inside {2, 5}, while 6 falls between two ranges and gives false.
bool InInverseRange(int dest) {
  for (const auto& [lo, hi] : kInverseRanges)
    if (dest >= lo && dest <= hi) return true;
  return false;
}

// Shape index of the LFO and envelope sources, -1 for the others.
int ShapeIndexOf(int source) {
  // The position in the array is the shape index, so the order matters and is not numeric: source
  // 9 gives 2, and source 11 gives 8 + 0 = 8.
  constexpr int kLfos[8] = {1, 2, 9, 10, 52, 53, 54, 55};
  constexpr int kEnvs[6] = {11, 3, 4, 37, 38, 39};
  for (int i = 0; i < 8; ++i)
    if (kLfos[i] == source) return i;
  for (int i = 0; i < 6; ++i)
    if (kEnvs[i] == source) return 8 + i;
  return -1;
}

} // namespace

std::uint16_t paramToModDest(int paramIdx) {
  // Entries start at 0, the answer for a parameter without a destination. The fill has no range
  // check, so the array size must stay above the largest param in kParamDests.
  static const std::array<std::uint16_t, 1532> byParam = [] {
    std::array<std::uint16_t, 1532> a{};
    for (const ParamDest& e : kParamDests) a[static_cast<std::size_t>(e.param)] = e.dest;
    return a;
  }();
  return paramIdx >= 0 && paramIdx < static_cast<int>(byParam.size()) ? byParam[static_cast<std::size_t>(paramIdx)] : 0;
}

int modDestToParam(int dest) {
  // A destination outside the ranges keeps -1 even if kParamDests maps it. If two entries share a
  // destination, the later one wins.
  static const std::array<std::int16_t, kDestIds> inverse = [] {
    std::array<std::int16_t, kDestIds> a{};
    a.fill(-1);
    for (const ParamDest& e : kParamDests)
      if (InInverseRange(e.dest)) a[e.dest] = e.param;
    return a;
  }();
  return dest > 0 && dest < kDestIds ? inverse[static_cast<std::size_t>(dest)] : -1;
}

const char* srcLabelById(std::uint8_t source) {
  static constexpr const char* kLabels[kLastSource + 1] = {
      nullptr,      "LFO 1",       "LFO 2",       "ENV 2",       "ENV 3",       "Vel",         "Key",
      "AT",         "ModW",        "LFO 3",       "LFO 4",       "ENV 1",       "Macro 1",     "Macro 2",
      "Macro 3",    "Macro 4",     "PB",          "Expr",        "XY-X",        "XY-Y",        nullptr,
      nullptr,      nullptr,       nullptr,       nullptr,       nullptr,       nullptr,       nullptr,
      nullptr,      nullptr,       nullptr,       nullptr,       nullptr,       nullptr,       nullptr,
      nullptr,      nullptr,       "ENV 4",       "ENV 5",       "ENV 6",       nullptr,       nullptr,
      nullptr,      nullptr,       nullptr,       nullptr,       nullptr,       nullptr,       nullptr,
      nullptr,      nullptr,       nullptr,       "LFO 5",       "LFO 6",       "LFO 7",       "LFO 8",
      "Oct Note",   "Stereo",      "XMorph A",    "XMorph B",    "XMorph 2 A",  "XMorph 2 B",  "Arp 1 Mod 1",
      "Arp 1 Mod 2", "Arp 1 Mod 3", "Arp 1 Mod 4", "Arp 2 Mod 1", "Arp 2 Mod 2", "Arp 2 Mod 3", "Arp 2 Mod 4"};
  // Null entries inside the table and ids past its end both read "Mod".
  const char* label = source <= kLastSource ? kLabels[source] : nullptr;
  return label ? label : "Mod";
}

int incomingModShapeIdx(const std::vector<vxnode::ModSlot>& routes, const int* params, int count,
                        std::uint8_t& source) {
  if (routes.empty() || count <= 0 || !params) return -1;
  for (const vxnode::ModSlot& r : routes) {
    // Skipping destination 0 matters for the match below: paramToModDest answers 0 for a parameter
    // that cannot be modulated, so such a route would match it.
    if (r.source == 0 || r.dest == 0 || r.depth == 0.0f) continue;
    const int shape = ShapeIndexOf(r.source);
    if (shape < 0) continue;
    for (int i = 0; i < count; ++i) {
      if (params[i] < 0 || paramToModDest(params[i]) != r.dest) continue;
      // The order of the routes decides, not the order of the parameters. source is written only
      // here, so the caller's value survives a result of -1.
      source = r.source;
      return shape;
    }
  }
  return -1;
}

} // namespace vxmoddrag

const char* vxModSrcLongLabel(int source) {
  return vxnode::modSourceLabel(std::clamp(source, 0, vxnode::kNumModSources - 1));
}

const char* vxModSrcLabel(int source) {
  return vxnode::modSourceShortLabel(std::clamp(source, 0, vxnode::kNumModSources - 1));
}

const char* vxModDstLabel(int dest) { return vxnode::modDestShortLabel(std::clamp(dest, 0, vxnode::kNumModDests - 1)); }

IColor vxModSrcColor(int source) {
  static constexpr IColor kGrey(255, 200, 200, 220);
  static constexpr std::uint32_t kRgb[vxnode::kNumModSources] = {
      0x000000, 0x78dcff, 0xdc64ff, 0xdca03c, 0xff7850, 0xdce6e6, 0xc8c8ff, 0xb4dcdc, 0xf0dc78, 0xa0fac8,
      0xffc85a, 0x6ee6c8, 0x64b4ff, 0x82c8f0, 0xa0dce6, 0x64f0dc, 0xfab4c8, 0xc8f0dc, 0xc8c8dc, 0xc8c8dc,
      0x6effc8, 0x96e6b4, 0xb4e6a0, 0xff78b4, 0x64ffc8, 0xf0b464, 0xf0a082, 0xf08caa, 0xf082dc, 0xdc6edc,
      0xdcdcc8, 0xc8dcc8, 0x78c8f0, 0x82c8ff, 0xb4a0ff, 0x82e6c8, 0xf0c86e, 0xc88c50, 0xdca064, 0xf0b478,
      0xc8c8dc, 0xc8c8dc, 0xc8c8dc, 0xc8c8dc, 0xc8c8dc, 0xc8c8dc, 0xc8c8dc, 0xc8c8dc, 0xc8c8dc, 0xc8c8dc,
      0xc8c8dc, 0xc8c8dc, 0x8cc8ff, 0xc878ff, 0x78ffaa, 0xff9696, 0xb4f0a0, 0x96dcff, 0xffaf5a, 0x78c8ff,
      0xff8c78, 0x96a0ff, 0xd6dce4, 0xbec6d2, 0xa6b0c0, 0x8e9aae, 0xc8dcf0, 0xb0c8e4, 0x98b4d8, 0x80a0cc};
  // Tested before the table is read, so the table's first entry only keeps the indices aligned
  // with the source ids.
  if (source == 0) return IColor(0, 0, 0, 0);
  if (source < 0 || source >= vxnode::kNumModSources) return kGrey;
  return IColor::FromRGB(kRgb[source]);
}
