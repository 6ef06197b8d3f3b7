#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/runtime/DspCoreRuntime.h"
#include "engine/core/FpuMode.h"
#include "engine/voice/PolyVoiceCore.h"

using vxnode::DspCoreRuntime;

namespace {
constexpr int kFrames = 64;
constexpr int kLanes = 8;

// Mixes a constant lane (group 0 left l, right r) into the buses long enough
// for the voice's gain and width glides to settle; returns the last frame.
std::pair<float, float> settledMix(float width, float l, float r) {
  auto dsp = std::make_unique<DspCoreRuntime>();
  dsp->prepare(48000.0, 8192);
  dsp->params().stereoWidth.store(width);
  vxnode::AudioThreadScope audio;
  dsp->noteOn(60, 0.8f, 1);
  vxnode::PolyTestVoice* voice = nullptr;
  for (int i = 0; i < dsp->voices().voiceCount() && !voice; ++i)
    if (dsp->voices().voice(i).sounding()) voice = &dsp->voices().voice(i);
  EXPECT_NE(voice, nullptr);
  if (!voice) return {0.0f, 0.0f};
  std::vector<float> lanes(8 * kLanes * kFrames, 0.0f);
  std::vector<float> buses(8 * kFrames, 0.0f);
  const float* lanePtr[8];
  float* busPtr[8];
  for (int b = 0; b < 8; ++b) {
    lanePtr[b] = lanes.data() + b * kLanes * kFrames;
    busPtr[b] = buses.data() + b * kFrames;
  }
  for (int w = 0; w < kFrames; ++w) {
    lanes[static_cast<std::size_t>(w * kLanes + voice->lane())] = l;
    lanes[static_cast<std::size_t>(kLanes * kFrames + w * kLanes + voice->lane())] = r;
  }
  for (int chunk = 0; chunk < 200; ++chunk) {
    std::fill(buses.begin(), buses.end(), 0.0f);
    voice->postCoreRenderPerOsc(lanePtr, busPtr, kFrames);
  }
  return {busPtr[0][kFrames - 1], busPtr[1][kFrames - 1]};
}

// An engine with `notes` voices started, mixing at `width`.
std::unique_ptr<DspCoreRuntime> engineWithNotes(int notes, float width) {
  auto d = std::make_unique<DspCoreRuntime>();
  d->prepare(48000.0, 8192);
  d->params().stereoWidth.store(width);
  for (int k = 0; k < notes; ++k) d->noteOn(48 + 3 * k, 0.5f + 0.05f * static_cast<float>(k), 1);
  return d;
}

// Eight lane buffers of noise in -1..1.
std::vector<float> noiseLanes(std::uint32_t seed) {
  std::vector<float> lanes(8 * kLanes * kFrames);
  for (float& s : lanes) {
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<float>(seed >> 8) * 0x1p-23f - 1.0f;
  }
  return lanes;
}
} // namespace

TEST(VoiceOutputMixing, StereoWidthScalesTheSideSignal) {
  struct Case {
    float width, left, right;
  };
  // l = 1, r = 0.5 at gain 0.7: mid 0.525, side 0.175 x width.
  for (Case c : {Case{1.0f, 0.7f, 0.35f}, Case{0.0f, 0.525f, 0.525f}, Case{2.0f, 0.875f, 0.175f},
                 Case{-1.0f, 0.525f, 0.525f}, Case{5.0f, 0.875f, 0.175f}}) {
    SCOPED_TRACE(c.width);
    const auto [left, right] = settledMix(c.width, 1.0f, 0.5f);
    EXPECT_NEAR(left, c.left, 1e-5f);
    EXPECT_NEAR(right, c.right, 1e-5f);
  }
}

// A core's voices mixed together give the buses, bit for bit, that each
// voice's own mix gives in lane order: full and partial cores, whole and
// ragged chunks, while the gains glide in and once they have settled.
TEST(VoiceOutputMixing, ACoresVoicesMixedTogetherSumAsEachAloneInLaneOrder) {
  struct Case {
    int notes, frames;
  };
  for (Case c : {Case{8, 64}, Case{8, 61}, Case{7, 64}, Case{4, 64}, Case{3, 40}, Case{1, 64}}) {
    SCOPED_TRACE(testing::Message() << c.notes << " notes, " << c.frames << " frames");
    vxnode::AudioThreadScope audio;
    std::unique_ptr<DspCoreRuntime> dsp[2];
    for (auto& d : dsp) d = engineWithNotes(c.notes, 1.0f);
    const std::vector<float> lanes = noiseLanes(12345u);
    const float* lanePtr[8];
    for (int b = 0; b < 8; ++b) lanePtr[b] = lanes.data() + b * kLanes * kFrames;
    std::vector<float> buses[2];
    for (int chunk = 0; chunk < 120; ++chunk) {
      for (int d = 0; d < 2; ++d) {
        buses[d].assign(8 * kFrames, 0.25f);
        float* busPtr[8];
        for (int b = 0; b < 8; ++b) busPtr[b] = buses[d].data() + b * kFrames;
        vxnode::PolyTestVoice* voices[kLanes];
        for (int v = 0; v < kLanes; ++v) voices[v] = &dsp[d]->voices().voice(v);
        if (d == 0)
          vxnode::PolyTestVoice::mixCoreLanes(voices, kLanes, lanePtr, busPtr, c.frames);
        else
          for (vxnode::PolyTestVoice* v : voices) v->postCoreRenderPerOsc(lanePtr, busPtr, c.frames);
      }
      ASSERT_EQ(std::memcmp(buses[0].data(), buses[1].data(), buses[0].size() * sizeof(float)), 0) << "chunk " << chunk;
    }
    int sounding = 0;
    for (int v = 0; v < kLanes; ++v) sounding += dsp[0]->voices().voice(v).sounding() ? 1 : 0;
    EXPECT_EQ(sounding, c.notes);
  }
}

// A lane buffer its core left unwritten (null) mixes as a buffer of +0: the
// same bus bits and voice states as the stored zeros, also where a bus holds
// -0, which adding a +0 turns into +0. Eight voices, a few, one; whole and
// ragged chunks; unity width and the per-voice path off it; no voice, which
// adds nothing.
TEST(VoiceOutputMixing, AnUnwrittenLaneBufferMixesAsOneHoldingPlusZero) {
  struct Case {
    int notes, frames;
    float width;
    unsigned unwritten;
  };
  for (Case c : {Case{8, 64, 1.0f, 0xFCu}, Case{8, 61, 1.0f, 0x3Fu}, Case{5, 64, 1.0f, 0xF3u},
                 Case{2, 64, 1.0f, 0xFFu}, Case{1, 45, 1.0f, 0x0Cu}, Case{8, 64, 0.5f, 0xFCu},
                 Case{3, 61, 1.5f, 0x33u}, Case{0, 64, 1.0f, 0xFFu}}) {
    SCOPED_TRACE(testing::Message() << c.notes << " notes, " << c.frames << " frames, width " << c.width
                                    << ", unwritten " << c.unwritten);
    vxnode::AudioThreadScope audio;
    std::unique_ptr<DspCoreRuntime> dsp[2];
    for (auto& d : dsp) d = engineWithNotes(c.notes, c.width);
    std::vector<float> lanes = noiseLanes(777u);
    const float* stored[8];
    const float* skipped[8];
    for (int b = 0; b < 8; ++b) {
      float* at = lanes.data() + b * kLanes * kFrames;
      if ((c.unwritten >> b & 1u) != 0) std::fill(at, at + kLanes * kFrames, 0.0f);
      stored[b] = at;
      skipped[b] = (c.unwritten >> b & 1u) != 0 ? nullptr : at;
    }
    // Every sign of zero on the buses, and values a zero leaves as they are.
    const float busValues[] = {0.0f, -0.0f, 0.25f, -1e-30f, -0.0f, 3.0f, 0.0f, -0.0f};
    std::vector<float> buses[2];
    for (int chunk = 0; chunk < 60; ++chunk) {
      for (int d = 0; d < 2; ++d) {
        buses[d].resize(8 * kFrames);
        for (std::size_t i = 0; i < buses[d].size(); ++i) buses[d][i] = busValues[(i + i / 7) % 8];
        float* busPtr[8];
        for (int b = 0; b < 8; ++b) busPtr[b] = buses[d].data() + b * kFrames;
        vxnode::PolyTestVoice* voices[kLanes];
        for (int v = 0; v < kLanes; ++v) voices[v] = &dsp[d]->voices().voice(v);
        vxnode::PolyTestVoice::mixCoreLanes(voices, kLanes, d == 0 ? skipped : stored, busPtr, c.frames);
      }
      ASSERT_EQ(std::memcmp(buses[0].data(), buses[1].data(), buses[0].size() * sizeof(float)), 0) << "chunk " << chunk;
      for (int v = 0; v < kLanes; ++v)
        ASSERT_EQ(dsp[0]->voices().voice(v).phase, dsp[1]->voices().voice(v).phase) << "voice " << v;
    }
  }
}
