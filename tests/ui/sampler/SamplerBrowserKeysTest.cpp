// The instrument browser's search field and the computer keyboard: a click
// into the field ends the notes the keyboard holds, and letters typed there
// play none.
#include <gtest/gtest.h>

#include <string>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/VXPrefs.h"
#include "support/OpenEditor.h"
#include "support/RunScript.h"
#include "ui/browsers/VXSfzBrowser.h"
#include "ui/editor/EditorState.h"
#include "ui/sampler/SamplerPage.h"

using namespace iplug::igraphics;
using testsupport::OpenEditor;

namespace {

bool AnyKeyDown(Corvalith& plug) {
  testsupport::EditorAudioBlock(plug);
  for (int n = 0; n < 128; ++n)
    if (plug.keys().engineKeyDown(n)) return true;
  return false;
}

} // namespace

TEST(SamplerBrowserKeys, ClickingIntoTheSearchFieldEndsTheComputerKeyboardsNotes) {
  OpenEditor ed(false);
  vxprefs::setLastTab(1);
  ed.Open();
  Corvalith& plug = *ed.plug;
  vxui::setQwertyOn(plug, true);
  auto* browser = dynamic_cast<VXSfzBrowser*>(ed.g->GetControlWithTag(vxsmp::kTagSfzBrowser));
  ASSERT_NE(browser, nullptr);
  ASSERT_TRUE(vxsmp::openInstrumentBrowser(*ed.g));
  ed.g->SetAllControlsDirty();
  ed.g->Draw();
  ASSERT_FALSE(browser->search.Empty());

  // A held key sounds, and a click into the field ends it while the key is still down.
  ed.g->OnKeyDown(5, 5, IKeyPress("a", 'A'));
  plug.OnIdle();
  ASSERT_TRUE(AnyKeyDown(plug));
  testsupport::RunScript(plug, ed.dir.path(),
                         "CLICK " + std::to_string(browser->search.MW()) + " " + std::to_string(browser->search.MH()) + "\n");
  ASSERT_TRUE(browser->edit);
  EXPECT_TRUE(plug.textFocus());
  plug.OnIdle();
  EXPECT_FALSE(AnyKeyDown(plug)) << "the note held through the computer keyboard ends when the field takes the keys";

  // Letters typed into the field search and play nothing; the key's release plays nothing either.
  ed.g->OnKeyUp(5, 5, IKeyPress("a", 'A'));
  ed.g->OnKeyDown(5, 5, IKeyPress("s", 'S'));
  plug.OnIdle();
  EXPECT_FALSE(AnyKeyDown(plug));
  EXPECT_EQ(browser->query, "s");
  ed.g->OnKeyUp(5, 5, IKeyPress("s", 'S'));

  // Escape gives the keys back to the keyboard.
  ed.g->OnKeyDown(5, 5, IKeyPress("", kVK_ESCAPE));
  EXPECT_FALSE(browser->edit);
  EXPECT_FALSE(plug.textFocus());
  plug.OnIdle();
  ed.g->OnKeyDown(5, 5, IKeyPress("a", 'A'));
  plug.OnIdle();
  EXPECT_TRUE(AnyKeyDown(plug));
  ed.g->OnKeyUp(5, 5, IKeyPress("a", 'A'));
  plug.OnIdle();
  EXPECT_FALSE(AnyKeyDown(plug));
  vxui::setQwertyOn(plug, false);
}
