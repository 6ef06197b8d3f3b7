#pragma once
// The mirror pass: once per rendering sub-block, on the audio thread, copies
// every parameter value the engine reads, with its global modulation offset
// of the previous sub-block, into the engine's parameter block. The DSP code
// reads only those plain fields, never the parameter objects.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/mirror/GlobalModMirror.h"
#include "engine/mirror/ModRead.h"
#include "engine/osc/Unison.h"
#include "engine/core/TestParams.h"

namespace vxnode {

class FrontHost;
struct FxParams;
struct SampleStack;
struct SampleView;
struct StepSeq;
struct HostTransport;
class PolySamplerLayer;
class SamplerFilterCascade;

// Where a transport-locked LFO stands, kept between passes.
struct LfoTransportTrack {
  double endPhase = 0.0;
  std::int32_t endCycle = 0;
  bool anchored = false;
  double startPhase = -1.0;
  std::int32_t startCycle = 0;
};

// The transport tracker shared by the eight LFOs' phase lock.
struct TransportTracker {
  bool xportLastRunning = false;
  double xportLastPpq = -1.0;
  double xportLastAdvance = 0.0;
  std::int32_t xportPass = 0;
  std::int32_t xportLastSeenPass[TestParams::kNumLfos] = {};
  LfoTransportTrack lfoXport[TestParams::kNumLfos];
};

// What one pass reads besides the parameters.
struct MirrorInputs {
  const float* modOffset = nullptr; // the matrix's per-destination sums, or null
  // The same sums without the routes the voices apply in their own slots,
  // for the settings the voices read (null: modOffset).
  const float* voiceOffset = nullptr;
  const HostTransport* transport = nullptr;
  double sampleRate = 0.0;
  int engineQuality = 2; // 0 eco, 1 normal, 2 high
  // The sampler layer and the filter cascades of the sampler and of the
  // noise-sample path; the pass leaves out whichever is null.
  PolySamplerLayer* sampler = nullptr;
  SamplerFilterCascade* samplerCascade = nullptr;
  SamplerFilterCascade* noiseCascade = nullptr;
  float modWheel = 0.0f; // the engine's mod-wheel position, 0..1
  // Where a pass marks the destinations whose offsets it read (one bit each), or null.
  std::uint64_t* modReads = nullptr;
};

class ParamMirror {
public:
  // One pass of the synthesizer's stages, the effect block and the sampler's
  // effects. It runs whole when a parameter value, a modulation offset it
  // read or another input it reads changed since the last whole pass;
  // otherwise a whole pass would write what is already there, so only the
  // parts that carry state from pass to pass run (and the sampler's effects
  // when an offset they read moved), and the fields the modulation stage
  // rewrites between passes get the last whole pass's values back. Returns
  // true when the pass ran whole.
  bool pass(const FrontHost& host, TestParams& params, FxParams& fx, const MirrorInputs& in, int frames);

  // For tests: every pass runs whole, and each one the change check would
  // have shortened is compared byte for byte with what stood before it.
  struct SkipAudit {
    int shortened = 0;    // passes the change check would have shortened
    int wroteNew = 0;     // of those, passes that changed a byte all the same
    int firstParamsByte = -1; // first changed byte of the parameter block, or -1
    int firstFxByte = -1;     // first changed byte of the effect block, or -1
    int firstSamplerByte = -1; // first changed byte of the sampler layer's settings, or -1
    int firstCascadeByte = -1; // first changed byte of a sampler filter cascade, or -1
  };
  void auditSkips(bool on);
  const SkipAudit& skipAudit() const { return skipAudit_; }

  // The synthesizer's stages of the pass, in their fixed order; the effect
  // stage follows them.
  void run(const FrontHost& host, TestParams& params, const MirrorInputs& in, int frames);

  void mirrorOscParams_(const FrontHost& host, TestParams& params, const MirrorInputs& in);
  void mirrorLfoEnvParams_(const FrontHost& host, TestParams& params, const MirrorInputs& in, int frames);
  void mirrorSamplerMiscParams_(const FrontHost& host, TestParams& params, const MirrorInputs& in);

  const TransportTracker& transportTracker() const { return xport_; }
  int lastVoiceMode() const { return lastVoiceMode_; }

private:
  // The tuning a note-frequency fill was made for.
  struct TuningKey {
    int keySet = -1; // never a real "KeySet", so the first use fills
    int refMode = 0;
    int octave = 0;
    bool operator==(const TuningKey&) const = default;
  };
  // "KeySet" or "Octave" in use: the note-frequency table, refilled only
  // when the tuning changed since the last fill.
  void noteFrequencies_(const FrontHost& host, TestParams& params, const ModReader& r);
  // The host tempo and the beats of its bar, as the engine takes them.
  static void hostTempo_(TestParams& params, const MirrorInputs& in);
  // The sampler layer's settings, the envelope its amplifier follows and
  // the root key of a single-zone sampler.
  void samplerLayer_(const FrontHost& host, TestParams& params, const MirrorInputs& in);
  void samplerRoot_(PolySamplerLayer& layer, int root);
  // The controller values the MIDI handling keeps in the layer.
  static void samplerControllers_(PolySamplerLayer& layer);
  void lfoSettings_(const FrontHost& host, TestParams& params, const MirrorInputs& in);
  void lfoTransportLock_(const FrontHost& host, TestParams& params, const MirrorInputs& in, int frames);

  // Everything besides the parameter values and the offsets a whole pass
  // reads from outside the records it writes.
  struct InputKey {
    std::uint64_t paramChanges = 0;
    double sampleRate = 0.0;
    double tempo = 0.0;
    int numerator = 0;
    int denominator = 0;
    int engineQuality = 0;
    int refFreqMode = 0;
    float modWheel = 0.0f;
    bool restoring = false;
    bool hasOffsets = false;
    bool hasVoiceOffsets = false;
    const PolySamplerLayer* sampler = nullptr;
    const SamplerFilterCascade* samplerCascade = nullptr;
    const SamplerFilterCascade* noiseCascade = nullptr;
    std::array<const float*, TestParams::kNumLfos> lfoTables{};
    std::array<const StepSeq*, TestParams::kNumLfos> stepSeqs{};
    std::array<const SampleView*, TestParams::kNumOsc> samples{};
    std::array<const SampleStack*, TestParams::kNumOsc> sampleStacks{};
    std::array<int, TestParams::kNumOsc> sampleVersions{};
    std::array<int, TestParams::kNumOsc> liveTables{};
    std::array<float, TestParams::kNumOsc> sourcePitches{};
    // the editor's custom unison bars, which the sampler may borrow
    std::array<std::int32_t, TestParams::kNumOsc> customLayouts{};
    // the tuning's move of middle C, the centre of the cascades' key tracking
    // (its bits: a table reaches the sampler a block after the pass ran)
    std::uint32_t middleCTuneBits = 0;
    bool operator==(const InputKey&) const = default;
  };
  static InputKey inputKey_(const FrontHost& host, const TestParams& params, const MirrorInputs& in);
  // What a pass must run: whole when the key or an offset the synthesizer's
  // stages or the effect block read changed since the last whole pass; the
  // standing parts and the sampler's effects when only an offset those
  // effects read changed (a matrix route to the first filter moves the
  // sampler's cascades every block); else the standing parts alone.
  // Remembers the key and the offsets for the next call either way.
  enum class PassKind { Whole, SamplerFx, Standing };
  PassKind passKind_(const FrontHost& host, const TestParams& params, const MirrorInputs& in);
  static bool offsetsSame_(const std::array<std::uint64_t, ModReader::kReadWords>& reads,
                           const std::array<float, ModReader::kNumDestinations>& kept, const float* offsets);
  void wholePass_(const FrontHost& host, TestParams& params, FxParams& fx, const MirrorInputs& in, int frames);
  void samplerFxPass_(const FrontHost& host, const TestParams& params, const MirrorInputs& in);
  // The parts of a pass that carry state or whose fields other stages rewrite.
  void standingPass_(const FrontHost& host, TestParams& params, const MirrorInputs& in, int frames);
  // Keeps (after a whole pass) or puts back (in a shortened one) the fields
  // the modulation stage rewrites between passes.
  void keepRewritten_(const TestParams& params);
  void restoreRewritten_(TestParams& params) const;
  void auditedPass_(const FrontHost& host, TestParams& params, FxParams& fx, const MirrorInputs& in, int frames,
                    bool samplerFx);

  bool haveKey_ = false;
  InputKey key_;
  std::array<float, ModReader::kNumDestinations> offsets_{};
  std::array<float, ModReader::kNumDestinations> voiceOffsets_{};
  // The destinations whose offsets the last pass of the synthesizer's stages
  // and the effect block read, and those the sampler's effects read: an
  // offset no row reads (one the voices take on their own) leaves what the
  // pass wrote as it stands.
  std::array<std::uint64_t, ModReader::kReadWords> stageReads_{};
  std::array<std::uint64_t, ModReader::kReadWords> samplerFxReads_{};
  // the fields the modulation stage rewrites, as the last whole pass left them
  float keptMasterTune_ = 0.0f;
  float keptTranspose_ = 0.0f;
  std::array<float, TestParams::kNumOsc> keptFine_{};
  // every envelope cell, kept only while the last whole pass wrote them all
  decltype(GlobalModParams::envCell) keptEnvCells_{};
  bool keptEnvCellsValid_ = false;
  int lastRoot_ = 0;
  bool audit_ = false;
  SkipAudit skipAudit_;
  std::vector<unsigned char> auditBytes_;

  TransportTracker xport_;
  int lastVoiceMode_ = 0;
  TuningKey noteTableKey_;
  // The root last applied to a single-zone sampler and the zone set it was
  // applied to; no set is seen yet, so a first set keeps its own root.
  int appliedRoot_ = -1;
  int appliedZoneSet_ = -1;
  EnvTimeRows envTimeRows_;
};

// The effect parameter block, last in the pass: every field rewritten from
// the parameters and the offsets, in effect units.
void mirrorFxBlock(const FrontHost& host, FxParams& fx, const MirrorInputs& in);
// "Binaural" is on (the shift is above the smallest step).
bool binauralOn(const FrontHost& host);
// The sampler's filter cascades (the noise-sample one only while "Noise
// Type" is Sample) and the unison table and granular source the sampler
// borrows from an oscillator, from the records the pass wrote.
void mirrorSamplerFx(const FrontHost& host, const TestParams& params, const MirrorInputs& in);
// What the sampler borrows of oscillator n (its grains, unison count and
// spread, custom bars and chord stack) into `into`, read through r: with
// every route, where the oscillator's own record leaves out the routes its
// voices apply in their own slots.
void borrowedOscRecord(const ModReader& r, const TestParams& params, int n, int cap, TestParams::OscParams& into);
// The binaural shift in Hz: "Binaural" with its modulation, on a 0.01 Hz grid, never negative.
float binauralShiftHz(const FrontHost& host, const float* modOffset);

// The polyphony: "Max Voices" within the cap of the engine quality.
int polyphonyRequest(const FrontHost& host);

// The unison cap of an engine quality: 4, 8 or 16 voices.
int unisonCapOf(int engineQuality);
// LFO rate in Hz for a sync index: the stored rate when not synced, else the
// period of the division at the tempo and metre, never shorter than 1 ms.
float lfoSyncedRate(float storedRate, int sync, double tempo, int numerator, int denominator);

} // namespace vxnode
