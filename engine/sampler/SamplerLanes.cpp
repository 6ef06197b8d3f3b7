// Lanes: choosing and stealing one, starting a zone on it with its unison
// copies, and ending it through note-offs, pedals, chokes and caps.
#include <array>
#include <cmath>

#include "engine/osc/Unison.h"
#include "engine/sampler/SamplerLane.h"
#include "engine/sampler/SamplerRead.h"
#include "engine/sampler/StreamSample.h"
#include "engine/voice/NoteChannels.h"
#include "framework/dsp/MathConstants.h"

namespace vxnode {

namespace {

using vxmath::single::kLn1000;
// An amplitude of 0.0001 is -80 dB. It decides when a lane counts as silent and when a unison copy
// is left out.
constexpr float kSilent = 0.0001f;
// Besides being the usual floor of a release, this is the whole fade of a choked lane whose off
// mode is 1 and which has no off time.
constexpr float kMinReleaseMs = 12.0f;
constexpr float kTailSeconds = 0.012f;
constexpr float kMinTailFrames = 64.0f;
constexpr float kMinAttackMs = 14.0f;
constexpr float kMinDecayMs = 8.0f;
// The shortest attack and release of a file that writes its own: a cut this
// short does not click.
constexpr float kMinFileEdgeMs = 1.0f;
constexpr float kOscUnisonCents = 1200.0f;
constexpr float kMaxCopyLevel = 1.5f;
// Copies start at different frames of the sample so that they do not sound as one louder voice;
// spawnUnison_ derives the offsets from these four numbers.
constexpr int kFirstCopyOffset = 31;
constexpr int kCopyOffsetStart = 782;
constexpr int kCopyOffsetStep = 751;
constexpr int kCopyOffsetWrap = 1024;
// A forward note that starts within this many frames of the end of the streamed head gets its
// reader armed at once.
constexpr double kArmAhead = 4.0;
constexpr int kMiddleCKey = 60;
// Amplitude envelope stages a controller may move (the zone's egCcStage values).
enum EgStage { kEgDelay, kEgAttack, kEgHold, kEgDecay, kEgSustain, kEgRelease, kEgStages };
enum Art { kLong = 0, kStacc = 1, kPizz = 2, kTrem = 3, kAccent = 4 };

// Per-sample coefficient of an exponential approach that has a thousandth of the distance left
// (-60 dB) after the given number of samples. 480 samples give about 0.0143; the floor of one
// sample gives 0.999.
float coefFor(double samples) { return 1.0f - static_cast<float>(std::exp(-kLn1000 / std::max(1.0, samples))); }
float hz(float key) { return 440.0f * std::exp2((key - 69.0f) / 12.0f); }

} // namespace

// Picks by rising audible cost: a lane that is silent with no tail, then an inactive one whose
// tail gets cut, then the quietest lane in release, then the lowest score. The last pass accepts
// its first candidate, so an index is always returned. Nothing is reserved here; the lane counts
// as taken once the caller marks it active.
int PolySamplerLayer::pickIdleOrSteal_() const {
  for (int i = 0; i < kLanes; ++i) {
    const Lane& l = lanes_[static_cast<std::size_t>(i)];
    if (!l.active.load(std::memory_order_relaxed) && !l.tailActive) return i;
  }
  for (int i = 0; i < kLanes; ++i)
    if (!lanes_[static_cast<std::size_t>(i)].active.load(std::memory_order_relaxed)) return i;
  int best = -1;
  for (int i = 0; i < kLanes; ++i) {
    const Lane& l = lanes_[static_cast<std::size_t>(i)];
    if (l.stage == Lane::kRelease && (best < 0 || l.level < lanes_[static_cast<std::size_t>(best)].level)) best = i;
  }
  if (best >= 0) return best;
  std::uint64_t oldest = ~0ull, newest = 0;
  for (int i = 0; i < kLanes; ++i) {
    oldest = std::min(oldest, lanes_[static_cast<std::size_t>(i)].startStamp);
    newest = std::max(newest, lanes_[static_cast<std::size_t>(i)].startStamp);
  }
  // At least 1, so that equal stamps do not divide by zero.
  const double span = static_cast<double>(std::max<std::uint64_t>(1, newest - oldest));
  double bestScore = 0.0;
  for (int i = 0; i < kLanes; ++i) {
    const Lane& l = lanes_[static_cast<std::size_t>(i)];
    // Age outweighs loudness: at full level the oldest lane scores 0.1 - 1 = -0.9 and the newest
    // 0.1. The lowest score is taken, and the extra 0.5 protects notes still in their attack.
    double score = 0.1 * std::clamp(l.level, 0.0f, 1.0f) - static_cast<double>(newest - l.startStamp) / span;
    if (l.stage == Lane::kAttack) score += 0.5;
    if (best < 0 || score < bestScore) {
      best = i;
      bestScore = score;
    }
  }
  return best;
}

// A lane cut short keeps sounding for 12 ms as a fading copy through its
// frozen filter, so a steal never clicks.
void PolySamplerLayer::captureTail_(Lane& l) {
  // 576 frames at 48 kHz; the floor of 64 frames matters at very low rates.
  const float fadeFrames = std::max(kTailSeconds * static_cast<float>(sampleRate_), kMinTailFrames);
  // A streamed lane's frames past its head are in its reader, which the next
  // note takes over: its tail is read into the lane's buffer now.
  l.tailCount = l.tailIndex = 0;
  if (l.streamed) {
    const int got = bufferStreamTail_(l, static_cast<int>(std::ceil(fadeFrames)));
    // With no frames buffered there is nothing to fade, so the lane is cut without a tail.
    if (got == 0) {
      l.tailActive = 0;
      return;
    }
    l.tailCount = got;
  }
  l.tailActive = 1;
  l.tailZone = l.zoneIndex;
  l.tailMip = std::max(0, l.mipLevel);
  l.tailPos = l.pos;
  l.tailDir = l.dir;
  l.tailStep = l.step;
  // The fade begins at the level the lane had reached, ducking included, so the copy joins on
  // without a step.
  l.tailFade = l.level * l.duckLevel;
  // A buffered tail has faded out by its last frame.
  l.tailFadeStep = l.tailFade / (l.tailCount > 0 ? std::min(fadeFrames, static_cast<float>(l.tailCount)) : fadeFrames);
  l.tailGainL = l.legatoFadeGain * l.gainL * l.loopFadeIn;
  l.tailGainR = l.legatoFadeGain * l.gainR * l.loopFadeIn;
  snapshotTailChain_(l);
}

// Copies the filters' states along with their settings, because noteOnZoneLane_ resets the lane's
// own filters for the new note while the tail still runs through these.
void PolySamplerLayer::snapshotTailChain_(Lane& l) {
  l.tailFilterOn = l.snapFilterOn;
  l.tailTwoStage = l.snapTwoStage;
  l.tailDrive = l.snapDrive;
  l.tailDriveInv = l.snapDriveInv;
  l.tailWidth = l.snapWidth;
  for (int i = 0; i < 4; ++i) l.tailFilters[i] = l.filters[i];
}

void PolySamplerLayer::spawnUnison_(int zone, int key, float v, const int* members, int memberCount, int pick,
                                    float gain) {
  int started = 0;
  if (uniActive) {
    // The gains are scaled by one over the root of their summed squares, so the total power does
    // not grow with the number of copies: four copies at level 1 play at 0.5 each.
    float sum = 0.0f;
    for (int c = 0; c < kUnisonSubs; ++c) {
      const float lvl = std::clamp(uniSubGain[static_cast<std::size_t>(c)], 0.0f, kMaxCopyLevel);
      if (lvl > kSilent) sum += lvl * lvl;
    }
    const float h = sum > 1e-9f ? 1.0f / std::sqrt(sum) : 1.0f;
    // Short articulations take a quarter of the start offset and accents half, since a large
    // offset would skip much of their onset.
    const float t = noteArticulation_ == kStacc || noteArticulation_ == kPizz ? 0.25f
                    : noteArticulation_ == kAccent                           ? 0.5f
                                                                             : 1.0f;
    int counting = 0;
    for (int c = 0; c < kUnisonSubs; ++c)
      if (std::clamp(uniSubGain[static_cast<std::size_t>(c)], 0.0f, kMaxCopyLevel) > kSilent) ++counting;
    for (int c = 0; c < kUnisonSubs; ++c) {
      const float lvl = std::clamp(uniSubGain[static_cast<std::size_t>(c)], 0.0f, kMaxCopyLevel);
      if (lvl <= kSilent) continue;
      // For copies 1 to 4 this gives 782, 509, 236 and 987 frames; copy 0 uses 31. All are then
      // scaled by the articulation factor.
      const int d = (kCopyOffsetStart + kCopyOffsetStep * (c - 1)) % kCopyOffsetWrap;
      const int offset = static_cast<int>((c == 0 ? kFirstCopyOffset : d) * t);
      // With two or more member zones the copies take turns through them, starting at pick. Only
      // copies that really started move the turn on.
      const int z = members && memberCount >= 2 ? members[(pick + started) % memberCount] : zone;
      float cents = std::clamp(uniSubDetune[static_cast<std::size_t>(c)], -1.0f, 1.0f) * kOscUnisonCents;
      // The oscillator's chord stack plays its chord on the copies as it
      // does on the oscillator's own voices; an even count of copies moves
      // every copy past the first one column on, as the stack's pairs lie.
      if (uniStackId >= 1) {
        const int column = c == 0 ? 0 : counting % 2 ? c : std::min(c + 1, kUnisonSubs - 1);
        // The chord's frequency ratio becomes cents on top of the copy's detune: 1.5 adds about
        // 702. A ratio of zero or below has no logarithm and is passed over.
        const float ratio = kStackChordMult(uniStackId, column);
        if (ratio > 0.0f && ratio != 1.0f) cents += 1200.0f * std::log2(ratio);
      }
      if (noteOnZoneLane_(z, key, v, lvl * h * gain, cents, std::clamp(uniSubPan[static_cast<std::size_t>(c)], -1.0f, 1.0f),
                          offset, c) >= 0)
        ++started;
    }
  }
  // When every copy is silent or fails to start, or unison is off, the note is started once,
  // centred and without detune.
  if (started == 0 && noteOnZoneLane_(zone, key, v, uniActive ? 1.0f : gain, 0.0f, 0.0f, 0, 0) >= 0) started = 1;
  unisonCount_ = std::max(1, started);
}

float PolySamplerLayer::layerEnvTimeScale_(float envKey) const {
  return std::clamp(std::exp2(-(envKey + octaveCents / 100.0f - 60.0f) * std::clamp(followKeyTrack, -1.0f, 1.0f) / 12.0f),
                    1.0f / 48.0f, 48.0f);
}

void PolySamplerLayer::retimeLayerEnvelope_(Lane& l) const {
  if (!l.useLayerEnv) return;
  const float f = layerEnvTimeScale_(l.envKey);
  // Changes of less than about one part in ten thousand are ignored, which saves the exponentials
  // below.
  if (std::fabs(f - l.envTimeScale) <= std::max(l.envTimeScale, 1.0f) * 0.0001f) return;
  const double rate = std::max(1.0, sampleRate_);
  // Times are rebuilt from the unscaled attackMs and decayMs, so repeated calls do not compound.
  // Delay and hold, already counted in samples, keep their length, and attackStep needs no change
  // because it is 0 for lanes on the layer envelope.
  l.envTimeScale = f;
  l.attackCoef = coefFor(l.attackMs * f * 0.001 * rate);
  l.decayCoef = coefFor(l.decayMs * f * 0.001 * rate);
}

// Starts one zone on one lane and returns the lane's index, or -1 before any lane is touched if
// the zone has no sound. Channel, articulation and legato settings come from members rather than
// arguments, so callers that need other values set them first and restore them afterwards. The
// fields of a lane may still hold an earlier note, so a new per-note field has to be set here.
int PolySamplerLayer::noteOnZoneLane_(int zi, int key, float v, float levelGain, float detuneCents, float lanePan,
                                      int offset, int copyIndex, bool keepHoldState) {
  if (zi < 0 || zi >= static_cast<int>(zones_.size())) return -1;
  const Zone& z = zones_[static_cast<std::size_t>(zi)];
  if (!z.block || z.block->left.empty()) return -1;
  const double rate = std::max(1.0, sampleRate_);
  // A lone zone without key extension plays at its root pitch whatever key is struck.
  const int k = zones_.size() == 1 && !keyExt ? z.rootKey : key;
  const float P = z.pitchKeytrack == 100.0f ? static_cast<float>(k)
                                            : static_cast<float>(z.rootKey) +
                                                  static_cast<float>(k - z.rootKey) * z.pitchKeytrack / 100.0f;

  // The old sound has to be captured before the assignments below, since its tail is built from
  // the lane's previous zone, position, gains and filters. The index test covers a lane whose zone
  // no longer exists in the present list.
  const int li = pickIdleOrSteal_();
  Lane& l = lanes_[static_cast<std::size_t>(li)];
  if (l.active.load(std::memory_order_relaxed) && l.level > kSilent && l.zoneIndex >= 0 &&
      l.zoneIndex < static_cast<int>(zones_.size()))
    captureTail_(l);

  if (!keepHoldState) l.holdLatched = 0;
  l.unisonLevel = levelGain;
  l.key = key;
  l.channel = noteChannel_;
  // Notes outside the MPE channels bend by 200 cents either way, the usual two semitones.
  const bool chanKnown = noteChannel_ >= 0 && noteChannel_ < kMpeChannels;
  l.bendUpCents = static_cast<int>(chanKnown ? mpeBendUpCents_[static_cast<std::size_t>(noteChannel_)] : 200.0f);
  l.bendDownCents = static_cast<int>(chanKnown ? mpeBendDownCents_[static_cast<std::size_t>(noteChannel_)] : 200.0f);
  l.mpeBendCents = 0.0f;
  l.mpePressure = 0.0f;
  l.mpeTimbre = 0.5f;
  l.zoneIndex = zi;
  l.oneShot = z.oneShot;
  // The editor shows the zone a note plays, not the release sample its key-up starts.
  if (z.trigger != kTrigRelease)
    lastPlayedZone_.store((static_cast<std::uint64_t>(static_cast<std::uint32_t>(zoneGeneration.load(std::memory_order_relaxed)))
                           << 32) | static_cast<std::uint32_t>(zi),
                          std::memory_order_release);
  // Envelope stages moved by controllers, as the controllers stand now.
  std::array<float, kEgStages> egAdd{};
  // A controller adds its amount in proportion to its level: an amount of 100 at level 64 adds
  // about 50. For the sustain stage the amount is a level, for the others milliseconds.
  for (int i = 0; i < std::min<int>(z.egCcCount, kEgCcs); ++i)
    if (z.egCcStage[static_cast<std::size_t>(i)] < kEgStages)
      egAdd[z.egCcStage[static_cast<std::size_t>(i)]] +=
          ccLevel(z.egCcNum[static_cast<std::size_t>(i)]) / 127.0f * z.egCcAmount[static_cast<std::size_t>(i)];
  // Decides between the zone's own envelope and the layer's, both here and in triggerRelease_. A
  // negative sustain means the zone sets none.
  l.zoneEnvelope = z.attackMs > 0.0f || z.decayMs > 0.0f || z.releaseMs > 0.0f || z.sustain >= 0.0f || z.egCcCount > 0;
  // With a controller in play an unset release counts as 0 before the amount is added. Otherwise
  // the zone's value passes through, and triggerRelease_ replaces an unset one with its floor.
  l.zoneReleaseMs = egAdd[kEgRelease] != 0.0f ? std::max(0.0f, std::max(z.releaseMs, 0.0f) + egAdd[kEgRelease]) : z.releaseMs;
  l.offMode = z.offMode;
  l.offTimeMs = z.offTimeMs;
  l.releaseRandomMs = z.releaseRandomMs;
  l.rtDecay = z.rtDecay;
  l.velocity = v;
  l.startStamp = ++laneStartCounter_;
  l.sustainHeld = l.sostenutoHeld = 0;
  l.autoReleaseCount = -1;
  l.autoReleaseFlag = 0;
  // The first pass is not counted: a play count of 3 leaves two restarts, and 0 or 1 leaves none.
  l.playsLeft = std::max(0, z.playCount - 1);
  l.age = 0;
  l.duckLevel = l.duckFloor = 1.0f;
  l.duckStep = 0.0f;
  l.gainValid = 0;
  l.active.store(1, std::memory_order_release);

  // random variations, one draw each in a fixed order
  l.ampRandomGain = z.ampRandom > 0.0f ? std::pow(10.0f, -draw_() * z.ampRandom / 20.0f) : 1.0f;
  // A random setting left at zero takes no draw, so turning one on changes which random values the
  // later settings receive.
  if (z.pitchRandom > 0.0f) detuneCents += (2.0f * draw_() - 1.0f) * z.pitchRandom;
  if (z.offsetRandom > 0) offset += static_cast<int>(draw_() * static_cast<float>(z.offsetRandom));
  for (int i = 0; i < std::min<int>(z.ccRouteCount, kCcRoutes); ++i)
    if (z.ccRouteDest[static_cast<std::size_t>(i)] == kRouteOffset)
      offset += static_cast<int>(ccLevel(z.ccRouteCc[static_cast<std::size_t>(i)]) / 127.0f *
                                 z.ccRouteAmount[static_cast<std::size_t>(i)]);
  if (z.panRandom > 0.0f) lanePan += (2.0f * draw_() - 1.0f) * z.panRandom / 100.0f;
  l.loopXfadeFrames = z.loopCrossfadeFrames;

  // A streamed zone plays its head from the block and the rest from the lane's reader.
  l.streamed = l.readerArmed = 0;
  l.stream = nullptr;
  // The reader is marked as serving no zone before the lane changes hands; the zone is entered
  // again after the reader has been armed for it.
  readerZone_[static_cast<std::size_t>(li)].store(-1, std::memory_order_release);
  if (zi < static_cast<int>(streamSlots_.size()) && streamSlots_[static_cast<std::size_t>(zi)] &&
      streamSlots_[static_cast<std::size_t>(zi)]->frames > 0) {
    l.stream = streamSlots_[static_cast<std::size_t>(zi)].get();
    l.streamed = 1;
    l.streamFrames = l.stream->frames;
    // The head cannot be longer than the stream itself, even if the block holds more frames.
    l.headFrames = static_cast<int>(std::min<std::int64_t>(z.block->frames(), l.streamFrames));
  }

  // pitch
  const float fP = hz(P);
  float H = 0.0f;
  // The result is in cents, scaled by articulation: a setting of 10 moves a long note by up to 3
  // cents, an accent by 7 and the others by 10.
  if (pitchHumanize > 0.01f) {
    const float a = noteArticulation_ == kLong ? 0.3f : noteArticulation_ == kAccent ? 0.7f : 1.0f;
    H = a * (2.0f * draw_() - 1.0f) * pitchHumanize;
  }
  // The tuning in force: a key-tracked zone blends its key's offset with its root's.
  const int tuneKey = std::clamp(k, 0, kNumKeys - 1);
  // With half key tracking, a key tuned 10 cents sharp on an untuned root plays 5 cents sharp.
  float keyTune = keyTuneCents(tuneKey);
  if (z.pitchKeytrack != 100.0f) {
    const float w = z.pitchKeytrack / 100.0f;
    keyTune = w * keyTune + (1.0f - w) * keyTuneCents(std::clamp(z.rootKey, 0, kNumKeys - 1));
  }
  const float T = keyTune + (std::isfinite(extraTuneCents) ? extraTuneCents : 0.0f);
  l.globalPitchCents = transposeCents;
  const float C = (transposeCents + H + T + detuneCents + z.tuneCents) / 100.0f;
  // The ratio is 1 at the root key and 2 an octave above it.
  const float keyRatio = fP > 1.0f ? fP / hz(static_cast<float>(z.rootKey)) : 1.0f;
  float inc = keyRatio * std::exp2(C / 12.0f);
  // Zero, subnormal, infinite and NaN results all fall back to the original pitch, so a bad tuning
  // value cannot stall the position or send it astray.
  if (!std::isnormal(inc) || inc <= 0.0f) inc = 1.0f;
  l.rateRatio = z.sampleRate > 0.0 ? static_cast<float>(z.sampleRate / rate) : 1.0f;
  // A 44.1 kHz sample on a 48 kHz output advances 0.91875 frames per output frame at its root key.
  // The layer's semitone and fine settings go into step and stepTarget below, not into this value.
  l.baseStep = inc * l.rateRatio;
  const float layerPitch = std::exp2((static_cast<float>(std::clamp(pitchSemitones, -24, 24)) +
                                      std::clamp(fineCents, -100.0f, 100.0f) / 100.0f) /
                                     12.0f);
  l.step = l.stepTarget = l.baseStep * layerPitch;
  l.keyHz = fP;
  l.pan = std::clamp(lanePan, -1.0f, 1.0f);

  // play region and start position
  const int N = l.streamed ? static_cast<int>(std::min<std::int64_t>(l.streamFrames, 0x7fffff00)) : z.block->frames();
  // A negative start means the beginning and a negative end the whole length, while an end of 0
  // leaves one frame. The layer's start and end then apply within these limits, in the same way as
  // in samplerPlayRegion01.
  const int s0 = z.startFrame < 0 ? 0 : std::clamp(z.startFrame, 0, N - 1);
  const int e0 = z.endFrame < 0 ? N : z.endFrame == 0 ? 1 : std::min(z.endFrame, N);
  const double len = std::max(1, e0 - s0);
  const double a = std::clamp(std::min(start, end), 0.0f, 1.0f), b = std::clamp(std::max(start, end), 0.0f, 1.0f);
  const double rs = s0 + len * a;
  const double re = std::max(1.0, std::min(static_cast<double>(N), s0 + len * b));
  // The offset is cut short so that at least one frame of the region is left to play, however
  // small the region is.
  const double off = std::clamp(static_cast<double>(offset), 0.0, std::max(0.0, re - rs - 1.0));
  // Backward notes begin at the region's last frame and take the offset downward: a region of 0 to
  // 1000 with an offset of 31 starts at 968.
  if (reverse || z.reverse) {
    l.pos = re - 1.0 - off;
    l.dir = -1;
  } else {
    l.pos = rs + off;
    l.dir = 1;
  }
  if (startHumanize > 0.01f && noteArticulation_ != kLong) {
    // The skip is a time in milliseconds turned into source frames through the step, so it sounds
    // equally long at any pitch: 5 ms at 48 kHz and step 2 is 480 frames.
    const double d = std::abs(l.stepTarget) * draw_() * startHumanize * 0.001 * rate *
                     (noteArticulation_ == kAccent ? 0.7 : 1.0);
    l.pos += l.dir < 0 ? -d : d;
  }
  l.pos = std::clamp(l.pos, rs, std::max(rs, re - 1.0));
  l.startPos = l.pos;
  // Arming starts kBehind frames early so that interpolation has the frames before the position. A
  // forward note that begins well inside the head leaves readerArmed at 0 here.
  if (l.streamed && l.dir > 0 && l.pos >= l.headFrames - kArmAhead) {
    readers_[static_cast<std::size_t>(li)].arm(l.stream, static_cast<std::int64_t>(l.pos) - StreamReader::kBehind,
                                               l.streamFrames);
    readerZone_[static_cast<std::size_t>(li)].store(zi, std::memory_order_release);
    l.readerArmed = 1;
  } else if (l.streamed && l.dir < 0 && l.pos >= l.headFrames) {
    // Backward beyond the head: the reader fills downward from just above
    // the start, keeping the frames the interpolation reaches up to.
    const auto first = std::min(static_cast<std::int64_t>(l.pos) + StreamReader::kBehind, l.streamFrames);
    readers_[static_cast<std::size_t>(li)].arm(l.stream, first, l.streamFrames, -1);
    readerZone_[static_cast<std::size_t>(li)].store(zi, std::memory_order_release);
    l.readerArmed = 1;
  }

  // Each halving of the step moves one level down until it is below 1.5: a step of 4 reaches 1 at
  // level 2, while 1.4 stays at full resolution. The block's number of levels is the limit.
  l.mipLevel = 0;
  for (float r = std::abs(l.stepTarget); r >= 1.5f && l.mipLevel + 1 < static_cast<int>(z.block->mipsLeft.size());
       r *= 0.5f)
    ++l.mipLevel;

  // amplitude envelope
  const float antiPop = std::max(0.0f, antiPopMs);
  float attack, decay, sustainLvl, delayMs = 0.0f, holdMs = 0.0f;
  // The layer envelope, when switched on, wins over whatever the zone sets, including the shapes
  // its file asks for.
  l.useLayerEnv = useSynthEnv != 0;
  l.fileEdges = z.fileEnvelope == kSfzShapes && !l.useLayerEnv && l.zoneEnvelope ? 1 : 0;
  if (!l.useLayerEnv && l.zoneEnvelope) {
    const float c = ccLevel(z.attackCc) / 127.0f;
    const float attackCc = z.attackCcMs * c + egAdd[kEgAttack];
    const float shortest = l.fileEdges ? kMinFileEdgeMs : kMinAttackMs;
    // A written attack is limited only by the anti-pop time, while an unwritten one starts from
    // the shortest permitted attack and can only be lengthened by controllers: with no anti-pop
    // time, 50 ms from a controller gives 14 + 50 = 64 ms.
    attack = z.attackMs > 0.0f ? std::max(z.attackMs + attackCc, antiPop)
                               : std::max(antiPop, shortest) + std::max(0.0f, attackCc);
    decay = std::max(z.decayMs > 0.0f ? z.decayMs + egAdd[kEgDecay] : egAdd[kEgDecay], kMinDecayMs);
    sustainLvl = std::clamp((z.sustain >= 0.0f && z.sustain <= 1.0f ? z.sustain : 1.0f) + egAdd[kEgSustain], 0.0f, 1.0f);
    delayMs = std::max(0.0f, (z.delayEgMs > 0.0f ? z.delayEgMs : 0.0f) + egAdd[kEgDelay]);
    holdMs = std::max(0.0f, (z.holdMs > 0.0f ? z.holdMs : 0.0f) + egAdd[kEgHold]);
    // Key 60 is neutral. With 100 timecents per key, key 72 halves the hold and key 48 doubles it;
    // the decay below follows the same rule but keeps its floor.
    if (z.holdKeyTimecents != 0.0f) holdMs *= std::exp2(static_cast<float>(60 - key) * z.holdKeyTimecents / 1200.0f);
    if (z.decayKeyTimecents != 0.0f)
      decay = std::max(decay * std::exp2(static_cast<float>(60 - key) * z.decayKeyTimecents / 1200.0f), kMinDecayMs);
  } else {
    attack = std::max({followAttackMs, 0.5f, antiPop});
    decay = std::max({followDecayMs, 0.5f, kMinDecayMs});
    sustainLvl = std::clamp(followSustain, 0.0f, 1.0f);
    delayMs = l.useLayerEnv ? std::max(0.0f, followDelayMs) : std::max(0.0f, z.delayEgMs);
    holdMs = l.useLayerEnv ? std::max(0.0f, followHoldMs) : std::max(0.0f, z.holdMs);
  }
  // Velocity runs from 0 to 1, so the amounts are what a full-velocity note adds. Floors are
  // applied again because an amount may be negative.
  if (z.velToAttackMs != 0.0f) attack = std::max(attack + v * z.velToAttackMs, antiPop);
  if (z.velToDecayMs != 0.0f) decay = std::max(decay + v * z.velToDecayMs, kMinDecayMs);
  if (z.velToSustain != 0.0f) sustainLvl = std::clamp(sustainLvl + v * z.velToSustain, 0.0f, 1.0f);
  if (z.velToHoldMs != 0.0f) holdMs = std::max(0.0f, holdMs + v * z.velToHoldMs);
  if (z.velToDelayMs != 0.0f) delayMs = std::max(0.0f, delayMs + v * z.velToDelayMs);
  if (z.attackRandomMs > 0.0f) attack += draw_() * z.attackRandomMs;
  if (z.decayRandomMs > 0.0f) decay += draw_() * z.decayRandomMs;
  if (z.ampegDynamic) {
    // Harder notes attack faster and decay longer: velocity 1 halves the attack and stretches the
    // decay by half, and 0.5 leaves both as they are.
    attack *= 1.5f - v;
    decay *= v + 0.5f;
  }
  if (artEnv > 0.001f) {
    // Columns are long, staccato, pizzicato, tremolo and accent. At a depth of 1 a long note's
    // attack grows to 1.5 times and its decay to twice, while a pizzicato keeps a fifth of both.
    constexpr float kG[5] = {0.5f, -0.7f, -0.8f, 0.0f, -0.5f};
    constexpr float kH[5] = {1.0f, -0.6f, -0.8f, 0.5f, 0.0f};
    const int art = std::clamp(noteArticulation_, 0, 4);
    attack *= 1.0f + kG[art] * artEnv;
    decay *= 1.0f + kH[art] * artEnv;
  }
  l.envTimeScale = 1.0f;
  // Stored before key scaling, as the base from which retimeLayerEnvelope_ computes later changes.
  l.attackMs = attack;
  l.decayMs = decay;
  if (l.useLayerEnv) {
    // Envelope times follow the key as tuned, counted from middle C as tuned.
    const int heard = std::clamp(static_cast<int>(std::lround(P)), 0, kNumKeys - 1);
    l.envKey = P + (keyTuneCents(heard) - keyTuneCents(kMiddleCKey)) / 100.0f;
    l.envTimeScale = layerEnvTimeScale_(l.envKey);
  }
  l.attackCoef = coefFor(attack * l.envTimeScale * 0.001 * rate);
  const bool fileShapes = z.fileEnvelope != kSamplerShapes && !l.useLayerEnv && l.zoneEnvelope;
  // A straight attack climbs by equal steps: 10 ms at 48 kHz is 480 frames of about 0.00208. Zero
  // selects the exponential curve through attackCoef.
  l.attackStep = fileShapes ? 1.0f / static_cast<float>(std::max(1.0, attack * l.envTimeScale * 0.001 * rate)) : 0.0f;
  l.dbDecay = fileShapes && z.fileEnvelope == kSoundFontShapes ? 1 : 0;
  l.decayCoef = coefFor(decay * l.envTimeScale * 0.001 * rate);
  // The release time is not known yet; triggerRelease_ works it out from the state at note-off.
  l.releaseCoef = 0.0f;
  l.sustainLevel = sustainLvl;
  l.velReleaseMs = v * z.velToReleaseMs;
  const float delayTotal = delayMs * l.envTimeScale + (z.delayRandomMs > 0.0f ? draw_() * z.delayRandomMs : 0.0f);
  l.delaySamples = delayTotal > 0.0f ? static_cast<int>(delayTotal * 0.001 * rate) : 0;
  l.holdSamples = holdMs > 0.0f ? static_cast<int>(holdMs * l.envTimeScale * 0.001 * rate) : 0;
  l.stage = l.delaySamples > 0 ? Lane::kDelay : Lane::kAttack;
  l.level = 0.0f;

  l.filterEnv.start(z.filEg, rate);
  l.pitchEnv.start(z.pitchEg, rate);

  l.startDelaySamples = z.delayMs > 0 ? static_cast<int>(std::lround(z.delayMs * 0.001 * rate)) : 0;
  if (timingHumanizeMs > 0.01f)
    l.startDelaySamples += static_cast<int>(std::lround(draw_() * timingHumanizeMs * 0.001 * rate));
  l.blockOffset = std::max(0, startDelay);

  // velocity and key crossfades
  const int V = std::clamp(static_cast<int>(std::lround(127.0f * v)), 0, 127);
  // A negative lower bound or an empty range means no fade. The sine here and the cosine below
  // keep the power constant when two zones cross over the same range: halfway through, both play
  // at 0.707.
  auto fadeIn = [](int x, int lo, int hi) {
    if (lo < 0 || hi <= lo) return 1.0f;
    if (x < lo) return 0.0f;
    return x >= hi ? 1.0f : std::sin(1.5707964f * static_cast<float>(x - lo) / static_cast<float>(hi - lo));
  };
  auto fadeOut = [](int x, int lo, int hi) {
    if (lo < 0 || hi <= lo) return 1.0f;
    if (x > hi) return 0.0f;
    return x <= lo ? 1.0f : std::cos(1.5707964f * static_cast<float>(x - lo) / static_cast<float>(hi - lo));
  };
  l.xfadeGain = fadeIn(V, z.xfinVelLo, z.xfinVelHi) * fadeOut(V, z.xfoutVelLo, z.xfoutVelHi) *
                fadeIn(key, z.xfinKeyLo, z.xfinKeyHi) * fadeOut(key, z.xfoutKeyLo, z.xfoutKeyHi);

  l.humanGain = 1.0f;
  if (bowAlt > 0.005f && key >= 0 && key < kNumKeys && articulation == kLong) {
    const auto kk = static_cast<std::size_t>(key);
    // Flipping a bit per key makes repeated strokes of that key alternate, by 0.6 dB up and down
    // at a setting of 1.
    bowFlip_[kk] ^= 1;
    l.humanGain = std::pow(10.0f, (bowFlip_[kk] ? 0.6f : -0.6f) * bowAlt / 20.0f);
  }
  if (gainHumanize > 0.01f && noteArticulation_ != kLong)
    l.humanGain *= std::pow(10.0f, (2.0f * draw_() - 1.0f) * gainHumanize *
                                       (noteArticulation_ == kAccent ? 0.7f : 1.0f) / 20.0f);
  l.articulation = noteArticulation_;
  l.sincInterp = sincInterp ? 1 : 0;

  // legato hand-over
  l.legatoFade = l.legatoFadeLeft = legatoFadeSamples_;
  l.legatoFadeLevel = 1.0f;
  // This is the factor kept per sample, not the part removed as in coefFor: after
  // legatoFadeSamples_ samples a thousandth is left.
  l.legatoFadeCoef = legatoFadeSamples_ > 0 ? std::exp(-kLn1000 / static_cast<float>(legatoFadeSamples_)) : 0.0f;
  l.glideSamples = l.glideLeft = legatoGlideSamples_;
  l.legatoGain = legatoGain_;
  l.legatoFadeGain = 1.0f;
  // The glide starts at the pitch of the previous key: going from 60 to 67 begins at a ratio of
  // about 0.667. Without a previous key there is no glide.
  l.glideRatio = legatoGlideSamples_ > 0 && legatoFromKey_ >= 0
                     ? std::exp2(-static_cast<float>(key - legatoFromKey_) / 12.0f)
                     : 1.0f;
  (void)copyIndex;
  l.loopFadeIn = 1.0f;
  l.loopFadeStep = 0.0f;
  // Lies outside the -1 to 1 range the lane's pan is clamped to, so it cannot be mistaken for a
  // real earlier pan.
  l.panLast = -10.0f;
  l.panGainL = l.panGainR = 0.707f;
  l.vibPhase = 0.0f;
  // The loop below indexes the zone's list and the lane's arrays with the same counter, so their
  // sizes have to agree.
  static_assert(std::tuple_size_v<decltype(z.lfos)> == Lane::kZoneLfos);
  for (std::size_t k = 0; k < z.lfos.size(); ++k) {
    const ZoneLfo& q = z.lfos[k];
    const auto frames = [rate](float ms) { return ms > 0.0f ? static_cast<int>(ms * 0.001 * rate) : 0; };
    l.lfoPhase[k] = 0.0f;
    l.lfoDelay[k] = frames(q.delayMs);
    l.lfoFadeCount[k] = l.lfoFadeLength[k] = frames(q.fadeMs);
  }

  // A velocity of 0.5 is neutral for the layer's setting, which reaches two octaves either way at
  // full depth. The zone's key, velocity and random terms are in cents, hence the division by
  // 1200.
  l.lpOctaves = (v - 0.5f) * 4.0f * std::clamp(velToFilter, -1.0f, 1.0f) +
                (z.filKeytrack * static_cast<float>(key - z.filKeycenter) + z.filVeltrack * v +
                 (z.filRandom > 0.0f ? (2.0f * draw_() - 1.0f) * z.filRandom : 0.0f)) /
                    1200.0f;
  l.filterMix = -1.0f;
  l.cutoffOct = 0.0f;
  l.filterTypeLast = 0;
  // Clears the previous note's filter memory; a tail captured above runs on its own copies.
  for (SvfZdf& f : l.filters) f.reset();
  return li;
}

// ---- filter and pitch envelopes ----

void PolySamplerLayer::Lane::ModEnvelope::start(const EgSet& eg, double rate) {
  depthCents = eg.depthCents;
  level = 0.0f;
  stage = kIdle;
  // A depth of zero leaves the envelope idle, so it adds nothing and later calls skip its stages.
  if (depthCents == 0.0f) return;
  auto frames = [&](float ms) { return ms > 0.0f ? static_cast<float>(ms * 0.001 * rate) : 0.0f; };
  sustain = std::clamp(eg.sustain, 0.0f, 1.0f);
  convexAttack = eg.convexAttack;
  delay = static_cast<int>(frames(eg.delayMs));
  hold = static_cast<int>(frames(eg.holdMs));
  // Times are floored at one frame, which limits a step to the full range: a zero attack is
  // complete after a single frame.
  attackStep = 1.0f / std::max(1.0f, frames(eg.attackMs));
  decayStep = 1.0f / std::max(1.0f, frames(eg.decayMs));
  releaseStep = 1.0f / std::max(1.0f, frames(eg.releaseMs));
  stage = delay > 0 ? kDelay : kAttack;
}

float PolySamplerLayer::Lane::ModEnvelope::shapedLevel() const {
  // The curve follows the logarithm of the level, so it rises quickly and then flattens: 0.1 gives
  // about 0.58 and 0.01 about 0.17, and below roughly 0.004 it is held at 0.
  constexpr float kConvexSlope = 40.0f / 96.0f;
  if (!convexAttack || stage != kAttack) return level;
  return level > 0.0f ? std::max(0.0f, 1.0f + kConvexSlope * std::log10(level)) : 0.0f;
}

float PolySamplerLayer::Lane::ModEnvelope::centsThenAdvance(int n) {
  // The value returned is the one at the start of the n frames; the advance affects the next call.
  const float cents = depthCents * shapedLevel();
  // One call may pass through several stages: with a delay of 10 frames left and n at 64, the
  // remaining 54 go to the attack.
  while (n > 0) {
    switch (stage) {
    case kDelay: {
      const int k = std::min(n, delay);
      delay -= k;
      n -= k;
      if (delay <= 0) stage = kAttack;
      break;
    }
    case kAttack: {
      // Rounding up makes the last step reach the top, and the excess is trimmed to 1. If no
      // frames are needed, the stage still changes below, so the loop cannot hang.
      const int k = std::min(n, static_cast<int>(std::ceil((1.0f - level) / attackStep)));
      level += attackStep * static_cast<float>(k);
      n -= k;
      if (level >= 1.0f || k <= 0) {
        level = 1.0f;
        stage = hold > 0 ? kHold : kDecay;
      }
      break;
    }
    case kHold: {
      const int k = std::min(n, hold);
      hold -= k;
      n -= k;
      if (hold <= 0) stage = kDecay;
      break;
    }
    case kDecay:
      // Decay consumes all remaining frames at once; an overshoot stops at the sustain level.
      level = std::max(sustain, level - decayStep * static_cast<float>(n));
      if (level <= sustain) stage = kSustain;
      n = 0;
      break;
    // The stage stays in release even at level 0, where further calls simply return 0.
    case kRelease:
      level = std::max(0.0f, level - releaseStep * static_cast<float>(n));
      n = 0;
      break;
    default: n = 0; break;
    }
  }
  return cents;
}

// ---- release ----

void PolySamplerLayer::triggerRelease_(Lane& l, bool fromNoteOff, bool choke, float speed) {
  // One-shots ignore the key being let go, but a choke that does not come from a note-off still
  // ends them.
  if (l.oneShot && fromNoteOff) return;
  const float F = std::max(antiPopMs, l.fileEdges ? kMinFileEdgeMs : kMinReleaseMs);
  float R;
  if (l.useLayerEnv || !l.zoneEnvelope)
    R = std::max(followReleaseMs * l.envTimeScale, F);
  else
    R = l.zoneReleaseMs > 0.0f && l.zoneReleaseMs > F ? l.zoneReleaseMs : F;
  // An off time, when set, replaces the release with a floor of 12 ms. Off mode 1 without one uses
  // exactly 12 ms, and other modes keep the normal release.
  if (choke) {
    if (l.offTimeMs > 0.0f)
      R = std::max(l.offTimeMs, kMinReleaseMs);
    else if (l.offMode == 1)
      R = kMinReleaseMs;
  }
  // Random time is added after the choke decision, so it can lengthen a choke as well.
  if (l.releaseRandomMs > 0.0f) R += draw_() * l.releaseRandomMs;
  if (artEnv > 0.001f) {
    constexpr float kK[5] = {1.0f, -0.6f, -0.8f, 0.5f, 0.0f};
    R = std::max(R * (1.0f + kK[std::clamp(l.articulation, 0, 4)] * artEnv), F);
  }
  if (l.velReleaseMs != 0.0f) R = std::max(R + l.velReleaseMs, F);
  const double rate = std::max(1.0, sampleRate_);
  // The release speed of a note-off reaches the layer envelope as a shorter
  // or longer time; a zone's own envelope takes it as a steeper or flatter
  // coefficient from the note-off itself, so it scales once either way.
  if (l.useLayerEnv) R /= std::max(speed, 0.25f);
  // R is the time to fall by 60 dB: 12 ms at 48 kHz is 576 frames, a coefficient of about 0.012.
  l.releaseCoef = coefFor(rate * R * 0.001);
  if (l.rtDecay > 0.0f) {
    // The decay is in dB per second of the lane's age: 6 dB after 2 seconds gives 0.251. The level
    // is brought down to it over 5 ms, or 8 frames at least, rather than in one jump.
    const float w = std::min(1.0f, std::pow(10.0f, -0.05f * l.rtDecay * static_cast<float>(l.age / rate)));
    l.duckLevel = 1.0f;
    l.duckFloor = w;
    l.duckStep = (1.0f - w) / std::max(static_cast<float>(rate) * 0.005f, 8.0f);
  }
  l.stage = Lane::kRelease;
  l.filterEnv.release();
  l.pitchEnv.release();
  // A silent lane is either one that has not played yet or one that has faded out, and its age
  // tells them apart. Ending the first kind here would swallow very short notes.
  if (l.level <= kSilent) {
    if (l.active.load(std::memory_order_relaxed) && l.age == 0) {
      // released before it made a sound: it plays its shortest life first
      l.stage = l.delaySamples > 0 ? Lane::kDelay : Lane::kAttack;
      // A countdown already running is kept, so a second release does not prolong the note.
      if (l.autoReleaseCount < 0) {
        l.autoReleaseCount = minLaneSamples_;
        l.autoReleaseFlag = fromNoteOff ? 1 : 0;
      }
    } else {
      l.level = 0.0f;
      l.stage = Lane::kIdle;
      l.active.exchange(0, std::memory_order_acq_rel);
      l.autoReleaseCount = -1;
    }
  }
}

void PolySamplerLayer::noteOff(int key, int channel, float releaseVelocity) {
  const bool validKey = key >= 0 && key < kNumKeys;
  // The key leaves the held counts before the early returns below, because releaseMissed_ later
  // decides by those counts which lanes to end.
  if (validKey) unregisterHeld_(key, channel);
  if (drumMode) return;
  // A writer owns the lanes: the next render releases what is no longer held.
  if (busy.exchange(1, std::memory_order_acquire) != 0) {
    missedRelease_ = 1;
    return;
  }
  releaseKey_(key, channel, releaseVelocity);
  if (validKey) startReleaseTriggers_(key, channel, releaseVelocity);
  busy.store(0, std::memory_order_release);
}

void PolySamplerLayer::releaseKey_(int key, int channel, float releaseVelocity) {
  const bool validKey = key >= 0 && key < kNumKeys;
  const float r = std::clamp(releaseVelocity, 0.0f, 1.0f);
  const bool known = releaseVelocity >= 0.0f;
  // Maps a release velocity of 0 to 1 onto a speed of 0.5 to 2. A negative velocity means none was
  // given and leaves the speed at 1.
  const float speed = offVelocity == 1 && known ? 1.5f * r + 0.5f : 1.0f;
  // Lanes already releasing are left alone, so a repeated note-off does not restart their fade. A
  // channel below the first member channel matches lanes of all channels.
  auto matches = [&](const Lane& l) {
    return l.active.load(std::memory_order_relaxed) && l.stage != Lane::kIdle && l.stage != Lane::kRelease &&
           l.key == key && (channel < NoteChannels::kFirstMember || l.channel < 0 || l.channel == channel);
  };
  // Keys are kept as bits in two 64-bit words: key 70 is bit 6 of word 1. Drone notes pay no heed
  // to either pedal.
  const bool sostenutoHolds = validKey && channel != NoteChannels::kDrone &&
                              sostenutoDown_.load(std::memory_order_acquire) &&
                              ((sostenutoKeys_[static_cast<std::size_t>(key >> 6)] >> (key & 63)) & 1);
  for (int i = 0; i < kLanes; ++i) {
    Lane& l = lanes_[static_cast<std::size_t>(i)];
    if (!matches(l)) continue;
    if (sostenutoHolds) {
      l.sostenutoHeld = 1;
    } else if (channel == NoteChannels::kDrone || !sustainPedal_) {
      triggerRelease_(l, true, false, speed);
      if (mechNoise > 0.001f) noiseExcitation_ = std::max(noiseExcitation_, mechNoise);
      // Only lanes off the layer envelope are scaled here, since triggerRelease_ has already
      // applied the speed to the others. The cap of 0.5 keeps the fade from becoming a click.
      if (offVelocity == 1 && known && !l.useLayerEnv) l.releaseCoef = std::clamp(l.releaseCoef * speed, 0.0f, 0.5f);
    } else {
      l.sustainHeld = 1;
      if (validKey) sustainKeys_[static_cast<std::size_t>(key >> 6)] |= 1ull << (key & 63);
    }
  }
}

void PolySamplerLayer::startReleaseTriggers_(int key, int channel, float releaseVelocity) {
  const auto k = static_cast<std::size_t>(key);
  const double rate = std::max(1.0, sampleRate_);
  const double held = static_cast<double>(sampleClock_ - keyOnTime_[k]) / rate;
  const float kv = std::clamp(keyVelocity_[k], 0.0f, 1.0f);
  // A key without a usable recorded velocity sounds its release at 0.6, while the zone tests below
  // still use the recorded value.
  const float vel = kv > 0.005f ? kv : 0.6f;
  // One draw serves all the zones, so those with adjoining random ranges, such as 0 to 0.5 and 0.5
  // to 1, exclude each other.
  const float u = draw_();
  const std::uint32_t bits = artBits_(articulation);
  int cand[64];
  int count = 0;
  for (int i = 0; i < static_cast<int>(zones_.size()) && count < 64; ++i) {
    const Zone& z = zones_[static_cast<std::size_t>(i)];
    if (z.trigger != kTrigRelease || !zoneTestBasic_(z, key, kv, section, bits)) continue;
    if (!ccConditionsHold_(z) || !keySwitchHolds_(z)) continue;
    if (!(z.randLo <= 0.0f && z.randHi >= 1.0f) && !(z.randLo <= u && u < z.randHi)) continue;
    cand[count++] = i;
  }
  if (count == 0) return;
  // noteOnZoneLane_ reads these members, and without the override a release sample would inherit
  // the glide, fade and gain of the last legato note.
  const int savedChannel = noteChannel_;
  const int savedFade = legatoFadeSamples_, savedGlide = legatoGlideSamples_;
  const float savedGain = legatoGain_;
  noteChannel_ = channel;
  legatoFadeSamples_ = legatoGlideSamples_ = 0;
  legatoGain_ = 1.0f;
  for (int c = 0; c < count; ++c) {
    const Zone& z = zones_[static_cast<std::size_t>(cand[c])];
    // Zones of one group take turns over successive releases: with three candidates and a counter
    // of 4, the second plays. Group 0 means no group, so such zones all play.
    if (z.groupId != 0) {
      int same = 0, position = 0;
      for (int d = 0; d < count; ++d)
        if (zones_[static_cast<std::size_t>(cand[d])].groupId == z.groupId) {
          if (d < c) ++position;
          ++same;
        }
      if (static_cast<int>(releaseCounter_ % static_cast<std::uint32_t>(same)) != position) continue;
    }
    // The longer the key was held, the quieter its release sample: 6 dB per second over 2 seconds
    // gives 0.251.
    float L = z.rtDecay > 0.0f ? std::pow(10.0f, -z.rtDecay * static_cast<float>(held) / 20.0f) : 1.0f;
    // The release velocity scales the sample between 0.25 and 1.25, so even the softest lift is
    // heard.
    if (offVelocity == 2 && releaseVelocity >= 0.0f) L *= std::clamp(releaseVelocity, 0.0f, 1.0f) + 0.25f;
    // Below about -46 dB no lane is spent on the sample.
    if (L * vel < 0.005f) continue;
    noteOnZoneLane_(cand[c], key, vel, L, 0.0f, 0.0f, 0, 0);
  }
  noteChannel_ = savedChannel;
  legatoFadeSamples_ = savedFade;
  legatoGlideSamples_ = savedGlide;
  legatoGain_ = savedGain;
  ++releaseCounter_;
}

void PolySamplerLayer::setSustainPedal(bool down) {
  const int was = sustainPedal_;
  // Set before the lanes are claimed, so if that fails releaseMissed_ already sees the new pedal
  // state.
  sustainPedal_ = down ? 1 : 0;
  if (was == sustainPedal_) return;
  if (mechNoise > 0.001f) noiseExcitation_ = std::max(noiseExcitation_, mechNoise);
  if (down) return;
  if (busy.exchange(1, std::memory_order_acquire) != 0) {
    missedRelease_ = 1;
    return;
  }
  for (int i = 0; i < kLanes; ++i) {
    Lane& l = lanes_[static_cast<std::size_t>(i)];
    if (l.sustainHeld && l.active.load(std::memory_order_relaxed) && l.stage != Lane::kIdle &&
        l.stage != Lane::kRelease)
      triggerRelease_(l, true, false, 1.0f);
    // Cleared on each lane, also on those that ended while the pedal was down, so that the mark
    // cannot carry over.
    l.sustainHeld = 0;
  }
  sustainKeys_ = {0, 0};
  busy.store(0, std::memory_order_release);
}

void PolySamplerLayer::releaseAllNotes() {
  // Counts are cleared before the lanes are claimed, since the deferred path relies on finding no
  // key held.
  for (auto& c : keyNoteCount) c.store(0, std::memory_order_relaxed);
  for (auto& m : keyChannelMask) m.store(0, std::memory_order_relaxed);
  for (auto& m : pendingKeyMask) m.store(0, std::memory_order_relaxed);
  // A writer owns the lanes: they end after its blocks, as no key holds them.
  if (busy.exchange(1, std::memory_order_acquire) != 0) {
    missedRelease_ = 1;
    return;
  }
  sustainKeys_ = sostenutoKeys_ = {0, 0};
  lastKey_ = prevKey_ = -1;
  for (int i = 0; i < kLanes; ++i) {
    Lane& l = lanes_[static_cast<std::size_t>(i)];
    l.sustainHeld = l.sostenutoHeld = 0;
    // The release is passed as a note-off, so one-shots play on to their own end.
    if (l.active.load(std::memory_order_relaxed) && l.stage != Lane::kIdle && l.stage != Lane::kRelease)
      triggerRelease_(l, true, false, 1.0f);
  }
  busy.store(0, std::memory_order_release);
}

// After blocks a writer owned: lanes whose key was let go meanwhile end as a
// note-off would have ended them.
void PolySamplerLayer::releaseMissed_() {
  missedRelease_ = 0;
  for (int i = 0; i < kLanes; ++i) {
    Lane& l = lanes_[static_cast<std::size_t>(i)];
    if (!l.active.load(std::memory_order_relaxed) || l.stage == Lane::kIdle || l.stage == Lane::kRelease) continue;
    // Goes by the key's note count alone, not by channel.
    const bool held = l.key >= 0 && l.key < kNumKeys && keyNoteCount[static_cast<std::size_t>(l.key)] != 0;
    if (held || l.sostenutoHeld || drumMode) continue;
    // With the pedal down the lane is only marked, and the pedal's release ends it later.
    if (sustainPedal_) {
      l.sustainHeld = 1;
    } else {
      l.sustainHeld = 0;
      triggerRelease_(l, true, false, 1.0f);
    }
  }
}

void PolySamplerLayer::setSostenutoPedal(bool down) {
  const int was = sostenutoDown_.exchange(down ? 1 : 0, std::memory_order_acq_rel);
  if (down && !was) {
    // Latches the keys down at this moment; keys pressed later are not caught. Words 0 and 1 of
    // the mask form keys 0 to 63, words 2 and 3 the rest.
    for (int w = 0; w < 2; ++w)
      sostenutoKeys_[static_cast<std::size_t>(w)] =
          static_cast<std::uint64_t>(pendingKeyMask[static_cast<std::size_t>(2 * w)].load()) |
          static_cast<std::uint64_t>(pendingKeyMask[static_cast<std::size_t>(2 * w + 1)].load()) << 32;
    return;
  }
  if (down || !was) return;
  if (busy.exchange(1, std::memory_order_acquire) != 0) {
    missedRelease_ = 1;
    return;
  }
  for (int i = 0; i < kLanes; ++i) {
    Lane& l = lanes_[static_cast<std::size_t>(i)];
    if (l.sostenutoHeld && l.active.load(std::memory_order_relaxed) && l.stage != Lane::kIdle &&
        l.stage != Lane::kRelease) {
      // If the sustain pedal is still down it takes the note over, and the note ends when that
      // pedal rises.
      if (sustainPedal_) {
        l.sustainHeld = 1;
        if (l.key >= 0 && l.key < kNumKeys) sustainKeys_[static_cast<std::size_t>(l.key >> 6)] |= 1ull << (l.key & 63);
      } else {
        triggerRelease_(l, true, false, 1.0f);
      }
    }
    l.sostenutoHeld = 0;
  }
  sostenutoKeys_ = {0, 0};
  busy.store(0, std::memory_order_release);
}

void PolySamplerLayer::setController(int controller, int value) {
  if (controller < 0 || controller > kMaxController) return;
  ccValue[static_cast<std::size_t>(controller)].store(static_cast<std::uint8_t>(std::clamp(value, 0, kMaxController)),
                                                      std::memory_order_relaxed);
  // A whole-number value wipes the fraction left by an earlier finer one, which would otherwise be
  // added to it.
  ccFraction[static_cast<std::size_t>(controller)].store(0, std::memory_order_relaxed);
}

void PolySamplerLayer::setControllerLevel(int controller, float value) {
  // Written as a negated comparison so that NaN is refused along with negative values.
  if (controller < 0 || controller > kMaxController || !(value >= 0.0f)) return;
  const float v = std::min(value, static_cast<float>(kMaxController));
  const float whole = std::floor(v);
  ccValue[static_cast<std::size_t>(controller)].store(static_cast<std::uint8_t>(whole), std::memory_order_relaxed);
  // The fraction is kept in 256ths: 64.5 is stored as 64 and 128. The cap holds a fraction that
  // rounds up to 256 within one byte.
  ccFraction[static_cast<std::size_t>(controller)].store(
      static_cast<std::uint8_t>(std::min(255.0f, std::round((v - whole) * 256.0f))), std::memory_order_relaxed);
}

void PolySamplerLayer::forChannelLanes_(int channel, void (*f)(Lane&, float), float value) {
  if (channel < 0 || channel >= kMpeChannels || !std::isfinite(value)) return;
  // A value that arrives while the lanes are taken is dropped, not queued, unlike a missed
  // release.
  if (busy.exchange(1, std::memory_order_acquire) != 0) return;
  for (int i = 0; i < kLanes; ++i) {
    Lane& l = lanes_[static_cast<std::size_t>(i)];
    if (l.active.load(std::memory_order_relaxed) && l.channel == channel) f(l, value);
  }
  busy.store(0, std::memory_order_release);
}

void PolySamplerLayer::setMpeBendOnChannel(int channel, float bend) {
  // A range of 0 sent for the channel leaves its notes unbent.
  forChannelLanes_(channel, [](Lane& l, float b) {
    // Up and down have separate ranges: -0.5 with a downward range of 4800 gives -2400 cents.
    const float c = std::clamp(b, -1.0f, 1.0f);
    l.mpeBendCents = c * static_cast<float>(c >= 0.0f ? l.bendUpCents : l.bendDownCents);
  }, bend);
}

void PolySamplerLayer::setMpePressureOnChannel(int channel, float pressure) {
  forChannelLanes_(channel, [](Lane& l, float p) { l.mpePressure = std::clamp(p, 0.0f, 1.0f); }, pressure);
}

void PolySamplerLayer::setMpeSlideOnChannel(int channel, float slide) {
  forChannelLanes_(channel, [](Lane& l, float s) { l.mpeTimbre = std::clamp(s, 0.0f, 1.0f); }, slide);
}

void PolySamplerLayer::setMpeBendRangeOnChannel(int channel, float upCents, float downCents) {
  if (channel < 0 || channel >= kMpeChannels) return;
  const float up = std::clamp(upCents, 0.0f, kMaxBendCents), down = std::clamp(downCents, 0.0f, kMaxBendCents);
  // Stored per channel for notes to come, which copy the range when they start. Sounding lanes get
  // the new range below, but their present bend in cents stays until the next bend arrives.
  mpeBendUpCents_[static_cast<std::size_t>(channel)] = up;
  mpeBendDownCents_[static_cast<std::size_t>(channel)] = down;
  // sounding lanes take the new range unless a writer owns them
  if (busy.exchange(1, std::memory_order_acquire) != 0) return;
  for (int i = 0; i < kLanes; ++i) {
    Lane& l = lanes_[static_cast<std::size_t>(i)];
    if (l.active.load(std::memory_order_relaxed) && l.channel == channel) {
      l.bendUpCents = static_cast<int>(up);
      l.bendDownCents = static_cast<int>(down);
    }
  }
  busy.store(0, std::memory_order_release);
}

void PolySamplerLayer::setKeyTuneCents(const float* cents) {
  // Ten octaves either way at most; a broken entry plays untuned.
  constexpr float kMaxKeyTuneCents = 12000.0f;
  // A null table sets every key back to untuned.
  for (int k = 0; k < kNumKeys; ++k) {
    const float c = cents ? cents[k] : 0.0f;
    keyTuneCents_[static_cast<std::size_t>(k)] = std::isfinite(c) ? std::clamp(c, -kMaxKeyTuneCents, kMaxKeyTuneCents) : 0.0f;
  }
}

// ---- lifecycle ----

void PolySamplerLayer::prepare(double rate) {
  const double old = sampleRate_;
  sampleRate_ = rate > 0.0 ? rate : 44100.0;
  // The shortest life of a note released before it sounded is 8 ms, or 384 frames at 48 kHz, and
  // not below 64 frames.
  minLaneSamples_ = std::max(64, static_cast<int>(std::lround(0.008 * sampleRate_)));
  dcIn_.setRate(sampleRate_);
  dcOut_.setRate(sampleRate_);
  // The mix buffer is allocated again only if the chunk length changes.
  if (const int c = chunkFrames(sampleRate_); c != laneMixFrames_) {
    laneMix_.assign(static_cast<std::size_t>(4 * kMixWindow * c), 0.0f);
    laneMixFrames_ = c;
  }
  // The readers' tables are built here, never by a first read on the audio thread.
  sampread::sincTable();
  sampread::bandKernel();
  const bool changed = old > 0.0 && rate > 0.0 && old != rate;
  // Old rate over new: going from 44.1 to 48 kHz gives 0.91875. Per-frame steps are multiplied by
  // it and frame counts divided, so 441 frames of delay become 480.
  const float q = static_cast<float>(old / sampleRate_);
  for (int i = 0; i < kLanes; ++i) {
    Lane& l = lanes_[static_cast<std::size_t>(i)];
    if (changed && l.active.load(std::memory_order_relaxed)) {
      // a sounding lane carries over: its steps and time constants in seconds stay
      l.rateRatio *= q;
      l.step *= q;
      l.baseStep *= q;
      l.stepTarget *= q;
      l.attackStep *= q;
      // What decays evenly is the part kept per sample, 1 - c, so that is raised to the power q.
      // Coefficients of exactly 0 or 1 mean off or immediate and stay as they are.
      for (float* c : {&l.attackCoef, &l.decayCoef, &l.releaseCoef})
        if (*c > 0.0f && *c < 1.0f) *c = 1.0f - std::pow(1.0f - *c, q);
      // the filter and pitch envelopes keep their times in seconds too
      for (Lane::ModEnvelope* e : {&l.filterEnv, &l.pitchEnv}) {
        e->attackStep *= q;
        e->decayStep *= q;
        e->releaseStep *= q;
        e->delay = static_cast<int>(std::lround(e->delay / q));
        e->hold = static_cast<int>(std::lround(e->hold / q));
      }
    } else {
      // Idle lanes go back to their defaults, and so do sounding ones when the rate has not
      // changed or is set for the first time.
      l.reset();
    }
    l.prepare(sampleRate_);
  }
  if (changed)
    for (int k = 0; k < kSympSlots; ++k)
      if (sympNote_[static_cast<std::size_t>(k)] >= 0 && sympNote_[static_cast<std::size_t>(k)] <= kSympTopKey) {
        // These lengths depend on the sample rate, and the filter memory of the old length is
        // dropped with them.
        sympLength_[static_cast<std::size_t>(k)] = sympLengthFor_(sympNote_[static_cast<std::size_t>(k)]);
        sympLpL_[static_cast<std::size_t>(k)] = sympLpR_[static_cast<std::size_t>(k)] = 0.0f;
      }
  for (int i = 0; i < kLanes; ++i) {
    StreamReader& r = readers_[static_cast<std::size_t>(i)];
    // The reader's margin is one millisecond of frames, 48 at 48 kHz, and its fade-in lasts 5 ms
    // or at least 16 frames.
    r.marginFrames = std::clamp(static_cast<int>(std::lround(sampleRate_ / 1000.0)), 8, 1024);
    r.fadeInStep = 1.0f / std::max(static_cast<float>(sampleRate_) * 0.005f, 16.0f);
  }
  // A new rate empties the convolver: the kept response goes in again.
  irConvolver_.init(sampleRate_);
  {
    const std::lock_guard<std::mutex> lock(irMutex_);
    if (!irLeft_.empty())
      irConvolver_.loadIR(irLeft_.data(), irRight_.data(), static_cast<int>(irLeft_.size()), irRate_);
  }
  startStreamWorker_();
}

void PolySamplerLayer::loadIr(const float* left, const float* right, int frames, double rate) {
  // A longer response is cut to the limit. A missing right side takes the left one, so the stored
  // pair has equal lengths.
  frames = std::min(frames, kMaxIrFrames);
  if (!left || frames <= 0) return;
  if (!right) right = left;
  {
    // The lock guards only the kept copy, which prepare loads again after a rate change and irCopy
    // hands out. The convolver is loaded after it is released.
    const std::lock_guard<std::mutex> lock(irMutex_);
    irLeft_.assign(left, left + frames);
    irRight_.assign(right, right + frames);
    irRate_ = rate;
  }
  irConvolver_.loadIR(left, right, frames, rate);
}

void PolySamplerLayer::clearIr() {
  {
    const std::lock_guard<std::mutex> lock(irMutex_);
    irLeft_.clear();
    irRight_.clear();
    irRate_ = 0.0;
  }
  irConvolver_.loadIR(nullptr, nullptr, 0, 0.0);
}

bool PolySamplerLayer::irCopy(std::vector<float>& left, std::vector<float>& right, double& rate) const {
  // The outputs are overwritten even when no response is kept; they are then empty and the result
  // is false.
  const std::lock_guard<std::mutex> lock(irMutex_);
  left = irLeft_;
  right = irRight_;
  rate = irRate_;
  return !left.empty();
}

void PolySamplerLayer::reset() {
  // This touches the lanes without claiming busy, so the caller has to own them; tryReset claims
  // it first and gives up if it is taken.
  for (int i = 0; i < kLanes; ++i) lanes_[static_cast<std::size_t>(i)].reset();
  rrCounter_.fill(0);
  seqCounter_.fill(0);
  // Fixed seeds return the random state to the same point after each reset.
  rngState_ = 0xDEADBEEFu;
  noiseSeed_ = 0x9E3779B9u;
  noiseState_[0] = noiseState_[1] = 0.0f;
  noiseExcitation_ = 0.0f;
  releaseCounter_ = 0;
  sustainPedal_ = 0;
  sostenutoDown_.store(0);
  sustainKeys_ = sostenutoKeys_ = {0, 0};
  for (auto& c : keyNoteCount) c.store(0, std::memory_order_relaxed);
  for (auto& m : keyChannelMask) m.store(0, std::memory_order_relaxed);
  for (auto& m : pendingKeyMask) m.store(0, std::memory_order_relaxed);
  lastKey_ = prevKey_ = -1;
  for (float* s : {airState_, brightState_, busHpState_, muffleState_}) s[0] = s[1] = 0.0f;
  dcIn_.clear();
  dcOut_.clear();
  autoNormLevel_ = 0.0f;
  irConvolver_.requestReset();
  irTail_.store(0, std::memory_order_relaxed);
  idleWake_ = 1;
}

bool PolySamplerLayer::tryReset() {
  if (busy.exchange(1, std::memory_order_acquire) != 0) return false;
  reset();
  busy.store(0, std::memory_order_release);
  return true;
}

bool PolySamplerLayer::anyLaneAlive() const { return activeLaneCount() > 0; }

// A lane that is only fading out its tail is not counted.
int PolySamplerLayer::activeLaneCount() const {
  int n = 0;
  for (int i = 0; i < kLanes; ++i) n += lanes_[static_cast<std::size_t>(i)].active.load(std::memory_order_relaxed);
  return n;
}

namespace {
// An index out of range gives the fallback instead of reading past the lanes.
template <class T, class F> T laneField(const std::unique_ptr<PolySamplerLayer::Lane[]>& lanes, int i, T fallback,
                                        F get) {
  return i >= 0 && i < PolySamplerLayer::kLanes ? get(lanes[static_cast<std::size_t>(i)]) : fallback;
}
} // namespace

int PolySamplerLayer::laneZone(int i) const {
  return laneField(lanes_, i, -1, [](const Lane& l) { return l.active.load() ? l.zoneIndex : -1; });
}
// Unlike laneZone, this does not check for activity: an idle lane still reports the last key it
// played.
int PolySamplerLayer::laneKey(int i) const { return laneField(lanes_, i, -1, [](const Lane& l) { return l.key; }); }
int PolySamplerLayer::laneStage(int i) const {
  return laneField(lanes_, i, 0, [](const Lane& l) { return static_cast<int>(l.stage); });
}
float PolySamplerLayer::laneLevel(int i) const {
  return laneField(lanes_, i, 0.0f, [](const Lane& l) { return l.level; });
}
double PolySamplerLayer::lanePos(int i) const { return laneField(lanes_, i, 0.0, [](const Lane& l) { return l.pos; }); }
float PolySamplerLayer::laneStep(int i) const {
  return laneField(lanes_, i, 0.0f, [](const Lane& l) { return l.step; });
}
int PolySamplerLayer::laneMipLevel(int i) const {
  return laneField(lanes_, i, -1, [](const Lane& l) { return l.mipLevel; });
}
std::uint64_t PolySamplerLayer::laneStartStamp(int i) const {
  return laneField(lanes_, i, std::uint64_t{0}, [](const Lane& l) { return l.startStamp; });
}
bool PolySamplerLayer::laneTailActive(int i) const {
  return laneField(lanes_, i, false, [](const Lane& l) { return l.tailActive != 0; });
}

// A new articulation re-strikes every held key with it while the old lanes
// fade out over "Art XF".
void PolySamplerLayer::applyArticulationCrossfade_() {
  // The time is cut to whole milliseconds, so a setting below 1 skips the crossfade.
  const int t = static_cast<int>(articulationXfadeMs);
  bool anyHeld = false;
  for (const auto& w : pendingKeyMask) anyHeld = anyHeld || w.load(std::memory_order_relaxed) != 0;
  if (t <= 0 || !anyHeld) return;
  retriggerReleaseMs_ = t;
  // The old lanes are released before the keys are struck again; in the other order the new lanes
  // would be faded too.
  for (int i = 0; i < kLanes; ++i) {
    Lane& l = lanes_[static_cast<std::size_t>(i)];
    if (!l.active.load(std::memory_order_relaxed) || l.stage == Lane::kIdle || l.stage == Lane::kRelease) continue;
    releaseLaneFast_(l, static_cast<float>(t));
  }
  for (int k = 0; k < kNumKeys; ++k)
    if (keyNoteCount[static_cast<std::size_t>(k)] != 0 && keyVelocity_[static_cast<std::size_t>(k)] >= 0.01f)
      noteOnLocked_(k, keyVelocity_[static_cast<std::size_t>(k)], -1, false);
  retriggerReleaseMs_ = 0;
}

// A short articulation held past "HoldSust" hands over to the key's Long zone.
void PolySamplerLayer::checkHoldToSustain_() {
  if (holdSustainMs < 1.0f || zones_.empty()) return;
  // The hold time in frames, to compare with the lane's age: 500 ms at 48 kHz is 24000.
  const auto H = static_cast<std::uint32_t>(holdSustainMs * 0.001 * std::max(sampleRate_, 1.0));
  for (int i = 0; i < kLanes; ++i) {
    Lane& l = lanes_[static_cast<std::size_t>(i)];
    // The key itself has to be down: a note kept only by a pedal is not handed over. Long notes
    // and lanes already handed over are passed by.
    if (!l.active.load(std::memory_order_relaxed) || l.holdLatched || l.articulation == 0 ||
        l.stage == Lane::kRelease || l.age < H || l.key < 0 || l.key >= kNumKeys ||
        keyNoteCount[static_cast<std::size_t>(l.key)] == 0)
      continue;
    const float v = std::clamp(l.velocity, 0.0f, 1.0f);
    // The search stays in the switch slot of the sounding zone, even if the layer's section has
    // changed since the note began.
    const int B = l.zoneIndex >= 0 && l.zoneIndex < static_cast<int>(zones_.size())
                      ? zones_[static_cast<std::size_t>(l.zoneIndex)].switchSlot
                      : section;
    int found = -1;
    for (int z = 0; z < static_cast<int>(zones_.size()) && found < 0; ++z) {
      const Zone& q = zones_[static_cast<std::size_t>(z)];
      // The velocity range excludes its upper bound so that adjoining zones do not overlap, except
      // at the top, where velocity 1 has to match.
      if (l.key < q.keyLo || l.key > q.keyHi || !(q.velLo <= v && (v < q.velHi || q.velHi >= 1.0f))) continue;
      if (q.muted || !(q.artMask & 1u)) continue;
      if (!(q.switchSlot < 0 || (B >= 0 && q.switchSlot == B))) continue;
      if (artRequireMask_ != 0 && !(q.artMask & artRequireMask_)) continue;
      if (q.artMask & artExcludeMask_) continue;
      if (q.switchSlot >= 0 && q.switchSlot < 32) {
        const std::uint32_t b = 1u << q.switchSlot;
        if (slotIncludeMask != 0 ? !(slotIncludeMask & b) : (slotExcludeMask & b) != 0) continue;
      }
      found = z;
    }
    if (found < 0) continue;
    // As with release samples, the start below takes its channel, articulation and legato from
    // members, which are put back afterwards so that the next note is unaffected.
    const int savedChannel = noteChannel_, savedArt = noteArticulation_, savedFrom = legatoFromKey_;
    const float savedGain = legatoGain_;
    const int savedFade = legatoFadeSamples_, savedGlide = legatoGlideSamples_;
    if (l.channel >= 0) noteChannel_ = l.channel;
    noteArticulation_ = 0;
    legatoFromKey_ = -1;
    legatoGain_ = 1.0f;
    legatoFadeSamples_ = legatoGlideSamples_ = 0;
    // The long note is started before the short one ends, so if it cannot start, the short one
    // simply plays on.
    const int started = noteOnZoneLane_(found, l.key, l.velocity, 1.0f, 0.0f, 0.0f, 0, 0, true);
    noteChannel_ = savedChannel;
    noteArticulation_ = savedArt;
    legatoFromKey_ = savedFrom;
    legatoGain_ = savedGain;
    legatoFadeSamples_ = savedFade;
    legatoGlideSamples_ = savedGlide;
    // The new note may have taken over this same lane, in which case l already describes it and
    // must not be released.
    if (started >= 0 && started != i) {
      l.holdLatched = 1;
      triggerRelease_(l, true, false, 1.0f);
    }
  }
}

} // namespace vxnode
