// The triple-filter pop-up: its floating, compact and embedded forms, the
// values its graph draws (snapping, key tracking, live offsets), the key
// badge, and a picture of the floating form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/runtime/DspCoreRuntime.h"
#include "prefs/VXPrefs.h"
#include "support/FramePixels.h"
#include "support/OpenEditor.h"
#include "support/RefPicture.h"
#include "support/RunScript.h"
#include "ui/displays/FilterPopup.h"
#include "ui/mod/ModParamMap.h"

using namespace iplug::igraphics;
using testsupport::ScriptLine;

namespace {

constexpr int kCutoff = 22, kRes = 23, kKeytrack = 178, kSolfeggio = 458, kPhiQ = 463;
constexpr int kOsc1Bind = 327, kOsc2F2Bind = 331;
constexpr int kOctave = 11, kGlide = 32, kVoiceMode = 236;

struct Popup : testsupport::OpenEditor {
  VXFilterPopup* pop = nullptr;
  IControl* child = nullptr;
  explicit Popup(int theme = -1) : OpenEditor(false) {
    if (theme >= 0) vxprefs::setTheme(theme);
    Open();
    plug->SetSampleRate(48000.0);
    plug->OnReset();
    pop = new VXFilterPopup(IRECT(400, 300, 800, 560));
    g->AttachControl(pop);
    child = new IControl(IRECT(420, 500, 460, 520));
    g->AttachControl(child);
    pop->children[0] = child;
    pop->childCount = 1;
    pop->open = true;
    pop->Hide(false);
    Run("WAIT 2\n");
  }
  std::vector<std::string> Run(const std::string& s) { return testsupport::RunScript(*plug, dir.path(), s); }
  void Set(int p, double v) { Run("SET " + std::to_string(p) + " " + std::to_string(v) + "\n"); }
};

} // namespace

TEST(FilterPopup, FloatingFormDragsWithItsChildrenAndClosesOnAClickOutside) {
  Popup p;
  // The title bar drags the pop-up and what it hosts; the release ends the drag anywhere.
  p.Run(ScriptLine("DOWN", 500, 310) + ScriptLine("DRAG", 530, 330) + ScriptLine("DRAG", 540, 340) + ScriptLine("UP", 900, 700));
  EXPECT_EQ(p.pop->GetRECT(), IRECT(440, 330, 840, 590));
  EXPECT_EQ(p.child->GetRECT(), IRECT(460, 530, 500, 550));
  EXPECT_FALSE(p.pop->dragging);
  // A click inside leaves it open; one outside closes it with its children.
  p.Run(ScriptLine("CLICK", 600, 450));
  EXPECT_TRUE(p.pop->open);
  p.pop->OnMouseDown(100, 100, IMouseMod(true));
  EXPECT_FALSE(p.pop->open);
  EXPECT_TRUE(p.pop->IsHidden());
  EXPECT_TRUE(p.child->IsHidden());
  // A closed pop-up stays hidden when asked to show, and is never dirty.
  p.pop->Hide(false);
  EXPECT_TRUE(p.pop->IsHidden());
  EXPECT_FALSE(p.pop->IsDirty());
}

TEST(FilterPopup, CompactFormIgnoresClicksAndSizesItsGraph) {
  Popup p;
  p.pop->compact = true;
  p.pop->OnMouseDown(100, 100, IMouseMod(true));
  p.pop->OnMouseDown(500, 310, IMouseMod(true));
  EXPECT_TRUE(p.pop->open);
  EXPECT_FALSE(p.pop->dragging);
  struct Case {
    float height, widthFraction, spanLeft, spanRight, graphH, graphL, graphR;
  };
  // Automatic graph height: half the control, at most 80; the width is a
  // share of the inner width; a span counts only when it is more than 20 wide.
  const Case cases[] = {{120, 1, 0, 0, 60, 406, 794},   {300, 1, 0, 0, 80, 406, 794},
                        {300, 0.5f, 0, 0, 80, 406, 600}, {300, 1, 500, 520, 80, 406, 794},
                        {300, 0.5f, 500, 521, 80, 500, 521}};
  for (const Case& c : cases) {
    p.pop->SetTargetAndDrawRECTs(IRECT(400, 300, 800, 300 + c.height));
    p.pop->widthFraction = c.widthFraction;
    p.pop->spanLeft = c.spanLeft;
    p.pop->spanRight = c.spanRight;
    p.pop->SetDirty(false);
    p.g->Draw();
    EXPECT_FLOAT_EQ(p.pop->graphRect().H(), c.graphH) << c.height;
    EXPECT_FLOAT_EQ(p.pop->graphRect().L, c.graphL) << c.spanRight;
    EXPECT_FLOAT_EQ(p.pop->graphRect().R, c.graphR) << c.spanRight;
  }
  // The sample rate arrives as a double under message 1; any other size is ignored.
  const double rate = 96000.0;
  p.pop->OnMsgFromDelegate(1, 4, &rate);
  EXPECT_FLOAT_EQ(p.pop->sampleRate, 44100.0f);
  p.pop->OnMsgFromDelegate(1, 8, &rate);
  EXPECT_FLOAT_EQ(p.pop->sampleRate, 96000.0f);
}

// The graph is drawn again only when something it shows changed: a setting
// of the filters, or a live offset rounded to another step of 1/24.
TEST(FilterPopup, RedrawsOnlyWhenWhatItShowsChanges) {
  Popup p;
  p.g->Draw();
  EXPECT_FALSE(p.pop->IsDirty());
  auto& offsets = p.plug->dsp().params().gmod.modOffset;
  const auto live = [&](float m) {
    offsets[2] = m;  // F1 cutoff
    p.plug->dsp().publishEditorReadings();
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    bool dirty;
  };
  const Step steps[] = {
      {"master volume", [&] { p.plug->GetParam(2)->Set(0.3); }, false},
      {"F1 cutoff", [&] { p.plug->GetParam(kCutoff)->Set(800.0); }, true},
      {"cutoff again", [&] { p.plug->GetParam(kCutoff)->Set(800.0); }, false},
      {"offset under half a step", [&] { live(0.02f); }, false},
      {"offset past half a step", [&] { live(0.03f); }, true},
      {"offset within that step", [&] { live(0.05f); }, false},
      {"offset of the next step", [&] { live(0.07f); }, true},
  };
  for (const Step& s : steps) {
    s.change();
    EXPECT_EQ(p.pop->IsDirty(), s.dirty) << s.what;
    EXPECT_FALSE(p.pop->IsDirty()) << s.what << ", asked again";
  }
  live(0.0f);
  // Closed, it is never dirty, whatever changes.
  p.pop->open = false;
  p.plug->GetParam(kCutoff)->Set(1200.0);
  EXPECT_FALSE(p.pop->IsDirty());
}

TEST(FilterPopup, TheGraphDrawsTheFiltersAsTheySound) {
  Popup p;
  // The solfeggio lock snaps F1 to the nearest octave of its tone.
  p.Set(kCutoff, 1000.0);
  p.Set(kSolfeggio, 5);
  EXPECT_NEAR(p.pop->effective(0).cutoff, 1056.0f, 0.01f);
  // The "Fib" ladder picks the nearest rung.
  p.Set(kRes, 0.54);
  p.Set(kPhiQ, 2);
  EXPECT_FLOAT_EQ(p.pop->effective(0).resonance, 0.5882f);
  // Full key tracking: middle C leaves the cutoff, an octave up doubles it.
  p.Set(kSolfeggio, 0);
  p.Set(kKeytrack, 1.0);
  p.Run("NOTEON 60 100\n");
  for (int i = 0; i < 8; ++i) testsupport::EditorAudioBlock(*p.plug);
  EXPECT_NEAR(p.pop->effective(0).cutoff, 1000.0f, 0.5f);
  p.Run("NOTEON 72 100\n");
  for (int i = 0; i < 8; ++i) testsupport::EditorAudioBlock(*p.plug);
  EXPECT_NEAR(p.pop->effective(0).cutoff, 2000.0f, 1.0f);
  // A live cutoff offset of -1 takes three decades off, down to 20 Hz.
  p.plug->dsp().params().gmod.modOffset[2] = -1.0f;
  p.plug->dsp().publishEditorReadings();
  EXPECT_FLOAT_EQ(p.pop->effective(0).cutoff, 20.0f);
  p.plug->dsp().params().gmod.modOffset[2] = 0.0f;
  p.plug->dsp().publishEditorReadings();
  // Shown only while something feeds the filter.
  EXPECT_TRUE(p.pop->effective(0).shown);
  EXPECT_FALSE(p.pop->effective(1).shown);
  p.Set(kOsc2F2Bind, 1);
  EXPECT_TRUE(p.pop->effective(1).shown);
}

TEST(FilterPopup, KeyTrackingFollowsTheOctaveShiftAndTheGlide) {
  Popup p;
  p.Set(kCutoff, 1000.0);
  p.Set(kKeytrack, 1.0);
  const auto blocks = [&p](int n) {
    for (int i = 0; i < n; ++i) testsupport::EditorAudioBlock(*p.plug);
  };
  // The cutoff the sounding voice's first filter heads for.
  const auto sounding = [&p] {
    auto& voices = p.plug->dsp().voices();
    for (int i = 0; i < voices.voiceCount(); ++i)
      if (voices.voice(i).sounding() && voices.voice(i).core())
        return voices.voice(i).core()->filt.cutTargetL[0][static_cast<std::size_t>(voices.voice(i).lane())];
    return 0.0f;
  };
  // "Octave" +1 plays middle C an octave up, and the voices' filters track
  // that pitch: the graph doubles the cutoff with them. The badge still
  // names the key played.
  p.Set(kOctave, 1);
  p.Run("NOTEON 60 100\n");
  blocks(8);
  EXPECT_NEAR(p.pop->keyHz(), 261.63f, 0.5f);
  EXPECT_NEAR(p.pop->effective(0).cutoff, 2000.0f, 1.0f);
  EXPECT_NEAR(sounding(), p.pop->effective(0).cutoff, 1.0f);
  p.Run("NOTEOFF 60\n");
  for (int i = 0; i < 4000 && p.plug->playView().soundingVoices() > 0; ++i) blocks(1);
  // A mono glide from C4 to C5, still an octave up: the key and the tracked
  // cutoff move with it.
  p.Set(kVoiceMode, 1);
  p.Set(kGlide, 2000.0);
  p.Run("NOTEON 60 100\n");
  blocks(8);
  p.Run("NOTEON 72 100\n");
  blocks(200);
  const float mid = p.pop->keyHz();
  EXPECT_GT(mid, 280.0f);
  EXPECT_LT(mid, 500.0f);
  EXPECT_NEAR(p.pop->effective(0).cutoff, 2000.0f * mid / 261.626f, 4.0f);
  EXPECT_NEAR(sounding(), p.pop->effective(0).cutoff, 4.0f);
  blocks(3000);
  EXPECT_NEAR(p.pop->keyHz(), 523.25f, 0.5f);
}

TEST(FilterPopup, KeyBadgeNamesTheNoteWhileAVoiceSounds) {
  EXPECT_EQ(VXFilterPopup::keyLabel(440.0f), "A4 440Hz");
  EXPECT_EQ(VXFilterPopup::keyLabel(8.18f), "C-1 8Hz");
  EXPECT_EQ(VXFilterPopup::keyLabel(7.72f), "B-2 8Hz");
  Popup p;
  EXPECT_EQ(p.pop->keyHz(), 0.0f);
  p.Run("NOTEON 69 100\n");
  for (int i = 0; i < 8; ++i) testsupport::EditorAudioBlock(*p.plug);
  EXPECT_NEAR(p.pop->keyHz(), 440.0f, 0.5f);
  // Released and faded out, the badge goes.
  p.Run("NOTEOFF 69\n");
  for (int i = 0; i < 4000 && p.plug->playView().soundingVoices() > 0; ++i) testsupport::EditorAudioBlock(*p.plug);
  ASSERT_EQ(p.plug->playView().soundingVoices(), 0);
  testsupport::EditorAudioBlock(*p.plug);
  EXPECT_EQ(p.pop->keyHz(), 0.0f);
}

TEST(FilterPopup, FloatingFormPicturesInTwoThemes) {
  for (int theme : {0, 1}) {
    Popup p(theme);
    p.Set(kOsc1Bind, 1);
    p.Set(kOsc2F2Bind, 1);
    p.Set(kCutoff, 800.0);
    p.Set(kRes, 0.7);
    p.Set(238, 0.5);
    p.Set(305, 0.4);
    testsupport::ExpectMatchesReference(*p.g, IRECT(397, 297, 808, 568), "displays",
                                        "filter_popup_theme" + std::to_string(theme) + ".png");
  }
}

// The inline pop-up of the VOICE page lists the selected filter's moved
// values along the foot of its graph, and redraws the row at once for a
// value the curves do not show (the filter envelope's amount) and for its
// live modulation.
TEST(FilterPopup, TheInlineValueRowListsMovedValuesAndFollowsThem) {
  testsupport::OpenEditor ed(false);
  vxprefs::setLastTab(0);
  ed.Open();
  VXFilterPopup* pop = nullptr;
  for (int i = 0; i < ed.g->NControls() && !pop; ++i)
    if (auto* f = dynamic_cast<VXFilterPopup*>(ed.g->GetControl(i)); f && f->compact && !f->embedded) pop = f;
  ASSERT_TRUE(pop && pop->candidates && !pop->IsHidden());
  const auto run = [&ed](const std::string& s) { testsupport::RunScript(*ed.plug, ed.dir.path(), s); };
  const auto cells = [&ed, pop](const IRECT& row) {
    std::vector<ITextRecord> texts;
    ed.g->SetTextRecorder(&texts);
    ed.g->SetAllControlsDirty();
    ed.g->Draw();
    ed.g->SetTextRecorder(nullptr);
    std::vector<std::string> out;
    for (const ITextRecord& t : texts)
      if (t.control == pop && row.Contains(t.bounds)) out.push_back(t.text);
    return out;
  };
  run("WAIT 2\n");
  const IRECT gr = pop->graphRect();
  const IRECT row(gr.L + 2.0f, gr.B - 15.0f, gr.R - 2.0f, gr.B - 3.0f);
  // The cells a full redraw lists, and how many pixels of the row the frame
  // showed otherwise before it.
  const auto check = [&](const std::vector<std::string>& want, const char* what) {
    const std::vector<std::uint32_t> shown = testsupport::FrameArea(*ed.g, row);
    EXPECT_EQ(cells(row), want) << what;
    const std::vector<std::uint32_t> fresh = testsupport::FrameArea(*ed.g, row);
    ASSERT_EQ(shown.size(), fresh.size());
    int stale = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) stale += shown[i] != fresh[i] ? 1 : 0;
    EXPECT_EQ(stale, 0) << what << ": of " << shown.size() << " pixels";
    // The full redraw clears the pop-up's signature: the next frame signs it again.
    run("WAIT 2\n");
  };
  check({}, "init");
  run("SET " + std::to_string(kCutoff) + " 800\nWAIT 2\n");
  check({"Cut 800"}, "cutoff");
  run("SET 25 0.5\nWAIT 2\n");
  check({"Cut 800", "Amt 0.50"}, "envelope amount");
  // Live modulation of the envelope amount, which no curve shows: its sign
  // and then its size alone change.
  const std::size_t amount = vxmoddrag::paramToModDest(25);
  const struct {
    float offset;
    const char* cell;
  } mods[] = {{0.25f, "Amt 1.00"}, {-0.25f, "Amt 0.00"}, {-0.5f, "Amt -0.50"}};
  for (const auto& m : mods) {
    ed.plug->dsp().params().gmod.modOffset[amount] = m.offset;
    ed.plug->dsp().params().gmod.modAbs[amount] = std::fabs(m.offset);
    ed.plug->dsp().publishEditorReadings();
    run("WAIT 2\n");
    check({"Cut 800", m.cell}, m.cell);
  }
  // The row, like the shadow, needs a graph taller than 40 px.
  for (const float h : {40.0f, 41.0f}) {
    pop->graphHeight = h;
    ed.g->SetAllControlsDirty();
    ed.g->Draw();
    const IRECT r = pop->graphRect();
    EXPECT_EQ(cells(IRECT(r.L + 2.0f, r.B - 15.0f, r.R - 2.0f, r.B - 3.0f)).size(), h > 40.0f ? 2u : 0u) << h;
  }
}
