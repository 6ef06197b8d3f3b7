#pragma once
// The drawn shapes of the six envelopes in multi-point mode, written by the
// editor and read by the audio thread without a lock: the editor marks an
// envelope 2 while it writes and 1 when done; the audio thread takes a copy
// only after exchanging 1 for 0 and drops it when the mark moved meanwhile.
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/mod/MultiPointEnv.h"

namespace vxnode {

class MpEnvStore {
public:
  static constexpr int kEnvs = 6;
  static constexpr int kMaxPoints = 48;
  enum Dirty : int { kClean = 0, kChanged = 1, kWriting = 2 };

  struct Shape {
    std::array<float, kMaxPoints> time{}, level{}, curve{};
    std::array<std::uint8_t, kMaxPoints> type{};
    std::int32_t count = 2;
    std::int32_t sustain = 1;
    std::int32_t loopStart = 0, loopEnd = 0, loop = 0;
  };

  MpEnvStore();
  // Editor: replaces a shape (envelope 0..5).
  void write(int env, const Shape& shape);
  // The factory shape in all six envelopes.
  void writeFactoryDefaults();

  // Audio thread: copies envelope env into pts, scaling times by scale, when
  // it changed (or force is set and no write is under way). False when
  // nothing was taken; points keep their capacity.
  bool take(int env, float scale, bool force, std::vector<MultiPointEnv::Point>& pts, Shape& meta);

  std::array<Shape, kEnvs> shapes{};
  std::array<std::atomic<int>, kEnvs> dirty{};
};

} // namespace vxnode
