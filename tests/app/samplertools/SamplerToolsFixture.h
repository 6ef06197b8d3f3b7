#pragma once
// An instrument rendered offline with only its sampler sounding, and helpers
// to give it a single sample and wait for its background jobs.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "app/Corvalith.h"
#include "tests/support/SamplerDeskAccess.h"
#include "framework/plugin/IByteChunk.h"
#include "support/AllocCounter.h"
#include "support/OfflineRender.h"

namespace toolstest {

using Layer = vxnode::PolySamplerLayer;
constexpr double kRate = 48000.0;
constexpr int kSamplerOn = 292, kOsc1On = 1337, kOsc2On = 1338, kOsc3On = 1339;

// A percussive hit: noise decaying by 60 dB in about 30 ms.
inline void addClick(std::vector<float>& x, std::int64_t at, float amp = 0.8f) {
  std::uint32_t seed = 777u + static_cast<std::uint32_t>(at);
  for (int i = 0; i < 1500 && at + i < static_cast<std::int64_t>(x.size()); ++i) {
    seed = seed * 1664525u + 1013904223u;
    x[static_cast<std::size_t>(at + i)] += amp * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f) * std::exp(-i / 220.0f);
  }
}

// A ramp from 0 up: every frame tells where it came from.
inline std::vector<float> ramp(int frames, float scale = 1e-5f) {
  std::vector<float> v(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) v[static_cast<std::size_t>(i)] = scale * static_cast<float>(i);
  return v;
}

struct Rig {
  testsupport::OfflineRender render{kRate, 64};
  Corvalith& plug = render.plug();
  Layer& layer = plug.dsp().samplerLayer();

  Rig() {
    for (int p : {kOsc1On, kOsc2On, kOsc3On}) plug.GetParam(p)->Set(0.0);
    plug.GetParam(kSamplerOn)->Set(1.0);
  }

  // One sample over the whole keyboard, as a loose-file load leaves it.
  void loadSample(std::vector<float> left, std::vector<float> right = {}, double rate = kRate) {
    {
      auto& book = vxtest::samplerBook(plug);
      std::lock_guard<std::mutex> lock(book.nameMutex);
      book.sourceLeft = left;
      book.sourceRight = right;
      book.sourceRate = rate;
      book.sourcePath = "/tmp/sample.wav";
      book.instrumentPath.clear();
    }
    Layer::WriteLock write(layer);
    layer.clearZones();
    Layer::ZoneArgs a;
    a.rate = rate;
    const int i = layer.addZone(std::move(left), std::move(right), a);
    Layer::Zone z = *layer.zoneAt(i);
    z.switchSlot = -1;
    layer.setZone(i, z);
  }

  // Waits until no background job of the instrument runs.
  void waitForJobs() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((plug.loadersInFlight().load() > 0 || plug.sliceJobRunning()) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(plug.loadersInFlight().load(), 0) << "a job never finished";
  }

  // Cuts the loaded sample into four equal pieces and lets the idle hub
  // turn them into pad zones.
  void sliceIntoFourPads() {
    ASSERT_EQ(plug.startSliceJob(-4.0f, 50.0f), 1);
    waitForJobs();
    plug.OnIdle();
  }

  std::vector<Layer::Zone> zones() { return layer.cloneZones(); }
};

using Bytes = std::vector<std::uint8_t>;

// The instrument's whole state as the host keeps it, and back.
inline Bytes save(Corvalith& plug) {
  iplug::IByteChunk chunk;
  EXPECT_TRUE(plug.SerializeState(chunk));
  return Bytes(chunk.GetData(), chunk.GetData() + chunk.Size());
}

inline void restore(Rig& rig, const Bytes& bytes) {
  iplug::IByteChunk chunk;
  chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
  ASSERT_EQ(rig.plug.UnserializeState(chunk, 0), static_cast<int>(bytes.size()));
}

// Restores `bytes` and at once a newer state holding one 700-frame ramp, then
// waits for the loads: the newer restore must be what stands.
inline void restoreThenANewerOne(Rig& rig, const Bytes& bytes) {
  Rig single;
  single.loadSample(ramp(700));
  const Bytes other = save(single.plug);
  restore(rig, bytes);
  restore(rig, other);
  rig.waitForJobs();
}

} // namespace toolstest
