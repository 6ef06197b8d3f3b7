#pragma once
// One LV2 plug-in from the system's folders, started through lilv as a
// yardstick for the benchmarks: the URID map, options (block lengths and
// rate) and worker features it may ask for, its controls at their defaults
// (some set by symbol), its first two audio inputs and outputs on buffers of
// its own, MIDI in through its atom input and the work it schedules done
// after each run. Only the benchmarks use it.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <lilv/lilv.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

namespace peer {

class Lv2Plugin {
public:
  static constexpr int kMaxFrames = 4096;
  using Settings = std::vector<std::pair<const char*, float>>;

  Lv2Plugin() = default;
  Lv2Plugin(const Lv2Plugin&) = delete;
  Lv2Plugin& operator=(const Lv2Plugin&) = delete;
  ~Lv2Plugin();

  // False with a reason when the plug-in is not installed or does not start.
  bool open(const char* uri, const char* name, double rate, const Settings& settings, std::string& why);
  int audioInputs() const { return ins_; }
  int audioOutputs() const { return outs_; }
  float* input(int c) { return in_[static_cast<std::size_t>(c)].data(); }
  const float* output(int c) const { return out_[static_cast<std::size_t>(c)].data(); }
  // A MIDI message at the start of the next run.
  void midi(std::uint8_t status, std::uint8_t d1, std::uint8_t d2);
  // Runs n frames (at most kMaxFrames).
  void run(int n);

private:
  LV2_URID map(const char* uri);
  static LV2_URID mapUri(LV2_URID_Map_Handle h, const char* uri);
  static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle h, std::uint32_t size, const void* data);
  static LV2_Worker_Status respond(LV2_Worker_Respond_Handle h, std::uint32_t size, const void* data);
  void clearEvents();

  static constexpr std::size_t kAtomBytes = 16384;
  LilvInstance* instance_ = nullptr;
  const LV2_Worker_Interface* worker_ = nullptr;
  std::vector<std::string> uris_;
  LV2_URID_Map map_{};
  LV2_Worker_Schedule schedule_{};
  LV2_Options_Option options_[5]{};
  LV2_Feature featureMap_{}, featureOptions_{}, featureSchedule_{}, featureBounded_{};
  const LV2_Feature* features_[5]{};
  std::int32_t maxBlock_ = kMaxFrames, nominal_ = 64, minBlock_ = 1;
  float rate_ = 48000.0f;
  LV2_URID midiEvent_ = 0, sequenceType_ = 0, chunkType_ = 0;
  int ins_ = 0, outs_ = 0;
  std::vector<float> controls_;
  std::vector<std::vector<std::uint8_t>> work_;
  alignas(8) std::array<std::uint8_t, kAtomBytes> eventsIn_{};
  alignas(8) std::array<std::uint8_t, kAtomBytes> eventsOut_{};
  std::array<std::array<float, kMaxFrames>, 2> in_{};
  std::array<std::array<float, kMaxFrames>, 2> out_{};
  std::array<float, kMaxFrames> scratch_{};
};

} // namespace peer
