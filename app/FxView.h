#pragma once
// What the editor reads of the effects rack while it plays: the slot order
// in force, each slot's level, the compressor's and distortion's meters, the
// equalizer's spectrum and response, the distortion's spectrum and the
// granular delay's grains. Read-only and lock-free: the audio thread writes
// these cells while controls draw them.
#include <array>

#include "engine/fx/FxChain.h"
#include "engine/runtime/EditorValues.h"
#include "engine/timefx/Granular.h"

class Corvalith;

namespace vxnode {
class DspCoreRuntime;
}

namespace vxapp {

class FxView {
public:
  explicit FxView(const Corvalith& plug);

  using Order = vxnode::FxChain::Order;
  using Grain = vxnode::timefx::Granular::GrainView;
  static constexpr int kGrains = vxnode::timefx::Granular::kGrains;
  // The effect chains: OSC 1-3, mini sampler, sampler, master.
  static constexpr int kChains = 6;

  // The slot order the chains play, as last published.
  Order order() const;
  // The loudest level of a slot over the chains.
  float slotLevel(int slot) const;
  // The effects' meters as the last render published them.
  vxnode::FxMeterValues meters() const;
  // The compressor's deepest gain reduction (dB), overall and of band 0..2, over the chains.
  float compressorReductionDb() const;
  float compressorBandReductionDb(int band) const;
  // The distortion's band meters (dB) and its spectrum bin 0..31 (0 outside), the loudest over the chains.
  float distortionBandDb(int band) const;
  float distortionSpectrum(int bin) const;
  // The compressor's analyser bin 0..31, the loudest over the chains (0
  // outside). Reading marks each chain's analyser read, so that it keeps
  // running while its display is drawn and rests when it is not.
  float compressorSpectrum(int bin) const;
  static constexpr int kCompressorBins = vxnode::Compressor::kBands;
  // The first chain's equalizer spectrum point (0 outside), and how many there are.
  float eqSpectrum(int point) const;
  static constexpr int kEqSpectrumPoints = vxnode::MultibandEq::kSpecPoints;
  // The response of a chain's equalizer band, and of its tilt, at a frequency (dB).
  float eqBandMagnitudeDb(int chain, int band, float hz) const;
  float eqTiltMagnitudeDb(int chain, float hz) const;
  // A chain's equalizer design as last published, for a drawer that keeps
  // its own copy: the copy, and a count that moves with each publication.
  vxnode::EqCurve eqCurve(int chain) const;
  std::uint32_t eqCurveVersion(int chain) const;
  // Grain i of the first chain's granular delay.
  Grain grain(int i) const;
  // A chain's own level of a slot, and grain i of its granular delay.
  float chainSlotLevel(int chain, int slot) const;
  Grain chainGrain(int chain, int i) const;

private:
  const vxnode::DspCoreRuntime& dsp_;
};

} // namespace vxapp
