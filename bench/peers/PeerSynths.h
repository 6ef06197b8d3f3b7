#pragma once
// Three established open-source synthesizers as yardsticks for the voice
// benchmark: amsynth through its DSSI plug-in, ZynAddSubFX and synthv1
// through their LV2 plug-ins, each loaded at run time from the Debian packages' folders and
// played with its own default patch. Only the benchmark uses them.
#include <memory>
#include <string>

namespace peer {

class Synth {
public:
  virtual ~Synth() = default;
  virtual void noteOn(int note, int velocity) = 0;
  // Renders n frames (at most kMaxFrames) into the plug-in's own buffers.
  virtual void render(int n) = 0;
  virtual const float* left() const = 0;
  static constexpr int kMaxFrames = 4096;
};

// Null with a reason when the plug-in is not installed or does not start.
std::unique_ptr<Synth> openAmsynth(double rate, int polyphony, std::string& why);
std::unique_ptr<Synth> openZyn(double rate, std::string& why);
std::unique_ptr<Synth> openSynthv1(double rate, std::string& why);

} // namespace peer
