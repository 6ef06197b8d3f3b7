/*
 * Draws an icon as a coloured square with a letter, both worked out from the kind number alone.
 */
#include "ui/widgets/VXIcons.h"

#include <algorithm>

#include "framework/graphics/IGraphics.h"
#include "ui/widgets/VXTips.h"

using namespace iplug::igraphics;

namespace vxpopupicon {

namespace {
constexpr float kMarkSize = 12.0f;
constexpr int kGroups = 11;
} // namespace

IColor colorOf(int kind) {
  if (kind < kFirstKind || kind > kLastKind) return IColor(0, 0, 0, 0);
  // Groups repeat every 11 kinds, counted from 1: kinds 1 and 12 share group 1, kind 117 gets
  // group 7.
  return vxTipGroupColor(static_cast<VXTipGroup>(1 + (kind - kFirstKind) % kGroups));
}

char letterOf(int kind) {
  if (kind < kFirstKind || kind > kLastKind) return ' ';
  // Letters repeat every 26 kinds: 26 gives Z, 27 gives A again.
  return static_cast<char>('A' + (kind - kFirstKind) % 26);
}

void draw(IGraphics& g, int kind, const IRECT& r, bool selected) {
  if (kind < kFirstKind || kind > kLastKind) return;
  // The mark shrinks to fit rectangles under 12 px.
  const float s = std::min({kMarkSize, r.W(), r.H()});
  const IRECT box = r.GetCentredInside(s, s);
  const IColor c = colorOf(kind);
  g.FillRoundRect(selected ? c : c.WithAlpha(200), box, 3.0f);
  const char mark[2] = {letterOf(kind), 0};
  g.DrawText(IText(0.75f * s, IColor(255, 12, 14, 18), "Roboto-Regular"), mark, box);
}

} // namespace vxpopupicon

void VXIconRegistry::LoadAll(IGraphics* g) {
  if (g) ++loads;
}
