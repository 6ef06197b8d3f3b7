#pragma once
// The factory wavetable set, computed from formulas: classic shapes and their
// morphs, pulse-width and sync sweeps, additive and formant series, vowels,
// bells and inharmonic partials, and noise-based tables. A build-time program
// writes them into the factory folder; nothing is copied from elsewhere.
#include <string>
#include <vector>

#include "engine/osc/Wavetable.h"

namespace vxwt {

struct FactoryShape {
  int slot;             // library index the file's slot prefix pins
  const char* category; // first folder below the factory folder
  const char* stem;     // file stem without the slot prefix
  bool wtFormat;        // written as ".wt" instead of a "clm " WAV
  int frames;
};

// Every factory table, in slot order.
const std::vector<FactoryShape>& factoryShapes();
// The frames of one factory table (peak-normalised, zero mean).
std::vector<vxnode::Wavetable::Frame> factoryFrames(const FactoryShape& shape);
// "Category/NN_Stem.ext", relative to the factory folder.
std::string factoryRelativePath(const FactoryShape& shape);
// Writes every table below `root`, replacing what is there; false with a reason.
bool writeFactorySet(const std::string& root, std::string& why);

} // namespace vxwt
