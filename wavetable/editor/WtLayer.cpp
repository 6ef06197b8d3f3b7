#include "wavetable/editor/WtLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "framework/dsp/MathConstants.h"

namespace vxwtl {

namespace {
using vxmath::single::kTwoPi;
using vxmath::single::kDegToRad;
constexpr float kMinScale = 0.05f;
constexpr float kMinOpacity = 0.001f;
constexpr float kScreenFloor = 0.000001f;
constexpr int kSeamSpan = 101;
constexpr float kSeamMinStep = 0.000001f;

const char* const kBlendNames[kBlendModes] = {"Normal", "Add", "Subtract", "Multiply", "Modulate",
                                              "Screen", "Max", "Min",      "Difference"};
const char* const kBlendTags[kBlendModes] = {"", "Add", "Sub", "Mul", "Mod", "Scr", "Max", "Min", "Diff"};
const char* const kShapeNames[5] = {"Sine", "Saw", "Square", "Triangle", "Fade"};

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

float blendOne(int mode, float y, float x, float m) {
  switch (mode) {
    case 1: return y + x;
    case 2: return y - x;
    case 3: return y * m;
    case 4: return y * (0.5f + 0.5f * m);
    case 5: {
      const float xc = std::clamp(x, -1.0f, 1.0f), yc = std::clamp(y, -1.0f, 1.0f);
      const float d = 1.0f + xc * yc;
      const float q = (xc + yc) / d; // computed either way, so the choice needs no branch
      return d > kScreenFloor ? q : 0.0f;
    }
    case 6: return std::max(x, y);
    case 7: return std::min(x, y);
    case 8: return std::fabs(y - x);
    default: return x;
  }
}
} // namespace

const char* blendName(int mode) { return kBlendNames[mode >= 0 && mode < kBlendModes ? mode : 0]; }
const char* blendAbbrev(int mode) { return kBlendTags[mode >= 0 && mode < kBlendModes ? mode : 0]; }
const char* shapeName(int code) { return kShapeNames[clampi(code, 0, 4)]; }

std::string kindName(int kind, int shape) {
  switch (kind) {
    case kKindImage: return "Image";
    case kKindGenerate: return "Generate";
    case kKindShape: return shapeName(shape);
    case kKindPaste: return "Paste";
    case kKindMerged: return "Merged";
    default: return "Layer";
  }
}

std::string layerDisplayName(const Layer& layer) {
  if (!layer.name.empty()) return layer.name;
  if (layer.kind == kKindShape && layer.shape < 0) return shapeName(layer.carrier);
  return kindName(layer.kind, layer.shape);
}

float stdShape(int code, float x) {
  switch (code) {
    case 1: return 2.0f * x - 1.0f;
    case 2: return x < 0.5f ? 1.0f : -1.0f;
    case 3: return x < 0.5f ? 4.0f * x - 1.0f : 3.0f - 4.0f * x;
    default: return std::sin(kTwoPi * x);
  }
}

float builderShape(int wave, float u) {
  switch (wave) {
    case 1: return 2.0f * u - 1.0f;
    case 2: return u < 0.5f ? 4.0f * u - 1.0f : 3.0f - 4.0f * u;
    case 3: return u < 0.5f ? 1.0f : -1.0f;
    default: return std::sin(kTwoPi * u);
  }
}

void carrierRow(int code, float* row) {
  for (int i = 0; i < kFrameLen; ++i)
    row[i] = (code >= 0 && code < kShapeNone) ? stdShape(code, static_cast<float>(i) / kFrameLen) : 1.0f;
}

namespace {
// The inverse transform of a layer from table coordinates to its own.
struct Transform {
  float s, c, k, px, py;
  explicit Transform(const Layer& l)
      : s(std::sin(l.rotation * kDegToRad)), c(std::cos(l.rotation * kDegToRad)),
        k(1.0f / std::max(l.scale, kMinScale)), px(l.posX), py(l.posY) {}
  // Table frame J, sample j to the layer's own frame W; false outside the layer.
  bool map(float O, int j, float& U, float& V) const {
    const float S = static_cast<float>(j) / 2047.0f - 0.5f - px;
    U = 0.5f + k * (c * S + s * O);
    V = 0.5f + k * (c * O - s * S);
    return U >= 0.0f && U <= 1.0f && V >= 0.0f && V <= 1.0f;
  }
  float row(int J) const { return static_cast<float>(J) / 255.0f - 0.5f - py; }
};
} // namespace

namespace {
// One layer over the table. The transform is split so that the per-sample
// terms (c * S and s * S) are computed once per layer and every frame runs
// two flat loops: source indices first (-1 outside the layer), without a
// branch so the compiler runs it on vector lanes, then the read and the
// blend with the mode fixed. Each value is
// computed with the same operations in the same order as the one-sample
// mapping above, so the result is the same bits.
std::uint32_t bitsOf(float x) {
  std::uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}
float floatOf(std::uint32_t b) {
  float x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}
// The bit pattern of 1.0f: a float is in [0, 1] exactly when its bits, read
// unsigned, are at most this (negatives have the sign bit, NaN lies above;
// -0 cannot occur, every coordinate is 0.5 plus a term).
constexpr std::uint32_t kOneBits = 0x3F800000u;

template <int Mode, bool Plain>
void composeOne(std::vector<float>& table, const Layer& L, const float* carrier, const float* cS, const float* sS,
                const std::int32_t* rowOn, const Transform& T, std::int32_t* idx) {
  const float g = L.gain, a = L.opacity;
  const float* src = L.content.data();
  const float k = T.k;
  for (int J = 0; J < kFrames; ++J) {
    float* out = table.data() + static_cast<std::size_t>(J) * kFrameLen;
    const float O = T.row(J);
    const float sO = T.s * O, cO = T.c * O;
    std::uint32_t any = 0;
    for (int j = 0; j < kFrameLen; ++j) {
      const float U = 0.5f + k * (cS[j] + sO);
      const float V = 0.5f + k * (cO - sS[j]);
      const std::uint32_t ub = bitsOf(U), vb = bitsOf(V);
      const std::uint32_t inside = static_cast<std::uint32_t>(ub <= kOneBits) & static_cast<std::uint32_t>(vb <= kOneBits);
      std::uint32_t keep = 0u - inside;
      // Outside, both read as 0: the conversions stay defined and index row 0.
      const int W = static_cast<int>(255.0f * floatOf(vb & keep) + 0.5f);
      const int Z = static_cast<int>(2047.0f * floatOf(ub & keep) + 0.5f);
      idx[j] = static_cast<std::int32_t>((static_cast<std::uint32_t>(W * kFrameLen + Z) & keep) | ~keep);
      any |= keep;
    }
    if (any == 0) continue;
    // The reads go wherever the transform points: one sample at a time.
    for (int j = 0; j < kFrameLen; ++j) {
      const std::int32_t p = idx[j];
      if (p < 0 || (rowOn && rowOn[p / kFrameLen] == 0)) continue;
      const float v = src[p];
      const float w = carrier[j];
      const float m = v * w, x = v * w * g;
      if constexpr (Plain) {
        out[j] = x;
      } else {
        const float y = out[j];
        out[j] = std::clamp(blendOne(Mode, y, x, m) * a + y * (1.0f - a), -1.0f, 1.0f);
      }
    }
  }
}

using ComposeFn = void (*)(std::vector<float>&, const Layer&, const float*, const float*, const float*,
                           const std::int32_t*, const Transform&, std::int32_t*);
template <int... M>
constexpr std::array<ComposeFn, sizeof...(M)> composeTable(std::integer_sequence<int, M...>) {
  return {&composeOne<M, false>...};
}
constexpr auto kCompose = composeTable(std::make_integer_sequence<int, kBlendModes>{});
} // namespace

void composeLayersInto(std::vector<float>& table, const std::vector<Layer>& layers, int first, int end) {
  if (table.size() != kTableSize) return;
  std::array<float, kFrameLen> carrier{}, cS{}, sS{};
  std::array<std::int32_t, kFrameLen> idx{};
  std::array<std::int32_t, kFrames> rowOn{};
  const int lo = std::max(first, 0), hi = std::min(end, static_cast<int>(layers.size()));
  for (int li = lo; li < hi; ++li) {
    const Layer& L = layers[static_cast<std::size_t>(li)];
    if (!L.visible || !(L.opacity > kMinOpacity) || L.content.size() != kTableSize) continue;
    // Without a carrier every weight is exactly 1.
    if (L.carrier >= 0 && L.carrier < kShapeNone) carrierRow(L.carrier, carrier.data());
    else carrier.fill(1.0f);
    // The layer's own frames its mask keeps.
    const bool masked = L.mask.size() == static_cast<std::size_t>(kFrames);
    if (masked)
      for (int W = 0; W < kFrames; ++W) rowOn[static_cast<std::size_t>(W)] = L.mask[static_cast<std::size_t>(W)] != 0;
    const Transform T(L);
    for (int j = 0; j < kFrameLen; ++j) {
      const float S = static_cast<float>(j) / 2047.0f - 0.5f - T.px;
      cS[static_cast<std::size_t>(j)] = T.c * S;
      sS[static_cast<std::size_t>(j)] = T.s * S;
    }
    const bool plain = L.gain == 1.0f && L.opacity >= 1.0f && L.blend == 0;
    const ComposeFn fn = plain ? &composeOne<0, true>
                               : kCompose[static_cast<std::size_t>(L.blend >= 0 && L.blend < kBlendModes ? L.blend : 0)];
    fn(table, L, carrier.data(), cS.data(), sS.data(), masked ? rowOn.data() : nullptr, T, idx.data());
  }
}

void layerFramesShown(const Layer& layer, const std::array<bool, kFrames>& inRange, std::vector<std::uint8_t>& mask) {
  mask.assign(kFrames, 0);
  const Transform T(layer);
  for (int J = 0; J < kFrames; ++J) {
    if (!inRange[static_cast<std::size_t>(J)]) continue;
    const float O = T.row(J);
    for (int j = 0; j < kFrameLen; ++j) {
      float U, V;
      if (!T.map(O, j, U, V)) continue;
      mask[static_cast<std::size_t>(clampi(static_cast<int>(255.0f * V + 0.5f), 0, 255))] = 1;
    }
  }
}

void seamFix(float* x) {
  const float delta = x[0] - x[kFrameLen - 1];
  if (std::fabs(delta) < kSeamMinStep) return;
  const float h = delta / 2.0f;
  for (int k = 0; k <= kSeamSpan; ++k) {
    const float t = static_cast<float>(k) / kSeamSpan;
    const float w = 1.0f - t * t * (3.0f - 2.0f * t);
    x[k] -= h * w;
    x[kFrameLen - 1 - k] += h * w;
  }
}

} // namespace vxwtl
