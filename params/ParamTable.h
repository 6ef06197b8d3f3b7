#pragma once
// The view the declarations and callbacks work on: the instrument object hands
// its parameter records over by index, so this layer needs nothing above it.
#include <functional>
#include <utility>

#include "framework/plugin/IParam.h"

namespace vxparams {

// Number of parameters the instrument exposes; indices are positional and permanent.
inline constexpr int kNumParams = 1532;

class ParamTable {
public:
  explicit ParamTable(std::function<iplug::IParam*(int)> at, int count)
      : mAt(std::move(at)), mCount(count) {}

  iplug::IParam& operator[](int idx) const { return *mAt(idx); }
  // nullptr when idx lies outside 0..size()-1.
  iplug::IParam* get(int idx) const { return (idx >= 0 && idx < mCount) ? mAt(idx) : nullptr; }
  int size() const { return mCount; }

private:
  std::function<iplug::IParam*(int)> mAt;
  int mCount;
};

}  // namespace vxparams
