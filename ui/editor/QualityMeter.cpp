/*
 * Draws the header meter and decides when it needs painting again. Draw takes its figures afresh
 * from the parameters, from vxprefs::engineQualityLive and from the callbacks, with a default
 * figure for a callback that is not set. IsDirty hashes the watched inputs through Signature and
 * asks for a repaint when the hash moves. A click refills mMenu and pops it up; the choice returns
 * through OnPopupMenuSelection, which hands it to vxprefs::setEngineQuality.
 */
#include "ui/editor/QualityMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IEditorDelegate.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "prefs/VXPrefs.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {
constexpr const char* kFont = "Roboto-Regular";
const IColor kAmber(255, 255, 200, 90);
const IColor kHot(255, 255, 110, 100);
// Serves both as the engine's cap outside Eco and Normal and as the ceiling for the voices
// parameter.
constexpr int kMaxVoices = 32;
} // namespace

// hardware_concurrency may return 0 when the count is unknown; the floor of 1 keeps the divisions
// by hardwareThreads in Draw and Signature defined.
VXQualityMeter::VXQualityMeter(const IRECT& r, int osParam, int voicesParam, int driftParam, int interpParam,
                               const IColor& accent)
    : IControl(r), hardwareThreads(std::max(1, static_cast<int>(std::thread::hardware_concurrency()))),
      accent(accent), osParam(osParam), voicesParam(voicesParam), driftParam(driftParam), interpParam(interpParam) {
  SetTooltip("Engine quality and load. Click to choose Eco, Normal or High and to see what each value means.");
  // Voices and load change with renders, the rest with parameters; a quiet frame asks it only after a change.
  SetPollsOnChange(true);
}

// Reads the parameter's plain value, not the normalized one. A missing delegate, an index out of
// range or a null parameter gives the fallback.
double VXQualityMeter::Plain_(int p, double fallback) const {
  const iplug::IEditorDelegate* dlg = GetDelegate();
  const iplug::IParam* param = dlg && p >= 0 && p < dlg->NParams() ? dlg->GetParam(p) : nullptr;
  return param ? param->Value() : fallback;
}

// Choices 0 to 3 light 1 to 4 bars. Any other choice, auto included, goes by the running factor: 8
// and up gives 4 bars, 4 to 7 gives 3, 2 or 3 gives 2, less gives 1. A factor of 4 thus lights 3
// bars, just as the fixed choice 2 (4x) does.
int VXQualityMeter::LitBars() const {
  const int choice = static_cast<int>(Plain_(osParam, 0.0));
  if (choice >= 0 && choice < kAutoChoice) return choice + 1;
  const int f = effectiveOversampling ? effectiveOversampling() : 1;
  return f > 7 ? 4 : f > 3 ? 3 : f >= 2 ? 2 : 1;
}

std::string VXQualityMeter::ModeLabel() const {
  const int choice = static_cast<int>(Plain_(osParam, 0.0));
  const bool autoMode = choice == kAutoChoice;
  char os[16];
  // The factor is a power of two, so choice 2 prints "4x". The clamp keeps the shift within 0 to
  // 3; in auto mode the text is made but not used.
  std::snprintf(os, sizeof(os), "%dx", 1 << std::clamp(choice, 0, 3));
  const int q = vxprefs::engineQualityLive.load();
  // High shows the bare mode. The lower qualities add a prefix, so choice 2 reads "NRM 4x" under
  // Normal, and auto reads "ECO A" under Eco.
  if (q == vxprefs::kQualityHigh) return autoMode ? "AUTO" : os;
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%s %s", q <= vxprefs::kQualityEco ? "ECO" : "NRM", autoMode ? "A" : os);
  return buf;
}

// The tighter of two caps wins: Normal with the parameter at 24 gives 16, Normal with 10 gives 10.
// A setting of zero or less counts as one voice. The caps 8, 16 and 32 are repeated in VoiceColor
// and in the menu texts, so they have to change together.
int VXQualityMeter::VoiceLimit() const {
  const int q = vxprefs::engineQualityLive.load();
  const int engineCap = q <= vxprefs::kQualityEco ? 8 : q == vxprefs::kQualityNormal ? 16 : kMaxVoices;
  const int setting = static_cast<int>(Plain_(voicesParam, kMaxVoices));
  const int settingCap = setting <= 0 ? 1 : std::min(setting, kMaxVoices);
  return std::min(engineCap, settingCap);
}

IColor VXQualityMeter::VoiceColor() const {
  const int q = vxprefs::engineQualityLive.load();
  const int engineCap = q <= vxprefs::kQualityEco ? 8 : q == vxprefs::kQualityNormal ? 16 : kMaxVoices;
  const int setting = static_cast<int>(Plain_(voicesParam, kMaxVoices));
  const int settingCap = setting <= 0 ? 1 : std::min(setting, kMaxVoices);
  // Amber means that the quality setting, not the voices parameter, holds the limit down. Equal
  // caps do not count: Normal with the parameter at 16 keeps the usual colour.
  if (engineCap < settingCap) return kAmber;
  return (soundingVoices ? soundingVoices() : 0) > 0 ? accent : IColor(255, 255, 245, 220);
}

// Compares the rounded load, so the colour changes together with the printed number: 49.5 prints
// as 50 and turns amber, 79.5 prints as 80 and turns hot.
IColor VXQualityMeter::LoadColor() const {
  const int load = RoundLoad(loadPercent ? loadPercent() : 0.0f);
  return load > 79 ? kHot : load > 49 ? kAmber : accent;
}

std::uint64_t VXQualityMeter::Signature() const {
  std::uint64_t h = kHashSeed;
  // Mixes the raw bits of the float, xor first and then multiply, so the result depends on the
  // order of the calls as well as on the values.
  auto mix = [&h](float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    h = (h ^ static_cast<std::uint64_t>(bits)) * kHashPrime;
  };
  const iplug::IEditorDelegate* dlg = GetDelegate();
  for (int p : {osParam, voicesParam, driftParam, interpParam})
    if (dlg && p >= 0 && p < dlg->NParams()) mix(static_cast<float>(dlg->GetParam(p)->Value()));
  const float load = loadPercent ? loadPercent() : 0.0f;
  mix(static_cast<float>(vxprefs::engineQualityLive.load()));
  mix(static_cast<float>(soundingVoices ? soundingVoices() : 0));
  mix(static_cast<float>(RoundLoad(load)));
  // Keeps the share of the whole computer in tenths of a percent: a load of 40 on 8 threads is 5.0
  // percent and enters the hash as 50.
  mix(static_cast<float>(std::lround(load / static_cast<float>(hardwareThreads) * 10.0f)));
  return h;
}

// A hidden or covered meter returns before the signature is touched, so a change made meanwhile is
// still found once it shows again.
bool VXQualityMeter::IsDirty() {
  if (IsHidden() || vxOverlayCovers(this)) return false;
  if (IControl::IsDirty()) {
    // Zero drops the remembered hash, so the next call compares against it and normally reports
    // one more repaint before the meter settles.
    signature = 0;
    return true;
  }
  const std::uint64_t h = Signature();
  if (h == signature) return false;
  signature = h;
  return true;
}

void VXQualityMeter::OnMouseDown(float x, float y, const IMouseMod&) {
  // The menu is rebuilt at each click so that the tick follows the current quality. The title
  // takes index 0 and the three qualities take 1 to 3, an order OnPopupMenuSelection relies on.
  mMenu.Clear();
  const int q = vxprefs::engineQualityLive.load();
  mMenu.AddItem("Engine quality")->SetTitle(true);
  mMenu.AddItem("High - as designed (up to 32 voices, unison 16)")->SetChecked(q == vxprefs::kQualityHigh);
  mMenu.AddItem("Normal - up to 16 voices, unison 8")->SetChecked(q == vxprefs::kQualityNormal);
  mMenu.AddItem("Eco - up to 8 voices, unison 4 (lowest CPU)")->SetChecked(q == vxprefs::kQualityEco);
  mMenu.AddSeparator();
  for (const char* info : {"Presets are not changed; this is a setting of this computer.",
                           "4x: oversampling of the filter drive and distortion stages",
                           "3/32v: voices playing / voice limit", "DSP: audio processing load, as a share of one CPU core",
                           "CPU / GPU: load of the whole computer"})
    mMenu.AddItem(info)->SetEnabled(false);
  if (IGraphics* g = GetUI()) g->CreatePopupMenu(*this, mMenu, IRECT(x, y, x + 1.0f, y + 1.0f));
}

void VXQualityMeter::OnPopupMenuSelection(IPopupMenu* menu, int /*valIdx*/) {
  // The second argument is the control's value slot; the choice is the menu's.
  const int chosen = menu ? menu->GetChosenItemIdx() : -1;
  // Lets through just the three quality rows; a dismissed menu, the title and the explanatory rows
  // end here.
  if (chosen < 1 || chosen > 3) return;
  // Turns the row into a quality number: High in row 1 gives 2, Normal gives 1, Eco gives 0.
  vxprefs::setEngineQuality(3 - chosen);
  SetDirty(false);
}

void VXQualityMeter::Draw(IGraphics& g) {
  // Raised for the length of this draw and lowered again on the last line; a return added in
  // between would leave the counter up.
  ++gVxLargeUiTextOff;
  const IRECT& b = GetRECT();
  const float L = b.L, T = b.T, R = b.R, B = b.B;
  IPattern bgGrad = IPattern::CreateLinearGradient(0, T, 0, B);
  bgGrad.AddStop(vxskin::through(vxskin::kGroupDisplay, IColor(255, 24, 28, 46)), 0.0f)
      .AddStop(vxskin::through(vxskin::kGroupDisplay, IColor(255, 8, 11, 19)), 1.0f);
  g.FillRoundRect(bgGrad, b, 4.0f);
  g.DrawRoundRect(accent.WithAlpha(95), b, 4.0f, nullptr, 1.0f);

  // The bars share the left half of the inner width, a quarter each. A meter 120 wide has iW 112,
  // half 56 and slot 14.
  const float x0 = L + 4.0f, y0 = T + 4.0f, iW = (R - 4.0f) - x0, half = iW / 2.0f, slot = half / 4.0f;
  const float pad = 0.18f * slot, barW = 0.62f * slot, baseY = y0 + 15.0f;
  const bool autoMode = static_cast<int>(Plain_(osParam, 0.0)) == kAutoChoice;
  const IColor lit = autoMode ? IColor(255, 255, 200, 90) : IColor(255, accent.R, accent.G, accent.B);
  const int nLit = LitBars();
  for (int i = 0; i < 4; ++i) {
    // Bars stand on a common base line and grow from 5 to 12.8 high in steps of 2.6.
    const float h = 5.0f + 2.6f * i, bx = x0 + i * slot + pad;
    const IRECT bar(bx, baseY - h, bx + barW, baseY);
    if (i < nLit) {
      g.FillRect(lit.WithAlpha(45), bar.GetPadded(1.0f));
      g.FillRect(lit.WithAlpha(235), bar);
    } else {
      g.FillRect(vxskin::through(vxskin::kGroupFrame, IColor(90, 60, 74, 110)), bar);
    }
  }
  const std::string mode = ModeLabel();
  g.DrawText(IText(10.5f, vxskin::litText(IColor(255, 205, 212, 230)), kFont, EAlign::Far, EVAlign::Middle),
             mode.c_str(), IRECT(x0 + half, y0, R - 4.0f, y0 + 17.0f));

  char voices[32], load[32], cpu[32];
  const float loadPct = loadPercent ? loadPercent() : 0.0f;
  std::snprintf(voices, sizeof(voices), "%d/%dv", soundingVoices ? soundingVoices() : 0, VoiceLimit());
  std::snprintf(load, sizeof(load), "DSP %d%%", RoundLoad(loadPct));
  std::snprintf(cpu, sizeof(cpu), "CPU %d%%", RoundLoad(loadPct / static_cast<float>(hardwareThreads)));
  float vSize = 13.0f, lSize = 11.5f;
  IRECT m;
  const float sum = g.MeasureText(IText(vSize, COLOR_WHITE, kFont), voices, m) +
                    g.MeasureText(IText(lSize, COLOR_WHITE, kFont), load, m);
  // Shrinks both texts by one factor when they would collide: 110 wide in a space of 88 gives 0.8,
  // so 13 becomes 10.4. The first test keeps a very narrow meter from producing a zero or negative
  // size.
  if (iW - 4.0f > 0.0f && sum > iW - 4.0f) {
    const float k = (iW - 4.0f) / sum;
    vSize *= k;
    lSize *= k;
  }
  const IRECT row(x0, y0 + 17.0f, R - 4.0f, B - 15.0f);
  g.DrawText(IText(vSize, VoiceColor(), kFont, EAlign::Near, EVAlign::Middle), voices, row);
  g.DrawText(IText(lSize, LoadColor(), kFont, EAlign::Far, EVAlign::Middle), load, row);
  g.DrawText(IText(9.0f, vxskin::litText(IColor(230, 200, 206, 222)), kFont, EAlign::Near, EVAlign::Middle), cpu,
             IRECT(x0, B - 15.0f, R - 4.0f, B - 4.0f));
  const float drift = static_cast<float>(std::clamp(
      GetDelegate() && driftParam >= 0 && driftParam < GetDelegate()->NParams()
          ? GetDelegate()->GetParam(driftParam)->GetNormalized()
          : 0.0,
      0.0, 1.0));
  // Drift of half a percent or less draws no line, and the report below gives it as 0.
  if (drift > 0.005f) g.FillRect(IColor(150, 255, 200, 110), IRECT(x0, B - 5.0f, x0 + drift * iW, B - 4.0f));
  // What this draw showed, for the developer reports (size: the two middle texts).
  char dev[256];
  std::snprintf(dev, sizeof(dev), "QM %.1f,%.1f,%.1f,%.1f bars=%d auto=%d label='%s' voices='%s' dsp='%s' size=%.1f/%.1f "
                "cpu='%s' drift=%.3f",
                L, T, R, B, nLit, autoMode ? 1 : 0, mode.c_str(), voices, load, static_cast<double>(vSize),
                static_cast<double>(lSize), cpu, static_cast<double>(drift > 0.005f ? drift : 0.0f));
  mDevText = dev;
  --gVxLargeUiTextOff;
}
