// The header's quality meter: its label names the engine quality and the
// oversampling choice, its bars light by the choice or, in Auto, by what the
// engine runs, and its voice limit is the lower of the quality's and the setting's.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "prefs/VXPrefs.h"
#include "support/FramePixels.h"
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

// In Auto the bars follow the factor the engine runs, not the choice.
TEST(QualityMeter, AutoLightsOneBarPerFactorStep) {
  testsupport::OpenEditor ed;
  VXQualityMeter* meter = meterOf(*ed.g);
  ASSERT_NE(meter, nullptr);
  int factor = 1;
  meter->effectiveOversampling = [&factor] { return factor; };
  ed.plug->GetParam(kOversample)->Set(VXQualityMeter::kAutoChoice);
  for (const auto& [f, bars] : {std::pair{1, 1}, std::pair{2, 2}, std::pair{3, 2}, std::pair{4, 3}, std::pair{7, 3},
                                std::pair{8, 4}}) {
    factor = f;
    EXPECT_EQ(meter->LitBars(), bars) << f;
  }
}

// Only the three quality rows set the quality; the title, the separator and
// the explanations below it leave it as it is.
TEST(QualityMeter, OnlyTheQualityRowsOfTheMenuSetTheQuality) {
  testsupport::OpenEditor ed;
  VXQualityMeter* meter = meterOf(*ed.g);
  ASSERT_NE(meter, nullptr);
  const int before = vxprefs::engineQuality();
  vxprefs::setEngineQuality(vxprefs::kQualityNormal);
  meter->OnMouseDown(1050, 30, IMouseMod());
  ASSERT_EQ(meter->Menu().NItems(), 10);
  for (const auto& [row, quality] : {std::pair{0, vxprefs::kQualityNormal}, std::pair{4, vxprefs::kQualityNormal},
                                     std::pair{9, vxprefs::kQualityNormal}, std::pair{1, vxprefs::kQualityHigh},
                                     std::pair{4, vxprefs::kQualityHigh}, std::pair{3, vxprefs::kQualityEco},
                                     std::pair{2, vxprefs::kQualityNormal}}) {
    meter->Menu().SetChosenItemIdx(row);
    meter->OnPopupMenuSelection(&meter->Menu(), 0);
    EXPECT_EQ(vxprefs::engineQuality(), quality) << row;
  }
  vxprefs::setEngineQuality(before);
}

// Both middle texts shrink by one factor until they fit a narrow meter; the
// drift line shows only past a trace of drift and then spans the drift's share.
TEST(QualityMeter, ANarrowMeterShrinksBothTextsAlikeAndTheDriftLineFollowsTheDrift) {
  testsupport::OpenEditor ed;
  VXQualityMeter* meter = meterOf(*ed.g);
  ASSERT_NE(meter, nullptr);
  meter->soundingVoices = [] { return 12; };
  meter->loadPercent = [] { return 47.0f; };
  const auto sizes = [&](float width) {
    meter->SetTargetAndDrawRECTs(IRECT(1024, 4, 1024 + width, 60));
    meter->SetDirty(false);
    ed.g->Draw();
    float v = 0.0f, l = 0.0f;
    const std::string& t = meter->DevText();
    const std::size_t at = t.find("size=");
    EXPECT_NE(at, std::string::npos) << t;
    if (at != std::string::npos) {
      EXPECT_EQ(std::sscanf(t.c_str() + at, "size=%f/%f", &v, &l), 2) << t;
    }
    return std::pair{v, l};
  };
  const auto [wideV, wideL] = sizes(94.0f);
  EXPECT_FLOAT_EQ(wideV, 13.0f);
  EXPECT_FLOAT_EQ(wideL, 11.5f);
  const auto [narrowV, narrowL] = sizes(40.0f);
  EXPECT_LT(narrowV, 10.0f);
  // The report holds one decimal.
  EXPECT_NEAR(narrowL, narrowV * 11.5f / 13.0f, 0.1f);

  meter->SetTargetAndDrawRECTs(IRECT(1024, 4, 1118, 60));
  // The line row is B - 5; the inner width runs from 1028 to 1114.
  const auto lineAt = [&](double drift, int x) {
    ed.plug->GetParam(218)->SetNormalized(drift);
    meter->SetDirty(false);
    return testsupport::FramePixel(*ed.g, x, 55);
  };
  const std::uint32_t start = lineAt(0.0, 1028);
  EXPECT_EQ(lineAt(0.004, 1028), start);
  EXPECT_NE(lineAt(0.01, 1028), start);
  const std::uint32_t bare = lineAt(0.0, 1100);
  EXPECT_NE(lineAt(1.0, 1100), bare);
  EXPECT_NE(lineAt(1.0, 1112), lineAt(0.0, 1112));
  EXPECT_NE(lineAt(0.5, 1060), lineAt(0.0, 1060));
  EXPECT_EQ(lineAt(0.5, 1100), bare);
}

} // namespace
