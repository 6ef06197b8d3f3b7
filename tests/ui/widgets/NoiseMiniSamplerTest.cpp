#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <tuple>

#include "framework/graphics/IPromptControl.h"
#include "framework/plugin/IParam.h"
#include "io/AudioFileFixture.h"
#include "support/FramePixels.h"
#include "support/OpenEditor.h"
#include "ui/widgets/VXNoiseMiniSampler.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

using Strip = VXNoiseMiniSampler;
using Buf = vxnode::TestParams::NoiseSampleBuf;

struct StripEditor : testsupport::OpenEditor {
  Strip* strip = nullptr;
  std::shared_ptr<IQueuedPromptProvider> prompts = std::make_shared<IQueuedPromptProvider>();

  explicit StripEditor(const IRECT& r = IRECT(100, 300, 300, 340)) {
    strip = new Strip(r);
    g->AttachControl(strip);
    g->SetPromptProvider(prompts);
  }
  vxnode::TestParams& params() { return plug->dsp().params(); }
  // Publishes a sample the way the loader does: new buffer, then a new generation.
  void Publish(std::vector<float> left, std::vector<float> right = {}, const std::string& path = "/x/noise.wav") {
    auto buf = std::make_shared<Buf>();
    buf->left = std::move(left);
    buf->right = std::move(right);
    buf->path = path;
    params().noiseSample.publish(buf);
  }
  double Plain(int p) const { return plug->GetParam(p)->Value(); }
  void WaitForLoaders() {
    for (int i = 0; i < 5000 && plug->loadersInFlight().load() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(plug->loadersInFlight().load(), 0);
    // The noise sample has its own worker, outside the instrument's loader count.
    plug->noiseLoader().waitIdle();
  }
};

std::string WriteWav(const std::string& dir, const char* name, std::uint32_t frames) {
  auto b = audiotest::mono16WavHeader(frames, 44100);
  for (std::uint32_t i = 0; i < frames; ++i) audiotest::putLe(b, static_cast<std::uint16_t>(i % 2 ? 16000 : -16000), 2);
  const std::string path = dir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
  return path;
}

} // namespace

TEST(NoiseMiniSampler, DecodableLooksOnlyAtTheLastDotIgnoringCase) {
  const std::tuple<const char*, bool> cases[] = {
      {"/a/b/loop.WAV", true}, {"x.Mp3", true},   {"a.b.flac", true},  {"a.flac.aif", false},
      {"/a/b/kick.aif", false}, {"/a/b/noext", false}, {"wav", false}, {nullptr, false},
  };
  for (const auto& [path, ok] : cases) EXPECT_EQ(Strip::decodable_(path), ok) << (path ? path : "null");
}

TEST(NoiseMiniSampler, PeaksFollowTheColumnsTheChannelsAndTheGeneration) {
  StripEditor e;
  e.Publish({0.5f, -0.25f, 1.5f, -2.0f}, {}, "C:\\loops\\hiss.wav");
  e.g->Draw();
  // 200 px wide: 198 columns; four samples spread over them, each column at least one sample.
  ASSERT_EQ(e.strip->Peaks().size(), 2u * 198u);
  EXPECT_FLOAT_EQ(e.strip->Peaks()[0], 0.0f); // min starts at 0
  EXPECT_FLOAT_EQ(e.strip->Peaks()[1], 0.5f);
  EXPECT_FLOAT_EQ(e.strip->Peaks()[2 * 50], -0.25f); // column 50 covers sample 1
  EXPECT_FLOAT_EQ(e.strip->Peaks()[2 * 100 + 1], 1.0f); // clamped
  EXPECT_FLOAT_EQ(e.strip->Peaks()[2 * 197], -1.0f);
  EXPECT_EQ(e.strip->Name(), "hiss.wav");

  // Stereo of equal length is averaged; a right channel of another length is ignored.
  e.Publish({1.0f, 1.0f}, {0.0f, 0.0f}, "plain");
  e.g->Draw();
  EXPECT_FLOAT_EQ(e.strip->Peaks()[1], 0.5f);
  EXPECT_EQ(e.strip->Name(), "plain");
  e.Publish({1.0f, 1.0f}, {0.0f, 0.0f, 0.0f});
  e.g->Draw();
  EXPECT_FLOAT_EQ(e.strip->Peaks()[1], 1.0f);

  // Clearing publishes a new generation and the strip is empty again.
  e.plug->clearNoiseSample();
  e.g->Draw();
  EXPECT_TRUE(e.strip->Peaks().empty());
  EXPECT_EQ(e.strip->Name(), "");

  // A strip 10 px wide still builds 8 columns.
  StripEditor narrow(IRECT(10, 10, 20, 40));
  narrow.Publish({0.1f, 0.2f, 0.3f});
  narrow.g->Draw();
  EXPECT_EQ(narrow.strip->Peaks().size(), 16u);
}

TEST(NoiseMiniSampler, BarsStopOneHundredthApartWithOneGesturePerDrag) {
  StripEditor e;
  e.Publish(std::vector<float>(1000, 0.25f));
  e.g->Draw();
  e.plug->GetParam(Strip::kParamStart)->Set(0.25);
  e.plug->GetParam(Strip::kParamEnd)->Set(0.75);
  const IMouseMod left(true);
  // Exactly between the bars: the start bar is grabbed.
  const float mid = 0.5f * (e.strip->BarX(0.25) + e.strip->BarX(0.75));
  ASSERT_EQ(mid, 200.0f);
  e.strip->OnMouseDown(mid, 320, left);
  EXPECT_EQ(e.strip->GrabbedBar(), 0);
  EXPECT_EQ(vxgesture::openCount(e.plug.get()), 2);
  // Past the end bar it stops 0.01 before it; the drag keeps its two gestures.
  e.strip->OnMouseDrag(e.strip->BarX(0.9), 320, 0, 0, left);
  EXPECT_NEAR(e.Plain(Strip::kParamStart), 0.74, 1e-9);
  EXPECT_EQ(vxgesture::openCount(e.plug.get()), 2);
  e.strip->OnMouseUp(0, 0, left);
  EXPECT_EQ(e.strip->GrabbedBar(), -1);
  EXPECT_EQ(vxgesture::openCount(e.plug.get()), 0);

  // The end bar dragged below the start stops 0.01 after it.
  e.strip->OnMouseDown(e.strip->BarX(0.76), 320, left);
  EXPECT_EQ(e.strip->GrabbedBar(), 1);
  e.strip->OnMouseDrag(e.strip->BarX(0.0) - 50.0f, 320, 0, 0, left);
  EXPECT_NEAR(e.Plain(Strip::kParamEnd), 0.75, 1e-9);
  e.strip->OnMouseUp(0, 0, left);
}

TEST(NoiseMiniSampler, LoadsByDropPromptAndMenuAndClears) {
  StripEditor e;
  const std::string wav = WriteWav(e.dir.path(), "grain.WAV", 2000);
  e.plug->GetParam(Strip::kParamNoiseType)->Set(3);

  // Another extension is ignored.
  e.strip->OnDrop((e.dir.path() + "/grain.aif").c_str());
  EXPECT_EQ(e.Plain(Strip::kParamNoiseType), 3.0);

  // A drop loads in the background and switches the noise to "Sample".
  e.g->OnDrop(wav.c_str(), 150, 320);
  EXPECT_EQ(e.Plain(Strip::kParamNoiseType), Strip::kSampleNoiseType);
  e.WaitForLoaders();
  e.g->Draw();
  EXPECT_EQ(e.strip->Peaks().size(), 2u * 198u);
  EXPECT_EQ(e.strip->Name(), "grain.WAV");

  // The menu's "Clear Sample" empties the strip.
  e.strip->OnMouseDown(150, 320, IMouseMod(false, true));
  ASSERT_EQ(e.strip->Menu().NItems(), 2);
  EXPECT_STREQ(e.strip->Menu().GetRootTitle(), "Noise Sample");
  EXPECT_EQ(e.strip->Menu().GetItem(0)->GetText(), "Load Sample\u2026");
  e.strip->Menu().SetChosenItemIdx(1);
  e.strip->OnPopupMenuSelection(&e.strip->Menu(), 0);
  e.g->Draw();
  EXPECT_TRUE(e.strip->Peaks().empty());

  // Empty: a click asks for a file of the three kinds in the sampler folder; cancelling changes nothing.
  e.plug->GetParam(Strip::kParamNoiseType)->Set(2);
  e.prompts->PushCancel();
  e.strip->OnMouseDown(150, 320, IMouseMod(true));
  EXPECT_EQ(e.prompts->Asked(), 1);
  EXPECT_EQ(e.prompts->LastRequest().ext, "wav mp3 flac");
  EXPECT_EQ(e.Plain(Strip::kParamNoiseType), 2.0);
  // A chosen file loads even without a known extension test (the prompt filtered it).
  e.prompts->PushPath(wav);
  e.strip->OnMouseDblClick(150, 320, IMouseMod(true));
  EXPECT_EQ(e.Plain(Strip::kParamNoiseType), Strip::kSampleNoiseType);
  e.WaitForLoaders();
  e.g->Draw();
  EXPECT_FALSE(e.strip->Peaks().empty());
}

TEST(NoiseMiniSampler, HiddenNeverDirtyAndDrawsTheRegionLit) {
  StripEditor e;
  e.g->Draw();
  e.strip->IsDirty();
  EXPECT_FALSE(e.strip->IsDirty());
  e.strip->Hide(true);
  e.Publish(std::vector<float>(400, 0.8f));
  EXPECT_FALSE(e.strip->IsDirty());
  e.strip->Hide(false);
  e.strip->IsDirty(); // showing marks it dirty once
  e.g->Draw();
  e.Publish(std::vector<float>(400, 0.9f));
  EXPECT_TRUE(e.strip->IsDirty());
  EXPECT_FALSE(e.strip->IsDirty());
  e.plug->GetParam(Strip::kParamStart)->Set(0.5);
  EXPECT_TRUE(e.strip->IsDirty());

  // Columns inside the region are lit, outside dim.
  e.strip->SetDirty(false);
  const std::uint32_t inside = testsupport::FramePixel(*e.g, 250, 318);
  const std::uint32_t outside = testsupport::FramePixel(*e.g, 150, 318);
  EXPECT_EQ(inside, testsupport::ColorWord(IColor(255, 150, 220, 255)));
  EXPECT_NE(outside, inside);
  ASSERT_TRUE(e.g->WritePNG(e.dir.path() + "/strip.png"));
}
