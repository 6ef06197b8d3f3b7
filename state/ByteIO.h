/*
 * Moves plain values, strings, floats and audio between byte buffers and C++ types by copying raw
 * memory. Reader walks borrowed bytes with one position and reports no errors, so a caller that
 * must tell short data from real zeros asks has or left first. Writer appends to a vector it does
 * not own; both need their buffer to outlive them.
 */
#pragma once
// Little-endian byte readers and writers for the state formats. A reader
// never passes the end of its data: a value that does not fit reads as zero
// and moves the position to the end.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "state/StateRecord.h"

namespace vxstate {

inline float finiteOr(float v, float substitute) { return std::isfinite(v) ? v : substitute; }
// A non-finite value becomes the substitute, then the value is held in range.
inline float clampF(float v, float lo, float hi, float substitute) {
  // The substitution comes first because std::clamp would not bring a NaN into range; an infinity
  // becomes the substitute, not the nearer bound.
  return std::clamp(finiteOr(v, substitute), lo, hi);
}

class Reader {
public:
  Reader(const std::uint8_t* data, std::size_t size, std::size_t pos) : data_(data), size_(size), pos_(pos) {}
  // The test keeps the unsigned subtraction from wrapping when the constructor was given a pos
  // beyond size.
  std::size_t left() const { return pos_ < size_ ? size_ - pos_ : 0; }
  bool has(std::size_t n) const { return left() >= n; }
  std::size_t pos() const { return pos_; }
  void seek(std::size_t p) { pos_ = std::min(p, size_); }
  void skip(std::size_t n) { pos_ += std::min(n, left()); }
  void toEnd() { pos_ = size_; }
  const std::uint8_t* here() const { return data_ + pos_; }

  template <class T>
  T get() {
    T v{};
    if (has(sizeof(T))) {
      std::memcpy(&v, data_ + pos_, sizeof(T));
      pos_ += sizeof(T);
    } else {
      // A 4-byte value with 3 bytes left gives 0 and gives up those 3 bytes, so later reads cannot
      // pick up the remains.
      pos_ = size_;
    }
    return v;
  }
  std::string text(std::size_t n) {
    n = std::min(n, left());
    std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }
  void floats(float* out, std::size_t n) {
    const std::size_t bytes = std::min(n * 4, left());
    std::memcpy(out, data_ + pos_, bytes);
    pos_ += bytes;
  }
  std::vector<float> floatVec(std::size_t n, bool sanitize) {
    // Starts as zeros, so floats missing from the data read as 0.
    std::vector<float> v(n);
    floats(v.data(), n);
    if (sanitize)
      for (float& x : v)
        if (!std::isfinite(x)) x = 0.0f;
    return v;
  }

private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_;
};

class Writer {
public:
  explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}
  // The argument's type sets how many bytes are written, which is why the length fields below are
  // cast explicitly.
  template <class T>
  void put(T v) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    out_.insert(out_.end(), p, p + sizeof(T));
  }
  void bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    out_.insert(out_.end(), p, p + n);
  }
  void floats(const float* data, std::size_t n) { bytes(data, n * 4); }
  void str32(const std::string& s, std::size_t cap) {
    const std::size_t n = std::min(s.size(), cap);
    put(static_cast<std::uint32_t>(n));
    bytes(s.data(), n);
  }
  void str16(const std::string& s) {
    // Cut to what the length field can hold, so that it matches the bytes that follow: of 70000
    // bytes, 65535 are written.
    const std::size_t n = std::min<std::size_t>(s.size(), 0xFFFF);
    put(static_cast<std::uint16_t>(n));
    bytes(s.data(), n);
  }
  void str8(const std::string& s) {
    const std::size_t n = std::min<std::size_t>(s.size(), 0xFF);
    put(static_cast<std::uint8_t>(n));
    bytes(s.data(), n);
  }
  void audioBlock(const Audio& a, std::size_t frameCap) {
    const std::size_t frames = std::min(a.left.size(), frameCap);
    // A right channel of another length is left out and the block is written as mono, so one frame
    // count serves both channels.
    const bool stereo = !a.right.empty() && a.right.size() == a.left.size();
    put(static_cast<std::uint32_t>(frames));
    put(static_cast<std::uint32_t>(stereo ? 2 : 1));
    put(a.rate);
    floats(a.left.data(), frames);
    if (stereo) floats(a.right.data(), frames);
  }
  std::vector<std::uint8_t>& out() { return out_; }

private:
  std::vector<std::uint8_t>& out_;
};

} // namespace vxstate
