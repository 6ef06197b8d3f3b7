#pragma once
// The latency probe: for each program preset of a list it loads the preset,
// renders 90 x 2,048 frames itself and checks that the latency predicted at
// the load, the latency reported to the host at the load and the latency the
// render path settled on are one number (and the prediction not negative).
// It renders on the calling thread, so it refuses to start while an audio
// device renders the instrument too.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

class Corvalith;

namespace vxdev {

class PdcProbe {
public:
  static constexpr int kBlockFrames = 256;
  static constexpr int kBlocksPerStep = 8;
  static constexpr int kMeasureSteps = 90;
  static constexpr int kLoaderWaitSteps = 600;
  static constexpr const char* kLogName = "vx_pdcprobe.txt";

  // The log defaults to TEMP (or ".") + "/vx_pdcprobe.txt"; the device test
  // defaults to asking the standalone host whether its stream runs.
  explicit PdcProbe(std::string logPath = {}, std::function<bool()> deviceRunning = {});
  ~PdcProbe();
  PdcProbe(const PdcProbe&) = delete;
  PdcProbe& operator=(const PdcProbe&) = delete;

  // One step; the list path is read on the first call only. True: call again.
  bool Step(Corvalith& plug, const std::string& listPath);

  int holds() const { return holdCount_; }
  int breaks() const { return breakCount_; }

private:
  void Log_(const std::string& line);
  void Close_();
  void Render_(Corvalith& plug);

  std::string logPath_;
  std::function<bool()> deviceRunning_;
  bool started_ = false;
  bool finished_ = false;
  std::FILE* log_ = nullptr;
  std::vector<std::string> presets_;
  std::size_t cursor_ = 0;
  bool measuring_ = false;
  int ticks_ = 0;
  int holdCount_ = 0;
  int breakCount_ = 0;
  std::vector<double> outL_, outR_, inL_, inR_;
};

} // namespace vxdev
