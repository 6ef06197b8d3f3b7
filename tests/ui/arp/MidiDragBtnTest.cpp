// The MIDI export button of the arpeggiator section: the name a save gets,
// when a press is a click that asks where to save, and the face a musician
// sees (the down arrow, the border lit under the pointer).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/graphics/IPromptControl.h"
#include "framework/plugin/IMidiMsg.h"
#include "prefs/VXPrefs.h"
#include "support/FramePixels.h"
#include "support/OpenEditor.h"
#include "support/RunScript.h"
#include "ui/arp/VXMidiDragBtn.h"

namespace {

TEST(MidiDragBtn, ASavedNameEndsInMid) {
  const std::pair<const char*, const char*> cases[] = {{"take1", "take1.mid"},       {"take1.mid", "take1.mid"},
                                                       {"take1.MID", "take1.MID"},   {"take1.Mid", "take1.Mid.mid"},
                                                       {"mid", "mid.mid"},           {"/a/b.mid.txt", "/a/b.mid.txt.mid"}};
  for (const auto& [typed, saved] : cases) EXPECT_EQ(VXMidiDragBtn::savedName(typed), saved) << typed;
}

// The FX page, with OSC 1 routed into the arpeggiator so that its section
// shows; the button in it, or null.
VXMidiDragBtn* openButton(testsupport::OpenEditor& e) {
  vxprefs::setLastTab(2);
  e.Open();
  testsupport::RunScript(*e.plug, e.dir.path(), "SET 883 1\nWAIT 3\n");
  VXMidiDragBtn* btn = nullptr;
  e.g->ForAllControls([&](iplug::igraphics::IControl& c) {
    if (auto* b = dynamic_cast<VXMidiDragBtn*>(&c)) btn = b;
  });
  return btn;
}

TEST(MidiDragBtn, AClickAsksOnReleaseAndAPressThatMovesAwayDoesNot) {
  testsupport::OpenEditor e(false);
  VXMidiDragBtn* btn = openButton(e);
  ASSERT_NE(btn, nullptr);
  ASSERT_FALSE(btn->IsHiddenWithParents());
  const iplug::igraphics::IRECT r = btn->GetRECT();
  const iplug::igraphics::IMouseMod left(true);
  // Moves (across, down) between press and release; moved 6 or more in all, the press is a drag.
  const struct {
    float dx, dy;
    bool asks;
  } cases[] = {{0, 0, true}, {3, 2, true}, {-5, 0, true}, {3, 3, false}, {0, -6, false}, {8, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
    auto prompts = std::make_shared<iplug::igraphics::IQueuedPromptProvider>();
    e.g->SetPromptProvider(prompts);
    prompts->PushCancel();
    e.g->OnMouseDown({iplug::igraphics::IMouseInfo{r.MW(), r.MH(), 0, 0, left}});
    EXPECT_EQ(prompts->Asked(), 0) << "nothing is asked while the button is held";
    e.g->OnMouseDrag({iplug::igraphics::IMouseInfo{r.MW() + c.dx, r.MH() + c.dy, c.dx, c.dy, left}});
    // Moving back does not make a drag a click again.
    e.g->OnMouseDrag({iplug::igraphics::IMouseInfo{r.MW(), r.MH(), -c.dx, -c.dy, left}});
    e.g->OnMouseUp({iplug::igraphics::IMouseInfo{r.MW(), r.MH(), 0, 0, left}});
    EXPECT_EQ(prompts->Asked(), c.asks ? 1 : 0);
    if (c.asks) {
      EXPECT_EQ(prompts->LastRequest().kind, iplug::igraphics::IPromptRequest::EKind::SaveFile);
    }
  }
  // After a click, a release the button did not see pressed is no click.
  auto prompts = std::make_shared<iplug::igraphics::IQueuedPromptProvider>();
  e.g->SetPromptProvider(prompts);
  prompts->PushCancel();
  prompts->PushCancel();
  e.g->OnMouseDown({iplug::igraphics::IMouseInfo{r.MW(), r.MH(), 0, 0, left}});
  e.g->OnMouseUp({iplug::igraphics::IMouseInfo{r.MW(), r.MH(), 0, 0, left}});
  btn->OnMouseUp(r.MW(), r.MH(), left);
  EXPECT_EQ(prompts->Asked(), 1);
  // A right-click is a click too: the button has no modulation menu.
  const iplug::igraphics::IMouseMod right(false, true);
  e.g->OnMouseDown({iplug::igraphics::IMouseInfo{r.MW(), r.MH(), 0, 0, right}});
  e.g->OnMouseUp({iplug::igraphics::IMouseInfo{r.MW(), r.MH(), 0, 0, right}});
  EXPECT_EQ(prompts->Asked(), 2);
}

// The .mid files in a folder (none when it does not exist).
std::vector<std::string> midFiles(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& f : std::filesystem::directory_iterator(dir, ec))
    if (f.path().extension() == ".mid") names.push_back(f.path().filename().string());
  return names;
}

TEST(MidiDragBtn, ADragWritesThePhraseIntoTheExportFolderAndSaysWhereOrWhyNot) {
  testsupport::OpenEditor e(false);
  VXMidiDragBtn* btn = openButton(e);
  ASSERT_NE(btn, nullptr);
  ASSERT_FALSE(btn->IsHiddenWithParents());
  std::vector<std::pair<std::string, std::string>> boxes;
  e.plug->desktopActions().message = [&boxes](const std::string& text, const std::string& caption) {
    boxes.emplace_back(text, caption);
  };
  auto prompts = std::make_shared<iplug::igraphics::IQueuedPromptProvider>();
  e.g->SetPromptProvider(prompts);
  const iplug::igraphics::IRECT r = btn->GetRECT();
  const iplug::igraphics::IMouseMod left(true);
  const auto drag = [&] {
    e.g->OnMouseDown({iplug::igraphics::IMouseInfo{r.MW(), r.MH(), 0, 0, left}});
    e.g->OnMouseDrag({iplug::igraphics::IMouseInfo{r.MW() + 3, r.MH() + 3, 3, 3, left}});
    // Only one drag starts per press.
    e.g->OnMouseDrag({iplug::igraphics::IMouseInfo{r.MW() + 12, r.MH() + 3, 9, 0, left}});
    e.g->OnMouseUp({iplug::igraphics::IMouseInfo{r.MW() + 12, r.MH() + 3, 0, 0, left}});
  };
  const std::string folder = e.plug->midiExportDir();
  ASSERT_FALSE(folder.empty());

  // Nothing played yet: the box says what to do, no file is left and the banner says nothing.
  const int quiet = e.plug->statusBannerSerial();
  drag();
  EXPECT_EQ(e.plug->statusBannerSerial(), quiet);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first.rfind("Nothing to export yet: play the arpeggiator (or a few notes), then drag or click MIDI.", 0), 0u)
      << boxes[0].first;
  EXPECT_EQ(boxes[0].second, "Corvalith");
  EXPECT_TRUE(midFiles(folder).empty());
  EXPECT_EQ(prompts->Asked(), 0) << "a drag asks for no file name";

  // A played note: the drag leaves Corvalith_<date>_<time>.mid in the folder, and the banner names it.
  e.plug->SetSampleRate(48000.0);
  e.plug->SetBlockSize(64);
  e.plug->OnReset();
  e.plug->SendMidiMsgFromUI(iplug::IMidiMsg(0, 0x90, 60, 100));
  for (int i = 0; i < 100; ++i) testsupport::EditorAudioBlock(*e.plug);
  e.plug->SendMidiMsgFromUI(iplug::IMidiMsg(0, 0x80, 60, 0));
  for (int i = 0; i < 100; ++i) testsupport::EditorAudioBlock(*e.plug);
  const int serial = e.plug->statusBannerSerial();
  drag();
  EXPECT_EQ(boxes.size(), 1u) << boxes.back().first;
  const std::vector<std::string> files = midFiles(folder);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].size(), std::string("Corvalith_20270101_235959.mid").size()) << files[0];
  EXPECT_EQ(files[0].rfind("Corvalith_", 0), 0u) << files[0];
  EXPECT_GT(std::filesystem::file_size(folder + "/" + files[0]), 14u);
  EXPECT_EQ(e.plug->statusBannerSerial(), serial + 1);
  EXPECT_NE(e.plug->statusBannerLast().find(files[0]), std::string::npos) << e.plug->statusBannerLast();
  EXPECT_EQ(prompts->Asked(), 0);
}

TEST(MidiDragBtn, TheArrowShowsAndTheBorderLightsUnderThePointer) {
  testsupport::OpenEditor e(false);
  VXMidiDragBtn* btn = openButton(e);
  ASSERT_NE(btn, nullptr);
  ASSERT_FALSE(btn->IsHiddenWithParents());
  const iplug::igraphics::IRECT r = btn->GetRECT().GetPadded(-1);
  ASSERT_GT(r.W(), 20.0f);
  const float a = std::min(r.H() * 0.6f, 14.0f), ax = r.R - a / 2 - 4, ay = r.MH();
  // The arrow's stem, in its warm colour.
  const std::uint32_t stem = testsupport::FramePixel(*e.g, static_cast<int>(ax), static_cast<int>(ay - 2));
  EXPECT_GT((stem >> 16) & 0xFF, 180u) << std::hex << stem;
  EXPECT_LT(stem & 0xFF, 160u) << std::hex << stem;
  // The left border, away from the corners: lit under the pointer.
  const int bx = static_cast<int>(r.L), by = static_cast<int>(r.MH());
  const std::uint32_t idle = testsupport::FramePixel(*e.g, bx, by);
  btn->OnMouseOver(r.MW(), r.MH(), {});
  const std::uint32_t lit = testsupport::FramePixel(*e.g, bx, by);
  EXPECT_NE(lit, idle);
  EXPECT_GT((lit >> 16) & 0xFF, (idle >> 16) & 0xFF);
  btn->OnMouseOut();
  EXPECT_EQ(testsupport::FramePixel(*e.g, bx, by), idle);
}

} // namespace
