// The shipped factory files against their recipes, parameter by parameter:
// every value a recipe names is the value its file stores, so an edited
// recipe without a rebuilt bank (or the reverse) shows here.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "params/ParamSet.h"
#include "presets/FactoryBank.h"
#include "presets/PresetLibrary.h"
#include "presets/PresetPaths.h"
#include "presets/ProgramPreset.h"
#include "state/StateChunk.h"

namespace {

struct Params {
  std::vector<std::unique_ptr<iplug::IParam>> store;
  std::map<std::string, int> byName;
  std::vector<vxstate::ParamLimits> limits;
  Params() {
    for (int i = 0; i < vxparams::kNumParams; ++i) store.push_back(std::make_unique<iplug::IParam>());
    vxparams::ParamTable table([this](int i) { return store[static_cast<std::size_t>(i)].get(); }, vxparams::kNumParams);
    vxparams::declareAll(table);
    // The first parameter of a name wins, as the bank writer has it: later ones are retired duplicates.
    for (int i = vxparams::kNumParams - 1; i >= 0; --i) byName[store[static_cast<std::size_t>(i)]->GetName()] = i;
    for (const auto& p : store) limits.push_back({p->GetMin(), p->GetMax()});
  }
};

} // namespace

TEST(FactoryRecipes, EveryShippedFileHoldsTheValuesItsRecipeNames) {
  const Params params;
  const std::filesystem::path bank = vxpresets::factoryBankDir();
  int checked = 0;
  for (const vxfactorybank::Recipe& r : vxfactorybank::recipes()) {
    SCOPED_TRACE(r.name);
    const std::string path =
        (bank / vxpresets::safeFileName(r.category) / (vxpresets::safeFileName(r.name) + vxpresets::kProgramExt)).string();
    std::vector<std::uint8_t> bytes, chunk;
    std::string error;
    ASSERT_TRUE(vxpreset::readFileBytes(path, 1u << 24, bytes, error)) << path << ": " << error;
    ASSERT_TRUE(vxpreset::programChunkOf(bytes, chunk, error)) << path << ": " << error;
    vxstate::StateRecord rec;
    const vxstate::ReadResult res = vxstate::readState(chunk, 0, params.limits, false, rec);
    ASSERT_EQ(res.outcome, vxstate::ReadOutcome::Read) << path;
    ASSERT_EQ(rec.params.size(), static_cast<std::size_t>(vxparams::kNumParams)) << path;
    for (const auto& [name, value] : r.values) {
      const auto it = params.byName.find(name);
      ASSERT_NE(it, params.byName.end()) << name;
      const iplug::IParam& p = *params.store[static_cast<std::size_t>(it->second)];
      EXPECT_NEAR(rec.params[static_cast<std::size_t>(it->second)], p.Constrain(value), 1e-9) << name;
    }
    ++checked;
  }
  EXPECT_EQ(checked, static_cast<int>(vxfactorybank::recipes().size()));
}
