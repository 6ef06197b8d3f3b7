// The effect stage of the mirror pass: the effect parameter block from the
// row tables, then the rules that are more than a plain read.
#include <algorithm>
#include <cmath>

#include "engine/core/FxParams.h"
#include "engine/mirror/MirrorRows.h"
#include "engine/mirror/ModRead.h"
#include "engine/mirror/ParamMirror.h"
#include "engine/mirror/RowApply.h"
#include "engine/mod/Lfo.h"
#include "engine/mirror/FrontHost.h"
#include "framework/plugin/IParam.h"

namespace vxnode {

namespace {

namespace fxp = mirror::fxp;
using mirror::kSwitchOn;

// The ratio of each "Comp Ratio" entry ("4:1" .. "13:1").
constexpr float kCompRatioSteps[] = {4.0f, 3.0f,  6.0f, 9.0f, 20.0f, 1.0f, 1.07f, 1.14f, 1.23f, 1.33f,
                                     1.45f, 1.6f, 1.78f, 2.0f, 2.3f, 2.7f, 5.0f, 8.0f, 13.0f};
constexpr int kMaxCompRatio = static_cast<int>(std::size(kCompRatioSteps)) - 1;
// Effect sync index (Free, 1/16, 1/8, 1/4, 1/2, 1/1, 2/1) to the LFO sync table.
constexpr int kFxSyncToSyncDiv[] = {0, 15, 12, 9, 6, 4, 3};
constexpr int kMaxFxSync = static_cast<int>(std::size(kFxSyncToSyncDiv)) - 1;
constexpr int kMaxSyncDiv = 31;
constexpr float kMinSyncBeats = 0.0625f;
constexpr double kMinTempo = 1.0;
constexpr float kDefaultBeatsPerSecond = 2.0f; // 120 beats per minute
constexpr float kSecondsPerMinute = 60.0f;

constexpr float kOnMix = 0.01f;      // an effect with more mix than this runs
constexpr float kSilentGran = 0.001f;
constexpr int kDistDriveDst = moddst::kDistortionDrive;
constexpr int kCompKneeDst = moddst::kCompressorKnee;
constexpr float kMaxKneeDb = 12.0f;
constexpr int kChorusVoicesDst = moddst::kChorusVoices;
constexpr int kDelayDampDst = moddst::kDelayDamping;
constexpr int kDistToneDst = moddst::kDistortionTone;
constexpr float kMinToneHz = 400.0f;
constexpr float kToneSpanHz = 19600.0f;
constexpr int kCompXoverHiDst = moddst::kCompCrossoverHigh;
constexpr int kDistXoverHiDst = moddst::kDistCrossoverHigh;
constexpr float kMinXoverGapHz = 50.0f;
constexpr int kJitterDst = moddst::kVintageJitter;
constexpr int kBinauralDst = moddst::kBinauralBeatHz;
constexpr double kBinauralStepsPerHz = 100.0;
constexpr double kBinauralStepHz = 0.01;
constexpr float kBinauralOnHz = 0.001f;

// Delay damping corner: from `fromHz` toward fromHz x ratio as "Delay Damp" goes 0..1.
enum DelayFilter { kDelayLowPass = 0, kDelayHighPass = 1, kDelayBandPass = 2 };
float delayDampHz(float damp, int filter) {
  const float d = std::max(0.0f, damp);
  switch (filter) {
  case kDelayHighPass:
    return 20.0f * std::pow(100.0f, d); // 20 Hz .. 2 kHz
  case kDelayBandPass:
    return 2000.0f * std::pow(0.075f, d); // 2 kHz .. 150 Hz
  default:
    return 20000.0f * std::pow(0.005f, d); // 20 kHz .. 100 Hz
  }
}

float syncedRateHz(float rateHz, int sync, double tempo) {
  if (sync <= 0) return rateHz;
  float beatsPerSecond = kDefaultBeatsPerSecond;
  if (tempo > kMinTempo) {
    const float t = static_cast<float>(tempo);
    if (t > static_cast<float>(kMinTempo)) beatsPerSecond = t / kSecondsPerMinute;
  }
  const int k = kFxSyncToSyncDiv[std::min(sync, kMaxFxSync)];
  const float beats = syncBeats(std::min(k, kMaxSyncDiv));
  return beatsPerSecond / std::max(beats, kMinSyncBeats);
}

// The retired jitter parameter: its default moved by its destination's offset only.
float vintageJitter(const ModReader& r) {
  const iplug::IParam* p = r.param(fxp::kVintageJitter);
  if (!p) return 0.0f;
  const float m = r.offset(kJitterDst);
  const double base = p->GetDefault();
  if (m == 0.0f || !std::isfinite(m)) return static_cast<float>(base);
  return static_cast<float>(modulatedValue(*p, base, static_cast<double>(m)));
}

} // namespace

void mirrorFxBlock(const FrontHost& host, FxParams& fx, const MirrorInputs& in) {
  const ModReader r(host, in.modOffset, in.modReads);

  // sampler routes: the switches are read in order, each only when the earlier ones pass
  const bool allOn = r.plain(fxp::kFxAllOn) >= kSwitchOn;
  for (const mirror::SampRouteRow& row : mirror::sampRouteRows())
    row.field(fx) = r.plain(row.send) > kSwitchOn && allOn && r.plain(row.effectOn) >= kSwitchOn &&
                    r.plain(row.toMaster) < kSwitchOn;

  mirror::applyRows(r, fx, mirror::fxFloatRows());
  mirror::applyRows(r, fx, mirror::fxIntRows());
  mirror::applyRows(r, fx, mirror::fxBoolRows());

  // distortion drive and tone
  const float drive = static_cast<float>(r.mod(fxp::kTeslaDist, kDistDriveDst));
  fx.distOn = std::fabs(drive) > kOnMix;
  fx.distDrive = drive < -1.0f ? -1.0f : std::min(drive, 1.0f);
  const float tone = static_cast<float>(r.plain(fxp::kDistTone)) + r.offset(kDistToneDst);
  fx.distToneHz = tone < 0.0f ? kMinToneHz : kMinToneHz + kToneSpanHz * std::min(1.0f, tone);

  // on flags follow the mixes written above
  fx.compOn = fx.compAmount > kOnMix;
  fx.choOn = fx.choMix > kOnMix;
  fx.delOn = fx.delMix > kOnMix;
  fx.revOn = fx.revMix > kOnMix;
  fx.granSilent = fx.granMix < kSilentGran;

  // compressor ratio steps and knee
  fx.compRatio = kCompRatioSteps[std::clamp(static_cast<int>(r.plain(fxp::kCompRatio)), 0, kMaxCompRatio)];
  const float knee = (static_cast<float>(r.plain(fxp::kCompKnee)) + r.offset(kCompKneeDst)) * kMaxKneeDb;
  fx.compKneeDb = knee < 0.0f ? 0.0f : std::min(knee, kMaxKneeDb);

  // tempo-synced effect LFOs
  const double tempo = in.transport ? in.transport->tempo : 0.0;
  for (const mirror::SyncedRateRow& row : mirror::fxSyncedRateRows())
    row.field(fx) = syncedRateHz(static_cast<float>(r.mod(row.rate, row.dst)), static_cast<int>(r.plain(row.sync)),
                                 tempo);

  fx.choVoices = static_cast<std::int32_t>(roundHalfAway(r.mod(fxp::kChorusVoices, kChorusVoicesDst)));
  fx.delDampHz = delayDampHz(r.add(fxp::kDelayDamp, kDelayDampDst), static_cast<int>(r.plain(fxp::kDelayFilter)));

  // crossovers keep their bands at least 50 Hz apart
  fx.compXoverHiHz = std::max(fx.compXoverLoHz + kMinXoverGapHz,
                              static_cast<float>(r.mod(fxp::kCompXoverHi, kCompXoverHiDst)));
  fx.distXoverHiHz = std::max(fx.distXoverLoHz + kMinXoverGapHz,
                              static_cast<float>(r.mod(fxp::kDistXoverHi, kDistXoverHiDst)));

  fx.vintageJitter = vintageJitter(r);
}

bool binauralOn(const FrontHost& host) { return host.paramValue(fxp::kBinaural) > kBinauralOnHz; }

float binauralShiftHz(const FrontHost& host, const float* modOffset) {
  const ModReader r(host, modOffset);
  const float b = static_cast<float>(r.mod(fxp::kBinaural, kBinauralDst));
  const float hz = static_cast<float>(roundHalfAway(b * kBinauralStepsPerHz) * kBinauralStepHz);
  return hz > 0.0f ? hz : 0.0f;
}

} // namespace vxnode
