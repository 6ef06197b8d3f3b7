// A preset load while notes sound, with the audio running on its own thread
// in real time: the output fades out, stays silent while the state changes,
// fades back in with the new sound, and the audio thread allocates nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "app/Corvalith.h"
#include "framework/plugin/IParam.h"
#include "support/AllocCounter.h"
#include "support/Measure.h"
#include "support/TempDir.h"

namespace {

constexpr int kVolume = 2;
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr std::size_t kSeconds = 1;

void setParam(Corvalith& plug, int idx, double value) {
  plug.GetParam(idx)->Set(value);
  plug.OnParamChange(idx);
}

} // namespace

TEST(PresetFade, LoadWhileNotesSoundFadesHoldsAndComesBackWithTheNewSound) {
  testsupport::TempDir dir;
  Corvalith plug(iplug::InstanceInfo{});
  plug.SetSampleRate(kRate);
  plug.SetBlockSize(kBlock);
  plug.OnReset();
  plug.setQuietLoad(true);
  const std::string quiet = dir.path() + "/Quiet.vxwp";
  setParam(plug, kVolume, 2.0);
  ASSERT_TRUE(plug.saveVxwpFile(quiet.c_str()));
  setParam(plug, kVolume, 7.0);

  const std::size_t total = static_cast<std::size_t>(kRate) * kSeconds;
  std::vector<float> out(total, 0.0f);
  std::atomic<std::size_t> written{0};
  std::atomic<std::uint64_t> audioAllocs{~0ull};
  std::thread audio([&] {
    std::vector<double> l(kBlock), r(kBlock);
    iplug::sample* outs[2] = {l.data(), r.data()};
    plug.ProcessMidiMsg(iplug::IMidiMsg(0, 0x90, 60, 100));
    plug.ProcessBlock(nullptr, outs, kBlock); // first block: prepare-time work is done
    const testsupport::AllocationScope scope;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t pos = 0; pos + kBlock <= total; pos += kBlock) {
      plug.ProcessBlock(nullptr, outs, kBlock);
      for (int i = 0; i < kBlock; ++i) out[pos + static_cast<std::size_t>(i)] = static_cast<float>(l[static_cast<std::size_t>(i)]);
      written.store(pos + kBlock, std::memory_order_release);
      std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<long long>((pos + kBlock) * 1e6 / kRate)));
    }
    audioAllocs.store(scope.count());
  });

  while (written.load(std::memory_order_acquire) < static_cast<std::size_t>(0.3 * kRate)) std::this_thread::yield();
  const std::size_t loadAt = written.load();
  const bool loaded = plug.loadVxwpFile(quiet.c_str());
  audio.join();
  ASSERT_TRUE(loaded) << plug.lastLoadError();
  EXPECT_EQ(audioAllocs.load(), 0u) << "the audio thread allocated during the load";
  ASSERT_TRUE(testsupport::allFinite(out));

  // The silent hold: at least the 35 ms minimum, found after the load began.
  std::size_t silentFrom = 0, silentLen = 0, run = 0;
  for (std::size_t i = loadAt; i < total; ++i) {
    run = out[i] == 0.0f ? run + 1 : 0;
    if (run > silentLen) {
      silentLen = run;
      silentFrom = i + 1 - run;
    }
  }
  ASSERT_GE(silentLen, static_cast<std::size_t>(0.035 * kRate)) << "no silent hold";
  const std::size_t fadeOut = static_cast<std::size_t>(0.012 * kRate);
  const std::size_t fadeIn = static_cast<std::size_t>(0.09 * kRate);
  ASSERT_GT(silentFrom, fadeOut + 4800);
  // No click into the silence: the fade-out's level falls steadily.
  const double before = testsupport::rms(out, silentFrom - fadeOut - 2400, silentFrom - fadeOut);
  const double fading = testsupport::rms(out, silentFrom - fadeOut / 2, silentFrom);
  EXPECT_GT(before, 1e-3);
  EXPECT_LT(fading, 0.5 * before);
  // After the fade-in the quieter preset plays.
  const std::size_t back = silentFrom + silentLen + fadeIn;
  ASSERT_LT(back + 4800, total);
  const double after = testsupport::rms(out, back, back + 4800);
  EXPECT_GT(after, 1e-4) << "the note plays on after the load";
  EXPECT_LT(after, 0.8 * before) << "the new preset's level";
}
