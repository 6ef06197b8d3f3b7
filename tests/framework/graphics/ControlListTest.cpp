#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>

#include "framework/plugin/IParam.h"

#include "GraphicsFixture.h"

using namespace iplug::igraphics;
using gfxtest::At;
using gfxtest::Plug;
using gfxtest::Probe;

namespace {

std::vector<std::string> Only(const std::vector<std::string>& log, const std::string& suffix) {
  std::vector<std::string> out;
  for (const std::string& s : log)
    if (s.size() > suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0) out.push_back(s);
  return out;
}

} // namespace

TEST(ControlList, AttachOrderIsDrawOrderAndHitsWalkItBackwards) {
  Plug plug;
  IGraphics g(plug, gfxtest::kW, gfxtest::kH);
  std::vector<std::string> log;
  auto* a = static_cast<Probe*>(g.AttachControl(new Probe(IRECT(0, 0, 100, 100), &log, "a"), 5));
  g.AttachControl(new Probe(IRECT(50, 50, 150, 150), &log, "b"));
  g.AttachControl(new Probe(IRECT(60, 60, 70, 70), &log, "c"));
  EXPECT_EQ(log, (std::vector<std::string>{"a:init", "a:attached", "b:init", "b:attached", "c:init", "c:attached"}));
  log.clear();
  ASSERT_TRUE(g.Draw());
  EXPECT_EQ(log, (std::vector<std::string>{"a:draw", "b:draw", "c:draw"}));
  // The overlap goes to the later control; then to the next one down.
  EXPECT_EQ(g.GetMouseControl(65, 65), g.GetControl(2));
  EXPECT_EQ(g.GetMouseControl(55, 55), g.GetControl(1));
  EXPECT_EQ(g.GetMouseControl(10, 10), a);
  // Half-open rectangles: the right and bottom edges belong to the neighbour.
  EXPECT_EQ(g.GetMouseControl(150, 100), nullptr);
  EXPECT_EQ(g.GetMouseControl(100, 10), nullptr);
  EXPECT_EQ(g.GetControlWithTag(5), a);
  EXPECT_EQ(g.GetControlTag(a), 5);
  EXPECT_EQ(g.GetControlWithTag(6), nullptr);
  // Relayout walks attach order.
  log.clear();
  g.ForAllControls([](IControl& c) { c.OnResize(); });
  EXPECT_EQ(log, (std::vector<std::string>{"a:resize", "b:resize", "c:resize"}));
}

TEST(ControlList, AttachInsideOnAttachedIsReentrant) {
  Plug plug;
  IGraphics g(plug, gfxtest::kW, gfxtest::kH);
  std::vector<std::string> log;
  auto* parent = new Probe(IRECT(0, 0, 10, 10), &log, "p");
  parent->onAttached = [&](Probe* self) {
    // Several attaches from inside the callback: the list grows under it.
    for (int i = 0; i < 40; ++i) {
      auto* child = new Probe(IRECT(0, 0, 5, 5), &log, "k");
      child->SetParent(self);
      self->GetUI()->AttachControl(child, 100 + i);
    }
  };
  g.AttachControl(parent, 1);
  g.AttachControl(new Probe(IRECT(0, 0, 10, 10), &log, "q"), 2);
  ASSERT_EQ(g.NControls(), 42);
  EXPECT_EQ(g.GetControl(0), parent);
  EXPECT_EQ(g.GetControlWithTag(139)->GetParent(), parent);
  EXPECT_EQ(g.GetControlIdx(g.GetControlWithTag(2)), 41);
  // The parent's init and attach ran before any child's.
  EXPECT_EQ(log[0], "p:init");
  EXPECT_EQ(log[1], "p:attached");
  EXPECT_EQ(log[2], "k:init");
  // Removing the parent takes its children with it.
  g.RemoveControl(parent);
  EXPECT_EQ(g.NControls(), 1);
  EXPECT_EQ(g.GetControlWithTag(100), nullptr);
}

TEST(ControlList, RemovalInsideTheControlsOwnHandlerWaitsForTheEventToEnd) {
  // Under AddressSanitizer a control freed while its handler runs shows up here.
  Plug plug;
  IGraphics g(plug, gfxtest::kW, gfxtest::kH);
  std::vector<std::string> log;
  auto* popup = new Probe(IRECT(0, 0, 200, 200), &log, "pop");
  popup->onDown = [&](Probe* self) {
    self->GetUI()->RemoveControl(self);
    // Still alive and still writable until the dispatch ends.
    self->fill = COLOR_WHITE;
    self->lastX = 1;
    EXPECT_TRUE(g.IsRemoved(self));
    EXPECT_EQ(g.GetMouseControl(10, 10), nullptr);
  };
  g.AttachControl(popup, 7);
  g.OnMouseDown({At(10, 10)});
  EXPECT_EQ(g.NControls(), 0);
  EXPECT_EQ(g.GetControlWithTag(7), nullptr);
  EXPECT_EQ(g.GetCapturedControl(), nullptr);
  // The release finds nobody to call.
  g.OnMouseUp({At(10, 10)});
  EXPECT_EQ(log, (std::vector<std::string>{"pop:init", "pop:attached", "pop:down"}));

  // Removing everything while a dispatch runs, then attaching again (a rebuild).
  auto* a = new Probe(IRECT(0, 0, 50, 50), &log, "a");
  a->onDown = [&](Probe* self) {
    IGraphics* ui = self->GetUI();
    ui->RemoveAllControls();
    ui->AttachControl(new Probe(IRECT(0, 0, 50, 50), &log, "fresh"), 3);
  };
  g.AttachControl(a, 3);
  g.OnMouseDown({At(10, 10)});
  ASSERT_EQ(g.NControls(), 1);
  EXPECT_NE(g.GetControlWithTag(3), nullptr);
  EXPECT_NE(g.GetControlWithTag(3), a);
}

TEST(ControlList, HiddenDisabledAndIgnoringControlsLetClicksThrough) {
  Plug plug;
  IGraphics g(plug, gfxtest::kW, gfxtest::kH);
  std::vector<std::string> log;
  auto* under = static_cast<Probe*>(g.AttachControl(new Probe(IRECT(0, 0, 100, 100), &log, "under")));
  auto* top = static_cast<Probe*>(g.AttachControl(new Probe(IRECT(0, 0, 100, 100), &log, "top")));
  struct Case {
    const char* name;
    std::function<void(Probe&)> set;
    const char* expect;
  };
  const Case cases[] = {
      {"plain", [](Probe&) {}, "top:down"},
      {"hidden", [](Probe& p) { p.Hide(true); }, "under:down"},
      {"disabled", [](Probe& p) { p.SetDisabled(true); }, "under:down"},
      {"ignores mouse", [](Probe& p) { p.SetIgnoreMouse(true); }, "under:down"},
      {"disabled but takes events", [](Probe& p) {
         p.SetDisabled(true);
         p.SetMouseEventsWhenDisabled(true);
       }, "top:down"},
  };
  for (const Case& c : cases) {
    top->Hide(false);
    top->SetDisabled(false);
    top->SetIgnoreMouse(false);
    top->SetMouseEventsWhenDisabled(false);
    c.set(*top);
    log.clear();
    g.OnMouseDown({At(5, 5)});
    g.OnMouseUp({At(5, 5)});
    ASSERT_FALSE(log.empty()) << c.name;
    EXPECT_EQ(log.front(), c.expect) << c.name;
  }
  // Disabled: blend 0.25, back to 1 when enabled; mouse-over only when allowed.
  top->Hide(false);
  top->SetIgnoreMouse(false);
  top->SetDisabled(true);
  EXPECT_FLOAT_EQ(top->GetBlend().mWeight, IControl::kDisabledBlend);
  EXPECT_EQ(g.GetMouseControl(5, 5, true), under);
  top->SetMouseOverWhenDisabled(true);
  EXPECT_EQ(g.GetMouseControl(5, 5, true), top);
  top->SetDisabled(false);
  EXPECT_FLOAT_EQ(top->GetBlend().mWeight, 1.0f);

  // A hidden control is never dirty and never drawn.
  g.Draw();
  top->Hide(true);
  top->SetDirty(false);
  EXPECT_FALSE(top->IsDirty());
  log.clear();
  g.Draw();
  EXPECT_TRUE(Only(log, ":draw") == std::vector<std::string>{"under:draw"});
}

TEST(ControlList, InvertedParkedAndEmptyRectanglesAreHarmless) {
  Plug plug;
  IGraphics g(plug, gfxtest::kW, gfxtest::kH);
  std::vector<std::string> log;
  const IRECT rects[] = {IRECT(100, 100, 50, 50), IRECT(-9999, -9999, -9998, -9998), IRECT(), IRECT(10, 10, 10, 40)};
  for (const IRECT& r : rects) g.AttachControl(new Probe(r, &log, "odd"));
  log.clear();
  EXPECT_TRUE(g.Draw());
  // Only the parked one has an area to draw, far outside the frame.
  EXPECT_EQ(Only(log, ":draw").size(), 1u);
  for (float x : {0.0f, 10.0f, 75.0f, 1589.0f})
    for (float y : {0.0f, 20.0f, 75.0f, 905.0f}) EXPECT_EQ(g.GetMouseControl(x, y), nullptr) << x << "," << y;
  // Moving a parked control into view clears its mouse-over and lays it out.
  auto* parked = static_cast<Probe*>(g.GetControl(1));
  parked->SetTargetAndDrawRECTs(IRECT(200, 200, 260, 240));
  EXPECT_EQ(log.back(), "odd:resize");
  EXPECT_EQ(g.GetMouseControl(210, 210), parked);
}

TEST(ControlList, ParameterValuesReachEveryBoundControl) {
  Plug plug;
  IGraphics g(plug, gfxtest::kW, gfxtest::kH);
  auto* a = g.AttachControl(new Probe(IRECT(0, 0, 10, 10), nullptr, "a", 3));
  auto* b = g.AttachControl(new Probe(IRECT(20, 0, 30, 10), nullptr, "b", 3));
  auto* other = g.AttachControl(new Probe(IRECT(40, 0, 50, 10), nullptr, "c", 4));
  g.Draw();
  g.OnParamValueFromDelegate(3, 0.25);
  EXPECT_DOUBLE_EQ(a->GetValue(), 0.25);
  EXPECT_DOUBLE_EQ(b->GetValue(), 0.25);
  EXPECT_DOUBLE_EQ(other->GetValue(), 0.0);
  EXPECT_TRUE(a->IsDirty());
  EXPECT_FALSE(other->IsDirty());
  // A user edit on one sends the parameter and moves its twin.
  a->SetValueFromUserInput(0.75);
  EXPECT_DOUBLE_EQ(plug.GetParam(3)->Value(), 0.75);
  EXPECT_DOUBLE_EQ(b->GetValue(), 0.75);
  EXPECT_EQ(plug.changes.back(), 3);
  // Rebinding a slot takes the new parameter's value, is found under it at
  // once and moves the bindings count that idle passes watch.
  const auto boundToFive = [&g] {
    int n = 0;
    g.ForControlWithParam(5, [&](IControl&) { ++n; });
    return n;
  };
  EXPECT_EQ(boundToFive(), 0);
  const std::uint64_t bindings = g.BindingsSerial();
  plug.GetParam(5)->Set(0.5);
  other->SetParamIdx(5);
  EXPECT_DOUBLE_EQ(other->GetValue(), 0.5);
  EXPECT_NE(g.BindingsSerial(), bindings);
  EXPECT_EQ(boundToFive(), 1);
  int seen = 0;
  g.ForControlWithParam(3, [&](IControl&) { ++seen; });
  EXPECT_EQ(seen, 2);
}

TEST(ControlList, OnlyDirtyAreasAreDrawnAndTheHookSeesEachDirtyControl) {
  Plug plug;
  IGraphics g(plug, gfxtest::kW, gfxtest::kH);
  std::vector<std::string> log;
  auto* a = static_cast<Probe*>(g.AttachControl(new Probe(IRECT(0, 0, 100, 100), &log, "a")));
  g.AttachControl(new Probe(IRECT(500, 500, 600, 600), &log, "b"));
  g.Draw();
  log.clear();
  std::vector<IControl*> hooked;
  g.SetDirtyHook([&](IControl* c) { hooked.push_back(c); });
  a->fill = IColor(255, 0, 0, 255);
  a->SetDirty(false);
  ASSERT_TRUE(g.Draw());
  EXPECT_EQ(Only(log, ":draw"), std::vector<std::string>{"a:draw"});
  EXPECT_EQ(hooked, std::vector<IControl*>{a});
  const IFrame f = g.GetFrame();
  EXPECT_EQ(gfxtest::PixelAt(f, 50, 50), 0xFF0000FFu);
  EXPECT_EQ(gfxtest::PixelAt(f, 550, 550), 0xFFC82828u);
  // Hiding a control redraws the area it covered.
  log.clear();
  a->Hide(true);
  ASSERT_TRUE(g.Draw());
  EXPECT_NE(gfxtest::PixelAt(g.GetFrame(), 50, 50), 0xFF0000FFu);
  EXPECT_FALSE(g.Draw());
}

// An opaque control hides what lies wholly beneath it: over the whole dirty
// area only it and the controls attached after it are drawn; over a part of
// a larger area, a control it covers is still skipped while one that reaches
// past its edge is drawn.
TEST(ControlList, ControlsUnderAnOpaqueCoverAreNotDrawn) {
  struct Cover : Probe {
    using Probe::Probe;
    bool opaque = true;
    bool IsOpaque() const override { return opaque; }
  };
  Plug plug;
  IGraphics g(plug, gfxtest::kW, gfxtest::kH);
  std::vector<std::string> log;
  auto* under = static_cast<Probe*>(g.AttachControl(new Probe(IRECT(10, 10, 60, 60), &log, "under")));
  g.AttachControl(new Probe(IRECT(180, 180, 240, 240), &log, "edge"));
  auto* cover = static_cast<Cover*>(g.AttachControl(new Cover(IRECT(0, 0, 200, 200), &log, "cover")));
  g.AttachControl(new Probe(IRECT(20, 20, 30, 30), &log, "over"));
  g.Draw();
  log.clear();
  under->SetDirty(false);
  cover->SetDirty(false);
  ASSERT_TRUE(g.Draw());
  EXPECT_EQ(Only(log, ":draw"), (std::vector<std::string>{"cover:draw", "over:draw"}));
  // The dirty area reaches past the cover: what it covers wholly stays undrawn.
  log.clear();
  cover->SetDirty(false);
  g.SetRectDirty(IRECT(150, 150, 250, 250));
  ASSERT_TRUE(g.Draw());
  EXPECT_EQ(Only(log, ":draw"), (std::vector<std::string>{"edge:draw", "cover:draw", "over:draw"}));
  // Hidden or not opaque, the cover hides nothing; the whole window redrawn skips the covered control too.
  struct Case {
    bool opaque, hidden, all;
    std::vector<std::string> drawn;
  };
  for (const Case& c : {Case{false, false, false, {"under:draw", "edge:draw", "cover:draw", "over:draw"}},
                        Case{true, true, false, {"under:draw", "edge:draw", "over:draw"}},
                        Case{true, false, true, {"edge:draw", "cover:draw", "over:draw"}}}) {
    cover->opaque = c.opaque;
    cover->Hide(c.hidden);
    g.Draw();
    log.clear();
    if (c.all) {
      g.SetAllControlsDirty();
    } else {
      cover->SetDirty(false);
      g.SetRectDirty(IRECT(0, 0, 250, 250));
    }
    ASSERT_TRUE(g.Draw());
    EXPECT_EQ(Only(log, ":draw"), c.drawn) << c.opaque << c.hidden << c.all;
  }
}

namespace {

// Counts its idle ticks; a hook lets a test act inside one.
class Ticker : public IControl {
public:
  explicit Ticker(bool wants) : IControl(IRECT(0, 0, 10, 10)) { SetWantsIdle(wants); }
  void OnGUIIdle() override {
    ++ticks;
    if (onTick) onTick(this);
  }
  int ticks = 0;
  std::function<void(Ticker*)> onTick;
};

} // namespace

// Only controls that ask for the tick get it, whether they ask before or
// after they are attached, and a tick may attach, remove or change wishes.
TEST(ControlList, TheIdleTickReachesExactlyTheControlsThatWantIt) {
  Plug plug;
  IGraphics g(plug, gfxtest::kW, gfxtest::kH);
  auto* early = static_cast<Ticker*>(g.AttachControl(new Ticker(true)));
  auto* late = static_cast<Ticker*>(g.AttachControl(new Ticker(false)));
  auto* never = static_cast<Ticker*>(g.AttachControl(new Ticker(false)));
  g.OnGUIIdle();
  EXPECT_EQ(early->ticks, 1);
  EXPECT_EQ(late->ticks, 0);
  late->SetWantsIdle(true);
  g.OnGUIIdle();
  EXPECT_EQ(late->ticks, 1);
  early->SetWantsIdle(false);
  g.OnGUIIdle();
  EXPECT_EQ(early->ticks, 2);
  EXPECT_EQ(late->ticks, 2);
  // Inside a tick: a new ticker joins from the next tick, a removed one gets no more.
  Ticker* added = nullptr;
  late->onTick = [&](Ticker*) {
    if (added) return;
    added = static_cast<Ticker*>(g.AttachControl(new Ticker(true)));
    g.RemoveControl(early);
  };
  early->SetWantsIdle(true);
  g.OnGUIIdle();
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->ticks, 0);
  g.OnGUIIdle();
  EXPECT_EQ(added->ticks, 1);
  EXPECT_EQ(late->ticks, 4);
  EXPECT_EQ(never->ticks, 0);
  EXPECT_EQ(g.NControls(), 3);
  // A ticker removed by an earlier one's tick gets none in that walk.
  int goneTicks = 0;
  auto* doomed = static_cast<Ticker*>(g.AttachControl(new Ticker(true)));
  doomed->onTick = [&](Ticker*) { ++goneTicks; };
  g.OnGUIIdle();
  ASSERT_EQ(goneTicks, 1);
  late->onTick = [&](Ticker*) { g.RemoveControl(std::exchange(doomed, nullptr)); };
  g.OnGUIIdle();
  EXPECT_EQ(goneTicks, 1);
  EXPECT_EQ(g.NControls(), 3);
}

namespace {

// Answers IsDirty itself, as controls that show live data do, and counts the asks.
class Poller : public Probe {
public:
  using Probe::Probe;
  bool IsDirty() override {
    ++asks;
    if (tally) ++*tally;
    return changed || IControl::IsDirty();
  }
  int asks = 0;
  int* tally = nullptr; // counts outside the control, which may be gone when read
  bool changed = false;
};

// Removes its victim when next asked.
class Remover : public Poller {
public:
  using Poller::Poller;
  bool IsDirty() override {
    if (victim && GetUI()) GetUI()->RemoveControl(std::exchange(victim, nullptr));
    return Poller::IsDirty();
  }
  IControl* victim = nullptr;
};

class PollerChild : public Poller {
public:
  using Poller::Poller;
};

struct Other {
  virtual ~Other() = default;
  int x = 0;
};

// IControl as a second base: the answer comes through an adjusted table.
class SecondBasePoller : public Other, public IControl {
public:
  SecondBasePoller() : IControl(IRECT(0, 0, 5, 5)) {}
  bool IsDirty() override { return true; }
};

class SecondBasePlain : public Other, public IControl {
public:
  SecondBasePlain() : IControl(IRECT(0, 0, 5, 5)) {}
};

} // namespace

TEST(ControlList, ControlsThatAnswerIsDirtyThemselvesAreKnownToPoll) {
  const IControl plain;
  const Probe probe(IRECT(0, 0, 5, 5));
  const Poller poller(IRECT(0, 0, 5, 5));
  const PollerChild child(IRECT(0, 0, 5, 5));
  const SecondBasePoller second;
  const SecondBasePlain secondPlain;
  EXPECT_FALSE(plain.PollsDirty());
  EXPECT_FALSE(probe.PollsDirty());
  EXPECT_TRUE(poller.PollsDirty());
  EXPECT_TRUE(child.PollsDirty()) << "an override inherited from a class between counts";
  EXPECT_TRUE(second.PollsDirty());
  EXPECT_FALSE(secondPlain.PollsDirty());
}

// A quiet frame asks only the polling controls; a mark, a value, a hide or an
// animation of any other control still reaches the next frame.
TEST(ControlList, AQuietFrameAsksOnlyPollingControlsAndMissesNoMark) {
  Plug plug;
  IGraphics g(plug, gfxtest::kW, gfxtest::kH);
  std::vector<std::string> log;
  auto* plain = static_cast<Probe*>(g.AttachControl(new Probe(IRECT(0, 0, 100, 100), &log, "plain", 0)));
  auto* poller = static_cast<Poller*>(g.AttachControl(new Poller(IRECT(200, 0, 300, 100), &log, "poll")));
  ASSERT_TRUE(g.Draw());
  EXPECT_FALSE(g.Draw());
  poller->asks = 0;
  EXPECT_FALSE(g.Draw());
  EXPECT_FALSE(g.IsDirty());
  EXPECT_EQ(poller->asks, 2) << "asked once by each walk";
  poller->changed = true;
  log.clear();
  EXPECT_TRUE(g.Draw());
  EXPECT_EQ(Only(log, ":draw"), (std::vector<std::string>{"poll:draw"}));
  poller->changed = false;
  const std::vector<std::function<void()>> marks = {
      [&] { plain->SetDirty(false); },
      [&] { g.OnParamValueFromDelegate(0, 0.5); },
      [&] { plain->SetDisabled(true); },
      [&] { plain->SetTargetAndDrawRECTs(IRECT(0, 0, 90, 90)); },
      [&] { plain->OnMouseOver(5, 5, IMouseMod()); },
  };
  for (std::size_t k = 0; k < marks.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_FALSE(g.Draw());
    marks[k]();
    log.clear();
    EXPECT_TRUE(g.Draw());
    EXPECT_EQ(Only(log, ":draw").front(), "plain:draw");
  }
  // An animation gets a frame every time until it ends.
  EXPECT_FALSE(g.Draw());
  int frames = 0;
  plain->SetAnimation([&](IControl* c) {
    if (++frames == 3) c->OnEndAnimation();
  });
  for (int i = 0; i < 5; ++i) g.Draw();
  EXPECT_EQ(frames, 3);
  EXPECT_FALSE(plain->IsAnimating());
  EXPECT_FALSE(g.Draw());
  // A poller attached later is asked by the quiet frames too; a removed one no more.
  auto* late = static_cast<Poller*>(g.AttachControl(new Poller(IRECT(0, 200, 100, 300), &log, "late")));
  g.Draw();
  EXPECT_FALSE(g.Draw());
  g.RemoveControl(poller);
  g.Draw();
  late->asks = 0;
  EXPECT_FALSE(g.Draw());
  EXPECT_EQ(late->asks, 1);
  late->changed = true;
  log.clear();
  EXPECT_TRUE(g.Draw());
  EXPECT_EQ(Only(log, ":draw"), (std::vector<std::string>{"late:draw"}));
  late->changed = false;
  // A poller that removes a later one while a quiet frame asks: the removed
  // one is not asked again, in that frame or after.
  auto* remover = static_cast<Remover*>(g.AttachControl(new Remover(IRECT(0, 300, 10, 310), &log, "remover")));
  auto* doomed = static_cast<Poller*>(g.AttachControl(new Poller(IRECT(0, 320, 10, 330), &log, "doomed")));
  g.Draw();
  EXPECT_FALSE(g.Draw());
  remover->victim = doomed;
  int doomedAsks = 0;
  doomed->tally = &doomedAsks;
  late->asks = 0;
  g.Draw(); // the frame ends by deleting the removed control
  EXPECT_EQ(doomedAsks, 0);
  EXPECT_TRUE(g.IsRemoved(doomed));
  EXPECT_EQ(late->asks, 1);
  g.Draw(); // the area it left
  late->asks = 0;
  EXPECT_FALSE(g.Draw());
  EXPECT_EQ(late->asks, 1);
}

// A quiet frame does not ask a poller that is hidden, itself or through a
// parent, unless it says it polls while hidden; shown again, it is asked.
TEST(ControlList, AQuietFrameSkipsHiddenPollersUnlessTheyPollWhileHidden) {
  Plug plug;
  IGraphics g(plug, gfxtest::kW, gfxtest::kH);
  auto* page = static_cast<IContainerBase*>(g.AttachControl(new IContainerBase(IRECT(0, 0, 400, 300))));
  auto* child = static_cast<Poller*>(page->AddChildControl(new Poller(IRECT(0, 0, 50, 50))));
  auto* alone = static_cast<Poller*>(g.AttachControl(new Poller(IRECT(100, 0, 150, 50))));
  auto* keeps = static_cast<Poller*>(g.AttachControl(new Poller(IRECT(200, 0, 250, 50))));
  keeps->SetPollsWhileHidden(true);
  const auto quietAsks = [&] {
    g.Draw();
    for (Poller* p : {child, alone, keeps}) p->asks = 0;
    EXPECT_FALSE(g.Draw());
    return std::vector<int>{child->asks, alone->asks, keeps->asks};
  };
  EXPECT_EQ(quietAsks(), (std::vector<int>{1, 1, 1}));
  alone->Hide(true);
  keeps->Hide(true);
  EXPECT_EQ(quietAsks(), (std::vector<int>{1, 0, 1}));
  // Settled, it is asked once in kHiddenPollFrames quiet frames, and at the
  // first frame after a parameter changed.
  keeps->asks = 0;
  for (int i = 0; i < 2 * IGraphics::kHiddenPollFrames; ++i) EXPECT_FALSE(g.Draw());
  EXPECT_EQ(keeps->asks, 2);
  keeps->asks = 0;
  plug.GetParam(0)->Set(plug.GetParam(0)->Value() == 0.25 ? 0.5 : 0.25);
  EXPECT_FALSE(g.Draw());
  EXPECT_EQ(keeps->asks, 1);
  page->Hide(true);
  EXPECT_EQ(quietAsks(), (std::vector<int>{0, 0, 1}));
  // A child shown while its parent hides is still hidden with it.
  child->Hide(false);
  EXPECT_EQ(quietAsks(), (std::vector<int>{0, 0, 1}));
  page->Hide(false);
  alone->Hide(false);
  keeps->SetPollsWhileHidden(false);
  EXPECT_EQ(quietAsks(), (std::vector<int>{1, 1, 0}));
  // Shown again, a change it reports is drawn at the next frame.
  alone->changed = true;
  EXPECT_TRUE(g.Draw());
  alone->changed = false;
  // Removed controls are known as removed by their address, also once gone.
  g.RemoveControl(alone);
  EXPECT_TRUE(g.IsRemoved(alone));
  EXPECT_FALSE(g.IsRemoved(child));
  EXPECT_EQ(g.GetControlIdx(keeps), g.NControls() - 1);
  EXPECT_EQ(g.GetControlIdx(nullptr), -1);
}

// A poller that polls on change is asked by a quiet frame only when the
// change stamp moved, and at least once in kWatchPollFrames frames; a mark
// elsewhere, its own show and the mouse over it reach it at once.
TEST(ControlList, AQuietFrameAsksAPollerOnChangeOnlyAfterAChange) {
  Plug plug;
  IGraphics g(plug, gfxtest::kW, gfxtest::kH);
  auto* plain = static_cast<Probe*>(g.AttachControl(new Probe(IRECT(0, 0, 50, 50))));
  auto* every = static_cast<Poller*>(g.AttachControl(new Poller(IRECT(100, 0, 150, 50))));
  auto* watch = static_cast<Poller*>(g.AttachControl(new Poller(IRECT(200, 0, 250, 50))));
  watch->SetPollsOnChange(true);
  g.Draw();
  g.Draw();
  const auto quietAsks = [&](int frames) {
    every->asks = watch->asks = 0;
    for (int i = 0; i < frames; ++i) EXPECT_FALSE(g.Draw());
    return std::pair<int, int>{every->asks, watch->asks};
  };
  constexpr int kFrames = IGraphics::kWatchPollFrames;
  EXPECT_EQ(quietAsks(2 * kFrames), (std::pair<int, int>{2 * kFrames, 2}));
  std::uint64_t renders = 0;
  const std::vector<std::pair<const char*, std::function<void()>>> wakes = {
      {"a parameter value", [&] { plug.GetParam(0)->Set(plug.GetParam(0)->Value() == 0.25 ? 0.5 : 0.25); }},
      {"a mark of another control", [&] { plain->SetDirty(false); }},
      {"its own show", [&] {
         watch->Hide(true);
         g.Draw();
         watch->Hide(false);
       }},
      {"a stamp of the editor's own", [&] {
         g.SetChangeStamp([&renders] { return renders; });
         quietAsks(kFrames);
         ++renders;
       }},
  };
  for (const auto& [what, wake] : wakes) {
    SCOPED_TRACE(what);
    quietAsks(kFrames);
    wake();
    watch->changed = true;
    EXPECT_TRUE(g.IsDirty()) << "and asking leaves the frame due";
    EXPECT_TRUE(g.Draw()) << "the frame right after asks it";
    watch->changed = false;
    g.Draw();
  }
  // With its own stamp set, a parameter alone no longer wakes it.
  ++renders;
  EXPECT_EQ(quietAsks(1).second, 1);
  plug.GetParam(0)->Set(plug.GetParam(0)->Value() == 0.25 ? 0.5 : 0.25);
  EXPECT_EQ(quietAsks(kFrames - 1).second, 0);
  // Under the mouse it is asked every frame, and once after the mouse left.
  quietAsks(kFrames);
  ASSERT_TRUE(g.OnMouseOver(225, 25, IMouseMod()));
  ASSERT_EQ(g.GetMouseOverControl(), watch);
  g.Draw();
  EXPECT_EQ(quietAsks(2 * kFrames).second, 2 * kFrames);
  g.OnMouseOut();
  watch->changed = true;
  EXPECT_TRUE(g.Draw()) << "the first frame after the mouse left";
  watch->changed = false;
  // A change the stamp does not count is still drawn within kWatchPollFrames frames.
  quietAsks(kFrames);
  watch->changed = true;
  int frames = 1;
  while (!g.Draw() && frames <= kFrames) ++frames;
  EXPECT_LE(frames, kFrames);
  watch->changed = false;
}

TEST(ControlList, ATagFindsItsLatestControlThroughAttachesAndRemovals) {
  Plug plug;
  IGraphics g(plug, gfxtest::kW, gfxtest::kH);
  auto* first = g.AttachControl(new Probe(IRECT(0, 0, 5, 5)), 4);
  EXPECT_EQ(g.GetControlWithTag(4), first);
  auto* second = g.AttachControl(new Probe(IRECT(0, 0, 5, 5)), 4);
  auto* other = g.AttachControl(new Probe(IRECT(0, 0, 5, 5)), 9);
  EXPECT_EQ(g.GetControlWithTag(4), second);
  g.RemoveControl(second);
  EXPECT_EQ(g.GetControlWithTag(4), first);
  EXPECT_EQ(g.GetControlWithTag(9), other) << "found again after the purge moved it";
  g.RemoveAllControls();
  EXPECT_EQ(g.GetControlWithTag(4), nullptr);
  EXPECT_EQ(g.GetControlWithTag(kNoTag), nullptr);
}

// A polling control's parameter watch lets it skip its value reads only while
// no value changed: it opens once per change through any path, stays shut
// for quiet frames and an unchanged store, and opens for another delegate.
TEST(ControlList, AParamWatchOpensOnceAfterEachValueChange) {
  Plug plug, other;
  IControl c;
  IParamWatch watch;
  EXPECT_TRUE(watch.Changed(c)) << "without a delegate the first ask reads";
  EXPECT_FALSE(watch.Changed(c));
  c.SetDelegate(plug);
  EXPECT_TRUE(watch.Changed(c)) << "a delegate given later";
  EXPECT_FALSE(watch.Changed(c));
  const std::vector<std::function<void()>> changes = {
      [&] { plug.GetParam(0)->Set(0.25); },
      [&] { plug.GetParam(6)->SetNormalized(1.0); },
      [&] { plug.SendParameterValueFromUI(1, 0.75); },
  };
  for (std::size_t k = 0; k < changes.size(); ++k) {
    SCOPED_TRACE(k);
    changes[k]();
    EXPECT_TRUE(watch.Changed(c));
    EXPECT_FALSE(watch.Changed(c)) << "once per change";
  }
  plug.GetParam(0)->Set(0.25);
  EXPECT_FALSE(watch.Changed(c)) << "storing the value it had is no change";
  c.SetDelegate(other);
  EXPECT_TRUE(watch.Changed(c));
  watch.Forget();
  EXPECT_TRUE(watch.Changed(c));
}
