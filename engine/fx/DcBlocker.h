#pragma once
#include <array>

namespace vxnode {

// A 5 Hz one-pole DC blocker over a stereo pair, y = x - x1 + R * y1.
//
// After a stop the blocker answers the sound's last half cycle (or its offset
// gone) with a sub-sonic tail that takes a tenth of a second to fall 60 dB.
// An input that has for half a millisecond stayed under -100 dBFS, or under a
// 16th of the blocker's own DC estimate, carries no DC to take out: the tail
// then settles in a 1 ms time constant, with less energy below 20 Hz and no
// more above it than the slow tail holds. A sound's own quiet tail (a
// reverb's, a filter's ringing) stays above either bound and keeps its low
// end. While anything plays it is the plain one-pole.
// Pieces of a block run one after the other through a blocker: where the
// block settles to its end, given `sofar` before the piece of `len` frames at
// `at` (`total` while it does not) and the piece's own `settledFrom`.
inline int settledThrough(int sofar, int at, int len, int from, int total) {
  if (from >= len) return total;
  return from > 0 || sofar > at ? at + from : sofar;
}

class StereoDcBlocker {
public:
  static constexpr double kCornerHz = 5.0;
  static constexpr float kMinCoef = 0.9f;
  static constexpr float kMaxCoef = 0.99999f;
  static constexpr float kQuietInput = 1e-5f;
  static constexpr float kQuietShare = 1.0f / 16.0f;
  static constexpr double kQuietSeconds = 0.0005;
  static constexpr double kSettleSeconds = 0.001;
  static constexpr float kLeadShare = 2.0f;

  StereoDcBlocker() { setRate(44100.0); }
  // Takes the coefficients for `rate` (a rate of 1 or less counts as 1); the
  // state carries on.
  void setRate(double rate);
  // In place. False when a state went non-finite; the state is then cleared
  // and what the block holds is the caller's to deal with.
  bool process(float* left, float* right, int n) { return process(left, right, n, n); }
  // The same behind another blocker that settles from frame `settleFrom` of
  // this block on: its input is then that one's answer to the stop, which
  // passes as it is while this one's own DC estimate falls away at the
  // settling rate. With `leadLeft` and `leadRight` (that blocker's output as
  // it reaches this one's input) it follows only while the input stays
  // within twice the lead: anything louder mixed in keeps its DC taken out.
  bool process(float* left, float* right, int n, int settleFrom, const float* leadLeft = nullptr,
               const float* leadRight = nullptr);
  // The frame of the last block from which this blocker settled to the
  // block's end (the block's length when its last frame did not settle).
  int settledFrom() const { return settledFrom_; }
  void clear() {
    state_ = {};
    quietRun_ = 0;
    leadBroken_ = false;
  }
  // Previous input and output, left then right.
  const std::array<float, 4>& state() const { return state_; }
  std::array<float, 4>& stateForTest() { return state_; }

private:
  float coef_ = 0.99935f;
  float settleCoef_ = 0.979f;
  int settleAfter_ = 24;
  int quietRun_ = 0;
  int settledFrom_ = 0;
  bool leadBroken_ = false;
  std::array<float, 4> state_{};
};

} // namespace vxnode
