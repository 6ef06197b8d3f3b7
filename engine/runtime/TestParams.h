#pragma once
// The engine's live parameter block: plain numbers the audio code reads for
// the current patch. Written by the parameter dispatch and the mirroring.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vxnode {

class ModMatrix;
class OscTableBank;

struct TestParams {
  // A loaded noise sample shared between loaders and voices.
  struct NoiseSampleBuf {
    std::vector<float> left;
    std::vector<float> right;
    double sampleRate = 44100.0;
  };

  static constexpr int kNumOsc = 3;
  static constexpr int kUnisonLayoutSize = 16;

  struct OscBlock {
    float unisonSpread[3] = {0.0f, 0.0f, 0.0f};
    float customPosA[kUnisonLayoutSize] = {};
    float customPosB[kUnisonLayoutSize] = {};
    float customGain[kUnisonLayoutSize] = {};
    std::int32_t customLayout = 0;
  };

  // Process-wide: keep the solo state of the arpeggiators across instances.
  static inline bool sArpSoloKeep = false;

  TestParams();
  ~TestParams();
  TestParams(const TestParams&) = delete;
  TestParams& operator=(const TestParams&) = delete;

  // Writes the default custom unison layout of the three oscillators.
  void seedVoiceDefaults();

  // Group 1: oscillator blocks.
  OscBlock osc[kNumOsc];

  // Group 2: global voice settings.
  std::atomic<float> pitchBendUpSemis{2.0f};
  std::atomic<float> pitchBendDownSemis{2.0f};
  std::atomic<float> trackedNoteHz{0.0f};
  std::atomic<float> noteOnHz{0.0f};
  std::atomic<std::int32_t> polyphony{32};
  std::atomic<std::int32_t> noiseType{0};
  std::atomic<std::int32_t> voiceMode{0};    // 0 Poly, 1 Mono, 2 Legato
  std::atomic<std::int32_t> notePriority{2}; // "Newest"
  std::atomic<std::int32_t> voiceOverride{1}; // "Steal"
  std::atomic<std::int32_t> oscVoiceMode[kNumOsc] = {0, 0, 0};
  std::atomic<std::int32_t> samplerOn{0};
  std::atomic<float> masterTuneCents{0.0f};
  std::atomic<std::int32_t> octaveShift{0};

  // Group 5: noise sample.
  std::shared_ptr<NoiseSampleBuf> noiseSample;
  std::atomic<std::int32_t> noiseSampleChange{0};
  std::vector<std::shared_ptr<NoiseSampleBuf>> retiredNoiseSamples;
  std::mutex noiseSampleMutex;

  // Group 7: engine references, set by the engine constructor.
  ModMatrix* modMatrix = nullptr;
  OscTableBank* oscTableBank = nullptr;

  // Group 10: global engine settings.
  std::atomic<std::int32_t> oscOversample{1};
  std::atomic<std::int32_t> midiOutOn{0};
};

} // namespace vxnode
