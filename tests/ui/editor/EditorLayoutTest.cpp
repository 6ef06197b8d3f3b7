// Texts that fit: every page of the editor, the FX page with every card on
// it, at the smallest, the design and the largest scale and in every theme,
// measured with the font's own extents through the script runner's text report.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/Corvalith.h"
#include "dev/GuiScriptCommands.h"
#include "framework/graphics/IControls.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/VXPrefs.h"
#include "support/OpenEditor.h"
#include "ui/editor/EditorState.h"
#include "ui/fx/FxPage.h"
#include "ui/fx/FxRack.h"
#include "ui/mod/FxTables.h"

using namespace iplug::igraphics;

namespace {

constexpr int kTagPages = 9;
constexpr float kScales[] = {0.7f, 1.0f, 1.6f};
constexpr const char* kPages[] = {"VOICE", "SAMPLER", "FX", "MATRIX"};

void ShowPage(IGraphics& g, int page) {
  auto* pages = dynamic_cast<IVTabbedPagesControl*>(g.GetControlWithTag(kTagPages));
  ASSERT_TRUE(pages && pages->GetTabSwitch() && pages->NPages() == 4);
  pages->GetTabSwitch()->SetValue(static_cast<double>(page) / (pages->NPages() - 1));
  pages->ShowSelectedPage();
}

} // namespace

TEST(EditorLayout, NoTextIsCutAtAnyScaleInAnyTheme) {
  testsupport::OpenEditor e;
  // Every effect card on the FX page.
  for (const VXFxBindSlotDef& d : kVXFxBindSlots)
    if (d.slot >= 0) e.plug->SendParamFromUIGestured(d.src[0], 1.0);
  e.plug->OnIdle();
  const int w = e.g->Width(), h = e.g->Height();
  for (int theme = 0; theme < vxprefs::kNumThemes; ++theme) {
    vxprefs::setTheme(theme);
    vxui::rebuildEditor(*e.plug, *e.g);
    for (const float scale : kScales) {
      e.g->Resize(w, h, scale);
      for (int page = 0; page < 4; ++page) {
        ShowPage(*e.g, page);
        e.plug->OnIdle();
        // The FX rack is looked at a viewport at a time, from its top to its end.
        VXFXRack* rack = page == 2 ? vxlayout::fxRack(*e.g) : nullptr;
        const float step = rack ? std::max(100.0f, rack->viewport.H() - rack->headerInset - 20.0f) : 0.0f;
        for (float offset = 0.0f;; offset += step) {
          if (rack) rack->ScrollTo(offset);
          const vxdev::TextFit fit = vxdev::TextFitReport(*e.g);
          EXPECT_GT(fit.texts, 50) << kPages[page];
          for (const vxdev::TextFit::Cut& c : fit.cut)
            ADD_FAILURE() << "theme " << theme << ", scale " << scale << ", " << kPages[page] << ": '" << c.text << "' ("
                          << c.control << ") reaches " << c.by << " out of its box " << c.bounds.L << "-" << c.bounds.R
                          << " (" << c.box.L << "-" << c.box.R << ")";
          if (!rack || offset >= rack->maxScroll) break;
        }
        if (rack) rack->ScrollTo(0.0f);
      }
    }
  }
  vxprefs::setTheme(0);
}

// The VOICE page's cards keep their knobs below their titles: no caption or
// value runs into a card's title at any scale (the strip cards' knobs and the
// tuning card's once reached 3 to 8 px into it).
TEST(EditorLayout, NoTextRunsIntoACardTitleOnTheVoicePage) {
  testsupport::OpenEditor e;
  const std::vector<std::string> titles = {"NOISE & MINI SAMPLER", "PITCH BEND",       "SIDECHAIN & SMOOTH", "MACROS",
                                           "GLOBAL \u00B7 TUNING", "GLOBAL \u00B7 QUALITY", "RAND / S&H"};
  const int w = e.g->Width(), h = e.g->Height();
  ShowPage(*e.g, 0);
  for (const float scale : kScales) {
    e.g->Resize(w, h, scale);
    e.plug->OnIdle();
    const vxdev::TextFit fit = vxdev::TextFitReport(*e.g);
    for (const vxdev::TextFit::Over& o : fit.over)
      for (const std::string& t : titles)
        if (o.a == t || o.b == t) ADD_FAILURE() << "scale " << scale << ": '" << o.a << "' over '" << o.b << "'";
  }
}

// Knob rows of the FX cards keep a gap: no knob's value text touches the
// caption of the knob below it (34 pairs did on the whole rack).
TEST(EditorLayout, NoKnobTextRunsIntoAnotherOnTheFxPage) {
  testsupport::OpenEditor e;
  for (const VXFxBindSlotDef& d : kVXFxBindSlots)
    if (d.slot >= 0) e.plug->SendParamFromUIGestured(d.src[0], 1.0);
  e.plug->OnIdle();
  ShowPage(*e.g, 2);
  e.plug->OnIdle();
  VXFXRack* rack = vxlayout::fxRack(*e.g);
  ASSERT_NE(rack, nullptr);
  const float step = std::max(100.0f, rack->viewport.H() - rack->headerInset - 20.0f);
  for (float offset = 0.0f;; offset += step) {
    rack->ScrollTo(offset);
    for (const vxdev::TextFit::Over& o : vxdev::TextFitReport(*e.g).over)
      if (o.classA.find("VXGLKnob3DShader") != std::string::npos && o.classB.find("VXGLKnob3DShader") != std::string::npos)
        ADD_FAILURE() << "at " << offset << ": '" << o.a << "' over '" << o.b << "'";
    if (offset >= rack->maxScroll) break;
  }
}

// No text runs over another anywhere on the VOICE page at any scale: the
// quality card's two stacked knobs once put "0.00" over "Tolerance".
TEST(EditorLayout, NoTextRunsOverAnotherOnTheVoicePage) {
  testsupport::OpenEditor e;
  const int w = e.g->Width(), h = e.g->Height();
  ShowPage(*e.g, 0);
  for (const float scale : kScales) {
    e.g->Resize(w, h, scale);
    e.plug->OnIdle();
    for (const vxdev::TextFit::Over& o : vxdev::TextFitReport(*e.g).over)
      ADD_FAILURE() << "scale " << scale << ": '" << o.a << "' (" << o.classA << ") over '" << o.b << "' (" << o.classB << ")";
  }
}

// No text runs over another anywhere on the FX page, wherever the rack is
// scrolled: a card partly under the rack's header once had its rectangle cut
// at the header, which put its title over the first row of knob captions
// ("RING MOD" over "Mix").
TEST(EditorLayout, NoTextRunsOverAnotherOnTheScrolledFxPage) {
  testsupport::OpenEditor e;
  for (const VXFxBindSlotDef& d : kVXFxBindSlots)
    if (d.slot >= 0) e.plug->SendParamFromUIGestured(d.src[0], 1.0);
  e.plug->OnIdle();
  const int w = e.g->Width(), h = e.g->Height();
  ShowPage(*e.g, 2);
  for (const float scale : kScales) {
    e.g->Resize(w, h, scale);
    e.plug->OnIdle();
    VXFXRack* rack = vxlayout::fxRack(*e.g);
    ASSERT_NE(rack, nullptr);
    ASSERT_GT(rack->maxScroll, 1000.0f);
    int seen = 0;
    for (float offset = 0.0f;; offset += 70.0f) {
      rack->ScrollTo(offset);
      const vxdev::TextFit fit = vxdev::TextFitReport(*e.g);
      seen += fit.texts;
      for (const vxdev::TextFit::Over& o : fit.over)
        ADD_FAILURE() << "scale " << scale << ", scroll " << rack->scroll << ": '" << o.a << "' (" << o.classA << ") over '"
                      << o.b << "' (" << o.classB << ")";
      if (offset >= rack->maxScroll) break;
    }
    EXPECT_GT(seen, 1000);
    rack->ScrollTo(0.0f);
  }
}
