#pragma once
// 2x half-band up- and down-samplers: polyphase IIR filters made of two chains
// of first-order all-pass sections (the "even" chain takes coefficients 0, 2,
// 4, ..., the "odd" chain 1, 3, 5, ...). Each section computes
//   y = (input - previous y) * c + previous input
// separately rounded, so every user of these stages gets the same samples.
//
// The upsampler feeds one input to both chains; the even chain gives the first
// output sample and the odd chain the second. The downsampler feeds the second
// input sample of a pair to the even chain and the first to the odd chain and
// returns half the sum of the chain outputs. With suitable coefficients the
// response is -3.01 dB at a quarter of the higher rate.
#include <cstddef>

namespace hiir {

namespace detail {

template <int NC, typename T> struct AllPassChains {
  static_assert(NC > 0 && NC % 2 == 0, "an even number of coefficients");
  T coef[NC] = {};
  T x[NC] = {}; // previous input of each section
  T y[NC] = {}; // previous output of each section

  void setCoefs(const double* c) {
    for (int i = 0; i < NC; ++i) coef[i] = static_cast<T>(c[i]);
  }
  void clear() {
    for (int i = 0; i < NC; ++i) x[i] = y[i] = T(0);
  }
  // Runs the even chain on `even` and the odd chain on `odd`, side by side.
  void run(T& even, T& odd) {
    for (int i = 0; i < NC; i += 2) {
      const T prevEven = x[i];
      const T prevOdd = x[i + 1];
      x[i] = even;
      x[i + 1] = odd;
      even = (even - y[i]) * coef[i] + prevEven;
      odd = (odd - y[i + 1]) * coef[i + 1] + prevOdd;
      y[i] = even;
      y[i + 1] = odd;
    }
  }
};

} // namespace detail

template <int NC, typename T> class Upsampler2xFPU {
public:
  void set_coefs(const double coefs[NC]) { chains_.setCoefs(coefs); }
  void clear_buffers() { chains_.clear(); }
  void process_sample(T& out0, T& out1, T input) {
    T even = input;
    T odd = input;
    chains_.run(even, odd);
    out0 = even;
    out1 = odd;
  }
  // Block form: out receives 2 * n samples.
  void process_block(T* out, const T* in, std::ptrdiff_t n) {
    for (std::ptrdiff_t i = 0; i < n; ++i) process_sample(out[2 * i], out[2 * i + 1], in[i]);
  }

private:
  detail::AllPassChains<NC, T> chains_;
};

template <int NC, typename T> class Downsampler2xFPU {
public:
  void set_coefs(const double coefs[NC]) { chains_.setCoefs(coefs); }
  void clear_buffers() { chains_.clear(); }
  T process_sample(const T in[2]) {
    T even = in[1];
    T odd = in[0];
    chains_.run(even, odd);
    return (even + odd) * T(0.5);
  }
  // Block form: in holds 2 * n samples.
  void process_block(T* out, const T* in, std::ptrdiff_t n) {
    for (std::ptrdiff_t i = 0; i < n; ++i) out[i] = process_sample(in + 2 * i);
  }

private:
  detail::AllPassChains<NC, T> chains_;
};

} // namespace hiir
