// What the lanes sound like: pitch, loops, interpolation, envelopes and the
// end of a sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

#include "SamplerFixture.h"
#include "engine/sampler/SamplerPlayState.h"

namespace {

using namespace samplertest;
using Zone = Layer::Zone;
constexpr double kRate = 48000.0;

// The largest second difference: a click stands far above a clean tone's.
float largestBend(const std::vector<float>& x, std::size_t from, std::size_t to) {
  float m = 0.0f;
  for (std::size_t i = from + 2; i < to; ++i) m = std::max(m, std::fabs(x[i] - 2.0f * x[i - 1] + x[i - 2]));
  return m;
}

TEST(SamplerRender, PitchAtTheRootAndTransposedToOneCent) {
  // A tuning table with key 64 37 cents sharp: a key plays its entry, and a
  // zone tracking the key by half blends its key's entry with its root's.
  std::array<float, Layer::kNumKeys> tuning{};
  tuning[64] = 37.0f;
  struct Case {
    int key;
    float zoneTune, fine;
    int pitch;
    double cents; // expected offset from the root's 1 kHz
    bool tuned = false;
    float keytrack = 100.0f;
  };
  const Case cases[] = {{60, 0, 0, 0, 0.0},         {72, 0, 0, 0, 1200.0},       {55, 0, 0, 0, -500.0},
                        {60, 37, 0, 0, 37.0},       {64, 0, -20, 2, 580.0},      {96, 0, 0, 0, 3600.0},
                        {64, 0, 0, 0, 437.0, true}, {60, 0, 0, 0, 0.0, true},    {64, 0, 0, 0, 218.5, true, 50.0f}};
  for (const Case& c : cases) {
    Layer s;
    prepare(s);
    s.keyExt = 1;
    addKeyZone(s, 0, 127);
    Zone z = *s.zoneAt(0);
    z.tuneCents = c.zoneTune;
    z.pitchKeytrack = c.keytrack;
    s.setZone(0, z);
    s.setKeyTuneCents(c.tuned ? tuning.data() : nullptr);
    s.fineCents = c.fine;
    s.pitchSemitones = c.pitch;
    noteOn(s, c.key);
    std::vector<float> l;
    renderFrames(s, 4800, &l);
    const double f = testsupport::dominantFrequency(l, kRate, 500.0, 12000.0, 1200, 3600);
    EXPECT_NEAR(1200.0 * std::log2(f / 1000.0), c.cents, 1.0) << "key " << c.key << (c.tuned ? " tuned" : "");
  }
}

// The tuning table holds ten octaves either way and plays a broken entry untuned.
TEST(SamplerRender, TheTuningTableHoldsItsRange) {
  std::array<float, Layer::kNumKeys> table{};
  table[65] = 20000.0f;
  table[66] = std::nanf("");
  table[67] = -20000.0f;
  Layer s;
  s.setKeyTuneCents(table.data());
  EXPECT_EQ(s.keyTuneCents(65), 12000.0f);
  EXPECT_EQ(s.keyTuneCents(66), 0.0f);
  EXPECT_EQ(s.keyTuneCents(67), -12000.0f);
  s.setKeyTuneCents(nullptr);
  EXPECT_EQ(s.keyTuneCents(65), 0.0f);
}

// "PB Smooth" glides the bend the layer plays toward the bend asked for, a
// chunk at a time; without it the engine writes the bend as played.
TEST(SamplerRender, APitchBendGlidesOverItsSmoothingTime) {
  Layer s;
  prepare(s);
  addKeyZone(s, 0, 127);
  s.pbSmoothMs = 100.0f;
  noteOn(s, 60);
  s.bendCentsTarget = 1200.0f;
  s.bendAmountTarget = 1.0f;
  renderFrames(s, 480);
  // Ten milliseconds of a 100 ms glide: 1 - e^-0.1 of the way.
  EXPECT_NEAR(s.bendCents, 1200.0f * (1.0f - std::exp(-0.1f)), 1.0f);
  EXPECT_NEAR(s.bendAmount, 1.0f - std::exp(-0.1f), 1e-3f);
  // From 0.4 s to 0.5 s (the one-second tone, played near an octave up,
  // lasts a little over half a second) the bend has nearly arrived.
  renderFrames(s, 19200 - 480);
  std::vector<float> l;
  renderFrames(s, 4800, &l);
  const double f = testsupport::dominantFrequency(l, kRate, 500.0, 12000.0, 1200, 3600);
  EXPECT_NEAR(1200.0 * std::log2(f / 1000.0), 1200.0 * (1.0 - std::exp(-4.5)), 15.0);
  renderFrames(s, 48000);
  EXPECT_NEAR(s.bendCents, 1200.0f, 0.1f);
}

TEST(SamplerRender, HighNotesReadAHalfRateLevel) {
  Layer s;
  prepare(s);
  s.keyExt = 1;
  addKeyZone(s, 0, 127);
  noteOn(s, 82); // step 3.56: two halvings
  renderFrames(s, 64);
  EXPECT_EQ(s.laneMipLevel(0), 2);
}

// A looped zone of silence on every key above `key`: notes played there
// keep their lanes busy and add nothing to the output.
void addSilentZoneAbove(Layer& s, int key) {
  Layer::ZoneArgs quiet;
  quiet.rate = kRate;
  quiet.keyLo = key + 1;
  quiet.keyHi = 127;
  quiet.loopStart = 0;
  quiet.loopEnd = 4800;
  quiet.loopMode = 1;
  s.addZone(constant(4800, 0.0f), {}, quiet);
}

struct LoopRun {
  std::vector<float> out;
  float bendAtWraps = 0.0f;
  float cleanBend = 0.0f;
};

// A 440 Hz tone looped from 4,000 to 24,000 + extra frames; reversed, it
// plays down from its last frame and wraps at the loop start.
LoopRun loopRun(int loopEnd, float xfade, int mode = 1, bool reversed = false) {
  Layer s;
  prepare(s);
  if (reversed) {
    s.reverse = 1;
    s.loopMode = mode;
  }
  Layer::ZoneArgs a;
  a.root = 60;
  a.loopStart = 4000;
  a.loopEnd = loopEnd;
  a.loopMode = mode;
  const float amp = 0.25f;
  s.addZone(sine(48000, 440.0, kRate, amp), {}, a);
  s.loopXfade = xfade;
  noteOn(s, 60);
  LoopRun r;
  renderFrames(s, 96000, &r.out);
  r.bendAtWraps = largestBend(r.out, 4800, r.out.size());
  const float w = static_cast<float>(2.0 * 3.14159265 * 440.0 / kRate);
  r.cleanBend = amp * 0.8f * std::cos(3.14159265f / 4.0f) * w * w;
  return r;
}

TEST(SamplerRender, LoopsWrapWithoutClicks) {
  // 440 Hz at 48 kHz: 12,000 frames are exactly 110 periods; 12,050 are not.
  // Played in reverse the loop wraps at its start (first at about 44,000
  // frames, then every 12,050), and the crossfade hides that seam as well.
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed" : "forward");
    const LoopRun whole = loopRun(4000 + 12000, 0.0f, 1, reversed);
    EXPECT_LT(whole.bendAtWraps, 1.5f * whole.cleanBend) << "a seamless loop needs no crossfade";
    const LoopRun rough = loopRun(4000 + 12050, 0.0f, 1, reversed);
    EXPECT_GT(rough.bendAtWraps, 5.0f * rough.cleanBend) << "the measure sees a seam";
    const LoopRun faded = loopRun(4000 + 12050, 0.25f, 1, reversed);
    EXPECT_LT(faded.bendAtWraps, 1.5f * faded.cleanBend) << "the crossfade hides the seam";
    EXPECT_GT(rms(faded.out, 48000, 96000), 0.25f * 0.8f * 0.707f * 0.707f * 0.9f) << "and keeps the level";
  }
}

// A note released with a release-trigger decay sounds ducked (here to about
// -10 dB after half a second held). A tail it leaves, at a crossfaded wrap
// of its loop in the release or when a new note takes its lane, starts at
// that ducked level, so the sound neither jumps nor dips there. The other
// lanes play a silent zone, so the output is the ducked note alone.
TEST(SamplerRender, ADuckedReleaseLeavesItsTailsAtTheLevelItSounds) {
  for (const bool steal : {false, true}) {
    SCOPED_TRACE(steal ? "taken by a new note" : "wrapping its loop");
    Layer s;
    prepare(s);
    Layer::ZoneArgs a;
    a.rate = kRate;
    a.keyLo = a.keyHi = 60;
    a.loopStart = 4000;
    a.loopEnd = 4000 + 12050;
    a.loopMode = 1;
    a.releaseMs = 5000.0f;
    const float amp = 0.25f;
    s.addZone(sine(48000, 440.0, kRate, amp), {}, a);
    Zone z = *s.zoneAt(0);
    z.rtDecay = 20.0f; // dB a second held
    s.setZone(0, z);
    addSilentZoneAbove(s, 60);
    s.loopXfade = 0.25f;
    noteOn(s, 60);
    std::vector<float> out;
    renderFrames(s, 24000, &out);
    s.noteOff(60, 1, 0.8f);
    if (steal) {
      renderFrames(s, 1024, &out);
      for (int k = 1; k < Layer::kLanes; ++k) noteOn(s, 60 + k);
      noteOn(s, 127);
      ASSERT_TRUE(s.laneTailActive(0));
      renderFrames(s, 1024, &out);
    } else {
      renderFrames(s, 28800, &out); // wraps at about 28,100 and 40,150 frames
    }
    const float w = static_cast<float>(2.0 * 3.14159265 * 440.0 / kRate);
    const float clean = amp * 0.8f * std::cos(3.14159265f / 4.0f) * w * w;
    EXPECT_LT(largestBend(out, 24480, out.size()), 0.5f * clean) << "the ducked tone bends less than at full level";
    EXPECT_GT(rms(out, 24480, 24960), 0.01) << "the release sounds";
  }
}

// A wrap that comes while the last wrap's tail still fades out (here the
// note bent an octave up right after a wrap, so it crosses its 960-frame
// loop in 480 frames while the tail, at the old speed, fades over 960)
// wraps plainly: starting a new tail would cut the sounding one off, a
// click. The loop holds exactly 20 periods of its 1 kHz tone, so a plain
// wrap joins without a seam.
TEST(SamplerRender, AWrapWhileTheLastTailStillSoundsLetsThatTailFinish) {
  Layer s;
  prepare(s);
  Layer::ZoneArgs a;
  a.rate = kRate;
  a.root = 60;
  a.loopStart = 4000;
  a.loopEnd = 4960;
  a.loopMode = 1;
  const float amp = 0.25f;
  s.addZone(sine(48000, 1000.0, kRate, amp), {}, a);
  Zone z = *s.zoneAt(0);
  z.loopCrossfadeFrames = 960;
  ASSERT_TRUE(s.setZone(0, z));
  noteOn(s, 60);
  std::vector<float> out;
  renderFrames(s, 4992, &out); // the first wrap, at frame 4,960
  ASSERT_TRUE(s.laneTailActive(0));
  s.bendCents = s.bendCentsTarget = 1200.0f; // no bend smoothing: at once
  s.bendAmount = s.bendAmountTarget = 1.0f;
  renderFrames(s, 448, &out); // to just before the second wrap, at about 5,456
  ASSERT_TRUE(s.laneTailActive(0)) << "the first wrap's tail still sounds";
  renderFrames(s, 1536, &out);
  const float w = static_cast<float>(2.0 * 3.14159265 * 2000.0 / kRate);
  const float clean = amp * 0.8f * std::cos(3.14159265f / 4.0f) * w * w;
  EXPECT_LT(largestBend(out, 4992, out.size()), 1.5f * clean) << "a 2 kHz tone at the wraps bends no more than between them";
}

TEST(SamplerRender, ForwardReverseLoopStaysInsideTheLoop) {
  Layer s;
  prepare(s);
  Layer::ZoneArgs a;
  a.loopStart = 1000;
  a.loopEnd = 3000;
  a.loopMode = 2;
  s.addZone(sine(48000, 440.0, kRate), {}, a);
  noteOn(s, 60);
  int flips = 0;
  double last = 0.0;
  bool forward = true;
  for (int b = 0; b < 300; ++b) {
    renderFrames(s, 64);
    const double p = s.lanePos(0);
    if (b > 50) { // once inside the loop
      ASSERT_GE(p, 1000.0 - 1.0);
      ASSERT_LE(p, 3000.0 + 1.0);
    }
    if (b > 0 && (p > last) != forward && b > 20) {
      forward = !forward;
      ++flips;
    }
    last = p;
  }
  EXPECT_GE(flips, 4);
  EXPECT_TRUE(s.anyLaneAlive());
}

// The layer's filter switched off under a sounding note fades out over its
// 4.6 ms mix, still filtering what it fades: a 100 Hz tone all but removed
// by a high-pass at 8 kHz comes back over some chunks, not in one step at
// its peak.
TEST(SamplerRender, SwitchingTheFilterOffFadesItOut) {
  Layer s;
  prepare(s);
  s.filterType = 2;
  s.cutoffHz = 8000.0f;
  s.addZone(sine(96000, 100.0, kRate, 0.5f), {}, {});
  noteOn(s, 60);
  std::vector<float> out;
  constexpr std::size_t kSwitch = 24128; // a chunk's start near the tone's peak
  renderFrames(s, static_cast<int>(kSwitch), &out);
  s.filterType = 0;
  renderFrames(s, 9600, &out);
  const float full = static_cast<float>(rms(out, kSwitch + 4800, kSwitch + 9600));
  ASSERT_GT(full, 0.1f) << "the tone sounds unfiltered";
  EXPECT_LT(rms(out, kSwitch, kSwitch + 64), 0.5 * full) << "the first chunk after the switch still mostly filtered";
  float step = 0.0f;
  for (std::size_t i = kSwitch - 64; i < kSwitch + 960; ++i) step = std::max(step, std::fabs(out[i + 1] - out[i]));
  EXPECT_LT(step, 0.4f * std::sqrt(2.0f) * full) << "no jump to the tone's peak";
}

TEST(SamplerRender, ANonLoopingZoneEndsAtItsLastFrame) {
  Layer s;
  prepare(s);
  Layer::ZoneArgs a;
  a.end = 2000;
  s.addZone(sine(48000, 440.0, kRate), {}, a);
  noteOn(s, 60);
  std::vector<float> l;
  renderFrames(s, 4800, &l);
  EXPECT_FALSE(s.anyLaneAlive());
  EXPECT_LT(peak(l, 4000), 0.01f) << "released at the end of its region";
  EXPECT_GT(peak(l, 1000), 0.1f);
}

// A zone plays its sample from its start unless the zone or the layer is
// reversed: a tone swelling at the root key sounds swelling, or fading.
TEST(SamplerRender, ARampPlaysForwardUnlessTheZoneOrTheLayerIsReversed) {
  struct Case {
    const char* what;
    bool zoneReversed, layerReversed, rises;
  };
  const Case cases[] = {{"as added", false, false, true}, {"zone reversed", true, false, false}, {"layer reversed", false, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layer s;
    prepare(s);
    std::vector<float> ramp(4800);
    for (std::size_t i = 0; i < ramp.size(); ++i)
      ramp[i] = (0.05f + 0.4f * static_cast<float>(i) / 4800.0f) * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * i / kRate));
    s.addZone(ramp, {}, Layer::ZoneArgs{});
    if (c.zoneReversed) {
      Zone z = *s.zoneAt(0);
      z.reverse = 1;
      s.setZone(0, z);
    }
    if (c.layerReversed) s.reverse = 1;
    noteOn(s, 60);
    std::vector<float> l;
    renderFrames(s, 2400, &l);
    // Past the attack, the level follows the swell one way or the other.
    const double early = peak(l, 500, 700), late = peak(l, 2000, 2200);
    if (c.rises)
      EXPECT_GT(late, early * 1.1);
    else
      EXPECT_LT(late, early / 1.1);
  }
}

// The layer's impulse response: a tap 0.1 s in echoes the note that long
// after it; the layer counts as sounding through the echo, and with the
// response switched off it is silent once the note is over.
TEST(SamplerRender, TheImpulseResponseEchoesAndForgetsItsTailWhenOff) {
  Layer s;
  prepare(s);
  constexpr int kTap = 4800;
  std::vector<float> ir(9600, 0.0f);
  ir[kTap] = 1.0f;
  s.loadIr(ir.data(), nullptr, static_cast<int>(ir.size()), kRate);
  s.irOn = 1;
  s.irMix = 1.0f;
  Layer::ZoneArgs a;
  a.end = 1200;
  s.addZone(sine(4800, 500.0, kRate), {}, a);
  noteOn(s, 60);
  std::vector<float> l;
  renderFrames(s, 3200, &l);
  EXPECT_FALSE(s.anyLaneAlive());
  EXPECT_TRUE(s.sounding()) << "the echo is still to come";
  std::vector<float> echo;
  renderFrames(s, 4800, &echo);
  EXPECT_LT(peak(echo, 0), 1.0f);
  float before = 0.0f;
  for (int i = 0; i < kTap - 3200 - 64; ++i) before = std::max(before, std::fabs(echo[static_cast<std::size_t>(i)]));
  EXPECT_LT(before, 1e-3f) << "nothing between the note and its echo";
  EXPECT_GT(peak(echo, kTap - 3200), 0.1f) << "the echo 0.1 s after the note";

  noteOn(s, 60);
  renderFrames(s, 3200, &l);
  ASSERT_TRUE(s.sounding());
  s.irOn = 0;
  renderFrames(s, 64, &l);
  EXPECT_FALSE(s.sounding()) << "no tail kept with the response off";
}

TEST(SamplerRender, ZoneEnvelopeShapesTheLevel) {
  Layer s;
  prepare(s);
  Layer::ZoneArgs a;
  a.attackMs = 100.0f;
  a.decayMs = 50.0f;
  a.sustain = 0.5f;
  a.releaseMs = 200.0f;
  s.addZone(constant(96000, 0.5f), {}, a);
  noteOn(s, 60);
  renderFrames(s, 4800 / 2);
  const float half = s.laneLevel(0);
  EXPECT_GT(half, 0.9f) << "after 50 ms of an attack reaching -60 dB in 100 ms";
  EXPECT_LT(half, 0.999f);
  renderFrames(s, 48000 / 2);
  EXPECT_NEAR(s.laneLevel(0), 0.5f, 1e-3f);
  s.noteOff(60, 1, -1.0f);
  renderFrames(s, 4800);
  EXPECT_NEAR(s.laneLevel(0), 0.5f * std::pow(10.0f, -3.0f * 100.0f / 200.0f), 0.01f) << "-30 dB after 100 ms";
  renderFrames(s, 9600);
  EXPECT_FALSE(s.anyLaneAlive());
}

// A note let go in the convex attack of its pitch envelope releases from the
// level it heard: two octaves down over two seconds, let go at 0.5 s (three
// quarters of the sweep), it falls back on from there at the release's rate.
TEST(SamplerRender, AConvexEnvelopeReleasesFromTheLevelItsAttackReached) {
  Layer s;
  prepare(s);
  addKeyZone(s, 0, 127);
  Zone z = *s.zoneAt(0);
  z.pitchEg = Layer::EgSet{-1.0f, 2000.0f, -1.0f, -1.0f, 1.0f, 1000.0f, -2400.0f, 1};
  z.releaseMs = 2000.0f; // the note sounds on through the sweep's release
  s.setZone(0, z);
  noteOn(s, 60);
  std::vector<float> l;
  renderFrames(s, 24000, &l);
  s.noteOff(60, 1, -1.0f);
  renderFrames(s, 12000, &l);
  auto cents = [&](double t) {
    return 1200.0 * std::log2(testsupport::dominantFrequency(l, kRate, 150.0, 1500.0, static_cast<std::size_t>((t - 0.02) * kRate),
                                                            1920) /
                              1000.0);
  };
  const double heard = 1.0 + 40.0 / 96.0 * std::log10(0.25); // the convex curve a quarter of the way
  EXPECT_NEAR(cents(0.48), -2400.0 * heard, 60.0) << "at the note-off";
  EXPECT_NEAR(cents(0.62), -2400.0 * (heard - 0.12), 60.0) << "0.12 s into the release";
}

// A note held across a change of the sample rate keeps its pitch envelope's
// times in seconds: a one-second rise of an octave, 0.25 s at 48 kHz and then
// at 96 kHz; straight away (half of the way up at 0.5 s) or after a delay of
// half a second (a quarter of the way up at 0.75 s).
TEST(SamplerRender, APitchEnvelopeKeepsItsTimesAcrossARateChange) {
  struct Case {
    float delayMs;
    int framesAt96k;
    double level; // of the rise in the last 40 ms heard
  };
  for (const Case c : {Case{-1.0f, 24000, 0.48}, Case{500.0f, 48000, 0.23}}) {
    SCOPED_TRACE(testing::Message() << "delay " << c.delayMs << " ms");
    Layer s;
    prepare(s);
    addKeyZone(s, 0, 127);
    Zone z = *s.zoneAt(0);
    z.pitchEg = Layer::EgSet{c.delayMs, 1000.0f, -1.0f, -1.0f, 1.0f, 1000.0f, 1200.0f, 0};
    s.setZone(0, z);
    noteOn(s, 60);
    renderFrames(s, 12000);
    s.prepare(96000.0);
    ASSERT_TRUE(s.anyLaneAlive()) << "the note is carried over";
    std::vector<float> l;
    renderFrames(s, c.framesAt96k, &l);
    const double hz = testsupport::dominantFrequency(l, 96000.0, 500.0, 4000.0, c.framesAt96k - 3840, 3840);
    EXPECT_NEAR(1200.0 * std::log2(hz / 1000.0), 1200.0 * c.level, 25.0) << hz << " Hz";
  }
}

// The filter envelope of a note held across a change of the sample rate
// keeps its time too: a 250 Hz tone under a high-pass that a one-second
// envelope opens three octaves from 100 Hz is as loud at 0.5 s, 0.25 s of it
// at 96 kHz, as a note heard at 48 kHz throughout.
TEST(SamplerRender, AFilterEnvelopeKeepsItsTimeAcrossARateChange) {
  const auto levelDb = [](bool changeRate) {
    Layer s;
    prepare(s);
    addKeyZone(s, 0, 127);
    Zone z = *s.zoneAt(0);
    z.filterType = 2;
    z.cutoffHz = 100.0f;
    z.filEg = Layer::EgSet{-1.0f, 1000.0f, -1.0f, -1.0f, 1.0f, 1000.0f, 3600.0f, 0};
    s.setZone(0, z);
    noteOn(s, 36);
    renderFrames(s, 12000);
    const double rate = changeRate ? 96000.0 : 48000.0;
    if (changeRate) s.prepare(rate);
    std::vector<float> l;
    const int frames = static_cast<int>(0.25 * rate), window = static_cast<int>(0.02 * rate);
    renderFrames(s, frames, &l);
    return 20.0 * std::log10(testsupport::rms(l, static_cast<std::size_t>(frames - window)));
  };
  // An envelope left at the old rate runs twice as fast: 1 dB quieter.
  EXPECT_NEAR(levelDb(true), levelDb(false), 0.3);
}

// A pitch envelope's delay ends and its attack takes the pitch up, whether
// the delay's end falls on a block edge (20 ms: 15 blocks of 64) or inside one.
TEST(SamplerRender, APitchEnvelopeRisesOnceItsDelayEnds) {
  for (const float delayMs : {20.0f, 25.0f}) {
    SCOPED_TRACE(testing::Message() << "delay " << delayMs << " ms");
    Layer s;
    prepare(s);
    addKeyZone(s, 0, 127);
    Zone z = *s.zoneAt(0);
    z.pitchEg = Layer::EgSet{delayMs, 1.0f, -1.0f, -1.0f, 1.0f, 1000.0f, 1200.0f, 0};
    s.setZone(0, z);
    noteOn(s, 60);
    std::vector<float> l;
    renderFrames(s, 9600, &l);
    EXPECT_NEAR(testsupport::dominantFrequency(l, kRate, 500.0, 4000.0, 0, 768), 1000.0, 20.0) << "in the delay";
    EXPECT_NEAR(testsupport::dominantFrequency(l, kRate, 500.0, 4000.0, 4800, 1920), 2000.0, 20.0) << "an octave up after it";
  }
}

// A zone LFO waits out its delay, then fades in over its fade time: a slow
// sine on the level rises first (its first half turn), one on the pan moves
// the note to the right first. Heard on a constant sample as the level in
// dB against the level before the LFO starts.
TEST(SamplerRender, AZoneLfoWaitsItsDelayAndFadesIn) {
  constexpr float kDelayMs = 250.0f, kFadeMs = 500.0f, kHz = 0.5f, kDepthDb = 6.0f;
  Layer s;
  prepare(s);
  Layer::ZoneArgs a;
  a.rate = kRate;
  // A tone at half the rate: the layer's DC blockers pass it whole, and
  // each pair of frames holds its level.
  std::vector<float> tone = constant(96000, 0.25f);
  for (std::size_t i = 1; i < tone.size(); i += 2) tone[i] = -0.25f;
  s.addZone(tone, {}, a);
  Zone z = *s.zoneAt(0);
  z.lfos[0] = Layer::ZoneLfo{kHz, kDelayMs, kFadeMs, 0.0f, 0.0f, kDepthDb, 0.0f, 0};
  z.lfos[1] = Layer::ZoneLfo{kHz, kDelayMs, kFadeMs, 0.0f, 0.0f, 0.0f, 50.0f, 0};
  s.setZone(0, z);
  noteOn(s, 60);
  std::vector<float> l, r;
  renderFrames(s, 48000, &l, &r);
  const auto at = [](double seconds) { return static_cast<std::size_t>(seconds * kRate); };
  const double stillL = rms(l, at(0.1), at(0.24)), stillR = rms(r, at(0.1), at(0.24));
  const double still = stillL * stillL + stillR * stillR;
  ASSERT_GT(still, 0.0);
  EXPECT_NEAR(stillL, stillR, 1e-6) << "centred during the delay";
  for (const double t : {0.35, 0.5, 0.75, 0.95}) {
    SCOPED_TRACE(testing::Message() << t << " s");
    const std::size_t i = at(t);
    const double lfoT = t - kDelayMs * 0.001;
    const double w = std::sin(2.0 * std::numbers::pi * kHz * lfoT) * std::min(1.0, lfoT / (kFadeMs * 0.001));
    const double power = static_cast<double>(l[i]) * l[i] + static_cast<double>(r[i]) * r[i];
    EXPECT_NEAR(10.0 * std::log10(power / still), kDepthDb * w, 0.1);
    const double pan = std::clamp(0.5 * w, -1.0, 1.0);
    EXPECT_NEAR(std::atan2(std::fabs(r[i]), std::fabs(l[i])) / (std::numbers::pi / 4.0) - 1.0, pan, 0.01)
        << "the pan law's angle";
  }
}

// A zone LFO on the cutoff opens and closes the zone's low-pass: a 2 kHz
// tone under a 1 kHz cutoff swings by several dB with an octave's depth
// either way, and holds its level without it.
TEST(SamplerRender, AZoneLfoMovesTheCutoff) {
  for (const float depthCents : {0.0f, 1200.0f}) {
    SCOPED_TRACE(testing::Message() << "depth " << depthCents << " cents");
    Layer s;
    prepare(s);
    Layer::ZoneArgs a;
    a.rate = kRate;
    a.filterType = 1;
    a.cutoffHz = 1000.0f;
    s.addZone(sine(96000, 2000.0, kRate, 0.25f), {}, a);
    Zone z = *s.zoneAt(0);
    z.lfos[2] = Layer::ZoneLfo{2.0f, 0.0f, 0.0f, 0.0f, depthCents, 0.0f, 0.0f, 0};
    s.setZone(0, z);
    noteOn(s, 60);
    std::vector<float> l;
    renderFrames(s, 48000, &l);
    double quiet = 1e9, loud = 0.0;
    for (std::size_t w = 4800; w + 480 <= l.size(); w += 240) {
      quiet = std::min(quiet, rms(l, w, w + 480));
      loud = std::max(loud, rms(l, w, w + 480));
    }
    const double swing = 20.0 * std::log10(loud / quiet);
    if (depthCents > 0.0f)
      EXPECT_GT(swing, 6.0);
    else
      EXPECT_LT(swing, 0.5);
  }
}

// A SoundFont zone's key scaling: each key under 60 holds and decays longer
// (100 timecents a key: an octave doubles the time), each key over it shorter.
TEST(SamplerRender, TheKeyScalesAZonesHoldAndDecay) {
  auto levelDbAfter = [](int key, float holdMs, float decayMs, int frames) {
    Layer s;
    prepare(s);
    addKeyZone(s, 0, 127);
    Zone z = *s.zoneAt(0);
    z.fileEnvelope = 1;
    z.attackMs = 0.5f;
    z.holdMs = holdMs;
    z.decayMs = decayMs;
    z.sustain = 0.0001f;
    z.holdKeyTimecents = z.decayKeyTimecents = 100.0f;
    s.setZone(0, z);
    noteOn(s, key);
    renderFrames(s, frames);
    return 20.0 * std::log10(std::max(s.laneLevel(0), 1e-9f));
  };
  // A hold of 100 ms at key 60: 200 ms an octave lower, 50 ms an octave higher.
  EXPECT_NEAR(levelDbAfter(48, 100.0f, 400.0f, 7200), 0.0, 0.1) << "still held at 150 ms";
  EXPECT_LT(levelDbAfter(72, 100.0f, 400.0f, 7200), -10.0) << "decaying by 150 ms";
  // No hold, a decay of 400 ms at key 60: the fall in dB after 100 ms is four times as deep two octaves up.
  const double low = levelDbAfter(48, -1.0f, 400.0f, 4800), high = levelDbAfter(72, -1.0f, 400.0f, 4800);
  EXPECT_LT(low, -3.0);
  EXPECT_NEAR(high / low, 4.0, 0.4) << low << " dB at key 48 against " << high << " at key 72";
}

// Resampling a tone by a ratio: what is left besides the tone (a fitted sine
// at the expected frequency), relative to it. Droop only changes the fitted
// amplitude; aliasing, images and the phase-dependent droop remain.
double residualDb(bool sinc, double hz, double ratio) {
  const std::vector<float> x = sine(65536, hz, kRate, 0.5f);
  constexpr int kN = 16384;
  constexpr double kStart = 100.0;
  std::vector<double> y(kN);
  for (int i = 0; i < kN; ++i) {
    float l = 0.0f, r = 0.0f;
    const double pos = kStart + i * ratio;
    if (sinc)
      Layer::sampleSinc8_(x.data(), static_cast<int>(x.size()), nullptr, 0, pos, l, r);
    else
      Layer::sampleHermite_(x.data(), static_cast<int>(x.size()), nullptr, 0, pos, l, r);
    y[static_cast<std::size_t>(i)] = l;
  }
  const double w = 2.0 * 3.14159265358979 * hz * ratio / kRate, ph = 2.0 * 3.14159265358979 * hz * kStart / kRate;
  double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
  for (int i = 0; i < kN; ++i) {
    const double sn = std::sin(w * i + ph), cs = std::cos(w * i + ph);
    ss += sn * sn;
    cc += cs * cs;
    sc += sn * cs;
    ys += y[static_cast<std::size_t>(i)] * sn;
    yc += y[static_cast<std::size_t>(i)] * cs;
  }
  const double det = ss * cc - sc * sc, a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
  double e = 0, p = 0;
  for (int i = 0; i < kN; ++i) {
    const double f = a * std::sin(w * i + ph) + b * std::cos(w * i + ph);
    e += (y[static_cast<std::size_t>(i)] - f) * (y[static_cast<std::size_t>(i)] - f);
    p += f * f;
  }
  return 10.0 * std::log10(e / p);
}

TEST(SamplerRender, InterpolatorsAgainstABandLimitedTone) {
  for (double ratio : {0.7317, 1.37}) {
    EXPECT_LT(residualDb(false, 1000.0, ratio), -88.0) << "Hermite is exact to third order";
    EXPECT_LT(residualDb(true, 1000.0, ratio), -55.0);
    EXPECT_LT(residualDb(true, 8000.0, ratio), -44.0);
    EXPECT_LT(residualDb(true, 8000.0, ratio), residualDb(false, 8000.0, ratio) - 9.0) << "sinc wins high up";
  }
  float l = 0.0f, r = 0.0f;
  const std::vector<float> tiny = {1.0f, 2.0f, 3.0f};
  Layer::sampleHermite_(tiny.data(), 3, nullptr, 0, 1.0, l, r);
  EXPECT_EQ(l, 0.0f) << "three frames read as silence";
  const std::vector<float> ramp = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  Layer::sampleHermite_(ramp.data(), 10, nullptr, 0, 100.0, l, r);
  EXPECT_EQ(l, 9.0f) << "beyond the end reads the last frame";
  EXPECT_EQ(r, l) << "mono gives both channels";
  Layer::sampleHermite_(ramp.data(), 10, nullptr, 2, 16.0, l, r);
  EXPECT_EQ(l, 4.0f) << "level 2 scales the position by a quarter";
}

TEST(SamplerRender, VelocityLevelAndCrossfadesScaleTheGain) {
  auto level = [](float v, float sens, int curve, bool sfz, float veltrack) {
    Layer s;
    prepare(s);
    s.velSens = sens;
    s.velCurve = curve;
    s.followSfzVel = sfz ? 1 : 0;
    addKeyZone(s, 0, 127);
    Zone z = *s.zoneAt(0);
    z.ampVeltrack = veltrack;
    s.setZone(0, z);
    noteOn(s, 60, v);
    std::vector<float> l;
    renderFrames(s, 4800, &l);
    return rms(l, 2400, 4800) / (0.25f / std::sqrt(2.0f) * std::cos(0.25f * 3.14159265f));
  };
  EXPECT_NEAR(level(0.5f, 0.6f, 0, false, -1000.0f), 0.7f, 0.01f);
  EXPECT_NEAR(level(0.5f, 1.0f, 2, false, -1000.0f), 0.25f, 0.01f);
  EXPECT_NEAR(level(0.5f, 1.0f, 0, true, 100.0f), 0.25f, 0.01f) << "SFZ velocity tracking squares";
  EXPECT_NEAR(level(0.5f, 1.0f, 0, false, 100.0f), 0.5f, 0.01f) << "a file's tracking waits for the layer's switch";
  // Below zero the curve turns over: 1 + track x squared.
  EXPECT_NEAR(level(0.5f, 1.0f, 0, true, -100.0f), 0.75f, 0.01f);
  EXPECT_NEAR(level(0.5f, 1.0f, 0, true, -50.0f), 0.875f, 0.01f);
  EXPECT_LT(level(1.0f, 1.0f, 0, true, -100.0f), 0.001f) << "full strength is silent at -100";
}

// The shapes of an SFZ file's envelope: a straight attack, and an attack or
// release of a few milliseconds played as written; the sampler's own shapes
// curve and keep their shortest times.
TEST(SamplerRender, AnSfzZonesEnvelopeRisesStraightAndEndsAsShortAsWritten) {
  auto lane = [](std::uint8_t shapes, float attackMs, float releaseMs) {
    auto s = std::make_unique<Layer>();
    prepare(*s);
    Layer::ZoneArgs a;
    a.attackMs = attackMs;
    a.releaseMs = releaseMs;
    a.sustain = 1.0f;
    s->addZone(constant(96000, 0.5f), {}, a);
    Zone z = *s->zoneAt(0);
    z.fileEnvelope = shapes;
    s->setZone(0, z);
    noteOn(*s, 60);
    return s;
  };
  // A SoundFont's attack is straight too, its shortest times the sampler's.
  for (const std::uint8_t shapes : {Layer::kSfzShapes, Layer::kSamplerShapes, Layer::kSoundFontShapes}) {
    const bool sfz = shapes == Layer::kSfzShapes;
    auto s = lane(shapes, 100.0f, 3.0f);
    renderFrames(*s, 480); // a tenth of the attack
    if (shapes != Layer::kSamplerShapes) EXPECT_NEAR(s->laneLevel(0), 0.1f, 0.01f) << "a straight attack";
    else EXPECT_GT(s->laneLevel(0), 0.4f) << "the sampler's attack curves";
    renderFrames(*s, 9600);
    s->noteOff(60, 1, -1.0f);
    renderFrames(*s, 6 * 48);
    if (sfz) EXPECT_FALSE(s->anyLaneAlive()) << "a 3 ms release is over in 6 ms";
    else EXPECT_GT(s->laneLevel(0), 0.01f) << "the release lasts 12 ms at least";
    s = lane(shapes, 0.0f, 3.0f);
    renderFrames(*s, 2 * 48);
    if (sfz) EXPECT_FLOAT_EQ(s->laneLevel(0), 1.0f) << "no attack rises within 1 ms";
    else EXPECT_LT(s->laneLevel(0), 0.999f) << "the shortest attack is 14 ms";
  }
}

// A sustain loop holds while the key does; released, the lane plays on past
// the loop to the end of the sample.
TEST(SamplerRender, ASustainLoopIsLeftAtTheRelease) {
  for (const bool sustainLoop : {true, false}) {
    Layer s;
    prepare(s);
    Layer::ZoneArgs a;
    a.loopStart = 4000;
    a.loopEnd = 8000;
    a.loopMode = 1;
    a.releaseMs = 2000.0f;
    s.addZone(sine(24000, 440.0, kRate, 0.25f), {}, a);
    Zone z = *s.zoneAt(0);
    z.sustainLoop = sustainLoop ? 1 : 0;
    s.setZone(0, z);
    noteOn(s, 60);
    renderFrames(s, 20000);
    EXPECT_LT(s.lanePos(0), 8000.0) << "held, it loops";
    s.noteOff(60, 1, -1.0f);
    renderFrames(s, 8000);
    if (sustainLoop) EXPECT_TRUE(s.lanePos(0) > 8000.0 || !s.anyLaneAlive()) << "released, it plays on past the loop";
    else EXPECT_LT(s.lanePos(0), 8000.0) << "a plain loop goes on in the release";
    std::vector<float> l;
    renderFrames(s, 24000, &l);
    if (sustainLoop) EXPECT_LT(peak(l, 12000), 0.001f) << "the sample's end ends the sound";
    else EXPECT_GT(peak(l, 12000), 0.01f) << "the loop sounds on";
  }
}

// `frames` frames rendered in blocks of `block`, the left side then the
// right; before(done) runs ahead of each block.
// A looping zone over every key with its own envelope: a sine of 440 Hz,
// and on a stereo zone 523 Hz on the right, filtered when cutoffHz is set.
struct LoopZone {
  int frames;
  float amp, attackMs, decayMs, sustain, releaseMs;
  int loopStart, loopEnd;
  float cutoffHz, resonance;
  bool stereo;
  float width;
  bool twoStage = false;
};
void addLoopZone(Layer& s, const LoopZone& p) {
  Layer::ZoneArgs a;
  a.rate = kRate;
  a.attackMs = p.attackMs;
  a.decayMs = p.decayMs;
  a.sustain = p.sustain;
  a.releaseMs = p.releaseMs;
  a.loopStart = p.loopStart;
  a.loopEnd = p.loopEnd;
  a.loopMode = 1;
  if (p.cutoffHz > 0.0f) {
    a.filterType = 1;
    a.cutoffHz = p.cutoffHz;
    a.resonance = p.resonance;
  }
  const std::vector<float> right = p.stereo ? sine(p.frames, 523.0, kRate, p.amp) : std::vector<float>{};
  s.addZone(sine(p.frames, 440.0, kRate, p.amp), right, a);
  Zone z = *s.zoneAt(0);
  z.width = p.width;
  z.filter24dB = p.twoStage ? 1 : 0;
  s.setZone(0, z);
}

template <class Before>
std::vector<float> renderInBlocks(Layer& s, int frames, int block, Before before) {
  std::vector<float> l, r, bl(static_cast<std::size_t>(block)), br(static_cast<std::size_t>(block));
  for (int done = 0; done < frames; done += block) {
    before(done);
    std::fill(bl.begin(), bl.end(), 0.0f);
    std::fill(br.begin(), br.end(), 0.0f);
    s.render(bl.data(), br.data(), block);
    l.insert(l.end(), bl.begin(), bl.end());
    r.insert(r.end(), br.begin(), br.end());
  }
  l.insert(l.end(), r.begin(), r.end());
  return l;
}

// Blocks of 64 frames let a lane compute its quiet stretches all at once; a
// block of one frame takes every frame on its own. Both must sound the same
// through attack, decay, sustain, loop wraps with their tails, transposition
// onto a half-rate level and release.
TEST(SamplerRender, WholeBlocksSoundLikeFrameByFrame) {
  struct Case {
    const char* name;
    bool sinc, stereo, filter;
    float width;
    int key;
  };
  const Case cases[] = {{"Hermite mono", false, false, false, 100.0f, 60},
                        {"Hermite mono, filtered", false, false, true, 100.0f, 60},
                        {"sinc stereo", true, true, false, 100.0f, 67},
                        {"filtered, narrowed", false, true, true, 40.0f, 55},
                        {"two octaves up", false, true, false, 100.0f, 84},
                        {"sinc mono, filtered, two octaves up", true, false, true, 100.0f, 86}};
  for (const Case& c : cases) {
    auto play = [&](int block) {
      Layer s;
      prepare(s);
      s.keyExt = 1;
      s.sincInterp = c.sinc ? 1 : 0;
      s.loopXfade = 0.1f;
      addLoopZone(s, {48000, 0.3f, 30.0f, 80.0f, 0.6f, 60.0f, 6000, 15050, c.filter ? 3000.0f : 0.0f, 0.4f, c.stereo, c.width});
      noteOn(s, c.key);
      return renderInBlocks(s, 96000, block, [&](int done) {
        if (done == 72000) s.noteOff(c.key, 1, -1.0f);
      });
    };
    const std::vector<float> whole = play(64), single = play(1);
    float worst = 0.0f;
    for (std::size_t i = 0; i < whole.size(); ++i) worst = std::max(worst, std::fabs(whole[i] - single[i]));
    EXPECT_LT(worst, 1e-4f) << c.name;
    EXPECT_GT(peak(whole, 0), 0.05f) << c.name;
  }
}

// A stolen note goes on sounding as a tail of 12 ms (576 frames at 48 kHz):
// the note's own sound through its filter as it stood, at its gains, faded in
// a straight line to silence; the same in whole blocks and frame by frame.
// The stealing note and the 62 others read silence, so the output is the
// tail alone, set against the same note left to play.
TEST(SamplerRender, AStolenNoteFadesOutAlongItsOwnSound) {
  struct Case {
    const char* name;
    bool stereo;
    int filterType;
    bool twoStage;
    float driveDb, width;
  };
  const Case cases[] = {{"mono, plain", false, 0, false, 0.0f, 100.0f},
                        {"mono, low-pass", false, 1, false, 0.0f, 100.0f},
                        {"mono, two-stage low-pass, narrowed", false, 1, true, 0.0f, 40.0f},
                        {"stereo, two-stage low-pass", true, 1, true, 0.0f, 100.0f},
                        {"stereo, driven low-pass", true, 1, false, 9.0f, 100.0f}};
  constexpr int kFade = 576;
  constexpr int kFrames = 896; // whole blocks of 1, 7 and 64 frames
  for (const Case& c : cases) {
    auto play = [&](bool steal, int block) {
      Layer s;
      prepare(s);
      Layer::ZoneArgs a;
      a.rate = kRate;
      a.keyLo = a.keyHi = 60;
      a.loopStart = 0;
      a.loopEnd = 48000;
      a.loopMode = 1;
      if (c.filterType) {
        a.filterType = c.filterType;
        a.cutoffHz = 2000.0f;
        a.resonance = 0.5f;
      }
      const std::vector<float> right = c.stereo ? sine(48000, 660.0, kRate, 0.3f) : std::vector<float>{};
      s.addZone(sine(48000, 440.0, kRate, 0.3f), right, a);
      Zone z = *s.zoneAt(0);
      z.filter24dB = c.twoStage ? 1 : 0;
      z.filterDrive = c.driveDb;
      z.width = c.width;
      s.setZone(0, z);
      addSilentZoneAbove(s, 60);
      noteOn(s, 60);
      renderFrames(s, 64);
      for (int k = 1; k < Layer::kLanes; ++k) {
        noteOn(s, 60 + k);
        renderFrames(s, 64);
      }
      renderFrames(s, 4800);
      if (steal) {
        noteOn(s, 127);
        EXPECT_TRUE(s.laneTailActive(0)) << c.name;
      }
      const std::vector<float> out = renderInBlocks(s, kFrames, block, [](int) {});
      if (steal) {
        EXPECT_FALSE(s.laneTailActive(0)) << c.name;
      }
      return out;
    };
    const std::vector<float> kept = play(false, 64), tail = play(true, 64);
    EXPECT_EQ(play(true, 1), tail) << c.name;
    EXPECT_EQ(play(true, 7), tail) << c.name;
    // The layer's output stage follows the tail, so its level is compared
    // window by window with the note's own level times the fade.
    constexpr int kWindow = 48;
    const std::size_t n = tail.size() / 2;
    for (std::size_t side = 0; side < 2; ++side) {
      for (int w = 0; w + kWindow <= kFade - kWindow; w += kWindow) {
        double t = 0.0, k = 0.0;
        for (int i = w; i < w + kWindow; ++i) {
          const double fade = 1.0 - static_cast<double>(i) / kFade;
          t += static_cast<double>(tail[side * n + static_cast<std::size_t>(i)]) * tail[side * n + static_cast<std::size_t>(i)];
          k += fade * fade * kept[side * n + static_cast<std::size_t>(i)] * kept[side * n + static_cast<std::size_t>(i)];
        }
        EXPECT_NEAR(std::sqrt(t / k), 1.0, 0.02) << c.name << ", side " << side << ", frames from " << w;
      }
      float after = 0.0f;
      for (std::size_t i = kFade; i < n; ++i) after = std::max(after, std::fabs(tail[side * n + i]));
      EXPECT_LT(after, 1e-3f) << c.name << ": the tail ends after 12 ms";
    }
    EXPECT_GT(peak(tail, 0), 0.05f) << c.name;
  }
}

// Key 60 on a looped stereo zone with a 440 Hz tone on the left and 660 Hz
// on the right, through the given filter (type 0: none), with `edit` applied
// to the zone first.
template <class Edit>
void playTwoTones(Layer& s, int filterType, float cutoffHz, float resonance, float attackMs, Edit edit) {
  Layer::ZoneArgs a;
  a.rate = kRate;
  a.attackMs = attackMs;
  a.loopStart = 0;
  a.loopEnd = 48000;
  a.loopMode = 1;
  if (filterType) {
    a.filterType = filterType;
    a.cutoffHz = cutoffHz;
    a.resonance = resonance;
  }
  s.addZone(sine(48000, 440.0, kRate, 0.3f), sine(48000, 660.0, kRate, 0.3f), a);
  Zone z = *s.zoneAt(0);
  edit(z);
  s.setZone(0, z);
  noteOn(s, 60);
}

// A stereo zone whose sides carry different tones (440 Hz left, 660 Hz
// right): each setting that treats the sides apart keeps each tone on its
// own side at the level the setting gives it.
TEST(SamplerRender, EachSideKeepsItsOwnSignal) {
  struct Case {
    const char* name;
    int filterType;
    bool twoStage;
    float width, pan;
    double crossDb;   // the other side's tone against a side's own
    double balanceDb; // the right's own tone against the left's
    float driveDb = 0.0f; // a driven filter runs frame by frame, not over whole runs
  };
  const double kNone = -200.0;
  const Case cases[] = {{"plain", 0, false, 100.0f, 0.0f, kNone, 0.0},
                        {"low-pass", 1, false, 100.0f, 0.0f, kNone, 0.0},
                        {"low-pass in two stages", 1, true, 100.0f, 0.0f, kNone, 0.0},
                        {"driven low-pass in two stages", 1, true, 100.0f, 0.0f, kNone, 0.0, 6.0f},
                        {"half width", 0, false, 50.0f, 0.0f, 20.0 * std::log10(0.25 / 0.75), 0.0},
                        {"panned right", 0, false, 100.0f, 0.5f, kNone, 20.0 * std::log10(std::tan(0.375 * M_PI))}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layer s;
    prepare(s);
    playTwoTones(s, c.filterType, 5000.0f, 0.0f, -1.0f, [&](Zone& z) {
      z.width = c.width;
      z.filter24dB = c.twoStage ? 1 : 0;
      z.pan = c.pan;
      z.filterDrive = c.driveDb;
    });
    std::vector<float> l, r;
    renderFrames(s, 24000, &l, &r);
    auto amp = [&](const std::vector<float>& x, double hz) {
      return 20.0 * std::log10(std::max(testsupport::toneAmplitude(x, kRate, hz, 9600, 9600), 1e-12));
    };
    const double leftOwn = amp(l, 440.0), rightOwn = amp(r, 660.0);
    const double floor = c.crossDb == kNone ? -60.0 : c.crossDb;
    if (c.crossDb == kNone) {
      EXPECT_LT(amp(l, 660.0) - leftOwn, floor) << "the right's tone stays off the left";
      EXPECT_LT(amp(r, 440.0) - rightOwn, floor) << "the left's tone stays off the right";
    } else {
      EXPECT_NEAR(amp(l, 660.0) - leftOwn, c.crossDb, 0.5) << "the right's share on the left";
      EXPECT_NEAR(amp(r, 440.0) - rightOwn, c.crossDb, 0.5) << "the left's share on the right";
    }
    EXPECT_NEAR(rightOwn - leftOwn, c.balanceDb, 0.5);
  }
}

// A stereo zone panned hard to one side, as a SoundFont's stereo pairs are
// (one zone a side, both playing the pair), sounds on that side alone with
// that side's own signal, at the pan law's level, through its filter.
TEST(SamplerRender, AHardPannedStereoZoneSoundsItsOwnSideAlone) {
  struct Case {
    const char* name;
    int filterType;
    bool twoStage;
  };
  const Case cases[] = {{"plain", 0, false}, {"low-pass", 1, false}, {"low-pass in two stages", 1, true}};
  for (const Case& c : cases) {
    auto play = [&](float pan, std::vector<float>& l, std::vector<float>& r) {
      Layer s;
      prepare(s);
      playTwoTones(s, c.filterType, 2000.0f, 0.3f, 20.0f, [&](Zone& z) {
        z.pan = pan;
        z.filter24dB = c.twoStage ? 1 : 0;
      });
      renderFrames(s, 24000, &l, &r);
    };
    SCOPED_TRACE(c.name);
    std::vector<float> cl, cr, ll, lr, rl, rr;
    play(0.0f, cl, cr);
    play(-1.0f, ll, lr);
    play(1.0f, rl, rr);
    // Centred, each side has the pan law's 0.707; hard over, the side has it all.
    for (std::size_t i = 0; i < cl.size(); ++i) {
      ASSERT_NEAR(ll[i], cl[i] / 0.70710677f, 1e-5f) << "hard left, frame " << i;
      ASSERT_NEAR(rr[i], cr[i] / 0.70710677f, 1e-5f) << "hard right, frame " << i;
    }
    EXPECT_GT(peak(ll, 0), 0.2f);
    EXPECT_EQ(peak(lr, 0), 0.0f) << "hard left leaves the right silent";
    EXPECT_LT(peak(rl, 0), 1e-7f * peak(rr, 0)) << "hard right leaves the left 140 dB down";
  }
}

// The layer's own path (reads, envelope, gains, master chain) is linear up to
// its soft clip: a 1 kHz sine of up to 0.6 at the output, also with the layer
// level at its top, keeps every harmonic 120 dB down.
TEST(SamplerRender, ThePathAddsNoHarmonicsBelowItsSoftClip) {
  const struct {
    float amp, level;
  } cases[] = {{0.25f, 1.0f}, {0.5f, 1.0f}, {0.85f, 1.0f}, {0.2f, 4.0f}};
  for (const auto& c : cases) {
    Layer s;
    prepare(s);
    s.level = c.level;
    Layer::ZoneArgs a;
    a.rate = 48000.0;
    a.loopMode = 1;
    a.loopStart = 0;
    a.loopEnd = 48000;
    s.addZone(sine(48000, 1000.0, 48000.0, c.amp), {}, a);
    noteOn(s, 60, 1.0f);
    std::vector<float> l(24000), r(24000);
    for (int i = 0; i < 24000; i += 64) s.render(l.data() + i, r.data() + i, 64);
    const double f = testsupport::toneAmplitude(l, 48000.0, 1000.0, 9600, 9600);
    EXPECT_LT(f, 0.9) << "below the soft clip";
    for (int h = 2; h <= 7; ++h)
      EXPECT_LT(20.0 * std::log10(testsupport::toneAmplitude(l, 48000.0, 1000.0 * h, 9600, 9600) / f), -120.0)
          << c.amp << " x " << c.level << ", harmonic " << h;
  }
}

// A sample's offset leaves the layer: a 0.7 sine on a 0.3 offset, whose
// peaks would reach the soft clip on one side alone, comes out without its
// offset and without the even harmonics of a one-sided clip; a reset while
// it plays leaves no answer of the offset's removal behind.
TEST(SamplerRender, AnOffsetIsTakenOutAheadOfTheSoftClip) {
  Layer s;
  prepare(s);
  s.level = 2.0f;
  Layer::ZoneArgs a;
  a.rate = 48000.0;
  a.loopMode = 1;
  a.loopStart = 0;
  a.loopEnd = 48000;
  std::vector<float> v = sine(48000, 1000.0, 48000.0, 0.7f);
  for (float& x : v) x += 0.3f;
  s.addZone(v, {}, a);
  noteOn(s, 60, 1.0f);
  std::vector<float> l(48000), r(48000);
  for (int i = 0; i < 48000; i += 64) s.render(l.data() + i, r.data() + i, 64);
  const double f = testsupport::toneAmplitude(l, 48000.0, 1000.0, 38400, 9600);
  EXPECT_NEAR(testsupport::mean(l, 38400), 0.0, 1e-3);
  for (int h : {2, 4})
    EXPECT_LT(20.0 * std::log10(testsupport::toneAmplitude(l, 48000.0, 1000.0 * h, 38400, 9600) / f), -100.0)
        << "harmonic " << h;
  s.reset();
  std::vector<float> quiet;
  renderFrames(s, 256, &quiet);
  EXPECT_EQ(peak(quiet, 0), 0.0f);
}

// The soft pedal on the layer itself: a looped 1 kHz tone played at its
// root and three octaves up falls 6 dB at the root under the pedal and more
// at 8 kHz (the pedal's low-pass), easing in without a step, and comes
// back when it lifts.
TEST(SamplerRender, TheSoftPedalHalvesTheLevelAndSoftensTheHighs) {
  double drop[2] = {}, back[2] = {};
  const int keys[2] = {60, 96};
  for (int k = 0; k < 2; ++k) {
    Layer s;
    prepare(s);
    s.keyExt = 1; // a lone zone otherwise plays every key at its root
    Layer::ZoneArgs a;
    a.rate = 48000.0;
    a.loopMode = 1;
    a.loopStart = 0;
    a.loopEnd = 48000;
    s.addZone(sine(48000, 1000.0, 48000.0, 0.25f), {}, a);
    noteOn(s, keys[k], 1.0f);
    std::vector<float> l;
    renderFrames(s, 9600, &l);
    s.setSoftPedal(true);
    renderFrames(s, 9600, &l);
    s.setSoftPedal(false);
    renderFrames(s, 9600, &l);
    auto db = [&](std::size_t stage) { return 20.0 * std::log10(rms(l, stage * 9600 + 4800, stage * 9600 + 9600)); };
    drop[k] = db(0) - db(1);
    back[k] = db(0) - db(2);
    // It eases in over 30 ms: two periods after the pedal the tone has
    // fallen less than 1 dB, where a step would drop it at once.
    EXPECT_LT(db(0) - 20.0 * std::log10(rms(l, 9600, 9696)), 1.0) << "key " << keys[k];
    // Held down, the low-pass runs on across the block edges: no step where one begins.
    EXPECT_LT(largestBend(l, 9600, 19200), 1.2f * largestBend(l, 4800, 9600)) << "key " << keys[k];
  }
  EXPECT_NEAR(drop[0], 6.0, 0.6);
  EXPECT_GT(drop[1], drop[0] + 2.0);
  EXPECT_NEAR(back[0], 0.0, 0.1);
  EXPECT_NEAR(back[1], 0.0, 0.1);
}

// The layer's own gains and master settings, each against the same tone
// played with every setting neutral: the level of the tone's own frequency
// on each side once the 30 ms smoothing has settled.
TEST(SamplerRender, TheLayerSettingsShapeItsOutputAsTheirKnobsSay) {
  using Edit = void (*)(Layer&);
  struct Case {
    const char* what;
    double hz;
    Edit edit;
    double loDb, hiDb;      // the left side's change
    double rightLoDb = -1e9; // the right side's, when it is checked
    double rightHiDb = 1e9;
    std::vector<int> keys = {60};
  };
  const Case cases[] = {
      {"level 2", 1000.0, [](Layer& s) { s.level = 2.0f; }, 5.9, 6.1},
      {"expression just above 0", 1000.0, [](Layer& s) { s.expression = 0.0001f; }, -12.1, -11.9},
      {"dynamics 0", 1000.0, [](Layer& s) { s.dynamics = 0.0f; }, -12.1, -11.9},
      {"mod wheel to volume -1", 1000.0,
       [](Layer& s) {
         s.cc1ToVol = -1.0f;
         s.modWheel = 0.25f;
         s.mwCurve = 1; // square root: the wheel counts as 0.5
       },
       -6.1, -5.9},
      {"divisi over three held keys", 1000.0, [](Layer& s) { s.divisi = 1; }, -4.87, -4.67, -1e9, 1e9, {60, 64, 67}},
      {"brightness 0 at 8 kHz", 8000.0, [](Layer& s) { s.brightness = 0.0f; }, -14.0, -13.5},
      {"brightness 0 at 100 Hz", 100.0, [](Layer& s) { s.brightness = 0.0f; }, -0.2, 0.0},
      {"brightness 1 at 8 kHz", 8000.0, [](Layer& s) { s.brightness = 1.0f; }, 5.2, 5.7},
      {"air 1 at 15 kHz", 15000.0, [](Layer& s) { s.air = 1.0f; }, 3.0, 3.6},
      {"air 1 at 100 Hz", 100.0, [](Layer& s) { s.air = 1.0f; }, 0.0, 0.1},
      {"bus high-pass 1 kHz at 100 Hz", 100.0, [](Layer& s) { s.busHighPassHz = 1000.0f; }, -20.5, -19.5},
      {"bus high-pass 1 kHz at 8 kHz", 8000.0, [](Layer& s) { s.busHighPassHz = 1000.0f; }, -1.0, 0.1},
      // Panned hard left, a width of 0 folds both sides to their mid: half
      // the left on each.
      {"width 0", 1000.0, [](Layer& s) { s.panSpread = 0.0f; }, -6.1, -5.9, -6.1, -5.9},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<float> out[2][2];
    for (int edited = 0; edited < 2; ++edited) {
      Layer s;
      prepare(s);
      s.keyExt = 1;
      s.pan = k.what == std::string("width 0") ? -1.0f : 0.0f;
      Layer::ZoneArgs a;
      a.rate = kRate;
      a.loopMode = 1;
      a.loopStart = 0;
      a.loopEnd = 48000;
      s.addZone(sine(48000, k.hz, kRate, 0.1f), {}, a);
      if (edited) k.edit(s);
      for (int key : k.keys) noteOn(s, key, 1.0f);
      renderFrames(s, 19200, &out[edited][0], &out[edited][1]);
    }
    auto amp = [&](int edited, int side) { return testsupport::toneAmplitude(out[edited][side], kRate, k.hz, 9600, 9600); };
    const double left = 20.0 * std::log10(amp(1, 0) / amp(0, 0));
    EXPECT_GE(left, k.loDb);
    EXPECT_LE(left, k.hiDb);
    if (k.rightLoDb > -1e9) {
      const double right = 20.0 * std::log10(amp(1, 1) / amp(0, 0));
      EXPECT_GE(right, k.rightLoDb);
      EXPECT_LE(right, k.rightHiDb);
    }
  }
}

// The automatic level holds a steady tone's peaks at 0.6 with up to 12 dB of
// make-up (a quieter tone comes up four times), and brings a louder one
// down to 0.6.
TEST(SamplerRender, TheAutomaticLevelHoldsPeaksNearSixTenths) {
  for (float amp : {0.1f, 0.3f, 1.2f}) {
    SCOPED_TRACE(amp);
    double peaks[2] = {};
    for (int on = 0; on < 2; ++on) {
      Layer s;
      prepare(s);
      s.keyExt = 1;
      s.autoNormalize = on;
      Layer::ZoneArgs a;
      a.rate = kRate;
      a.loopMode = 1;
      a.loopStart = 0;
      a.loopEnd = 48000;
      s.addZone(sine(48000, 200.0, kRate, amp), {}, a);
      noteOn(s, 60, 1.0f);
      std::vector<float> l;
      renderFrames(s, 24000, &l);
      peaks[on] = peak(l, 14400, 24000);
    }
    EXPECT_NEAR(peaks[1], std::min(0.6, 4.0 * peaks[0]), 0.01) << peaks[0];
  }
}

} // namespace

// A loop of whole periods that ends on the sample's last frame, read at a
// step that is not a whole frame: every pass joins the loop start without a
// step, with either reader, as the frames past the loop end are its start's.
TEST(SamplerRender, ALoopEndingOnTheLastFrameJoinsWithoutAStep) {
  for (const bool sinc : {false, true}) {
    SCOPED_TRACE(sinc ? "sinc" : "Hermite");
    Layer s;
    prepare(s);
    s.sincInterp = sinc ? 1 : 0;
    Layer::ZoneArgs a;
    a.rate = 44100.0;
    a.root = 69;
    a.loopStart = 100;
    a.loopEnd = 10000;
    a.loopMode = 1;
    std::vector<float> x(10000);
    for (int i = 0; i < 10000; ++i) x[static_cast<std::size_t>(i)] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * i / 100.0));
    s.addZone(x, {}, a);
    noteOn(s, 69);
    std::vector<float> l;
    renderFrames(s, 48000, &l);
    // A sine's second difference is bounded by its amplitude times the
    // square of its angular step; a seam's jump stands far above it.
    float worst = 0.0f, smooth = 0.0f;
    for (std::size_t i = 2000; i < l.size(); ++i) {
      const float d2 = std::abs(l[i] - 2.0f * l[i - 1] + l[i - 2]);
      (i < 10000 ? smooth : worst) = std::max(i < 10000 ? smooth : worst, d2);
    }
    EXPECT_LT(worst, 1.5f * smooth) << "the passes at about 10,884, 21,660 and 32,435 frames";
  }
}

// A sounding lane's loop follows every setting it is made of, however late
// the setting moves: the loop a lane shows after a change is the one a note
// started after it shows. Each case moves the loop it starts from.
TEST(SamplerRender, ALoopFollowsEveryChangeOfItsSettingsWhileTheNoteSounds) {
  struct Case {
    const char* name;
    bool layerLoop; // the zone takes its loop from the layer's settings
    void (*change)(Layer&);
  };
  const auto zoneEdit = [](Layer& s, void (*edit)(Zone&)) {
    Zone z = *s.zoneAt(0);
    edit(z);
    s.setZone(0, z);
  };
  static decltype(zoneEdit) edit = zoneEdit;
  const Case cases[] = {
      {"zone loop start", false, [](Layer& s) { edit(s, [](Zone& z) { z.loopStart = 7000; }); }},
      {"zone loop end", false, [](Layer& s) { edit(s, [](Zone& z) { z.loopEnd = 12000; }); }},
      {"zone loop off", false, [](Layer& s) { edit(s, [](Zone& z) { z.loopMode = 0; }); }},
      {"zone region start", false, [](Layer& s) { edit(s, [](Zone& z) { z.startFrame = 8000; }); }},
      {"zone region end", false, [](Layer& s) { edit(s, [](Zone& z) { z.endFrame = 10000; }); }},
      {"zone reversed", false, [](Layer& s) { edit(s, [](Zone& z) { z.reverse = 1; }); }},
      {"zone one shot", false, [](Layer& s) { edit(s, [](Zone& z) { z.oneShot = 1; }); }},
      {"layer region start", false, [](Layer& s) { s.start = 0.2f; }},
      {"layer region end", false, [](Layer& s) { s.end = 0.25f; }},
      {"layer one shot", false, [](Layer& s) { s.oneShot = 1; }},
      {"drum mode", false, [](Layer& s) { s.drumMode = 1; }},
      {"layer reverse", false, [](Layer& s) { s.reverse = 1; }},
      {"layer loop start", true, [](Layer& s) { s.loopStart = 0.15f; }},
      {"layer loop end", true, [](Layer& s) { s.loopEnd = 0.3f; }},
      {"layer loop mode", true, [](Layer& s) { s.loopMode = 0; }},
  };
  struct Loop {
    bool on = false;
    std::int64_t start = 0, end = 0;
    bool operator==(const Loop&) const = default;
  };
  // The loop lane 0 shows a watching editor after the last block.
  const auto loopOf = [](const Layer& s) {
    vxnode::SamplerPlayState st;
    EXPECT_TRUE(s.playState().read(st));
    const vxnode::SamplerLaneShown& lane = st.lanes[0];
    Loop l;
    l.on = lane.looping != 0;
    if (l.on) {
      l.start = lane.loopStart;
      l.end = lane.loopEnd;
    }
    return l;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto make = [&](Layer& s) {
      prepare(s);
      s.watchPlayState(1);
      s.loopMode = 2;
      s.loopStart = 0.1f;
      s.loopEnd = 0.4f;
      Layer::ZoneArgs a;
      a.rate = kRate;
      a.loopStart = c.layerLoop ? -1 : 6000;
      a.loopEnd = c.layerLoop ? -1 : 15050;
      a.loopMode = c.layerLoop ? -1 : 1;
      s.addZone(sine(48000, 440.0, kRate), {}, a);
    };
    Layer late, early;
    make(late);
    make(early);
    noteOn(late, 60);
    renderFrames(late, 640);
    const Loop before = loopOf(late);
    c.change(late);
    renderFrames(late, 128);
    c.change(early);
    noteOn(early, 60);
    renderFrames(early, 128);
    EXPECT_TRUE(before.on);
    EXPECT_FALSE(loopOf(early) == before) << "the case moves the loop";
    EXPECT_TRUE(loopOf(late) == loopOf(early));
  }
}

// The loop's crossfade length is read only where the loop wraps, so one set
// before the first wrap sounds as if it had been set from the start: the
// layer's crossfade moved while the note sounds, and a zone's own crossfade
// for a note on the lane an earlier note left.
TEST(SamplerRender, ACrossfadeSetBeforeTheFirstWrapSoundsAsSetFromTheStart) {
  auto play = [](bool late, bool zoneFrames) {
    Layer s;
    prepare(s);
    Layer::ZoneArgs a;
    a.rate = kRate;
    a.loopStart = 4000;
    a.loopEnd = 16050;
    a.loopMode = 1;
    s.addZone(sine(48000, 440.0, kRate), {}, a);
    const auto setFade = [&s, zoneFrames] {
      if (!zoneFrames) {
        s.loopXfade = 0.3f;
        return;
      }
      Zone z = *s.zoneAt(0);
      z.loopCrossfadeFrames = 3000;
      s.setZone(0, z);
    };
    if (!late) setFade();
    // A first note, ended before it wraps, leaves its lane with the loop it worked out.
    noteOn(s, 60);
    renderFrames(s, 6400);
    s.noteOff(60, 1, -1.0f);
    renderFrames(s, 9600);
    if (late && zoneFrames) setFade();
    noteOn(s, 60);
    std::vector<float> l;
    renderFrames(s, 640, &l);
    if (late && !zoneFrames) setFade();
    renderFrames(s, 48000, &l);
    return l;
  };
  for (const bool zoneFrames : {false, true}) {
    SCOPED_TRACE(zoneFrames ? "the zone's crossfade frames" : "the layer's crossfade");
    const std::vector<float> early = play(false, zoneFrames), late = play(true, zoneFrames);
    ASSERT_EQ(early.size(), late.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < early.size(); ++i) differ += early[i] != late[i] ? 1 : 0;
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(peak(early, 0), 0.05f);
  }
}

// A zone whose loop plays as its file stores it wraps without the layer's
// crossfade: it sounds as with no crossfade at all, where the layer's own
// crossfade mixes in the 880 Hz that follows the loop's end.
TEST(SamplerRender, ALoopPlayedAsStoredTakesNoCrossfade) {
  auto play = [](float layerFade, int zoneFrames) {
    Layer s;
    prepare(s);
    s.loopXfade = layerFade;
    std::vector<float> x = sine(24000, 440.0, kRate);
    const std::vector<float> after = sine(8000, 880.0, kRate);
    x.insert(x.end(), after.begin(), after.end());
    Layer::ZoneArgs a;
    a.rate = kRate;
    a.loopStart = 12000;
    a.loopEnd = 24000;
    a.loopMode = 1;
    s.addZone(x, {}, a);
    Zone z = *s.zoneAt(0);
    z.loopCrossfadeFrames = zoneFrames;
    s.setZone(0, z);
    noteOn(s, 60);
    std::vector<float> l;
    renderFrames(s, 48000, &l);
    return l;
  };
  const std::vector<float> stored = play(0.15f, Layer::kNoLoopCrossfade), plain = play(0.0f, 0), faded = play(0.15f, 0);
  EXPECT_EQ(stored, plain);
  EXPECT_NE(stored, faded) << "the layer's crossfade applies to a zone without a setting of its own";
  EXPECT_GT(peak(stored, 24000), 0.1f) << "the loop sounds on";
}

// The lanes' shares go into the output in lane order whatever lanes render
// and filter together: a full layer's bits, over lanes with and without a
// held filter run, mono and stereo, narrowed, with loop and stolen-note
// tails, in whole and split blocks, stand as they were rendered when every
// lane of a chunk rendered before any went into the output (taken again when
// the layer's output took its two settling DC blockers).
TEST(SamplerRender, AFullLayerMixesItsLanesInLaneOrder) {
  struct Case {
    const char* what;
    int block;
    bool stereo, filter, twoStage;
    float width;
    int notes; // past 70 the latest steal the oldest
    std::uint64_t hash;
  };
  const Case cases[] = {
      {"mono, filtered, 40 lanes", 64, false, true, false, 100.0f, 40, 0xdec79e5cfdda303dull},
      {"stereo, two-stage filter, narrowed, every lane", 64, true, true, true, 60.0f, 64, 0x511088b97ba6d1a2ull},
      {"mono, narrowed, filtered, lanes stolen", 64, false, true, false, 40.0f, 90, 0x04f220c3ea4f35ddull},
      {"stereo, unfiltered, lanes stolen, 37-frame blocks", 37, true, false, false, 100.0f, 90, 0xecd917fb379a054aull},
      {"stereo, filtered, 100-frame blocks", 100, true, true, false, 100.0f, 50, 0xd42a2da1e8792f91ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layer s;
    prepare(s);
    s.keyExt = 1;
    s.loopXfade = 0.2f;
    addLoopZone(s, {9000, 0.2f, 3.0f, 40.0f, 0.7f, 30.0f, 2000, 5100, c.filter ? 2500.0f : 0.0f, 0.3f, c.stereo, c.width,
                    c.twoStage});
    // A note every 101 frames, each held 7,000, velocities varying: past 70
    // notes the layer is full.
    const int frames = 101 * c.notes + 15000;
    int most = 0;
    const std::vector<float> out = renderInBlocks(s, frames, c.block, [&](int done) {
      most = std::max(most, s.activeLaneCount());
      for (int k = 0; k < c.notes; ++k) {
        const int on = 101 * k, key = 30 + (k * 7) % 64;
        if (on >= done && on < done + c.block) noteOn(s, key, 0.3f + 0.01f * static_cast<float>(k % 60));
        if (on + 7000 >= done && on + 7000 < done + c.block) s.noteOff(key, 1, -1.0f);
      }
    });
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (float v : out) h = (h ^ std::bit_cast<std::uint32_t>(v)) * 0x100000001b3ull;
    EXPECT_GT(peak(out, 0), 0.05f);
    EXPECT_EQ(most, std::min(c.notes, Layer::kLanes));
    EXPECT_EQ(h, c.hash) << std::hex << "0x" << h;
  }
}

// In "MPE Mode" a member channel's pressure scales the level of the lanes on
// that channel (up to twice), clamped to 0..1; a note on the master channel,
// another channel's lanes and the layer out of MPE mode are left alone.
TEST(SamplerPerformance, ChannelPressureRaisesItsLanesLevel) {
  const struct {
    int mpe, noteChannel, pressureChannel;
    float pressure;
    double gainDb;
  } cases[] = {{1, 2, 2, 0.5f, 3.52}, {1, 2, 2, 2.0f, 6.02}, {1, 2, 3, 1.0f, 0.0},
               {1, 1, 1, 1.0f, 0.0},  {0, 2, 2, 1.0f, 0.0},  {1, 2, 99, 1.0f, 0.0}};
  for (const auto& c : cases) {
    Layer s;
    prepare(s);
    s.mpeMode = c.mpe;
    addKeyZone(s, 0, 127);
    noteOn(s, 60, 0.8f, c.noteChannel);
    std::vector<float> rest, pressed;
    renderFrames(s, 2400, &rest);
    s.setMpePressureOnChannel(c.pressureChannel, c.pressure);
    renderFrames(s, 2400, &pressed);
    const double gain = 20.0 * std::log10(rms(pressed, 1200) / rms(rest, 1200));
    EXPECT_NEAR(gain, c.gainDb, 0.05) << "pressure " << c.pressure << " on channel " << c.pressureChannel << ", note on "
                                      << c.noteChannel << ", MPE mode " << c.mpe;
  }
}

// The performance controls on the lanes: an MPE channel's bend moves only the
// lanes on its channel (by MPE's 48 semitones until the channel is given a
// range, then by that range), a writer holding the layer misses it, and
// releasing every note puts every sounding lane into its release, pedal-held
// ones too, with the key tables forgetting their keys.
TEST(SamplerPerformance, ChannelBendsAndAllNotesOffReachTheLanes) {
  Layer s;
  prepare(s);
  addKeyZone(s, 0, 127);
  noteOn(s, 60, 0.8f, 2);
  noteOn(s, 64, 0.8f, 3);
  renderFrames(s, 256);
  const auto laneOf = [&](int key) {
    for (int i = 0; i < Layer::kLanes; ++i)
      if (s.laneZone(i) >= 0 && s.laneKey(i) == key) return i;
    return -1;
  };
  const int a = laneOf(60), b = laneOf(64);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  const float stepA = s.laneStep(a), stepB = s.laneStep(b);
  const auto ratioAfter = [&](int channel, float bend) {
    s.setMpeBendOnChannel(channel, bend);
    renderFrames(s, 64);
    return s.laneStep(a) / stepA;
  };
  EXPECT_NEAR(ratioAfter(2, 0.25f), 2.0f, 1e-4f) << "a quarter of 48 semitones";
  EXPECT_FLOAT_EQ(s.laneStep(b), stepB) << "another channel's lane stays";
  s.setMpeBendRangeOnChannel(2, 200.0f, 200.0f);
  EXPECT_NEAR(ratioAfter(2, -0.5f), std::exp2(-100.0f / 1200.0f), 1e-4f) << "half of the channel's 2 semitones down";
  s.busy.store(1);
  EXPECT_NEAR(ratioAfter(2, 1.0f), std::exp2(-100.0f / 1200.0f), 1e-4f) << "a writer holds the lanes";
  s.busy.store(0);

  s.setSustainPedal(true);
  s.noteOff(64, 3, -1.0f);
  renderFrames(s, 64);
  ASSERT_NE(s.laneStage(b), 6) << "the pedal holds the released key";
  s.releaseAllNotes();
  EXPECT_EQ(s.laneStage(a), 6);
  EXPECT_EQ(s.laneStage(b), 6);
  EXPECT_EQ(s.keyNoteCount[60].load(), 0);
  renderFrames(s, 4800);
  EXPECT_FALSE(s.anyLaneAlive());
}
