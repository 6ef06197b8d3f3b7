// The header's quality meter: its label names the engine quality and the
// oversampling choice, its bars light by the choice or, in Auto, by what the
// engine runs, and its voice limit is the lower of the quality's and the setting's.
#include <gtest/gtest.h>

#include <string>

#include "prefs/VXPrefs.h"
#include "support/OpenEditor.h"
#include "ui/editor/QualityMeter.h"

using namespace iplug::igraphics;

namespace {

constexpr int kOversample = 216;  // choices 1x, 2x, 4x, 8x, Auto

VXQualityMeter* meterOf(IGraphics& g) {
  for (int i = 0; i < g.NControls(); ++i)
    if (auto* m = dynamic_cast<VXQualityMeter*>(g.GetControl(i))) return m;
  return nullptr;
}

TEST(QualityMeter, TheLabelNamesTheQualityAndTheOversampling) {
  testsupport::OpenEditor ed;
  VXQualityMeter* meter = meterOf(*ed.g);
  ASSERT_NE(meter, nullptr);
  const int before = vxprefs::engineQualityLive.load();
  const struct {
    int quality, choice;
    const char* label;
  } cases[] = {
      {vxprefs::kQualityHigh, VXQualityMeter::kAutoChoice, "AUTO"},
      {vxprefs::kQualityHigh, 2, "4x"},
      {vxprefs::kQualityNormal, VXQualityMeter::kAutoChoice, "NRM A"},
      {vxprefs::kQualityNormal, 1, "NRM 2x"},
      {vxprefs::kQualityEco, 3, "ECO 8x"},
  };
  for (const auto& c : cases) {
    vxprefs::engineQualityLive.store(c.quality);
    ed.plug->GetParam(kOversample)->Set(c.choice);
    EXPECT_EQ(meter->ModeLabel(), c.label) << c.quality << " " << c.choice;
  }
  vxprefs::engineQualityLive.store(before);
}

} // namespace
