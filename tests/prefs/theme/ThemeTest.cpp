#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "prefs/Theme.h"
#include "support/TempDir.h"

using iplug::igraphics::IColor;

TEST(Theme, EachThemeFillsItsRolesAndDerivedColours) {
  struct Case {
    int theme;
    std::uint32_t bg, accent;
    bool black;
  };
  for (const Case& c : {Case{0, 0x0E1116, 0x78C8FF, false}, Case{2, 0x14100A, 0xFFB347, false},
                        Case{4, 0x050505, 0xA8D8FF, true}, Case{6, 0x0F0A16, 0xB07CFF, false}}) {
    vxtheme::applyAll(c.theme, -1, "");
    EXPECT_EQ(VXStyle::cBG, IColor::FromRGB(c.bg)) << c.theme;
    EXPECT_EQ(VXD::bgDeep, IColor::FromRGB(c.bg)) << c.theme;
    EXPECT_EQ(VXStyle::glKnobArc, IColor::FromRGB(c.accent)) << c.theme;
    EXPECT_EQ(VXD::blackNeutral, c.black) << c.theme;
    EXPECT_EQ(VXStyle::cHover, IColor::FromRGB(c.accent).WithAlpha(60)) << c.theme;
    EXPECT_EQ(VXD::modalVeil.A, 190) << c.theme;
    // Fixed in every theme.
    EXPECT_EQ(VXStyle::glOscWave2, IColor::FromRGB(0xFFA028));
    EXPECT_EQ(VXStyle::glArpAccent, IColor::FromRGB(0xFF7A5C));
  }
  // The dark theme keeps its literal rack and scroll colours.
  vxtheme::applyAll(0, -1, "");
  EXPECT_EQ(VXStyle::glFxRackBg, IColor::FromRGB(0x0C0E18));
  EXPECT_EQ(VXStyle::glScrollBord, IColor(180, 60, 60, 60));
  EXPECT_EQ(VXStyle::glScrollIdle, IColor(90, 110, 110, 110));
  EXPECT_EQ(VXStyle::glScrollDrag, IColor(120, 150, 150, 150));
  vxtheme::applyAll(1, -1, "");
  EXPECT_EQ(VXStyle::glFxRackBg, IColor::FromRGB(0x080B18));
  EXPECT_EQ(VXStyle::glScrollTrack, IColor::FromRGB(0x05070F));
  // A mix reaches either end whole.
  const IColor white = IColor::FromRGB(0xFFFFFF), black = IColor::FromRGB(0x000000);
  EXPECT_EQ(vxtheme::mix(black, white, 1.0f), white);
  EXPECT_EQ(vxtheme::mix(white, white, 0.3f), white);
  EXPECT_EQ(vxtheme::mix(white, black, 1.0f), black);
  // mix(panel, accent, .3) for the selected button.
  EXPECT_EQ(VXStyle::cBtnSel, vxtheme::mix(IColor::FromRGB(0x0F1428), IColor::FromRGB(0x7D9DFF), 0.3f));
}

TEST(Theme, ACustomBackgroundTintsTheSurfacesOnly) {
  vxtheme::applyAll(0, -1, "");
  const IColor accent = VXStyle::glKnobArc, bgDeep = VXD::bgDeep;
  // Level = luma / 48 (within 0.6..1.4); gains toward the colour at 45 %.
  vxtheme::applyAll(0, 0x203050, "");
  EXPECT_EQ(vxtint::st.color, 0x203050);
  const float l = 0.299f * 0x20 + 0.587f * 0x30 + 0.114f * 0x50;
  EXPECT_NEAR(vxtint::st.level, l / 48.0f, 1e-4);
  EXPECT_NEAR(vxtint::st.gainB, (l + (0x50 - l) * 0.45f) / l, 1e-5);
  EXPECT_EQ(VXStyle::glKnobArc, accent);
  EXPECT_NE(VXD::bgDeep, bgDeep);
  EXPECT_GT(VXStyle::cBG.B, VXStyle::cBG.R); // bluish now
  vxtint::setup(0x303030);
  EXPECT_FLOAT_EQ(vxtint::st.level, 1.0f);
  vxtint::setup(0x080808);
  EXPECT_FLOAT_EQ(vxtint::st.level, 0.6f);
  // The cap: a bright colour never exceeds 235 of luma times its gain.
  vxtint::setup(0xFFFFFF);
  int r = 255, g = 255, b = 255;
  vxtint::map(r, g, b);
  EXPECT_EQ(r, 235);
  // Black is a custom background too: the surfaces go to the lowest level, in grey.
  vxtint::setup(0x000000);
  r = g = b = 100;
  vxtint::map(r, g, b);
  EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({60, 60, 60}));
  // No custom background, or a value past 24 bits: nothing changes.
  for (const int none : {-1, 0x1000000}) {
    vxtint::setup(none);
    r = 10, g = 20, b = 30;
    vxtint::map(r, g, b);
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({10, 20, 30})) << none;
  }
}

TEST(Skin, ParseKeepsKnownGroupsAndTransformsRecolour) {
  const vxskin::Spec spec = vxskin::parse("background=0B1220; nosuch=FFFFFF;accent=8FD8FF;text=zzzzzz;panel=131C2B");
  ASSERT_EQ(spec.size(), 3u);
  EXPECT_EQ(spec[0].first, "background");
  EXPECT_EQ(vxskin::format(spec), "background=0B1220;accent=8FD8FF;panel=131C2B");
  vxtheme::applyAll(0, -1, vxskin::format(spec));
  // The group's reference (the theme's colour) maps to the target exactly.
  EXPECT_EQ(VXStyle::cBG, IColor::FromRGB(0x0B1220));
  EXPECT_EQ(VXStyle::glKnobArc, IColor::FromRGB(0x8FD8FF));
  EXPECT_TRUE(vxskin::activeXf_[vxskin::kGroupBackground].on);
  // Surfaces (background, panel) keep their shading by luma; the accent moves by an offset.
  EXPECT_TRUE(vxskin::activeXf_[vxskin::kGroupBackground].luma);
  EXPECT_TRUE(vxskin::activeXf_[vxskin::kGroupPanel].luma);
  EXPECT_FALSE(vxskin::activeXf_[vxskin::kGroupAccent].luma);
  EXPECT_FALSE(vxskin::activeXf_[vxskin::kGroupText].on);
  // A colour through an inactive group stays as it is.
  EXPECT_EQ(vxskin::litText(IColor(255, 1, 2, 3)), IColor(255, 1, 2, 3));
  // Offset mode moves by the difference; luma mode scales the target.
  const vxskin::ActiveXf off{true, IColor(255, 100, 100, 100), IColor(255, 90, 110, 100), false};
  EXPECT_EQ(vxskin::xform(off, IColor(200, 250, 5, 7)), IColor(200, 255, 0, 7));
  const vxskin::ActiveXf luma{true, IColor(255, 200, 100, 50), IColor(255, 100, 100, 100), true};
  // The scale stays within 0.15..2.5 of the target: black keeps a trace of
  // it, white does not blow past 2.5 times it.
  const struct {
    IColor in, out;
  } kLuma[] = {
      {IColor(255, 50, 50, 50), IColor(255, 100, 50, 25)},
      {IColor(90, 0, 0, 0), IColor(90, 30, 15, 8)},
      {IColor(255, 5, 5, 5), IColor(255, 30, 15, 8)},
      {IColor(255, 255, 255, 255), IColor(255, 255, 250, 125)},
  };
  for (const auto& c : kLuma) EXPECT_EQ(vxskin::xform(luma, c.in), c.out);
  vxtheme::applyAll(0, -1, "");
  EXPECT_FALSE(vxskin::activeXf_[vxskin::kGroupBackground].on);
}

TEST(Skin, FilesRoundTripAndEightBuiltInSkinsAllParse) {
  ASSERT_EQ(vxskin::factorySkins().size(), 8u);
  EXPECT_STREQ(vxskin::factorySkins()[0].name, "Ice");
  EXPECT_STREQ(vxskin::factorySkins()[7].name, "Mono");
  for (const auto& f : vxskin::factorySkins()) EXPECT_GE(vxskin::parse(f.spec).size(), 5u) << f.name;
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/mine.vxskin";
  const vxskin::Spec spec = vxskin::parse(vxskin::factorySkins()[4].spec);
  std::string error, name;
  ASSERT_TRUE(vxskin::saveFile(path, "Neon copy", spec, error)) << error;
  vxskin::Spec back;
  ASSERT_TRUE(vxskin::loadFile(path, name, back, error)) << error;
  EXPECT_EQ(name, "Neon copy");
  EXPECT_EQ(vxskin::format(back), vxskin::format(spec));
  std::ofstream(dir.path() + "/bad.vxskin") << "not a skin\nname=x\n";
  name = "keep";
  EXPECT_FALSE(vxskin::loadFile(dir.path() + "/bad.vxskin", name, back, error));
  EXPECT_EQ(name, "keep");
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_FALSE(vxskin::loadFile(dir.path() + "/missing.vxskin", name, back, error));
  EXPECT_EQ(name, "keep");
  EXPECT_EQ(error.rfind("cannot open ", 0), 0u) << error;
  // A file past the size any skin has is not read at all.
  std::ofstream(dir.path() + "/huge.vxskin") << vxskin::fileText("Huge", spec) << std::string(1 << 16, '#');
  error.clear();
  EXPECT_FALSE(vxskin::loadFile(dir.path() + "/huge.vxskin", name, back, error));
  EXPECT_EQ(name, "keep");
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
}

// Every text role of every theme reads at 4.5:1 or more on each surface of
// its theme (the dark theme's muted text once read 2.4:1 on its background).
TEST(Theme, EveryTextRoleReadsOnEverySurface) {
  const auto lin = [](int c) {
    const double s = c / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  const auto lum = [&](const IColor& c) { return 0.2126 * lin(c.R) + 0.7152 * lin(c.G) + 0.0722 * lin(c.B); };
  const auto contrast = [&](const IColor& a, const IColor& b) {
    const double la = lum(a), lb = lum(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
  };
  for (int t = 0; t < vxtheme::kNumThemes; ++t)
    for (const vxtheme::ERole text : {vxtheme::kTextHi, vxtheme::kTextMid, vxtheme::kTextLow, vxtheme::kTextMute})
      for (const vxtheme::ERole surface : {vxtheme::kBg, vxtheme::kPanel, vxtheme::kRaised, vxtheme::kWell})
        EXPECT_GE(contrast(vxtheme::role(t, text), vxtheme::role(t, surface)), 4.5)
            << vxtheme::themeName(t) << " text " << text << " on " << surface;
}
