/*
 * Finds the tooltip text, group and title of a parameter, and formats its range. A parameter's
 * name is searched for the keys of a fixed table, and the matching row supplies text and group.
 * vxParamTooltip builds a string from that row directly, while vxTipFor serves entries from a
 * shared store guarded by a mutex. That store fills on the first lookup after vxSetTipNames has
 * installed a name source; before that, lookups return null.
 */
#include "ui/widgets/VXTips.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"

using iplug::igraphics::IColor;

namespace vxtipdetail {

// Row order decides between keys that both occur in a name, so the narrower key goes first: "Sub
// Oct" must stay ahead of "Sub", or its row would never be reached. Unused key slots are null.
const Row kTable[] = {
    // Ahead of "Delay" and "Attack": the onset curve of "Delay Onset Curve" is no delay.
    {{"Onset Curve"}, "How the effect fades in after its onset: left = soft (slow start), centre = straight, right = hard (fast start).",
     kTipEffect},
    {{"Spread", "Sprd"}, "Stereo width of the unison voices.", kTipUnison},
    {{"Pan"}, "Stereo position (left/right) of this source.", kTipSource},
    {{"Level", "N Lvl"}, "Output volume of this source.", kTipSource},
    {{"Pitch"}, "Coarse tuning, in semitones.", kTipSource},
    {{"Fine"}, "Fine tuning, in cents.", kTipSource},
    {{"Keytrack", "KeyTrk", "KT"}, "How much pitch/cutoff follows the played key.", kTipFilter},
    {{"Rnd Ph", "Rnd Phase", "Random", "Rand"}, "Random per-note variation for a wider, less static sound.",
     kTipModulation},
    {{"Phase"}, "Start-phase offset of the waveform.", kTipSource},
    {{"Glide"}, "Portamento \u2014 glide time from the previous note's pitch.", kTipSource},
    {{"Sub Oct"}, "Octave of the sub-oscillator.", kTipSource},
    {{"Sub"}, "Level of a pure sine sub-oscillator, below the main pitch.", kTipSource},
    {{"Vel"}, "How strongly MIDI velocity affects the level.", kTipSource},
    {{"Unison"}, "Number of stacked detuned voices for a thicker sound.", kTipUnison},
    {{"Detune", "Det"}, "Tuning spread between the unison voices.", kTipUnison},
    {{"Blend", "Bln"}, "Center-vs-outer level balance of the unison voices.", kTipUnison},
    {{"Width"}, "Stereo width (Mid/Side): 0 = mono, 1 = normal, 2 = wide.", kTipMix},
    {{"Stereo"}, "Stereo spread amount.", kTipMix},
    {{"Drift"}, "Slow analog-style pitch drift for organic movement.", kTipSource},
    {{"Cut"}, "Filter cutoff frequency.", kTipFilter},
    {{"Res"}, "Filter resonance \u2014 emphasis around the cutoff.", kTipFilter},
    {{"Drv", "Drive"}, "Filter input drive / saturation.", kTipFilter},
    {{"Mix"}, "Dry / wet balance.", kTipEffect},
    {{"Delay", "Dly"}, "Pre-delay before this stage / effect starts.", kTipEnvelope},
    {{"Attack", "Atk"}, "Time to rise from zero to full level.", kTipEnvelope},
    {{"Hold"}, "Time held at full level before the decay begins.", kTipEnvelope},
    {{"Decay", "Dec"}, "Time to fall from the peak down to the sustain level.", kTipEnvelope},
    {{"Sustain", "Sus"}, "Level held for as long as the note is pressed.", kTipEnvelope},
    {{"Release", "Rel"}, "Time to fade out after the note is released.", kTipEnvelope},
    {{"Rate"}, "Speed of the LFO.", kTipLfo},
    {{"Depth"}, "Modulation amount of the LFO.", kTipLfo},
    {{"Smooth"}, "Rounds off sharp LFO edges.", kTipLfo},
    {{"Fade"}, "Fade-in time of the LFO after a note starts.", kTipLfo},
    {{"Color"}, "Tone/brightness of the noise.", kTipSource},
    {{"Macro"}, "Assignable macro control \u2014 route it in the Matrix.", kTipModulation},
    {{"Mstr", "Master", "Vol"}, "Overall output volume.", kTipMaster},
};
// Counted here because the header declares the array without a bound, where sizeof cannot be
// applied.
const int kTableRows = static_cast<int>(sizeof(kTable) / sizeof(kTable[0]));

} // namespace vxtipdetail

// The earliest row wins, not the key that stands first in the name: "Delay Mix" gets the "Mix"
// text because that row precedes "Delay". The result points into the static table and is not to be
// freed.
const vxtipdetail::Row* vxTipRowFor(const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < vxtipdetail::kTableRows; ++i)
    for (const char* key : vxtipdetail::kTable[i].keys)
      if (key && std::strstr(name, key)) return &vxtipdetail::kTable[i];
  return nullptr;
}

std::string vxParamTooltip(const char* name, const std::string& lowShown, const std::string& highShown) {
  const vxtipdetail::Row* row = vxTipRowFor(name);
  return vxTooltipWithRange(row ? row->text : (name ? name : ""), lowShown, highShown);
}

// "Dry / wet balance." with "0 %" and "100 %" becomes "Dry / wet balance.  (0 % to 100 %)". The
// limit counts bytes, so the cut length comes from a UTF-8 helper instead of a plain resize to
// 255.
std::string vxTooltipWithRange(const char* text, const std::string& lowShown, const std::string& highShown) {
  constexpr std::size_t kMaxTooltip = 255;
  std::string tip = text ? text : "";
  if (!lowShown.empty() || !highShown.empty()) tip += "  (" + lowShown + " to " + highShown + ")";
  if (tip.size() > kMaxTooltip) tip.resize(iplug::Utf8ClipLength(tip, kMaxTooltip));
  return tip;
}

// Both outputs are cleared first, so a caller reusing its strings gets no range left over from
// another parameter.
void vxTipRangeOf(const iplug::IParam& param, std::string& low, std::string& high) {
  low.clear();
  high.clear();
  // A switch or a list reads as its own words; its ends say nothing more.
  if (param.NDisplayTexts() > 0) return;
  // The flag marks the value as normalized: 0.0 and 1.0 are the two ends of the range whatever its
  // real units.
  param.GetDisplay(0.0, true, low);
  param.GetDisplay(1.0, true, high);
  if (const char* label = param.GetLabel(); label && *label) {
    low += std::string(" ") + label;
    high += std::string(" ") + label;
  }
}

namespace {
// State behind vxSetTipNames and vxTipFor, read and written under the mutex. The entries hold
// borrowed pointers: a title may be the very pointer nameOf returned, so those names must stay
// valid as long as the entries are used.
struct TipStore {
  std::mutex mutex;
  std::function<const char*(int)> nameOf;
  int count = 0;
  std::unordered_map<int, VXTip> tips;
  bool built = false;
};
TipStore& store() {
  static TipStore s;
  return s;
}
} // namespace

// Clearing the map invalidates each pointer vxTipFor handed out earlier; callers have to look
// their tips up again.
void vxSetTipNames(std::function<const char*(int)> nameOf, int count) {
  TipStore& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.nameOf = std::move(nameOf);
  s.count = count;
  s.tips.clear();
  s.built = false;
}

// Returned pointers stay valid after the lock is released, until the next vxSetTipNames, since a
// built map gets no further inserts. nameOf runs with the mutex held and must not call back into
// this function or vxSetTipNames, which would lock it a second time.
const VXTip* vxTipFor(int paramIdx) {
  TipStore& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.built && s.nameOf) {
    s.built = true;
    for (int i = 0; i < s.count; ++i) {
      const char* name = s.nameOf(i);
      if (!name || !*name) continue;
      const vxtipdetail::Row* row = vxTipRowFor(name);
      const char* title = vxTipTitleFor(i);
      // A named parameter gets an entry even if no key matches: index 182 named "Comp Ratio" gets
      // the title "Compressor Ratio", kTipNone and an empty text.
      s.tips[i] = VXTip{i, row ? row->group : kTipNone, title ? title : name, row ? row->text : ""};
    }
  }
  auto it = s.tips.find(paramIdx);
  return it == s.tips.end() ? nullptr : &it->second;
}

IColor vxTipGroupColor(VXTipGroup g) {
  switch (g) {
    case kTipSource: return VXD::accentMain;
    case kTipUnison: return VXStyle::cBlue;
    case kTipFilter: return VXStyle::cGreen;
    case kTipEnvelope: return VXStyle::cGold;
    case kTipLfo: return VXStyle::cMagenta;
    case kTipModulation: return IColor(255, 0x6F, 0xD0, 0xE0);
    case kTipEffect: return IColor(255, 0xFF, 0x7A, 0x5C);
    case kTipMix: return IColor(255, 0xA0, 0xA8, 0xFF);
    case kTipMaster: return VXD::textMid;
    case kTipOsc2: return IColor(255, 0xFF, 0xA0, 0x28);
    case kTipOsc3: return IColor(255, 0x82, 0xC8, 0xFF);
    // Covers kTipNone and values outside the enum.
    default: return IColor(255, 210, 215, 225);
  }
}
