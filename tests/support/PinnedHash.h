#pragma once
// A render pinned by the hash of its samples. gcc and clang order and fold a
// few float expressions of the engine differently, so each compiler's build
// keeps a pin of its own; a change to what either build renders still fails
// the test built with it.
#include <cstdint>

namespace testsupport {

struct PinnedHash {
  std::uint64_t gcc;
  std::uint64_t clang;

  constexpr std::uint64_t here() const {
#if defined(__clang__)
    return clang;
#else
    return gcc;
#endif
  }
};

} // namespace testsupport
