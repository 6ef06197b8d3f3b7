#pragma once
// What an idle rule found by walking an editor's control list, kept until
// that list changes (a control attached or removed), so that the rules that
// run every idle tick need not walk a thousand controls with casts each time.
#include <cstdint>
#include <unordered_map>

#include "framework/graphics/IGraphics.h"

template <class V>
class VXFound {
public:
  // The value for this editor: made again by find() when the control list
  // changed since it was last made.
  template <class F>
  V& get(const iplug::igraphics::IGraphics& g, F&& find) {
    Slot& s = mSlots[&g];
    const std::uint64_t serial = g.ControlsSerial();
    if (serial == 0 || s.serial != serial) {
      s.value = find();
      s.serial = serial;
    }
    return s.value;
  }

private:
  struct Slot {
    std::uint64_t serial = 0;
    V value{};
  };
  std::unordered_map<const iplug::igraphics::IGraphics*, Slot> mSlots;
};
