// The oscillator building blocks run on the audio thread or a render worker:
// once prepared they must not allocate.
#include "engine/osc/GrainVoice.h"
#include "engine/osc/OscEq3Poly.h"
#include "engine/osc/OscTableBank.h"
#include "engine/osc/WaveWarp.h"

#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

TEST(OscRealtime, RenderPathsAllocateNothing) {
  std::vector<float> samples(4800);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = std::sin(0.02f * static_cast<float>(i));
  vxnode::SampleView view;
  view.levelData[0] = samples.data();
  view.levelLength[0] = static_cast<int>(samples.size());
  view.levelCount = 1;
  view.sourceLength = static_cast<int>(samples.size());

  // GrainVoice and the bank live on the heap, so they are created here, along with the prepare
  // calls, before counting starts.
  auto grains = std::make_unique<vxnode::GrainVoice>();
  grains->source = &view;
  grains->density = 500.0f;
  grains->jitter = 0.3f;
  grains->prepare(48000.0);
  grains->primeNote(64, 0.0f);

  vxnode::OscEq3Poly eq;
  eq.prepare(48000.0);
  vxnode::WaveWarp warp;
  warp.stage[0] = {vxnode::WaveWarp::kSync, 0.4f};
  warp.stage[1] = {vxnode::WaveWarp::kFormant, 0.6f};
  warp.version = 1;
  auto bank = std::make_unique<vxnode::OscTableBank>();
  int held = -1;

  // Counting starts here, so anything that may allocate has to stay above this line.
  testsupport::AllocationScope scope;
  float l, r, sink = 0.0f;
  for (int block = 0; block < 40; ++block) {
    // The lane cycles through 0 to 7 while the low frequency moves from 200 to 239, so each call
    // brings new settings.
    eq.setLane(block & 7, 3.0f, -2.0f, 1.0f, 200.0f + block, 4000.0f);
    grains->specBegin(64);
    for (int i = 0; i < 64; ++i) {
      // Samples made ahead by specBegin are used while they last; otherwise tick renders one at a
      // time, and either route falls under the count.
      if (grains->specValid && grains->specRead < grains->specLen) {
        sink += grains->specLeft[grains->specRead++];
      } else {
        grains->tick(l, r);
        sink += l;
      }
      vxsimd::F8 left(sink * 1e-3f), right(0.1f);
      eq.process(left, right);
      float ph[3], bl[3], gn[3], gain;
      int n;
      // The phase runs from 0 to 63/64, never reaching 1.
      sink += warp.warpSeams(static_cast<float>(i) / 64.0f, 1.0f, ph, bl, n, gn, &gain) + left[0];
    }
    grains->specRead = 32; // a block cut short
    grains->specEnd();
    bank->publishBound(block % 3, block & 1 ? &bank->slots[block % 3][1] : nullptr, held);
  }
  EXPECT_EQ(scope.count(), 0u);
  // A NaN or infinity added to sink can never become finite again, so one check at the end covers
  // every block.
  EXPECT_TRUE(std::isfinite(sink));
}

} // namespace
