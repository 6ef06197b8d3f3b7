#pragma once
// The engine's global modulation stage: the eight LFOs, the six envelopes in
// their ADSR and multi-point forms, the matrix with the user's routes, remap
// curves, drawn shapes and step sequences, the source vector and the matrix
// results it writes into the parameter block for the voices. The engine
// tells it what the player does (a `Performance` record per call) and when
// notes start and end; the voice cores and the sampler layer take the
// routes, smoothing and shapes it hands them.
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/core/ModShapeTable.h"
#include "engine/core/TestParams.h"
#include "engine/mod/AdsrEnv.h"
#include "engine/mod/ExtraRoutes.h"
#include "engine/mod/GlobalModState.h"
#include "engine/mod/Lfo.h"
#include "engine/mod/ModMatrix.h"
#include "engine/mod/MpEnvStore.h"
#include "engine/mod/MultiPointEnv.h"
#include "engine/mod/RemapCurves.h"
#include "engine/mod/StepSeq.h"
#include "engine/runtime/VoiceCorePool.h"
#include "engine/sampler/PolySamplerLayer.h"

namespace vxnode {

class GlobalModStage {
public:
  static constexpr int kNumLfos = 8;
  static constexpr int kNumEnvs = 6;

  // What the sources read of the player and the transport, as the engine
  // holds it when the stage runs.
  struct Performance {
    float velocity = 0.8f;
    float keyPosition = 0.0f;
    float aftertouch = 0.0f;
    float modWheel = 0.0f;
    float expression = 1.0f;
    int pitchBend14 = 8192;
    float noteRandom = 0.0f;
    float noteCycle = 0.0f;
    float liftVelocity = 0.0f;
    double beatPos = 0.0;
    double beatsPerSample = 0.0;
    float tempo = 120.0f;
    float beatsPerBar = 4.0f;
    // The last tracked note and its tuning offset, for matrix retriggers.
    int lastNote = -1;
    float lastTuningOffset = 0.0f;
    int holdCount = 0;
    bool voicesSounding = false;
  };

  GlobalModStage(TestParams& params, VoiceCorePool& pool, PolySamplerLayer& sampler);
  GlobalModStage(const GlobalModStage&) = delete;
  GlobalModStage& operator=(const GlobalModStage&) = delete;

  // Sizes the per-sample outputs and the sources for a rate and a maximum
  // block. No render runs.
  void prepare(double sampleRate, int maxBlock);

  // ---- render (audio thread) -------------------------------------------------
  // Every call below keeps the player's state it is given for its own steps,
  // so none may run off the audio thread.
  // Routes and curves at the head of a sub-block, the set-up once per call,
  // the step of one control chunk before the cores render, and the
  // hand-back at the end.
  void handOverRoutes();
  // The editor changed the routes since the last hand-over that reached the
  // matrix and its snapshot.
  bool routesWaiting() const { return extraRoutes_.changes() != routesTaken_; }
  void setup(const Performance& in);
  void chunk(int p, int len, bool active, const Performance& in);
  void finish();
  // The chaos source and the random generators keep real time while the
  // render is skipped, in control chunks as the render would take them.
  void idleTick(int n, const Performance& in);
  void tickRandGens(int n, const Performance& in);
  void applyEnvParams(int k, const Performance& in);
  void syncMpEnvIfDirty(int k, const Performance& in);
  // Newly built voice cores hold a stand-in shape: every multi-point
  // envelope hands its points over again at the next take.
  void resendMpEnvs() { mpResend_.store(kAllMpEnvs, std::memory_order_release); }

  // ---- notes ---------------------------------------------------------------------
  // A tracked note starts the envelopes at its key pitch; in legato (another
  // key holds them) envelopes in legato retrigger mode only follow the key.
  void startEnvelopes(int note, float velocity, double keyPitch, float tuningOffset, bool legato);
  // Every note restarts the LFOs that ask for it; `fewKeys` when at most one
  // key holds the envelopes.
  void retriggerLfos(bool fewKeys);
  void releaseEnvelopes();
  // Sources back to rest, as after a panic.
  void reset();
  // A note started: the per-note random generators draw again.
  void markNoteTrigger() { state_.rand.noteTrigger = true; }

  // ---- queries and the editor's stores -----------------------------------------
  bool lfoRouteUsed(int k) const;
  float lfoGate(int k) const;
  AdsrEnv& env(int i) { return envs_[static_cast<std::size_t>(i)]; }
  const AdsrEnv& env(int i) const { return envs_[static_cast<std::size_t>(i)]; }
  MultiPointEnv& mpEnv(int i) { return mpEnvs_[static_cast<std::size_t>(i)]; }
  const MultiPointEnv& mpEnv(int i) const { return mpEnvs_[static_cast<std::size_t>(i)]; }
  Lfo& lfo(int i) { return lfos_[static_cast<std::size_t>(i)]; }
  const Lfo& lfo(int i) const { return lfos_[static_cast<std::size_t>(i)]; }
  ModMatrix& matrix() { return matrix_; }
  const ModMatrix& matrix() const { return matrix_; }
  ExtraRouteList& extraRoutes() { return extraRoutes_; }
  const ExtraRouteList& extraRoutes() const { return extraRoutes_; }
  RemapCurves& remapCurves() { return remapCurves_; }
  const RemapCurves& remapCurves() const { return remapCurves_; }
  MpEnvStore& mpEnvStore() { return mpEnvStore_; }
  const MpEnvStore& mpEnvStore() const { return mpEnvStore_; }
  StepSeqBank& stepSeqBank() { return stepSeqBank_; }
  const StepSeqBank& stepSeqBank() const { return stepSeqBank_; }
  const GlobalModState& state() const { return state_; }
  const LfoUiCells& lfoUiCells() const { return lfoUi_; }
  EnvUiCells& envUiCells() { return envUi_; }
  const EnvUiCells& envUiCells() const { return envUi_; }

private:
  void tickRand_(int n);
  void applyEnvParams_(int k);
  void syncMpEnvIfDirty_(int k);
  float modOffsetOf_(int dest) const;
  float envSyncFactor_(int sync) const;
  void applyLfoDepths_();
  void applyLfoRatePhaseMod_();
  void applyLfoSelfParamsMod_();
  void applyEnvMixes_();
  void applyEnvTimeMod_();
  void applyUniSpreadMod_();
  // Oscillator fine tune and master tune with this chunk's offsets.
  void applyOscFineMod_();
  void applyMasterTuneMod_();
  void advanceEnv_(int k, int len);
  void smoothSources_(int group, int len, const int* ids, int count, bool snapZero);
  void buildModSources_(int p, int len);
  void evaluateModMatrix_(int len);

  TestParams& params_;
  VoiceCorePool& pool_;
  PolySamplerLayer& sampler_;
  double sampleRate_ = 44100.0;
  int maxBlock_ = 512;
  // The player's state as the current call was given it.
  Performance in_;

  std::array<Lfo, kNumLfos> lfos_{};
  std::array<AdsrEnv, kNumEnvs> envs_{};
  std::array<MultiPointEnv, kNumEnvs> mpEnvs_{};
  static constexpr std::uint32_t kAllMpEnvs = (1u << kNumEnvs) - 1u;
  // Bit k: envelope k takes its shape at its next sync even when unchanged.
  std::atomic<std::uint32_t> mpResend_{0};
  ModMatrix matrix_;
  ExtraRouteList extraRoutes_;
  std::uint32_t routesTaken_ = 0;
  RemapCurves remapCurves_;
  MpEnvStore mpEnvStore_;
  StepSeqBank stepSeqBank_;
  LfoUiCells lfoUi_;
  EnvUiCells envUi_;
  GlobalModState state_;
  // The bits of the inputs of each LFO's delay, fade, smoothing, width and
  // stereo application and of each envelope's settings, the last word 1 once
  // applied: while they stand, so do the values written, which only these
  // applications write. Cleared when the rate changes.
  std::array<std::array<std::uint32_t, 11>, kNumLfos> lfoSelfApplied_{};
  std::array<std::array<std::uint32_t, GlobalModParams::kEnvCells + 3>, kNumEnvs> envApplied_{};
  std::vector<MultiPointEnv::Point> mpScratch_ = std::vector<MultiPointEnv::Point>(MultiPointEnv::kReservedPoints);
  // The global source values and bipolar marks the cores last took, the
  // stamp that names them and the sources that moved to them: a hand-over
  // writes a core only the values it does not hold already.
  std::array<float, kNumModSources> sharedSeen_{};
  std::array<std::uint8_t, kNumModSources> bipolarSeen_{};
  std::uint64_t sharedStamp_ = 0;
  std::uint64_t sharedMoved_[2] = {};
};

} // namespace vxnode
