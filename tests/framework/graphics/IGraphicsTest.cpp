#include <gtest/gtest.h>
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/graphics/IControls.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IPlugAPP.h"

using namespace iplug;
using namespace iplug::igraphics;

namespace {

constexpr int kW = 1590;
constexpr int kH = 906;

Config editorConfig() {
  Config c;
  c.nParams = 2;
  c.channelIOStr = "0-2";
  c.plugHasUI = true;
  c.plugWidth = kW;
  c.plugHeight = kH;
  return c;
}

// A plug-in with an editor factory; it records the editor hooks and can
// constrain resizes to a fixed aspect like the instrument does.
class EditorPlug : public IPlugAPP {
public:
  EditorPlug() : IPlugAPP(InstanceInfo{}, editorConfig()) {
    mMakeGraphicsFunc = [this] { return MakeGraphics(*this, kW, kH, 60, 1.0f); };
    mLayoutFunc = [this](IGraphics* g) {
      log.push_back("layout");
      g->SetScaleConstraints(0.7f, 1.6f);
    };
  }
  void OnUIOpen() override {
    log.push_back("open");
    windowAtOpen = GetUI() ? GetUI()->GetWindow() : nullptr;
    IPlugAPP::OnUIOpen();
  }
  // The close hook still reaches the editor it is about to lose.
  void OnUIClose() override { log.push_back(GetUI() ? "close with editor" : "close"); }
  void OnParamChangeUI(int idx, EParamSource src) override {
    log.push_back("ui " + std::to_string(idx) + " " + std::to_string(static_cast<int>(src)));
  }
  bool ConstrainEditorResize(int& w, int& h) const override {
    ++constrainCalls;
    if (forceDesign) {
      w = kW;
      h = kH;
    }
    return false;
  }
  std::vector<std::string> log;
  mutable int constrainCalls = 0;
  void* windowAtOpen = nullptr;
  bool forceDesign = false;
};

std::string tempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("corvalith_gfx_") +
                                                     std::to_string(::getpid()) + "_" + name))
      .string();
}

std::uint32_t pixelAt(const IFrame& f, int x, int y) {
  return *reinterpret_cast<const std::uint32_t*>(f.pixels + static_cast<std::ptrdiff_t>(y) * f.stride + 4 * x);
}

} // namespace

TEST(Graphics, RendersTheEditorOffScreenAtDesignSize) {
  EditorPlug plug;
  IGraphics g(plug, kW, kH, 60, 1.0f);
  g.SetBackgroundColor({255, 10, 20, 30});
  const IFrame f = g.GetFrame();
  ASSERT_NE(f.pixels, nullptr);
  EXPECT_EQ(f.width, kW);
  EXPECT_EQ(f.height, kH);
  EXPECT_GE(f.stride, 4 * kW);
  EXPECT_EQ(f.serial, 1u);
  // Every corner and the centre carry the opaque background.
  for (auto [x, y] : {std::pair{0, 0}, {kW - 1, 0}, {0, kH - 1}, {kW - 1, kH - 1}, {kW / 2, kH / 2}})
    EXPECT_EQ(pixelAt(f, x, y), 0xFF0A141Eu) << x << "," << y;
  EXPECT_EQ(plug.GetEditorWidth(), kW);
  EXPECT_EQ(plug.GetEditorHeight(), kH);

  // Nothing dirty: no new frame; a value no control shows draws nothing.
  EXPECT_FALSE(g.Draw());
  g.OnParamValueFromDelegate(0, 0.5);
  EXPECT_FALSE(g.Draw());
  g.SetAllControlsDirty();
  EXPECT_TRUE(g.Draw());
  EXPECT_EQ(g.FrameSerial(), 2u);
}

// A window's own buffer as the frame: what was drawn moves in, later frames
// draw there bit for bit as into a buffer of the editor's own, and the frame
// moves out again, kept, or drawn anew when the buffer is already gone.
TEST(Graphics, DrawsIntoTheCallersPixelsAsIntoItsOwn) {
  EditorPlug plugOwn, plugInto;
  IGraphics own(plugOwn, kW, kH, 60, 1.0f), into(plugInto, kW, kH, 60, 1.0f);
  std::vector<IPanelControl*> panels;
  for (IGraphics* g : {&own, &into}) {
    g->SetBackgroundColor({255, 10, 20, 30});
    g->AttachControl(new IPanelControl(IRECT(10, 10, 300, 200), IColor{255, 90, 90, 200}));
    panels.push_back(static_cast<IPanelControl*>(g->AttachControl(new IPanelControl(IRECT(100, 50, 500, 400), IColor{128, 200, 40, 40}))));
  }
  const auto differingRows = [&] {
    const IFrame a = own.GetFrame(), b = into.GetFrame();
    int rows = 0;
    for (int y = 0; y < kH; ++y)
      rows += std::memcmp(a.pixels + static_cast<std::ptrdiff_t>(y) * a.stride,
                          b.pixels + static_cast<std::ptrdiff_t>(y) * b.stride, 4 * kW) != 0;
    return rows;
  };
  own.Draw();
  into.Draw();
  // Rows wider than the frame's, as a window's may be; narrower ones cannot hold it.
  const int stride = 4 * kW + 64;
  std::vector<unsigned char> window(static_cast<std::size_t>(stride) * kH, 0);
  EXPECT_FALSE(into.SetFrameTarget(window.data(), 4 * kW - 4));
  EXPECT_EQ(into.FrameTarget(), nullptr);
  ASSERT_TRUE(into.SetFrameTarget(window.data(), stride));
  EXPECT_EQ(into.GetFrame().pixels, window.data());
  EXPECT_EQ(differingRows(), 0);

  for (IPanelControl* p : panels) p->SetPattern(IColor{200, 40, 200, 90});
  EXPECT_TRUE(own.Draw());
  EXPECT_TRUE(into.Draw());
  EXPECT_EQ(differingRows(), 0);

  into.DropFrameTarget(true);
  EXPECT_EQ(into.FrameTarget(), nullptr);
  EXPECT_NE(into.GetFrame().pixels, window.data());
  EXPECT_EQ(differingRows(), 0);

  ASSERT_TRUE(into.SetFrameTarget(window.data(), stride));
  std::fill(window.begin(), window.end(), 0x5A);  // what a buffer given back may hold
  into.DropFrameTarget(false);
  EXPECT_TRUE(into.Draw());
  EXPECT_EQ(differingRows(), 0);
}

// The window's buffer taken before the first frame, as at a start: whatever
// it held, the first frame is drawn in it whole, bit for bit as into a
// buffer of the editor's own.
TEST(Graphics, AFirstFrameDrawnStraightIntoTheCallersPixelsIsWhole) {
  EditorPlug plugOwn, plugInto;
  IGraphics own(plugOwn, kW, kH, 60, 1.0f), into(plugInto, kW, kH, 60, 1.0f);
  for (IGraphics* g : {&own, &into}) {
    g->SetBackgroundColor({255, 10, 20, 30});
    g->AttachControl(new IPanelControl(IRECT(100, 50, 500, 400), IColor{128, 200, 40, 40}));
  }
  const int stride = 4 * kW;
  std::vector<unsigned char> window(static_cast<std::size_t>(stride) * kH, 0x5A);
  ASSERT_EQ(into.FrameSerial(), 0u);
  ASSERT_TRUE(into.SetFrameTarget(window.data(), stride));
  EXPECT_TRUE(own.Draw());
  EXPECT_TRUE(into.Draw());
  const IFrame a = own.GetFrame(), b = into.GetFrame();
  ASSERT_EQ(b.pixels, window.data());
  int rows = 0;
  for (int y = 0; y < kH; ++y)
    rows += std::memcmp(a.pixels + static_cast<std::ptrdiff_t>(y) * a.stride,
                        b.pixels + static_cast<std::ptrdiff_t>(y) * b.stride, 4 * kW) != 0;
  EXPECT_EQ(rows, 0);
}

TEST(Graphics, WritePngRoundTripsItsSizeAndLeavesNoTemporary) {
  EditorPlug plug;
  struct Case {
    float scale;
    int w, h;
  };
  for (const Case c : {Case{1.0f, kW, kH}, Case{0.7f, 1113, 634}}) {
    IGraphics g(plug, kW, kH, 60, c.scale);
    const std::string path = tempPath("shot.png");
    ASSERT_TRUE(g.WritePNG(path));
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    cairo_surface_t* back = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(back), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(back), c.w);
    EXPECT_EQ(cairo_image_surface_get_height(back), c.h);
    cairo_surface_destroy(back);
    std::filesystem::remove(path);
  }
  IGraphics g(plug, kW, kH);
  EXPECT_FALSE(g.WritePNG(tempPath("no_such_dir") + "/shot.png"));
  EXPECT_FALSE(g.WritePNG(""));
}

TEST(Graphics, ResizeAsksTheDelegateAndClampsTheScale) {
  EditorPlug plug;
  IGraphics g(plug, kW, kH);
  g.SetScaleConstraints(0.7f, 1.6f);
  struct Case {
    float scale, wantScale;
    int wantW, wantH;
  };
  const Case cases[] = {{1.5f, 1.5f, 2385, 1359}, {0.2f, 0.7f, 1113, 634}, {9.0f, 1.6f, 2544, 1450}};
  for (const Case& c : cases) {
    g.Resize(kW, kH, c.scale);
    EXPECT_FLOAT_EQ(g.GetDrawScale(), c.wantScale);
    const IFrame f = g.GetFrame();
    EXPECT_EQ(f.width, c.wantW);
    EXPECT_EQ(f.height, c.wantH);
    EXPECT_EQ(plug.GetEditorWidth(), c.wantW);
    EXPECT_EQ(plug.GetEditorHeight(), c.wantH);
  }
  // The delegate's constraint wins over the requested size.
  plug.forceDesign = true;
  const int calls = plug.constrainCalls;
  g.Resize(800, 200, 1.0f);
  EXPECT_EQ(plug.constrainCalls, calls + 1);
  EXPECT_EQ(g.Width(), kW);
  EXPECT_EQ(g.Height(), kH);
}

TEST(Graphics, OpenAndCloseWindowRunTheEditorHooks) {
  EditorPlug plug;
  int parentWindow = 0; // only its address is used
  IGraphics* g = plug.OpenWindow(&parentWindow);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(plug.GetUI(), g);
  EXPECT_EQ(plug.OpenWindow(nullptr), g) << "a second open keeps the same editor";
  // Layout first, then open, which pushes every parameter from the delegate;
  // the editor is in its window by then.
  const std::vector<std::string> want = {"layout", "open", "ui 0 4", "ui 1 4"};
  EXPECT_EQ(plug.log, want);
  EXPECT_EQ(plug.windowAtOpen, &parentWindow);
  EXPECT_FLOAT_EQ(g->GetMinScale(), 0.7f);
  EXPECT_EQ(plug.GetEditorWidth(), kW);

  plug.log.clear();
  plug.CloseWindow();
  plug.CloseWindow();
  EXPECT_EQ(plug.log, std::vector<std::string>{"close with editor"});
  EXPECT_EQ(plug.GetUI(), nullptr);

  IPlugAPP bare(InstanceInfo{}, editorConfig());
  EXPECT_EQ(bare.OpenWindow(nullptr), nullptr) << "no factory, no editor";
}

TEST(Graphics, MessageBoxWithoutAWindowAnswersAtOnce) {
  EditorPlug plug;
  IGraphics g(plug, kW, kH);
  int calls = 0;
  EMsgBoxResult handed = kYES;
  EXPECT_EQ(g.ShowMessageBox("text", "caption", kMB_YESNO, [&](EMsgBoxResult r) {
    ++calls;
    handed = r;
  }), kNoResult);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(handed, kNoResult);
}
