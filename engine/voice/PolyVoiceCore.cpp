// Construction, preparation, reset, seeds and panic of a voice core.
#include "engine/voice/PolyVoiceCore.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "framework/dsp/MathConstants.h"

namespace vxnode {

namespace {
// One-pole coefficient for a time constant of t seconds at rate fs.
double onePole(double fs, double t) { return 1.0 - std::exp(-1.0 / (fs * t)); }

// Samples of t seconds at rate fs, at least minimum, rounded half up.
std::int32_t lengthAtLeast(double fs, double t, double minimum) {
  // The minimum is applied before the 0.5 is added, and the cast then truncates: 1 ms at 44100 Hz
  // is 44.1 and gives 44 samples, while at 4000 Hz it is 4 and a minimum of 8 wins.
  return static_cast<std::int32_t>(std::max(minimum, fs * t) + 0.5);
}

// Per-lane noise states of a core with seed 0, and their zero replacement.
constexpr std::uint32_t kNoiseLaneBase[8] = {0x45142429u, 0xCB287A94u, 0x513CB103u, 0xD750C7EEu,
                                            0x5D651A55u, 0xE37950C0u, 0x698D66AFu, 0xEFA1BD1Au};
// Odd, so multiplying modulo 2^32 maps different core seeds to different products.
constexpr std::uint32_t kNoiseSeedMul = 0x9E3779B9u;
constexpr std::uint32_t kNoiseZeroReplacement = 0xC0FFEE42u;
// Grain engine seeds of a core with seed 0, and their zero replacement.
constexpr std::uint32_t kGrainBase[24] = {
    0xE846229Du, 0x803B1FECu, 0xB8EC083Fu, 0x50C1650Eu, 0x08BA5E59u, 0x216F4AA8u, 0xD940A7FBu, 0xF13590CAu,
    0x4A1FA856u, 0x22629527u, 0x1AB582F4u, 0xF298EFC5u, 0xAAE3D492u, 0x8336C063u, 0x7B192D30u, 0x536C1A01u,
    0xACD7360Fu, 0xC4AA0B7Eu, 0xFC7D1CADu, 0x1450719Cu, 0x4C2B4ACBu, 0x65FE5E3Au, 0x9DD1B369u, 0xB5A48458u};
constexpr std::uint32_t kGrainSeedMul = 0xC2B2AE35u;
constexpr std::uint32_t kGrainZeroReplacement = 0xA5A5BEEFu;
// LFO seed bases: LFO k starts at Lfo::seedOf(k), lane l adds l * kLfoLaneStep.
constexpr std::uint32_t kLfoLaneStep = 0x9E3779B9u;

// Time constants and lengths of the core (seconds).
constexpr double kOscSmoothTime = 0.005;
constexpr double kGrainMixTime = 0.01043;
constexpr double kCoreSmoothTime = 0.017;
constexpr double kVelSmoothTime = 0.003;
constexpr double kVelSmoothScale = 3.0;
constexpr double kStartRampTime = 0.001;
constexpr double kAmpChoiceXfadeTime = 0.0026667;
constexpr double kShortIntervalTime = 0.0013333;
constexpr double kTableXfadeTime = 0.007;
constexpr double kLaneFinishTime = 0.25;
// Floor in samples for the amplifier crossfade, the short interval and the start ramp, which would
// otherwise shrink towards nothing at low rates.
constexpr int kMinShortLength = 8;
constexpr float kNoVelocityGlide = 1e30f;
} // namespace

PolyVoiceCore::PolyVoiceCore() {
  bool pages = false;
  // Asks for 393216 floats, 1572864 bytes; pages reports back how the memory was obtained and is
  // kept with the buffer as fromPages.
  void* store = vxmem::zeroPagesAlloc(static_cast<unsigned long>(kSpecFloats * sizeof(float)), pages);
  if (!store) throw std::bad_alloc();
  specFramesBuf.data = static_cast<float*>(store);
  specFramesBuf.count = kSpecFloats;
  specFramesBuf.fromPages = pages ? 1 : 0;
  // A plain alias of the buffer's pointer: it has to be set again if specFramesBuf ever takes
  // other storage.
  specFrames = specFramesBuf.data;
}

PolyVoiceCore::~PolyVoiceCore() = default;

// The function-local static is filled once, by the first caller, and C++ makes other threads wait
// for that; prepare() makes the call off the audio thread.
const float* PolyVoiceCore::defaultSineLut_() {
  static const std::array<float, kSineSize> table = [] {
    std::array<float, kSineSize> t{};
    using vxmath::kTwoPi;
    // 0x1p-10 is 1/1024, so entry 256 is the peak of 1; entry 1023 lies one step before the cycle
    // closes, and the starting 0 is not repeated.
    for (int i = 0; i < kSineSize; ++i) t[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(i * kTwoPi * 0x1p-10));
    return t;
  }();
  return table.data();
}

// Lengths and coefficients come first, then the subsystems, then reset(), which reads some of
// them. Seeds derive from the seedBase standing at this moment; a later change reaches the noise,
// grain and LFO seeds only when the two seed functions run again.
void PolyVoiceCore::prepare(double fs) {
  grainkernel::hannLut();
  sampleRate = fs;

  // Rate-dependent scalars of the core.
  oscSmoothCoef = static_cast<float>(onePole(fs, kOscSmoothTime));
  grainMixCoef = static_cast<float>(onePole(fs, kGrainMixTime));
  coreSmoothCoef = static_cast<float>(onePole(fs, kCoreSmoothTime));
  // Three times the 3 ms one-pole coefficient, about 0.021 at 48000 Hz. The cap at 1 keeps a step
  // from overshooting its target at very low rates.
  velSmoothCoef = static_cast<float>(std::min(1.0, kVelSmoothScale * onePole(fs, kVelSmoothTime)));
  ampXfadeLen = std::max(kMinShortLength, static_cast<std::int32_t>(std::lround(fs * kAmpChoiceXfadeTime)));
  longIntervalSamples = ampXfadeLen;
  shortIntervalSamples = std::max(kMinShortLength, static_cast<std::int32_t>(std::lround(fs * kShortIntervalTime)));
  // Truncated, not rounded like the lengths above, and at least one sample.
  xfadeSamples = std::max(1, static_cast<std::int32_t>(static_cast<float>(fs) * static_cast<float>(kTableXfadeTime)));
  laneFinishLimit = static_cast<std::int32_t>(kLaneFinishTime * fs);
  mod.startRampLen = lengthAtLeast(fs, kStartRampTime, kMinShortLength);
  for (int i = 0; i < kLanes; ++i) {
    laneVelSmoothed[i] = 1.0f;
    laneVelEffective[i] = 1.0f;
    laneVelRef[i] = kNoVelocityGlide;
  }
  // A negative frame position takes its target at the first smoothing step.
  std::fill(std::begin(laneFramePos), std::end(laneFramePos), -1.0f);
  // Cleared so that the next tick's smoothing does not skip the frame positions just marked
  // negative.
  framePosSettled = 0;
  for (int o = 0; o < kOsc; ++o) {
    tableSwapCountdown[o] = 0;
    tableSwapActive[o] = 0;
  }

  prepareSources_(fs);
  applySeedDerivedBases_();
  prepareFilters_(fs);
  prepareMod_(fs);
  applyLfoSeedBases_();

  // An oscillator without a table plays one cycle of a sine.
  for (int o = 0; o < kOsc; ++o)
    if (!osc.oscFrames[o]) setOscTable(o, defaultSineLut_(), kSineSize, 1);

  reset();
}

void PolyVoiceCore::reset() {
  patch.forgetAppliedGroups();
  resetFilters_();
  for (int o = 0; o < kOsc; ++o) tableSwapCountdown[o] = 0;
  for (int l = 0; l < kLanes; ++l) {
    laneNote[l] = -1;
    laneActive[l] = 0;
    laneGate[l] = 0;
    laneNoteStart[l] = 0;
    laneBaseHz[l] = 0.0f;
    laneQuiet[l] = 0;
    laneFinished[l] = 0;
    // Copies the length prepare() computed, so reset() must come after it.
    mod.startRampCount[l] = mod.startRampLen;
    mod.startLevel[l] = 0.0f;
    for (int o = 0; o < kOsc; ++o) {
      // Lane-major index: lane 2, oscillator 1 is cell 7.
      const int i = l * kOsc + o;
      uniCount[i] = 1;
      // Value and target are written together here and for the side gain, pans and sub-voice frame
      // positions, so no glide from the previous note is left pending.
      uniCentreGain[i] = uniCentreGainTarget[i] = 1.0f;
      uniSideGain[i] = uniSideGainTarget[i] = 0.0f;
      uniPanGlide[i] = 0;
      laneFramePosTarget[i] = 0.0f;
      // Per-lane gains go back to the oscillator's.
      laneOscGain[i] = oscGain[o];
      laneOscGainTarget[i] = oscGainTarget[o];
      for (int s = 0; s < kSubVoices; ++s) {
        // The squares of the two sides add up to 1, which is equal power at the centre.
        constexpr float kCentrePan = 0.70710677f;
        uniPanL[i][s] = uniPanLTarget[i][s] = kCentrePan;
        uniPanR[i][s] = uniPanRTarget[i][s] = kCentrePan;
        uniFramePos[i][s] = uniFramePosTarget[i][s] = 0.0f;
      }
    }
  }
  laneGainMode = 0;
  osc.touchLaneImages();
  grainReseed = 1;
  resetSources_();
  resetMod_();
}

// With seed 0 the product is 0 and the states are the table entries themselves. The result depends
// on seedBase alone, so calling this again restarts the same sequences. A state that comes out as
// 0 is replaced by a non-zero constant.
void PolyVoiceCore::applySeedDerivedBases_() {
  const std::uint32_t d = seedBase * kNoiseSeedMul;
  for (int k = 0; k < kLanes; ++k) {
    const std::uint32_t s = d ^ kNoiseLaneBase[k];
    osc.laneNoiseState[k] = s != 0 ? s : kNoiseZeroReplacement + static_cast<std::uint32_t>(k);
  }
  const std::uint32_t e = seedBase * kGrainSeedMul;
  // Needs one kGrainBase entry per engine, 3 x 8 = 24; more lanes or oscillators need a longer
  // table.
  for (int n = 0; n < kOsc * kLanes; ++n) {
    const std::uint32_t s = e ^ kGrainBase[n];
    grains[n].rng = s != 0 ? s : kGrainZeroReplacement;
  }
}

void PolyVoiceCore::applyLfoSeedBases_() {
  for (int k = 0; k < CoreModState::kLfos; ++k) {
    const std::uint32_t kk = Lfo::seedOf(k);
    for (int l = 0; l < kLanes; ++l) {
      Lfo& node = mod.lfo[k].lanes[l];
      // Unsigned sum that wraps modulo 2^32: lane 2 adds 0x3C6EF372.
      node.seed = seedBase + kk + static_cast<std::uint32_t>(l) * kLfoLaneStep;
      // Leaves out seedBase and the lane, so LFO k has the same alternative seed on every lane of
      // every core.
      node.altSeed = kk;
      node.useAltSeed = 1;
    }
  }
}

// Unlike reset(), this writes no lane's note, gate or active flag here. Random states return to
// fixed starting values instead of advancing, which is what makes a repeated panic give the same
// result.
void PolyVoiceCore::panicCoreShared() {
  filt.panicShared();
  for (int g = 0; g < kGroups; ++g) ampXfadeRemain[g] = 0;
  grainReseed = 1;
  applySeedDerivedBases_();
  noteRandState = kNoteRandStart;
  osc.noiseRandState = kNoiseRandStart;
  rngState = kRngStart;
  std::fill(std::begin(laneDistAmount), std::end(laneDistAmount), 0.0f);
  // Without this the smoothing could still count the shaper amounts as settled and skip the zeros
  // just written.
  distAmountSettled = 0;
  panicSources_();
  panicMod_();
}

// Moves only the target; the tick's smoothing brings oscGain there. The per-lane gain targets are
// left alone and take this value at the next reset(). An index outside 0..2 is ignored.
void PolyVoiceCore::setOscGain(int o, float gain) {
  if (o < 0 || o >= kOsc) return;
  oscGainTarget[o] = gain;
}

} // namespace vxnode
