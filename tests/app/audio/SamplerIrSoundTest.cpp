// The sampler layer's own impulse response heard through the instrument:
// loaded from a file on a loader thread, switched by "IR" and "IR Mix",
// kept in the saved state, and a file that cannot be used refused with the
// reason on the banner.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "app/Corvalith.h"
#include "framework/graphics/IPromptControl.h"
#include "framework/plugin/IParam.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"
#include "support/OpenEditor.h"
#include "support/TempDir.h"
#include "support/TestWav.h"
#include "ui/sampler/SamplerPage.h"

namespace {

using testsupport::OfflineRender;
using testsupport::StereoBuffer;

constexpr double kRate = 48000.0;
constexpr int kSamplerOn = 292, kIrOn = 970, kIrMix = 971, kOsc1On = 1337, kOsc2On = 1338, kOsc3On = 1339;
constexpr std::int64_t kNoteAt = 4800, kEchoDelay = 4800, kBurst = 1200;

// A response silent but for one unit tap 0.1 s in: its wet output is the
// input 0.1 s later.
std::string writeEchoResponse(const testsupport::TempDir& dir) {
  std::vector<float> ir(9600, 0.0f);
  ir[static_cast<std::size_t>(kEchoDelay)] = 1.0f;
  return testsupport::writeWav(dir.path() + "/echo.wav", ir);
}

void waitForLoad(Corvalith& plug) {
  for (int i = 0; i < 20000 && plug.loadersInFlight().load() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(plug.loadersInFlight().load(), 0) << "the load finishes";
}

// Only the sampler sounds, with one zone: a 25 ms burst of 500 Hz that ends
// by itself, so whatever follows it is the response's echo.
void samplerBurst(OfflineRender& r) {
  Corvalith& plug = r.plug();
  for (int p : {kOsc1On, kOsc2On, kOsc3On}) plug.GetParam(p)->Set(0.0);
  plug.GetParam(kSamplerOn)->Set(1.0);
  std::vector<float> burst(static_cast<std::size_t>(kBurst));
  for (std::size_t i = 0; i < burst.size(); ++i)
    burst[i] = 0.4f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 500.0 * static_cast<double>(i) / kRate));
  vxnode::PolySamplerLayer::ZoneArgs a;
  a.rate = kRate;
  a.root = 60;
  plug.dsp().samplerLayer().addZone(burst, {}, a);
}

StereoBuffer playNote(OfflineRender& r, double irOn, double irMix) {
  r.plug().GetParam(kIrOn)->Set(irOn);
  r.plug().GetParam(kIrMix)->Set(irMix);
  r.noteOn(kNoteAt, 60, 110);
  r.noteOff(kNoteAt + 600, 60);
  return r.render(kNoteAt + 3 * kEchoDelay);
}

StereoBuffer play(const std::string& response, double irOn, double irMix) {
  OfflineRender r(kRate, 64);
  samplerBurst(r);
  if (!response.empty()) {
    r.plug().loadSamplerIrAsync(response);
    waitForLoad(r.plug());
    EXPECT_TRUE(r.plug().dsp().samplerLayer().hasIr());
  }
  return playNote(r, irOn, irMix);
}

// The response's status holds `words` and shows on the banner at the next idle tick.
void expectStatusOnBanner(Corvalith& plug, const std::string& words) {
  const std::string why = plug.reverbIrStatus();
  EXPECT_NE(why.find(words), std::string::npos) << why;
  const int serial = plug.statusBannerSerial();
  plug.OnIdle();
  EXPECT_EQ(plug.statusBannerSerial(), serial + 1);
  EXPECT_EQ(plug.statusBannerText(vxapp::steadyNowMs()), why);
}

// First frame from `from` on whose level reaches `level`; -1 when none.
std::int64_t onset(const std::vector<float>& x, std::int64_t from, float level = 0.01f) {
  for (std::size_t i = static_cast<std::size_t>(from); i < x.size(); ++i)
    if (std::fabs(x[i]) >= level) return static_cast<std::int64_t>(i);
  return -1;
}

// The note, then silence, then its echo 0.1 s after the note's start.
void expectEchoOnly(const StereoBuffer& out, const char* what) {
  SCOPED_TRACE(what);
  const StereoBuffer dry = play("", 0.0, 0.0);
  const std::int64_t note = onset(dry.left, 0);
  ASSERT_GE(note, kNoteAt);
  EXPECT_LT(testsupport::peak(dry.left, note + kEchoDelay - 100), 1e-3f) << "the dry note is over before the echo";
  const std::int64_t echo = onset(out.left, note + kBurst + 600);
  EXPECT_NEAR(static_cast<double>(echo - note), static_cast<double>(kEchoDelay), 2.0) << "the echo comes 0.1 s later";
  EXPECT_GT(testsupport::peak(out.left, echo), 0.1f);
  EXPECT_GT(testsupport::peak(out.right, echo), 0.1f) << "a mono response serves both sides";
}

TEST(SamplerImpulseResponse, ALoadedTapEchoesTheNoteAndIrOffLeavesTheDrySound) {
  testsupport::TempDir dir;
  const std::string response = writeEchoResponse(dir);
  expectEchoOnly(play(response, 1.0, 1.0), "IR on, IR Mix 1");

  const StereoBuffer dry = play("", 0.0, 0.0);
  for (double mix : {0.0, 1.0}) {
    const StereoBuffer off = play(response, 0.0, mix);
    EXPECT_EQ(off.left, dry.left) << "IR off is the dry sound bit for bit, IR Mix " << mix;
    EXPECT_EQ(off.right, dry.right);
  }
  const StereoBuffer none = play("", 1.0, 1.0);
  EXPECT_EQ(none.left, dry.left) << "IR on without a response is the dry sound";

  // IR switched off during the echo: once the note is over the sampler is
  // silent and counts as such (the engine may rest), the tail forgotten.
  OfflineRender r(kRate, 64);
  samplerBurst(r);
  r.plug().loadSamplerIrAsync(response);
  waitForLoad(r.plug());
  r.plug().GetParam(kIrOn)->Set(1.0);
  r.plug().GetParam(kIrMix)->Set(1.0);
  r.noteOn(kNoteAt, 60, 110);
  r.noteOff(kNoteAt + 600, 60);
  r.render(kNoteAt + kBurst + 600);
  ASSERT_TRUE(r.plug().dsp().samplerAnyLaneAlive()) << "the echo still to come";
  r.plug().GetParam(kIrOn)->Set(0.0);
  r.render(3 * kEchoDelay);
  EXPECT_FALSE(r.plug().dsp().samplerAnyLaneAlive()) << "IR off leaves no tail behind";
}

TEST(SamplerImpulseResponse, ASavedStateKeepsTheResponse) {
  testsupport::TempDir dir;
  iplug::IByteChunk chunk;
  {
    OfflineRender r(kRate, 64);
    r.plug().loadSamplerIrAsync(writeEchoResponse(dir));
    waitForLoad(r.plug());
    ASSERT_TRUE(r.plug().SerializeState(chunk));
  }
  OfflineRender r(kRate, 64);
  ASSERT_GT(r.plug().UnserializeState(chunk, 0), 0);
  r.plug().OnRestoreState();
  waitForLoad(r.plug());
  ASSERT_TRUE(r.plug().dsp().samplerLayer().hasIr());
  samplerBurst(r);
  expectEchoOnly(playNote(r, 1.0, 1.0), "after the restore");

  // A state saved without one clears it.
  iplug::IByteChunk empty;
  {
    OfflineRender blank(kRate, 64);
    ASSERT_TRUE(blank.plug().SerializeState(empty));
  }
  ASSERT_GT(r.plug().UnserializeState(empty, 0), 0);
  r.plug().OnRestoreState();
  waitForLoad(r.plug());
  EXPECT_FALSE(r.plug().dsp().samplerLayer().hasIr());
}

// A response longer than the sampler keeps is installed cut, and the banner
// says so at the next idle tick.
TEST(SamplerImpulseResponse, ALongerResponseIsCutAndTheBannerSaysSo) {
  constexpr int kKept = vxnode::PolySamplerLayer::kMaxIrFrames;
  OfflineRender r(kRate, 64);
  Corvalith& plug = r.plug();
  testsupport::TempDir dir;
  std::vector<float> ir(static_cast<std::size_t>(kKept) + 4800, 0.0f);
  ir[100] = 1.0f;
  const std::string path = testsupport::writeWav(dir.path() + "/hall.wav", ir);
  ASSERT_TRUE(plug.loadSamplerIrFile(path, plug.loaders().generation()));
  std::vector<float> left, right;
  double rate = 0.0;
  ASSERT_TRUE(plug.dsp().samplerLayer().irCopy(left, right, rate));
  EXPECT_EQ(left.size(), static_cast<std::size_t>(kKept));
  expectStatusOnBanner(plug, "hall.wav\" was cut to its first");
}

TEST(SamplerImpulseResponse, LoadIrOfAFileThatIsNoAudioChangesNothingAndSaysWhy) {
  using namespace iplug::igraphics;
  testsupport::OpenEditor e;
  Corvalith& plug = *e.plug;
  auto prompts = std::make_shared<IQueuedPromptProvider>();
  e.g->SetPromptProvider(prompts);
  IControl* button = e.g->GetControl(0);

  prompts->PushPath(writeEchoResponse(e.dir));
  vxsmp::loadIrAction(plug, button);
  waitForLoad(plug);
  ASSERT_TRUE(plug.dsp().samplerLayer().hasIr());
  EXPECT_EQ(prompts->LastRequest().ext, "wav");

  const std::string bad = e.dir.path() + "/notes.wav";
  std::ofstream(bad, std::ios::binary) << "these are words, not sound";
  prompts->PushPath(bad);
  vxsmp::loadIrAction(plug, button);
  waitForLoad(plug);
  std::vector<float> left, right;
  double rate = 0.0;
  ASSERT_TRUE(plug.dsp().samplerLayer().irCopy(left, right, rate)) << "the response stays";
  EXPECT_EQ(left.size(), 9600u);
  expectStatusOnBanner(plug, "notes.wav\" was not loaded: ");
}

} // namespace
