#pragma once
// The sample rates assumed where none usable is known. Two meanings, two
// names: the rate a processing block runs at before it is prepared at a real
// one, and the rate of sample data whose file or stored record gives none.
// (The host's own rate before it prepares the processor is
// iplug::kDefaultSampleRate.)

namespace vxrate {

inline constexpr double kFallbackEngineRate = 48000.0;
inline constexpr double kFallbackSourceRate = 44100.0;

} // namespace vxrate
