/*
 * Fills a pattern's lanes with a seeded random rhythm and melody, and builds songs from several
 * such patterns. generatePattern resets the lanes, rolls or copies the rhythm, then walks a
 * position p through the scale and writes it in the form the mode needs. generateSong picks unused
 * patterns, seeds each from its own generator and stores their order in a song slot. Draws are
 * consumed in sequence, so adding, dropping or reordering one changes what existing seeds produce.
 */
#include "ui/arp/ArpGenerator.h"

#include <algorithm>

namespace vxarpgen {

namespace {

// Tones are semitones above the key. Entries past count are zero filler, so loops and indices must
// stay below count.
constexpr Scale kTable[kScales] = {
    {"Major", 7, {0, 2, 4, 5, 7, 9, 11}},         {"Minor", 7, {0, 2, 3, 5, 7, 8, 10}},
    {"Dorian", 7, {0, 2, 3, 5, 7, 9, 10}},        {"Phrygian", 7, {0, 1, 3, 5, 7, 8, 10}},
    {"Lydian", 7, {0, 2, 4, 6, 7, 9, 11}},        {"Mixolydian", 7, {0, 2, 4, 5, 7, 9, 10}},
    {"Harmonic Minor", 7, {0, 2, 3, 5, 7, 8, 11}}, {"Major Pentatonic", 5, {0, 2, 4, 7, 9}},
    {"Minor Pentatonic", 5, {0, 3, 5, 7, 10}},    {"Blues", 6, {0, 3, 5, 6, 7, 10}},
    {"Hijaz", 7, {0, 1, 4, 5, 7, 8, 10}},         {"Double Harmonic", 7, {0, 1, 4, 5, 7, 8, 11}},
    {"Hungarian Minor", 7, {0, 2, 3, 6, 7, 8, 11}}, {"Hirajoshi", 5, {0, 2, 3, 7, 8}},
    {"In Sen", 5, {0, 1, 5, 7, 10}},              {"Pelog", 5, {0, 1, 3, 7, 8}},
    {"Egyptian", 5, {0, 2, 5, 7, 10}},            {"Whole Tone", 6, {0, 2, 4, 6, 8, 10}},
};
constexpr int kTones[3] = {0, 2, 4};
constexpr int kSteps = vxapp::ArpPatterns::kSteps;

// A state of 0 would stay 0 forever, which is why both generators swap a zero seed for kZeroSeed.
// u() keeps the top 24 bits, which a float holds exactly, so its result stays below 1.
struct Rng {
  std::uint32_t x;
  std::uint32_t next() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  }
  float u() { return static_cast<float>(next() >> 8) * (1.0f / 16777216.0f); }
};

float U(std::uint32_t x) { return static_cast<float>(x >> 8) * (1.0f / 16777216.0f); }
// Rounds down for negative a, where plain division rounds toward zero: FloorDiv(-1, 12) is -1 and
// Mod(-1, 12) is 11. Both expect a positive b.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int Mod(int a, int b) { return ((a % b) + b) % b; }

} // namespace

const Scale& scale(int index) { return kTable[std::clamp(index, 0, kScales - 1)]; }

void generatePattern(vxapp::ArpPatterns& pats, int arp, int pattern, int mode, int key, int scaleIndex,
                     std::uint32_t seed, int rhythmFrom, bool endOnRoot) {
  const auto hold = pats.editing();
  const Scale& S = scale(scaleIndex);
  const int n = S.count;
  key = std::clamp(key, 0, 11);
  Rng r{seed != 0 ? seed : kZeroSeed};
  const vxapp::ArpPatterns::Lanes l = pats.lanes(arp, pattern);
  const int stored = *l.length;
  const int N = stored < 2 ? 1 : std::min(stored, kSteps);
  struct Side {
    std::uint8_t on, accent;
    float level;
    std::int32_t ratchet, gate;
  };
  // The rhythm is copied out before the reset below, so rhythmFrom may name the very pattern being
  // written.
  Side side[kSteps] = {};
  if (rhythmFrom >= 0) {
    const vxapp::ArpPatterns::Lanes src = pats.lanes(arp, rhythmFrom);
    for (int s = 0; s < N; ++s)
      side[s] = {static_cast<std::uint8_t>(src.on[s] & 1), static_cast<std::uint8_t>(src.accent[s] & 1), src.level[s],
                 src.ratchet[s], src.gate[s]};
  }
  for (int s = 0; s < kSteps; ++s) {
    l.on[s] = 1;
    l.degree[s] = 0;
    l.level[s] = 1.0f;
    l.tie[s] = 0;
    l.ratchet[s] = 1;
    l.pitch[s] = 0;
    l.gate[s] = 100;
    l.chance[s] = 100;
    l.chord[s] = 0;
    l.accent[s] = 0;
    l.octave[s] = 0;
    for (float* m : l.mod) m[s] = 0.0f;
    l.delay[s] = 0;
  }
  const auto gateRoll = [&](int s) {
    // About 18% of steps get a short gate of 55 to 80, 8% a long one of 130 to 160, and the rest
    // 100.
    const float u = r.u();
    if (u < 0.18f) l.gate[s] = 55 + 5 * static_cast<int>(r.next() % 6);
    else if (u < 0.26f) l.gate[s] = 130 + 10 * static_cast<int>(r.next() % 4);
    else l.gate[s] = 100;
  };
  if (rhythmFrom < 0) {
    l.on[0] = 1;
    l.ratchet[0] = 1;
    l.level[0] = 0.92f + 0.08f * r.u();
    l.accent[0] = r.u() < 0.6f ? 1 : 0;
    gateRoll(0);
    for (int s = 1; s < N; ++s) {
      const bool beat = s % 4 == 0;
      l.on[s] = r.u() < (beat ? 0.9f : 0.62f) ? 1 : 0;
      const float y = U(r.next());
      l.accent[s] = s % 8 == 0 && l.on[s] ? (r.u() < 0.6f ? 1 : 0) : 0;
      if (!beat) l.ratchet[s] = r.u() < 0.06f ? (r.u() < 0.25f ? 3 : 2) : 1;
      else l.ratchet[s] = 1;
      l.level[s] = beat ? 0.92f + 0.08f * y : 0.58f + 0.27f * y;
      gateRoll(s);
    }
  } else {
    for (int s = 0; s < N; ++s) {
      l.on[s] = side[s].on;
      l.level[s] = side[s].level;
      l.accent[s] = side[s].accent;
      l.ratchet[s] = side[s].ratchet;
      l.gate[s] = side[s].gate;
    }
  }
  const auto lastOn = [&] {
    int last = -1;
    for (int s = 0; s < N; ++s)
      if (l.on[s] & 1) last = s;
    return last;
  };
  int L = lastOn();
  if (rhythmFrom < 0) {
    int count = 0;
    for (int s = 0; s < N; ++s) count += l.on[s] & 1;
    // A rhythm with under a third of its steps on gets every even step switched on. With 16 steps,
    // 5 trigger this and 6 do not. The last sounding step is then looked up again, as it may have
    // moved.
    if (3 * count < N) {
      for (int s = 0; s < N; s += 2) l.on[s] = 1;
      L = lastOn();
    }
  }
  // Bounds of p in scale positions, not semitones: a seven-tone scale in mode 2 runs from -7 to
  // 14.
  const int lo = mode == 2 ? -n : 0, hi = mode == 2 ? 2 * n : 7;
  const bool cadence = mode == 2 || endOnRoot;
  // Position of the tone seven semitones up; a scale without one, such as Whole Tone, keeps
  // position 2.
  int fifth = 2;
  for (int i = 0; i < n; ++i)
    if (S.tones[i] == 7) {
      fifth = i;
      break;
    }
  int p = 0;
  for (int j = 0; j < N; ++j) {
    const bool on = l.on[j] & 1;
    if (j > 0 && on) {
      const float x = r.u();
      // Below 0.14 the note repeats. Up to 0.94 it moves one to three positions, reflected at the
      // bounds, so 9 with a top of 7 becomes 5. Otherwise it jumps to position 0, 2 or 4. Silent
      // steps leave p alone.
      if (x >= 0.14f) {
        const std::uint32_t y = r.next();
        const int sign = U(y) < 0.5f ? -1 : 1;
        if (x < 0.94f) {
          p += sign * (x < 0.58f ? 1 : (x < 0.84f ? 2 : 3));
          if (p > hi) p = 2 * hi - p;
          if (p < lo) p = 2 * lo - p;
          p = std::clamp(p, lo, hi);
        } else {
          int base = 0;
          if (mode == 2 && r.u() < 0.35f) base = n;
          p = std::clamp(base + kTones[y % 3], lo, hi);
        }
      }
    }
    // L is -1 when a copied rhythm has no step on, and then no step is treated as the ending.
    if (j == L && cadence && on) {
      if (endOnRoot) {
        p = 0;
      } else {
        const int choice[3] = {0, n, fifth};
        p = choice[r.next() % 3];
      }
      if (mode != 2) p = std::clamp(p, lo, hi);
    }
    if (mode == 2) {
      // In Major with key 2, p = -1 is tone 11 an octave down: 11 + 2 - 12 = 1, so degree 1 in
      // octave 0.
      const int v = S.tones[Mod(p, n)] + key + 12 * FloorDiv(p, n);
      l.degree[j] = Mod(v, 12);
      l.octave[j] = std::clamp(FloorDiv(v, 12), -4, 4);
    } else if (mode == 1) {
      l.degree[j] = std::clamp(p, 0, 15);
    } else {
      // Classic mode keeps the default degrees and does not use p; variety comes from pitch
      // offsets on about a quarter of the sounding steps after the first.
      l.degree[j] = j % 8;
      if (j > 0 && on && r.u() < 0.25f) {
        const float u = r.u();
        l.pitch[j] = u < 0.3f ? 12 : (u < 0.4f ? -12 : S.tones[1 + static_cast<int>(r.next() % static_cast<std::uint32_t>(n - 1))]);
      }
    }
  }
}

int generateSong(vxapp::ArpPatterns& pats, int arp, int P, int mode, int key, int scaleIndex, std::uint32_t seed) {
  const auto hold = pats.editing();
  P = std::clamp(P, 0, 15);
  int free[3], nFree = 0;
  // Searches upward from P with wrap-around and never returns P itself; from 14 it tries 15, then
  // 0.
  for (int k = 1; k <= 15 && nFree < 3; ++k) {
    const int o = (P + k) % 16;
    if (pats.isInit(arp, o)) free[nFree++] = o;
  }
  const int Lmax = std::max(1, static_cast<int>(*pats.lanes(arp, P).length));
  Rng A{seed != 0 ? seed : kZeroSeed};
  // With too few free patterns the roles fall back to t or P, and the tests below skip those, so P
  // is never overwritten.
  const int t = nFree > 0 ? free[0] : P, u = nFree > 1 ? free[1] : t, w = nFree > 2 ? free[2] : P;
  if (t != P) {
    *pats.lanes(arp, t).length = Lmax;
    generatePattern(pats, arp, t, mode, key, scaleIndex, A.next(), P, false);
  }
  if (u != P && u != t) generatePattern(pats, arp, u, mode, key, scaleIndex, A.next(), -1, false);
  if (w != P) {
    *pats.lanes(arp, w).length = Lmax;
    Rng B = A;
    generatePattern(pats, arp, w, mode, key, scaleIndex, B.next(), P, true);
  }
  auto& b = pats.bank(arp);
  // Takes the first empty song among 0 to 6; when all of them are used, song 7 is overwritten.
  int slot = 7;
  for (int s = 0; s < 7; ++s)
    if (b.songs[s].len == 0) {
      slot = s;
      break;
    }
  // With P = 0 and 1, 2 and 3 free, the song is 0 0 1 0 2 2 3 0.
  const int entries[8] = {P, P, t, P, u, u, w, P};
  for (int i = 0; i < 8; ++i) b.songs[slot].entries[i] = entries[i];
  b.songs[slot].len = 8;
  b.selSong = slot;
  return slot;
}

} // namespace vxarpgen
