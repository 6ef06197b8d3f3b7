#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "GraphicsFixture.h"
#include "framework/graphics/FontCache.h"
#include "framework/graphics/IPromptControl.h"
#include "framework/graphics/MessageBoxPlace.h"

using namespace iplug::igraphics;
using gfxtest::Plug;

namespace {

// Switches the large-label rule on for one test.
struct LargeLabels {
  explicit LargeLabels(bool on, int off = 0) {
    gVxLargeUiText = on;
    gVxLargeUiTextOff = off;
  }
  ~LargeLabels() {
    gVxLargeUiText = false;
    gVxLargeUiTextOff = 0;
  }
};

// A control that draws one text in white on black.
class TextBox : public IControl {
public:
  TextBox(const IRECT& r, const char* s, float size) : IControl(r), mS(s), mSize(size) {}
  void Draw(IGraphics& g) override {
    g.FillRect(COLOR_BLACK, mRECT);
    g.DrawText(IText(mSize, COLOR_WHITE), mS.c_str(), mRECT);
  }

private:
  std::string mS;
  float mSize;
};

int LitPixels(const IFrame& f, const IRECT& r) {
  int n = 0;
  for (int y = static_cast<int>(r.T); y < static_cast<int>(r.B); ++y)
    for (int x = static_cast<int>(r.L); x < static_cast<int>(r.R); ++x)
      if ((gfxtest::PixelAt(f, x, y) & 0xFFu) > 0x80u) ++n;
  return n;
}

} // namespace

TEST(Text, LargeLabelsGrowSmallTextsOnlyAsFarAsTheirBoxAllows) {
  Plug plug;
  IGraphics g(plug, gfxtest::kW, gfxtest::kH);
  const IText small(10.0f);
  IRECT measured(0, 0, 1000, 20);
  const float w10 = g.MeasureText(small, "Cutoff", measured);
  ASSERT_GT(w10, 10.0f);
  {
    LargeLabels on(false);
    EXPECT_FLOAT_EQ(g.EffectiveTextSize(small, "Cutoff", IRECT(0, 0, 1000, 20)), 10.0f);
  }
  LargeLabels on(true);
  struct Case {
    const char* name;
    float size;
    const char* text;
    IRECT box;
    float want;
  };
  const Case cases[] = {
      {"wide box: the full factor", 10.0f, "Cutoff", IRECT(0, 0, 1000, 20), 11.5f},
      {"empty text", 10.0f, "", IRECT(0, 0, 10, 20), 11.5f},
      {"box without width", 10.0f, "Cutoff", IRECT(5, 0, 5, 20), 11.5f},
      {"tight box: up to the box less 2", 10.0f, "Cutoff", IRECT(0, 0, w10 * 1.05f + 2.0f, 20), 10.5f},
      {"box a little narrower than the text: shrinks to fit", 10.0f, "Cutoff", IRECT(0, 0, w10 * 0.9f, 20), -1.0f},
      {"box far narrower than the text: shrinks to 62 % at most", 10.0f, "Cutoff", IRECT(0, 0, w10 * 0.3f, 20), 6.2f},
      {"the limit itself grows", 11.5f, "Cutoff", IRECT(0, 0, 1000, 20), 11.5f * 1.15f},
      {"larger texts stay", 12.0f, "Cutoff", IRECT(0, 0, 1000, 20), 12.0f},
  };
  for (const Case& c : cases) {
    const float size = g.EffectiveTextSize(IText(c.size), c.text, c.box);
    if (c.want < 0.0f) {
      // Fits its box, and not by much more than the whole-pixel steps of the widths.
      EXPECT_LE(FontCache::Instance().Measure(kDefaultFontID, size, c.text), c.box.W()) << c.name;
      EXPECT_GT(size, 0.8f * c.size) << c.name;
    } else {
      EXPECT_NEAR(size, c.want, 1e-3) << c.name;
    }
  }
  // A control that keeps its sizes raises the counter while it draws.
  ++gVxLargeUiTextOff;
  EXPECT_FLOAT_EQ(g.EffectiveTextSize(small, "Cutoff", IRECT(0, 0, 1000, 20)), 10.0f);
}

TEST(Text, BelowDesignSizeSmallTextsGrowBackWithinTheirBox) {
  Plug plug;
  const IText small(10.0f);
  IGraphics designSize(plug, gfxtest::kW, gfxtest::kH);
  IRECT measured(0, 0, 1000, 20);
  const float w10 = designSize.MeasureText(small, "Cutoff", measured);
  struct Case {
    const char* name;
    float scale;
    float size;
    IRECT box;
    float want;
  };
  const Case cases[] = {
      {"design size: unchanged", 1.0f, 10.0f, IRECT(0, 0, 1000, 20), 10.0f},
      {"larger window: unchanged", 1.3f, 10.0f, IRECT(0, 0, 1000, 20), 10.0f},
      {"0.9: back to the design size in pixels", 0.9f, 10.0f, IRECT(0, 0, 1000, 20), 10.0f / 0.9f},
      {"0.7: by the cap", 0.7f, 10.0f, IRECT(0, 0, 1000, 20), 11.5f},
      {"0.7, tight box: up to the box less 2", 0.7f, 10.0f, IRECT(0, 0, w10 * 1.05f + 2.0f, 20), 10.5f},
      {"0.7, no width to fit: unchanged", 0.7f, 10.0f, IRECT(5, 0, 5, 20), 10.0f},
      {"0.7, larger texts stay", 0.7f, 12.0f, IRECT(0, 0, 1000, 20), 12.0f},
  };
  for (const Case& c : cases) {
    IGraphics g(plug, gfxtest::kW, gfxtest::kH, IGraphics::kDefaultFPS, c.scale);
    EXPECT_NEAR(g.EffectiveTextSize(IText(c.size), "Cutoff", c.box), c.want, 1e-3) << c.name;
  }
  // A control that keeps its sizes keeps them at any scale.
  IGraphics g(plug, gfxtest::kW, gfxtest::kH, IGraphics::kDefaultFPS, 0.7f);
  LargeLabels keep(false, 1);
  EXPECT_FLOAT_EQ(g.EffectiveTextSize(small, "Cutoff", IRECT(0, 0, 1000, 20)), 10.0f);
}

TEST(Text, GlyphsTheMainFaceLacksComeFromTheFallbackFace) {
  Plug plug;
  IGraphics g(plug, gfxtest::kW, gfxtest::kH);
  // Arrow, play triangle and note: each draws a solid shape of its own.
  const char* glyphs[] = {"\u2192", "\u25B6", "\u266A"};
  for (int i = 0; i < 3; ++i) g.AttachControl(new TextBox(IRECT(40.0f * i, 0, 40.0f * i + 40, 40), glyphs[i], 24.0f));
  g.AttachControl(new TextBox(IRECT(200, 0, 400, 40), "Ab\u2192cd", 24.0f));
  g.Draw();
  const IFrame f = g.GetFrame();
  for (int i = 0; i < 3; ++i) EXPECT_GT(LitPixels(f, IRECT(40.0f * i, 0, 40.0f * i + 40, 40)), 40) << glyphs[i];
  // The play triangle is filled: its middle is lit.
  EXPECT_GT(LitPixels(f, IRECT(50, 12, 70, 28)), 150);
  // Each measure gets its own box: MeasureText turns the box into the text's.
  IRECT r1(0, 0, 400, 40), r2(0, 0, 400, 40);
  EXPECT_GT(g.MeasureText(IText(24.0f), "Ab\u2192cd", r1), g.MeasureText(IText(24.0f), "Abcd", r2));
}

// A malformed byte sequence (a file name from an old archive) stands as one
// replacement character; the text beside it and every later one still draw
// and measure.
TEST(Text, AMalformedSequenceReadsAsTheReplacementCharacter) {
  FontCache& fonts = FontCache::Instance();
  const float replaced = fonts.Measure("Roboto-Regular", 12.0f, "a\uFFFD" "b");
  ASSERT_GT(replaced, fonts.Measure("Roboto-Regular", 12.0f, "ab"));
  const struct {
    const char* what;
    const char* text;
  } cases[] = {{"stray continuation byte", "a\x80" "b"},    {"cut sequence", "a\xC3" "b"},
               {"overlong slash", "a\xC0\xAF" "b"},       {"surrogate", "a\xED\xA0\x80" "b"},
               {"past U+10FFFF", "a\xF4\x90\x80\x80" "b"}, {"five-byte lead", "a\xF8" "b"}};
  Plug plug;
  IGraphics g(plug, gfxtest::kW, gfxtest::kH);
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(fonts.Measure("Roboto-Regular", 12.0f, c.text), replaced) << c.what;
    g.AttachControl(new TextBox(IRECT(0, 0, 100, 40), c.text, 24.0f));
  }
  g.AttachControl(new TextBox(IRECT(100, 0, 300, 40), "After", 24.0f));
  g.Draw();
  EXPECT_GT(LitPixels(g.GetFrame(), IRECT(100, 0, 300, 40)), 40);
  EXPECT_GT(fonts.Measure("Roboto-Regular", 12.0f, "Measured after them"), 50.0f);
}

// The decoder's boundaries: the least and the greatest code point of each
// length read as themselves, and each malformed form as U+FFFD, consuming
// what a reader resumes after.
TEST(Text, TheDecoderReadsEachLengthAndRefusesMalformedForms) {
  const struct {
    const char* bytes;
    std::uint32_t cp;
    int len;
  } cases[] = {{"A", 0x41, 1},
               {"\xC2\x80", 0x80, 2},
               {"\xE0\xA0\x80", 0x800, 3},
               {"\xED\x9F\xBF", 0xD7FF, 3},
               {"\xEE\x80\x80", 0xE000, 3},
               {"\xEF\xBF\xBD", 0xFFFD, 3},
               {"\xF0\x90\x80\x80", 0x10000, 4},
               {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
               {"\x80", 0xFFFD, 1},
               {"\xBF", 0xFFFD, 1},
               {"\xC3" "b", 0xFFFD, 1},
               {"\xE2\x86" "b", 0xFFFD, 2},
               {"\xC0\xAF", 0xFFFD, 2},
               {"\xE0\x9F\xBF", 0xFFFD, 3},
               {"\xF0\x8F\xBF\xBF", 0xFFFD, 4},
               {"\xED\xA0\x80", 0xFFFD, 3},
               {"\xED\xBF\xBF", 0xFFFD, 3},
               {"\xF4\x90\x80\x80", 0xFFFD, 4},
               {"\xF8\x88\x80\x80\x80", 0xFFFD, 1}};
  for (const auto& c : cases) {
    std::uint32_t cp = 0;
    const int len = FontCache::DecodeUtf8(reinterpret_cast<const unsigned char*>(c.bytes), cp);
    EXPECT_EQ(cp, c.cp) << c.bytes;
    EXPECT_EQ(len, c.len) << c.bytes;
  }
}

TEST(Text, WidthsFollowTheSizeWithoutWholePixelSteps) {
  // Advances rounded to whole pixels make one letter a pixel wide and the
  // next one narrow, and a width scale with the size in steps.
  FontCache& fonts = FontCache::Instance();
  const char* text = "No orchestral library loaded";
  const float perPoint = fonts.Measure("Roboto-Regular", 10.0f, text) / 10.0f;
  ASSERT_GT(perPoint, 1.0f);
  for (float size = 6.0f; size <= 13.0f; size += 0.25f)
    EXPECT_NEAR(fonts.Measure("Roboto-Regular", size, text) / size, perPoint, 0.003f * perPoint) << size;
  for (float size : {7.0f, 8.0f, 9.0f})
    EXPECT_NEAR(fonts.Measure("Roboto-Regular", size, "llllllllll"),
                10.0f * fonts.Measure("Roboto-Regular", size, "l"), 0.01f) << size;
}

TEST(Prompts, WithoutWindowOrProviderTheAnswerIsEmptyAtOnce) {
  Plug plug;
  IGraphics g(plug, gfxtest::kW, gfxtest::kH);
  std::string name = "patch.vxwp", path = "/tmp";
  g.PromptForFile(name, path, EFileAction::Save, "vxwp");
  EXPECT_TRUE(name.empty());
  std::string dir = "/tmp";
  EXPECT_FALSE(g.PromptForDirectory(dir));
  IColor c(255, 1, 2, 3);
  EXPECT_FALSE(g.PromptForColor(c, "Background color"));
  EXPECT_EQ(c, IColor(255, 1, 2, 3));
  EXPECT_EQ(g.ModalDepth(), 0);
}

TEST(Prompts, AQueueAnswersInOrderWhileThePromptIsShownModally) {
  Plug plug;
  IGraphics g(plug, gfxtest::kW, gfxtest::kH);
  std::vector<std::string> log;
  auto* under = g.AttachControl(new gfxtest::Probe(IRECT(0, 0, gfxtest::kW, gfxtest::kH), &log, "under"));
  (void)under;
  auto queue = std::make_shared<IQueuedPromptProvider>();
  g.SetPromptProvider(queue);
  queue->PushPath("/docs/a.vxwp");
  queue->PushCancel();
  queue->Push(IPromptAnswer{true, "#10A0FF"});
  int depthSeen = -1;
  bool shown = false;
  queue->SetShownHook([&](IGraphics& gg) {
    depthSeen = gg.ModalDepth();
    shown = gg.GetPromptControl() != nullptr;
    // The prompt takes every click; the control below hears nothing.
    gg.OnMouseDown({gfxtest::At(5, 5)});
    gg.OnMouseUp({gfxtest::At(5, 5)});
  });
  std::string name, path;
  g.PromptForFile(name, path, EFileAction::Open, "vxwp");
  EXPECT_EQ(name, "/docs/a.vxwp");
  EXPECT_EQ(path, "/docs");
  EXPECT_EQ(queue->LastRequest().ext, "vxwp");
  EXPECT_EQ(depthSeen, 1);
  EXPECT_TRUE(shown);
  EXPECT_EQ(g.ModalDepth(), 0);
  EXPECT_EQ(g.GetPromptControl(), nullptr);
  std::string dir = "/start";
  EXPECT_FALSE(g.PromptForDirectory(dir));
  IColor c(200, 0, 0, 0);
  EXPECT_TRUE(g.PromptForColor(c));
  EXPECT_EQ(c, IColor(200, 0x10, 0xA0, 0xFF));
  // The queue is empty now: cancelled.
  EXPECT_FALSE(g.PromptForColor(c));
  EXPECT_EQ(queue->Asked(), 4);
  for (const std::string& s : log) EXPECT_EQ(s.find("down"), std::string::npos) << s;
}

// OK and Cancel end the prompt on the mouse-down and the prompt is gone when
// the mouse-up comes: that and later events go to no control at all (under
// AddressSanitizer a freed prompt would be caught here).
TEST(Prompts, AButtonThatEndsThePromptGetsNoFurtherEvent) {
  for (const bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    Plug plug;
    IGraphics g(plug, gfxtest::kW, gfxtest::kH);
    std::vector<std::string> log;
    g.AttachControl(new gfxtest::Probe(IRECT(0, 0, gfxtest::kW, gfxtest::kH), &log, "under"));
    auto queue = std::make_shared<IQueuedPromptProvider>();
    g.SetPromptProvider(queue);
    queue->PushPath("/docs/a.vxwp");
    IRECT button;
    queue->SetShownHook([&](IGraphics& gg) {
      IPromptControl& prompt = *gg.GetPromptControl();
      // OK on Open needs a file that is there.
      prompt.SetField("/bin/sh");
      button = ok ? prompt.OkRect() : prompt.CancelRect();
      gg.OnMouseDown({gfxtest::At(button.MW(), button.MH())});
      EXPECT_TRUE(prompt.Finished());
    });
    std::string name, path;
    g.PromptForFile(name, path, EFileAction::Open, "vxwp");
    EXPECT_EQ(g.GetPromptControl(), nullptr);
    g.OnMouseDrag({gfxtest::At(button.MW() + 1, button.MH())});
    g.OnMouseUp({gfxtest::At(button.MW(), button.MH())});
    for (const std::string& s : log) EXPECT_EQ(s.find("up"), std::string::npos) << s;
  }
}

TEST(Prompts, TheInWindowPromptEditsItsFieldWithKeysAndButtons) {
  IPromptRequest req;
  req.kind = IPromptRequest::EKind::SaveFile;
  req.start = "/tmp/x";
  IPromptControl p(IRECT(0, 0, 800, 600), req);
  p.OnKeyDown(0, 0, IKeyPress("\u00e9", 0));
  p.OnKeyDown(0, 0, IKeyPress("", kVK_BACK)); // removes the whole two-byte letter
  p.OnKeyDown(0, 0, IKeyPress("y", 'Y'));
  p.OnKeyDown(0, 0, IKeyPress("z", 'Z', false, true)); // a shortcut types nothing
  // The field holds the name; the folder is the panel's.
  EXPECT_EQ(p.Field(), "xy");
  // Ctrl+A selects the whole field: a letter replaces it, Backspace empties it,
  // an arrow only drops the selection.
  const struct {
    IKeyPress after;
    const char* field;
  } kSelectAll[] = {{IKeyPress("n", 'N'), "n"}, {IKeyPress("", kVK_BACK), ""}, {IKeyPress("", kVK_LEFT), "xy"}};
  for (const auto& c : kSelectAll) {
    IPromptControl s(IRECT(0, 0, 800, 600), req);
    s.SetField("xy");
    s.OnKeyDown(0, 0, IKeyPress("a", 'A', false, true));
    EXPECT_TRUE(s.AllSelected());
    EXPECT_EQ(s.Field(), "xy") << "Ctrl+A types nothing";
    s.OnKeyDown(0, 0, c.after);
    EXPECT_EQ(s.Field(), c.field);
    EXPECT_FALSE(s.AllSelected());
  }
  EXPECT_FALSE(p.Finished());
  p.OnMouseDown(p.OkRect().MW(), p.OkRect().MH(), IMouseMod(true));
  EXPECT_TRUE(p.Finished());
  EXPECT_TRUE(p.Answer().ok);
  EXPECT_EQ(p.Answer().text, "/tmp/xy");
  IPromptControl q(IRECT(0, 0, 800, 600), req);
  q.OnKeyDown(0, 0, IKeyPress("", kVK_ESCAPE));
  EXPECT_TRUE(q.Finished());
  EXPECT_FALSE(q.Answer().ok);
}

namespace {

// A prompt that types a line through the window's own event path while it is shown.
class TypingProvider : public IPromptProvider {
public:
  IPromptAnswer Run(IGraphics& g, IPromptControl& control, const IPromptRequest&) override {
    const auto letter = [&](SDL_Keycode sym, const char* text) {
      g.ProcessSDLEvent(gfxtest::Key(true, sym));
      g.ProcessSDLEvent(gfxtest::Text(text));
      g.ProcessSDLEvent(gfxtest::Key(false, sym));
    };
    for (int i = 0; i < 3; ++i) letter(SDLK_x, "x");
    g.ProcessSDLEvent(gfxtest::Key(true, SDLK_a, KMOD_LCTRL));
    g.ProcessSDLEvent(gfxtest::Key(false, SDLK_a, KMOD_LCTRL));
    letter(SDLK_z, "z");
    letter(SDLK_a, "a");
    g.ProcessSDLEvent(gfxtest::Key(true, SDLK_RETURN));
    return control.Answer();
  }
};

} // namespace

// Keys typed into the prompt go to its field only: none reaches the editor's
// key handler (the computer keyboard), neither press nor release.
TEST(Prompts, TypedKeysReachTheFieldAndNeverTheEditorsKeys) {
  Plug plug;
  IGraphics g(plug, gfxtest::kW, gfxtest::kH);
  std::vector<std::string> reached;
  g.SetKeyHandlerFunc([&](const IKeyPress& k, bool up) {
    reached.push_back(std::string(up ? "up " : "down ") + k.Text());
    return true;
  });
  g.SetPromptProvider(std::make_shared<TypingProvider>());
  std::string name = "patch.vxwp", path = "/tmp";
  g.PromptForFile(name, path, EFileAction::Save, "vxwp");
  // The typed name gets the prompt's extension.
  EXPECT_EQ(name.substr(name.find_last_of('/') + 1), "za.vxwp");
  EXPECT_TRUE(reached.empty()) << reached.front();
  // Once the prompt is gone the keys go to the editor again.
  g.ProcessSDLEvent(gfxtest::Key(true, SDLK_x));
  g.ProcessSDLEvent(gfxtest::Text("x"));
  EXPECT_EQ(reached, (std::vector<std::string>{"down x"}));
}

// What was typed into a desktop tool's dialog while the window under the
// pointer took the keys is dropped from the editor's queue; releases stay.
TEST(Prompts, KeysTypedIntoADesktopDialogAreDroppedButReleasesStay) {
  const bool wasUp = SDL_WasInit(SDL_INIT_VIDEO) != 0;
  if (!wasUp) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  }
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  for (SDL_Event e : {gfxtest::Key(true, SDLK_x), gfxtest::Text("x"), gfxtest::Key(false, SDLK_x),
                      gfxtest::Key(false, SDLK_a)})
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  IWindowPromptProvider::DropKeysTypedMeanwhile();
  std::vector<Uint32> left;
  for (SDL_Event e; SDL_PollEvent(&e);)
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP || e.type == SDL_TEXTINPUT) left.push_back(e.type);
  EXPECT_EQ(left, (std::vector<Uint32>{SDL_KEYUP, SDL_KEYUP}));
  if (!wasUp) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// A message box opens over the window only while the window lies wholly on
// its display; over a window that reaches past it, it is centred on the display.
TEST(Prompts, AMessageBoxIsPlacedOverTheWindowOnlyWhileTheWindowIsOnScreen) {
  const bool wasUp = SDL_WasInit(SDL_INIT_VIDEO) != 0;
  if (!wasUp) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  }
  SDL_Rect usable;
  ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0) << SDL_GetError();
  SDL_Window* w = SDL_CreateWindow("box", usable.x + 10, usable.y + 10, usable.w / 2, usable.h / 2, SDL_WINDOW_HIDDEN);
  ASSERT_NE(w, nullptr) << SDL_GetError();
  EXPECT_EQ(MessageBoxParent(w), w);
  SDL_SetWindowPosition(w, usable.x + usable.w / 2 + 20, usable.y + 10);
  EXPECT_EQ(MessageBoxParent(w), nullptr);
  SDL_SetWindowPosition(w, usable.x + 10, usable.y - 30);
  EXPECT_EQ(MessageBoxParent(w), nullptr);
  EXPECT_EQ(MessageBoxParent(nullptr), nullptr);
  SDL_DestroyWindow(w);
  if (!wasUp) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(Prompts, DesktopToolsGetAnArgumentVectorNeverAShellLine) {
  IPromptRequest req;
  req.kind = IPromptRequest::EKind::Color;
  req.color = IColor(255, 0x12, 0x34, 0x56);
  const auto k = IWindowPromptProvider::ToolArguments("/usr/bin/kdialog", req);
  EXPECT_EQ(k, (std::vector<std::string>{"/usr/bin/kdialog", "--getcolor", "--default", "#123456", "--title",
                                         "Choose colour"}));
  std::string out;
  EXPECT_TRUE(IWindowPromptProvider::RunTool({"/bin/echo", "a b; echo c"}, out));
  EXPECT_EQ(out, "a b; echo c");
  EXPECT_FALSE(IWindowPromptProvider::RunTool({"/bin/false"}, out));
  EXPECT_FALSE(IWindowPromptProvider::RunTool({"/no/such/tool"}, out));
  IColor c;
  for (const char* s : {"#102030", "rgb(16,32,48)", "rgba(16,32,48,0.5)"}) {
    ASSERT_TRUE(IWindowPromptProvider::ParseColor(s, c)) << s;
    EXPECT_EQ(c, IColor(255, 16, 32, 48)) << s;
  }
  EXPECT_FALSE(IWindowPromptProvider::ParseColor("blue", c));
}
