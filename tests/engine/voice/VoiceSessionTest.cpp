// The voice pool inside the engine: note floods through the event ring, and
// a whole playing session on the audio thread without allocation.
#include <gtest/gtest.h>

#include <vector>

#include "engine/runtime/DspCoreRuntime.h"
#include "engine/core/FpuMode.h"
#include "support/AllocCounter.h"

using vxnode::DspCoreRuntime;
using vxnode::Voice;

namespace {

int heldVoices(const DspCoreRuntime& dsp) {
  int n = 0;
  for (int i = 0; i < dsp.voices().voiceCount(); ++i) {
    const auto& v = dsp.voices().voice(i);
    n += (v.phase == Voice::Attack || v.phase == Voice::Held) ? 1 : 0;
  }
  return n;
}

void render(DspCoreRuntime& dsp, std::vector<float>& l, std::vector<float>& r) {
  vxnode::AudioThreadScope audio;
  dsp.renderReplace(l.data(), r.data(), static_cast<int>(l.size()));
}

} // namespace

TEST(VoiceSession, TwoHundredNotesInOneBlockKeepThePolyphonyAndEveryNoteOff) {
  DspCoreRuntime dsp;
  dsp.prepare(48000.0, 64);
  std::vector<float> l(64), r(64);
  // Queued from a thread that is not the audio thread: all of them reach
  // the next block.
  for (int k = 0; k < 200; ++k) dsp.noteOn(k % 128, 0.8f, 1 + k % 3);
  render(dsp, l, r);
  EXPECT_EQ(heldVoices(dsp), dsp.voices().polyphony());
  for (int k = 0; k < 200; ++k) dsp.noteOff(k % 128, 1 + k % 3);
  render(dsp, l, r);
  EXPECT_EQ(heldVoices(dsp), 0);
  EXPECT_TRUE(dsp.eventRingEmpty());
}

TEST(VoiceSession, PlayingStealingSwitchingModesPedalsAndPanicNeverAllocate) {
  DspCoreRuntime dsp;
  dsp.prepare(48000.0, 64);
  std::vector<float> l(64), r(64);
  render(dsp, l, r);
  vxnode::AudioThreadScope audio;
  testsupport::AllocationScope allocations;
  for (int round = 0; round < 3; ++round) {
    dsp.setSustainPedal(true, DspCoreRuntime::kTargetSynth);
    for (int k = 0; k < 48; ++k) dsp.noteOn(36 + k, 0.7f, 1 + k % 4); // beyond the polyphony: steals
    dsp.setSostenutoPedal(true, DspCoreRuntime::kTargetSynth);
    for (int k = 0; k < 48; ++k) dsp.noteOff(36 + k, 1 + k % 4, 0.5f);
    dsp.renderReplace(l.data(), r.data(), 64);
    dsp.params().voiceMode.store(1 + round % 2); // Mono, then Legato
    dsp.renderReplace(l.data(), r.data(), 64);
    for (int k = 0; k < 8; ++k) dsp.noteOn(60 + k, 0.7f, 1);
    dsp.setSustainPedal(false, DspCoreRuntime::kTargetSynth);
    dsp.setSostenutoPedal(false, DspCoreRuntime::kTargetSynth);
    for (int k = 0; k < 8; ++k) dsp.noteOff(60 + k, 1, 0.5f);
    dsp.params().voiceMode.store(0);
    dsp.params().oscVoiceMode[0].store(2); // the legato layer
    dsp.renderReplace(l.data(), r.data(), 64);
    for (int k = 0; k < 8; ++k) dsp.noteOn(60 + k, 0.7f, 1);
    dsp.panic();
    dsp.params().oscVoiceMode[0].store(0);
    dsp.renderReplace(l.data(), r.data(), 64);
  }
  EXPECT_EQ(allocations.count(), 0u);
  EXPECT_EQ(heldVoices(dsp), 0);
}
