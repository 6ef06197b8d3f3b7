// The reverb's custom impulse response heard through the instrument, loaded
// as the reverb card loads it (a file, on a loader thread), with the
// settings a user would choose.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/Corvalith.h"
#include "framework/plugin/IParam.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"
#include "support/TempDir.h"
#include "support/TestWav.h"

namespace {

using testsupport::OfflineRender;
using testsupport::StereoBuffer;

constexpr double kRate = 48000.0;
// The part of a render after the note that the fully wet room answers it in.
constexpr std::size_t kAnswer = 9600;
constexpr int kFibReverb = 13, kRevIrMix = 479, kFxReverbOn = 1345, kFxAllOn = 1355, kMasterReverb = 1361;
constexpr int kSamplerOn = 292, kSampToReverb = 812, kOsc1On = 1337, kOsc2On = 1338, kOsc3On = 1339;
constexpr std::int64_t kKeptFrames = 250'000;

void set(OfflineRender& r, int index, double value) { r.plug().GetParam(index)->Set(value); }

// A response of `frames` frames that is silent but for unit impulses at
// `clicks`: what comes out of the reverb on top of its own tail is the input
// delayed by each click.
std::string writeResponse(const testsupport::TempDir& dir, const char* name, std::int64_t frames,
                          std::vector<std::int64_t> clicks) {
  std::vector<float> ir(static_cast<std::size_t>(frames), 0.0f);
  for (std::int64_t c : clicks) ir[static_cast<std::size_t>(c)] = 1.0f;
  return testsupport::writeWav(dir.path() + "/" + name, ir);
}

// Waits for the loader thread to finish its job (it decodes and installs).
void waitForLoad(Corvalith& plug) {
  for (int i = 0; i < 20000 && plug.loadersInFlight().load() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(plug.loadersInFlight().load(), 0) << "the load finishes";
}

// A short note at 0.05 s through the instrument as `setup` leaves it, with
// the response at `path` loaded and "Rev IR Mix" at `irMix`.
StereoBuffer play(const std::function<void(OfflineRender&)>& setup, const std::string& path, double irMix,
                  double seconds, std::string* status = nullptr) {
  OfflineRender r(kRate, 64);
  r.idleTickEachBlock();
  set(r, 310, 0.0); // Uni Drift
  set(r, 6, 20.0);  // Amp Release
  setup(r);
  set(r, kFibReverb, 1.0);
  r.plug().loadReverbIrAsync(path);
  waitForLoad(r.plug());
  // The tick after a load may raise the mix; the mix compared is set after it.
  r.plug().OnIdle();
  set(r, kRevIrMix, irMix);
  if (status) *status = r.plug().reverbIrStatus();
  r.noteOn(static_cast<std::int64_t>(0.05 * kRate), 60, 110);
  r.noteOff(static_cast<std::int64_t>(0.08 * kRate), 60);
  return r.render(static_cast<std::int64_t>(seconds * kRate));
}

// "FX All On", "FX Reverb On", "Master→Reverb": the reverb on the master chain.
void master(OfflineRender& r) {
  set(r, kFxAllOn, 1.0);
  set(r, kFxReverbOn, 1.0);
  set(r, kMasterReverb, 1.0);
}

std::vector<float> minus(const std::vector<float>& a, const std::vector<float>& b) {
  std::vector<float> d(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) d[i] = a[i] - b[i];
  return d;
}

// The response's part of the output: what "Rev IR Mix" 1 adds to the same
// render at "Rev IR Mix" 0. Checks that an echo of the note arrives after
// each heard click and that nothing arrives before the first.
void expectEchoes(const std::function<void(OfflineRender&)>& setup, const std::string& path, double seconds,
                  const std::vector<std::int64_t>& heard, const std::vector<std::int64_t>& unheard = {}) {
  const StereoBuffer with = play(setup, path, 1.0, seconds);
  const StereoBuffer without = play(setup, path, 0.0, seconds);
  const std::vector<float> d = minus(with.left, without.left);
  const auto noteAt = static_cast<std::size_t>(0.05 * kRate);
  // The reverb is fully wet: the note is heard as the room's answer to it.
  const double note = testsupport::rms(without.left, noteAt, noteAt + kAnswer);
  ASSERT_GT(note, 1e-3) << "the note sounds";
  // Well inside the first click's delay nothing of the response is heard.
  EXPECT_LT(testsupport::rms(d, 0, noteAt + static_cast<std::size_t>(heard.front()) - 480), 1e-6);
  for (std::int64_t c : heard) {
    SCOPED_TRACE(testing::Message() << "click at frame " << c);
    // The echo: the note's 30 ms, after the convolver's own 11.6 ms.
    const std::size_t at = noteAt + static_cast<std::size_t>(c);
    EXPECT_GT(testsupport::rms(d, at, at + 4800), 0.05 * note);
  }
  for (std::int64_t c : unheard) {
    SCOPED_TRACE(testing::Message() << "click past the kept length at frame " << c);
    const std::size_t at = noteAt + static_cast<std::size_t>(c);
    EXPECT_LT(testsupport::rms(d, at, at + 4800), 1e-4 * note);
  }
}

// "Fib Reverb" at 1 on the master chain, where the user hears the response too.
TEST(ReverbIrSound, TheMasterReverbPlaysALoadedResponse) {
  testsupport::TempDir dir;
  const struct {
    const char* name;
    double seconds;
  } files[] = {{"short.wav", 0.3}, {"medium.wav", 2.0}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const auto frames = static_cast<std::int64_t>(f.seconds * kRate);
    // A click early on and one on the response's very last frame.
    expectEchoes(master, writeResponse(dir, f.name, frames, {4800, frames - 1}), f.seconds + 0.3, {4800, frames - 1});
  }
}

// On the sampler's own chain the response plays to its last kept frame; a
// longer file is cut to the kept length, and the load says so.
TEST(ReverbIrSound, TheSamplerChainPlaysTheResponseToItsLastKeptFrame) {
  testsupport::TempDir dir;
  auto sampler = [](OfflineRender& r) {
    Corvalith& plug = r.plug();
    for (int p : {kOsc1On, kOsc2On, kOsc3On}) plug.GetParam(p)->Set(0.0);
    plug.GetParam(kSamplerOn)->Set(1.0);
    plug.GetParam(kSampToReverb)->Set(1.0); // the sampler's send to its reverb
    vxnode::PolySamplerLayer::ZoneArgs a;
    a.rate = kRate;
    a.root = 60;
    plug.dsp().samplerLayer().addZone(testsupport::sine(440.0, kRate, 2400, 0.5), {}, a);
  };
  const std::int64_t longFrames = static_cast<std::int64_t>(6.0 * kRate);
  const std::string longFile = writeResponse(dir, "long.wav", longFrames, {4800, kKeptFrames - 1, longFrames - 1});
  expectEchoes(sampler, longFile, 6.3, {4800, kKeptFrames - 1}, {longFrames - 1});
  std::string status;
  play(sampler, longFile, 1.0, 0.01, &status);
  EXPECT_NE(status.find("cut"), std::string::npos) << status;
  EXPECT_NE(status.find("5.2 s"), std::string::npos) << status;
}

// Each side of the reverb plays its own channel of a stereo response, and
// both sides the one channel of a mono response: a click on one channel is
// heard on its side only, at its own delay.
TEST(ReverbIrSound, AMonoResponsePlaysOnBothSidesAndAStereoOneEachChannelOnItsSide) {
  testsupport::TempDir dir;
  constexpr std::int64_t kFrames = 24000, kEarly = 4800, kLate = 14400;
  std::vector<float> early(kFrames, 0.0f), late(kFrames, 0.0f);
  early[kEarly] = 1.0f;
  late[kLate] = 1.0f;
  const struct {
    const char* name;
    std::string path;
    std::int64_t leftClick, rightClick;
  } cases[] = {
      {"mono", testsupport::writeWav(dir.path() + "/mono.wav", early), kEarly, kEarly},
      {"stereo", testsupport::writeWav(dir.path() + "/stereo.wav", early, late), kEarly, kLate},
      {"stereo, channels the other way", testsupport::writeWav(dir.path() + "/swapped.wav", late, early), kLate, kEarly},
  };
  const auto noteAt = static_cast<std::size_t>(0.05 * kRate);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StereoBuffer with = play(master, c.path, 1.0, 0.7);
    const StereoBuffer without = play(master, c.path, 0.0, 0.7);
    const struct {
      const char* side;
      const std::vector<float>& on;
      const std::vector<float>& off;
      std::int64_t click;
    } sides[] = {{"left", with.left, without.left, c.leftClick}, {"right", with.right, without.right, c.rightClick}};
    for (const auto& s : sides) {
      SCOPED_TRACE(s.side);
      const std::vector<float> d = minus(s.on, s.off);
      const double note = testsupport::rms(s.off, noteAt, noteAt + kAnswer);
      ASSERT_GT(note, 1e-3) << "the note sounds on this side";
      const std::size_t echo = noteAt + static_cast<std::size_t>(s.click);
      EXPECT_GT(testsupport::rms(d, echo, echo + 4800), 0.05 * note) << "the echo of this side's click";
      // The other click position, when it differs, stays silent on this side.
      for (std::int64_t other : {kEarly, kLate}) {
        if (other == s.click) continue;
        const std::size_t at = noteAt + static_cast<std::size_t>(other);
        EXPECT_LT(testsupport::rms(d, at, at + 4800), 1e-4 * note) << "no echo of the other channel's click";
      }
    }
  }
}

// The idle tick after a load: a response loaded while the mix is off is
// made heard at half mix as one undo step of its own; a mix the user set is
// kept, and a held history records nothing.
TEST(ReverbIrSound, ALoadWithTheMixOffRaisesItToHalfAsOneStep) {
  testsupport::TempDir dir;
  const std::string path = writeResponse(dir, "r.wav", 9600, {4800});
  const struct {
    const char* name;
    double mix;
    bool held;
    double mixAfter;
    int stepsAdded;
  } cases[] = {
      {"mix off", 0.0, false, 0.5, 1},
      {"mix just above off", 0.001, false, 0.001, 0},
      {"mix set by the user", 0.3, false, 0.3, 0},
      {"history held", 0.0, true, 0.5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OfflineRender r(kRate, 64);
    Corvalith& plug = r.plug();
    set(r, kRevIrMix, c.mix);
    plug.OnIdle();
    const int before = plug.undoRing().count();
    plug.setUndoSuppressed(c.held);
    plug.loadReverbIrAsync(path);
    waitForLoad(plug);
    EXPECT_DOUBLE_EQ(plug.GetParam(kRevIrMix)->Value(), c.mix) << "nothing moves before the tick";
    plug.OnIdle();
    plug.setUndoSuppressed(false);
    EXPECT_NEAR(plug.GetParam(kRevIrMix)->Value(), c.mixAfter, 1e-9);
    ASSERT_EQ(plug.undoRing().count(), before + c.stepsAdded);
    if (c.stepsAdded > 0) {
      EXPECT_EQ(plug.undoRing().current()->label, "Load IR");
    }
    // Only the tick right after the load acts: a later return to 0 stays.
    set(r, kRevIrMix, 0.0);
    for (int i = 0; i < 3; ++i) plug.OnIdle();
    EXPECT_EQ(plug.GetParam(kRevIrMix)->Value(), 0.0);
  }
}

// A refused file raises nothing: the mix stays where it was.
TEST(ReverbIrSound, ARefusedFileLeavesTheMixOff) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/not.wav";
  std::ofstream(path) << "not audio";
  OfflineRender r(kRate, 64);
  r.plug().loadReverbIrAsync(path);
  waitForLoad(r.plug());
  r.plug().OnIdle();
  EXPECT_EQ(r.plug().GetParam(kRevIrMix)->Value(), 0.0);
}

// Loaded with the mix at its default 0 and nothing else touched, the
// response is heard: echoes of the note arrive after its click.
TEST(ReverbIrSound, AResponseLoadedAtTheDefaultMixIsHeard) {
  testsupport::TempDir dir;
  const std::string path = writeResponse(dir, "r.wav", 24000, {9600});
  auto render = [&](bool load) {
    OfflineRender r(kRate, 64);
    r.idleTickEachBlock();
    set(r, 310, 0.0); // Uni Drift
    set(r, 6, 20.0);  // Amp Release
    master(r);
    set(r, kFibReverb, 1.0);
    if (load) {
      r.plug().loadReverbIrAsync(path);
      waitForLoad(r.plug());
    }
    r.noteOn(static_cast<std::int64_t>(0.05 * kRate), 60, 110);
    r.noteOff(static_cast<std::int64_t>(0.08 * kRate), 60);
    return r.render(static_cast<std::int64_t>(0.6 * kRate));
  };
  const StereoBuffer loaded = render(true), none = render(false);
  const std::vector<float> d = minus(loaded.left, none.left);
  const auto noteAt = static_cast<std::size_t>(0.05 * kRate);
  const double note = testsupport::rms(none.left, noteAt, noteAt + kAnswer);
  ASSERT_GT(note, 1e-3);
  const std::size_t echo = noteAt + 9600;
  EXPECT_GT(testsupport::rms(d, echo, echo + 4800), 0.02 * note);
}

} // namespace
