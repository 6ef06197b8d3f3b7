#pragma once
// Numbers many parts compute with, each written once. Code that computes in
// float takes the float forms (vxmath::single), which are the float nearest
// to each value: a site keeps the precision of its own arithmetic.
#include <numbers>

namespace vxmath {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kTwoPi = 2.0 * std::numbers::pi;
inline constexpr double kHalfPi = std::numbers::pi / 2.0;
inline constexpr double kDegToRad = std::numbers::pi / 180.0;
// ln(1000): a one-pole or exponential decay falls by 60 dB in time t when its
// rate is this over t.
inline constexpr double kLn1000 = 6.907755278982137;
inline constexpr double kSemisPerOctave = 12.0;
inline constexpr double kCentsPerOctave = 1200.0;
inline constexpr double kMsToSeconds = 0.001;

namespace single {
inline constexpr float kPi = std::numbers::pi_v<float>;
inline constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
inline constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;
inline constexpr float kDegToRad = std::numbers::pi_v<float> / 180.0f;
inline constexpr float kLn1000 = 6.9077554f;
inline constexpr float kSemisPerOctave = 12.0f;
inline constexpr float kCentsPerOctave = 1200.0f;
inline constexpr float kMsToSeconds = 0.001f;
} // namespace single

} // namespace vxmath
