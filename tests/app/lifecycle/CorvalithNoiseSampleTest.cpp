// The instrument's noise-sample members: the asynchronous load publishes in
// the engine's slot, a restore's load yields to a newer restore, clearing and
// the path, and a failed load is reported by the idle hub.
#include "app/Corvalith.h"

#include "engine/core/EngineParamIds.h"
#include "io/AudioFileFixture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using audiotest::putLe;

std::vector<unsigned char> monoWav(std::uint32_t frames, std::int16_t value) {
  auto b = audiotest::mono16WavHeader(frames, 44100);
  for (std::uint32_t i = 0; i < frames; ++i) putLe(b, static_cast<std::uint16_t>(value), 2);
  return b;
}

void waitForLoaders(Corvalith& plug) { plug.noiseLoader().waitIdle(); }

class InstrumentNoiseSample : public audiotest::AudioFileFixture {
protected:
  std::unique_ptr<Corvalith> plug = std::make_unique<Corvalith>(iplug::InstanceInfo{});
  vxnode::TestParams& params() { return plug->dsp().params(); }
};

TEST_F(InstrumentNoiseSample, AsyncLoadPublishesAndClearRemovesIt) {
  write("a.wav", monoWav(1000, 8192));
  const int change = params().noiseSample.version();
  plug->loadNoiseSampleAsync(file("a.wav").c_str());
  plug->loadNoiseSampleAsync(nullptr); // nothing
  plug->loadNoiseSampleAsync("");
  waitForLoaders(*plug);
  EXPECT_EQ(plug->noiseSamplePath(), file("a.wav"));
  ASSERT_TRUE(params().noiseSample.shared());
  EXPECT_EQ(params().noiseSample.shared()->left.size(), 1000u);
  EXPECT_EQ(params().noiseSample.shared()->fileRate, 44100.0);
  EXPECT_EQ(params().noiseSample.version(), change + 1);
  plug->clearNoiseSample();
  EXPECT_EQ(plug->noiseSamplePath(), "");
  EXPECT_EQ(params().noiseSample.version(), change + 2);
  plug->clearNoiseSample(); // counts even with nothing loaded
  EXPECT_EQ(params().noiseSample.version(), change + 3);
}

TEST_F(InstrumentNoiseSample, RestoreLoadYieldsToANewerRestore) {
  write("b.wav", monoWav(300, 100));
  const std::uint32_t old = plug->loaders().generation();
  plug->loaders().advanceGeneration();
  EXPECT_FALSE(plug->loadNoiseSampleFile(file("b.wav"), old));
  EXPECT_EQ(plug->noiseSamplePath(), "");
  EXPECT_TRUE(plug->loadNoiseSampleFile(file("b.wav"), plug->loaders().generation()));
  EXPECT_EQ(plug->noiseSamplePath(), file("b.wav"));
  EXPECT_TRUE(plug->loadNoiseSampleFile(file("b.wav"), -1));
}

TEST_F(InstrumentNoiseSample, FailedLoadKeepsTheSampleAndShowsWhyForSixSeconds) {
  write("good.wav", monoWav(500, 1000));
  write("bad.wav", {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});
  plug->loadNoiseSampleAsync(file("good.wav").c_str());
  waitForLoaders(*plug);
  plug->setNoiseReturnType(3);
  plug->GetParam(vxnode::pid::kNoiseType)->Set(11.0); // what a drop on the panel sets
  plug->loadNoiseSampleAsync(file("bad.wav").c_str());
  waitForLoaders(*plug);
  EXPECT_EQ(plug->noiseSamplePath(), file("good.wav"));
  EXPECT_EQ(plug->statusBannerSerial(), 0); // not shown before the idle hub takes it
  plug->OnIdle();
  const double now = vxapp::steadyNowMs();
  // The message says the type was left unchanged: it is back, editor open or not.
  EXPECT_EQ(plug->GetParam(vxnode::pid::kNoiseType)->Value(), 3.0);
  EXPECT_EQ(plug->statusBannerSerial(), 1);
  EXPECT_EQ(plug->statusBannerText(now), vxio::NoiseSampleLoader::kUnreadableMessage);
  EXPECT_EQ(plug->statusBannerText(now + Corvalith::kStatusBannerMs + 1.0), "");
}

// A load made on the caller's thread (a state restore's, or one without a
// restore) tells the banner too, not only the worker's.
TEST_F(InstrumentNoiseSample, ADirectLoadOfABadFileSaysWhyAtTheNextIdleTick) {
  write("bad.wav", {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});
  for (const bool restore : {false, true}) {
    SCOPED_TRACE(restore ? "restore" : "direct");
    const int serial = plug->statusBannerSerial();
    EXPECT_FALSE(plug->loadNoiseSampleFile(file("bad.wav"), restore ? plug->loaders().generation() : -1));
    plug->OnIdle();
    EXPECT_EQ(plug->statusBannerSerial(), serial + 1);
    EXPECT_EQ(plug->statusBannerText(vxapp::steadyNowMs()), vxio::NoiseSampleLoader::kUnreadableMessage);
  }
}

TEST(InstrumentAudioReader, EmptiesOutputsAndRefusesAnEmptyPath) {
  std::vector<float> l{1.0f}, r{1.0f};
  double rate = 5.0;
  EXPECT_FALSE(Corvalith::readWavToBuffers("", l, r, rate));
  EXPECT_TRUE(l.empty());
  EXPECT_EQ(rate, 0.0);
  EXPECT_FALSE(Corvalith::readWavToBuffers(nullptr, l, r, rate));
}

} // namespace
