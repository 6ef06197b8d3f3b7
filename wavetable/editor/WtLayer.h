#pragma once
// The wavetable editor's tables and layers: a table is empty or 256 frames of
// 2048 samples, frame-major; a layer is a full table of its own with a
// transform, a frame mask, opacity, gain, blend mode, visibility and lock.
// The store holds, per oscillator, the editor table (the composite once
// layers exist), the base table under the layers, the layer stack and the
// selected layer, all guarded by one mutex.
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vxwtl {

inline constexpr int kFrames = 256;
inline constexpr int kFrameLen = 2048;
inline constexpr std::size_t kTableSize = static_cast<std::size_t>(kFrames) * kFrameLen;
inline constexpr int kMaxLayers = 8;
inline constexpr int kOscs = 3;
inline constexpr int kBlendModes = 9;

// Standard shape codes: 0 Sine, 1 Saw, 2 Square, 3 Triangle, 4 none ("Flat").
inline constexpr int kShapeNone = 4;
// Shape code 0..3 to the wave builder's order (0 sine, 1 saw, 2 triangle, 3 square).
inline constexpr int kPeakToWave[4] = {0, 1, 3, 2};

enum LayerKind : std::int32_t { kKindImage = 0, kKindGenerate = 1, kKindShape = 2, kKindPaste = 3, kKindMerged = 4 };

struct Layer {
  std::vector<float> content;
  std::int32_t kind = kKindShape;
  float posX = 0.0f;
  float posY = 0.0f;
  float scale = 1.0f;
  float rotation = 0.0f; // degrees
  float opacity = 1.0f;
  std::int32_t carrier = kShapeNone;
  bool visible = true;
  std::uint32_t id = 0;
  std::int32_t blend = 0;
  bool locked = false;
  std::int32_t shape = kShapeNone;
  float gain = 1.0f;
  std::vector<std::uint8_t> mask; // empty = every frame, else 256 entries
  std::string name;
};

// Per oscillator store of the editor.
struct EditStore {
  mutable std::mutex mutex;
  std::array<std::vector<float>, kOscs> table;
  std::array<bool, kOscs> committed{};
  std::array<std::vector<Layer>, kOscs> layers;
  std::array<std::vector<float>, kOscs> base;
  std::array<std::int32_t, kOscs> selLayer{-1, -1, -1};
  std::uint32_t nextLayerId = 1;
  static int clampOsc(int osc) { return osc < 0 ? 0 : osc > kOscs - 1 ? kOscs - 1 : osc; }
};

const char* blendName(int mode);
const char* blendAbbrev(int mode);
// "Sine", "Saw", "Square", "Triangle", "Fade" for codes 0..4 (clamped).
const char* shapeName(int code);
// The default name by kind (without the position number).
std::string kindName(int kind, int shape);
std::string layerDisplayName(const Layer& layer);

// The standard wave of a shape code over one frame, x = i / n.
float stdShape(int code, float x);
// Band-limited free form of the builder's wave id (0 sine, 1 saw, 2 triangle, 3 square) at phase u.
float builderShape(int wave, float u);
// Fills row (kFrameLen values) with a shape code's wave, or 1.0 for code 4 and above.
void carrierRow(int code, float* row);

// Composes layers [first, end) into the table (exactly kTableSize floats),
// bottom first; hidden, transparent and wrongly sized layers are skipped.
void composeLayersInto(std::vector<float>& table, const std::vector<Layer>& layers, int first, int end);
// Fills mask (256 entries) with the layer's own frames that some sample of a
// frame with inRange[J] set shows through the transform.
void layerFramesShown(const Layer& layer, const std::array<bool, kFrames>& inRange, std::vector<std::uint8_t>& mask);

// Every frame made to loop without a step, fading a correction over 102 samples at each end.
void seamFix(float* frame);

} // namespace vxwtl
