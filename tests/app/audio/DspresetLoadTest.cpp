// .dspreset instruments into the sampler: the zones of the enabled groups,
// loops kept inside the sample, a second load added beside the first, and
// the round robins, tags, velocity and key tracking and loop crossfades of
// samples and groups.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>

#include "app/Corvalith.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"
#include "support/TempDir.h"
#include "support/TestWav.h"

namespace {

TEST(DspresetLoad, EnabledSamplesBecomeZonesAndASecondLoadAddsBesideTheFirst) {
  testsupport::TempDir dir;
  testsupport::writeWav(dir.path() + "/a.wav", testsupport::sine(220, 48000, 4800, 0.5));
  std::ofstream(dir.path() + "/Keys.dspreset")
      << "<DecentSampler><groups><group loopEnabled='true'>"
         "<sample path='a.wav' rootNote='A3' loNote='C3' hiNote='C4' hiVel='126' loopStart='100' loopEnd='99999' trigger='first'/>"
         "<sample path='missing.wav'/></group>"
         "<group enabled='false'><sample path='a.wav'/></group></groups></DecentSampler>";
  testsupport::OfflineRender r(48000, 64);
  Corvalith& plug = r.plug();
  auto& layer = plug.dsp().samplerLayer();
  ASSERT_EQ(plug.loadDspreset(dir.path() + "/Keys.dspreset", true), 1);
  EXPECT_EQ(plug.sampler().samplerDisplayName(), "Keys");
  const auto* z = layer.zoneAt(0);
  EXPECT_EQ(z->rootKey, 57);
  EXPECT_EQ(z->keyLo, 48);
  EXPECT_EQ(z->keyHi, 60);
  EXPECT_LT(z->velHi, 1.0f);
  EXPECT_EQ(z->loopStart, 100);
  EXPECT_EQ(z->loopEnd, 4800) << "cut to the sample";
  EXPECT_EQ(z->trigger, 2);
  ASSERT_EQ(plug.loadDspreset(dir.path() + "/Keys.dspreset", false), 1);
  ASSERT_EQ(layer.zoneCount(), 2);
  EXPECT_GT(layer.zoneAt(1)->groupId, layer.zoneAt(0)->groupId);
  EXPECT_EQ(layer.zoneAt(1)->block, layer.zoneAt(0)->block) << "the file's block is shared";
  std::ofstream(dir.path() + "/none.dspreset") << "<group><sample path='gone.wav'/></group>";
  EXPECT_EQ(plug.loadDspreset(dir.path() + "/none.dspreset", true), 0);
  EXPECT_EQ(layer.zoneCount(), 2) << "a preset none of whose samples reads keeps the loaded one";
  EXPECT_EQ(plug.sampler().samplerDisplayName(), "Keys");
  EXPECT_EQ(plug.sampler().samplerLastError(), "none of the preset's samples could be read");
}

// A sample's start and end points stay inside its audio; without them it plays whole.
TEST(DspresetLoad, StartAndEndPointsAreKeptInsideTheSample) {
  testsupport::TempDir dir;
  testsupport::writeWav(dir.path() + "/a.wav", testsupport::sine(220, 48000, 4800, 0.5));
  std::ofstream(dir.path() + "/Points.dspreset")
      << "<DecentSampler><groups><group>"
         "<sample path='a.wav' loNote='0' hiNote='9' start='200' end='1000'/>"
         "<sample path='a.wav' loNote='10' hiNote='19' start='9000' end='99999'/>"
         "<sample path='a.wav' loNote='20' hiNote='29'/>"
         "</group></groups></DecentSampler>";
  testsupport::OfflineRender r(48000, 64);
  Corvalith& plug = r.plug();
  ASSERT_EQ(plug.loadDspreset(dir.path() + "/Points.dspreset", true), 3);
  const auto& layer = plug.dsp().samplerLayer();
  const struct {
    int start, end;
  } kExpected[] = {{200, 1000}, {4799, 4800}, {-1, -1}};
  ASSERT_EQ(layer.zoneCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(layer.zoneAt(i)->startFrame, kExpected[i].start) << "sample " << i;
    EXPECT_EQ(layer.zoneAt(i)->endFrame, kExpected[i].end) << "sample " << i;
  }
}

// A backslash or a colon in a kit's own file name is part of the name: its
// samples are found beside it, for SFZ and .dspreset alike.
TEST(DspresetLoad, AKitWhoseFileNameHoldsABackslashOrColonLoadsItsSamples) {
  testsupport::TempDir dir;
  testsupport::writeWav(dir.path() + "/a.wav", testsupport::sine(220, 48000, 4800, 0.5));
  std::ofstream(dir.path() + "/a:b\\c.sfz") << "<region> sample=a.wav\n";
  std::ofstream(dir.path() + "/a:b\\c.dspreset") << "<DecentSampler><groups><group><sample path='a.wav'/></group></groups></DecentSampler>";
  testsupport::OfflineRender r(48000, 64);
  Corvalith& plug = r.plug();
  for (const char* kit : {"/a:b\\c.sfz", "/a:b\\c.dspreset"}) {
    SCOPED_TRACE(kit);
    EXPECT_EQ(plug.sampler().loadInstrumentFile(dir.path() + kit), 1) << plug.sampler().samplerLastError();
    EXPECT_EQ(plug.dsp().samplerLayer().zoneCount(), 1);
  }
}

// The loading card's counts: the samples to read plus one zone each in all,
// the samples read done by the time the loader waits for the sampler; both
// back to 0 once it ends, also when no sample reads.
TEST(DspresetLoad, TheLoadCountsItsSamplesAndZonesForTheLoadingCard) {
  testsupport::TempDir dir;
  for (const char* name : {"a", "b", "c"})
    testsupport::writeWav(dir.path() + "/" + name + ".wav", testsupport::sine(220, 48000, 4800, 0.5));
  std::ofstream(dir.path() + "/Three.dspreset")
      << "<DecentSampler><groups><group><sample path='a.wav'/><sample path='b.wav' loNote='61'/>"
         "<sample path='c.wav' loNote='62'/></group></groups></DecentSampler>";
  testsupport::OfflineRender r(48000, 64);
  Corvalith& plug = r.plug();
  auto& layer = plug.dsp().samplerLayer();
  int added = -1;
  std::thread loader;
  {
    // The sampler held by another writer: the loader reads every sample and then waits.
    vxnode::PolySamplerLayer::WriteLock hold(layer);
    loader = std::thread([&] { added = plug.loadDspreset(dir.path() + "/Three.dspreset", true); });
    for (int i = 0; i < 5000 && layer.progressDone.load() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(layer.progressTotal.load(), 3 + 3) << "three samples and three zones";
    EXPECT_EQ(layer.progressDone.load(), 3);
  }
  loader.join();
  EXPECT_EQ(added, 3);
  EXPECT_EQ(layer.progressTotal.load(), 0);
  EXPECT_EQ(layer.progressDone.load(), 0);
  std::ofstream(dir.path() + "/none.dspreset") << "<group><sample path='gone.wav'/></group>";
  EXPECT_EQ(plug.loadDspreset(dir.path() + "/none.dspreset", true), 0);
  EXPECT_EQ(layer.progressTotal.load(), 0) << "a failed load leaves no count behind";
}

// A group's round robin, its tags and its tracking as the format writes
// them: the samples of one key take turns, a tag's sample silences the
// samples silenced by it, velocity tracking 0 plays soft notes as loud.
TEST(DspresetLoad, TurnsTagsAndTrackingPlayAsTheFileWritesThem) {
  testsupport::TempDir dir;
  testsupport::writeWav(dir.path() + "/a.wav", testsupport::sine(300, 48000, 96000, 0.3));
  testsupport::writeWav(dir.path() + "/b.wav", testsupport::sine(700, 48000, 96000, 0.3));
  std::ofstream(dir.path() + "/Kit.dspreset")
      << "<DecentSampler><groups>"
         "<group seqMode='round_robin' seqLength='2' ampVelTrack='0' pitchKeyTrack='0.5' loopCrossfade='100'>"
         "<sample path='a.wav' rootNote='60' loNote='60' hiNote='60' seqPosition='1'/>"
         "<sample path='b.wav' rootNote='60' loNote='60' hiNote='60' seqPosition='2'/></group>"
         "<group tags='closed, pedal'><sample path='a.wav' rootNote='62' loNote='62' hiNote='62'/></group>"
         "<group silencedByTags='closed'><sample path='b.wav' rootNote='64' loNote='64' hiNote='64'/></group>"
         "</groups></DecentSampler>";
  testsupport::OfflineRender r(48000, 64);
  Corvalith& plug = r.plug();
  for (int p : {1337, 1338, 1339}) plug.GetParam(p)->Set(0.0);
  plug.GetParam(292)->Set(1.0);
  ASSERT_EQ(plug.loadDspreset(dir.path() + "/Kit.dspreset", true), 4);
  const auto& layer = plug.dsp().samplerLayer();
  const auto *first = layer.zoneAt(0), *second = layer.zoneAt(1);
  EXPECT_EQ(first->groupId, second->groupId) << "the turns share one counter";
  EXPECT_NE(layer.zoneAt(2)->groupId, layer.zoneAt(3)->groupId);
  EXPECT_EQ(first->seqLength, 2);
  EXPECT_EQ(second->seqPosition, 2);
  EXPECT_EQ(first->pitchKeytrack, 50.0f);
  EXPECT_EQ(first->loopCrossfadeFrames, 100);
  r.render(64);

  auto play = [&](int key, int velocity, int frames) {
    r.noteOn(r.position(), key, velocity);
    auto o = r.render(frames);
    r.noteOff(r.position(), key);
    r.render(24000);
    return o;
  };
  auto at = [](const testsupport::StereoBuffer& o, double hz) {
    return testsupport::toneAmplitude(o.left, 48000, hz, 2400, 4800);
  };
  for (int n = 0; n < 4; ++n) {
    const auto o = play(60, 100, 9600);
    const bool odd = n % 2 == 1;
    EXPECT_GT(at(o, odd ? 700 : 300), 0.05) << "note " << n;
    EXPECT_LT(at(o, odd ? 300 : 700), 0.005) << "note " << n;
  }
  const double soft = testsupport::rms(play(60, 20, 9600).left, 2400), loud = testsupport::rms(play(60, 127, 9600).left, 2400);
  EXPECT_NEAR(20.0 * std::log10(soft / loud), 0.0, 0.3) << "ampVelTrack 0";

  r.noteOn(r.position(), 64, 100);
  r.render(9600);
  r.noteOn(r.position(), 62, 100);
  const auto both = r.render(9600);
  EXPECT_LT(testsupport::toneAmplitude(both.left, 48000, 700, 4800, 4800), 0.005) << "silenced by the tag";
  EXPECT_GT(testsupport::toneAmplitude(both.left, 48000, 300, 4800, 4800), 0.05);
}

// What a sample and its group write reaches the zone that plays it: levels
// in dB added up, tuning in semitones and cents, envelope times in seconds,
// pan and sustain held to their ranges, and every zone in every section.
TEST(DspresetLoad, EachZonePlaysTheLevelsTuningAndEnvelopeItsFileWrites) {
  testsupport::TempDir dir;
  testsupport::writeWav(dir.path() + "/a.wav", testsupport::sine(220, 48000, 4800, 0.5));
  std::ofstream(dir.path() + "/Env.dspreset")
      << "<DecentSampler><groups>"
         "<group volume='-6dB' tuning='1' attack='0.25' release='1.5'>"
         "<sample path='a.wav' volume='0.5' tuneCents='-50' pan='150' decay='0.1' sustain='2' loVel='64'/>"
         "<sample path='a.wav' volume='0' pan='-50' sustain='0.25' attack='x' release='0'/>"
         "</group>"
         "<sample path='a.wav' tuning='-2' pan='abc' sustain='-3' volume='3dB'/>"
         "</groups></DecentSampler>";
  testsupport::OfflineRender r(48000, 64);
  Corvalith& plug = r.plug();
  ASSERT_EQ(plug.loadDspreset(dir.path() + "/Env.dspreset", true), 3);
  const auto& layer = plug.dsp().samplerLayer();
  const struct {
    double gainDb;
    float tune, pan, attackMs, decayMs, sustain, releaseMs, velLo;
  } kExpected[] = {
      {-12.04, 50.0f, 1.0f, 250.0f, 100.0f, 1.0f, 1500.0f, 64.0f / 127.0f},
      {-96.0, 100.0f, -0.5f, 250.0f, -1.0f, 0.25f, 0.0f, 0.0f},
      {3.0, -200.0f, 0.0f, -1.0f, -1.0f, -1.0f, -1.0f, 0.0f},
  };
  ASSERT_EQ(layer.zoneCount(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto* z = layer.zoneAt(i);
    const auto& e = kExpected[i];
    EXPECT_NEAR(20.0 * std::log10(z->gain), e.gainDb, 0.05);
    EXPECT_FLOAT_EQ(z->tuneCents, e.tune);
    EXPECT_FLOAT_EQ(z->pan, e.pan);
    EXPECT_FLOAT_EQ(z->attackMs, e.attackMs);
    EXPECT_FLOAT_EQ(z->decayMs, e.decayMs);
    EXPECT_FLOAT_EQ(z->sustain, e.sustain);
    EXPECT_FLOAT_EQ(z->releaseMs, e.releaseMs);
    EXPECT_FLOAT_EQ(z->velLo, e.velLo);
    EXPECT_EQ(z->switchSlot, -1) << "plays in every section";
    EXPECT_EQ(z->artMask, 255);
    EXPECT_EQ(z->trigger, 0);
  }
}

// The velocity bounds as a musician reads them: a zone up to 63 and one
// from 64 meet without a gap or an overlap, and a top of 126 leaves 127 out
// ("Samp KeyExt" off, so no nearest zone fills that gap).
TEST(DspresetLoad, VelocityRangesPlayTheirOwnVelocitiesOnly) {
  testsupport::TempDir dir;
  testsupport::writeWav(dir.path() + "/soft.wav", testsupport::sine(300, 48000, 96000, 0.3));
  testsupport::writeWav(dir.path() + "/hard.wav", testsupport::sine(700, 48000, 96000, 0.3));
  std::ofstream(dir.path() + "/Vel.dspreset")
      << "<DecentSampler><groups><group>"
         "<sample path='soft.wav' rootNote='60' hiVel='63'/>"
         "<sample path='hard.wav' rootNote='60' loVel='64' hiVel='126'/>"
         "</group></groups></DecentSampler>";
  testsupport::OfflineRender r(48000, 64);
  Corvalith& plug = r.plug();
  for (int p : {1337, 1338, 1339}) plug.GetParam(p)->Set(0.0);
  plug.GetParam(292)->Set(1.0);
  plug.GetParam(801)->Set(0.0);
  ASSERT_EQ(plug.loadDspreset(dir.path() + "/Vel.dspreset", true), 2);
  r.render(64);
  const struct {
    int velocity;
    bool soft, hard;
  } kCases[] = {{1, true, false}, {63, true, false}, {64, false, true}, {126, false, true}, {127, false, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.velocity);
    r.noteOn(r.position(), 60, c.velocity);
    const auto o = r.render(9600);
    r.noteOff(r.position(), 60);
    r.render(48000);
    const double soft = testsupport::toneAmplitude(o.left, 48000, 300, 2400, 4800);
    const double hard = testsupport::toneAmplitude(o.left, 48000, 700, 2400, 4800);
    EXPECT_EQ(soft > 0.02, c.soft) << soft;
    EXPECT_EQ(hard > 0.02, c.hard) << hard;
    EXPECT_TRUE(soft < 0.002 || soft > 0.02) << "a tone plays or is absent, never faint: " << soft;
    EXPECT_TRUE(hard < 0.002 || hard > 0.02) << hard;
  }
}

} // namespace
