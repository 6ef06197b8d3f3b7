// The MATRIX page's build and relayout. The route list takes the upper two
// thirds of the left column and the remap editor the rest; the right column
// splits 44 % grid, 28 % chain map and the rest source meter. The macros
// panel, its caption and knobs exist on the page but get no area here.
#include "ui/editor/MatrixPage.h"

#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"
#include "ui/mod/MatrixViews.h"
#include "ui/mod/ModDiagram.h"
#include "ui/mod/ModMatrixList.h"
#include "ui/mod/RemapEditor.h"
#include "ui/widgets/VXFrames.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXPanel.h"

using namespace iplug::igraphics;

namespace vxmatrix {

namespace {

// Shares, not pixels, apart from the margin: 0.44 and 0.28 of the height leave 0.28 for the source
// meter, and kRemapShare applies to the left column below its caption, not to the whole height.
constexpr float kMargin = 8.0f;
constexpr float kSplit = 0.6f;
constexpr float kGridShare = 0.44f, kMapShare = 0.28f, kRemapShare = 0.32f;
// The four macros sit on consecutive parameters (46 to 49) and modulation sources (12 to 15), so
// one index reaches both.
constexpr int kMacroParam0 = 46, kMacroSource0 = 12;
const char* const kMacroNames[4] = {"Macro 1", "Macro 2", "Macro 3", "Macro 4"};

// Built with an empty area, like the other controls made here; relayoutMatrixPage gives it its
// real one.
VXPanel* Panel(const char* caption, const IColor& captionColor) {
  auto* p = new VXPanel(IRECT(), VXStyle::cPanel, VXStyle::cPanelBord, 9.0f, 2.0f, caption);
  p->captionColor = captionColor;
  return p;
}

ITextControl* Caption(const IColor& c) {
  return new ITextControl(IRECT(), "", IText(14.0f, c, "Roboto-Regular", EAlign::Near, EVAlign::Middle));
}

} // namespace

// The order of the AddChildControl calls must match the Child enum, because the relayout finds
// each control only by its index. A control added or moved here needs the same change in the enum
// and in the rectangle table.
void buildMatrixPage(Corvalith& plug, IVTabPage* page) {
  // Every control of the new page hears its parameter at the next idle pass.
  vxface::requestEditorRefresh(plug);
  const vxmatrixpage::Views views = vxmatrixpage::create(&plug);
  page->AddChildControl(Panel("MOD ROUTING", VXStyle::cBlue));
  page->AddChildControl(Panel("MACROS", VXStyle::cMagenta));
  page->AddChildControl(Caption(VXStyle::cBlue));
  page->AddChildControl(Caption(VXStyle::cMagenta));
  page->AddChildControl(views.list);
  for (int m = 0; m < 4; ++m) {
    // For m = 2 this makes the knob of parameter 48 with drag source 14.
    auto* k = new VXGLKnob3DShader(IRECT(), kMacroParam0 + m, kMacroNames[m]);
    k->dragSource = static_cast<std::uint8_t>(kMacroSource0 + m);
    k->macroIndex = m;
    k->macroFallback = kMacroNames[m];
    page->AddChildControl(k);
  }
  page->AddChildControl(views.grid);
  page->AddChildControl(new VXInsetFrame(IRECT(), 4.0f));
  page->AddChildControl(views.chain);
  page->AddChildControl(views.meter);
  page->AddChildControl(new VXModRemapEditor(IRECT(), &plug));
  page->AddChildControl(new VXPanelFrames(IRECT()));
  for (int i = 0; i < 2; ++i) {
    auto* box = new VXGroupBox(IRECT());
    box->accent = VXStyle::cPanelBord;
    page->AddChildControl(box);
  }
}

void relayoutMatrixPage(IContainerBase* page, const IRECT& p) {
  if (!page) return;
  const float x0 = p.L + kMargin, y0 = p.T + kMargin, x1 = p.R - kMargin, y1 = p.B - kMargin;
  const float split = x0 + kSplit * (x1 - x0), h = y1 - y0;
  const float m = y0 + kGridShare * h, q = m + kMapShare * h;
  // Bottom edge of the route list, with a gap of 6 between it and the remap editor. With y0 = 8
  // and y1 = 608 the shared space runs from 32 to 602; the editor takes 0.32 of 570, so lb is
  // 413.6 and the editor starts at 419.6.
  const float lb = (y1 - 6.0f) - kRemapShare * ((y1 - 6.0f) - (y0 + 24.0f)) - 6.0f;
  // One entry per Child value, in enum order. The empty ones hold the places of the macro
  // controls, so the later indices stay right.
  const IRECT rects[kChildCount] = {
      IRECT(x0, y0, split - 3.0f, y1),
      IRECT(),
      IRECT(x0 + 10.0f, y0 + 2.0f, split - 11.0f, y0 + 20.0f),
      IRECT(),
      IRECT(x0 + 6.0f, y0 + 24.0f, split - 9.0f, lb),
      IRECT(), IRECT(), IRECT(), IRECT(),
      IRECT(split + 5.0f, y0 + 2.0f, x1 - 2.0f, m - 2.0f),
      IRECT(split + 5.0f, y0 + 2.0f, x1 - 2.0f, m - 2.0f),
      IRECT(split + 5.0f, m + 4.0f, x1 - 2.0f, q - 2.0f),
      IRECT(split + 5.0f, q + 4.0f, x1 - 2.0f, y1 - 2.0f),
      IRECT(x0 + 6.0f, lb + 6.0f, split - 9.0f, y1 - 6.0f),
      p,
      IRECT(split + 3.0f, y0, x1, m),
      IRECT(split + 3.0f, q + 2.0f, x1, y1),
  };
  // The NChildren check lets this run on a page that holds fewer children than the enum names.
  for (int i = 0; i < kChildCount && i < page->NChildren(); ++i)
    if (IControl* c = page->GetChild(i)) c->SetTargetAndDrawRECTs(rects[i]);
}

// The build callback keeps a raw pointer to plug, so plug must still exist when the page is built.
IVTabPage* makeMatrixPage(Corvalith& plug) {
  Corvalith* p = &plug;
  return new IVTabPage([p](IVTabPage* page, const IRECT&) { buildMatrixPage(*p, page); },
                       [](IContainerBase* page, const IRECT& r) { relayoutMatrixPage(page, r); }, DEFAULT_STYLE, 0.0f);
}

} // namespace vxmatrix
