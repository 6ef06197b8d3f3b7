#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPromptControl.h"
#include "io/VxwFile.h"
#include "support/OpenEditor.h"
#include "support/TempDir.h"
#include "ui/wtedit/VXWavePopup.h"

using namespace iplug::igraphics;

namespace {

class Popup : public ::testing::Test {
protected:
  int calls = 0;
  VXWavePopup popup{IRECT(100, 100, 612, 400), [this](const float*, int count) {
                      EXPECT_EQ(count, 512);
                      ++calls;
                    }};
  // The middle of sample column j and the height of value v in the drawing area.
  float X(int j) const {
    const IRECT a = popup.drawArea();
    return a.L + (static_cast<float>(j) + 0.5f) / 511.0f * a.W();
  }
  float Y(float v) const {
    const IRECT a = popup.drawArea();
    return a.T + a.H() / 2.0f - 0.46f * a.H() * v;
  }
  void Button(int c) {
    const IRECT r = popup.buttonCell(c);
    popup.OnMouseDown(r.MW(), r.MH(), IMouseMod(true));
    popup.OnMouseUp(r.MW(), r.MH(), IMouseMod(true));
  }
  void Tool(int c) {
    const IRECT r = popup.toolCell(c);
    popup.OnMouseDown(r.MW(), r.MH(), IMouseMod(true));
    popup.OnMouseUp(r.MW(), r.MH(), IMouseMod(true));
  }
  float S(int j) const { return popup.samples[static_cast<std::size_t>(j)]; }
};

TEST_F(Popup, StandardWavesAndTheShapingTools) {
  Button(2); // SAW
  EXPECT_FLOAT_EQ(S(0), 1.0f);
  EXPECT_FLOAT_EQ(S(256), 0.0f);
  Tool(3); // MIRROR: the first half stays, the second is it turned about the middle
  EXPECT_FLOAT_EQ(S(0), 1.0f);
  EXPECT_FLOAT_EQ(S(255), 1.0f - 2.0f * 255.0f / 512.0f);
  EXPECT_FLOAT_EQ(S(511), -1.0f);
  EXPECT_NEAR(S(256), -0.0039f, 1e-4f);
  for (int k = 0; k < 256; ++k) ASSERT_EQ(S(511 - k), -S(k)) << k;

  Button(1); // SINE, then HARM: the peak goes over 1 and is scaled back to exactly 1
  EXPECT_NEAR(S(128), 1.0f, 1e-6f);
  Tool(4);
  float peak = 0.0f;
  for (float v : popup.samples) peak = std::max(peak, std::fabs(v));
  EXPECT_FLOAT_EQ(peak, 1.0f);
  Button(0); // CLEAR, then HARM on silence changes nothing
  Tool(4);
  for (float v : popup.samples) ASSERT_EQ(v, 0.0f);

  Button(3); // square, then SMOOTH rounds each edge over about 12 samples
  Tool(2);
  EXPECT_FLOAT_EQ(S(128), 1.0f);
  EXPECT_FLOAT_EQ(S(384), -1.0f);
  int rounded = 0;
  for (int j = 200; j < 312; ++j) rounded += std::fabs(S(j)) < 0.9999f ? 1 : 0;
  EXPECT_GE(rounded, 10);
  EXPECT_LE(rounded, 14);
  Button(4); // TRI
  EXPECT_FLOAT_EQ(S(0), 0.0f);
  EXPECT_FLOAT_EQ(S(128), 1.0f);
  EXPECT_FLOAT_EQ(S(384), -1.0f);
  // Every wave button and shaping tool told the owner; PEN and LINE did not.
  EXPECT_EQ(calls, 9);
  Tool(1);
  Tool(0);
  EXPECT_EQ(calls, 9);
}

TEST_F(Popup, PenStrokesLeaveNoGapsAndTheRightButtonErases) {
  popup.OnMouseDown(X(10), Y(0.5f), IMouseMod(true));
  EXPECT_EQ(calls, 1);
  popup.OnMouseDrag(X(200), Y(-0.5f), 0, 0, IMouseMod(true));
  popup.OnMouseUp(X(200), Y(-0.5f), IMouseMod(true));
  EXPECT_EQ(calls, 2);
  for (int k = 10; k <= 200; ++k)
    ASSERT_NEAR(S(k), 0.5f - 1.0f * static_cast<float>(k - 10) / 190.0f, 2e-3f) << k;
  EXPECT_EQ(S(9), 0.0f);
  EXPECT_EQ(S(201), 0.0f);
  // Straight down one column: the sample takes the press point's value, then each previous drag point's.
  popup.OnMouseDown(X(300), Y(0.8f), IMouseMod(true));
  EXPECT_NEAR(S(300), 0.8f, 2e-3f);
  popup.OnMouseDrag(X(300), Y(0.2f), 0, 0, IMouseMod(true));
  EXPECT_NEAR(S(300), 0.8f, 2e-3f);
  popup.OnMouseDrag(X(300), Y(-0.3f), 0, 0, IMouseMod(true));
  EXPECT_NEAR(S(300), 0.2f, 2e-3f);
  popup.OnMouseUp(X(300), Y(-0.3f), IMouseMod(true));
  // A new stroke never joins the last one; the right button draws zeros.
  popup.OnMouseDown(X(20), Y(0.9f), IMouseMod(false, true));
  popup.OnMouseDrag(X(100), Y(0.9f), 0, 0, IMouseMod(false, true));
  popup.OnMouseUp(X(100), Y(0.9f), IMouseMod(false, true));
  for (int k = 20; k <= 100; ++k) ASSERT_EQ(S(k), 0.0f) << k;
  EXPECT_GT(S(101), 0.0f);
}

TEST_F(Popup, LineRunsFromThePressToTheReleaseEvenOutsideThePopup) {
  Tool(1);
  calls = 0;
  const IRECT a = popup.drawArea();
  popup.OnMouseDown(a.L, Y(1.0f), IMouseMod(true));
  popup.OnMouseDrag(a.MW(), a.MH(), 0, 0, IMouseMod(true));
  EXPECT_EQ(calls, 0);
  popup.OnMouseUp(a.R + 300.0f, a.B + 300.0f, IMouseMod(true));
  EXPECT_EQ(calls, 1);
  EXPECT_FLOAT_EQ(S(0), 1.0f);
  EXPECT_FLOAT_EQ(S(511), -1.0f);
  for (int k = 1; k < 512; ++k) ASSERT_LT(S(k), S(k - 1)) << k;
}

TEST_F(Popup, SavesAndLoadsVxwFilesAndRefusesBadOnesUnchanged) {
  testsupport::TempDir dir;
  Button(1);
  calls = 0;
  ASSERT_TRUE(popup.saveTo(dir.path() + "/wave"));
  EXPECT_EQ(calls, 0);
  const vxvxw::Cycle sine = popup.samples;
  vxvxw::Cycle back{};
  int n = 0;
  std::string why;
  ASSERT_TRUE(vxvxw::readVxwFile(dir.path() + "/wave.vxw", back, n, why)) << why;
  EXPECT_EQ(back, sine);
  ASSERT_TRUE(popup.saveTo(dir.path() + "/loud.VXW"));
  EXPECT_TRUE(std::ifstream(dir.path() + "/loud.VXW").good());

  // A 1,000-byte file replaces samples 0..249 only.
  Button(0);
  calls = 0;
  std::string bytes = vxvxw::vxwBytes(sine).substr(0, 1000);
  std::ofstream(dir.path() + "/short.vxw", std::ios::binary).write(bytes.data(), 1000);
  popup.samples.fill(0.25f);
  ASSERT_TRUE(popup.loadFrom(dir.path() + "/short.vxw"));
  EXPECT_EQ(calls, 1);
  for (int j = 0; j < 512; ++j) ASSERT_EQ(S(j), j < 250 ? sine[static_cast<std::size_t>(j)] : 0.25f) << j;

  // 2.0, NaN or an infinity anywhere: nothing changes and the owner hears nothing.
  for (float bad : {2.0f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()}) {
    vxvxw::Cycle file = sine;
    file[400] = bad;
    const std::string b = vxvxw::vxwBytes(file);
    std::ofstream(dir.path() + "/bad.vxw", std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
    const vxvxw::Cycle before = popup.samples;
    EXPECT_FALSE(popup.loadFrom(dir.path() + "/bad.vxw")) << bad;
    EXPECT_EQ(popup.samples, before);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(popup.failure, "Could not load bad.vxw: it holds a value that is not a number or beyond 1.5. The wave is unchanged.");
  }
  // A refused file or a save that cannot be written says why.
  EXPECT_FALSE(popup.loadFrom(dir.path() + "/none.vxw"));
  EXPECT_NE(popup.failure.find("none.vxw: the file does not exist"), std::string::npos) << popup.failure;
  EXPECT_FALSE(popup.saveTo(dir.path() + "/no folder/wave"));
  EXPECT_EQ(popup.failure.rfind("Unable to save the wave file.", 0), 0u) << popup.failure;
  EXPECT_TRUE(popup.loadFrom(dir.path() + "/short.vxw"));
  EXPECT_TRUE(popup.failure.empty());
}

// SAVE and LOAD on the editor's pop-up go through the file prompt: a chosen
// name is written and read back, a cancelled prompt writes nothing, and a
// file that cannot be read leaves the wave and says why.
TEST(PopupInEditor, SaveAndLoadButtonsUseTheChosenFile) {
  testsupport::OpenEditor e;
  auto prompts = std::make_shared<IQueuedPromptProvider>();
  e.g->SetPromptProvider(prompts);
  auto* popup = dynamic_cast<VXWavePopup*>(e.g->GetControlWithTag(VXWavePopup::kTag));
  ASSERT_NE(popup, nullptr);
  popup->Hide(false);
  auto press = [&](int button) {
    const IRECT c = popup->buttonCell(button);
    popup->OnMouseDown(c.MW(), c.MH(), IMouseMod(true));
  };
  const std::string saved = e.dir.path() + "/drawn";
  press(1); // SINE
  const vxvxw::Cycle sine = popup->samples;
  prompts->PushCancel();
  press(5);
  EXPECT_FALSE(std::ifstream(saved + ".vxw").good()) << "a cancelled save writes nothing";
  prompts->PushPath(saved);
  press(5);
  EXPECT_TRUE(popup->failure.empty()) << popup->failure;
  ASSERT_TRUE(std::ifstream(saved + ".vxw").good());
  press(0); // CLEAR
  prompts->PushPath(saved + ".vxw");
  press(6);
  EXPECT_EQ(popup->samples, sine);
  press(0);
  prompts->PushPath(e.dir.path() + "/missing.vxw");
  press(6);
  EXPECT_EQ(popup->samples, vxvxw::Cycle{});
  EXPECT_NE(popup->failure.find("missing.vxw"), std::string::npos) << popup->failure;
}

TEST_F(Popup, TheTitleBarMovesItAndTheCornerStopsIt) {
  popup.OnMouseDown(300, 110, IMouseMod(true));
  EXPECT_TRUE(popup.movingPopup);
  popup.OnMouseDrag(350, 30, 0, 0, IMouseMod(true));
  EXPECT_FLOAT_EQ(popup.GetRECT().L, 150.0f);
  EXPECT_FLOAT_EQ(popup.GetRECT().T, 20.0f);
  popup.OnMouseDrag(-500, -500, 0, 0, IMouseMod(true));
  EXPECT_FLOAT_EQ(popup.GetRECT().L, 0.0f);
  EXPECT_FLOAT_EQ(popup.GetRECT().T, 0.0f);
  EXPECT_FLOAT_EQ(popup.GetRECT().W(), 512.0f);
  popup.OnMouseUp(0, 0, IMouseMod(true));
  EXPECT_FALSE(popup.movingPopup);
  // The close box hides it.
  const IRECT x = popup.closeBox();
  popup.OnMouseDown(x.MW(), x.MH(), IMouseMod(true));
  EXPECT_TRUE(popup.IsHidden());
}

} // namespace
