// The preview player: one buffer of PCM the audio thread adds to the
// instrument's output, handed over lock-free; and what feeds it: the sampler
// page's sample player (the whole sample in a play mode, or every slice in
// turn), one slice's audition and a wavetable's audition.
#include "app/sampler/SamplerDesk.h"
#include "app/sampler/SamplerHost.h"
#include "engine/core/EngineParamIds.h"
#include "engine/runtime/DspCoreRuntime.h"
#include "framework/plugin/FallbackRates.h"
#include "framework/plugin/IParam.h"
#include "io/AudioFileReader.h"
#include "io/LoaderBook.h"

#include <algorithm>
#include <cmath>

#include "engine/library/WavetableBank.h"

namespace {

using Layer = vxnode::PolySamplerLayer;
using BlockPtr = Layer::BlockPtr;

constexpr int kSampPlayMode = 1121;
constexpr float kPlayerGain = 0.6f;
constexpr float kFilePreviewGain = 0.4f;
constexpr double kSliceFadeSeconds = 0.0015;
constexpr int kMinSliceFade = 8;

// Play modes: Off, Loop, One-Shot, Reverse, Loop Rev, Loop F-R.
constexpr int kModeDir[6] = {0, 0, 0, 1, 1, 2};
// Indexed by the same mode as kModeDir, where 0 is forward, 1 reversed and 2 forward then back.
// Mode 5 gives direction 2 with looping.
constexpr bool kModeLoop[6] = {false, true, false, false, true, true};

// Wavetable audition: 1.6 s of C3 at 48 kHz sweeping the table once.
constexpr int kWaveFrames = 76800;
constexpr double kWaveRate = 48000.0;
// Cycles advanced per output frame: 0.002725 times 48000 is about 130.81 Hz.
constexpr double kWavePhaseStep = 0.002725266305214569;
constexpr int kWaveLevel = 6;
constexpr float kWavePeak = 0.5f;
constexpr int kWaveFadeIn = 240;
// Start and length of the fade-out must add up to kWaveFrames: 67200 + 9600 = 76800.
constexpr int kWaveFadeOutStart = 67200;
constexpr double kWaveFadeOutLen = 9600.0;

// Copies the first n frames, so n must not exceed the size of src.
std::vector<float> directed(const std::vector<float>& src, int n, int dir) {
  std::vector<float> out(src.begin(), src.begin() + n);
  if (dir == 1) {
    std::reverse(out.begin(), out.end());
  } else if (dir == 2 && n >= 3) {
    // Both end frames are left out of the way back, so a loop does not play them twice in a row.
    // Four frames become 0 1 2 3 2 1, which is 2n - 2 long.
    for (int i = n - 2; i >= 1; --i) out.push_back(src[static_cast<std::size_t>(i)]);
  }
  return out;
}

// Scales F frames starting at from and skips positions outside the channel. With F = 8 a fade-in
// runs from 0 to 0.875 and a fade-out from 0.875 to 0.
void fade(std::vector<float>& ch, std::int64_t from, int F, bool in) {
  for (int i = 0; i < F; ++i) {
    const std::int64_t at = from + i;
    if (at < 0 || at >= static_cast<std::int64_t>(ch.size())) continue;
    const float g = in ? static_cast<float>(i) / F : static_cast<float>(F - 1 - i) / F;
    ch[static_cast<std::size_t>(at)] *= g;
  }
}

} // namespace

// ---------------------------------------------------------------------------
// The buffer and the audio thread's part

float vxapp::SamplerDesk::previewPublishPcm_(std::shared_ptr<const PreviewPCM> buffer, float gain) {
  if (!buffer) return gain;
  // A negative position means nothing is playing. It is set before the buffer is swapped, and 0 is
  // stored last with release order, so a thread that acquires that 0 also sees the new buffer and
  // gain.
  player_.pos.store(-1, std::memory_order_release);
  player_.pcm.publish(std::move(buffer));
  player_.gain.store(gain, std::memory_order_release);
  player_.pos.store(0, std::memory_order_release);
  return gain;
}

// Copies the frames, so the caller's pointers need to live only for this call. A null right
// channel is filled from the left, and fewer than two frames play nothing.
void vxapp::SamplerDesk::previewPlayRegion(const float* left, const float* right, int frames, double rate, float gain) {
  if (!left || frames <= 1) return;
  auto b = std::make_shared<PreviewPCM>();
  b->left.assign(left, left + frames);
  b->right.assign(right ? right : left, (right ? right : left) + frames);
  b->rate = rate > 0.0 ? rate : vxrate::kFallbackSourceRate;
  previewPublishPcm_(std::move(b), gain);
}

void vxapp::SamplerDesk::previewStop() {
  // Raising the generation makes a file audition that is still decoding discard its result instead
  // of starting after the stop.
  tools_.previewStopGen.fetch_add(1, std::memory_order_acq_rel);
  player_.pos.store(-1, std::memory_order_release);
  player_.pcm.publish(nullptr);
}

void vxapp::SamplerDesk::previewLoadAndPlay(const char* path) {
  if (!path || !*path) return;
  // A start, like a stop, makes every older audition still decoding give up.
  const int gen = tools_.previewStopGen.fetch_add(1, std::memory_order_acq_rel) + 1;
  std::atomic<int>& previews = loaders_.previewsInFlight();
  // Counted before the job starts, so the count already includes it when it runs. The guard inside
  // the job takes it back on every exit, and the last line does so when the job never started.
  previews.fetch_add(1, std::memory_order_acq_rel);
  const bool started = loaders_.start([this, file = std::string(path), gen, &previews] {
    struct Counted {
      std::atomic<int>& n;
      ~Counted() { n.fetch_sub(1, std::memory_order_acq_rel); }
    } counted{previews};
    auto b = std::make_shared<PreviewPCM>();
    double rate = 0.0;
    try {
      if (!vxio::readAudioFile(file.c_str(), b->left, b->right, rate) || b->left.empty()) return;
    } catch (...) {
      return; // an audition that cannot be read plays nothing and says nothing
    }
    // A mono file, or a right channel of another length, plays the left on both sides.
    if (b->right.size() != b->left.size()) b->right = b->left;
    b->rate = rate > 0.0 ? rate : vxrate::kFallbackSourceRate;
    b->loop = false;
    if (tools_.previewStopGen.load(std::memory_order_acquire) != gen || loaders_.shuttingDown()) return;
    previewPublishPcm_(std::move(b), kFilePreviewGain);
  });
  if (!started) previews.fetch_sub(1, std::memory_order_acq_rel);
}

// The version of the published buffer serves as its id, with 0 for no buffer. The sample player
// and the wavetable audition keep the id they got, to tell later whether the player still holds
// their own sound.
std::uint32_t vxapp::SamplerDesk::previewPlayingId() const {
  return player_.pcm.shared() ? static_cast<std::uint32_t>(player_.pcm.version()) : 0u;
}

// ---------------------------------------------------------------------------
// The sample player

bool vxapp::SamplerDesk::smpPbCan(int kind) {
  // Kind 1 is the whole sample and kind 2 the slices in turn; other kinds are refused.
  if (tools_.chopSrc || samplerBusy_()) return false;
  if (kind == 1) {
    // With exactly one zone that zone is the source, and smpPbStart checks its frames itself. With
    // any other count the slice source is used.
    if (dsp_.samplerLayer().zoneCount() == 1) return true;
    const BlockPtr src = sliceSource();
    return src && src->frames() >= 2;
  }
  if (kind == 2) {
    std::lock_guard<std::mutex> lock(tools_.sliceMtx);
    return tools_.sliceSrc && !tools_.sliceSrc->left.empty() && !tools_.slices.empty();
  }
  return false;
}

bool vxapp::SamplerDesk::smpPbStart(int kind) {
  // Also clears the session, so the early returns below leave no stale one behind.
  smpPbStop();
  if (!smpPbCan(kind)) return false;
  const int mode = std::clamp(static_cast<int>(host_.param(kSampPlayMode)->Value()), 0, 5);
  SmpPbSession& pb = tools_.smpPb;
  const int dir = kModeDir[mode];
  const bool loop = kModeLoop[mode];
  // Read before the audio is fetched, so a generation change while the buffer is being built shows
  // up as a mismatch in smpPbTick, which then stops playback.
  const int gen = samplerGeneration();
  auto b = std::make_shared<PreviewPCM>();
  if (kind == 1) {
    BlockPtr block;
    double rate = vxrate::kFallbackSourceRate;
    if (dsp_.samplerLayer().zoneCount() == 1) {
      if (!smpPlaySource_(block, rate)) return false;
    } else {
      block = sliceSource(&rate);
    }
    if (!block || block->frames() < 2) return false;
    const int n = block->frames();
    b->left = directed(block->left, n, dir);
    b->right = block->stereo && block->right.size() == block->left.size() ? directed(block->right, n, dir) : b->left;
    b->rate = rate > 0.0 ? rate : vxrate::kFallbackSourceRate;
    b->loop = loop;
    pb.block = block;
    pb.rate = b->rate;
    pb.kind = 1;
    pb.dir = dir;
    pb.loop = loop;
    // This is the source length, not the buffer length, which is longer in direction 2; smpPbFrame
    // needs it to fold the position back.
    pb.regionLen = n;
  } else {
    BlockPtr block;
    double rate = vxrate::kFallbackSourceRate;
    std::vector<vxnode::SliceRange> slices;
    {
      // Source, rate and slices are copied together under the lock so that they match; the longer
      // work of joining them runs without it.
      std::lock_guard<std::mutex> lock(tools_.sliceMtx);
      block = tools_.sliceSrc;
      rate = tools_.sliceSrcRate;
      slices = tools_.slices;
    }
    if (!block || slices.empty()) return false;
    const int n = block->frames();
    const bool stereo = block->stereo && block->right.size() == block->left.size();
    std::vector<std::int32_t> marks;
    for (const auto& [s0, e0] : slices) {
      const int s = std::clamp(s0, 0, n), e = std::clamp(e0, 0, n);
      // Each slice gets a mark, even one too short to be copied, so mark numbers equal slice
      // numbers. Lengths 100, 1 and 50 give 0, 100, 100 and the closing 150.
      marks.push_back(static_cast<std::int32_t>(b->left.size()));
      if (e - s < 2) continue;
      b->left.insert(b->left.end(), block->left.begin() + s, block->left.begin() + e);
      const auto& r = stereo ? block->right : block->left;
      b->right.insert(b->right.end(), r.begin() + s, r.begin() + e);
    }
    marks.push_back(static_cast<std::int32_t>(b->left.size()));
    if (b->left.size() < 2) return false;
    b->rate = rate > 0.0 ? rate : vxrate::kFallbackSourceRate;
    // At 48000 Hz this is 72 frames; at very low rates the minimum of 8 applies.
    const int F = std::max(kMinSliceFade, static_cast<int>(std::floor(kSliceFadeSeconds * b->rate)));
    for (std::size_t i = 1; i < slices.size(); ++i) {
      const bool prevEmpty = marks[i] == marks[i - 1];
      // Slices that touch in the source run on without a jump and need no fade. After an empty
      // slice both marks are the same, and fading there again would apply the gain twice.
      if (prevEmpty || slices[i - 1].second == slices[i].first) continue;
      for (auto* ch : {&b->left, &b->right}) {
        fade(*ch, marks[i] - F, F, false);
        fade(*ch, marks[i], F, true);
      }
    }
    // When looping, the end of the last slice meets the start of the first, so that joint is faded
    // as well unless the two are the same source frame.
    if (loop && slices.back().second != slices.front().first)
      for (auto* ch : {&b->left, &b->right}) {
        fade(*ch, 0, F, true);
        fade(*ch, static_cast<std::int64_t>(ch->size()) - F, F, false);
      }
    b->loop = loop;
    pb.block = block;
    pb.rate = b->rate;
    pb.kind = 2;
    // Only the loop flag of the play mode applies to slices; they play forward in list order.
    pb.dir = 0;
    pb.loop = loop;
    pb.sliceTotal = static_cast<std::int32_t>(slices.size());
    pb.marks = std::move(marks);
  }
  pb.gen = gen;
  previewPublishPcm_(std::move(b), kPlayerGain);
  // The id exists only after publishing. If it comes back as 0, the session is wiped and the start
  // counts as failed.
  pb.pcmId = previewPlayingId();
  if (pb.pcmId == 0) pb = SmpPbSession{};
  return pb.pcmId != 0;
}

void vxapp::SamplerDesk::smpPbStop() {
  // Stops the player only if it still holds this session's buffer, so an audition started since
  // then keeps playing.
  if (tools_.smpPb.pcmId != 0 && tools_.smpPb.pcmId == previewPlayingId()) previewStop();
  tools_.smpPb = SmpPbSession{};
}

int vxapp::SamplerDesk::smpPbKind() const {
  const SmpPbSession& pb = tools_.smpPb;
  if (pb.kind == 0 || pb.pcmId != previewPlayingId() || previewPosition() < 0) return 0;
  return pb.kind;
}

std::int64_t vxapp::SamplerDesk::smpPbFrame() const {
  const SmpPbSession& pb = tools_.smpPb;
  if (smpPbKind() != 1) return -1;
  const std::int64_t p = previewPosition();
  if (p < 0) return -1;
  // Turns the buffer position into a source frame. For a region of 4, position 0 in reverse is
  // frame 3; in direction 2, positions 4 and 5 give 2*4 - 4 - 2 = 2 and then 1.
  std::int64_t f = p;
  if (pb.dir == 1)
    f = pb.regionLen - 1 - p;
  else if (pb.dir == 2 && p >= pb.regionLen)
    f = 2 * static_cast<std::int64_t>(pb.regionLen) - p - 2;
  return std::max<std::int64_t>(0, f);
}

int vxapp::SamplerDesk::smpPbSlice() const {
  const SmpPbSession& pb = tools_.smpPb;
  const std::int64_t p = previewPosition();
  if (smpPbKind() != 2 || p < 0 || pb.marks.empty()) return -1;
  // The last mark at or before the position wins, which passes over empty slices: with marks 0,
  // 100, 100, 150, position 120 is slice 2. Position 150 hits the closing mark, and the final
  // clamp brings it back to slice 2.
  const std::int64_t at = std::min<std::int64_t>(p, pb.marks.back());
  int slice = 0;
  for (std::size_t i = 0; i < pb.marks.size(); ++i)
    if (pb.marks[i] <= at) slice = static_cast<int>(i);
  return std::clamp(slice, 0, std::max(0, pb.sliceTotal - 1));
}

// Returns true only when this call ended a session, because the sound finished, another buffer
// took over, or the sampler or slices changed.
bool vxapp::SamplerDesk::smpPbTick() {
  SmpPbSession& pb = tools_.smpPb;
  if (pb.kind == 0) return false;
  if (pb.gen == samplerGeneration() && smpPbKind() != 0) {
    if (pb.kind == 1) return false;
    std::lock_guard<std::mutex> lock(tools_.sliceMtx);
    // Compares the source block and the number of slices, so a moved slice border alone does not
    // stop playback.
    if (tools_.sliceSrc == pb.block && static_cast<int>(tools_.slices.size()) == pb.sliceTotal) return false;
  }
  smpPbStop();
  return true;
}

void vxapp::SamplerDesk::auditionSlice(int i) {
  BlockPtr block;
  double rate = vxrate::kFallbackSourceRate;
  vxnode::SliceRange range{};
  {
    std::lock_guard<std::mutex> lock(tools_.sliceMtx);
    if (!tools_.sliceSrc || i < 0 || i >= static_cast<int>(tools_.slices.size())) return;
    block = tools_.sliceSrc;
    rate = tools_.sliceSrcRate;
    range = tools_.slices[static_cast<std::size_t>(i)];
  }
  const int n = block->frames();
  // Slice bounds are limited to the block before they become pointer offsets; fewer than two
  // remaining frames play nothing.
  const int s = std::clamp(range.first, 0, n), e = std::clamp(range.second, 0, n);
  if (e - s < 2) return;
  const bool stereo = block->stereo && block->right.size() == block->left.size();
  previewPlayRegion(block->left.data() + s, stereo ? block->right.data() + s : nullptr, e - s, rate, kPlayerGain);
}

// ---------------------------------------------------------------------------
// Wavetable audition

bool vxapp::SamplerDesk::wavePreviewStart(int entry) {
  vxnode::WavetableBank& bank = vxnode::WavetableBank::get();
  auto own = bank.loadForPreview(entry);
  // The table may belong to own, which therefore has to stay in scope until the last frame has
  // been read.
  const vxnode::Wavetable* table = own ? own.get() : bank.getForDisplay(entry);
  if (!table || table->frameCount <= 0) return false;
  if (!table->ensureLevel(kWaveLevel)) return false;
  const int frames = table->frameCount;
  const int len = vxnode::Wavetable::levelLength(kWaveLevel);
  std::vector<float> out(kWaveFrames);
  double phase = 0.0;
  float peak = 0.0f;
  for (int i = 0; i < kWaveFrames; ++i) {
    // Sweeps from the first table frame to the last: with 256 frames, fpos runs from 0 to 255. A
    // single-frame table stays at 0.
    const double fpos = static_cast<double>(i) / (kWaveFrames - 1) * (frames - 1);
    const int f0 = static_cast<int>(fpos);
    const int f1 = std::min(f0 + 1, frames - 1);
    const float ff = static_cast<float>(fpos - f0);
    const double sp = phase * len;
    const int s0 = static_cast<int>(sp) % len;
    // The last sample of a cycle blends into the first, which keeps the wave continuous where the
    // phase wraps.
    const int s1 = (s0 + 1) % len;
    const float sf = static_cast<float>(sp - std::floor(sp));
    const float* a = table->levelFrame(kWaveLevel, f0);
    const float* b = table->levelFrame(kWaveLevel, f1);
    if (!a || !b) return false;
    // Interpolates within each of the two neighbouring frames first, then between the frames.
    const float va = a[s0] + sf * (a[s1] - a[s0]);
    const float vb = b[s0] + sf * (b[s1] - b[s0]);
    const float v = va + ff * (vb - va);
    out[static_cast<std::size_t>(i)] = v;
    peak = std::max(peak, std::fabs(v));
    phase += kWavePhaseStep;
    if (phase >= 1.0) phase -= 1.0;
  }
  // Scales the loudest sample to 0.5, which the player's gain of 0.6 turns into 0.3. A practically
  // silent table gets gain 0 instead of a division by almost nothing.
  const float g = peak > 1e-6f ? kWavePeak / peak : 0.0f;
  for (int i = 0; i < kWaveFrames; ++i) {
    float w = g;
    if (i < kWaveFadeIn) w *= static_cast<float>(i) / kWaveFadeIn;
    // A half cosine falls from almost 1 at frame 67200 to exactly 0 at the last frame, 76799.
    if (i >= kWaveFadeOutStart)
      w *= static_cast<float>(0.5 - 0.5 * std::cos(3.14159265358979323846 * (kWaveFrames - 1 - i) / kWaveFadeOutLen));
    out[static_cast<std::size_t>(i)] *= w;
  }
  previewPlayRegion(out.data(), nullptr, kWaveFrames, kWaveRate, kPlayerGain);
  tools_.wavePvPcm = previewPlayingId();
  tools_.wavePvShape = entry;
  return tools_.wavePvPcm != 0;
}

void vxapp::SamplerDesk::wavePreviewStop() {
  if (tools_.wavePvPcm != 0 && tools_.wavePvPcm == previewPlayingId()) previewStop();
  tools_.wavePvPcm = 0;
  tools_.wavePvShape = -1;
}

int vxapp::SamplerDesk::wavePreviewShape() const {
  // Gives the entry only while its own buffer is still in the player and the position has not gone
  // negative; otherwise -1.
  return tools_.wavePvPcm != 0 && tools_.wavePvPcm == previewPlayingId() && previewPosition() >= 0 ? tools_.wavePvShape
                                                                                                      : -1;
}
