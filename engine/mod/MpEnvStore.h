#pragma once
// The drawn shapes of the six envelopes in multi-point mode. The editor keeps
// its own copy (`shapes`, read and written on the editor's thread only) and
// publishes each written shape through a hand-over; the audio thread takes
// the newest published shape without a lock and never reads the editor's
// copy, so a restore that rewrites every shape while notes play races nothing.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/Handover.h"
#include "engine/mod/MultiPointEnv.h"

namespace vxnode {

class MpEnvStore {
public:
  static constexpr int kEnvs = 6;
  static constexpr int kMaxPoints = 48;
  struct Shape {
    std::array<float, kMaxPoints> time{}, level{}, curve{};
    std::array<std::uint8_t, kMaxPoints> type{};
    std::int32_t count = 2;
    std::int32_t sustain = 1;
    std::int32_t loopStart = 0, loopEnd = 0, loop = 0;
  };
  // What a take hands over beside the points: a shape's counts and loop
  // without its 48-point arrays, which the taker would only clear.
  struct ShapeMeta {
    std::int32_t count = 2;
    std::int32_t sustain = 1;
    std::int32_t loopStart = 0, loopEnd = 0, loop = 0;
  };

  MpEnvStore();
  // Editor: replaces a shape (envelope 0..5) and publishes it.
  void write(int env, const Shape& shape);
  // The factory shape in all six envelopes.
  void writeFactoryDefaults();

  // Audio thread: copies envelope env into pts, scaling times by scale, when
  // a newer shape was published since the last take (or force is set). False
  // when nothing was taken; points keep their capacity.
  bool take(int env, float scale, bool force, std::vector<MultiPointEnv::Point>& pts, ShapeMeta& meta);

  // The editor's copy: the shapes as last written.
  std::array<Shape, kEnvs> shapes{};

private:
  std::array<Handover<Shape>, kEnvs> published_;
  // Audio thread only: the version each envelope last took.
  std::array<int, kEnvs> takenVersion_{};
};

} // namespace vxnode
