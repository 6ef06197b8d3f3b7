// What the sample view reads of the layer: a streamed zone's overview built
// from disk on the worker, and the playing state published for a watching
// editor (the zone the last note started, the gate's inputs, the lanes'
// loops and directions).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "SamplerFixture.h"
#include "MemoryStream.h"
#include "engine/sampler/SamplerPlayState.h"

namespace {

using namespace samplertest;

int AttachStream(Layer& s, const std::vector<float>& x, int head, const std::vector<float>& right = {}) {
  auto st = std::make_shared<vxnode::StreamSample>();
  EXPECT_TRUE(openStream(*st, x, head, right));
  const int z = s.addZone(st->headL, {}, {});
  s.setZoneStream(z, st);
  return z;
}

bool WaitOverview(Layer& s, int zone, std::int64_t first, std::int64_t end, std::vector<float>& mn,
                  std::vector<float>& mx) {
  for (int i = 0; i < 2000; ++i) {
    std::int64_t total = 0, f = -1, e = -1;
    if (s.zoneStreamOverview(zone, mn, mx, total, f, e) && f == first && e == end) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A ramp whose quiet head would mislead a view that looked at memory only:
// the overview covers the file past the head, column by column.
TEST(SamplerViewHooks, AStreamedZonesOverviewComesFromTheWholeFileAndFollowsItsRequest) {
  constexpr int kFrames = 300000, kHead = 4096;
  std::vector<float> x(kFrames);
  for (int i = 0; i < kFrames; ++i) x[static_cast<std::size_t>(i)] = (i % 2 ? -1.0f : 1.0f) * static_cast<float>(i) / kFrames;
  Layer s;
  prepare(s);
  const int z = AttachStream(s, x, kHead);
  const int memoryZone = s.addZone(std::vector<float>(100, 0.5f), {}, {});
  std::vector<float> mn, mx;
  std::int64_t total = 0, f = 0, e = 0;
  EXPECT_FALSE(s.zoneStreamOverview(z, mn, mx, total, f, e)) << "nothing before a request";

  s.requestZoneOverview(z, 3, 0, kFrames); // clamped up to the least column count
  ASSERT_TRUE(WaitOverview(s, z, 0, kFrames, mn, mx));
  ASSERT_EQ(mn.size(), 16u);
  ASSERT_EQ(mx.size(), 16u);
  ASSERT_TRUE(s.zoneStreamOverview(z, mn, mx, total, f, e));
  EXPECT_EQ(total, kFrames);
  for (int c = 0; c < 16; ++c) {
    const double last = static_cast<double>((static_cast<std::int64_t>(kFrames) * (c + 1) / 16) - 1) / kFrames;
    EXPECT_NEAR(mx[static_cast<std::size_t>(c)], last, 2e-5) << c;
    EXPECT_NEAR(mn[static_cast<std::size_t>(c)], -last, 2e-5) << c;
  }

  // A zoomed window replaces the whole-file answer once it is built.
  s.requestZoneOverview(z, 100, 150000, 160000);
  ASSERT_TRUE(WaitOverview(s, z, 150000, 160000, mn, mx));
  EXPECT_EQ(mn.size(), 100u);
  EXPECT_NEAR(mx.back(), 159999.0 / kFrames, 2e-5);

  // A zone held in memory has no overview, nor an index past the list.
  s.requestZoneOverview(memoryZone, 100, 0, 100);
  s.requestZoneOverview(7, 100, 0, 100);
  EXPECT_FALSE(s.zoneStreamOverview(memoryZone, mn, mx, total, f, e));
  EXPECT_FALSE(s.zoneStreamOverview(7, mn, mx, total, f, e));
}

// A stereo file is drawn by the mid of its channels: a sound only on the
// right is seen, and one channel half as loud as the other gives 3/4.
TEST(SamplerViewHooks, AStereoStreamsOverviewDrawsTheMidOfItsChannels) {
  constexpr int kFrames = 40000;
  std::vector<float> ramp(kFrames), silent(kFrames, 0.0f), half(kFrames);
  for (int i = 0; i < kFrames; ++i) {
    ramp[static_cast<std::size_t>(i)] = static_cast<float>(i) / kFrames;
    half[static_cast<std::size_t>(i)] = 0.5f * ramp[static_cast<std::size_t>(i)];
  }
  struct Case {
    const std::vector<float>* left;
    const std::vector<float>* right;
    double share; // of the ramp
  };
  for (const Case& c : {Case{&silent, &ramp, 0.5}, Case{&ramp, &half, 0.75}}) {
    Layer s;
    prepare(s);
    const int z = AttachStream(s, *c.left, 4096, *c.right);
    std::vector<float> mn, mx;
    s.requestZoneOverview(z, 16, 0, kFrames);
    ASSERT_TRUE(WaitOverview(s, z, 0, kFrames, mn, mx));
    ASSERT_EQ(mx.size(), 16u);
    for (int col = 0; col < 16; ++col) {
      const double last = static_cast<double>(kFrames * (col + 1) / 16 - 1) / kFrames;
      EXPECT_NEAR(mx[static_cast<std::size_t>(col)], c.share * last, 2e-5) << c.share << " column " << col;
    }
  }
}

// The state a watching editor reads after the next block.
vxnode::SamplerPlayState Published(Layer& s) {
  vxnode::SamplerPlayState st;
  EXPECT_TRUE(s.playState().read(st));
  return st;
}

// The view follows the zone a note starts; the release sample a key-up
// starts is not the note's zone, and leaves the word as it was.
TEST(SamplerViewHooks, TheLastPlayedZoneWordCarriesTheZoneAndItsListGeneration) {
  Layer s;
  prepare(s);
  s.watchPlayState(1);
  addKeyZone(s, 0, 59);
  const int high = addKeyZone(s, 60, 127);
  const int release = addKeyZone(s, 60, 127);
  Layer::Zone rz = *s.zoneAt(release);
  rz.trigger = 1;
  ASSERT_TRUE(s.setZone(release, rz));
  renderFrames(s, 64);
  EXPECT_EQ(Published(s).lastPlayedZone, 0u);
  noteOn(s, 72);
  renderFrames(s, 64);
  const std::uint64_t w = Published(s).lastPlayedZone;
  EXPECT_EQ(static_cast<int>(w & 0xffffffffu), high);
  EXPECT_EQ(static_cast<std::int32_t>(w >> 32), s.zoneGeneration.load());
  s.noteOff(72, 1, -1.0f);
  bool releasePlays = false;
  for (int i = 0; i < Layer::kLanes; ++i) releasePlays = releasePlays || s.laneZone(i) == release;
  ASSERT_TRUE(releasePlays);
  renderFrames(s, 64);
  EXPECT_EQ(Published(s).lastPlayedZone, w) << "the release sample took the view";
}

TEST(SamplerViewHooks, NothingIsPublishedWhileNoEditorWatches) {
  Layer s;
  prepare(s);
  addKeyZone(s, 0, 127);
  const std::uint32_t before = s.playState().version();
  noteOn(s, 60);
  renderFrames(s, 256);
  EXPECT_EQ(s.playState().version(), before);
  s.watchPlayState(1);
  renderFrames(s, 64);
  EXPECT_NE(s.playState().version(), before);
}

TEST(SamplerViewHooks, AStoppedLayerPublishesOnceNoBlockRanSinceTheLastAsk) {
  Layer s;
  prepare(s);
  s.watchPlayState(1);
  s.section = 2;
  renderFrames(s, 64);
  s.slotIncludeMask = 1u << 3;
  s.section = 3;
  s.publishPlayStateIdle(); // a block ran since the last ask: one may be running still
  EXPECT_EQ(Published(s).gate.masks.include, 0u);
  s.publishPlayStateIdle();
  const vxnode::SamplerPlayState st = Published(s);
  EXPECT_EQ(st.gate.masks.include, 1u << 3);
  // What the audio thread's parameter mirror writes stays as the last block left it.
  EXPECT_EQ(st.gate.section, 2);
}

TEST(SamplerViewHooks, TheUiGateFollowsSectionsAndArticulations) {
  Layer s;
  prepare(s);
  s.watchPlayState(1);
  Layer::Zone any, section2, staccato;
  any.switchSlot = -1;
  section2.switchSlot = 2;
  staccato.switchSlot = -1;
  staccato.artMask = 1u << 1;
  const std::vector<Layer::Zone> none;
  // What the editor decides from the published inputs of each setting.
  const auto gateAt = [&](int section, int articulation, int keyExt) {
    s.section = section;
    s.articulation = articulation;
    s.keyExt = keyExt;
    renderFrames(s, 64);
    return Published(s).gate;
  };
  const auto bits = [](const vxnode::SamplerGateInputs& g, const std::vector<Layer::Zone>& zones) {
    return vxnode::samplerArtBitsIn(zones, g.articulation, g.keyExt != 0, g.section);
  };
  vxnode::SamplerGateInputs g = gateAt(0, 0, 0);
  EXPECT_TRUE(vxnode::samplerZonePasses(any, g, bits(g, none)));
  EXPECT_FALSE(vxnode::samplerZonePasses(section2, g, bits(g, none)));
  EXPECT_FALSE(vxnode::samplerZonePasses(staccato, g, bits(g, none)));
  g = gateAt(2, 1, 0);
  EXPECT_TRUE(vxnode::samplerZonePasses(section2, g, bits(g, none)) &&
              vxnode::samplerZonePasses(staccato, g, bits(g, none)));
  // "Samp KeyExt" on: a missing articulation gives the first of its fallback
  // chain the section holds (pizzicato: staccato, accent, long).
  g = gateAt(0, 2, 1);
  Layer::Zone sustained, accent;
  sustained.artMask = 1u << 0;
  accent.artMask = 1u << 4;
  const std::vector<Layer::Zone> kit = {sustained, accent};
  EXPECT_EQ(bits(g, kit), 1u << 4);
  EXPECT_TRUE(vxnode::samplerZonePasses(accent, g, bits(g, kit)));
  EXPECT_FALSE(vxnode::samplerZonePasses(sustained, g, bits(g, kit)));
  EXPECT_EQ(bits(g, none), 255u) << "no zones: every articulation";
}

TEST(SamplerViewHooks, ALoopingLaneShowsItsLoopAndItsLength) {
  Layer s;
  prepare(s);
  s.watchPlayState(1);
  s.loopMode = 1;
  s.loopStart = 0.25f;
  s.loopEnd = 0.75f;
  addKeyZone(s, 0, 127);
  noteOn(s, 60);
  renderFrames(s, 256);
  const vxnode::SamplerPlayState st = Published(s);
  int lane = -1;
  for (int i = 0; i < Layer::kLanes; ++i)
    if (st.lanes[static_cast<std::size_t>(i)].active) lane = i;
  ASSERT_GE(lane, 0);
  const vxnode::SamplerLaneShown& l = st.lanes[static_cast<std::size_t>(lane)];
  EXPECT_EQ(l.zone, s.laneZone(lane));
  EXPECT_GT(l.pos, 0.0);
  ASSERT_TRUE(l.looping);
  EXPECT_EQ(l.loopStart, 12000);
  EXPECT_EQ(l.loopEnd, 36000);
  EXPECT_EQ(l.domain, 48000);
  EXPECT_FALSE(l.reverse);
  EXPECT_EQ(st.grainCount, 0);
}

// The loop the view draws for a zone: its own mode, else the layer's; one
// shots, zones that play reversed and drums never loop, the layer's reverse
// loops forward only when the layer asks, and a streamed zone loops forward
// at most, inside its file.
TEST(SamplerViewHooks, TheEffectiveLoopModeFollowsZoneLayerAndStreaming) {
  const struct {
    const char* name;
    int zoneMode, start, end;
    bool oneShot, streamed;
    int param;
    bool reverse, oneShotMode, drum;
    int want;
    bool zoneReverse = false;
    std::int64_t head = 0;
    double loopEnd = -1.0;
  } cases[] = {
      {"zone forward", 1, 0, 100, false, false, 0, false, false, false, 1},
      {"zone off over layer loop", 0, 0, 100, false, false, 1, false, false, false, 0},
      {"zone ping-pong", 2, 0, 100, false, false, 0, false, false, false, 2},
      {"zone other mode is ping-pong", 3, 0, 100, false, false, 0, false, false, false, 2},
      {"layer decides", -1, 0, 100, false, false, 2, false, false, false, 2},
      {"reverse with layer loop", 1, 0, 100, false, false, 1, true, false, false, 1},
      {"reverse without", 1, 0, 100, false, false, 0, true, false, false, 0},
      {"reverse layer ping-pong", 2, 0, 100, false, false, 2, true, false, false, 0},
      {"zone one shot", 1, 0, 100, true, false, 1, false, false, false, 0},
      {"layer one shot", 1, 0, 100, false, false, 1, false, true, false, 0},
      {"drum", 2, 0, 100, false, false, 1, false, false, true, 0},
      {"streamed loop inside", 1, 0, 1000, false, true, 0, false, false, false, 1},
      {"streamed loop past the file", 1, 0, 1001, false, true, 0, false, false, false, 0},
      {"streamed empty loop", 1, 50, 50, false, true, 0, false, false, false, 0},
      {"streamed ping-pong", 2, 0, 100, false, true, 1, false, false, false, 0},
      {"streamed layer loop", -1, 0, 100, false, true, 1, false, false, false, 1},
      {"streamed layer ping-pong", -1, 0, 100, false, true, 2, false, false, false, 0},
      {"streamed reverse", 1, 0, 100, false, true, 1, true, false, false, 0},
      {"reversed zone", 1, 0, 100, false, false, 0, false, false, false, 0, true},
      {"reversed zone under the layer's loop", -1, 0, 100, false, false, 1, false, false, false, 0, true},
      {"reversed zone under the layer's reverse loop", -1, 0, 100, false, false, 1, true, false, false, 0, true},
      {"reversed streamed zone", 1, 0, 100, false, true, 0, false, false, false, 0, true},
      {"streamed ping-pong in the head", 2, 0, 100, false, true, 1, false, false, false, 2, false, 400, 100.0},
      {"streamed layer ping-pong in the head", -1, 0, 100, false, true, 2, false, false, false, 2, false, 400, 100.0},
      {"streamed reverse in the head under a reverse loop", 1, 0, 100, false, true, 1, true, false, false, 1, false, 400,
       100.0},
      {"streamed ping-pong past the head", 2, 0, 500, false, true, 1, false, false, false, 0, false, 400, 500.0},
      {"streamed one shot in the head", 2, 0, 100, false, true, 1, false, true, false, 0, false, 400, 100.0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vxnode::samplerEffectiveLoopMode(c.zoneMode, c.start, c.end, c.oneShot, c.zoneReverse, c.streamed, 1000,
                                               c.param, c.reverse, c.oneShotMode, c.drum, c.head, c.loopEnd),
              c.want)
        << c.name;
}

} // namespace
