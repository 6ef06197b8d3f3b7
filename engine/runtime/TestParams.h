#pragma once
// The engine's live parameter block: plain numbers the audio code reads for
// the current patch. Written by the parameter dispatch and the mirroring.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/voice/VoicePatch.h"

namespace vxnode {

class ModMatrix;
class OscTableBank;

struct TestParams {
  // A loaded noise sample shared between loaders and voices: the channels at
  // the file's own rate and four half-rate levels made with a fixed
  // half-band filter. Built privately by a loader, then published as a
  // shared pointer to const and never changed (engine/osc/NoiseSample.cpp).
  struct NoiseSampleBuf {
    static constexpr int kMipLevels = 4;
    static constexpr int kMinLevelForNext = 128;
    static constexpr double kDefaultRate = 48000.0;

    std::vector<float> left;
    std::vector<float> right; // empty for mono and when equal to left
    double fileRate = kDefaultRate;
    std::string path;
    std::vector<float> mipLeft[kMipLevels];
    std::vector<float> mipRight[kMipLevels];

    // Takes l by move; takes r by move only when it is kept (same length as
    // l and different content), else leaves it with the caller.
    void setChannels(std::vector<float>& l, std::vector<float>& r);
    // Rebuilds the four levels of each channel.
    void buildMips();
  };

  static constexpr int kNumOsc = 3;
  static constexpr int kUnisonLayoutSize = 16;

  struct OscBlock {
    // Tuning the note path reads (mirrored every sub-block): level, the
    // semitone setting, the extra semitone offset, fine tuning in cents and
    // key tracking.
    std::atomic<float> level{0.0f};
    std::atomic<float> semi{0.0f};
    std::atomic<float> pitch12{0.0f};
    std::atomic<float> fineCents{0.0f};
    std::atomic<float> keyTrack{1.0f};
    float unisonSpread[3] = {0.0f, 0.0f, 0.0f};
    float customPosA[kUnisonLayoutSize] = {};
    float customPosB[kUnisonLayoutSize] = {};
    float customGain[kUnisonLayoutSize] = {};
    std::int32_t customLayout = 0;
  };

  // Process-wide: keep the solo state of the arpeggiators across instances.
  static inline bool sArpSoloKeep = false;

  // Arpeggiator pattern model: two arpeggiators, each with a live pattern
  // and fifteen bank patterns of 128 steps, a chain and eight songs.
  static constexpr int kArpSteps = 128;
  static constexpr int kArpModLanes = 4;
  static constexpr int kArpBankPatterns = 15;
  static constexpr int kArpPatterns = 16; // the live pattern and the bank
  static constexpr int kArpSongs = 8;
  static constexpr int kArpSongEntries = 32;
  static constexpr int kArpRangedLanes = 9;
  static constexpr int kArpTransportWords = 8;
  static constexpr int kArpDefaultLength = 16;
  static constexpr int kArpDegreeCycle = 8;

  // The lanes every pattern starts with, in their stored order.
  struct ArpStepLanes {
    std::int32_t length;
    std::uint8_t on[kArpSteps];
    std::int32_t degree[kArpSteps];
    float level[kArpSteps];
    std::uint8_t tie[kArpSteps];
    std::int32_t ratchet[kArpSteps];
    std::int32_t pitch[kArpSteps];
    std::int32_t gate[kArpSteps];
    std::int32_t chance[kArpSteps];
    std::int32_t chord[kArpSteps];
    std::uint8_t accent[kArpSteps];
    std::int32_t octave[kArpSteps];
  };
  // The live pattern ends with the delay lane, the arp's play position and
  // the MOD lanes; a bank pattern has the MOD lanes before its delay lane.
  struct ArpLivePattern : ArpStepLanes {
    std::int32_t delay[kArpSteps];
    std::int32_t playStep;
    float mod[kArpModLanes][kArpSteps];
  };
  struct ArpBankPattern : ArpStepLanes {
    float mod[kArpModLanes][kArpSteps];
    std::int32_t delay[kArpSteps];
  };
  struct ArpSong {
    std::int32_t len;
    std::int32_t entries[kArpSongEntries];
  };
  struct ArpLaneRange {
    std::uint8_t loStart, loEnd, hiStart, hiEnd;
  };
  struct ArpBankState {
    ArpBankPattern slots[kArpBankPatterns];
    std::int32_t selPattern;
    std::int32_t chain[kArpPatterns];
    std::int32_t chainLen;
    std::int32_t muteMask;
    std::int32_t playPattern;
    ArpSong songs[kArpSongs];
    std::int32_t selSong;
    std::int32_t playEntry;
    std::int32_t xport[kArpTransportWords];
    std::int32_t solo;
    std::int32_t transpose[kArpPatterns];
    std::int32_t keySwitch[kArpPatterns];
    ArpLaneRange laneRange[kArpPatterns][kArpRangedLanes];
    std::int32_t keySwitchArm;
    std::int32_t moveNotice;
  };

  // Resets bank patterns 1..15 of an arpeggiator (any non-zero value means
  // arp 2) and its chain, songs and sequencing state; the live pattern stays.
  void arpBankReset(int arp);

  TestParams();
  ~TestParams();
  TestParams(const TestParams&) = delete;
  TestParams& operator=(const TestParams&) = delete;

  // Writes the default custom unison layout of the three oscillators.
  void seedVoiceDefaults();

  // oscillator blocks.
  OscBlock osc[kNumOsc];

  // global voice settings.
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
  // Global tuning in cents ("Octave" x 1200 plus the modulated "Master
  // Tune") and the modulated "Master Tune" alone.
  std::atomic<float> globalTuneCents{0.0f};
  std::atomic<float> masterTuneCents{0.0f};
  // Voice output mixing: the drone level ("Chakra Vol"), the drone follow
  // gain and the stereo width ("Stereo Unison" with its modulation).
  std::atomic<float> chakraVol{0.0f};
  std::atomic<float> droneFollowGain{1.0f};
  std::atomic<float> stereoWidth{1.0f};

  // noise sample.
  std::shared_ptr<NoiseSampleBuf> noiseSample;
  std::atomic<std::int32_t> noiseSampleChange{0};
  std::vector<std::shared_ptr<NoiseSampleBuf>> retiredNoiseSamples;
  std::mutex noiseSampleMutex;

  // engine references, set by the engine constructor.
  ModMatrix* modMatrix = nullptr;
  OscTableBank* oscTableBank = nullptr;

  // arpeggiator pattern model.
  ArpLivePattern arpLive[2];
  float arpModOut[2 * kArpModLanes];
  ArpBankState arpBank[2];

  // What the voices read at note-on and per block.
  VoicePatch voice;

  // global engine settings.
  std::atomic<std::int32_t> oscOversample{1};
  std::atomic<std::int32_t> midiOutOn{0};

  // Effect routing, written by the mirroring: per voice-side source (OSC1,
  // OSC2, OSC3, mini sampler) and slot id, nonzero = routed; per slot id the
  // master sends; nonzero switches every slot of the sampler chain off.
  static constexpr int kFxSources = 4;
  static constexpr int kFxSlots = 19;
  std::int32_t fxSrcEnable[kFxSources][kFxSlots] = {};
  std::uint8_t fxMasterEnable[kFxSlots] = {};
  std::int32_t samplerFxBypass = 0;
};

} // namespace vxnode
