// A streamed zone sounds like the same zone held in memory, also when the
// source is longer than a lane's ring and the worker is slow.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "SamplerFixture.h"
#include "MemoryStream.h"
#include "engine/sampler/StreamSample.h"

namespace {

using namespace samplertest;
constexpr int kFrames = 200000;
constexpr int kHead = 16384;

// Waits for another thread's event; the bound only keeps a broken worker
// from hanging the program.
template <class Done>
bool waitFor(Done done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

std::vector<float> signal() {
  std::vector<float> v = sine(kFrames, 441.0, 48000.0, 0.3f);
  for (int i = 0; i < kFrames; ++i) v[static_cast<std::size_t>(i)] += 0.1f * std::sin(0.0007f * static_cast<float>(i) * static_cast<float>(i % 97));
  return v;
}

std::vector<float> playMemory(const std::vector<float>& x, bool backward = false, const std::vector<float>& right = {},
                              std::vector<float>* outR = nullptr, int key = 60) {
  Layer s;
  prepare(s);
  s.reverse = backward ? 1 : 0;
  s.keyExt = key != 60 ? 1 : 0; // a single zone follows the key
  s.addZone(x, right, {});
  noteOn(s, key);
  std::vector<float> out;
  renderFrames(s, kFrames - 1000, &out, outR);
  return out;
}

void attachStream(Layer& s, const std::vector<float>& x, const std::vector<float>& right = {}) {
  auto st = std::make_shared<vxnode::StreamSample>();
  ASSERT_TRUE(openStream(*st, x, kHead, right));
  const int z = s.addZone(st->headL, right.empty() ? std::vector<float>{} : st->headR, {});
  s.setZoneStream(z, st);
}

// Forward, and backward ("Samp Reverse"), which starts at the file's end
// far beyond the head and fills the ring downward.
// Frame for frame equal, except that the first 16 frames of a note (the
// interpolator's reach at the file's end) may differ by `edge`, and so the
// frames after them by what the DC blockers carry on of that.
void expectLikeMemory(const std::vector<float>& out, const std::vector<float>& memory, double edge, const char* what) {
  ASSERT_EQ(out.size(), memory.size()) << what;
  EXPECT_GT(rms(memory), 0.1) << what;
  constexpr std::size_t kEdge = 16;
  const double carry = edge > 0.0 ? 1e-6 : 0.0;
  int differ = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i < kEdge)
      EXPECT_NEAR(out[i], memory[i], edge) << what << ", frame " << i;
    else
      differ += std::fabs(out[i] - memory[i]) > carry;
  }
  EXPECT_EQ(differ, 0) << what;
}

TEST(SamplerStreaming, AStreamedZoneSoundsLikeTheSameZoneInMemory) {
  const auto x = signal();
  for (bool backward : {false, true}) {
    const auto memory = playMemory(x, backward);
    Layer s;
    prepare(s);
    s.reverse = backward ? 1 : 0;
    attachStream(s, x);
    noteOn(s, 60);
    std::vector<float> out;
    renderFrames(s, kFrames - 1000, &out);
    // Backward play starts on the file's last frames, where a read in memory
    // repeats the last frame and the ring reads past the end as 0.
    expectLikeMemory(out, memory, backward ? 1e-4 : 0.0,
                     backward ? "backward, across the head and beyond the ring's length"
                              : "forward, across the head and beyond the ring's length");
  }
}

// Played an octave or two above its root, a zone reads a half-rate mip
// level; past its head a streamed zone reads the same level made from its
// ring, so it sounds as the zone in memory does, and a tone that the level
// filters out (16 kHz, an octave up past the output's Nyquist frequency)
// stays out instead of folding back into the band.
TEST(SamplerStreaming, AboveItsRootAStreamedZoneReadsTheMipLevelOfItsRing) {
  struct Case {
    int key;
    int level; // the octaves above the root the note reads
    bool highTone;
    const char* what;
  };
  const Case cases[] = {{72, 1, false, "an octave up, level 1"},
                        {84, 2, false, "two octaves up, level 2"},
                        {96, 3, false, "three octaves up, level 3"},
                        {120, 5, false, "five octaves up, level 5"},
                        {72, 1, true, "a 16 kHz tone an octave up"}};
  for (const Case& c : cases) {
    const auto x = c.highTone ? sine(kFrames, 16000.0, 48000.0, 0.5f) : signal();
    const auto memory = playMemory(x, false, {}, nullptr, c.key);
    Layer s;
    prepare(s);
    s.keyExt = 1;
    attachStream(s, x);
    noteOn(s, c.key);
    std::vector<float> out;
    renderFrames(s, kFrames - 1000, &out);
    ASSERT_EQ(out.size(), memory.size()) << c.what;
    // Up to where the file runs out (the zone plays at 44.1 kHz on a 48 kHz layer).
    const std::size_t head = static_cast<std::size_t>(kHead * 0.9 / std::exp2(c.level));
    const std::size_t to = static_cast<std::size_t>(kFrames * 0.9 / std::exp2(c.level));
    if (c.highTone) {
      const double db = 20.0 * std::log10(std::max(rms(out, head, to), 1e-12));
      EXPECT_LT(db, -80.0) << c.what << ": level past the head";
      continue;
    }
    EXPECT_GT(rms(memory, head, to), 0.05) << c.what;
    // The deepest level's frames past the head may differ by a few
    // thousandths with the moment the worker filled the ring (seen on slow,
    // sanitized builds, 0.0023 at most on this 0.3 tone); the lower levels
    // stay equal frame for frame.
    const float tolerance = c.level >= 5 ? 0.005f : 0.0f;
    int differ = 0;
    for (std::size_t i = 0; i < to; ++i) differ += std::fabs(out[i] - memory[i]) > tolerance;
    EXPECT_EQ(differ, 0) << c.what << ": frames unlike the zone's in memory";
  }
}

// A loop past a streamed zone's head plays from the lane's ring, which goes
// on with the loop's frames past its end: a held note sounds on as the zone
// in memory does, whether the loop is the zone's own or the layer's "Loop",
// also one from the file's first frame, whose start each lap plays from the
// head before the ring takes over again. A loop inside the head plays from
// memory as it would unstreamed, ping-pong too.
TEST(SamplerStreaming, AStreamedZoneLoopsPastItsHead) {
  const auto x = signal();
  constexpr int kHeld = 3 * kFrames;
  struct Case {
    bool ownLoop;
    float from;
    const char* what;
    int mode = 1, start = kFrames / 2, end = kFrames * 3 / 4;
  };
  const Case cases[] = {{true, 0.5f, "the zone's loop"},
                        {false, 0.5f, "the layer's loop"},
                        {false, 0.0f, "the layer's loop from the first frame"},
                        {true, 0.0f, "the zone's ping-pong loop inside the head", 2, kHead / 4, kHead / 2}};
  for (const Case& c : cases) {
    const char* what = c.what;
    Layer::ZoneArgs a;
    a.rate = 48000.0;
    if (c.ownLoop) {
      a.loopStart = c.start;
      a.loopEnd = c.end;
      a.loopMode = c.mode;
    }
    const auto setUp = [&](Layer& s) {
      prepare(s);
      if (!c.ownLoop) {
        s.loopMode = 1;
        s.loopStart = c.from;
        s.loopEnd = 0.75f;
      }
    };
    Layer m;
    setUp(m);
    m.addZone(x, {}, a);
    noteOn(m, 60);
    std::vector<float> memory;
    renderFrames(m, kHeld, &memory);

    Layer s;
    setUp(s);
    auto st = std::make_shared<vxnode::StreamSample>();
    ASSERT_TRUE(openStream(*st, x, kHead));
    s.setZoneStream(s.addZone(st->headL, {}, a), st);
    noteOn(s, 60);
    std::vector<float> out;
    renderFrames(s, kHeld, &out);
    ASSERT_EQ(out.size(), memory.size()) << what;
    EXPECT_GT(rms(out, kHeld - 48000), 0.1) << what << ": still sounding a file's length after its end";
    int differ = 0;
    for (std::size_t i = 0; i < out.size(); ++i) differ += std::fabs(out[i] - memory[i]) > 1e-6f;
    EXPECT_EQ(differ, 0) << what << ": frames unlike the zone's in memory";
  }
}

// The loader keeps a copy of a streamed file's last frames: a note played
// backward sounds from its first frame out of that copy, as the zone in
// memory does, before the reader has read anything, and no underrun fades
// it; past the copy the reader carries on. A stereo file, its right channel
// its own; the worker is given time to fill as far as it will in between,
// which must stay within a ring below the play position.
TEST(SamplerStreaming, ABackwardNoteStartsFromTheCopyOfTheFilesEnd) {
  const auto x = signal();
  std::vector<float> y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) y[i] = 0.4f * std::sin(0.013f * static_cast<float>(i)) - 0.5f * x[i];
  std::vector<float> memoryR;
  auto memory = playMemory(x, true, y, &memoryR);
  memory.resize(48000);
  memoryR.resize(48000);
  Layer s;
  prepare(s);
  s.reverse = 1;
  attachStream(s, x, y);
  Layer::Zone z = *s.zoneAt(0);
  z.endBlockStart = kFrames - kHead;
  z.endBlock = Layer::makeBlock(std::vector<float>(x.end() - kHead, x.end()), std::vector<float>(y.end() - kHead, y.end()), false);
  ASSERT_TRUE(s.setZone(0, z));
  const auto stalls = vxnode::gDiskStreamStalls.load();
  noteOn(s, 60);
  std::vector<float> out, outR, l(64), r(64);
  // Not waiting for the worker: these frames come from memory alone.
  for (int done = 0; done < kHead / 2; done += 64) {
    std::fill(l.begin(), l.end(), 0.0f);
    std::fill(r.begin(), r.end(), 0.0f);
    s.render(l.data(), r.data(), 64);
    out.insert(out.end(), l.begin(), l.end());
    outR.insert(outR.end(), r.begin(), r.end());
  }
  const auto passes = s.streamWorkerPasses.load();
  ASSERT_TRUE(waitFor([&] { return s.streamWorkerPasses.load() >= passes + 40; }));
  renderFrames(s, 48000 - kHead / 2, &out, &outR);
  EXPECT_EQ(vxnode::gDiskStreamStalls.load(), stalls) << "no underrun";
  expectLikeMemory(out, memory, 1e-6, "left, from the first frame, across the copy's lower end");
  expectLikeMemory(outR, memoryR, 1e-6, "right, from the first frame, across the copy's lower end");
}

TEST(SamplerStreaming, ASlowWorkerKeepsAheadOfALongFile) {
  const auto x = signal();
  const auto memory = playMemory(x);
  Layer s;
  prepare(s);
  s.streamWorkerExtraSleepUs = 3000;
  attachStream(s, x);
  const auto stalls = vxnode::gDiskStreamStalls.load();
  noteOn(s, 60);
  std::vector<float> out, l(64), r(64);
  int blocks = 0;
  for (int done = 0; done < kFrames - 1000; done += 64) {
    std::fill(l.begin(), l.end(), 0.0f);
    std::fill(r.begin(), r.end(), 0.0f);
    const int n = std::min(64, kFrames - 1000 - done);
    s.render(l.data(), r.data(), n);
    out.insert(out.end(), l.begin(), l.begin() + n);
    // Twelve blocks per whole worker pass: about three times real time for a
    // worker that sleeps 5 ms a pass, whatever the machine's load.
    if (++blocks % 12 == 0) {
      const auto from = s.streamWorkerPasses.load();
      ASSERT_TRUE(waitFor([&] { return s.streamWorkerPasses.load() >= from + 2; }));
    }
  }
  EXPECT_EQ(vxnode::gDiskStreamStalls.load(), stalls) << "no underrun";
  int differ = 0;
  for (std::size_t i = 0; i < out.size(); ++i) differ += out[i] != memory[i];
  EXPECT_EQ(differ, 0);
}

// The worker sleeps while nothing streams (an idle program pays no 2 ms
// wakes) and starts at once when a zone streams, also again after the last
// stream was taken away.
TEST(SamplerStreaming, TheWorkerSleepsUntilAZoneStreams) {
  const auto x = signal();
  const auto memory = playMemory(x);
  Layer s;
  prepare(s);
  ASSERT_TRUE(s.streamWorkerStarted());
  ASSERT_TRUE(waitFor([&] { return s.streamWorkerSleeps.load() > 0; }));
  EXPECT_EQ(s.streamWorkerPasses.load(), 0u) << "no pass without a stream";
  auto st = std::make_shared<vxnode::StreamSample>();
  ASSERT_TRUE(openStream(*st, x, kHead));
  const int z = s.addZone(st->headL, {}, {});
  s.setZoneStream(z, st);
  noteOn(s, 60);
  std::vector<float> out;
  renderFrames(s, kFrames - 1000, &out);
  EXPECT_GT(s.streamWorkerPasses.load(), 0u);
  int differ = 0;
  for (std::size_t i = 0; i < out.size() && i < memory.size(); ++i) differ += out[i] != memory[i];
  EXPECT_EQ(differ, 0);
  // The last stream goes and a new one comes: the worker wakes again and
  // keeps the lane's ring ahead of it.
  s.noteOff(60, 1, 0.0f);
  renderFrames(s, 48000);
  s.setZoneStream(z, nullptr);
  s.setZoneStream(z, st);
  const auto stalls = vxnode::gDiskStreamStalls.load();
  noteOn(s, 60);
  out.clear();
  renderFrames(s, kFrames - 1000, &out);
  EXPECT_EQ(vxnode::gDiskStreamStalls.load(), stalls) << "no underrun";
  float peak = 0.0f;
  for (std::size_t i = kHead; i < out.size(); ++i) peak = std::max(peak, std::abs(out[i]));
  EXPECT_GT(peak, 0.1f) << "sounds past the head";
}

// Every way a zone's stream leaves lets the worker sleep again.
TEST(SamplerStreaming, TheWorkerForgetsStreamsWhoseZonesLeave) {
  const auto x = signal();
  struct Case {
    const char* how;
    void (*drop)(Layer&, int);
  };
  const Case cases[] = {
      {"stream cleared", [](Layer& s, int z) { s.setZoneStream(z, nullptr); }},
      {"zone removed", [](Layer& s, int z) { s.removeZone(z); }},
      {"zones cleared", [](Layer& s, int) { s.clearZones(); }},
      {"snapshot restored", [](Layer& s, int) { s.restoreZonesSnapshot({}); }},
  };
  for (const Case& c : cases) {
    Layer s;
    prepare(s);
    auto st = std::make_shared<vxnode::StreamSample>();
    ASSERT_TRUE(openStream(*st, x, kHead));
    s.addZone(std::vector<float>(64, 0.0f), {}, {});
    const int z = s.addZone(st->headL, {}, {});
    s.setZoneStream(z, st);
    EXPECT_EQ(s.streamingZones(), 1) << c.how;
    const auto sleeps = s.streamWorkerSleeps.load();
    c.drop(s, z);
    EXPECT_EQ(s.streamingZones(), 0) << c.how;
    EXPECT_TRUE(waitFor([&] { return s.streamWorkerSleeps.load() > sleeps; })) << c.how << ": the worker sleeps again";
  }
}

// A copy of the zones taken with their streams and restored (an undo step)
// plays from disk again: a note sounds past the head as the zone in memory
// does, and the worker keeps the restored stream.
TEST(SamplerStreaming, ARestoredCopyPlaysOnFromDisk) {
  const auto x = signal();
  const auto memory = playMemory(x);
  Layer s;
  prepare(s);
  s.addZone(std::vector<float>(64, 0.0f), {}, {}); // a zone in memory before it, which streams nothing
  attachStream(s, x);
  Layer::ZoneCopy copy = s.cloneZoneCopy();
  ASSERT_EQ(copy.zones.size(), 2u);
  ASSERT_EQ(copy.streams.size(), 2u);
  EXPECT_FALSE(copy.streams[0]);
  EXPECT_TRUE(copy.streams[1]);
  s.clearZones();
  copy.zones.erase(copy.zones.begin());
  copy.streams.erase(copy.streams.begin());
  s.restoreZonesSnapshot(copy.zones, copy.streams);
  EXPECT_EQ(s.streamingZones(), 1);
  std::int64_t frames = 0;
  ASSERT_TRUE(s.zoneIsStreamed(0, frames));
  EXPECT_EQ(frames, kFrames);
  noteOn(s, 60);
  std::vector<float> out;
  renderFrames(s, kFrames - 1000, &out);
  expectLikeMemory(out, memory, 0.0, "restored with its stream");
  // A zone in memory after the streamed one has no slot yet; the copy still
  // gives one stream per zone. The owning writer copies without waiting.
  Layer::WriteLock writer(s);
  s.addZone(std::vector<float>(64, 0.0f), {}, {});
  const Layer::ZoneCopy again = s.cloneZoneCopy();
  ASSERT_EQ(again.streams.size(), 2u);
  EXPECT_EQ(again.streams[0], copy.streams[0]);
  EXPECT_FALSE(again.streams[1]);
  EXPECT_FALSE(s.zoneIsStreamed(1, frames)) << "a zone past the slot table streams nothing";
}

// A note on a streamed zone leaves the memory of its last reads with the
// file (the cached range); once no note reads the file, the worker's sweep
// gives that memory back within a few seconds, and the zone plays as before
// after it.
TEST(SamplerStreaming, TheWorkerGivesBackTheReadMemoryOfAFileNoNotePlays) {
  const auto x = signal();
  Layer s;
  prepare(s);
  auto st = std::make_shared<vxnode::StreamSample>();
  ASSERT_TRUE(openStream(*st, x, kHead));
  const int z = s.addZone(st->headL, {}, {});
  s.setZoneStream(z, st);
  for (int take = 0; take < 2; ++take) {
    noteOn(s, 60);
    std::vector<float> out;
    renderFrames(s, kFrames - 1000, &out);
    float peak = 0.0f;
    for (std::size_t i = kHead; i < out.size(); ++i) peak = std::max(peak, std::abs(out[i]));
    EXPECT_GT(peak, 0.1f) << "take " << take << " sounds past the head";
    s.noteOff(60, 1, 0.0f);
    renderFrames(s, 48000);
    if (take > 0) break;
    EXPECT_GE(st->readMemoryBytes(), 8192u * sizeof(float)) << "the last chunk read is cached";
    EXPECT_TRUE(waitFor([&] { return st->readMemoryBytes() == 0; })) << "the idle file lets go";
  }
}

// The layer's sweep looks at each file once, however many zones play it:
// the read memory of a file two zones share goes back on the third sweep
// with no read between, like that of a file one zone plays, and a read
// starts the count again for its own file alone. (The layer is not
// prepared, so no worker sweeps beside the test.)
TEST(SamplerStreaming, ASweepCountsEachFileOnceAndAReadRestartsItsCount) {
  const auto x = signal();
  Layer s;
  auto shared = std::make_shared<vxnode::StreamSample>(), own = std::make_shared<vxnode::StreamSample>();
  EXPECT_EQ(own->readMemoryBytes(), 0u) << "a stream never opened holds nothing";
  ASSERT_TRUE(openStream(*shared, x, kHead));
  ASSERT_TRUE(openStream(*own, x, kHead));
  EXPECT_EQ(own->readMemoryBytes(), 0u) << "the head is not cached";
  for (const auto& st : {shared, shared, own}) s.setZoneStream(s.addZone(st->headL, {}, {}), st);
  std::vector<float> l(8192);
  for (const auto& st : {shared, own}) ASSERT_EQ(st->readDisk(kHead, 8192, l.data(), nullptr), 8192);
  s.sweepIdleStreams();
  s.sweepIdleStreams();
  EXPECT_GT(shared->readMemoryBytes(), 0u) << "two sweeps: kept";
  ASSERT_EQ(own->readDisk(kHead, 8192, l.data(), nullptr), 8192) << "from the cache";
  s.sweepIdleStreams();
  EXPECT_EQ(shared->readMemoryBytes(), 0u) << "the third sweep gives it back";
  EXPECT_GT(own->readMemoryBytes(), 0u) << "read since";
  s.sweepIdleStreams();
  s.sweepIdleStreams();
  EXPECT_EQ(own->readMemoryBytes(), 0u);
}

TEST(SamplerStreaming, AWholeFileReadsBackIntoABlock) {
  const auto x = signal();
  vxnode::StreamSample st;
  ASSERT_TRUE(openStream(st, x, 64));
  auto block = vxnode::vxFullBlockFromStream(st);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->left, x);
  EXPECT_FALSE(block->stereo);
}

} // namespace

// A lane taken for a new note while it sounds fades out over 12 ms instead
// of stopping. A streamed lane past its head keeps its frames in the reader
// the next note takes over, so its fade is read ahead when it is taken: the
// steal then sounds as it does with the zone in memory (it stopped at once,
// a step of 0.17 on a 0.17 tone).
// A crossfaded loop ending 200 frames before the end of a streamed zone's
// head: the playback running on past the loop end fades out within the
// frames the head holds (the tail reads the head, not the ring), so no wrap
// cuts it off mid-fade. Each lap is 12,088 frames, not a whole number of
// periods: the crossfade has a seam to hide.
TEST(SamplerStreaming, ALoopCrossfadeEndingNearTheHeadsEndStaysInsideIt) {
  constexpr float kAmp = 0.3f;
  const auto x = sine(kFrames, 441.0, 48000.0, kAmp);
  Layer s;
  prepare(s);
  s.loopXfade = 0.25f; // 3,022 frames, more than the head holds past the loop end
  Layer::ZoneArgs a;
  a.rate = 48000.0;
  a.loopStart = kHead / 4;
  a.loopEnd = kHead - 200;
  a.loopMode = 1;
  auto st = std::make_shared<vxnode::StreamSample>();
  ASSERT_TRUE(openStream(*st, x, kHead));
  s.setZoneStream(s.addZone(st->headL, {}, a), st);
  noteOn(s, 60);
  std::vector<float> out;
  renderFrames(s, 60000, &out);
  float bend = 0.0f;
  for (std::size_t i = 4800; i < out.size(); ++i) bend = std::max(bend, std::fabs(out[i] - 2.0f * out[i - 1] + out[i - 2]));
  // A 441 Hz tone's own second difference, at most about 1e-3 at this level.
  const float w = static_cast<float>(2.0 * M_PI * 441.0 / 48000.0);
  EXPECT_LT(bend, 4.0f * kAmp * w * w) << "the wraps at about 16,184, 28,272, 40,360 and 52,448 frames";
  EXPECT_GT(rms(out, 30000), 0.1) << "the loop sounds on";
}

TEST(SamplerStreaming, AStolenStreamedLaneFadesOutAsInMemory) {
  const auto x = sine(kFrames, 441.0, 48000.0, 0.3f);
  for (bool backward : {false, true}) {
    std::vector<float> outs[2];
    for (bool streamed : {false, true}) {
      Layer s;
      prepare(s);
      s.reverse = backward ? 1 : 0;
      Layer::ZoneArgs a;
      a.rate = 48000.0;
      a.keyLo = a.keyHi = a.root = 60;
      if (streamed) {
        auto st = std::make_shared<vxnode::StreamSample>();
        ASSERT_TRUE(openStream(*st, x, kHead));
        s.setZoneStream(s.addZone(st->headL, {}, a), st);
      } else {
        s.addZone(x, {}, a);
      }
      // Every other lane plays a faint zone above it, so the next note
      // takes the oldest: the tone's.
      a.keyLo = 61;
      a.keyHi = 127;
      a.root = 92;
      s.addZone(sine(kFrames, 3000.0, 48000.0, 1e-4f), {}, a);
      noteOn(s, 60);
      renderFrames(s, 64);
      for (int k = 1; k < Layer::kLanes; ++k) noteOn(s, 60 + k);
      std::vector<float>& out = outs[streamed ? 1 : 0];
      renderFrames(s, 20000, &out);
      noteOn(s, 125);
      renderFrames(s, 2000, &out);
      ASSERT_EQ(s.laneZone(0), 1) << "the tone's lane is taken";
    }
    const char* what = backward ? "backward" : "forward";
    float step = 0.0f;
    for (std::size_t i = 19000; i + 1 < outs[1].size(); ++i) step = std::max(step, std::fabs(outs[1][i + 1] - outs[1][i]));
    EXPECT_LT(step, 0.012f) << what << ": no click where the lane is taken";
    EXPECT_GT(rms(std::vector<float>(outs[1].begin() + 20000, outs[1].begin() + 20200)), 0.05) << what << ": its fade sounds";
    ASSERT_EQ(outs[0].size(), outs[1].size());
    double worst = 0.0;
    for (std::size_t i = 19000; i < outs[0].size(); ++i) worst = std::max(worst, static_cast<double>(std::fabs(outs[0][i] - outs[1][i])));
    EXPECT_LT(worst, 1e-4) << what << ": as the zone in memory fades";
  }
}
