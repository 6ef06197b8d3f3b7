#pragma once
// A prepared sampler layer and generated sample data for the sampler tests.
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/sampler/PolySamplerLayer.h"
#include "support/Measure.h"
#include "support/StreamWait.h"

namespace samplertest {

using testsupport::peak;
using testsupport::rms;

using Layer = vxnode::PolySamplerLayer;

inline std::vector<float> sine(int frames, double hz, double rate, float amp = 0.5f) {
  std::vector<float> v(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i)
    v[static_cast<std::size_t>(i)] = amp * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / rate));
  return v;
}

inline std::vector<float> constant(int frames, float value) { return std::vector<float>(static_cast<std::size_t>(frames), value); }

// A layer at the given rate, switched on, playing zones as they are (no
// envelope of its own beyond the instant layer envelope).
inline void prepare(Layer& s, double rate = 48000.0) {
  s.prepare(rate);
  s.enabled = 1;
  s.followAttackMs = 0.5f;
  s.followDecayMs = 0.5f;
  s.followSustain = 1.0f;
  s.followReleaseMs = 0.5f;
}

// A zone over keys lo..hi of one second of a 1 kHz sine at a quarter of full
// scale, with its root at `root`.
inline int addKeyZone(Layer& s, int lo, int hi, float velLo = 0.0f, float velHi = 1.0f, int group = 0,
                      int root = 60) {
  Layer::ZoneArgs a;
  a.rate = 48000.0;
  a.keyLo = lo;
  a.keyHi = hi;
  a.velLo = velLo;
  a.velHi = velHi;
  a.group = group;
  a.root = root;
  static const std::vector<float> tone = sine(48000, 1000.0, 48000.0, 0.25f);
  return s.addZone(tone, {}, a);
}

// A note-on as the engine makes it: with the busy byte held.
inline void noteOn(Layer& s, int key, float velocity = 0.8f, int channel = 1) {
  s.busy.store(1);
  s.noteOnLocked_(key, velocity, channel, true);
  s.busy.store(0);
}

// Zones of the lanes sounding now, in lane order.
inline std::vector<int> soundingZones(const Layer& s) {
  std::vector<int> z;
  for (int i = 0; i < Layer::kLanes; ++i)
    if (s.laneZone(i) >= 0 && s.laneStage(i) != 6) z.push_back(s.laneZone(i));
  return z;
}

inline void renderFrames(Layer& s, int frames, std::vector<float>* outL = nullptr, std::vector<float>* outR = nullptr) {
  std::vector<float> l(64), r(64);
  for (int done = 0; done < frames; done += 64) {
    const int n = std::min(64, frames - done);
    testsupport::waitForStreams(s);
    std::fill(l.begin(), l.end(), 0.0f);
    std::fill(r.begin(), r.end(), 0.0f);
    s.render(l.data(), r.data(), n);
    if (outL) outL->insert(outL->end(), l.begin(), l.begin() + n);
    if (outR) outR->insert(outR->end(), r.begin(), r.begin() + n);
  }
}

} // namespace samplertest
