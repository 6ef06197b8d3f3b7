// The unison editor: bar drags only in the custom mode, the tools and the
// attribute switch from its menu, one undo step per gesture or tool, and the
// stereo-field view drawn from the engine's preview.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "prefs/VXPrefs.h"
#include "support/FramePixels.h"
#include "support/OpenEditor.h"
#include "support/RefPicture.h"
#include "support/RunScript.h"
#include "ui/displays/UnisonEditor.h"

using namespace iplug::igraphics;
using testsupport::ScriptLine;
using vxnode::UnisonTable;

namespace {

constexpr int kDetMode = 395;  // "O1 Det Mode"
constexpr int kUnison = 37;    // "Unison"
constexpr int kCustom = 7;

struct UnisonEditor : testsupport::OpenEditor {
  VXUnisonEditor* ed = nullptr;
  VXUnisonSpreadVis* view = nullptr;
  explicit UnisonEditor(int theme = -1) : OpenEditor(false) {
    if (theme >= 0) vxprefs::setTheme(theme);
    Open();
    plug->SetSampleRate(48000.0);
    plug->OnReset();
    // Over the page, where nothing else takes the mouse first.
    ed = new VXUnisonEditor(IRECT(300, 300, 780, 420), 0, kDetMode);
    g->AttachControl(ed);
    view = new VXUnisonSpreadVis(IRECT(300, 430, 780, 470));
    g->AttachControl(view);
    Run("WAIT 2\n");
  }
  std::vector<std::string> Run(const std::string& s) { return testsupport::RunScript(*plug, dir.path(), s); }
  int Steps() const { return plug->undoRing().cursor(); }
  void SetParam(int p, double v) { Run("SET " + std::to_string(p) + " " + std::to_string(v) + "\n"); }
  const UnisonTable& Table() const { return plug->dsp().unisonTables().custom(0); }
  int Mode() const { return static_cast<int>(plug->GetParam(kDetMode)->Value()); }
  // The middle of bar i, and the height of value v in the bar area.
  float BarX(int i) const {
    const IRECT& r = ed->GetRECT();
    return r.L + (0.018f + 0.964f * (static_cast<float>(i) + 0.5f) / 16.0f) * r.W();
  }
  float ValueY(float v) const {
    const IRECT& r = ed->GetRECT();
    const float ya = r.T + 0.06f * r.H(), yb = r.T + 0.94f * r.H();
    return ed->attr == VXUnisonEditor::kLevel ? yb - v * (yb - ya) : 0.5f * (ya + yb) - v * 0.5f * (yb - ya);
  }
  std::vector<std::string> Menu(const std::string& entry) {
    const IRECT& r = ed->GetRECT();
    return Run(ScriptLine("DOWN", r.MW(), r.MH(), "R") + ScriptLine("UP", r.MW(), r.MH(), "R") + "MENUCLICK " + entry + "\nWAIT 2\n");
  }
  // A held note and enough audio blocks for the engine to publish its preview.
  void Play() {
    Run("NOTEON 60 100\n");
    for (int i = 0; i < 32; ++i) testsupport::EditorAudioBlock(*plug);
  }
  // Aux undo steps closer than 500 ms coalesce into one.
  static void Apart() { std::this_thread::sleep_for(std::chrono::milliseconds(560)); }
};

} // namespace

TEST(UnisonEditor, BarsFollowTheMouseOnlyInTheCustomMode) {
  UnisonEditor u;
  const UnisonTable before = u.Table();
  int steps = u.Steps();
  u.Run(ScriptLine("DOWN", u.BarX(3), u.ValueY(1.0f)) + ScriptLine("DRAG", u.BarX(3), u.ValueY(0.5f)) +
        ScriptLine("UP", u.BarX(3), u.ValueY(0.5f)) + ScriptLine("DBL", u.BarX(15), u.ValueY(0.0f)));
  EXPECT_EQ(u.Table(), before) << "Standard mode: clicks, drags and double clicks do nothing";
  EXPECT_EQ(u.Steps(), steps);

  u.SetParam(kDetMode, kCustom);
  UnisonEditor::Apart();
  steps = u.Steps();
  // A drag that wanders into the next bars edits each on the way; past the
  // bar area the last bar keeps being edited.
  u.Run(ScriptLine("DOWN", u.BarX(3), u.ValueY(1.0f)) + ScriptLine("DRAG", u.BarX(4), u.ValueY(-0.5f)) +
        ScriptLine("DRAG", u.BarX(5), u.ValueY(0.25f)) + ScriptLine("DRAG", u.ed->GetRECT().R + 30.0f, u.ValueY(0.5f)) +
        ScriptLine("UP", u.ed->GetRECT().R + 30.0f, u.ValueY(0.5f)));
  EXPECT_FLOAT_EQ(u.Table().cents[3], 1.0f);
  EXPECT_NEAR(u.Table().cents[4], -0.5f, 0.01f);
  EXPECT_NEAR(u.Table().cents[5], 0.5f, 0.01f);
  EXPECT_EQ(u.Table().cents[15], before.cents[15]);
  EXPECT_EQ(u.Steps(), steps + 1) << "one gesture, one undo step";

  // Shift snaps to quarters, halfway going to the lower one.
  UnisonEditor::Apart();
  u.Run(ScriptLine("DOWN", u.BarX(6), u.ValueY(0.375f), "S") + ScriptLine("UP", u.BarX(6), u.ValueY(0.375f), "S"));
  EXPECT_FLOAT_EQ(u.Table().cents[6], 0.25f);
  // A double click puts a bar back on the even spread.
  UnisonEditor::Apart();
  u.Run(ScriptLine("DBL", u.BarX(3), u.ValueY(0.0f)));
  EXPECT_FLOAT_EQ(u.Table().cents[3], 2.0f * 3.0f / 15.0f - 1.0f);
  // The engine plays what the editor wrote.
  u.Play();
  EXPECT_FLOAT_EQ(u.plug->dsp().params().osc[0].customPosA[6], 0.25f);
}

TEST(UnisonEditor, ToolsWriteTheTablesAndSwitchToCustomAsOneStep) {
  UnisonEditor u;
  UnisonTable earlier = u.Table();
  earlier.cents[2] = 0.75f;
  u.plug->dsp().unisonTables().set(0, earlier);
  u.SetParam(kUnison, 4);
  u.Play();
  UnisonEditor::Apart();
  const int steps = u.Steps();

  // From the Standard mode the tool reads the engine's spread: Mirror writes
  // bars 8..15 from the preview's 7..0 and keeps bars 0..7 as they were.
  u.Menu("Mirror");
  EXPECT_EQ(u.Mode(), kCustom);
  EXPECT_EQ(u.Steps(), steps + 1) << "the tool and its mode switch are one step";
  EXPECT_FLOAT_EQ(u.Table().cents[2], 0.75f);
  const auto& preview = u.plug->dsp().unisonTables().preview(0);
  EXPECT_FLOAT_EQ(u.Table().cents[15], preview.cents[0].load());
  EXPECT_FLOAT_EQ(u.Table().cents[14], preview.cents[1].load());
  EXPECT_EQ(preview.count.load(), 4);
  EXPECT_EQ(u.Table().cents[8], 0.0f) << "slot 7 lies past the four copies";

  // The bars crowd at the low end under the Fibonacci weights.
  UnisonEditor::Apart();
  u.Menu("Snap \xc2\xb7 Fibonacci");
  EXPECT_FLOAT_EQ(u.Table().cents[0], -1.0f);
  EXPECT_FLOAT_EQ(u.Table().cents[15], 1.0f);
  EXPECT_LT(u.Table().cents[8], -0.9f);
  EXPECT_EQ(u.Steps(), steps + 2);

  // Switching the attribute records nothing; Reset on level sets every bar to 1.
  UnisonEditor::Apart();
  u.Menu("Edit \xc2\xb7 Level");
  EXPECT_EQ(u.ed->attr, VXUnisonEditor::kLevel);
  EXPECT_EQ(u.Steps(), steps + 2);
  UnisonEditor::Apart();
  u.Menu("Reset");
  for (float v : u.Table().level) EXPECT_EQ(v, 1.0f);
  EXPECT_EQ(u.Steps(), steps + 3);

  // Undo brings the earlier tables and the mode back.
  u.plug->doUndo();
  u.plug->doUndo();
  u.plug->doUndo();
  u.Run("WAIT 2\n");
  EXPECT_EQ(u.Mode(), 0);
  EXPECT_EQ(u.Table(), earlier);
}

// Each tool entry reshapes the attribute shown, and only that one: a tool
// wired to the wrong entry or row, or a bar written that should stay, shows
// as a wrong bar.
TEST(UnisonEditor, EachToolReshapesTheAttributeShown) {
  UnisonEditor u;
  u.SetParam(kDetMode, kCustom);
  UnisonTable start;
  for (int i = 0; i < 16; ++i) {
    const auto s = static_cast<std::size_t>(i);
    start.cents[s] = i % 2 == 0 ? -1.0f : 1.0f;
    start.pan[s] = static_cast<float>(i) / 15.0f;
    start.level[s] = static_cast<float>(i + 1) / 16.0f;
  }
  const auto spread = [](int i) { return 2.0f * static_cast<float>(i) / 15.0f - 1.0f; };
  std::array<float, 16> smoothed{}, mirrored{}, reversed{}, even{};
  for (int i = 0; i < 16; ++i) {
    const auto s = static_cast<std::size_t>(i);
    smoothed[s] = i == 0 ? -1.0f : i == 15 ? 1.0f : 0.0f; // (-1 + 2 - 1) / 4 between the ends
    mirrored[s] = i < 8 ? static_cast<float>(i) / 15.0f : -static_cast<float>(15 - i) / 15.0f;
    reversed[s] = static_cast<float>(16 - i) / 16.0f;
    even[s] = spread(i);
  }
  // Pi weights 3 1 4 1 5 9 2 6 5 3 5 8 9 7 9 3: segment centres 1.5, 3.5,
  // 6, 8.5, 11.5, 18.5, 24, 28, 33.5, 37.5, 41.5, 48, 56.5, 64.5, 72.5, 78.5.
  std::array<float, 16> pi{};
  const float centres[16] = {1.5f, 3.5f, 6, 8.5f, 11.5f, 18.5f, 24, 28, 33.5f, 37.5f, 41.5f, 48, 56.5f, 64.5f, 72.5f, 78.5f};
  for (int i = 0; i < 16; ++i) pi[static_cast<std::size_t>(i)] = 2.0f * (centres[i] - 1.5f) / 77.0f - 1.0f;
  const std::array<float, 16> phi = {0.034442f, 0.090170f, 0.180340f, 0.236068f, 0.270510f, 0.326238f,
                                     0.416408f, 0.472136f, 0.562306f, 0.618034f, 0.652476f, 0.708204f,
                                     0.798374f, 0.854102f, 0.888544f, 0.944272f};
  const struct {
    const char* view;
    int attr;
    const char* tool;
    std::array<float, 16> bars;
  } kCases[] = {
      {"Edit \xc2\xb7 Cents", VXUnisonEditor::kCents, "Smooth", smoothed},
      {"Edit \xc2\xb7 Pan", VXUnisonEditor::kPan, "Mirror", mirrored},
      {"Edit \xc2\xb7 Level", VXUnisonEditor::kLevel, "Reverse", reversed},
      {"Edit \xc2\xb7 Pan", VXUnisonEditor::kPan, "Reset", even},
      {"Edit \xc2\xb7 Cents", VXUnisonEditor::kCents, "Snap \xc2\xb7 Pi", pi},
      {"Edit \xc2\xb7 Level", VXUnisonEditor::kLevel, "Snap \xc2\xb7 Phi", phi},
  };
  const auto rowOf = [](const UnisonTable& t, int attr) {
    return attr == VXUnisonEditor::kCents ? t.cents : attr == VXUnisonEditor::kPan ? t.pan : t.level;
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tool);
    u.plug->dsp().unisonTables().set(0, start);
    u.Menu(c.view);
    ASSERT_EQ(u.ed->attr, c.attr);
    u.Menu(c.tool);
    for (int a = 0; a < 3; ++a) {
      const auto got = rowOf(u.Table(), a), want = a == c.attr ? c.bars : rowOf(start, a);
      for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << "attribute " << a << " bar " << i;
    }
  }
  // Randomize draws a fresh level for every bar from one stream: in range,
  // and not the bars of the run before.
  u.Menu("Edit \xc2\xb7 Level");
  u.Menu("Randomize");
  const auto first = u.Table().level;
  u.Menu("Randomize");
  const auto second = u.Table().level;
  int moved = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_GE(second[i], 0.0f);
    EXPECT_LT(second[i], 1.0f);
    moved += second[i] != first[i] ? 1 : 0;
  }
  EXPECT_EQ(moved, 16);
  EXPECT_GT(*std::max_element(second.begin(), second.end()) - *std::min_element(second.begin(), second.end()), 0.3f);
}

// While a bar is held, a badge over it names its value in the attribute's
// own words, kept inside the control at both ends.
TEST(UnisonEditor, TheHeldBarsBadgeNamesItsValue) {
  UnisonEditor u;
  u.SetParam(kDetMode, kCustom);
  u.SetParam(383, 80.0); // "O1 Uni Det", cents
  // The editor is (300, 300, 780, 420): plot (304, 314, 776, 408), bar pitch
  // (472 - 22.5) / 16 + 1.5, badge 88 x 14 with its top at 361 - 25.
  const struct {
    const char* view;
    int bar;
    float value;
    const char* text;
    float left;
  } kCases[] = {
      {"Edit \xc2\xb7 Cents", 7, 0.5f, "+40.0 ct", 304.0f + 7.5f * 29.59375f - 44.0f},
      {"Edit \xc2\xb7 Cents", 0, -0.25f, "-20.0 ct", 302.0f}, // held to the left edge
      {"Edit \xc2\xb7 Pan", 15, -0.75f, "Pan -0.75", 690.0f},  // and to the right one
      {"Edit \xc2\xb7 Pan", 4, 0.25f, "Pan +0.25", 304.0f + 4.5f * 29.59375f - 44.0f},
      {"Edit \xc2\xb7 Level", 9, 0.75f, "Lvl 0.75", 304.0f + 9.5f * 29.59375f - 44.0f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    u.Menu(c.view);
    u.Run(ScriptLine("DOWN", u.BarX(c.bar), u.ValueY(c.value), "S") + "WAIT 2\n");
    std::vector<ITextRecord> drawn;
    u.g->SetTextRecorder(&drawn);
    u.g->SetAllControlsDirty();
    u.g->Draw();
    u.g->SetTextRecorder(nullptr);
    u.Run(ScriptLine("UP", u.BarX(c.bar), u.ValueY(c.value), "S"));
    const auto badge = std::find_if(drawn.begin(), drawn.end(), [&](const ITextRecord& t) { return t.control == u.ed; });
    ASSERT_NE(badge, drawn.end());
    EXPECT_EQ(badge->text, c.text);
    EXPECT_NEAR(badge->bounds.L, c.left, 0.01f);
    EXPECT_FLOAT_EQ(badge->bounds.T, 336.0f);
    EXPECT_FLOAT_EQ(badge->bounds.W(), 88.0f);
    EXPECT_FLOAT_EQ(badge->bounds.H(), 14.0f);
    EXPECT_NEAR(badge->box.MW(), badge->bounds.MW(), 0.5f) << "centred across";
    EXPECT_NEAR(badge->box.MH(), badge->bounds.MH(), 2.0f) << "centred down";
  }
  // Let go, no badge.
  std::vector<ITextRecord> drawn;
  u.g->SetTextRecorder(&drawn);
  u.g->SetAllControlsDirty();
  u.g->Draw();
  u.g->SetTextRecorder(nullptr);
  EXPECT_TRUE(std::none_of(drawn.begin(), drawn.end(), [&](const ITextRecord& t) { return t.control == u.ed; }));
}

// Outside the custom mode the bars show the engine's spread in the muted
// form of the attribute's colour, each channel halfway to 90, and hovering
// still outlines a bar; in the custom mode the same values show in the full
// colour.
TEST(UnisonEditor, OutsideCustomTheBarsAreMutedAndStillHover) {
  UnisonEditor u;
  u.SetParam(kUnison, 5);
  u.Play();
  u.Menu("Edit \xc2\xb7 Level");
  ASSERT_EQ(u.ed->attr, VXUnisonEditor::kLevel);
  // The same levels in the custom table, so only the mode differs.
  UnisonTable t = UnisonTable::spreadEvenly();
  const auto& preview = u.plug->dsp().unisonTables().preview(0);
  for (std::size_t i = 0; i < 16; ++i) t.level[i] = preview.level[i].load();
  ASSERT_GT(t.level[0], 0.2f);
  u.plug->dsp().unisonTables().set(0, t);
  const auto rgb = [&](float x, float y) {
    u.ed->SetDirty(false);
    const std::uint32_t w = testsupport::FramePixel(*u.g, static_cast<int>(x), static_cast<int>(y));
    return std::array<float, 3>{static_cast<float>((w >> 16) & 0xFF), static_cast<float>((w >> 8) & 0xFF),
                                static_cast<float>(w & 0xFF)};
  };
  // Deep inside bar 0's fill, near the foot.
  const float fx = u.BarX(0), fy = u.ValueY(0.1f);
  const auto muted = rgb(fx, fy);

  // The outline of bar 2 (at 304 + 2 x 29.59375) above its fill.
  const float ox = 304.0f + 2.0f * 29.59375f, oy = u.ValueY(0.85f);
  const auto light = [](const std::array<float, 3>& c) { return c[0] + c[1] + c[2]; };
  const float bare = light(rgb(ox, oy));
  u.Run(ScriptLine("MOVE", u.BarX(2), u.ValueY(0.5f)) + "WAIT 2\n");
  EXPECT_EQ(u.ed->hoverBar, 2);
  EXPECT_GT(light(rgb(ox, oy)), bare + 60.0f) << "the hover outline shows outside the custom mode";
  u.Run(ScriptLine("MOVE", 10.0f, 10.0f) + "WAIT 2\n");

  u.SetParam(kDetMode, kCustom);
  const auto full = rgb(fx, fy);
  // Level (130, 240, 200) mutes to (110, 165, 145).
  const float share[3] = {110.0f / 130.0f, 165.0f / 240.0f, 145.0f / 200.0f};
  for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(muted[ch] / full[ch], share[ch], 0.03f) << "channel " << ch;
}

// In the level view each bar fills from the bottom up to its copy's level.
TEST(UnisonEditor, LevelBarsFillUpToTheirLevels) {
  UnisonEditor u;
  u.SetParam(kUnison, 4);
  u.SetParam(kDetMode, kCustom);
  UnisonTable t = UnisonTable::spreadEvenly();
  t.level = {1.0f, 0.3f, 1.0f, 0.3f};
  u.plug->dsp().unisonTables().set(0, t);
  u.Menu("Edit \xc2\xb7 Level");
  ASSERT_EQ(u.ed->attr, VXUnisonEditor::kLevel);
  const auto light = [&](int bar, float level) {
    const std::uint32_t w = testsupport::FramePixel(*u.g, static_cast<int>(u.BarX(bar)), static_cast<int>(u.ValueY(level)));
    return static_cast<int>((w >> 16) & 0xFF) + static_cast<int>((w >> 8) & 0xFF) + static_cast<int>(w & 0xFF);
  };
  u.ed->SetDirty(false);
  EXPECT_GT(light(0, 0.6f), light(1, 0.6f) + 60) << "a full bar is lit where a low one is not";
  EXPECT_GT(light(1, 0.15f), light(1, 0.6f) + 60) << "a low bar is lit below its level";
  EXPECT_NEAR(light(2, 0.6f), light(0, 0.6f), 30);
}

// The middle guide line across an empty slot is a thin line, under two
// pixels at scale 1, not a band; also after the editor grows taller.
TEST(UnisonEditor, TheMiddleGuideIsAThinLine) {
  UnisonEditor u;
  u.SetParam(kUnison, 4);
  u.SetParam(kDetMode, kCustom);
  UnisonTable t = UnisonTable::spreadEvenly();
  t.level = {1.0f, 0.3f, 1.0f, 0.3f}; // the slots past the fourth stay empty
  u.plug->dsp().unisonTables().set(0, t);
  u.Menu("Edit \xc2\xb7 Level");
  ASSERT_EQ(u.ed->attr, VXUnisonEditor::kLevel);
  for (float height : {120.0f, 200.0f}) {
    u.ed->SetTargetAndDrawRECTs(IRECT(300, 300, 780, 300 + height));
    u.ed->SetDirty(false);
    const IRECT& r = u.ed->GetRECT();
    const int x = static_cast<int>(u.BarX(8)), mid = static_cast<int>(r.MH());
    const auto light = [&](int y) {
      const std::uint32_t w = testsupport::FramePixel(*u.g, x, y);
      return static_cast<int>((w >> 16) & 0xFF) + static_cast<int>((w >> 8) & 0xFF) + static_cast<int>(w & 0xFF);
    };
    const int ground = light(mid - 14), peak = std::max({light(mid - 1), light(mid), light(mid + 1)});
    ASSERT_GT(peak, ground + 60) << "the guide shows at height " << height;
    int rows = 0;
    for (int y = mid - 12; y <= mid + 12; ++y) rows += light(y) > ground + (peak - ground) / 2 ? 1 : 0;
    EXPECT_LE(rows, 2) << "rows at more than half the guide's contrast, height " << height;
  }
}

TEST(UnisonEditor, PicturesInTwoThemes) {
  for (int theme : {0, 1}) {
    UnisonEditor u(theme);
    u.SetParam(kUnison, 5);
    u.SetParam(kDetMode, kCustom);
    UnisonTable t = UnisonTable::spreadEvenly();
    t.cents = {0.0f, -0.8f, 0.8f, -0.3f, 0.3f};
    t.pan = {0.0f, -1.0f, 1.0f, -0.5f, 0.5f};
    t.level = {1.0f, 0.6f, 0.6f, 0.3f, 0.3f};
    u.plug->dsp().unisonTables().set(0, t);
    u.Play();
    u.Run(ScriptLine("DOWN", u.BarX(1), u.ValueY(-0.8f)) + "WAIT 2\n");
    testsupport::ExpectMatchesReference(*u.g, IRECT(297, 297, 783, 474), "displays",
                                        "unison_theme" + std::to_string(theme) + ".png");
    u.Run(ScriptLine("UP", u.BarX(1), u.ValueY(-0.8f)));
  }
}
