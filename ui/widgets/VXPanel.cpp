/*
 * Paints a card's fill, frame and caption, with Draw recording the power state it showed and
 * IsDirty comparing the source against that record so that a flip leads to a redraw.
 */
#include "ui/widgets/VXPanel.h"

#include "framework/graphics/IGraphics.h"

using namespace iplug::igraphics;

VXPanel::VXPanel(const IRECT& r, const IColor& fillColor, const IColor& frameColor, float cornerRadius, float width,
                 const char* text)
    : IControl(r), fill(fillColor), frame(frameColor), radius(cornerRadius), frameWidth(width), caption(text ? text : "") {
  mIgnoreMouse = true;
  // The power source reads parameters: a quiet frame need not ask.
  SetPollsOnChange(true);
}

void VXPanel::Draw(IGraphics& g) {
  const bool off = powerSource && !powerSource();
  shownOn_ = off ? 0 : 1;
  g.FillRoundRect(fill, mRECT, radius);
  if (!noFrame && !frameElsewhere) DrawFrame(g);
  if (caption.empty() || !(mRECT.W() > kCaptionMinW && mRECT.H() > kCaptionMinH)) return;
  const std::string text = off ? caption + "  \u00B7  OFF" : caption;
  const IText t(kCaptionSize, captionColor.WithAlpha(off ? kCaptionAlphaOff : kCaptionAlpha), kDefaultFontID,
                EAlign::Near, EVAlign::Top);
  g.DrawText(t, text.c_str(), IRECT(mRECT.L + 10.0f, mRECT.T + 5.0f, mRECT.R - 6.0f, mRECT.T + 20.0f));
}

bool VXPanel::IsDirty() {
  if (powerSource && !IsHidden()) {
    const int on = powerSource() ? 1 : 0;
    // Before the first draw shownOn_ is -1 and nothing is compared. The new state is stored at
    // once, so one flip marks the panel once.
    if (shownOn_ >= 0 && on != shownOn_) {
      shownOn_ = on;
      SetDirty(false);
    }
  }
  return IControl::IsDirty();
}

void VXPanel::DrawFrame(IGraphics& g) {
  if (frameWidth <= 0.0f) return;
  // The stroke is centred on its path: insetting by half the width, 1 for a frame of 2, keeps it
  // inside mRECT.
  g.DrawRoundRect(frame, mRECT.GetPadded(-0.5f * frameWidth), radius, nullptr, frameWidth);
}

void VXPanel::OnMouseWheel(float, float, const IMouseMod&, float d) {
  if (onWheel) onWheel(d);
}
