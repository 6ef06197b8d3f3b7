/*
 * Turns a sub-voice index into a layout and a set of repeatable pseudo-random values. The layout
 * part maps the index to a pair number and a side, divides the pair's place in the chosen spacing
 * by that of the outermost pair, and bends the result with a curve; pan and gain come from the
 * same pair number. The rest reads constant tables or hashes its integer arguments. Nothing is
 * stored between calls, so results depend on the arguments alone and calls may come in any order.
 */
#include "engine/osc/Unison.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace vxunison {

namespace {

constexpr float kPhi = 1.618034f;
constexpr float kMinDenominator = 1e-6f;
constexpr float kMinPower = 1e-4f;
constexpr float kCurveScale = 5.0f;
constexpr float kMinCurve = 0.01f;
constexpr float kLog2E = 1.442695f;
constexpr float kWidePanBase = 0.45f;
constexpr float kWidePanSlope = 0.55f;
constexpr float kWideGainDrop = 0.22f;
constexpr float kTeslaGains[3] = {0.9f, 1.0f, 1.12f};
constexpr float kFibonacciGainStep = 0.9f;

constexpr int kTeslaSeq[3] = {3, 6, 9};
constexpr float kPrimes[16] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53};
constexpr float kPiDigits[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
constexpr float kLucasNumbers[16] = {2, 1, 3, 4, 7, 11, 18, 29, 47, 76, 123, 199, 322, 521, 843, 1364};

// A denominator at or near zero gives 0 instead of infinity, so a spacing that sums to nothing
// collapses to the centre.
float quotient(float num, float den) { return den <= kMinDenominator ? 0.0f : num / den; }

// Sums entries 0 to last inclusive; 's' gives 3, 9, 18, 21.
float runningSum(char seq, int last) {
  float s = 0.0f;
  for (int i = 0; i <= last; ++i) s += seqRaw_(seq, i);
  return s;
}

} // namespace

float seqRaw_(char seq, int index) {
  const int i = std::clamp(index, 0, 15);
  switch (seq) {
  // This sequence repeats every three entries, so it uses the index without the upper clamp; the
  // tables below hold their last entry instead.
  case 's': return static_cast<float>(kTeslaSeq[(index < 0 ? 0 : index) % 3]);
  case 'p': return kPrimes[i];
  case 'd': return kPiDigits[i];
  case 'l': return kLucasNumbers[i];
  default: return 0.0f;
  }
}

// Splits the float into exponent and a mantissa in [1, 2); the polynomial approximates the
// mantissa's natural log, which kLog2E converts to base 2. The sign bit is ignored and zero is not
// special, so pass positive normal values.
float log2Approx(float x) {
  const auto bits = std::bit_cast<std::uint32_t>(x);
  const int e = static_cast<int>((bits >> 23) & 0xFFu) - 127;
  const float m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);
  const float p = ((((-0.05657085f * m + 0.44717956f) * m - 1.4699568f) * m + 2.8212025f) * m - 1.7417939f);
  return static_cast<float>(e) + kLog2E * p;
}

int paddedCount(int n) {
  if (n < 1) return 0;
  if (n == 1) return 1;
  return std::min(n + (n % 2), kMaxVoices);
}

// Odd counts from 3 up stay odd although their padding is even: 5 voices sound as 5 but are padded
// to 6.
int soundingCount(int n) {
  if (n >= 3 && n % 2 == 1) return n;
  return paddedCount(n);
}

SubLayout computeSub(int mode, int index, int count, int padded, float power, int panMode) {
  SubLayout out;
  if (count < 2) return out;
  const bool even = count % 2 == 0;
  int k = 0;
  float g = 0.0f;
  // Even counts have no centre voice: indices 0, 1, 2, 3 become pairs 0, 0, 1, 1 with alternating
  // signs. Odd counts keep index 0 at the centre with g = 0, and indices 1 and 2 form pair 1.
  if (even) {
    k = index / 2;
    g = index % 2 == 0 ? 1.0f : -1.0f;
  } else if (index != 0) {
    k = (index + 1) / 2;
    g = index % 2 == 1 ? 1.0f : -1.0f;
  }
  // The outermost k equals pairs - 1 for odd and even counts alike, provided padded comes from
  // paddedCount, so the spacings below reach 1 there.
  const int pairs = std::max(1, padded / 2);
  // Equal steps across the stack: 4 voices give 1/3 and 1, 5 voices give 0, 0.5 and 1.
  const float standard = quotient(static_cast<float>(2 * k + (even ? 1 : 0)), static_cast<float>(std::max(count - 1, 1)));
  float t = 0.0f;
  switch (mode) {
  case kStandard: t = standard; break;
  case kWide: t = std::sqrt(standard); break;
  case kFibonacci: t = quotient(std::pow(kPhi, static_cast<float>(k)), std::pow(kPhi, static_cast<float>(pairs - 1))); break;
  case kTesla: t = quotient(runningSum('s', k), runningSum('s', pairs - 1)); break;
  case kPrime: t = quotient(seqRaw_('p', k), seqRaw_('p', pairs - 1)); break;
  case kPi: t = quotient(runningSum('d', k), runningSum('d', pairs - 1)); break;
  case kLucas: t = quotient(runningSum('l', k), runningSum('l', pairs - 1)); break;
  case kDetHarm: t = quotient(std::log2(static_cast<float>(k + 2)), std::log2(static_cast<float>(pairs + 1))); break;
  default: t = quotient(static_cast<float>(k + 1), static_cast<float>(pairs)); break;
  }
  float u = std::clamp(t, 0.0f, 1.0f);
  if (power != 1.0f) {
    // The exponential curve leaves 0 and 1 in place and moves what lies between: power 2 gives c
    // near 5 and takes 0.5 to about 0.076, while power 0.5 takes it to about 0.92. Close to c = 0
    // the formula tends to 0/0, so u stays linear.
    const float c = kCurveScale * log2Approx(std::max(power, kMinPower));
    if (std::fabs(c) >= kMinCurve) u = (std::exp(c * u) - 1.0f) / (std::exp(c) - 1.0f);
  }
  out.detune = g * u;
  const float w = mode == kWide ? kWidePanBase + kWidePanSlope * u : 1.0f;
  if (panMode != 0) {
    out.pan = g * w;
  } else {
    // These pans are spaced evenly by pair number, whatever the detune spacing; only kWide scales
    // them, through w. With 5 voices h is 2, so pairs 1 and 2 sit at 0.5 and 1.
    const float h = even ? static_cast<float>(count) / 2.0f - 0.5f : static_cast<float>(count - 1) / 2.0f;
    if (h <= 0.0f) out.pan = 0.0f;
    else out.pan = even ? w * g * (static_cast<float>(k) + 0.5f) / h : w * g * static_cast<float>(k) / h;
  }
  switch (mode) {
  case kWide: out.gain = 1.0f - kWideGainDrop * u; break;
  case kTesla: out.gain = kTeslaGains[k % 3]; break;
  case kFibonacci: out.gain = std::pow(kFibonacciGainStep, static_cast<float>(k)); break;
  default: out.gain = 1.0f; break;
  }
  return out;
}

} // namespace vxunison

namespace vxnode {

namespace {

// Stack chord rows: the distinct pair values and after how many entries a row repeats.
struct ChordRow {
  // Each value serves two consecutive entries, so repeat is twice pairCount in every row; slots
  // past pairCount are zero and must not be read as ratios.
  float pairs[8];
  int pairCount;
  int repeat; // entries; 16 = no repeat
};

constexpr ChordRow kChordRows[vxunison::kStackRows] = {
    {{1}, 1, 2},
    {{1, 2, 4, 8}, 4, 8},
    {{1, 1.4983f, 2, 2.9966f}, 4, 8},
    {{1, 1.2599f, 1.4983f, 2}, 4, 8},
    {{1, 1.1892f, 1.4983f, 2}, 4, 8},
    {{1, 2, 3, 4, 5, 6, 7, 8}, 8, 16},
    {{1, 1.18921f, 1.33484f, 1.5874f, 2.11893f}, 5, 10},
    {{1, 1.61803f, 2.61803f, 4.23607f}, 4, 8},
    {{1, 1.5708f, 3.14159f, 4.71239f}, 4, 8},
    {{1, 1.18921f, 1.41421f, 1.68179f}, 4, 8},
};

constexpr float kSubPhaseSeed[16] = {0.0f,      0.256701f, 0.923271f, 0.835892f, 0.678581f, 0.607404f,
                                     0.582931f, 0.524143f, 0.733031f, 0.28223f,  0.470271f, 0.562335f,
                                     0.366951f, 0.202171f, 0.387818f, 0.654122f};
constexpr float kFib[16] = {1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987};

constexpr std::uint32_t kHashSalt = 0xBA55u;
constexpr std::uint32_t kLaneMul = 40503u, kOscMul = 27149u, kSubMul = 4793u, kNoteMul = 49842u;

// Unsigned arithmetic makes overflow wrap predictably. Changing a multiplier or the salt changes
// every value derived from this hash.
std::uint32_t slotHash(int lane, int osc, int sub) {
  return (static_cast<std::uint32_t>(lane) * kLaneMul + static_cast<std::uint32_t>(osc) * kOscMul +
          static_cast<std::uint32_t>(sub) * kSubMul) ^
         kHashSalt;
}

// The cast to int comes before the subtraction so that remainders below 1000 turn negative: 0
// gives -1 and 2000 gives 1.
float unitOf(std::uint32_t h) { return static_cast<float>(static_cast<int>(h % 2001u) - 1000) * 0.001f; }

} // namespace

float kStackChordMult(int row, int i) {
  const ChordRow& r = kChordRows[std::clamp(row, 0, vxunison::kStackRows - 1)];
  // In row 1, entries 0 and 1 give 1, entries 6 and 7 give 8, and entry 8 starts again at 1.
  const int e = std::clamp(i, 0, 15) % r.repeat;
  return r.pairs[std::min(e / 2, r.pairCount - 1)];
}

float UnisonRandom::jitterUnit(int note, int lane, int osc, int sub) {
  return unitOf((static_cast<std::uint32_t>(note) * kNoteMul) ^ slotHash(lane, osc, sub));
}

float UnisonRandom::driftPhase(int lane, int osc, int sub) { return unitOf(slotHash(lane, osc, sub)) * 0.5f + 0.5f; }

float UnisonRandom::voiceRandom(int osc, int sub) {
  // Equals the slot hash of lane 0, so it is driftPhase for that lane before rescaling to 0..1.
  return unitOf((static_cast<std::uint32_t>(osc) * kOscMul + static_cast<std::uint32_t>(sub) * kSubMul) ^ kHashSalt);
}

// The note-start count enters the hash, so repeating a note can give a new value while equal
// arguments still reproduce the old one.
float UnisonRandom::posRandom(std::uint32_t count, int note, int lane, int osc, int sub) {
  const std::uint32_t noteHash = (static_cast<std::uint32_t>(note) * kNoteMul) ^ slotHash(lane, osc, sub);
  const std::uint32_t v = (count * 0x7F4A7C15u) ^ (static_cast<std::uint32_t>(sub) * 0x297A2D39u) ^
                          (noteHash * 0x2C1B3C6Du) ^ 0x51ED27u;
  return static_cast<float>(v % 10001u) * 0.0001f;
}

float UnisonRandom::rightPhase(int note, int lane, int osc, int sub) {
  std::uint32_t h = static_cast<std::uint32_t>(note) * 0x27D4EB2Fu + 0x5271AE39u -
                    static_cast<std::uint32_t>(lane) * 0x61C8864Fu - static_cast<std::uint32_t>(osc) * 0x7A143589u -
                    static_cast<std::uint32_t>(sub) * 0x3D4D51C3u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  // Both shifted parts fit in 24 bits, so their XOR converts to float exactly and the scaled
  // result stays below 1.
  return static_cast<float>((h >> 8) ^ (h >> 23)) * 0x1.0p-24f;
}

float subPhaseSeed(int s) { return kSubPhaseSeed[s & 15]; }

// Lays m segments with Fibonacci widths end to end and maps their centres so the first is -0.5 and
// the last 0.5. For m = 3 the widths 1, 1, 2 put the middle voice at -0.1. An s past the end takes
// the last position.
float fibSpread01(int s, int m) {
  if (m <= 1) return 0.0f;
  m = std::min(m, 16);
  float total = 0.0f;
  for (int j = 0; j < m; ++j) total += kFib[j];
  auto centre = [&](int j) {
    float before = 0.0f;
    for (int i = 0; i < j; ++i) before += kFib[i];
    return (before + kFib[j] / 2.0f) / total;
  };
  const float span = centre(m - 1) - centre(0);
  if (span <= 1e-6f) return 0.0f;
  return (centre(std::min(s, m - 1)) - centre(0)) / span - 0.5f;
}

float detunePow(float x) {
  if (x == 0.0f) return 1.0f;
  // The limit keeps m + 127 within 117..137, a valid exponent for a normal float.
  x = std::clamp(x, -10.0f, 10.0f);
  // Floor, not truncation, keeps f in [0, 1) for negative x too: -0.5 splits into m = -1 and f =
  // 0.5, giving about 1.415 * 0.5 = 0.7075.
  const float m = std::floor(x);
  const float f = x - m;
  const float poly = ((0.0666263f * f + 0.2402265f) * f + 0.6931472f) * f + 1.0f;
  // 2^m by writing m + 127 into the exponent field
  const float pow2 = std::bit_cast<float>(static_cast<std::uint32_t>(static_cast<int>(m) + 127) << 23);
  return poly * pow2;
}

} // namespace vxnode
