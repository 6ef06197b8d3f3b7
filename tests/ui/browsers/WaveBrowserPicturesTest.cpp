// Reference pictures of the wavetable browser (on the factory library, every
// thumbnail arrived) and of the draw-a-wave pop-up, in every theme.
#include <gtest/gtest.h>

#include <string>

#include "app/WaveLibrary.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/VXPrefs.h"
#include "support/OpenEditor.h"
#include "support/RefPicture.h"
#include "ui/browsers/VXWaveBrowser.h"
#include "ui/wtedit/VXWavePopup.h"

using namespace iplug::igraphics;

namespace {

// Opens a new editor for each theme index from 0 to 6 and compares two areas of its frame with
// stored pictures. The browser goes first, once the library scan and its thumbnails have settled;
// it is then dismissed and the pop-up is pictured in the same editor.
constexpr int kThemes = 7;

TEST(WaveBrowserPictures, EveryThemeMatchesItsPictures) {
  for (int theme = 0; theme < kThemes; ++theme) {
    SCOPED_TRACE(theme);
    testsupport::OpenEditor ed(false);
    // Set before Open(), so the editor already opens in this theme.
    vxprefs::setTheme(theme);
    ed.Open();
    auto* b = dynamic_cast<VXWaveBrowser*>(ed.g->GetControlWithTag(VXWaveBrowser::kTag));
    ASSERT_NE(b, nullptr);
    b->Show(1, IRECT(20, 120, 320, 212));
    ASSERT_TRUE(vxapp::WaveLibraryScanner::get().waitIdle(20000));
    b->IsDirty();
    // Frames until every cell in view shows its thumbnail.
    for (int i = 0; i < 400; ++i) {
      ed.g->Draw();
      // The first pass never ends the loop, even at a count of zero, so at least two frames are
      // drawn. After 400 passes the assertion below fails instead of the test hanging.
      if (i > 0 && b->placeholders == 0) break;
      b->thumbs().waitIdle(50);
    }
    ASSERT_EQ(b->placeholders, 0);
    ed.g->Draw();
    const IRECT area = b->catCardRect().Union(b->gridCardRect()).GetPadded(4.0f);
    testsupport::ExpectMatchesReference(*ed.g, area, "browsers", "wave_browser_theme" + std::to_string(theme) + ".png");
    b->Dismiss();

    auto* popup = dynamic_cast<VXWavePopup*>(ed.g->GetControlWithTag(VXWavePopup::kTag));
    ASSERT_NE(popup, nullptr);
    // Wave, tool and shown index are fixed before the pop-up appears, so every theme pictures the
    // same state.
    popup->applyStandard(2);
    popup->applyHarmonics();
    popup->tool = VXWavePopup::kLine;
    popup->shownWave = -1;
    popup->Hide(false);
    ed.g->SetAllControlsDirty();
    ed.g->Draw();
    testsupport::ExpectMatchesReference(*ed.g, popup->GetRECT().GetPadded(4.0f), "browsers",
                                        "wave_popup_theme" + std::to_string(theme) + ".png");
  }
}

} // namespace
