#pragma once
// The engine's effect stage: the six chains, the effect parameter block the
// mirroring writes, the reverbs' custom response, and what the render keeps
// between blocks to route the sources into the chains (silence gating, bind
// and unbind fades, shared-chain hand-over, latency alignment). The engine
// hands it the source buses and the routing of a sub-block; the master
// output around the master chain and the two filter cascades it resets are
// the engine's, lent at construction.
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/cascade/SamplerFilterCascade.h"
#include "engine/core/FxParams.h"
#include "engine/fx/FxChain.h"
#include "engine/runtime/MasterOutput.h"
#include "engine/sampler/PreviewPlayer.h"
#include "engine/timefx/ImpulseResponseStore.h"

namespace vxnode {

class FxStage {
public:
  // Chain ids.
  static constexpr int kChainOsc1 = 0;
  static constexpr int kChainOsc2 = 1;
  static constexpr int kChainOsc3 = 2;
  static constexpr int kChainMini = 3;
  static constexpr int kChainSampler = 4;
  static constexpr int kChainMaster = 5;
  static constexpr int kNumChains = 6;
  // The voice-side sources (OSC1-3, MINI), and with the sampler the rows
  // that fade into and out of their chains.
  static constexpr int kNumSourceRows = 4;
  static constexpr int kNumBindRows = 5;
  static constexpr int kAlignRingFrames = 8192;
  static constexpr int kMinBindRing = 2048;

  // The delay that lines one parallel path up with the others; a change of
  // delay crossfades over 5 ms.
  struct AlignRing {
    std::vector<float> bufL;
    std::vector<float> bufR;
    int cap = 0;
    int writePos = 0;
    int filled = 0;
    int curDelay = 0;
    int reqDelay = 0;
    int oldDelay = 0;
    float fade = 0.0f;
    float fadeStep = 1.0f / 240.0f;
  };

  // The slots each source, the sampler and the master chain are sent to.
  struct Routing {
    std::array<std::uint32_t, kNumSourceRows> source{};
    std::uint32_t sampler = 0;
    std::uint32_t master = 0;
  };

  // One sub-block as the render hands it over: the source buses (changed in
  // place), the routing, and what the chains are told about the block.
  struct Block {
    std::array<float*, kNumSourceRows> srcL{};
    std::array<float*, kNumSourceRows> srcR{};
    float* samplerL = nullptr;
    float* samplerR = nullptr;
    // From this frame on the sampler bus holds only its layer's blockers'
    // settling answer to a stop.
    int samplerDcSettleFrom = 1 << 30;
    Routing routing;
    // The mini sampler plays its sample: its cascade is fed by the render.
    bool miniPlaysSample = false;
    // The sampler's effects switched off as a whole.
    bool samplerFxBypass = false;
    // The arpeggiator plays only what is routed to it and mutes the rest,
    // the sampler layer among them.
    bool samplerMuted = false;
    std::uint64_t sampleClock = 0;
    std::int64_t onsetAnchor = 0;
    bool metering = false;
    // The preview player, added ahead of the master section at the host's rate.
    PreviewPlayer* preview = nullptr;
    double hostRate = 0.0;
    // The master pan and width the global modulation asks for.
    MasterOutput::ImageMod image;
  };

  // What the latency prediction reads of the parameters, so the host can
  // learn a new latency before the chains have been set up for it.
  enum PdcFx { kPdcEq, kPdcDist, kPdcComp, kPdcFilter, kNumPdcFx };
  // Routes: OSC1, OSC2, OSC3, MINI, SMP, master.
  static constexpr int kPdcSmp = 4;
  static constexpr int kPdcMaster = 5;
  static constexpr int kNumPdcRoutes = 6;
  struct PdcInputs {
    float limMix = 0.0f;
    float limLookaheadMs = 0.0f;
    float compAmount = 0.0f;
    float compLookaheadMs = 0.0f;
    int eqPhase = 0;
    float distMix = 0.0f;
    int distOversample = 0;
    float fltFxDrive = 0.0f;
    float fltFxMix = 0.0f;
    std::array<std::array<std::uint8_t, kNumPdcFx>, kNumPdcRoutes> routing{};
  };

  FxStage(MasterOutput& output, SamplerFilterCascade& samplerCascade, SamplerFilterCascade& miniCascade);
  FxStage(const FxStage&) = delete;
  FxStage& operator=(const FxStage&) = delete;

  // Sizes the chains and every buffer the stage uses for a rate and a
  // maximum block, so that rendering never allocates. UI thread, no render.
  void prepare(double sampleRate, int maxBlock);

  FxChain& chain(int id);
  const FxChain& chain(int id) const { return const_cast<FxStage*>(this)->chain(id); }
  // The effect parameter block every chain reads; written by the mirroring.
  FxParams& params() { return params_; }
  const FxParams& params() const { return params_; }
  // Publishes a slot order on all six chains. UI and loader threads.
  void setOrderAll(const int* ids, int count);

  // ---- render (audio thread) -------------------------------------------------
  // Mixes the routed sources through their chains into out (which holds
  // the block so far), then runs the master section.
  void render(const Block& block, float* outL, float* outR, int n);
  // Silences a non-finite output and resets every chain and cascade; true
  // when the block and the DC blocker are below the silence floor.
  bool finish(float* outL, float* outR, int n);
  // Every chain, gate and alignment back to silence, as after a panic.
  void silence();
  // The chains follow their latency settings and the clock while the engine
  // idles, and the chains that slept in the last render keep their effects'
  // clocks moving by the n idle frames, as a render would while they sleep.
  void idleTick(std::uint64_t sampleClock, int n);
  void setTrackedFreqHz(float hz);

  // ---- what the engine reports ---------------------------------------------------
  // Latency of the routed paths as the chains are set now: the slowest
  // source path (the sampler's included) plus the master chain.
  int latencySamples(const Routing& routing) const;
  // The latency the chains will have once they follow `in`. Any thread.
  int predictLatencySamples(const PdcInputs& in) const;
  bool allAsleep() const;
  // Largest compressor gain reduction of the six chains (UI thread, racy by design).
  float compressorGrDbMax() const;
  std::uint64_t fastPathCount() const { return fastPathCount_; }
  int bindProgress(int row) const { return bindProgress_[static_cast<std::size_t>(row)]; }
  // The chain a voice-side source runs through now (tests).
  const FxChain* sourceChainForTest(int source) const { return chainTable_[source]; }

  // ---- the reverbs' custom impulse response (any non-audio thread) -----------
  std::uint64_t newReverbIrRequest() { return irStore_.newRequest(); }
  bool installReverbIr(std::uint64_t request, const float* left, const float* right, std::int64_t frames, double rate);
  void clearReverbIr();
  bool hasReverbIr() const { return irStore_.hasResponse(); }
  bool reverbIrCopy(std::vector<float>& left, std::vector<float>& right, double& rate) const {
    return irStore_.copy(left, right, rate);
  }

private:
  // Runs a chain under the silence gate; false when it slept this block.
  // inPeak: the block's peak when the caller has it, else negative.
  bool processGated_(FxChain& chain, int idx, float* left, float* right, int n, float inPeak = -1.0f);
  void bindFadeTick_(FxChain& chain, int row, float* left, float* right, int n);
  void unbindFadeTick_(FxChain& chain, int row, float* left, float* right, int n);
  void unbindBridgeTick_(int row, float* left, float* right, int n);
  void alignDelay_(AlignRing& ring, float* left, float* right, int n, int delay);
  void feedFastPathHistory_(const Block& block, int n);
  // The master DC blocker follows the sampler layer's blockers once they
  // settle, over the sampler bus as it was mixed.
  void leadMasterDcBlocker_(const Block& block, int n);
  void masterSection_(float* outL, float* outR, int n, bool fastPath, const MasterOutput::ImageMod& image);
  void switchSlots_(FxChain& chain, std::uint32_t onMask, std::uint32_t keepMask);
  void writeDryHistory_(int row, const float* left, const float* right, int n);
  // Copies the block as dry, delayed by the chain's latency, then runs the chain.
  void processWithAlignedDry_(FxChain& chain, int row, float* left, float* right, int n);
  // Zeroes the part of a row's dry-history ring in use and rewinds it.
  void clearBindRing_(int row);
  // Chain hand-over between sources whose sharing changed.
  void handOverChains_(const int* owner, const int* prevOwner, const std::uint32_t* masks);
  void clearRenderState_();
  std::array<timefx::Reverb*, 6> irTargets_();

  MasterOutput& output_;
  SamplerFilterCascade& samplerCascade_;
  SamplerFilterCascade& miniCascade_;
  double sampleRate_ = 44100.0;
  int maxBlock_ = 512;

  FxParams params_;
  FxChain masterChain_{kChainMaster};
  FxChain miniChain_{kChainMini};
  FxChain samplerChain_{kChainSampler};
  FxChain oscChains_[3] = {FxChain{kChainOsc1}, FxChain{kChainOsc2}, FxChain{kChainOsc3}};
  timefx::ImpulseResponseStore irStore_;
  // The chain each voice-side source runs through; sources swap chains when
  // their sharing changes.
  FxChain* chainTable_[kNumSourceRows] = {&oscChains_[0], &oscChains_[1], &oscChains_[2], &miniChain_};

  // Silence gate and stuck-tail watch per chain.
  std::uint64_t blockCount_ = 0;
  std::uint64_t fastPathCount_ = 0;
  std::array<std::int64_t, kNumChains> silentRun_{};
  std::array<std::uint8_t, kNumChains> inputActive_{};
  std::array<std::uint64_t, kNumChains> visitedBlock_{};
  std::array<std::uint64_t, kNumChains> awakeBlock_{};
  std::array<std::uint64_t, kNumChains> heldBlock_{};
  std::array<std::int64_t, kNumChains> windowCount_{};
  std::array<float, kNumChains> prevWindowPeak_{-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
  std::array<float, kNumChains> windowPeak_{};
  std::array<int, kNumChains> killLeft_{};
  std::array<int, kNumChains> killLen_{};

  // Bind and unbind fades with their dry histories and latency bridges.
  std::array<int, kNumBindRows> bindProgress_{};
  std::array<std::uint8_t, kNumBindRows> bindFading_{};
  std::array<float, kNumBindRows> bridgeGain_{};
  std::array<int, kNumBindRows> bridgeDelay_{};
  std::array<std::vector<float>, kNumBindRows> bindRingL_;
  std::array<std::vector<float>, kNumBindRows> bindRingR_;
  std::array<int, kNumBindRows> bindRingPos_{};
  std::array<int, kNumBindRows> bindRingCap_{};
  std::vector<float> dryL_, dryR_;
  std::array<AlignRing, kNumBindRows> alignRings_{};

  // Sharing: each source's owner and send mask in the last block.
  std::array<std::atomic<int>, kNumSourceRows> prevOwner_{};
  std::array<std::uint32_t, kNumSourceRows> prevMask_{};
  // Join and leave crossfades of the voice-side sources: samples left, the
  // source a leave crosses into, and the part of a joining source that has
  // not yet crossed into its owner's chain (maximum block, sized at prepare).
  std::array<int, kNumSourceRows> mergeLeft_{};
  std::array<int, kNumSourceRows> splitLeft_{};
  std::array<int, kNumSourceRows> splitTarget_{};
  std::array<std::vector<float>, kNumSourceRows> mergeL_;
  std::array<std::vector<float>, kNumSourceRows> mergeR_;
  // The mini sampler's cascade coming to rest on silence.
  std::vector<float> miniRestL_, miniRestR_;
  int miniRestLeft_ = 0;
};

} // namespace vxnode
