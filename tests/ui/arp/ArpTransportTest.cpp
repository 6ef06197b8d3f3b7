#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/VXPrefs.h"
#include "support/FramePixels.h"
#include "support/OpenEditor.h"
#include "support/RunScript.h"
#include "ui/arp/ArpControls.h"
#include "framework/plugin/IMidiMsg.h"
#include "ui/arp/VXArpPatternEditor.h"
#include "ui/arp/VXArpTransport.h"
#include "ui/arp/VXArpXMorph.h"
#include "ui/fx/FxArpCard.h"

using namespace iplug::igraphics;
using testsupport::OpenEditor;

namespace {

constexpr int kFxTab = 2;
constexpr int kTempo1 = 1517;
const IMouseMod kLeft(true);

struct ArpControls : OpenEditor {
  VXArpTransport* tr = nullptr;
  VXArpXMorph* xm = nullptr;
  ArpControls() : OpenEditor(false) {
    vxprefs::setLastTab(kFxTab);
    Open();
    Run("SET 883 1\nWAIT 3\n");
    tr = dynamic_cast<VXArpTransport*>(g->GetControlWithTag(vxfx::kTagArpTransport));
    xm = dynamic_cast<VXArpXMorph*>(g->GetControlWithTag(vxfx::kTagArpXMorph));
  }
  std::vector<std::string> Run(const std::string& s) { return testsupport::RunScript(*plug, dir.path(), s); }
  double P(int i) { return plug->GetParam(i)->Value(); }
  void click(int e) {
    const IRECT r = tr->rectOf(e);
    tr->OnMouseDown(r.MW(), r.MH(), kLeft);
    tr->OnMouseUp(r.MW(), r.MH(), kLeft);
  }
  // An arpeggiator mode on, then LIVE and RECORD clicked: keys record steps.
  void armRecording() {
    constexpr int kArpMode = 43;
    plug->SendParamFromUIGestured(kArpMode, 0.3);
    for (int e : {VXArpTransport::kLive, VXArpTransport::kRecord}) click(e);
  }
  std::string Line(const std::vector<std::string>& log, const char* head) {
    for (const std::string& l : log)
      if (l.rfind(head, 0) == 0) return l;
    return "";
  }
};

std::string R(const IRECT& r) {
  char b[80];
  std::snprintf(b, sizeof b, "%.1f %.1f %.1f %.1f", r.L, r.T, r.R, r.B);
  return b;
}

} // namespace

TEST(ArpTransport, ATempoDragGives200BpmPerTrackAndADoubleClickExactly120) {
  ArpControls c;
  ASSERT_TRUE(c.tr);
  c.Run("SET 1515 0\nSET 1517 60\nWAIT 1\n");
  const IRECT t = c.tr->rectOf(VXArpTransport::kTempo);
  const float w = c.tr->tempoTrack().W();
  ASSERT_GE(w, 20.0f);
  c.tr->OnMouseDown(t.MW(), t.MH(), kLeft);
  c.tr->OnMouseDrag(t.MW() + w * 0.5f, t.MH(), w * 0.5f, 0, kLeft);
  c.tr->OnMouseUp(t.MW(), t.MH(), kLeft);
  EXPECT_NEAR(c.P(kTempo1), 160.0, 0.051);
  // Shift: a quarter as fast.
  const IMouseMod shift(true, false, true);
  c.tr->OnMouseDown(t.MW(), t.MH(), shift);
  c.tr->OnMouseDrag(t.MW(), t.MH(), -w * 0.4f, 0, shift);
  c.tr->OnMouseUp(t.MW(), t.MH(), shift);
  EXPECT_NEAR(c.P(kTempo1), 140.0, 0.051);
  // Past the end it stops at 240.
  c.tr->OnMouseDown(t.MW(), t.MH(), kLeft);
  c.tr->OnMouseDrag(t.MW(), t.MH(), 3 * w, 0, kLeft);
  c.tr->OnMouseUp(t.MW(), t.MH(), kLeft);
  EXPECT_DOUBLE_EQ(c.P(kTempo1), 240.0);
  c.tr->OnMouseDblClick(t.MW(), t.MH(), kLeft);
  EXPECT_DOUBLE_EQ(c.P(kTempo1), 120.0);
  // The double-click starts no drag: moving on before the release keeps 120.
  c.tr->OnMouseDrag(t.MW() + w * 0.25f, t.MH(), w * 0.25f, 0, kLeft);
  c.tr->OnMouseUp(t.MW(), t.MH(), kLeft);
  EXPECT_DOUBLE_EQ(c.P(kTempo1), 120.0);
}

// What each element's face shows for a run state, read from the frame: the
// lit amber of a switch that is on, the recording red, the plain button
// face; and the red ring Live/Step wears while recording. Each arpeggiator's
// own switches and run state.
TEST(ArpTransport, EachElementLightsForItsOwnSwitchAndRunState) {
  ArpControls c;
  ASSERT_TRUE(c.tr);
  // Parameter slots of arp 1; arp 2's are one above.
  constexpr int kPlay = 1507, kLoop = 1509, kReverse = 1511, kRandom = 1513, kSync = 1515, kFwdRev = 1522;
  // Faces in element order without Tempo: Stop Play Pause Rewind Record Loop
  // Reverse Random Sync Live Rest Fwd/Rev; b plain, l lit, r red.
  const struct {
    int arp, play, loop, reverse, random, sync, fwdRev, paused, rec;
    const char* faces;
  } kCases[] = {
      {0, 0, 1, 0, 0, 1, 0, 0, 0, "bbbbblbblbbb"},
      {0, 1, 1, 0, 0, 1, 0, 0, 0, "blbbblbblbbb"},
      {0, 1, 1, 0, 0, 1, 0, 1, 0, "bblbblbblbbb"}, // paused: Play goes dark, Pause lights
      {0, 0, 0, 1, 1, 0, 1, 0, 0, "bbbbbbllbbbl"},
      {0, 1, 0, 0, 0, 0, 0, 0, 1, "blbbrbbbbbbb"},
      {0, 0, 0, 0, 0, 0, 0, 0, 2, "bbbbrbbbbbbb"},
      {1, 1, 0, 1, 0, 0, 0, 1, 2, "bblbrblbbbbb"},
  };
  const IColor lit = vxarpui::kLitColor, red(255, 222, 74, 74), base = vxarpui::baseColor();
  const auto near = [](std::uint32_t px, const IColor& want) {
    const auto ch = [px](int shift) { return static_cast<int>((px >> shift) & 0xFF); };
    return std::abs(ch(16) - want.R) <= 3 && std::abs(ch(8) - want.G) <= 3 && std::abs(ch(0) - want.B) <= 3;
  };
  for (const auto& k : kCases) {
    // The other arpeggiator stands opposite, so a face that reads the wrong one shows.
    for (int a = 0; a < 2; ++a) {
      const bool own = a == k.arp;
      const auto v = [own](int on) { return own ? on : 1 - on; };
      const int switches[6][2] = {{kPlay, k.play},     {kLoop, k.loop}, {kReverse, k.reverse},
                                  {kRandom, k.random}, {kSync, k.sync}, {kFwdRev, k.fwdRev}};
      for (const auto& [param, on] : switches) c.plug->GetParam(param + a)->Set(v(on));
      auto& x = c.plug->arpPatterns().bank(a).xport;
      x[vxnode::TestParams::kXportPaused] = v(k.paused);
      x[vxnode::TestParams::kRecMode] = own ? k.rec : (k.rec != 0 ? 0 : 1);
    }
    c.tr->setArp(k.arp);
    std::string faces;
    for (int e = 0; e < VXArpTransport::kElements; ++e) {
      if (e == VXArpTransport::kTempo) continue;
      const IRECT r = c.tr->rectOf(e);
      // Below the outline, above the icons and labels.
      const std::uint32_t px = testsupport::FramePixel(*c.g, static_cast<int>(r.MW()), static_cast<int>(r.T) + 2);
      faces += near(px, lit) ? 'l' : near(px, red) ? 'r' : near(px, base) ? 'b' : '?';
    }
    const IRECT live = c.tr->rectOf(VXArpTransport::kLive);
    const std::uint32_t ring = testsupport::FramePixel(*c.g, static_cast<int>(live.MW()), static_cast<int>(live.T));
    const int ringRed = static_cast<int>((ring >> 16) & 0xFF) - static_cast<int>((ring >> 8) & 0xFF);
    SCOPED_TRACE(std::string("arp ") + std::to_string(k.arp + 1) + " faces " + k.faces);
    EXPECT_EQ(faces, k.faces);
    EXPECT_EQ(ringRed > 60, k.rec != 0) << "red minus green of the Live/Step ring: " << ringRed;
  }
  c.tr->setArp(0);
}

TEST(ArpTransport, ButtonsDriveTheParametersAndTheRunState) {
  ArpControls c;
  const auto click = [&](int e) { c.click(e); };
  click(VXArpTransport::kPlay);
  EXPECT_EQ(c.P(1507), 1.0);
  click(VXArpTransport::kPause);
  EXPECT_EQ(c.plug->arpPatterns().word(0, vxnode::TestParams::kXportPaused), 1);
  EXPECT_EQ(c.P(1507), 1.0) << "Pause holds the play where it is";
  click(VXArpTransport::kPlay); // while playing only clears the pause
  EXPECT_EQ(c.plug->arpPatterns().word(0, vxnode::TestParams::kXportPaused), 0);
  EXPECT_EQ(c.P(1507), 1.0);
  click(VXArpTransport::kStop);
  EXPECT_EQ(c.P(1507), 0.0);
  click(VXArpTransport::kLoop);
  EXPECT_EQ(c.P(1509), 0.0);
  // Step recording from a stopped state: Rest clears successive steps and wraps.
  click(VXArpTransport::kLive);
  click(VXArpTransport::kRecord);
  EXPECT_EQ(c.plug->arpPatterns().word(0, vxnode::TestParams::kRecMode), 2);
  EXPECT_EQ(c.P(1507), 0.0);
  *c.plug->arpPatterns().edited(0).length = 2;
  for (int i = 0; i < 3; ++i) click(VXArpTransport::kRest);
  const vxapp::ArpPatterns::Lanes l = c.plug->arpPatterns().edited(0);
  EXPECT_EQ(l.on[0], 0);
  EXPECT_EQ(l.on[1], 0);
  EXPECT_EQ(c.plug->arpPatterns().word(0, vxnode::TestParams::kRecPos), 1);
  // Rewind sends the take back to its first step too.
  c.plug->arpPatterns().bank(0).xport[vxnode::TestParams::kXportReq] = 0;
  click(VXArpTransport::kRewind);
  EXPECT_EQ(c.plug->arpPatterns().word(0, vxnode::TestParams::kRecPos), 0);
  EXPECT_EQ(c.plug->arpPatterns().word(0, vxnode::TestParams::kXportReq) & 1, 1);
}

// Stop switches Play off as the user's own step: one Undo brings Play back
// and keeps the edit made while it played. Each arpeggiator's own.
TEST(ArpTransport, StopIsAnUndoStepOfItsOwn) {
  for (int arp : {0, 1}) {
    SCOPED_TRACE(arp);
    ArpControls c;
    c.tr->setArp(arp);
    const int play = 1507 + arp, loop = 1509 + arp, other = 1508 - arp;
    c.click(VXArpTransport::kPlay);
    c.click(VXArpTransport::kLoop);
    ASSERT_EQ(c.P(loop), 0.0);
    const int before = c.plug->undoRing().count();
    c.click(VXArpTransport::kStop);
    EXPECT_EQ(c.P(play), 0.0);
    EXPECT_EQ(c.plug->undoRing().count(), before + 1);
    EXPECT_EQ(c.plug->arpPatterns().word(arp, vxnode::TestParams::kXportReq) & 1, 1) << "back to the start";
    ASSERT_TRUE(c.plug->doUndo());
    EXPECT_EQ(c.P(play), 1.0);
    EXPECT_EQ(c.P(loop), 0.0);
    EXPECT_EQ(c.P(other), 0.0);
  }
}

// A step take without Play: ended with nothing written it leaves the history
// as it was; ended after a Rest it is one step, and Undo gives the step back.
TEST(ArpTransport, AStepTakeIsOneUndoStepOnlyWhenItWroteSteps) {
  for (bool rest : {false, true}) {
    SCOPED_TRACE(rest);
    ArpControls c;
    c.click(VXArpTransport::kLive);
    c.click(VXArpTransport::kRecord);
    ASSERT_EQ(c.plug->arpPatterns().word(0, vxnode::TestParams::kRecMode), 2);
    ASSERT_EQ(c.P(1507), 0.0);
    const vxapp::ArpPatterns::Lanes l = c.plug->arpPatterns().edited(0);
    ASSERT_EQ(l.on[0], 1) << "a fresh pattern plays every step";
    const int before = c.plug->undoRing().count();
    if (rest) c.click(VXArpTransport::kRest);
    c.click(VXArpTransport::kStop);
    EXPECT_EQ(c.plug->arpPatterns().word(0, vxnode::TestParams::kRecMode), 0);
    EXPECT_EQ(c.plug->undoRing().count(), before + (rest ? 1 : 0));
    if (!rest) continue;
    EXPECT_EQ(l.on[0], 0);
    ASSERT_TRUE(c.plug->doUndo());
    EXPECT_EQ(c.plug->arpPatterns().edited(0).on[0], 1);
  }
}

// The pattern shortened under a step recording: Rest clears the last step and
// goes on from the first, where the next key would also go, and the record
// mark shows there.
TEST(ArpTransport, RestPastTheEndOfAShortenedPatternGoesOnFromTheFirstStep) {
  ArpControls c;
  const auto click = [&](int e) { c.click(e); };
  click(VXArpTransport::kLive);
  click(VXArpTransport::kRecord);
  ASSERT_EQ(c.plug->arpPatterns().word(0, vxnode::TestParams::kRecMode), 2);
  vxapp::ArpPatterns::Lanes l = c.plug->arpPatterns().edited(0);
  *l.length = 16;
  for (int s = 0; s < 16; ++s) l.on[s] = 1;
  for (int i = 0; i < 10; ++i) click(VXArpTransport::kRest);
  ASSERT_EQ(c.plug->arpPatterns().word(0, vxnode::TestParams::kRecPos), 10);
  for (int s = 0; s < 10; ++s) l.on[s] = 1;
  *l.length = 8;
  click(VXArpTransport::kRest);
  EXPECT_EQ(l.on[7], 0);
  EXPECT_EQ(c.plug->arpPatterns().word(0, vxnode::TestParams::kRecPos), 0);
  click(VXArpTransport::kRest);
  EXPECT_EQ(l.on[0], 0);
  EXPECT_EQ(l.on[3], 1);
}

// A play without Loop ends by itself: Play goes off even while another page
// hides the transport and nothing on screen moves (the steps are rests), so
// the next Play (a learned button, say) starts it again rather than only
// switching it off.
TEST(ArpTransport, PlayGoesOffWhenThePlayEndsAlsoOnAnotherPage) {
  ArpControls c;
  ASSERT_TRUE(c.tr);
  constexpr int kArpMode = 43, kPlay1 = 1507;
  c.plug->SendParamFromUIGestured(kArpMode, 0.3);
  c.Run("SET 1509 0\nSET 1515 0\nSET 1517 240\nWAIT 1\n");
  const vxapp::ArpPatterns::Lanes l = c.plug->arpPatterns().edited(0);
  *l.length = 2;
  l.on[0] = l.on[1] = 0;
  const IRECT play = c.tr->rectOf(VXArpTransport::kPlay);
  c.tr->OnMouseDown(play.MW(), play.MH(), kLeft);
  c.tr->OnMouseUp(play.MW(), play.MH(), kLeft);
  ASSERT_EQ(c.P(kPlay1), 1.0);
  c.Run("MAINTAB 0\nWAIT 30\n");
  ASSERT_TRUE(c.tr->IsHiddenWithParents());
  // About real time: an idle tick and a frame every 15 blocks.
  int blocks = 0;
  for (; blocks < 20000 && (c.plug->arpPatterns().word(0, vxnode::TestParams::kXportStatus) & 4) == 0; ++blocks) {
    testsupport::EditorAudioBlock(*c.plug);
    if (blocks % 15 == 0) {
      c.plug->OnIdle();
      c.g->Draw();
    }
  }
  ASSERT_LT(blocks, 20000) << "the play never ended";
  c.Run("WAIT 30\n");
  EXPECT_EQ(c.P(kPlay1), 0.0);
  EXPECT_FALSE(c.tr->IsDirty()) << "a hidden transport asks for no drawing";
}

// Step recording on the audio thread while the editor draws the pattern:
// each key played records a step, and the pattern editor, which draws and
// compares a copy taken under the arpeggiators' gate, shows every recorded
// step (the --tsan run checks that no read of the editor races a recording).
TEST(ArpTransport, StepsRecordedWhileThePatternDrawsReachTheEditor) {
  ArpControls c;
  ASSERT_TRUE(c.tr);
  auto* ed = dynamic_cast<VXArpPatternEditor*>(c.g->GetControlWithTag(vxfx::kTagArpEditor));
  ASSERT_TRUE(ed);
  c.armRecording();
  vxapp::ArpPatterns pats = c.plug->arpPatterns();
  ASSERT_EQ(pats.word(0, vxnode::TestParams::kRecMode), 2);
  constexpr int kSteps = 16;
  {
    const vxnode::ArpGateLock hold = pats.editing();
    const vxapp::ArpPatterns::Lanes l = pats.edited(0);
    *l.length = kSteps;
    for (int s = 0; s < kSteps; ++s) l.on[s] = 0;
  }
  ed->IsDirty();
  constexpr int kKeys = 8 * kSteps;
  std::atomic<int> played{0}, draws{0};
  std::thread audio([&] {
    // Plays once the editor has drawn, so the two overlap however the
    // machine schedules them.
    while (draws.load() == 0) std::this_thread::yield();
    for (int i = 0; i < kKeys; ++i) {
      const auto key = static_cast<std::uint8_t>(48 + i % 24);
      c.plug->ProcessMidiMsg(iplug::IMidiMsg(0, 0x90, key, 100));
      testsupport::EditorAudioBlock(*c.plug);
      c.plug->ProcessMidiMsg(iplug::IMidiMsg(0, 0x80, key, 0));
      testsupport::EditorAudioBlock(*c.plug);
      played.store(i + 1);
    }
  });
  do {
    ed->IsDirty();
    c.g->SetAllControlsDirty();
    c.g->Draw();
    draws.fetch_add(1);
  } while (played.load() < kKeys);
  audio.join();
  EXPECT_GT(draws.load(), 0);
  const vxapp::ArpPatterns::Lanes l = pats.edited(0);
  for (int s = 0; s < kSteps; ++s) {
    EXPECT_EQ(l.on[s] & 1, 1) << "step " << s;
    EXPECT_NEAR(l.level[s], 100.0f / 127.0f, 0.01f) << "step " << s;
  }
  // The last draw may or may not have seen the last key; a key recorded
  // after it reaches the editor all the same.
  ed->IsDirty();
  c.plug->ProcessMidiMsg(iplug::IMidiMsg(0, 0x90, 60, 100));
  testsupport::EditorAudioBlock(*c.plug);
  c.plug->ProcessMidiMsg(iplug::IMidiMsg(0, 0x80, 60, 0));
  testsupport::EditorAudioBlock(*c.plug);
  EXPECT_TRUE(ed->IsDirty()) << "a step recorded after the drawing reaches the editor";
}

// The same recording while the pattern editor is dragged over: a grid
// drag, a paint along the velocity lane and a Shift drag of every step's
// row read the steps the audio thread writes, all under the gate (the
// --tsan run reports any read outside it), and no key played while the
// editor holds the gate is lost: each one is recorded once the gate is free.
TEST(ArpTransport, StepsRecordedWhileThePatternIsDraggedAreAllTaken) {
  ArpControls c;
  ASSERT_TRUE(c.tr);
  auto* ed = dynamic_cast<VXArpPatternEditor*>(c.g->GetControlWithTag(vxfx::kTagArpEditor));
  ASSERT_TRUE(ed);
  ASSERT_EQ(ed->lane(), VXArpPatternEditor::kVel);
  c.armRecording();
  vxapp::ArpPatterns pats = c.plug->arpPatterns();
  ASSERT_EQ(pats.word(0, vxnode::TestParams::kRecMode), 2);
  constexpr int kSteps = 16;
  {
    const vxnode::ArpGateLock hold = pats.editing();
    *pats.edited(0).length = kSteps;
  }
  const int recordedBefore = pats.word(0, vxnode::TestParams::kRecCount);
  const IRECT grid = ed->gridRect(), lane = ed->laneRect();
  ASSERT_GE(ed->stepAt(grid.L + 2, kSteps), 0);
  ASSERT_EQ(ed->stepAt(grid.R - 2, kSteps), kSteps - 1);
  ASSERT_GE(ed->stepAt(lane.L + 2, kSteps), 0);
  // More keys than the arpeggiators' queue holds, and not a whole number of
  // passes: the record position tells a lost key too.
  constexpr int kKeys = 32 * kSteps + 3;
  constexpr int kQueueShare = 64;
  std::atomic<int> played{0}, gestures{0};
  std::thread audio([&] {
    // Plays once the first gesture is done, so the two overlap however the
    // machine schedules them.
    while (gestures.load() == 0) std::this_thread::yield();
    for (int i = 0; i < kKeys; ++i) {
      // Half a queue waits at most: on a loaded machine the editor's thread
      // may be held off the processor with the gate taken for longer than a
      // gesture ever lasts, and the keys go on in blocks of their own.
      while (pats.word(0, vxnode::TestParams::kRecCount) - recordedBefore < i - kQueueShare)
        testsupport::EditorAudioBlock(*c.plug);
      const auto key = static_cast<std::uint8_t>(48 + i % 24);
      c.plug->ProcessMidiMsg(iplug::IMidiMsg(0, 0x90, key, 100));
      testsupport::EditorAudioBlock(*c.plug);
      c.plug->ProcessMidiMsg(iplug::IMidiMsg(0, 0x80, key, 0));
      testsupport::EditorAudioBlock(*c.plug);
      played.store(i + 1);
    }
  });
  const IMouseMod shift(true, false, true);
  // Gestures back to back: the editor takes the gate again and again, the
  // hardest case for the audio thread's single try a sub-block.
  do {
    const int g = gestures.load();
    const float row = grid.T + (0.2f + 0.1f * static_cast<float>(g % 6)) * grid.H();
    switch (g % 3) {
    case 0:
      ed->OnMouseDown(grid.L + 2, row, kLeft);
      for (int k = 1; k <= 8; ++k) ed->OnMouseDrag(grid.L + 2 + (grid.W() - 4) * k / 8, row, 1, 0, kLeft);
      ed->OnMouseUp(grid.R - 2, row, kLeft);
      break;
    case 1:
      ed->OnMouseDown(lane.L + 2, lane.MH(), kLeft);
      for (int k = 1; k <= 8; ++k) ed->OnMouseDrag(lane.L + 2 + (lane.W() - 4) * k / 8, lane.T + lane.H() * k / 9, 1, 0, kLeft);
      ed->OnMouseUp(lane.R - 2, lane.MH(), kLeft);
      break;
    default:
      ed->OnMouseDown(grid.MW(), grid.MH(), shift);
      ed->OnMouseDrag(grid.MW(), grid.MH() - grid.H() / 4, 0, -grid.H() / 4, shift);
      ed->OnMouseUp(grid.MW(), grid.MH() - grid.H() / 4, shift);
      break;
    }
    // Drawn now and then: the gestures' reads are what meet the recording.
    if (g % 8 == 0) {
      ed->IsDirty();
      c.g->SetAllControlsDirty();
      c.g->Draw();
    }
    gestures.fetch_add(1);
  } while (played.load() < kKeys);
  audio.join();
  EXPECT_GT(gestures.load(), 0);
  // Keys the last gesture kept waiting are taken in the next block.
  testsupport::EditorAudioBlock(*c.plug);
  const int recorded = pats.word(0, vxnode::TestParams::kRecCount) - recordedBefore;
  EXPECT_EQ(recorded, kKeys);
  const int position = pats.word(0, vxnode::TestParams::kRecPos);
  EXPECT_EQ(position, kKeys % kSteps);
  // Once the editor lets go, each key records one step and moves the record
  // position on by one.
  for (int i = 0; i < 5; ++i) {
    c.plug->ProcessMidiMsg(iplug::IMidiMsg(0, 0x90, 60, 100));
    testsupport::EditorAudioBlock(*c.plug);
    c.plug->ProcessMidiMsg(iplug::IMidiMsg(0, 0x80, 60, 0));
    testsupport::EditorAudioBlock(*c.plug);
  }
  EXPECT_EQ(pats.word(0, vxnode::TestParams::kRecCount) - recordedBefore, recorded + 5);
  EXPECT_EQ(pats.word(0, vxnode::TestParams::kRecPos), (position + 5) % kSteps);
}

TEST(ArpTransport, TheReportListsTheElementsAndTheRunState) {
  ArpControls c;
  const std::string line = c.Line(c.Run("TRREP\n"), "TRREP");
  static const char* const kKeys[13] = {"stop", "play", "pause", "rew",     "rec",  "loop",  "rev",
                                        "rand", "sync", "tempo", "recmode", "rest", "fwdrev"};
  std::string want = "TRREP\tlane 0";
  for (int e = 0; e < 13; ++e) want += std::string("\t") + kKeys[e] + " " + R(c.tr->rectOf(e));
  // Loop and Sync are on by default, the tempo 120.
  want += "\tst 0 1 0 0 1 120.0 paused 0 state 0\tfr 0\trecst 0 mode 0 cur 0 writes 0";
  EXPECT_EQ(line, want);
}

TEST(ArpXMorph, TicksFollowTheTargetAndTheReportItsParts) {
  ArpControls c;
  ASSERT_TRUE(c.xm);
  const struct {
    const char* script;
    int ticks;
  } kCases[] = {{"SET 1524 0\n", 0},
                {"SET 1524 3\nSET 1526 2\nSET 1527 6\n", 5},
                {"SET 1524 3\nSET 1526 4\nSET 1527 4\n", 1},
                {"SET 1524 1\n", 16},
                {"SET 1524 4\n", 0}};
  for (const auto& k : kCases) {
    c.Run(std::string(k.script) + "WAIT 1\n");
    EXPECT_EQ(c.xm->ticks_(), k.ticks) << k.script;
  }
  c.Run("SET 1524 3\nSET 1526 2\nSET 1527 6\nSET 1525 0.25\nWAIT 2\n");
  const std::string line = c.Line(c.Run("XMREP\n"), "XMREP");
  const IRECT b = c.xm->GetRECT();
  char head[200];
  std::snprintf(head, sizeof head, "XMREP\tst 3 0.2500 %.4f 2 6 0 2 1 0\tstep -1\ttrack %.1f %.1f",
                c.plug->arpPatterns().morphPosition(), b.L + 306, b.R - 320);
  std::string want = head;
  static const char* const kItems[9] = {"title", "target", "a", "b", "fader", "motion", "len", "sync", "arp"};
  for (int p = 0; p < 9; ++p) want += std::string("\t") + kItems[p] + " " + R(c.xm->partRect(p));
  EXPECT_EQ(line, want);
  // The row is at most 24 px high, centred.
  EXPECT_FLOAT_EQ(c.xm->partRect(VXArpXMorph::kFader).H(), std::min(b.H() - 4, 24.0f));
  // A double-click on the fader returns it to 0; a Shift drag moves a tenth as fast.
  const IRECT f = c.xm->partRect(VXArpXMorph::kFader);
  c.xm->OnMouseDblClick(f.MW(), f.MH(), kLeft);
  EXPECT_EQ(c.P(1525), 0.0);
  const IMouseMod shift(true, false, true);
  c.xm->OnMouseDown(f.MW(), f.MH(), shift);
  c.xm->OnMouseDrag(f.MW(), f.MH(), c.xm->track().W(), 0, shift);
  c.xm->OnMouseUp(f.MW(), f.MH(), shift);
  EXPECT_NEAR(c.P(1525), 0.1, 0.0011);
}

// The fader marks each step of its target up to 64 of them; more would blur
// into a band, so it marks none.
TEST(ArpXMorph, TheFaderMarksUpTo64Steps) {
  ArpControls c;
  ASSERT_TRUE(c.xm);
  c.Run("SET 1524 1\nWAIT 1\n");
  auto* length = c.plug->arpPatterns().edited(0).length;
  const auto fader = [&](int steps) {
    *length = static_cast<std::remove_reference_t<decltype(*length)>>(steps);
    c.xm->SetDirty(false);
    c.g->Draw();
    const float s = static_cast<float>(c.g->GetFrame().width) / static_cast<float>(c.g->Width());
    const IRECT f = c.xm->partRect(VXArpXMorph::kFader);
    return testsupport::FrameArea(*c.g, IRECT(f.L * s, f.T * s, f.R * s, f.B * s));
  };
  const auto unmarked = fader(65);
  EXPECT_NE(fader(64), unmarked);
  EXPECT_EQ(fader(128), unmarked);
}

// A right press on each element opens the MIDI-learn menu of that element's
// own target, named in its title, and "MIDI Learn" arms exactly it: the
// switches and the tempo their parameters, the buttons their actions, for
// the arpeggiator the transport drives.
TEST(ArpTransport, EveryElementOffersTheLearnOfItsOwnTarget) {
  ArpControls c;
  ASSERT_TRUE(c.tr);
  const IMouseMod right(false, true);
  const struct {
    int element;
    int param;  // of arp 1 (arp 2's is one above), or -1 for an action
    int action; // its action number, or -1 for a parameter
    const char* name; // the title after "Arp " or "Arp 2 "
  } kCases[] = {
      {VXArpTransport::kStop, -1, 0, "Stop"},       {VXArpTransport::kPlay, 1507, -1, "Play"},
      {VXArpTransport::kPause, -1, 1, "Pause"},     {VXArpTransport::kRewind, -1, 2, "Rewind"},
      {VXArpTransport::kRecord, -1, 3, "Record"},   {VXArpTransport::kLoop, 1509, -1, "Loop"},
      {VXArpTransport::kReverse, 1511, -1, "Reverse"}, {VXArpTransport::kRandom, 1513, -1, "Random"},
      {VXArpTransport::kSync, 1515, -1, "Sync"},    {VXArpTransport::kTempo, 1517, -1, "Tempo"},
      {VXArpTransport::kLive, -1, 4, "Live / Step"}, {VXArpTransport::kRest, -1, 5, "Rest"},
      {VXArpTransport::kFwdRev, 1522, -1, "Fwd/Rev"},
  };
  for (int arp = 0; arp < 2; ++arp) {
    c.tr->setArp(arp);
    for (const auto& k : kCases) {
      const int target = k.param >= 0 ? k.param + arp : Corvalith::kArpActionFirst + 64 * arp + k.action;
      const std::string title = std::string(arp == 0 ? "Arp " : "Arp 2 ") + k.name;
      const IRECT r = c.tr->rectOf(k.element);
      c.tr->OnMouseDown(r.MW(), r.MH(), right);
      IPopupMenu& menu = c.tr->menu();
      ASSERT_GE(menu.NItems(), 2) << title;
      EXPECT_EQ(std::string(menu.GetItem(0)->GetText()), title);
      menu.SetChosenItemIdx(1); // "MIDI Learn"
      c.tr->OnPopupMenuSelection(&menu, -1);
      EXPECT_EQ(c.plug->learnArmedTarget.load(), target) << title;
      c.plug->learnArmedTarget.store(-1);
      c.Run("MENUCLOSE\n");
    }
  }
  c.tr->setArp(0);
}

TEST(ArpTransport, LearnItemsOfAnArpActionNameItAndBindClearAndCancel) {
  ArpControls c;
  // Action 3 of the first arpeggiator, beyond every parameter index.
  const int record = Corvalith::kArpActionFirst + 3;
  const auto texts = [&](int target) {
    IPopupMenu menu;
    vxarpui::addLearnItems(menu, *c.plug, target);
    std::vector<std::string> t;
    for (int i = 0; i < menu.NItems(); ++i) t.emplace_back(menu.GetItemText(i));
    return t;
  };
  EXPECT_EQ(texts(record), (std::vector<std::string>{"Arp Record", "MIDI Learn"}));
  EXPECT_EQ(texts(Corvalith::kArpActionLast + 1).front(), "");
  ASSERT_TRUE(vxarpui::learnPick(*c.plug, "MIDI Learn", record));
  EXPECT_EQ(c.plug->learnArmedTarget.load(), record);
  EXPECT_EQ(texts(record).back(), "Cancel MIDI Learn");
  ASSERT_TRUE(vxarpui::learnPick(*c.plug, "Cancel MIDI Learn", record));
  EXPECT_EQ(c.plug->learnArmedTarget.load(), -1);
  c.plug->learnTarget[21].store(record);
  c.plug->learnToggle[21].store(true);
  EXPECT_EQ(texts(record), (std::vector<std::string>{"Arp Record", "MIDI Learn  (CC 21)", "Clear MIDI Learn"}));
  ASSERT_TRUE(vxarpui::learnPick(*c.plug, "Clear MIDI Learn", record));
  EXPECT_EQ(c.plug->learnTarget[21].load(), -1);
  EXPECT_FALSE(c.plug->learnToggle[21].load());
  EXPECT_FALSE(vxarpui::learnPick(*c.plug, "Tempo", record));
  vxprefs::setMidiLearnMap("");
}

