#pragma once
// A parameter list the size of the instrument's, viewed through a ParamTable,
// so declarations and callbacks can be exercised at their real indices.
#include <memory>
#include <string>
#include <vector>

#include "framework/plugin/IParam.h"
#include "params/ParamTable.h"

namespace paramtest {

struct ParamList {
  explicit ParamList(int count = vxparams::kNumParams) {
    for (int i = 0; i < count; ++i) records.push_back(std::make_unique<iplug::IParam>());
    table = std::make_unique<vxparams::ParamTable>(
        [this](int i) { return records[static_cast<std::size_t>(i)].get(); }, count);
  }
  iplug::IParam& operator[](int i) { return *records[static_cast<std::size_t>(i)]; }

  std::vector<std::unique_ptr<iplug::IParam>> records;
  std::unique_ptr<vxparams::ParamTable> table;
};

inline std::string shown(const iplug::IParam& p, double value) {
  std::string s;
  p.GetDisplay(value, false, s);
  return s;
}

}  // namespace paramtest
