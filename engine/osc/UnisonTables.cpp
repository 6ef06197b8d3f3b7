/*
 * Carries hand-drawn unison layouts from the editor to the render and reports back the spread that
 * results. An edit lands in an oscillator's working table, goes out as an immutable copy through
 * its Handover, and take() writes it into the parameter block. publishPreview() then reads that
 * block, not the tables, so it has to run after take() for a new edit to show in the same render.
 * Each oscillator has its own block, and the preview is recomputed only when a snapshot of its
 * inputs differs from the last one.
 */
#include "engine/osc/UnisonTables.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/core/TestParams.h"
#include "engine/osc/Unison.h"

namespace vxnode {

namespace {

constexpr int kMaxCount = UnisonTable::kSlots;
// A source kind from this value on plays grains; with no plain share left
// the oscillator sounds as one voice.
constexpr int kFirstGrainSource = 2;
constexpr float kNoPlainShare = 1e-4f;
// Centre and side weights of the blend, as the voices weigh their copies.
constexpr float kCentreBlendDrop = 0.6f;
constexpr float kSideBlendGain = 0.6f;
constexpr float kTiny = 1e-12f;

// An index outside the range lands on the nearest oscillator, so 7 addresses the last block
// instead of reading past the array.
int clampOsc(int o) { return std::clamp(o, 0, UnisonTables::kOscs - 1); }

// An attribute that is neither pan nor level falls through to cents, which matches the -1..1 range
// write() applies to it.
std::array<float, kMaxCount>& row(UnisonTable& t, int attr) {
  return attr == UnisonTables::kPan ? t.pan : attr == UnisonTables::kLevel ? t.level : t.cents;
}

} // namespace

UnisonTable UnisonTable::spreadEvenly() {
  UnisonTable t;
  for (int i = 0; i < kSlots; ++i) {
    // With 16 slots this gives -15/15, -13/15 and so on up to 15/15. Slots 7 and 8 sit at -1/15
    // and 1/15, so no slot is exactly centred.
    const float x = static_cast<float>(2 * i - (kSlots - 1)) / static_cast<float>(kSlots - 1);
    t.cents[static_cast<std::size_t>(i)] = x;
    t.pan[static_cast<std::size_t>(i)] = x;
    t.level[static_cast<std::size_t>(i)] = 1.0f;
  }
  return t;
}

UnisonTables::UnisonTables() {
  // Filled directly without publish_(), so the version stays 0 and nothing is handed over until
  // the first edit.
  for (Block& b : blocks_) b.custom = UnisonTable::spreadEvenly();
}

const UnisonTable& UnisonTables::custom(int o) const { return blocks_[static_cast<std::size_t>(clampOsc(o))].custom; }

int UnisonTables::version(int o) const {
  // The count moves before the copy is handed over, so a new value tells that an edit happened,
  // not that the audio thread can take it yet.
  return blocks_[static_cast<std::size_t>(clampOsc(o))].version.load(std::memory_order_acquire);
}

const UnisonTables::Preview& UnisonTables::preview(int o) const {
  return blocks_[static_cast<std::size_t>(clampOsc(o))].preview;
}

void UnisonTables::write(int o, int attr, int slot, float value) {
  // NaN has to be refused here because std::clamp would let it through.
  if (slot < 0 || slot >= kSlots || !std::isfinite(value)) return;
  Block& b = blocks_[static_cast<std::size_t>(clampOsc(o))];
  const float v = attr == kLevel ? std::clamp(value, 0.0f, 1.0f) : std::clamp(value, -1.0f, 1.0f);
  row(b.custom, attr)[static_cast<std::size_t>(slot)] = v;
  publish_(clampOsc(o));
}

void UnisonTables::set(int o, const UnisonTable& table) {
  blocks_[static_cast<std::size_t>(clampOsc(o))].custom = table;
  publish_(clampOsc(o));
}

void UnisonTables::publish_(int o) {
  Block& b = blocks_[static_cast<std::size_t>(o)];
  b.version.fetch_add(1, std::memory_order_acq_rel);
  // The copy is allocated on the calling thread and never changes afterwards, so later edits of
  // the working table cannot alter what the audio thread is reading.
  b.published.publish(std::make_shared<const UnisonTable>(b.custom));
}

void UnisonTables::collect() {
  for (Block& b : blocks_) b.published.collect();
}

void UnisonTables::take(TestParams& params) {
  for (int o = 0; o < kOscs; ++o) {
    Block& b = blocks_[static_cast<std::size_t>(o)];
    const UnisonTable* t = b.published.acquire();
    // The number compared is the Handover's own, not b.version. An unchanged table is skipped,
    // which leaves the layout revision alone.
    if (!t || b.published.takenVersion() == b.taken) continue;
    b.taken = b.published.takenVersion();
    TestParams::OscParams& op = params.osc[o];
    for (int i = 0; i < kSlots; ++i) {
      const auto u = static_cast<std::size_t>(i);
      op.customPosA[i] = t->cents[u];
      op.customPosB[i] = t->pan[u];
      op.customGain[i] = t->level[u];
    }
    // One bump per table, after all slots are in place, however many of them changed.
    ++op.customLayout;
  }
}

void UnisonTables::publishPreview(const TestParams& params) {
  for (int o = 0; o < kOscs; ++o) previewOne_(params, o);
}

void UnisonTables::previewOne_(const TestParams& params, int o) {
  Block& b = blocks_[static_cast<std::size_t>(o)];
  const TestParams::OscParams& op = params.osc[o];
  // Everything the result depends on must be in this snapshot; an input left out would leave the
  // preview stale. The valid flag makes the first call differ from the default snapshot.
  PreviewInputs in;
  in.valid = true;
  in.count = std::clamp(static_cast<int>(op.unisonVoices), 1, kMaxCount);
  if (op.sourceKind >= kFirstGrainSource && op.grainDry <= kNoPlainShare) in.count = 1;
  in.mode = std::clamp(static_cast<int>(op.detuneMode), 0, static_cast<int>(vxunison::kDetHarm));
  in.panMode = params.uniPan;
  in.power = op.uniDetunePow;
  in.blend = std::clamp(op.uniBlend, 0.0f, 1.0f);
  in.width = std::clamp(op.uniWidth, 0.0f, 1.0f);
  const bool custom = in.mode == vxunison::kCustom;
  // Copied in custom mode only, so in other modes a table edit does not trigger a recomputation.
  if (custom) {
    for (int i = 0; i < kSlots; ++i) {
      const auto u = static_cast<std::size_t>(i);
      in.custom.cents[u] = op.customPosA[i];
      in.custom.pan[u] = op.customPosB[i];
      in.custom.level[u] = op.customGain[i];
    }
  }
  if (in == b.previewFor) return;
  b.previewFor = in;

  const int c = in.count;
  // Zeroed, so slots from c upwards are stored as 0 and sub-voices of an earlier, larger count
  // disappear.
  std::array<float, kMaxCount> cents{}, pan{}, level{};
  if (custom) {
    for (int i = 0; i < c; ++i) {
      const auto u = static_cast<std::size_t>(i);
      cents[u] = std::clamp(in.custom.cents[u], -1.0f, 1.0f);
      pan[u] = std::clamp(in.custom.pan[u], -1.0f, 1.0f);
      level[u] = std::clamp(in.custom.level[u], 0.0f, 1.0f);
    }
  } else {
    // Centre copies and the blend's weights, normalised to constant power.
    const int centres = (c % 2 == 1 || c < 2) ? 1 : 2;
    float centre, side;
    if (centres >= c) {
      centre = std::sqrt(2.0f / static_cast<float>(centres));
      side = 0.0f;
    } else {
      // With four copies and blend 0.5, h is 0.7 and d is 0.45, the squares sum to 1.385 and norm
      // is about 1.20. The weights become 0.84 and 0.54, whose squares again add up to 2 over the
      // four copies. At blend 0 the sides are silent.
      const float h = 1.0f - kCentreBlendDrop * in.blend;
      const float d = kSideBlendGain - kSideBlendGain * (1.0f - in.blend) * (1.0f - in.blend);
      const float sum = h * h * static_cast<float>(centres) + d * d * static_cast<float>(c - centres);
      const float norm = sum > kTiny ? std::sqrt(2.0f / sum) : 1.0f;
      centre = h * norm;
      side = d * norm;
    }
    const int padded = vxunison::paddedCount(c);
    std::array<vxunison::SubLayout, kMaxCount> subs{};
    float plain = 0.0f, weighted = 0.0f;
    for (int i = 0; i < c; ++i) {
      const auto u = static_cast<std::size_t>(i);
      subs[u] = vxunison::computeSub(in.mode, i, c, padded, in.power, in.panMode);
      const float w = i < centres ? centre : side;
      plain += w * w;
      weighted += (subs[u].gain * w) * (subs[u].gain * w);
    }
    // Keeps the layout's own gains from changing the total power: if every gain were 0.5, weighted
    // would be a quarter of plain and k would be 2.
    const float k = plain > kTiny && weighted > kTiny ? std::sqrt(plain / weighted) : 1.0f;
    for (int i = 0; i < c; ++i) {
      const auto u = static_cast<std::size_t>(i);
      const float w = i < centres ? centre : side;
      cents[u] = std::clamp(subs[u].detune, -1.0f, 1.0f);
      pan[u] = std::clamp(in.width * subs[u].pan, -1.0f, 1.0f);
      level[u] = std::clamp(w * subs[u].gain * k, 0.0f, 1.0f);
    }
  }
  for (int i = 0; i < kSlots; ++i) {
    const auto u = static_cast<std::size_t>(i);
    b.preview.cents[u].store(cents[u], std::memory_order_relaxed);
    b.preview.pan[u].store(pan[u], std::memory_order_relaxed);
    b.preview.level[u].store(level[u], std::memory_order_relaxed);
  }
  // Stored last with release order, so a reader that loads the count with acquire sees slot values
  // at least as new as that count.
  b.preview.count.store(c, std::memory_order_release);
}

} // namespace vxnode
