// A gallery of the framework's controls inside the real instrument's editor,
// driven by a GUI script: the log must read as expected and chosen pixels of
// the frames drawn on the way must carry the controls' colours.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "app/Corvalith.h"
#include "app/EditorHooks.h"
#include "dev/GuiScript.h"
#include "framework/graphics/IControls.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPopupMenuControl.h"
#include "framework/graphics/IPromptControl.h"
#include "framework/plugin/IParam.h"
#include "support/FramePixels.h"
#include "support/TempDir.h"

using namespace iplug::igraphics;

namespace {

// IColor takes alpha first, then red, green and blue. These colours are fully opaque, so the pixel
// checks at the end can compare a drawn frame with the same constants for equality.
constexpr IColor kBackground{255, 14, 17, 22};
constexpr IColor kButtonFill{255, 60, 66, 80};
constexpr IColor kAccent{255, 120, 200, 255};
constexpr IColor kPageColors[] = {{255, 90, 30, 30}, {255, 30, 90, 30}, {255, 30, 30, 90}};
// The script text and the expected log spell this index out as 46, so all three have to change
// together.
constexpr int kSliderParam = 46;

const IVStyle kStyle = DEFAULT_STYLE.WithDrawShadows(false)
                           .WithColor(kFG, kButtonFill)
                           .WithColor(kPR, kAccent)
                           .WithRoundness(0.3f)
                           .WithLabelText(IText(13.0f, COLOR_WHITE));

// A vertical slider drawn as a track with an accent fill from the bottom.
class GallerySlider : public ISliderControlBase {
public:
  GallerySlider(const IRECT& r, int param) : ISliderControlBase(r, param) {}
  void Draw(IGraphics& g) override {
    g.FillRect(COLOR_BLACK, mRECT);
    // The fill grows up from the bottom edge: on the 200-high track a value of 0.25 covers y 230
    // to 280. The pixel checked at y 85 turns accent only from a value of about 0.975.
    g.FillRect(kAccent, mRECT.GetFromBottom(static_cast<float>(GetValue()) * mRECT.H()));
  }
};

// A button that opens its menu below itself and remembers the choice.
class MenuButton : public IVButtonControl {
public:
  // The button keeps a reference to the caller's string, so that string must outlive the control.
  MenuButton(const IRECT& r, std::string& chosen) : IVButtonControl(r, nullptr, "Menu", kStyle), mChosen(chosen) {
    mMenu.AddItem("Open");
    mMenu.AddSeparator();
    auto* theme = new IPopupMenu;
    theme->AddItem("Dark");
    // AddItem returns the new item, which lets it be checked in place; the second menu dump
    // reports it as the CK line for panel 1, item 1.
    theme->AddItem("Solar")->SetChecked(true);
    mMenu.AddItem("Theme", theme);
    // A disabled item does not close the menu when clicked: the script clicks Off and can still
    // hover Theme afterwards.
    mMenu.AddItem("Off", -1, IPopupMenu::Item::kDisabled);
  }
  void OnMouseDown(float x, float y, const IMouseMod& mod) override {
    IVButtonControl::OnMouseDown(x, y, mod);
    // The anchor is an empty rectangle two pixels under the button's lower left corner, here the
    // point 140,52, so the menu hangs below the button.
    GetUI()->CreatePopupMenu(*this, mMenu, IRECT(mRECT.L, mRECT.B + 2, mRECT.L, mRECT.B + 2));
  }
  void OnPopupMenuSelection(IPopupMenu* menu, int) override {
    // The index belongs to the menu passed in, which for a nested choice is the submenu: item 1
    // there is Solar, while item 1 of mMenu is the separator. A null menu is recorded as a dash.
    mChosen = menu ? menu->GetItemText(menu->GetChosenItemIdx()) : "-";
  }

private:
  IPopupMenu mMenu;
  std::string& mChosen;
};

// Holds what the controls report back. The callbacks capture this object and MenuButton refers to
// its string, so it must stay at its address and outlive the window; the test declares it before
// the instrument for that reason.
struct Gallery {
  std::string saved, chosen;
  IColor swatch = COLOR_BLACK;

  void Build(IGraphics& g) {
    g.SetBackgroundColor(kBackground);
    g.AttachControl(new IVButtonControl(IRECT(20, 20, 120, 50), [this](IControl*) { saved = "yes"; }, "Save", kStyle),
                    30);
    g.AttachControl(new MenuButton(IRECT(140, 20, 240, 50), chosen), 31);
    g.AttachControl(new IVButtonControl(
                        IRECT(260, 20, 360, 50),
                        [this](IControl* c) {
                          // The prompt edits a copy, and swatch changes only when the prompt
                          // returns true.
                          IColor col = swatch;
                          if (c->GetUI()->PromptForColor(col, "Swatch")) swatch = col;
                        },
                        "Colour", kStyle),
                    32);
    g.AttachControl(new GallerySlider(IRECT(20, 80, 50, 280), kSliderParam), 33);
    g.AttachControl(new ITextControl(IRECT(80, 80, 400, 110), "Gallery \u2192 \u25B6", IText(18.0f, COLOR_WHITE)), 34);
    IVTabbedPagesControl::PageMap pages;
    const char* names[] = {"ONE", "TWO", "THREE"};
    for (int i = 0; i < 3; ++i)
      pages.emplace_back(names[i], new IVTabPage([i](IVTabPage* page, const IRECT& r) {
                           page->AddChildControl(new IPanelControl(r, IPattern(kPageColors[i])));
                         },
                                                 [](IContainerBase* page, const IRECT& r) {
                                                   // Child 0 is the panel the first callback added;
                                                   // another child added ahead of it would be resized
                                                   // in its place.
                                                   page->GetChild(0)->SetTargetAndDrawRECTs(r);
                                                 }));
    auto* tabs = new IVTabbedPagesControl(IRECT(500, 0, 1500, 600), pages, "", kStyle);
    tabs->SetFixedRects(IRECT(500, 10, 800, 50), IRECT(500, 60, 1500, 600));
    // Tag 9 is reported by TAGREP with the full bounds given at construction, not with the fixed
    // tab bar and page rectangles.
    g.AttachControl(tabs, 9);
  }
};

using testsupport::ColorWord;
using testsupport::FramePixel;

} // namespace

TEST(Gallery, AScriptClicksThroughTheGalleryAndItsLogAndFramesAreAsExpected) {
  testsupport::TempDir dir;
  Gallery gallery;
  // The hook must be in place before the window opens, or the editor comes up without the gallery.
  vxhooks::installLayoutHook([&](Corvalith&, IGraphics& g) { gallery.Build(g); });
  auto plug = std::make_unique<Corvalith>(iplug::InstanceInfo{});
  IGraphics* g = plug->OpenWindow(nullptr);
  ASSERT_NE(g, nullptr);
  auto queue = std::make_shared<IQueuedPromptProvider>();
  // The answer is queued ahead of the click on Colour, so the prompt is answered without a user.
  queue->Push(IPromptAnswer{true, "#204060"});
  std::uint32_t veil = 0, panel = 0;
  // Samples the frame while the prompt is showing: one pixel near the window's corner and one on
  // the prompt's panel.
  queue->SetShownHook([&](IGraphics& gg) {
    gg.WritePNG(dir.path() + "/prompt.png");
    veil = FramePixel(gg, 5, 5);
    panel = FramePixel(gg, 600, 500);
  });
  g->SetPromptProvider(queue);

  const std::string script = dir.path() + "/gallery.txt";
  // The log counts 14 lines: the comment is left out, but the NOTE after QUIT is counted although
  // it must not run. Tag 35 is attached nowhere and has to be logged as YOK. The drag starts at
  // the slider's centre, y 180, and goes up 100 pixels to its top at y 80, which is the full
  // value.
  std::ofstream(script) << "# the gallery, clicked through\n"
                           "CLICKL Save\n"
                           "TAGREP 9 30 31 32 33 34 35\n"
                           "PRECTS 46\n"
                           "DRAGP 46 -100\n"
                           "CLICKL Menu\n"
                           "MENUDUMP open\n"
                           "MENUCLICK Off\n"
                           "MENUHOVER Theme\n"
                           "MENUDUMP sub\n"
                           "MENUCLICK Solar\n"
                           "MAINTAB 2\n"
                           "CLICKL Colour\n"
                           "QUIT\n"
                           "NOTE never\n";
  vxdev::GuiScriptRunner runner([](int) {});
  const std::string arg = script + "," + dir.path() + "/gallery.log";
  bool sawSubmenu = false;
  std::uint32_t subPanel = 0, hoverCell = 0;
  // One script step, then one drawn frame, so the pixels read below show the result of that step.
  // The limit of 400 ends the loop if the script never finishes.
  for (int i = 0; i < 400 && runner.Step(*plug, arg); ++i) {
    g->Draw();
    // Two panels mean that the hover on Theme has opened its submenu. Only the first such frame is
    // sampled, since the click on Solar ends the menu later.
    if (!sawSubmenu && g->GetPopupMenuControl() && g->GetPopupMenuControl()->NPanels() == 2) {
      sawSubmenu = true;
      ASSERT_TRUE(g->WritePNG(dir.path() + "/submenu.png"));
      std::vector<IPopupMenuControl::DevCell> cells;
      g->GetPopupMenuControl()->DevVisibleCells(cells);
      // Cells are listed panel by panel, so the last one is Solar and cells[2] is Theme. With the
      // dumped rectangles the two samples fall at 357,133 and 144,111, near the cell edges and
      // away from the text.
      subPanel = FramePixel(*g, static_cast<int>(cells.back().rect.R) - 3, static_cast<int>(cells.back().rect.MH()));
      hoverCell = FramePixel(*g, static_cast<int>(cells[2].rect.L) + 4, static_cast<int>(cells[2].rect.MH()));
    }
  }
  std::ifstream in(dir.path() + "/gallery.log");
  std::vector<std::string> log;
  for (std::string l; std::getline(in, l);) log.push_back(l);
  // Clicks land on centres: Save spans 20 to 120 by 20 to 50, giving 70,35. Menu rows are 22 high
  // from y 56, so the fourth starts at 56 + 3 * 22 = 122. The submenu starts at Theme's right
  // edge, level with its top.
  const std::vector<std::string> want = {
      "GUISCRIPT " + script + " satir=14",
      "CLICKL Save -> 70,35",
      "TAGREP 9=500.0,0.0,1500.0,600.0,0 30=20.0,20.0,120.0,50.0,0 31=140.0,20.0,240.0,50.0,0 "
      "32=260.0,20.0,360.0,50.0,0 33=20.0,80.0,50.0,280.0,0 34=80.0,80.0,400.0,110.0,0 35=YOK",
      "PRECTS 46=20.0,80.0,50.0,280.0",
      "DRAGP 46 -> 35,180",
      "CLICKL Menu -> 190,35",
      "MENUDUMP open durum=2 hucre=4 disarida=0",
      "  C p=0 i=0 k=0 s=0 off=0 n=4 r=140,56,250,78 'Open'",
      "  C p=0 i=1 k=3 s=0 off=0 n=4 r=140,78,250,100 ''",
      "  C p=0 i=2 k=0 s=0 off=0 n=4 r=140,100,250,122 'Theme'",
      "  C p=0 i=3 k=0 s=0 off=0 n=4 r=140,122,250,144 'Off'",
      "MENUCLICK 'Off' -> 195,133",
      "MENUHOVER 'Theme' -> 195,111",
      "MENUDUMP sub durum=2 hucre=6 disarida=0",
      "  C p=0 i=0 k=0 s=0 off=0 n=4 r=140,56,250,78 'Open'",
      "  C p=0 i=1 k=3 s=0 off=0 n=4 r=140,78,250,100 ''",
      "  C p=0 i=2 k=0 s=0 off=0 n=4 r=140,100,250,122 'Theme'",
      "  C p=0 i=3 k=0 s=0 off=0 n=4 r=140,122,250,144 'Off'",
      "  C p=1 i=0 k=0 s=0 off=0 n=2 r=250,100,360,122 'Dark'",
      "  C p=1 i=1 k=0 s=0 off=0 n=2 r=250,122,360,144 'Solar'",
      "  CK p=1 i=1 'Solar'",
      "MENUCLICK 'Solar' -> 305,133",
      "MAINTAB 2",
      "CLICKL Colour -> 310,35",
      "GUISCRIPT_DONE",
  };
  // Comparing the whole list also catches extra or reordered lines, including any trace of the
  // NOTE after QUIT.
  EXPECT_EQ(log, want);

  // What the clicks did.
  EXPECT_EQ(gallery.saved, "yes");
  EXPECT_EQ(gallery.chosen, "Solar");
  EXPECT_EQ(gallery.swatch, IColor(255, 0x20, 0x40, 0x60));
  EXPECT_EQ(queue->LastRequest().kind, IPromptRequest::EKind::Color);
  EXPECT_DOUBLE_EQ(plug->GetParam(kSliderParam)->GetNormalized(), 1.0);

  // Chosen pixels: background, button fill, the full slider, the text's
  // fallback triangle, the third page, the submenu panel and the prompt.
  EXPECT_EQ(FramePixel(*g, 450, 700), ColorWord(kBackground));
  EXPECT_EQ(FramePixel(*g, 24, 35), ColorWord(kButtonFill));
  EXPECT_EQ(FramePixel(*g, 35, 85), ColorWord(kAccent));
  // MAINTAB counts from 0, so MAINTAB 2 shows the third page.
  EXPECT_EQ(FramePixel(*g, 1000, 300), ColorWord(kPageColors[2]));
  EXPECT_TRUE(sawSubmenu);
  EXPECT_EQ(subPanel, ColorWord(g->GetPopupMenuControl()->GetColor(IPopupMenuControl::kPanelColor)));
  EXPECT_EQ(hoverCell, ColorWord(g->GetPopupMenuControl()->GetColor(IPopupMenuControl::kCellBackColor)));
  // The prompt must change the background around it, yet the resulting pixel must remain opaque.
  EXPECT_NE(veil, ColorWord(kBackground));
  EXPECT_EQ(veil & 0xFF000000u, 0xFF000000u);
  EXPECT_EQ(panel, 0xFF1E2128u); // the prompt's panel, between its field and its buttons
  // The graphics pointer belongs to the open window, so every pixel is read before this call.
  plug->CloseWindow();
  // The hook captured the local gallery by reference and must not remain installed once this test
  // returns.
  vxhooks::installLayoutHook(nullptr);
}
