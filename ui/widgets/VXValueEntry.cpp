/*
 * Lets the user type a parameter value into a small field laid over a control. open attaches an
 * entry that spans the whole window, so it also receives clicks outside the field, and gives it
 * the keyboard. OnKeyDown edits mText, and close_ ends the entry, sending the value only if it was
 * committed and parse accepts it.
 */
#include "ui/widgets/VXValueEntry.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <system_error>

#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

constexpr float kTextSize = 11.0f;
constexpr float kMinFieldW = 64.0f;
constexpr IColor kFieldFill{245, 10, 12, 16};
constexpr IColor kSelection{255, 52, 84, 140};

void SetTextFocus(IControl& c, bool on) {
  if (auto* plug = vxface::instrument(c.GetDelegate())) vxface::setTextFocus(*plug, on);
}

} // namespace

VXValueEntry* VXValueEntry::open(IControl& control, const IRECT& field) {
  IGraphics* g = control.GetUI();
  const iplug::IParam* p = control.GetParam();
  if (!g || !p) return nullptr;
  // At most one entry exists at a time, found again by its tag.
  if (IControl* old = g->GetControlWithTag(kTag)) g->RemoveControl(old);
  IRECT f = field;
  // A narrow field grows around its centre: 40 px centred on x = 100 becomes 68 to 132.
  if (f.W() < kMinFieldW) f = IRECT(f.MW() - kMinFieldW / 2, f.T, f.MW() + kMinFieldW / 2, f.B);
  auto* entry = new VXValueEntry(g->GetBounds(), f, control.GetParamIdx());
  // Attaching comes before SetTextFocus, which reaches the instrument through the entry's
  // delegate.
  g->AttachControl(entry, kTag);
  entry->mText = vxDisplayWithLabel(p);
  g->SetKeyFocus(entry);
  SetTextFocus(*entry, true);
  entry->SetDirty(false);
  return entry;
}

VXValueEntry::VXValueEntry(const IRECT& window, const IRECT& field, int param)
    : IControl(window), mField(field), mParam(param) {}

bool VXValueEntry::parse(const iplug::IParam& p, const std::string& text, double& plain) {
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  if (std::all_of(text.begin(), text.end(), blank)) return false;
  if (const auto& entry = p.GetTextEntryFunc(); entry && entry(p, text.c_str(), plain)) {
    plain = p.Constrain(plain);
    return true;
  }
  if (p.MapDisplayText(text.c_str(), &plain)) return true;
  // A bare number is read as the parameter reads one; a word or a unit the
  // parameter does not show names no value (never a 0 or a clamped end).
  std::size_t b = 0, e = text.size();
  while (b < e && blank(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && blank(static_cast<unsigned char>(text[e - 1]))) --e;
  // std::from_chars accepts a minus but no leading plus.
  if (b < e && text[b] == '+') ++b;
  double v = 0.0;
  // This only checks the form; the value itself comes from StringToValue.
  const auto [end, ec] = std::from_chars(text.data() + b, text.data() + e, v);
  if (ec != std::errc() || end != text.data() + e) return false;
  plain = p.StringToValue(text.c_str());
  return true;
}

// mClosed makes a second call do nothing. Removal comes last because the entry may be gone
// afterwards, so no member may be touched below it.
void VXValueEntry::close_(bool commit) {
  if (mClosed) return;
  mClosed = true;
  IGraphics* g = GetUI();
  iplug::IEditorDelegate* dlg = GetDelegate();
  const iplug::IParam* p = dlg && mParam >= 0 && mParam < dlg->NParams() ? dlg->GetParam(mParam) : nullptr;
  double plain = 0.0;
  if (commit && p && parse(*p, mText, plain)) vxSendPlain(*this, mParam, plain);
  SetTextFocus(*this, false);
  if (g) {
    if (g->GetKeyFocus() == this) g->SetKeyFocus(nullptr);
    g->RemoveControl(this);
  }
}

void VXValueEntry::OnMouseDown(float x, float y, const IMouseMod&) {
  // A click in the field keeps it; anywhere else leaves the value untouched.
  if (mField.Contains(x, y)) {
    mAllSelected = false;
    SetDirty(false);
    return;
  }
  close_(false);
}

bool VXValueEntry::OnKeyDown(float, float, const IKeyPress& key) {
  if (mClosed) return false;
  // The unsigned comparison lets the bytes of non-ASCII UTF-8 characters, 0x80 and up, count as
  // typed, while control codes and an empty text do not.
  const bool typed = !key.C && !key.A && static_cast<unsigned char>(key.utf8[0]) >= static_cast<unsigned char>(' ');
  if (key.VK == kVK_RETURN) {
    close_(true);
    return true;
  }
  if (key.VK == kVK_ESCAPE) {
    close_(false);
    return true;
  }
  if (key.C && !key.A && (key.VK == 'A' || key.Text() == "a" || key.Text() == "A")) {
    mAllSelected = !mText.empty();
  } else if (key.VK == kVK_BACK || key.VK == kVK_DELETE) {
    // Editing happens at the end of the text, so Delete without a selection removes nothing.
    if (mAllSelected)
      mText.clear();
    else if (key.VK == kVK_BACK && !mText.empty())
      mText.pop_back();
    mAllSelected = false;
  } else if (typed) {
    if (mAllSelected) mText.clear();
    mAllSelected = false;
    // Text that would pass the limit is dropped whole, not cut; size() counts bytes.
    if (mText.size() + key.Text().size() <= kMaxChars) mText += key.Text();
  } else if (key.VK != kVK_NONE) {
    mAllSelected = false;
  }
  SetDirty(false);
  // Every other key stays here too: the field owns the keyboard while open.
  return true;
}

void VXValueEntry::Draw(IGraphics& g) {
  g.FillRoundRect(kFieldFill, mField, 3.0f);
  g.DrawRoundRect(VXStyle::cPointer, mField, 3.0f, nullptr, 1.0f);
  const IText t(kTextSize, VXStyle::cWhite, "Roboto-Regular", EAlign::Center, EVAlign::Middle);
  IRECT ink;
  // Capping the width keeps the caret inside the field: at 64 px wide w is at most 60, which puts
  // the caret 31.5 px from the centre.
  const float w = std::min(g.MeasureText(t, mText.c_str(), ink), mField.W() - 4.0f);
  if (mAllSelected && !mText.empty())
    g.FillRect(kSelection, IRECT(mField.MW() - w / 2 - 1, mField.T + 2, mField.MW() + w / 2 + 1, mField.B - 2));
  g.DrawText(t, mText.c_str(), mField);
  if (!mAllSelected) {
    const float x = mField.MW() + w / 2 + 1.5f;
    g.DrawLine(VXStyle::cWhite, x, mField.T + 3, x, mField.B - 3, nullptr, 1.0f);
  }
}
