/*
 * Draws the bar, outlines the control under the pointer and turns a click into a page change, a
 * file prompt or a new group colour. Drawing and clicking both recompute the bar's rectangles
 * first, then hit_ finds the control and classify turns it into a label and a list of groups. The
 * active skin is kept in the preferences as text: a recolour parses it, edits it and stores it
 * back under its name. The object itself holds just the pointer position, the rectangles, the
 * picked group and the callbacks, so the save, load and colour functions are static and work
 * without an open editor.
 */
#include "ui/editor/SkinEditor.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <typeinfo>

#include "framework/graphics/IControls.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"
#include "prefs/VXPrefs.h"
#include "ui/analysers/HeaderScopes.h"
#include "ui/editor/EditorOverlays.h"
#include "ui/editor/HeaderControls.h"
#include "ui/editor/QualityMeter.h"
#include "ui/widgets/VXDropdown.h"
#include "ui/widgets/VXKeys.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXPanel.h"
#include "ui/widgets/VXSwitches.h"

using namespace iplug::igraphics;

namespace vxskinui {

// The first matching cast wins, so a class derived from another tested class must be tested before
// it. The order of the groups matters too: a click recolours the first one, so a knob leads to
// knobBody while the hover tip lists all four.
Part classify(const IControl* c) {
  using G = std::vector<std::string>;
  if (!c) return {"Background", G{"background", "panel"}};
  if (dynamic_cast<const VXGLKnob3DShader*>(c)) return {"Knob", G{"knobBody", "knobRing", "knobValue", "accent"}};
  if (dynamic_cast<const VXDropdownPilot*>(c) || dynamic_cast<const VXTriggerDropdown*>(c))
    return {"Dropdown", G{"dropdown", "text"}};
  if (dynamic_cast<const VXPowerPill*>(c)) return {"Power pill", G{"pill", "button", "frame", "text"}};
  if (dynamic_cast<const VXGridSwitch*>(c)) return {"Grid switch", G{"grid", "button"}};
  if (dynamic_cast<const VXNumStepper*>(c)) return {"Stepper", G{"dropdown", "text"}};
  if (dynamic_cast<const VXXYPad*>(c)) return {"XY pad", G{"display", "accent"}};
  if (dynamic_cast<const VXScope*>(c)) return {"Scope", G{"scope", "display", "frame"}};
  if (dynamic_cast<const VXVectoroscope*>(c)) return {"Vectoroscope", G{"display", "frame", "text"}};
  if (dynamic_cast<const VXQualityMeter*>(c)) return {"Quality meter", G{"meter", "display", "frame", "text"}};
  if (dynamic_cast<const VXMiniKeys*>(c)) return {"Keyboard", G{"panel"}};
  if (dynamic_cast<const VXWheel*>(c)) return {"Wheel", G{"handle", "panel"}};
  if (dynamic_cast<const IVTabSwitchControl*>(c) || dynamic_cast<const IVTabbedPagesControl*>(c))
    return {"Tabs", G{"header", "accent", "text"}};
  if (dynamic_cast<const VXPanel*>(c)) return {"Panel", G{"panel", "frame"}};
  if (dynamic_cast<const ITextControl*>(c)) return {"Text", G{"text", "panel"}};
  if (dynamic_cast<const IVButtonControl*>(c) || dynamic_cast<const VXMiniGlowBtn*>(c) ||
      dynamic_cast<const VXModeBtn*>(c) || dynamic_cast<const VXHeaderIconBtn*>(c))
    return {"Button", G{"button", "frame", "text"}};
  return {"Control", G{"panel"}};
}

} // namespace vxskinui

namespace {
constexpr const char* kFont = "Roboto-Regular";
constexpr float kMinLabelSize = 8.0f;
// Both name lists are read by index: a tab's position is the page number handed to onPage, and the
// button names must stay in EButton order.
const char* const kTabNames[VXSkinEditor::kNumTabs] = {"VOICE", "SAMPLER", "FX", "MATRIX"};
const char* const kButtonNames[VXSkinEditor::kNumButtons] = {"Save", "Load", "Reset", "Done"};

std::string RectText(const IRECT& r) {
  char buf[80];
  std::snprintf(buf, sizeof(buf), "%.1f %.1f %.1f %.1f", r.L, r.T, r.R, r.B);
  return buf;
}
} // namespace

VXSkinEditor::VXSkinEditor(const IRECT& r) : IControl(r) {}

// Centred across the control, but at a fixed height from the top of the window rather than of the
// control. A control from 0 to 1000 gives a bar from 190 to 810, and 70 to 104 down.
IRECT VXSkinEditor::Bar_() const {
  const float cx = GetRECT().MW();
  return IRECT(cx - 0.5f * kBarW, kBarTop, cx + 0.5f * kBarW, kBarTop + kBarH);
}

void VXSkinEditor::Layout_() {
  const IRECT bar = Bar_();
  float x = bar.L + 6.0f;
  for (IRECT& t : tabRects) {
    t = IRECT(x, bar.T + 5.0f, x + kTabW, bar.B - 5.0f);
    x += kTabW + 4.0f;
  }
  // Places the buttons from the right end. Four steps of 62 are 248, and the last 4 takes back the
  // gap after the final button, so the row starts 250 before the bar's right edge and Done ends 6
  // before it.
  x = bar.R - 6.0f - static_cast<float>(kNumButtons) * (kButtonW + 4.0f) + 4.0f;
  for (IRECT& b : buttonRects) {
    b = IRECT(x, bar.T + 5.0f, x + kButtonW, bar.B - 5.0f);
    x += kButtonW + 4.0f;
  }
}

IControl* VXSkinEditor::hit_(float x, float y) const {
  const IGraphics* g = GetUI();
  if (!g) return nullptr;
  // The smallest control under the point is the part the user means (a knob
  // over its card, a tab over the pages); on a tie the one drawn on top.
  // Controls spanning most of the editor (the tabbed pages, overlays, veils)
  // are the background the parts lie on, and specks are no parts at all.
  const float maxArea = kMaxPartShare * static_cast<float>(g->Width()) * static_cast<float>(g->Height());
  IControl* best = nullptr;
  // Runs from the topmost control down. Since a later candidate must be strictly smaller to
  // replace the best, equal areas keep the upper one.
  for (int i = g->NControls() - 1; i >= 0; --i) {
    IControl* c = g->GetControl(i);
    // This control has to be skipped, as it lies over the others and would otherwise compete for
    // the pick.
    if (!c || c == this || g->IsRemoved(c) || c->IsHiddenWithParents()) continue;
    const IRECT& r = c->GetRECT();
    if (r.Area() < kMinPartArea || r.Area() > maxArea) continue;
    if (r.Contains(x, y) && (!best || r.Area() < best->GetRECT().Area())) best = c;
  }
  return best;
}

std::string VXSkinEditor::DevReport(float x, float y) const {
  const IControl* c = hit_(x, y);
  const vxskinui::Part part = vxskinui::classify(c);
  std::string groups;
  for (const std::string& k : part.groups) groups += (groups.empty() ? "" : ",") + k;
  // typeid on a dereferenced null pointer throws, hence the test of c before the class name is
  // taken.
  std::string out = "SKIN part='" + part.label + "' groups=" + groups + " class='" +
                    (c ? std::string(typeid(*c).name()) : std::string("-")) + "'";
  out += "\nSKINBAR";
  for (int i = 0; i < kNumTabs; ++i) out += "\ttab" + std::to_string(i) + " " + RectText(tabRects[static_cast<std::size_t>(i)]);
  const char* const names[kNumButtons] = {"save", "load", "reset", "done"};
  for (int i = 0; i < kNumButtons; ++i) out += std::string("\t") + names[i] + " " + RectText(buttonRects[static_cast<std::size_t>(i)]);
  out += "\nSKINNOW name='" + vxprefs::skinName() + "' skin='" + vxprefs::skin() + "'";
  char pick[96];
  std::snprintf(pick, sizeof(pick), "\nSKINPICK mode=%d key=%s read=%s menu=%d", pickedGroup.empty() ? 0 : 1,
                pickedGroup.empty() ? "-" : pickedGroup.c_str(), "-", 0);
  return out + pick;
}

void VXSkinEditor::setGroupColor(const std::string& group, const IColor& c) {
  vxskin::Spec spec = vxskin::parse(vxprefs::skin());
  bool found = false;
  // There is no early exit, so a group listed twice in the skin gets the new colour in both
  // entries; a group not listed is appended below.
  for (auto& [key, colour] : spec)
    if (key == group) {
      colour = c;
      found = true;
    }
  if (!found) spec.emplace_back(group, c);
  const std::string name = vxprefs::skinName().empty() ? "Custom" : vxprefs::skinName();
  vxprefs::setSkin(name, vxskin::format(spec));
}

void VXSkinEditor::SaveDialog(IGraphics& g) {
  std::string file, dir = vxprefs::skinsDir(), error;
  g.PromptForFile(file, dir, EFileAction::Save, vxskin::kFileExtension, "Save Skin");
  // An empty file name after the prompt means nothing was chosen, so nothing is written.
  if (!file.empty())
    vxskin::saveFile(file, vxprefs::skinName().empty() ? "Custom" : vxprefs::skinName(), vxskin::parse(vxprefs::skin()), error);
}

void VXSkinEditor::LoadDialog(IGraphics& g) {
  std::string file, dir = vxprefs::skinsDir();
  g.PromptForFile(file, dir, EFileAction::Open, vxskin::kFileExtension, "Load Skin");
  if (!file.empty()) LoadFile(file);
}

bool VXSkinEditor::LoadFile(const std::string& path) {
  std::string name, error;
  vxskin::Spec spec;
  if (!vxskin::loadFile(path, name, spec, error)) return false;
  // Reached after a successful read, so a failed load leaves the active skin alone. What is stored
  // is the parsed skin formatted again, not the file's own text.
  vxprefs::setSkin(name, vxskin::format(spec));
  return true;
}

std::vector<std::string> VXSkinEditor::UserSkinFiles() {
  std::vector<std::string> files;
  const std::string dir = vxprefs::skinsDir();
  std::error_code ec;
  if (dir.empty() || !std::filesystem::is_directory(dir, ec)) return files;
  const std::string ext = std::string(".") + vxskin::kFileExtension;
  // The error_code overloads keep file system errors from throwing. An error while stepping ends
  // the scan with the files found so far, whereas e2 is separate so that one unreadable entry is
  // merely passed over.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (it->is_regular_file(e2) && it->path().extension() == ext) files.push_back(it->path().string());
  }
  // Directory order is unspecified, so the list is sorted. The comparison is by character code,
  // which puts "Zed" before "amber".
  std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) { return stem_(a) < stem_(b); });
  return files;
}

std::string VXSkinEditor::stem_(const std::string& path) { return std::filesystem::path(path).stem().string(); }

void VXSkinEditor::OnMouseOver(float x, float y, const IMouseMod&) {
  mOverX = x;
  mOverY = y;
  SetDirty(false);
}

void VXSkinEditor::OnMouseDown(float x, float y, const IMouseMod&) {
  // Laid out here as well, so the hit tests don't depend on a draw having come first.
  Layout_();
  for (int i = 0; i < kNumTabs; ++i)
    if (tabRects[static_cast<std::size_t>(i)].Contains(x, y)) {
      if (onPage) onPage(i);
      return;
    }
  IGraphics* g = GetUI();
  for (int b = 0; b < kNumButtons; ++b) {
    if (!buttonRects[static_cast<std::size_t>(b)].Contains(x, y)) continue;
    switch (b) {
      case kSave:
        if (g) SaveDialog(*g);
        return;
      case kLoad:
        if (g) LoadDialog(*g);
        return;
      case kReset: vxprefs::setSkin("", ""); return;
      default:
        // Nothing of this object is touched after the callback returns.
        if (onClose) onClose();
        return;
    }
  }
  // Clicks in the gaps of the bar stop here; otherwise they would pick a control lying beneath it.
  if (Bar_().Contains(x, y)) return;
  const vxskinui::Part part = vxskinui::classify(hit_(x, y));
  // Set before the colour prompt, so the caption names the part even if the prompt is cancelled.
  pickedGroup = part.groups.empty() ? std::string() : part.groups.front();
  SetDirty(false);
  if (pickedGroup.empty() || !g) return;
  // The prompt opens on the group's colour in the active skin, or on the main accent when the skin
  // doesn't list the group.
  IColor c = VXD::accentMain;
  for (const auto& [key, colour] : vxskin::parse(vxprefs::skin()))
    if (key == pickedGroup) c = colour;
  if (g->PromptForColor(c, ("Colour of " + pickedGroup).c_str())) setGroupColor(pickedGroup, c);
}

void VXSkinEditor::Draw(IGraphics& g) {
  // Must come before the bar and its caption, which read these rectangles. The outline and tip are
  // drawn first, so the bar covers them where they overlap.
  Layout_();
  // The part under the pointer.
  if (const IControl* over = hit_(mOverX, mOverY)) {
    g.DrawRoundRect(VXStyle::glKnobArc, over->GetRECT().GetPadded(1.5f), 3.0f, nullptr, 1.5f);
    const vxskinui::Part part = vxskinui::classify(over);
    std::string text = part.label + ":";
    for (const std::string& k : part.groups) text += " " + k;
    const IRECT r = over->GetRECT();
    // The width is an estimate of 8 pixels a character, not a measurement: "Text: text panel" has
    // 16 characters and gets 128.
    const IRECT tip(r.L, r.B + 3.0f, r.L + 8.0f * static_cast<float>(text.size()), r.B + 21.0f);
    g.FillRoundRect(VXD::bgRaised, tip, 4.0f);
    g.DrawText(IText(11.0f, VXD::textHi, kFont), text.c_str(), tip);
  }
  const IRECT bar = Bar_();
  g.FillRoundRect(IColor(120, 0, 0, 0), bar.GetTranslated(0.0f, 3.0f), 8.0f);
  g.FillRoundRect(VXD::bgRaised, bar, 8.0f);
  g.DrawRoundRect(VXD::accentMain, bar, 8.0f, nullptr, 1.2f);
  const IText text(12.0f, VXD::textHi, kFont);
  for (int i = 0; i < kNumTabs; ++i) {
    g.FillRoundRect(VXD::dropFill, tabRects[static_cast<std::size_t>(i)], 5.0f);
    g.DrawText(text, kTabNames[i], tabRects[static_cast<std::size_t>(i)]);
  }
  for (int i = 0; i < kNumButtons; ++i) {
    const IRECT& b = buttonRects[static_cast<std::size_t>(i)];
    g.FillRoundRect(i == kDone ? VXStyle::cBtnSel : VXD::dropFillHi, b, 5.0f);
    g.DrawRoundRect(VXD::dropEdge, b, 5.0f, nullptr, 1.0f);
    g.DrawText(text, kButtonNames[i], b);
  }
  // The picked part's name between the tabs and the buttons: a long name
  // is drawn smaller, and never runs under its neighbours.
  const std::string now = pickedGroup.empty() ? std::string("SKIN: click a part") : "SKIN: " + pickedGroup;
  // With the present sizes this gap is 76 wide: the tabs end 282 into the bar, the buttons start
  // at 370, and 6 is left on both sides.
  const IRECT label(tabRects[3].R + 6.0f, bar.T, buttonRects[0].L - 6.0f, bar.B);
  IText caption(11.0f, VXD::textMid, kFont, EAlign::Near);
  IRECT box = label;
  const float w = g.MeasureText(caption, now.c_str(), box);
  // A caption measuring 95 is scaled to 11 * 76 / 95 = 8.8. One measuring 152 would need 5.5, is
  // held at 8, and the clip cuts off the rest.
  if (w > label.W()) caption = caption.WithSize(std::max(kMinLabelSize, caption.mSize * label.W() / w));
  g.PushClip(label);
  g.DrawText(caption, now.c_str(), label);
  g.PopClip();
}
