/*
 * Feeds hand-built SDL events to an IGraphics and checks what reaches the Probe controls attached
 * to it. The builders fill in the event fields a case needs, ProcessSDLEvent turns the events into
 * control calls, and the probes write these to a string log that is compared with the expected
 * text. The pointer position, the held keys and the pressed control carry over from one event to
 * the next, so the order of events matters. The last test skips SDL and calls the key entry points
 * directly, to check who gets a key first.
 */
#include <gtest/gtest.h>
#include <SDL.h>

#include <cstring>

#include "GraphicsFixture.h"

using namespace iplug::igraphics;
using gfxtest::Plug;
using gfxtest::Probe;

namespace {

// A double click is told by the click count: its second press comes with clicks set to 2.
SDL_Event Button(bool down, int x, int y, Uint8 button = SDL_BUTTON_LEFT, Uint8 clicks = 1) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = button;
  e.button.clicks = clicks;
  e.button.x = x;
  e.button.y = y;
  return e;
}

// The steps dx and dy are given by hand and must agree with the positions: a move from (30, 25) to
// (500, 500) needs 470 and 475. The state is SDL's mask of held buttons, where 1 is the left one.
SDL_Event Motion(int x, int y, int dx, int dy, Uint32 state = 0) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  e.motion.xrel = dx;
  e.motion.yrel = dy;
  e.motion.state = state;
  return e;
}

// SDL marks a reversed wheel by its direction and leaves the sign of y to the receiver, so a
// flipped 1 has to arrive as -1.
SDL_Event Wheel(int y, bool flipped = false) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.y = y;
  e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
  return e;
}

using gfxtest::Key;
using gfxtest::Text;

// The begin and complete events carry no file; they only bracket the files of one drop.
SDL_Event Drop(Uint32 type, char* file = nullptr) {
  SDL_Event e{};
  e.type = type;
  e.drop.file = file;
  return e;
}

} // namespace

TEST(SdlInput, EventsBecomeTheControlCallsTheEditorExpects) {
  Plug plug;
  std::vector<std::string> log;
  struct Case {
    const char* name;
    std::vector<SDL_Event> events;
    std::vector<std::string> calls;
  };
  // SDL's file field is a plain char pointer, hence arrays and not literals. They live on the
  // stack, so handling a drop here must not free them.
  char a[] = "/tmp/a.wav", b[] = "/tmp/b.wav", c[] = "/tmp/c.sfz";
  // Wheel, key, text and drop events are built without a position, so those cases first move the
  // pointer to (20, 20), inside the probe; that is why their calls begin with "k:over". In the
  // expected text, trailing C, S and R stand for control, shift and the right button.
  const std::vector<Case> cases = {
      {"click", {Button(true, 20, 20), Button(false, 20, 20)}, {"k:down", "k:up"}},
      {"right click is R, not L",
       {Button(true, 20, 20, SDL_BUTTON_RIGHT), Button(false, 20, 20, SDL_BUTTON_RIGHT)},
       {"k:downR", "k:up"}},
      {"ctrl click stays a left click with C",
       {Key(true, SDLK_LCTRL, KMOD_LCTRL), Button(true, 20, 20), Button(false, 20, 20), Key(false, SDLK_LCTRL)},
       {"k:downC", "k:up"}},
      {"double click: the second press is the double click",
       {Button(true, 20, 20), Button(false, 20, 20), Button(true, 20, 20, SDL_BUTTON_LEFT, 2),
        Button(false, 20, 20)},
       {"k:down", "k:up", "k:dbl", "k:up"}},
      {"a drag stays with the control that was pressed, even outside it",
       {Button(true, 20, 20), Motion(30, 25, 10, 5, SDL_BUTTON_LMASK), Motion(500, 500, 470, 475, SDL_BUTTON_LMASK),
        Button(false, 500, 500)},
       {"k:down", "k:drag10,5", "k:drag470,475", "k:up"}},
      {"shift drag", {Key(true, SDLK_LSHIFT, KMOD_LSHIFT), Button(true, 20, 20), Motion(20, 10, 0, -10, 1),
                      Button(false, 20, 10), Key(false, SDLK_LSHIFT)},
       {"k:downS", "k:drag0,-10S", "k:up"}},
      {"wheel up is positive; a flipped wheel keeps its meaning",
       {Motion(20, 20, 0, 0), Wheel(1), Wheel(-2), Wheel(1, true)},
       {"k:over", "k:wheel1", "k:wheel-2", "k:wheel-1"}},
      {"moving over and away", {Motion(20, 20, 0, 0), Motion(300, 300, 280, 280)}, {"k:over", "k:out"}},
      {"a letter with its text arrives once",
       {Motion(20, 20, 0, 0), Key(true, SDLK_a), Text("a"), Key(false, SDLK_a)},
       {"k:over", "k:key65:a"}},
      {"shifted letter: text from the text event", {Motion(20, 20, 0, 0), Key(true, SDLK_a, KMOD_LSHIFT), Text("A")},
       {"k:over", "k:key65:AS"}},
      {"ctrl+z has no text event: code 90, the letter, control",
       {Motion(20, 20, 0, 0), Key(true, SDLK_z, KMOD_LCTRL)},
       {"k:over", "k:key90:zC"}},
      {"named keys", {Motion(20, 20, 0, 0), Key(true, SDLK_ESCAPE), Key(true, SDLK_LEFT), Key(true, SDLK_DELETE)},
       {"k:over", "k:key27:", "k:key37:", "k:key46:"}},
      {"typed text without a key (an input method)", {Motion(20, 20, 0, 0), Text("é")}, {"k:over", "k:key0:é"}},
      {"one file dropped", {Motion(20, 20, 0, 0), Drop(SDL_DROPBEGIN), Drop(SDL_DROPFILE, a), Drop(SDL_DROPCOMPLETE)},
       {"k:over", "k:drop:/tmp/a.wav"}},
      {"several files dropped at once become one list",
       {Motion(20, 20, 0, 0), Drop(SDL_DROPBEGIN), Drop(SDL_DROPFILE, a), Drop(SDL_DROPFILE, b), Drop(SDL_DROPFILE, c),
        Drop(SDL_DROPCOMPLETE)},
       {"k:over", "k:drops:/tmp/a.wav:/tmp/b.wav:/tmp/c.sfz"}},
  };
  // Each case gets a new IGraphics, so no pressed control or hover is left over from the case
  // before.
  for (const Case& cs : cases) {
    IGraphics g(plug, gfxtest::kW, gfxtest::kH);
    auto* k = static_cast<Probe*>(g.AttachControl(new Probe(IRECT(10, 10, 100, 100), &log, "k")));
    (void)k;
    // Attaching the probe may already have logged something, which is no part of the case.
    log.clear();
    for (const SDL_Event& e : cs.events) g.ProcessSDLEvent(e);
    // A key held back for its text goes out with the next event.
    g.ProcessSDLEvent(Motion(20, 20, 0, 0));
    std::vector<std::string> calls;
    for (const std::string& s : log)
      if (s.find("resize") == std::string::npos) calls.push_back(s);
    // The closing motion may add a mouse-over; compare the part the case names.
    calls.resize(std::min(calls.size(), cs.calls.size()));
    // The cut above only shortens: a log with too few calls keeps its length and fails here.
    EXPECT_EQ(calls, cs.calls) << cs.name;
  }
}

// Hovering and the wheel carry the keys held, never a button.
TEST(SdlInput, HoverAndWheelCarryTheHeldKeysButNoButton) {
  // Keeps the modifiers as they were passed, so that each flag can be checked by itself, then
  // hands the call on to Probe.
  struct ModsProbe : Probe {
    using Probe::Probe;
    void OnMouseOver(float x, float y, const IMouseMod& m) override {
      over.push_back(m);
      Probe::OnMouseOver(x, y, m);
    }
    void OnMouseWheel(float x, float y, const IMouseMod& m, float d) override {
      wheel.push_back(m);
      Probe::OnMouseWheel(x, y, m, d);
    }
    std::vector<IMouseMod> over, wheel;
  };
  Plug plug;
  IGraphics g(plug, gfxtest::kW, gfxtest::kH);
  auto* k = static_cast<ModsProbe*>(g.AttachControl(new ModsProbe(IRECT(10, 10, 100, 100))));
  // The motion and wheel events have no modifier set, so the S expected below can only stem from
  // the key press before them.
  for (const SDL_Event& e : {Key(true, SDLK_LSHIFT, KMOD_LSHIFT), Motion(20, 20, 0, 0), Motion(22, 20, 2, 0), Wheel(1)})
    g.ProcessSDLEvent(e);
  // These two must stop the test on failure, since back() on an empty vector is undefined.
  ASSERT_FALSE(k->over.empty());
  ASSERT_EQ(k->wheel.size(), 1u);
  for (const IMouseMod& m : {k->over.back(), k->wheel.back()}) {
    EXPECT_FALSE(m.L);
    EXPECT_FALSE(m.R);
    EXPECT_TRUE(m.S);
    EXPECT_FALSE(m.C);
  }
}

TEST(SdlInput, PixelsAreTurnedIntoDesignUnitsAtTheDrawScale) {
  Plug plug;
  std::vector<std::string> log;
  IGraphics g(plug, gfxtest::kW, gfxtest::kH, 60, 1.5f);
  auto* k = static_cast<Probe*>(g.AttachControl(new Probe(IRECT(100, 100, 200, 200), &log, "k")));
  // 240 pixels / 1.5 = 160 design units, inside the probe's 100 to 200. Taken unscaled, 240 would
  // miss it.
  g.ProcessSDLEvent(Button(true, 240, 240));
  EXPECT_FLOAT_EQ(k->lastX, 160.0f);
  EXPECT_FLOAT_EQ(k->lastY, 160.0f);
  g.ProcessSDLEvent(Button(false, 240, 240));
  // Outside in design units, though inside in pixels.
  log.clear();
  // 120 / 1.5 = 80, which is short of the probe's edge at 100.
  g.ProcessSDLEvent(Button(true, 120, 120));
  EXPECT_TRUE(log.empty());
}

TEST(SdlInput, KeysGoToTheFocusThenThePointerThenTheHandler) {
  Plug plug;
  std::vector<std::string> log, handled;
  IGraphics g(plug, gfxtest::kW, gfxtest::kH);
  auto* under = static_cast<Probe*>(g.AttachControl(new Probe(IRECT(0, 0, 100, 100), &log, "under")));
  auto* focus = static_cast<Probe*>(g.AttachControl(new Probe(IRECT(300, 0, 400, 100), &log, "focus")));
  // Records the key code and the direction, so Q going down gives "81d".
  g.SetKeyHandlerFunc([&](const IKeyPress& k, bool up) {
    handled.push_back(std::to_string(k.VK) + (up ? "u" : "d"));
    return true;
  });
  // The pointer is over "under", but that probe does not take keys yet, so the key falls through
  // to the handler.
  EXPECT_TRUE(g.OnKeyDown(50, 50, IKeyPress("q", 'Q')));
  EXPECT_EQ(handled, std::vector<std::string>{"81d"});
  under->takeKeys = true;
  // Now the probe takes the key, and the handler's list stays at one entry.
  EXPECT_TRUE(g.OnKeyDown(50, 50, IKeyPress("q", 'Q')));
  EXPECT_EQ(handled.size(), 1u);
  g.SetKeyFocus(focus);
  focus->takeKeys = true;
  log.clear();
  // The pointer is still over "under", which takes keys too; the single log entry shows that the
  // focus comes first and ends the search.
  g.OnKeyDown(50, 50, IKeyPress("w", 'W'));
  EXPECT_EQ(log, std::vector<std::string>{"focus:key87:w"});
  // Removing the focused control forgets the focus.
  g.RemoveControl(focus);
  EXPECT_EQ(g.GetKeyFocus(), nullptr);
  // With no focus and the pointer outside "under", only the handler is left.
  g.OnKeyUp(500, 500, IKeyPress("", 'W'));
  EXPECT_EQ(handled.back(), "87u");
}
