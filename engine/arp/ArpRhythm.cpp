/*
 * Works out rhythm masks, a step's place in them, the swung grid and the ratchet events of a
 * segment. The functions keep no state of their own: results go back by value, into the caller's
 * arrays or into the SubState passed in, which the caller must copy back. The phase and hit count
 * of a step share one period table, so a jump sets both consistently.
 */
#include "engine/arp/ArpRhythm.h"

#include <algorithm>
#include <cmath>

namespace vxarp {

namespace {
constexpr int kMaxSteps = 16;
constexpr int kPeriodSkip2 = 8, kPeriodSkip3 = 12, kPeriodLong = 32;
} // namespace

void euclidMask(int steps, int pulses, int rotation, bool* out) {
  const int n = std::clamp(steps, 1, kMaxSteps);
  const int k = std::clamp(pulses, 0, n);
  bool p[kMaxSteps] = {};
  if (k == n) {
    std::fill(p, p + n, true);
  } else if (k < 2 || n - k < 2) {
    std::fill(p, p + k, true);
  } else {
    // Pairing of sequences: A (a copies) and B (b copies) until b < 2.
    bool A[kMaxSteps] = {true}, B[kMaxSteps] = {false};
    int lenA = 1, lenB = 1, a = k, b = n - k;
    // Three pulses over eight go from 1,1,1 and five 0s to 10,10,10 and 0,0, then to 100,100 and
    // 10, giving 10010010.
    while (b >= 2) {
      bool joined[kMaxSteps];
      std::copy(A, A + lenA, joined);
      std::copy(B, B + lenB, joined + lenA);
      const int lenJoined = lenA + lenB;
      if (b < a) {
        // The leftover copies of A become the new B, so B must be overwritten after the joined
        // sequence was made from it.
        std::copy(A, A + lenA, B);
        lenB = lenA;
        const int na = b, nb = a - b;
        a = na;
        b = nb;
      } else {
        b -= a;
      }
      std::copy(joined, joined + lenJoined, A);
      lenA = lenJoined;
    }
    int w = 0;
    for (int i = 0; i < a; ++i)
      for (int j = 0; j < lenA && w < kMaxSteps; ++j) p[w++] = A[j];
    for (int i = 0; i < b; ++i)
      for (int j = 0; j < lenB && w < kMaxSteps; ++j) p[w++] = B[j];
  }
  for (int i = 0; i < kMaxSteps; ++i) out[i] = false;
  // A positive rotation moves the hits earlier, and the double modulo admits negative ones.
  for (int i = 0; i < n; ++i) out[i] = p[(((i + rotation) % n) + n) % n];
}

int rhythmPeriod(int type, int euclidSteps, int noteCount) {
  switch (type) {
  case kEuclid: return std::max(std::min(euclidSteps, kMaxSteps), 1);
  case kFib: return kFibPeriod;
  case kSkip2: return kPeriodSkip2;
  case kSkip3: return kPeriodSkip3;
  case kStutter:
  case kSpiral: return kPeriodLong;
  case kPing: return 2 * std::max(noteCount, 2) - 2;
  default: return 0;
  }
}

int maskPhaseForStep(int step, int type, int euclidSteps, int noteCount) {
  const int period = rhythmPeriod(type, euclidSteps, noteCount);
  if (period <= 0) return 0;
  return ((step % period) + period) % period;
}

int maskHitsBefore(int step, int type, int euclidSteps, const std::uint8_t* euclid) {
  if (step <= 0) return 0;
  const int period = rhythmPeriod(type, euclidSteps, 2);
  if (period <= 0 || type == kStutter || type == kPing || type == kSpiral) return step;
  auto hit = [&](int p) {
    switch (type) {
    case kEuclid: return euclid[p] != 0;
    case kFib: return kFibMask[p] != 0;
    case kSkip2: return (p & 1) == 0;
    default: return p % 3 == 0; // Skip3
    }
  };
  int perPeriod = 0, rest = 0;
  for (int p = 0; p < period; ++p) {
    perPeriod += hit(p) ? 1 : 0;
    if (p < step % period) rest += hit(p) ? 1 : 0;
  }
  // For Skip3, step 14 is one full period with 4 hits plus steps 0 and 1 of the next with 1, so 5.
  return step / period * perPeriod + rest;
}

GridPos songGrid(double position, double stepBeats, double swing) {
  if (!(position >= 0.0) || !(stepBeats > 0.0)) return {};
  // The first step of a pair is the longer one. With 0.5 beats and swing 0.5 it lasts 0.625, so
  // position 1.7 lies 0.075 beats into step 3.
  const double h = stepBeats * (1.0 + swing / 2.0);
  const double pairs = std::floor(position / (2.0 * stepBeats));
  const double r = std::max(position - 2.0 * stepBeats * pairs, 0.0);
  const int base = static_cast<int>(2.0 * pairs);
  if (r < h) return {base, r};
  return {base + 1, r - h};
}

int planSubTriggers(SubState& s, int segLen, bool sounding, bool hasNote, SubEvent* events) {
  if (s.remaining < 1 || s.now <= s.next) return 0;
  const int h = segLen;
  // The clock stands at the segment end: with now 1000 and 64 samples, time 980 falls at offset
  // 44.
  auto at = [&](double x) { return static_cast<int>(std::clamp(std::lround(x - s.now + h), 0L, static_cast<long>(h - 1))); };
  int count = 0;
  int planned = 0;
  bool endsTrigger = sounding;
  do {
    if (endsTrigger && s.next > s.last + s.gate) events[count++] = {at(s.last + s.gate), kGateEnd};
    const int o = at(s.next);
    events[count++] = {o, kReleaseBefore};
    if (hasNote) events[count++] = {o, kRetrigger};
    s.last = s.next;
    s.next += s.interval;
    s.remaining -= 1;
    ++planned;
    endsTrigger = hasNote;
  } while (s.remaining > 0 && s.now > s.next && planned < kMaxSubTriggers);
  // The last repeat takes the long gate, so it holds on into a tied step.
  if (s.remaining == 0 && s.pendingGate > 0.0) {
    s.gate = s.pendingGate;
    s.pendingGate = 0.0;
  }
  return count;
}

} // namespace vxarp
