#include <gtest/gtest.h>

#include <cairo.h>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/Corvalith.h"
#include "dev/GuiScript.h"
#include "framework/graphics/IControls.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPromptControl.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "support/AllowSoftwareGL.h"
#include "support/FramePixels.h"
#include "support/Measure.h"
#include "support/OpenEditor.h"
#include "support/PlayingEditor.h"
#include "support/RefPicture.h"
#include "support/RunScript.h"
#include "support/TestWav.h"
#include "ui/displays/FilterPopup.h"
#include "ui/mod/EnvEditor.h"
#include "ui/mod/LfoShapeEditor.h"
#include "ui/mod/ModMenu.h"
#include "ui/mod/ModParamMap.h"
#include "ui/mod/RoutingRail.h"
#include "ui/voice/VoiceBuilder.h"
#include "ui/voice/VoiceRules.h"
#include "ui/voice/VoicePage.h"
#include "ui/widgets/VXBoxes.h"
#include "ui/widgets/VXFrames.h"
#include "ui/widgets/VXIcons.h"
#include "ui/widgets/VXPanel.h"
#include "ui/widgets/VXDropdown.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXMeters.h"
#include "ui/widgets/VXKnobShader.h"
#include "ui/widgets/VXTabStrip.h"
#include "ui/wtedit/VXWaveDisplay.h"
#include "ui/voice/VoicePage.h"
#include "wavetable/WtFiles.h"
#include "ui/editor/EditorState.h"
#include <cstdio>
#include <fstream>
#include "ui/widgets/VXMultiCheck.h"
#include "ui/widgets/VXSlider.h"
#include "ui/widgets/VXSwitches.h"

using namespace iplug::igraphics;
using testsupport::OpenEditor;
using testsupport::RunScript;

namespace {

IContainerBase* Page(IGraphics& g) { return vxlayout::voicePage(g); }

// Every parameter a control writes: its bound values, the rows of a check
// list, the three of a trigger drop-down and the range pins of a slider.
std::vector<int> ParamsOf(IControl& c) {
  std::vector<int> out;
  for (int i = 0; i < c.NVals(); ++i)
    if (c.GetParamIdx(i) >= 0) out.push_back(c.GetParamIdx(i));
  if (auto* m = dynamic_cast<VXMultiCheck*>(&c)) m->collectParamIds(out);
  if (auto* t = dynamic_cast<VXTriggerDropdown*>(&c)) out.insert(out.end(), {t->retrigParam, t->modeParam, t->transportParam});
  if (auto* s = dynamic_cast<VXGLSlider*>(&c)) {
    if (s->rangeStart >= 0) out.push_back(s->rangeStart);
    if (s->rangeEnd >= 0) out.push_back(s->rangeEnd);
  }
  return out;
}

void AddRange(std::set<int>& s, int first, int last) {
  for (int p = first; p <= last; ++p) s.insert(p);
}

// Every parameter the VOICE page puts on screen.
std::set<int> PlacedParameters() {
  std::set<int> s{1,    60,   67,   66,   61,   68,   275,  62,   69,   276,  63,   70,   37,   64,   71,   59,   65,
                  72,   3,    4,    5,    6,    28,   29,   50,   51,   164,  165,  167,  168,  206,  240,  208,  210,
                  114,  115,  34,   35,   11,   382,  99,   100,  236,  279,  870,  280,  214,  215,  22,   23,   24,
                  25,   26,   177,  178,  238,  311,  345,  310,  312,  313,  314,  257,  258,  407,  408,  409,  410,
                  417,  418,  423,  494,  495,  470,  471,  487,  491,  424,  1269, 1270, 452,  489,  488,  483,  318,
                  920,  27,   18,   19,   308,  2,    32,   9,    346,  347,  1176, 1177, 1272, 261,  207,  209,  239,
                  1286, 441,  374,  653,  654,  440,  649,  1288, 650,  1287, 651,  652,  16,   193,  1285, 1409, 262,
                  204,  205,  381,  1336, 458,  1371, 1372, 1441, 1442, 1419, 376,  377,  379,  253,  254,  255,
                  256,  1373};
  const std::pair<int, int> ranges[] = {
      {73, 98},     {198, 201},   {211, 213},   {242, 244},   {252, 252},   {281, 291},   {116, 121},   {170, 176},
      {216, 219},   {327, 332},   {342, 344},   {871, 909},   {1152, 1160}, {1209, 1211}, {1405, 1407}, {304, 307},
      {322, 326},   {333, 341},   {383, 397},   {401, 406},   {419, 421},   {425, 433},   {516, 566},   {46, 49},
      {398, 400},   {411, 416},   {508, 513},   {319, 321},   {484, 486},   {752, 792},   {736, 748},   {781, 789},
      {850, 864},   {1084, 1092}, {1179, 1181}, {910, 919},   {921, 932},   {997, 1008},  {1097, 1100}, {1110, 1113},
      {936, 941},   {1015, 1068}, {1101, 1103}, {1114, 1116}, {1423, 1425}, {1072, 1083}, {1164, 1175}, {1009, 1014},
      {1104, 1109}, {1321, 1335}, {1213, 1268}, {1293, 1298}, {1299, 1304}, {267, 269},   {1426, 1431}, {1435, 1440},
      {1443, 1451}, {1472, 1474}, {1481, 1502}};
  for (const auto& [a, b] : ranges) AddRange(s, a, b);
  // Not on this page: the LFO 5-8 polarities, three retired effect sends, the sample start and end.
  for (int p : {1224, 1238, 1252, 1266, 875, 888, 901, 1021, 1022, 1023, 1024, 1025, 1026}) s.erase(p);
  return s;
}

// Parameters two or more controls edit on purpose: the wave display and its
// position slider, the source switches, the loop drop-downs, Blend and Uni
// Mix, the two unison widths, Vel Sens and its fader, the retired
// spectral-warp knobs beside their slots, and the LFO 1-4 retrigger and mode
// switches beside their trigger lists. (The LFO shape editors bind no
// parameter: they read and send the shape themselves.)
const std::set<int> kShared{211, 212, 213, 1015, 1016, 1017, 1027, 1028, 1029, 386,  387,  388,  1090, 1091, 1092,
                            859, 860, 861, 215,  412,  414,  416,  214,  921, 922, 923, 924, 1005, 1006, 1007, 1008};

// The VOICE page's children and their rectangles, by child index.
std::map<int, std::string> CtlRects(Corvalith& plug, const std::string& /*dir*/) {
  std::map<int, std::string> out;
  IContainerBase* page = plug.GetUI() ? vxlayout::voicePage(*plug.GetUI()) : nullptr;
  if (!page) return out;
  for (int i = 0; i < page->NChildren(); ++i) {
    const IRECT& b = page->GetChild(i)->GetRECT();
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.2f,%.2f,%.2f,%.2f", b.L, b.T, b.R, b.B);
    out[i] = buf;
  }
  return out;
}

// The layout's rectangles of every card and a sample of controls, page 1580 x 774 at (4, 64).
const std::map<int, std::string> kDefault{
    {0, "8.00,68.00,988.12,379.00"},        {1, "8.00,68.00,988.12,379.00"},        {2, "8.00,68.00,988.12,379.00"},
    {3, "991.12,68.00,1451.12,464.00"},     {4, "991.12,68.00,1451.12,464.00"},     {5, "991.12,68.00,1451.12,464.00"},
    {6, "991.12,467.00,1451.12,834.00"},    {7, "8.00,385.00,468.66,473.00"},       {17, "13.00,112.00,311.71,213.00"},
    {18, "66.65,235.00,138.65,303.00"},     {19, "169.95,235.00,241.95,303.00"},    {20, "273.26,235.00,345.26,303.00"},
    {22, "376.56,307.00,448.56,375.00"},    {24, "337.71,112.00,636.41,213.00"},    {37, "995.12,110.00,1447.12,275.00"},
    {38, "1004.12,305.00,1076.12,381.00"},  {42, "995.12,383.00,1067.12,459.00"},   {70, "1004.12,678.00,1076.12,754.00"},
    {76, "582.47,385.00,744.19,473.00"},    {77, "747.19,385.00,988.12,473.00"},    {84, "1361.12,678.00,1447.12,715.00"},
    {97, "313.71,116.00,331.71,203.00"},    {102, "993.12,469.00,1449.12,491.00"},  {103, "995.12,496.00,1447.12,661.00"},
    {107, "583.17,235.00,655.17,303.00"},   {110, "991.12,68.00,1451.12,94.00"},    {111, "471.66,385.00,579.47,473.00"},
    {113, "14.00,406.00,100.00,428.00"},    {114, "245.66,405.00,289.66,472.00"},   {117, "475.66,405.00,526.06,472.00"},
    {125, "13.00,112.00,311.71,213.00"},    {161, "525.88,663.00,988.12,834.00"},   {163, "529.88,683.00,585.29,748.00"},
    {171, "531.88,752.00,641.44,774.00"},   {175, "341.96,663.00,522.88,834.00"},   {181, "883.12,261.00,979.12,283.00"},
    {188, "8.00,476.00,988.12,660.00"},     {195, "18.28,504.00,90.28,578.00"},     {239, "1361.12,304.00,1447.12,328.33"},
    {251, "751.19,405.00,809.67,472.00"},   {311, "8.00,663.00,338.96,834.00"},     {313, "12.00,687.00,160.56,830.00"},
    {320, "8.00,68.00,988.12,94.00"},       {402, "17.00,258.50,65.00,280.50"},     {448, "588.47,427.50,674.47,449.50"},
    {468, "686.47,307.00,758.47,375.00"},   {496, "781.12,235.00,877.12,257.00"},   {537, "1361.12,435.67,1447.12,460.00"},
    {609, "166.56,689.00,220.69,711.00"},   {611, "166.56,734.00,222.69,810.00"},   {621, "896.12,483.00,982.12,501.00"},
    {627, "69.04,582.00,121.09,652.00"},    {640, "126.00,482.00,324.00,502.00"},   {645, "1361.12,763.50,1447.12,785.50"},
    {649, "1315.12,498.00,1357.12,512.00"}, {663, "101.98,687.00,244.98,830.00"},   {730, "1454.12,68.00,1584.00,834.00"},
    {731, "166.00,407.00,241.66,470.00"},   {774, "460.00,483.00,595.49,501.00"},   {808, "242.95,235.00,268.95,303.00"},
    {814, "178.95,235.00,271.95,304.00"},   {842, "364.91,307.00,563.51,376.00"},
};

// The same page with the audio-input panel and the chakra card shown: the input strip moves the grid right.
const std::map<int, std::string> kAudioInChakra{
    {0, "140.88,68.00,1121.00,379.00"},    {3, "1124.00,68.00,1584.00,464.00"},   {6, "1124.00,467.00,1584.00,834.00"},
    {7, "140.88,385.00,601.54,473.00"},    {17, "145.88,112.00,444.59,213.00"},   {19, "302.83,235.00,374.83,303.00"},
    {37, "1128.00,110.00,1580.00,275.00"}, {76, "715.35,385.00,877.07,473.00"},   {77, "880.07,385.00,1121.00,473.00"},
    {111, "604.54,385.00,712.35,473.00"},  {161, "658.76,663.00,1121.00,834.00"}, {175, "474.84,663.00,655.76,834.00"},
    {188, "140.88,476.00,1121.00,660.00"}, {195, "151.16,504.00,223.16,578.00"},  {255, "8.00,68.00,137.88,480.14"},
    {258, "13.00,86.00,132.88,108.00"},    {286, "8.00,483.14,137.88,834.00"},    {289, "10.00,499.14,135.88,750.00"},
    {311, "140.88,663.00,471.84,834.00"},  {320, "140.88,68.00,1121.00,94.00"},   {627, "201.92,582.00,253.97,652.00"},
    {645, "1494.00,763.50,1580.00,785.50"}, {663, "234.86,687.00,377.86,830.00"}, {774, "592.88,483.00,728.37,501.00"},
};

void ExpectRects(const std::map<int, std::string>& got, const std::map<int, std::string>& want, const std::string& what) {
  for (const auto& [pos, rect] : want) {
    const auto it = got.find(pos);
    ASSERT_NE(it, got.end()) << what << ": no child " << pos;
    EXPECT_EQ(it->second, rect) << what << ": child " << pos;
  }
}

} // namespace

TEST(VoicePage, BuildsEveryChildInItsPlace) {
  OpenEditor ed;
  IContainerBase* page = Page(*ed.g);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->NChildren(), vxvoice::kChildren);
  // Rules and the relayout find children by position: a table of landmarks across the whole build.
  const struct {
    int position;
    const char* cls;
    int param;
  } kLandmarks[] = {
      {16, "IPanelControl", -1},      {17, "VXWaveDisplay", 1},       {37, "VXEnvEditor", -1},        {97, "VXGLSlider", 211},
      {102, "VXTabStrip", -1},        {110, "VXTabStrip", -1},        {139, "VXModDragOverlay", -1},  {188, "VXFilterPopup", -1},
      {193, "VXDropdownPilot", 214},  {214, "VXDropdownPilot", 345},  {216, "VXDropdownPilot", 323}, {219, "VXGLKnob3DShader", 383},
      {239, "VXPowerPill", 401},      {251, "VXGLKnob3DShader", 46},  {258, "VXDropdownPilot", 258}, {289, "VXChakraFigure", -1},
      {293, "VXPowerPill", 423},      {306, "IVButtonControl", -1},   {309, "VXDropdownPilot", 494}, {317, "VXUnisonEditor", -1},
      {320, "VXTabStrip", -1},        {343, "VXEnvEditor", -1},       {396, "VXDropdownPilot", 566}, {400, "VXPowerPill", 758},
      {450, "VXDropdownPilot", 772},  {458, "VXDropdownPilot", 780},  {473, "VXGLKnob3DShader", 860}, {477, "VXGLKnob3DShader", 857},
      {492, "VXUnisonSpreadVis", -1}, {499, "VXGLKnob3DShader", 920}, {510, "VXPowerPill", 921},     {537, "VXDropdownPilot", 936},
      {543, "VXGLKnob3DShader", 745}, {545, "VXGroupBox", -1},        {548, "VXDropdownPilot", 214}, {566, "VXOscSrcSwitch", 1016},
      {582, "VXGLKnob3DShader", 18},  {608, "VXGLKnob3DShader", 1425}, {616, "VXDropdownPilot", 1077}, {640, "VXTabStrip", -1},
      {645, "VXTriggerDropdown", -1}, {652, "VXDropdownPilot", 1012}, {663, "VXXYPad", 346},          {664, "VXXYPad", 1176},        {677, "VXModSource", -1},
      {692, "VXTriggerDropdown", -1}, {726, "VXLFODisplay", -1},      {730, "VXRoutingRail", -1},     {737, "VXPanelFrames", -1},
      {744, "VXGLKnob3DShader", 1321}, {772, "VXDropdownPilot", 458}, {781, "VXXMorphSel", -1},       {789, "VXInputMeter", -1},
      {796, "VXKeyRangeBox", 1438},   {808, "VXMiniVFader", 1449},    {829, "VXOscSrcSwitch", 1015},  {835, "VXPowerPill", 1481},
      {839, "VXPowerPill", 1485},     {842, "VXOscEqFrame", -1},      {860, "VXGroupFrame", -1},      {864, "VXGLKnob3DShader", 388},
  };
  for (const auto& l : kLandmarks) {
    IControl* c = page->GetChild(l.position);
    ASSERT_NE(c, nullptr) << l.position;
    EXPECT_NE(vxdev::GuiScriptRunner::ClassName(*c).find(l.cls), std::string::npos)
        << l.position << " is " << vxdev::GuiScriptRunner::ClassName(*c);
    EXPECT_EQ(c->GetParamIdx(), l.param) << l.position;
  }
  // Tags other rules look up.
  for (int tag : {31, 36, 22, 29, 30, 53, 54, 55, 65, 66, 73, 74, 75, 76, 81, 146, 150, 151, 162, 164, 166, 174, 196, 202, 206, 209, 212, 213, 228})
    EXPECT_NE(ed.g->GetControlWithTag(tag), nullptr) << tag;
}

TEST(VoicePage, EveryPlacedParameterHasItsOneControl) {
  OpenEditor ed;
  IContainerBase* page = Page(*ed.g);
  ASSERT_NE(page, nullptr);
  std::map<int, int> count;
  for (int i = 0; i < page->NChildren(); ++i)
    for (int p : ParamsOf(*page->GetChild(i))) ++count[p];
  const std::set<int> placed = PlacedParameters();
  for (int p : placed) {
    const int n = count.count(p) ? count[p] : 0;
    if (kShared.count(p))
      EXPECT_GE(n, 2) << p << " " << ed.plug->GetParam(p)->GetName();
    else
      EXPECT_EQ(n, 1) << p << " " << ed.plug->GetParam(p)->GetName();
  }
  for (const auto& [p, n] : count) EXPECT_TRUE(placed.count(p)) << "unexpected control for " << p;
}

// Each envelope's time knobs read the time its sync gives at the tempo (120 BPM,
// 4/4 before anything played: "x1 Bar" doubles a time); sustain stays plain.
TEST(VoicePage, EnvelopeTimeKnobsFollowTheirSync) {
  OpenEditor ed;
  IContainerBase* page = Page(*ed.g);
  ASSERT_NE(page, nullptr);
  auto knobOf = [page](int param) -> VXGLKnob3DShader* {
    for (int i = 0; i < page->NChildren(); ++i)
      if (auto* k = dynamic_cast<VXGLKnob3DShader*>(page->GetChild(i)); k && k->GetParamIdx() == param) return k;
    return nullptr;
  };
  auto set = [&ed](int param, double plain) {
    ed.plug->GetParam(param)->Set(plain);
    ed.plug->SendParameterValueFromDelegate(param, ed.plug->GetParam(param)->GetNormalized(), true);
  };
  constexpr int kOneBar = 4, kFirstParam = 0;
  struct Env {
    int attack, release, sustain, sync;
  } const envs[] = {{3, 6, 5, 431},         {77, 81, 80, 432},      {84, 88, 87, 433},
                    {517, 521, 520, 529},   {534, 538, 537, 546},   {551, 555, 554, 563}};
  for (const Env& e : envs) {
    VXGLKnob3DShader *attack = knobOf(e.attack), *release = knobOf(e.release), *sustain = knobOf(e.sustain);
    ASSERT_TRUE(attack && release && sustain) << e.attack;
    // The texts of the doubled times, read while the envelope runs free.
    set(e.attack, 1000.0);
    const std::string doubledAttack = attack->DevValueText();
    set(e.attack, 500.0);
    set(e.release, 250.0);
    const std::string freeAttack = attack->DevValueText(), plainSustain = sustain->DevValueText();
    ASSERT_NE(freeAttack, doubledAttack);
    std::string ownSustain;
    ed.plug->GetParam(e.sustain)->GetDisplayWithLabel(ownSustain);
    EXPECT_EQ(plainSustain, ownSustain) << e.sustain;
    set(e.sync, kOneBar);
    EXPECT_EQ(attack->DevValueText(), doubledAttack) << e.attack;
    EXPECT_EQ(release->DevValueText(), freeAttack) << e.release;
    EXPECT_EQ(sustain->DevValueText(), plainSustain) << e.sustain;
    // A knob without a sync parameter reads no other parameter as one (the first is an enumeration).
    set(kFirstParam, 1);
    EXPECT_EQ(sustain->DevValueText(), plainSustain) << e.sustain;
    set(kFirstParam, 0);
    set(e.sync, 0);
    EXPECT_EQ(attack->DevValueText(), freeAttack) << e.attack;
  }
}

TEST(VoicePage, RectanglesMatchTheLayoutAtEveryScale) {
  OpenEditor ed;
  for (float scale : {1.0f, 0.7f, 1.6f}) {
    ed.g->Resize(1590, 906, scale);
    ExpectRects(CtlRects(*ed.plug, ed.dir.path()), kDefault, "scale " + std::to_string(scale));
  }
}

// The oscillator column of a page 1000 wide is 618.04 wide; each sub-page
// shares it out on its own: the knob grid and the unison block are wider
// where the side column is narrow, the rows keep their heights, and the
// granular boxes take the whole knob area on their own sub-page.
TEST(VoicePage, EachOscillatorSubPageSharesTheColumnOut) {
  OpenEditor ed;
  IGraphics& g = *ed.g;
  IContainerBase* page = Page(g);
  ASSERT_NE(page, nullptr);
  // The column's left edge and its knob rows' tops on this page.
  constexpr float kLeft = 4.0f, kRow1 = 235.0f, kMode0 = 237.0f;
  const struct {
    int sub;
    float gridLeft, gridKnob, spread, unisonKnob, mode, granL, granR;
  } kCases[] = {
      {kOscSubMain, 47.0f, 51.58f, 77.01f, 17.6f, 34.65f, 263.88f, 398.04f},
      {kOscSubShape, 51.22f, 72.0f, 117.41f, 26.84f, 52.83f, 387.1f, 600.04f},
      {kOscSubUnison, 51.22f, 72.0f, 99.8f, 57.03f, 70.44f, 598.43f, 600.04f},
      {kOscSubGranular, 51.22f, 72.0f, 117.41f, 26.84f, 52.83f, 13.0f, 600.04f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.sub);
    vxVoiceTabsFor(&g).oscSub = c.sub;
    vxvoice::relayoutVoicePage(page, IRECT(0, 64, 1000, 838));
    const IRECT level = page->GetChild(18)->GetRECT(), unison = page->GetChild(21)->GetRECT();
    const IRECT mode = page->GetChild(223)->GetRECT(), spread = g.GetControlWithTag(53)->GetRECT();
    EXPECT_NEAR(level.L, c.gridLeft, 0.01f);
    EXPECT_NEAR(level.W(), c.gridKnob, 0.01f);
    EXPECT_NEAR(level.T, kRow1, 0.01f);
    EXPECT_NEAR(level.H(), 68.0f, 0.01f);
    EXPECT_NEAR(spread.L, kLeft + 9.0f, 0.01f);
    EXPECT_NEAR(spread.W(), c.spread, 0.01f);
    EXPECT_NEAR(unison.W(), c.unisonKnob, 0.01f);
    EXPECT_NEAR(unison.H(), 68.0f, 0.01f);
    EXPECT_NEAR(mode.W(), c.mode, 0.01f);
    EXPECT_NEAR(mode.T, kMode0, 0.01f);
    EXPECT_NEAR(mode.H(), 21.0f, 0.01f);
    const VXVoiceTabs& tabs = vxVoiceTabsFor(&g);
    EXPECT_EQ(tabs.granValid, 1);
    EXPECT_NEAR(tabs.granL, c.granL, 0.01f);
    EXPECT_NEAR(tabs.granR, c.granR, 0.01f);
    // The pitch-bend follow switch needs cells of 100: none here.
    EXPECT_TRUE(g.GetControlWithTag(206)->GetRECT().Empty());
  }
  // The editor's own page gives MAIN cells of 103.3, and the switch stands
  // on the line between the first two.
  vxVoiceTabsFor(&g).oscSub = kOscSubMain;
  vxvoice::relayoutVoicePage(page, IRECT(4, 64, 1588, 838));
  const IRECT pb = g.GetControlWithTag(206)->GetRECT();
  EXPECT_NEAR(pb.L, 130.3f, 0.01f);
  EXPECT_NEAR(pb.W(), 48.0f, 0.01f);
  EXPECT_NEAR(pb.H(), 22.0f, 0.01f);
}

TEST(VoicePage, TheAudioInputStripMovesTheGridRight) {
  OpenEditor ed(false);
  vxprefs::setShowAudioIn(true);
  vxprefs::setShowChakra(true);
  ed.Open();
  ExpectRects(CtlRects(*ed.plug, ed.dir.path()), kAudioInChakra, "audio in and chakra");
}

// The side panel needs more than 60 pixels right of the right column (or the
// input strip). Without room the AUDIO IN, SPEC WARP and CHAKRA cards, the
// meter and the routing panel get the empty rectangle and the meter tells
// the engine it is hidden; one pixel more brings the chakra card back. With
// the strip, a card 150 wide on a 600-high page shares its knob slots out
// in two columns of six rows.
TEST(VoicePage, TheSidePanelTakesOnlyTheRoomLeftBesideTheGrid) {
  OpenEditor ed(false);
  vxprefs::setShowChakra(true);
  ed.Open();
  IContainerBase* page = Page(*ed.g);
  ASSERT_NE(page, nullptr);
  VXInputMeter* meter = nullptr;
  VXRoutingRail* rail = nullptr;
  for (int i = 0; i < page->NChildren(); ++i) {
    if (auto* m = dynamic_cast<VXInputMeter*>(page->GetChild(i))) meter = m;
    if (auto* r = dynamic_cast<VXRoutingRail*>(page->GetChild(i)); r && !rail) rail = r;
  }
  ASSERT_TRUE(meter && rail);
  const IRECT empty(0, 0, 0, 0);
  // The ENV card spans the right column: the widest page that leaves at most
  // 60 pixels beside it, found by halving, leaves exactly 60.
  const auto gap = [&](float w) {
    vxvoice::relayoutVoicePage(page, IRECT(0, 0, w, 808));
    return w - 4.0f - page->GetChild(3)->GetRECT().R;
  };
  float right = 1380.0f, over = 1400.0f;
  while (std::nextafter(right, over) < over) {
    const float mid = right + (over - right) / 2.0f;
    (gap(mid) > 60.0f ? over : right) = mid;
  }
  ASSERT_EQ(gap(right), 60.0f);
  std::vector<int> gone;
  for (int p = 255; p <= 275; ++p) gone.push_back(p);
  for (int p = 286; p <= 291; ++p) gone.push_back(p);
  for (int p : gone) EXPECT_TRUE(page->GetChild(p)->GetRECT() == empty) << "child " << p;
  EXPECT_TRUE(meter->GetRECT() == empty && meter->IsHidden());
  EXPECT_FALSE(meter->visible);
  EXPECT_TRUE(rail->GetRECT() == empty && rail->IsHidden());

  vxvoice::relayoutVoicePage(page, IRECT(0, 0, right + 1.0f, 808));
  const float xCR = page->GetChild(3)->GetRECT().R, xR = right - 3.0f, ym = 4.0f + 0.54f * 800.0f;
  EXPECT_TRUE(page->GetChild(286)->GetRECT() == IRECT(xCR + 3.0f, ym + 1.5f, xR, 804.0f));
  EXPECT_TRUE(page->GetChild(255)->GetRECT() == vxvoice::kFar);
  EXPECT_TRUE(rail->GetRECT() == IRECT(xCR + 3.0f, 4.0f, xR, ym - 1.5f) && !rail->IsHidden());
  EXPECT_TRUE(meter->GetRECT() == vxvoice::kFar && meter->IsHidden());
  EXPECT_FALSE(meter->visible);
  const VxSlotRects& slots = slotRectsFor(ed.g);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_TRUE(slots.slot[i] == vxvoice::kFar) << "slot " << i;

  // The strip: 153 pixels beside the grid make a card 150 wide from xL.
  vxprefs::setShowAudioIn(true);
  vxprefs::setShowChakra(false);
  const float wide = 8.0f + 619.0f / 0.38f;
  vxvoice::relayoutVoicePage(page, IRECT(0, 0, wide, 608));
  const IRECT card = page->GetChild(255)->GetRECT();
  EXPECT_NEAR(card.L, 4.0f, 1e-3f);
  EXPECT_NEAR(card.W(), 150.0f, 0.01f);
  EXPECT_NEAR(card.T, 4.0f, 1e-3f);
  EXPECT_NEAR(card.B, 4.0f + 322.5f, 1e-3f);
  EXPECT_TRUE(meter->GetRECT() == IRECT(card.L + 5.0f, 48.0f, card.R - 5.0f, 64.0f) && !meter->IsHidden());
  EXPECT_TRUE(meter->visible);
  EXPECT_TRUE(page->GetChild(258)->GetRECT() == IRECT(card.L + 5.0f, 22.0f, card.R - 5.0f, 44.0f));
  EXPECT_TRUE(page->GetChild(286)->GetRECT() == vxvoice::kFar);
  EXPECT_TRUE(rail->GetRECT() == IRECT(card.L, 4.0f + 324.0f + 1.5f, card.R, 604.0f) && !rail->IsHidden());
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 2; ++c) {
      const IRECT& slot = slots.slot[static_cast<std::size_t>(2 * r + c)];
      SCOPED_TRACE("slot " + std::to_string(2 * r + c));
      EXPECT_NEAR(slot.W(), 44.0f, 1e-3f);
      EXPECT_NEAR(slot.H(), 42.75f, 1e-3f);
      EXPECT_NEAR(slot.T, 4.0f + 63.0f + 42.75f * static_cast<float>(r), 1e-3f);
      EXPECT_NEAR(slot.MW(), card.L + 3.0f + 36.0f + 72.0f * static_cast<float>(c), 0.01f);
    }
}

// The routing rail takes what the side panels leave of the side column, and
// the chakra controls step out of the editor while the chakra card is off:
// rail 730, chakra figure 289, its volume knob 290.
TEST(VoicePage, TheRoutingRailTakesWhatTheSidePanelsLeave) {
  const struct {
    bool audioIn, chakra;
    const char *rail, *figure, *volume;
  } kCases[] = {
      {false, false, "1454.12,68.00,1584.00,834.00", "-2000.00,-2000.00,-1999.00,-1999.00", "-2000.00,-2000.00,-1999.00,-1999.00"},
      {true, false, "8.00,483.14,137.88,834.00", "-2000.00,-2000.00,-1999.00,-1999.00", "-2000.00,-2000.00,-1999.00,-1999.00"},
      {false, true, "1454.12,68.00,1584.00,480.14", "1456.12,499.14,1582.00,750.00", "1494.06,778.00,1544.06,828.00"},
      {true, true, "-2000.00,-2000.00,-1999.00,-1999.00", "10.00,499.14,135.88,750.00", "47.94,778.00,97.94,828.00"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("audio in ") + (c.audioIn ? "on" : "off") + ", chakra " + (c.chakra ? "on" : "off"));
    OpenEditor ed(false);
    vxprefs::setShowAudioIn(c.audioIn);
    vxprefs::setShowChakra(c.chakra);
    ed.Open();
    ExpectRects(CtlRects(*ed.plug, ed.dir.path()), {{730, c.rail}, {289, c.figure}, {290, c.volume}}, "side column");
  }
}

// ---- reference pictures ------------------------------------------------------------------------------

namespace {

const IRECT kPageArea(4, 64, 1588, 838);

} // namespace

// The page in each theme against the stored picture of it, within a small
// tolerance. A changed look fails here; with CORVALITH_REF_OUT set the test
// writes the new pictures into that folder instead, to be looked at beside
// the stored ones and stored in their place.
TEST(VoicePage, EachThemeMatchesItsReferencePicture) {
  for (int theme = 0; theme < vxprefs::kNumThemes; ++theme) {
    OpenEditor ed(false);
    vxprefs::setTheme(theme);
    ed.Open();
    for (int i = 0; i < 3; ++i) ed.g->Draw();
    testsupport::ExpectMatchesReference(*ed.g, kPageArea, "voice", "voice_theme" + std::to_string(theme) + ".png");
  }
}

namespace {

struct Rgb {
  double r, g, b;
};

Rgb RgbAt(IGraphics& g, int x, int y) {
  const IFrame f = g.GetFrame();
  const std::uint32_t px = *reinterpret_cast<const std::uint32_t*>(f.pixels + static_cast<std::ptrdiff_t>(y) * f.stride + 4 * x);
  return {static_cast<double>(px >> 16 & 0xFF), static_cast<double>(px >> 8 & 0xFF), static_cast<double>(px & 0xFF)};
}

// The whole frame drawn afresh, the texts it drew recorded.
void DrawAll(IGraphics& g, std::vector<ITextRecord>* texts = nullptr) {
  g.SetTextRecorder(texts);
  g.SetAllControlsDirty();
  g.Draw();
  g.SetTextRecorder(nullptr);
}

// How alike two colour changes point: 1 for the same hue and mix.
double Alike(const Rgb& a, const Rgb& b) {
  const double dot = a.r * b.r + a.g * b.g + a.b * b.b;
  const double na = std::sqrt(a.r * a.r + a.g * a.g + a.b * a.b), nb = std::sqrt(b.r * b.r + b.g * b.g + b.b * b.b);
  return na > 0.0 && nb > 0.0 ? dot / (na * nb) : 0.0;
}

} // namespace

// Each section card wears its section's colours whatever was set on it
// before the layout: its frame line in the frame colour at alpha 150, 1.5
// pixels wide, and its title in the title colour. The frame is measured as
// what the frame painter adds on the card's left edge, the title as what the
// title's own strokes add over the card.
TEST(VoicePage, EachCardIsFramedAndTitledInItsSectionsColours) {
  OpenEditor ed;
  IGraphics& g = *ed.g;
  IContainerBase* page = Page(g);
  ASSERT_NE(page, nullptr);
  const struct {
    int position, osc;
    IColor frame;
    const char* title;
    IColor ink;
  } kCards[] = {
      {0, 0, IColor(150, 120, 220, 255), "", {}},
      {1, 1, IColor(150, 255, 200, 90), "", {}},
      {2, 2, IColor(150, 200, 130, 255), "", {}},
      {7, 0, IColor(150, 150, 220, 255), "NOISE & MINI SAMPLER", IColor(255, 150, 220, 255)},
      {111, 0, IColor(150, 140, 180, 255), "PITCH BEND", IColor(255, 140, 180, 255)},
      {76, 0, IColor(150, 120, 230, 200), "SIDECHAIN & SMOOTH", IColor(255, 120, 230, 200)},
      {77, 0, IColor(150, 100, 180, 255), "MACROS", IColor(255, 100, 180, 255)},
      {161, 0, IColor(150, 120, 230, 160), "GLOBAL \u00B7 TUNING", IColor(255, 120, 230, 160)},
      {175, 0, IColor(150, 235, 210, 120), "GLOBAL \u00B7 QUALITY", IColor(255, 235, 210, 120)},
      {311, 0, IColor(150, 220, 130, 240), "RAND / S&H", IColor(255, 220, 130, 240)},
  };
  IControl* frames = nullptr;
  for (int i = 0; i < page->NChildren(); ++i)
    if (dynamic_cast<VXPanelFrames*>(page->GetChild(i))) frames = page->GetChild(i);
  ASSERT_NE(frames, nullptr);
  // A look set on the cards elsewhere: grey frames 4 wide, white "X" titles.
  for (const auto& c : kCards) {
    auto* card = dynamic_cast<VXPanel*>(page->GetChild(c.position));
    ASSERT_NE(card, nullptr) << c.position;
    card->frame = IColor(255, 128, 128, 128);
    card->frameWidth = 4.0f;
    card->radius = 1.0f;
    if (*c.title) {
      card->caption = "X";
      card->captionColor = IColor(255, 255, 255, 255);
    }
  }
  vxvoice::relayoutVoicePage(page, page->GetRECT());
  for (const auto& c : kCards) {
    SCOPED_TRACE("card " + std::to_string(c.position));
    vxVoiceTabsFor(&g).osc = c.osc;
    applyVoiceOscTab(page, c.osc);
    auto* card = dynamic_cast<VXPanel*>(page->GetChild(c.position));
    ASSERT_FALSE(card->IsHidden());
    const IRECT r = card->GetRECT();
    std::vector<ITextRecord> texts;
    DrawAll(g, &texts);
    // The left edge at mid height: the first column the line covers whole,
    // and the next, which a 1.5-wide line covers only in part.
    const int x = static_cast<int>(std::ceil(r.L)), y = static_cast<int>(r.MH());
    const Rgb withFrame = RgbAt(g, x, y), nextWith = RgbAt(g, x + 1, y), insideWith = RgbAt(g, x + 2, y);
    frames->Hide(true);
    DrawAll(g);
    const Rgb under = RgbAt(g, x, y), nextUnder = RgbAt(g, x + 1, y), insideUnder = RgbAt(g, x + 2, y);
    frames->Hide(false);
    const double cover = std::clamp(r.L + 1.5 - (x + 1.0), 0.0, 1.0) / std::clamp(r.L + 1.5 - x, 0.0, 1.0);
    const double a = c.frame.A / 255.0 * std::clamp(r.L + 1.5 - x, 0.0, 1.0);
    const Rgb want{under.r + a * (c.frame.R - under.r), under.g + a * (c.frame.G - under.g), under.b + a * (c.frame.B - under.b)};
    EXPECT_NEAR(withFrame.r, want.r, 12.0);
    EXPECT_NEAR(withFrame.g, want.g, 12.0);
    EXPECT_NEAR(withFrame.b, want.b, 12.0);
    const double added = std::fabs(withFrame.r - under.r) + std::fabs(withFrame.g - under.g) + std::fabs(withFrame.b - under.b);
    const double addedNext = std::fabs(nextWith.r - nextUnder.r) + std::fabs(nextWith.g - nextUnder.g) + std::fabs(nextWith.b - nextUnder.b);
    EXPECT_NEAR(addedNext / added, cover, 0.25);
    EXPECT_EQ(insideWith.r + insideWith.g + insideWith.b, insideUnder.r + insideUnder.g + insideUnder.b);
    if (!*c.title) continue;
    // The title: drawn by the card as given, its strokes in the ink's hue.
    const auto drawn = std::find_if(texts.begin(), texts.end(), [&](const ITextRecord& t) { return t.control == card; });
    ASSERT_NE(drawn, texts.end());
    EXPECT_EQ(drawn->text, c.title);
    const std::string title = card->caption;
    card->caption.clear();
    DrawAll(g);
    std::vector<Rgb> bare;
    const IRECT box = drawn->box.Intersect(r);
    for (int py = static_cast<int>(box.T); py < static_cast<int>(box.B); ++py)
      for (int px = static_cast<int>(box.L); px < static_cast<int>(box.R); ++px) bare.push_back(RgbAt(g, px, py));
    card->caption = title;
    DrawAll(g);
    Rgb stroke{0, 0, 0}, ground{0, 0, 0};
    double most = 0.0;
    std::size_t i = 0;
    for (int py = static_cast<int>(box.T); py < static_cast<int>(box.B); ++py)
      for (int px = static_cast<int>(box.L); px < static_cast<int>(box.R); ++px, ++i) {
        const Rgb now = RgbAt(g, px, py), was = bare[i];
        const double d = std::fabs(now.r - was.r) + std::fabs(now.g - was.g) + std::fabs(now.b - was.b);
        if (d > most) {
          most = d;
          stroke = {now.r - was.r, now.g - was.g, now.b - was.b};
          ground = was;
        }
      }
    EXPECT_GT(most, 150.0);
    EXPECT_GT(Alike(stroke, {c.ink.R - ground.r, c.ink.G - ground.g, c.ink.B - ground.b}), 0.99);
  }
}

// ---- editing, tabs and file drops ----------------------------------------------------------------------

namespace {

std::string Fmt2(float x, float y) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%.1f %.1f", x, y);
  return buf;
}

std::string CentreOf(const IControl& c) { return Fmt2(c.GetRECT().MW(), c.GetRECT().MH()); }

// The centre of tab i of a strip of n equal tabs.
std::string TabCentre(const IControl& strip, int i, int n) {
  const IRECT& r = strip.GetRECT();
  return Fmt2(r.L + r.W() * (static_cast<float>(i) + 0.5f) / static_cast<float>(n), r.MH());
}

bool Shown(const IControl* c) { return c && !c->IsHidden(); }

// A list that offers each value of its parameter once: none missing, none twice.
void ExpectEachValueOnce(const VXDropdownPilot& drop, const iplug::IParam& p) {
  std::vector<int> values = drop.values;
  std::sort(values.begin(), values.end());
  std::vector<int> all(static_cast<std::size_t>(p.GetMax()) + 1);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
  EXPECT_EQ(values, all) << p.GetName();
  EXPECT_EQ(drop.items.size(), all.size()) << p.GetName();
}

// Whether a drawn list's row shows the mark of an icon kind: the kind's
// colour (alpha 255 on the selected row, 200 on the others) over the row's
// ground somewhere in the row's icon cell.
bool RowHasMark(IGraphics& g, const VXDropdownList& list, int row, int kind, bool selected) {
  const IRECT r = list.RowRect(row);
  const std::uint32_t ground = testsupport::FramePixel(g, static_cast<int>(r.L + 6.0f), static_cast<int>(r.MH()));
  const IColor c = vxpopupicon::colorOf(kind);
  const float a = (selected ? 255.0f : 200.0f) / 255.0f;
  const auto channelMatches = [&](std::uint32_t px, int ink, int shift) {
    const float want = a * static_cast<float>(ink) + (1.0f - a) * static_cast<float>(ground >> shift & 0xFF);
    return std::fabs(static_cast<float>(px >> shift & 0xFF) - want) < 6.0f;
  };
  for (std::uint32_t px : testsupport::FrameArea(g, IRECT(r.L + 10.0f, r.MH() - 7.0f, r.L + 24.0f, r.MH() + 7.0f)))
    if (channelMatches(px, c.R, 16) && channelMatches(px, c.G, 8) && channelMatches(px, c.B, 0)) return true;
  return false;
}

// Clicks a drop-down and returns the list it opened (null when none).
VXDropdownList* OpenList(OpenEditor& ed, const IControl& drop) {
  RunScript(*ed.plug, ed.dir.path(), "CLICK " + CentreOf(drop) + "\n");
  VXDropdownList* list = nullptr;
  ed.g->ForAllControls([&](IControl& c) {
    if (auto* l = dynamic_cast<VXDropdownList*>(&c)) list = l;
  });
  return list;
}

// Opens a drop-down's list and draws it; then the pixels of a row's icon cell
// by row (an empty function when no list opened).
std::function<std::vector<std::uint32_t>(int)> OpenRowIcons(OpenEditor& ed, const IControl& drop) {
  const VXDropdownList* list = OpenList(ed, drop);
  if (!list) return {};
  IGraphics& g = *ed.g;
  g.SetAllControlsDirty();
  g.Draw();
  return [&g, list](int row) {
    const IRECT r = list->RowRect(row);
    return testsupport::FrameArea(g, IRECT(r.L + 10.0f, r.MH() - 7.0f, r.L + 24.0f, r.MH() + 7.0f));
  };
}

// Clicks the oscillator's tab and then the sub-page's tab.
void SelectOscillator(OpenEditor& ed, IContainerBase& page, int osc, int sub) {
  RunScript(*ed.plug, ed.dir.path(),
            "CLICK " + TabCentre(*page.GetChild(320), osc, 3) + "\nCLICK " + TabCentre(*ed.g->GetControlWithTag(73), sub, 4) + "\n");
}

} // namespace

// Dragging a knob is one gesture: its parameter moves and the history gains
// exactly one step; a value set elsewhere reaches the knob.
TEST(VoicePage, KnobGesturesAreOneUndoStepAndFollowTheirParameter) {
  OpenEditor ed;
  // One knob of each region of the default view.
  const int kKnobs[] = {66, 275, 242, 22, 3, 28, 46, 34, 1074, 289, 218, 1009};
  for (int p : kKnobs) {
    const double before = ed.plug->GetParam(p)->GetNormalized();
    const int steps = ed.plug->undoRing().cursor();
    const std::string dy = before > 0.5 ? "60" : "-60";
    RunScript(*ed.plug, ed.dir.path(), "DRAGP " + std::to_string(p) + " " + dy + " 6\nWAIT 30\n");
    EXPECT_NE(ed.plug->GetParam(p)->GetNormalized(), before) << p;
    EXPECT_EQ(ed.plug->undoRing().cursor(), steps + 1) << p;
  }
  for (int p : kKnobs) {
    const auto* param = ed.plug->GetParam(p);
    const double plain = param->GetMin() + 0.25 * (param->GetMax() - param->GetMin());
    RunScript(*ed.plug, ed.dir.path(), "SET " + std::to_string(p) + " " + std::to_string(plain) + "\n");
    IControl* knob = vxvoice::byParam(Page(*ed.g), p);
    ASSERT_NE(knob, nullptr) << p;
    EXPECT_NEAR(knob->GetValue(), param->GetNormalized(), 1e-9) << p;
  }
}

// A double-click on a knob already at its default changes nothing and records
// no step, so the next Ctrl+Z undoes the edit before it.
TEST(VoicePage, AResetAtTheDefaultIsNoUndoStep) {
  OpenEditor ed;
  constexpr int kLevel = 66, kGlide = 755; // "OSC1 Level"; "OSC1 Glide", 0 ms by default
  ASSERT_EQ(ed.plug->GetParam(kGlide)->Value(), ed.plug->GetParam(kGlide)->GetDefault());
  const double level = ed.plug->GetParam(kLevel)->Value();
  const std::string dy = ed.plug->GetParam(kLevel)->GetNormalized() > 0.5 ? "60" : "-60";
  RunScript(*ed.plug, ed.dir.path(), "DRAGP " + std::to_string(kLevel) + " " + dy + " 6\nWAIT 30\n");
  ASSERT_NE(ed.plug->GetParam(kLevel)->Value(), level);
  const int steps = ed.plug->undoRing().cursor();
  const std::vector<std::string> log = RunScript(*ed.plug, ed.dir.path(), "DBLP " + std::to_string(kGlide) + "\nWAIT 30\n");
  ASSERT_EQ(testsupport::LinesStarting(log, "DBLP 755 -> ").size(), 1u) << testsupport::Joined(log);
  EXPECT_EQ(ed.plug->GetParam(kGlide)->Value(), 0.0);
  EXPECT_EQ(ed.plug->undoRing().cursor(), steps) << ed.plug->undoRing().current()->label;
  RunScript(*ed.plug, ed.dir.path(), "KEY ctrl+z\nWAIT 4\n");
  EXPECT_EQ(ed.plug->GetParam(kLevel)->Value(), level);
}

TEST(VoicePage, TabsShowTheSelectedOscillatorEnvelopeLfoAndGenerator) {
  OpenEditor ed;
  IContainerBase* page = Page(*ed.g);
  ASSERT_NE(page, nullptr);
  IGraphics& g = *ed.g;
  // OSC 2 on its UNISON sub-page.
  RunScript(*ed.plug, ed.dir.path(), "CLICK " + TabCentre(*page->GetChild(320), 1, 3) + "\n");
  EXPECT_TRUE(Shown(page->GetChild(25)));   // OSC 2 "Level"
  EXPECT_FALSE(Shown(page->GetChild(18)));  // OSC 1 "Level"
  EXPECT_TRUE(Shown(page->GetChild(1)));
  EXPECT_FALSE(Shown(page->GetChild(0)));
  RunScript(*ed.plug, ed.dir.path(), "CLICK " + TabCentre(*g.GetControlWithTag(73), 2, 4) + "\n");
  EXPECT_TRUE(Shown(page->GetChild(224)));  // OSC 2 "Detune"
  EXPECT_FALSE(Shown(page->GetChild(25)));
  EXPECT_FALSE(Shown(g.GetControlWithTag(29))); // the unison group box stays out of view
  // The UNISON sub-page widens the unison block: seven cells over 0.68 of the block width.
  const float w = 980.12f - 12.0f - 19.0f, cu = 0.68f * w / 7.0f;
  EXPECT_NEAR(page->GetChild(224)->GetRECT().W(), std::min(cu, 72.0f), 0.01f);
  // ENV 6: its own panel, the headers renamed.
  RunScript(*ed.plug, ed.dir.path(), "CLICK " + TabCentre(*page->GetChild(110), 5, 6) + "\n");
  EXPECT_TRUE(Shown(page->GetChild(379)));
  EXPECT_FALSE(Shown(page->GetChild(37)));
  EXPECT_STREQ(dynamic_cast<ITextControl*>(page->GetChild(11))->GetStr(), "ENV 4");
  // LFO 6 takes LFO 1's places.
  const IRECT lfo1Rate = vxvoice::byParam(page, 28)->GetRECT();
  RunScript(*ed.plug, ed.dir.path(), "CLICK " + TabCentre(*page->GetChild(102), 5, 8) + "\n");
  IControl* rate6 = vxvoice::byParam(page, 1227);
  EXPECT_TRUE(Shown(rate6));
  EXPECT_FALSE(Shown(vxvoice::byParam(page, 28)));
  EXPECT_TRUE(rate6->GetRECT() == lfo1Rate);
  // XY 2: the second pad with its chips, where the first pad stands.
  RunScript(*ed.plug, ed.dir.path(), "CLICK " + TabCentre(*g.GetControlWithTag(74), 5, 6) + "\n");
  EXPECT_TRUE(Shown(g.GetControlWithTag(76)));
  EXPECT_FALSE(Shown(g.GetControlWithTag(75)));
  // Its X and Y chips drag the second pad's own sources.
  for (const auto& [tag, source, shown] : {std::tuple{77, 18, false}, std::tuple{78, 19, false}, std::tuple{79, 50, true}, std::tuple{80, 51, true}}) {
    auto* chip = dynamic_cast<vxmoddrag::VXModSource*>(g.GetControlWithTag(tag));
    ASSERT_NE(chip, nullptr) << tag;
    EXPECT_EQ(Shown(chip), shown) << tag;
    EXPECT_EQ(chip->sourceId, source) << tag;
  }
  EXPECT_FALSE(Shown(vxvoice::byParam(page, 1074)));
  // F2: filter 2's controls take filter 1's cells, filter 1's are parked and hidden.
  const IRECT cut1 = vxvoice::byParam(page, 22)->GetRECT();
  RunScript(*ed.plug, ed.dir.path(), "CLICK " + TabCentre(*page->GetChild(640), 1, 3) + "\n");
  EXPECT_TRUE(vxvoice::byParam(page, 304)->GetRECT() == cut1);
  EXPECT_TRUE(Shown(vxvoice::byParam(page, 304)));
  EXPECT_FALSE(Shown(vxvoice::byParam(page, 22)));
  EXPECT_TRUE(Shown(vxvoice::byParam(page, 791)));
  // The selections survive a rebuild of the editor in place.
  vxui::rebuildEditor(*ed.plug, g);
  page = Page(g);
  EXPECT_TRUE(Shown(page->GetChild(224)));
  EXPECT_TRUE(Shown(page->GetChild(379)));
}

// The sub-page tabs carry the selected oscillator's number; a RAND / XY tab
// dragged onto a knob routes its own source there; a pad chip's right-click
// clears the routes of its source and no others.
TEST(VoicePage, TheRandAndPadTabsAndChipsWorkOnTheirOwnSources) {
  OpenEditor ed;
  IContainerBase* page = Page(*ed.g);
  ASSERT_NE(page, nullptr);
  IGraphics& g = *ed.g;
  auto* sub = dynamic_cast<VXTabStrip*>(g.GetControlWithTag(73));
  ASSERT_NE(sub, nullptr);
  RunScript(*ed.plug, ed.dir.path(), "CLICK " + TabCentre(*page->GetChild(320), 1, 3) + "\nCLICK " + TabCentre(*sub, 1, 4) + "\n");
  EXPECT_EQ(vxVoiceTabsFor(&g).oscSub, 1);
  EXPECT_EQ(sub->suffixProvider(), " 2");
  EXPECT_EQ(sub->captions[0] + sub->suffixProvider(), "MAIN 2");
  // Drags from "R 3" and "XY 2" onto the master volume knob.
  IControl& strip = *g.GetControlWithTag(74);
  IControl* volume = vxvoice::byParam(page, 2);
  ASSERT_TRUE(Shown(volume));
  const std::uint16_t dest = vxmoddrag::paramToModDest(2);
  ASSERT_NE(dest, 0);
  const struct {
    int tab, source;
  } kDrags[] = {{2, 35}, {5, 50}, {0, 33}};
  for (const auto& d : kDrags) {
    const int before = ed.plug->extraModSlotCount();
    RunScript(*ed.plug, ed.dir.path(),
              "DOWN " + TabCentre(strip, d.tab, 6) + "\nDRAGTO " + CentreOf(*volume) + " 8\nUP " + CentreOf(*volume) + "\n");
    ASSERT_EQ(ed.plug->extraModSlotCount(), before + 1) << d.tab;
    EXPECT_EQ(ed.plug->extraModSlot(before).source, d.source) << d.tab;
    EXPECT_EQ(ed.plug->extraModSlot(before).dest, dest) << d.tab;
  }
  EXPECT_EQ(vxVoiceTabsFor(&g).randXy, 0);
  // Each pad's chips draw in the pad's colour: their rings and letters cover
  // a good part of their little squares.
  for (const auto& [tab, first, colour] : {std::tuple{4, 77, IColor(255, 0, 200, 160)}, std::tuple{5, 79, IColor(255, 90, 210, 255)}}) {
    RunScript(*ed.plug, ed.dir.path(), "CLICK " + TabCentre(strip, tab, 6) + "\n");
    for (int tag : {first, first + 1}) {
      IControl* chip = g.GetControlWithTag(tag);
      ASSERT_TRUE(Shown(chip)) << tag;
      testsupport::FramePixel(g, 0, 0);
      int inColour = 0;
      for (std::uint32_t px : testsupport::FrameArea(g, chip->GetRECT()))
        if (std::abs(static_cast<int>((px >> 16) & 0xFF) - colour.R) + std::abs(static_cast<int>((px >> 8) & 0xFF) - colour.G) +
                std::abs(static_cast<int>(px & 0xFF) - colour.B) < 60)
          ++inColour;
      EXPECT_GE(inColour, 20) << tag;
    }
  }
  // XY 2's "Y" chip: of routes from 51, 50, 19 and 51 only the two from 51 go.
  RunScript(*ed.plug, ed.dir.path(), "CLICK " + TabCentre(strip, 5, 6) + "\n");
  ed.plug->clearExtraModSlots();
  for (int s : {51, 50, 19, 51}) ed.plug->addExtraModSlot(static_cast<std::uint8_t>(s), dest, 0.5f);
  IControl* chipY2 = g.GetControlWithTag(80);
  ASSERT_TRUE(Shown(chipY2));
  RunScript(*ed.plug, ed.dir.path(), "RCLICK " + CentreOf(*chipY2) + "\n");
  ASSERT_EQ(ed.plug->extraModSlotCount(), 2);
  EXPECT_EQ(ed.plug->extraModSlot(0).source, 50);
  EXPECT_EQ(ed.plug->extraModSlot(1).source, 19);
}

// Each envelope tab dragged onto a knob routes its own envelope: ENV 1 is the
// amplitude envelope's source (11), not source 1 (LFO 1).
TEST(VoicePage, EachEnvelopeTabDragsItsOwnEnvelopeOntoAKnob) {
  OpenEditor ed;
  IContainerBase* page = Page(*ed.g);
  ASSERT_NE(page, nullptr);
  auto* strip = dynamic_cast<VXTabStrip*>(page->GetChild(110));
  ASSERT_NE(strip, nullptr);
  ASSERT_EQ(strip->N(), 6);
  IControl* volume = vxvoice::byParam(page, 2);
  ASSERT_TRUE(Shown(volume));
  const std::uint16_t dest = vxmoddrag::paramToModDest(2);
  ASSERT_NE(dest, 0);
  const struct {
    int tab, source;
  } kDrags[] = {{0, 11}, {1, 3}, {2, 4}, {3, 37}, {4, 38}, {5, 39}};
  for (const auto& d : kDrags) {
    const int before = ed.plug->extraModSlotCount();
    RunScript(*ed.plug, ed.dir.path(),
              "DOWN " + TabCentre(*strip, d.tab, 6) + "\nDRAGTO " + CentreOf(*volume) + " 8\nUP " + CentreOf(*volume) + "\n");
    ASSERT_EQ(ed.plug->extraModSlotCount(), before + 1) << strip->captions[static_cast<std::size_t>(d.tab)];
    EXPECT_EQ(ed.plug->extraModSlot(before).source, d.source) << strip->captions[static_cast<std::size_t>(d.tab)];
    EXPECT_EQ(ed.plug->extraModSlot(before).dest, dest) << strip->captions[static_cast<std::size_t>(d.tab)];
  }
}

// At its first value "Sub Pitch" plays the older sub-octave choice, so the
// knob's arc and text show that choice; any other value shows itself.
TEST(VoicePage, TheSubPitchKnobShowsTheOctaveItPlays) {
  OpenEditor ed;
  IContainerBase* page = Page(*ed.g);
  ASSERT_NE(page, nullptr);
  auto set = [&ed](int param, double plain) {
    ed.plug->GetParam(param)->Set(plain);
    ed.plug->SendParameterValueFromDelegate(param, ed.plug->GetParam(param)->GetNormalized(), true);
  };
  struct Case {
    int subPitch, subOct, shown;
  } const cases[] = {{0, 0, 0}, {0, 1, 1}, {10, 1, 10}, {15, 0, 15}, {1, 0, 1}};
  for (int n = 0; n < 3; ++n) {
    RunScript(*ed.plug, ed.dir.path(), "CLICK " + TabCentre(*page->GetChild(320), n, 3) + "\n");
    auto* knob = dynamic_cast<VXGLKnob3DShader*>(vxvoice::byParam(page, 1423 + n));
    ASSERT_TRUE(knob && Shown(knob)) << n;
    const iplug::IParam& p = *ed.plug->GetParam(1423 + n);
    for (const Case& c : cases) {
      set(1423 + n, c.subPitch);
      set(1069 + n, c.subOct);
      EXPECT_DOUBLE_EQ(knob->ShownPosition(), p.ToNormalized(c.shown)) << n << " " << c.subPitch << "/" << c.subOct;
      EXPECT_EQ(knob->DevValueText(), p.GetDisplayText(c.shown)) << n << " " << c.subPitch << "/" << c.subOct;
    }
    // A change of the octave alone (no control of the knob's own parameter moves) redraws it.
    set(1423 + n, 0);
    set(1069 + n, 1);
    knob->IsDirty();
    knob->SetClean();
    set(1069 + n, 0);
    EXPECT_TRUE(knob->IsDirty()) << n;
    EXPECT_EQ(knob->DevValueText(), "-1 Oct") << n;
  }
}

// A random generator's sync list names the global note in full, "Note"
// when closed, and each row writes the value it stands for.
TEST(VoicePage, TheRandomSyncListsShowTheirLongTextsAndWriteTheirValues) {
  OpenEditor ed;
  IContainerBase* page = Page(*ed.g);
  ASSERT_NE(page, nullptr);
  IGraphics& g = *ed.g;
  struct Case {
    int randTab, syncParam;
  } const cases[] = {{0, 1076}, {3, 1169}};
  struct Row {
    const char* text;
    int value;
    const char* closed;
  } const rows[] = {{"Note (Global)", 8, "Note"}, {"8 BarD", 24, "8 BarD"}, {"1/1", 1, "1/1"}};
  for (const Case& c : cases) {
    RunScript(*ed.plug, ed.dir.path(), "CLICK " + TabCentre(*g.GetControlWithTag(74), c.randTab, 6) + "\n");
    auto* drop = dynamic_cast<VXDropdownPilot*>(vxvoice::byParam(page, c.syncParam));
    ASSERT_TRUE(drop && Shown(drop)) << c.syncParam;
    ExpectEachValueOnce(*drop, *ed.plug->GetParam(c.syncParam));
    for (const Row& r : rows) {
      VXDropdownList* list = OpenList(ed, *drop);
      ASSERT_NE(list, nullptr) << c.syncParam;
      float x = 0, y = 0;
      EXPECT_FALSE(list->rowCenterOf("Note", x, y)) << "the open list names the global note in full";
      ASSERT_TRUE(list->rowCenterOf(r.text, x, y)) << r.text;
      RunScript(*ed.plug, ed.dir.path(), "CLICK " + Fmt2(x, y) + "\n");
      EXPECT_EQ(static_cast<int>(ed.plug->GetParam(c.syncParam)->Value()), r.value) << r.text;
      const int shown = drop->CurrentIndex();
      ASSERT_GE(shown, 0);
      EXPECT_STREQ(drop->items[static_cast<std::size_t>(shown)], r.closed) << r.text;
    }
  }
}

// The side-chain card's key drop-down: "External" writes 1, the value the
// parameter itself calls "External SC", and "Internal" 0; each row carries
// its own icon.
TEST(VoicePage, TheKeySourceListWritesInternalAndExternal) {
  OpenEditor ed;
  IGraphics& g = *ed.g;
  IContainerBase* page = Page(g);
  ASSERT_NE(page, nullptr);
  constexpr int kCompKey = 489;
  auto* drop = dynamic_cast<VXDropdownPilot*>(vxvoice::byParam(page, kCompKey));
  ASSERT_TRUE(drop && Shown(drop));
  const iplug::IParam& key = *ed.plug->GetParam(kCompKey);
  for (const auto& [text, value, own] : {std::tuple{"External", 1, "External SC"}, std::tuple{"Internal", 0, "Internal"}}) {
    VXDropdownList* list = OpenList(ed, *drop);
    ASSERT_NE(list, nullptr) << text;
    float x = 0, y = 0;
    ASSERT_TRUE(list->rowCenterOf(text, x, y)) << text;
    RunScript(*ed.plug, ed.dir.path(), "CLICK " + Fmt2(x, y) + "\n");
    EXPECT_EQ(key.Value(), value) << text;
    EXPECT_STREQ(key.GetDisplayText(key.Value()), own) << text;
  }
  VXDropdownList* list = OpenList(ed, *drop);
  ASSERT_NE(list, nullptr);
  g.SetAllControlsDirty();
  g.Draw();
  // "Internal" (row 0) is the selected row now.
  EXPECT_TRUE(RowHasMark(g, *list, 0, 73, true)) << "Internal";
  EXPECT_TRUE(RowHasMark(g, *list, 1, 74, false)) << "External";
}

// The voice filters' type and slope lists mark each row with its own icon.
TEST(VoicePage, TheFilterTypeAndSlopeListsMarkEachRowWithItsIcon) {
  OpenEditor ed;
  IGraphics& g = *ed.g;
  IContainerBase* page = Page(g);
  ASSERT_NE(page, nullptr);
  for (const auto& [param, kinds] : {std::pair{24, std::vector<int>{37, 38, 81, 82, 83, 84}}, std::pair{311, std::vector<int>{39, 40}}}) {
    auto* drop = dynamic_cast<VXDropdownPilot*>(vxvoice::byParam(page, param));
    ASSERT_TRUE(drop && Shown(drop)) << param;
    ASSERT_EQ(drop->items.size(), kinds.size()) << param;
    const int selected = drop->CurrentIndex();
    VXDropdownList* list = OpenList(ed, *drop);
    ASSERT_NE(list, nullptr) << param;
    g.SetAllControlsDirty();
    g.Draw();
    for (std::size_t row = 0; row < kinds.size(); ++row) {
      const int r = static_cast<int>(row);
      EXPECT_TRUE(RowHasMark(g, *list, r, kinds[row], r == selected)) << param << " row " << row;
    }
    // Closed again by picking the row already chosen.
    float x = 0, y = 0;
    ASSERT_TRUE(list->rowCenterOf(drop->items[static_cast<std::size_t>(selected)], x, y)) << param;
    RunScript(*ed.plug, ed.dir.path(), "CLICK " + Fmt2(x, y) + "\n");
  }
}

// The LFO sync lists show "Free" and then the note lengths longest first,
// while the stored sync values keep their older order: each row writes the
// value the parameter itself names with the row's text.
TEST(VoicePage, TheLfoSyncListsWriteTheValueOfTheirText) {
  OpenEditor ed;
  IContainerBase* page = Page(*ed.g);
  ASSERT_NE(page, nullptr);
  for (int n = 0; n < 4; ++n) {
    RunScript(*ed.plug, ed.dir.path(), "CLICK " + TabCentre(*page->GetChild(102), n, 8) + "\n");
    auto* drop = dynamic_cast<VXDropdownPilot*>(vxvoice::byParam(page, 253 + n));
    ASSERT_TRUE(drop && Shown(drop)) << n;
    ExpectEachValueOnce(*drop, *ed.plug->GetParam(253 + n));
    // "8 Bar", "1/128", "1/4" and "Free" by their stored values, then every row on LFO 1.
    std::vector<std::pair<std::size_t, int>> rows = {{2, 1}, {31, 21}, {17, 9}, {0, 0}};
    if (n == 0)
      for (std::size_t i = 0; i < 32; ++i) rows.emplace_back(i, -1);
    for (const auto& [i, value] : rows) {
      const char* text = drop->items[i];
      VXDropdownList* list = OpenList(ed, *drop);
      ASSERT_NE(list, nullptr) << n;
      float x = 0, y = 0;
      ASSERT_TRUE(list->rowCenterOf(text, x, y)) << text;
      RunScript(*ed.plug, ed.dir.path(), "CLICK " + Fmt2(x, y) + "\n");
      const iplug::IParam* p = ed.plug->GetParam(253 + n);
      EXPECT_STREQ(p->GetDisplayText(p->Value()), text) << "LFO " << n + 1 << " row " << i;
      if (value >= 0) {
        EXPECT_EQ(static_cast<int>(p->Value()), value) << text;
      }
      const int shown = drop->CurrentIndex();
      ASSERT_GE(shown, 0);
      EXPECT_STREQ(drop->items[static_cast<std::size_t>(shown)], text) << n;
    }
  }
}

// What the oscillator rule keeps out of view on every tab and sub-page: the
// header icons, the inset frames, the retired harmonic-bind pills, the
// velocity faders (the grid's Vel Sens knob stands in for them) and the
// unison group box.
TEST(VoicePage, TheOscillatorRuleKeepsItsRetiredControlsHidden) {
  OpenEditor ed;
  IGraphics& g = *ed.g;
  IContainerBase* page = Page(g);
  ASSERT_NE(page, nullptr);
  const int kChildren[] = {276, 277, 278, 125, 126, 127, 337, 339, 341};
  const int kTags[] = {175, 176, 177, 29};
  for (int t = 0; t < 3; ++t)
    for (int sub = 0; sub < 4; ++sub) {
      SelectOscillator(ed, *page, t, sub);
      for (int i : kChildren) EXPECT_FALSE(Shown(page->GetChild(i))) << "child " << i << " on OSC " << t + 1 << " sub-page " << sub;
      for (int tag : kTags) EXPECT_FALSE(Shown(g.GetControlWithTag(tag))) << "tag " << tag << " on OSC " << t + 1 << " sub-page " << sub;
    }
}

TEST(VoicePage, TheOscillatorTabsOfferToCopyOntoTheOtherTwo) {
  OpenEditor ed;
  auto* strip = dynamic_cast<VXTabStrip*>(ed.g->GetControlWithTag(212));
  ASSERT_NE(strip, nullptr);
  RunScript(*ed.plug, ed.dir.path(), "RCLICK " + TabCentre(*strip, 1, 3) + "\nMENUCLOSE\n");
  ASSERT_EQ(strip->Menu().NItems(), 2);
  EXPECT_EQ(strip->Menu().GetItem(0)->GetText(), "Copy OSC 2 to OSC 1");
  EXPECT_EQ(strip->Menu().GetItem(1)->GetText(), "Copy OSC 2 to OSC 3");
  EXPECT_TRUE(strip->Menu().GetItem(1)->GetEnabled());
  // While a loader runs the items are offered disabled.
  ed.plug->loadersInFlight().fetch_add(1);
  RunScript(*ed.plug, ed.dir.path(), "RCLICK " + TabCentre(*strip, 1, 3) + "\nMENUCLOSE\n");
  EXPECT_FALSE(strip->Menu().GetItem(0)->GetEnabled());
  ed.plug->loadersInFlight().fetch_sub(1);
}

namespace {

// A two-frame wavetable file of saw cycles.
std::string WriteTable(const std::string& path) {
  std::vector<float> samples(2 * 2048);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 2048) / 1024.0f - 1.0f;
  EXPECT_TRUE(vxwav::writeWtClm(path, samples.data(), 2, 2048));
  return path;
}

} // namespace

// Files dropped on OSC 2's wave display: a wavetable goes onto the
// oscillator as one undo step and points its wave, position and source at
// it; an audio file switches the source to the sample at once; what cannot
// load changes nothing and the display says why.
TEST(VoicePage, FilesDroppedOnAnOscillatorLoadOntoIt) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  IControl* display = Page(*ed.g)->GetChild(24);
  const std::string at = CentreOf(*display);
  const auto drop = [&](const std::string& path) { RunScript(plug, ed.dir.path(), "DROP " + at + " " + path + "\nWAIT 5\n"); };
  const auto value = [&](int p) { return plug.GetParam(p)->Value(); };
  const std::string dir = ed.dir.path();

  // A table whose name says so, in capitals, with the source on a Follow mode.
  RunScript(plug, dir, "SET 1016 4\nSET 212 0.5\n");
  const int steps = plug.undoRing().cursor();
  drop(WriteTable(dir + "/SAW_WT.WAV"));
  EXPECT_EQ(value(60), 22.0);
  EXPECT_EQ(plug.GetParam(212)->GetNormalized(), 0.0);
  EXPECT_EQ(value(1016), 4.0);
  EXPECT_EQ(plug.undoRing().cursor(), steps + 1);
  EXPECT_EQ(plug.displayFrameCount(1), 2);

  // Not a sound file, and a table that cannot be read: nothing changes.
  RunScript(plug, dir, "SET 60 3\nSET 1016 2\n");
  std::ofstream(dir + "/notes.txt") << "text";
  std::ofstream(dir + "/broken.wt") << "not a table";
  const int before = plug.undoRing().cursor();
  drop(dir + "/notes.txt");
  drop(dir + "/broken.wt");
  EXPECT_EQ(value(60), 3.0);
  EXPECT_EQ(value(1016), 2.0);
  EXPECT_EQ(plug.undoRing().cursor(), before);
  auto* wave = dynamic_cast<VXWaveDisplay*>(display);
  ASSERT_NE(wave, nullptr);
  EXPECT_FALSE(wave->status.empty());

  // An audio file raises the conversion chooser; its "NORMAL" row loads it
  // unchanged, which makes "Gran WT" a sample source. A file that does not
  // read is refused there and changes nothing.
  const IRECT& r = display->GetRECT();
  drop(dir + "/missing.wav");
  EXPECT_TRUE(wave->convertPending);
  RunScript(plug, dir, "CLICK " + Fmt2(r.MW(), r.B - 0.1f * r.H()) + "\nWAIT 5\n");
  EXPECT_FALSE(wave->convertPending);
  EXPECT_EQ(value(1016), 2.0);
  testsupport::writeWav(dir + "/tone.wav", testsupport::sine(220.0, 48000.0, 4800, 0.5));
  drop(dir + "/tone.wav");
  EXPECT_TRUE(wave->convertPending);
  EXPECT_EQ(value(1016), 2.0);
  RunScript(plug, dir, "CLICK " + Fmt2(r.MW(), r.B - 0.1f * r.H()) + "\nWAIT 5\n");
  EXPECT_FALSE(wave->convertPending);
  EXPECT_EQ(value(1016), 1.0);

  // Two tables and a FLAC: the FLAC loads as a one-sample stack; only tables: the first, as "Wavetable".
  RunScript(plug, dir, "SET 1016 4\n");
  const std::string t2 = dir + "/b.wt", t3 = dir + "/c.wt";
  std::vector<vxnode::Wavetable::Frame> frames(2);
  for (auto& f : frames)
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<float>(i) / 1024.0f - 1.0f;
  const std::string bytes = vxwav::wtBytes(frames);
  std::ofstream(t2, std::ios::binary) << bytes;
  std::ofstream(t3, std::ios::binary) << bytes;
  vxvoice::loadFiles(plug, 1, {t2, t3});
  EXPECT_EQ(value(1016), 0.0);
  EXPECT_EQ(value(60), 22.0);
}

// An audio file dropped on an oscillator that already plays a sample is one
// undo step of its own, taken once the sample is in: undo brings the first
// sample back with its root and leaves the edit made before the drop alone.
TEST(VoicePage, ASampleDroppedOnASampleIsOneUndoStep) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  const std::string dir = ed.dir.path();
  constexpr int kCutoff = 22, kRoot1 = 1018;
  const auto settle = [&] {
    // Loader threads: the bound only keeps a broken loader from hanging the test.
    for (int i = 0; i < 4000 && plug.loadersInFlight().load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    plug.OnIdle();
  };
  const std::string a = testsupport::writeWav(dir + "/first.wav", testsupport::sine(220.0, 48000.0, 4800, 0.5), {}, 50);
  const std::string b = testsupport::writeWav(dir + "/second.wav", testsupport::sine(330.0, 48000.0, 4800, 0.5), {}, 70);
  ASSERT_EQ(vxvoice::loadOneFile(plug, 0, a), "");
  settle();
  ASSERT_EQ(plug.oscContent().sampleName(0), "first");
  ASSERT_EQ(plug.GetParam(kRoot1)->Value(), 50.0);
  plug.SendParamFromUIGestured(kCutoff, plug.GetParam(kCutoff)->ToNormalized(1234.0));
  const double cutoff = plug.GetParam(kCutoff)->Value();
  const int steps = plug.undoRing().cursor();
  ASSERT_EQ(vxvoice::loadOneFile(plug, 0, b), "");
  settle();
  EXPECT_EQ(plug.oscContent().sampleName(0), "second");
  EXPECT_EQ(plug.GetParam(kRoot1)->Value(), 70.0);
  EXPECT_EQ(plug.undoRing().cursor(), steps + 1) << "the drop is a step";
  ASSERT_TRUE(plug.doUndo());
  settle();
  EXPECT_EQ(plug.oscContent().sampleName(0), "first");
  EXPECT_EQ(plug.GetParam(kRoot1)->Value(), 50.0);
  EXPECT_EQ(plug.GetParam(kCutoff)->Value(), cutoff) << "the edit before the drop stays";
  ASSERT_TRUE(plug.doRedo());
  settle();
  EXPECT_EQ(plug.oscContent().sampleName(0), "second");
  EXPECT_EQ(plug.GetParam(kRoot1)->Value(), 70.0);
}

// Several audio files dropped at once: those that do not read are left out
// of the stack, whether the check refuses them at once or they fail to
// decode on the loader thread; when none reads, the drop changes nothing
// (not the source, not the history) and the display says why where it is drawn.
TEST(VoicePage, UnreadableFilesOfADroppedStackAreLeftOut) {
  const struct {
    const char* what;
    std::vector<std::string> files;
    double source;
    const char* sample;
    bool refused;
  } cases[] = {
      {"none reads", {"broken.wav", "missing.flac"}, 0.0, "", true},
      {"the first does not read", {"broken.wav", "tone.wav", "missing.flac"}, 1.0, "tone", false},
      {"none decodes", {"empty.wav", "broken.wav"}, 0.0, "", true},
      {"the first does not decode", {"empty.wav", "tone.wav"}, 1.0, "tone", false},
  };
  for (const auto& c : cases) {
    OpenEditor ed;
    Corvalith& plug = *ed.plug;
    IGraphics& g = *ed.g;
    const std::string dir = ed.dir.path();
    std::ofstream(dir + "/broken.wav") << "RIFF, but no sound";
    // A sound file's layout with no frame in it: the check passes, the decode reads nothing.
    testsupport::writeWav(dir + "/empty.wav", {});
    testsupport::writeWav(dir + "/tone.wav", testsupport::sine(220.0, 48000.0, 4800, 0.5));
    auto* wave = dynamic_cast<VXWaveDisplay*>(Page(g)->GetChild(24));
    ASSERT_NE(wave, nullptr);
    const int osc = wave->oscIndex, source = 1015 + osc;
    const IRECT& r = wave->GetRECT();
    const IRECT foot(r.L + 6.0f, r.B - 20.0f, r.R - 6.0f, r.B - 6.0f);
    const auto settle = [&] {
      // Loader threads: the bound only keeps a broken loader from hanging the test.
      for (int i = 0; i < 4000 && plug.loadersInFlight().load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      plug.OnIdle();
      for (int i = 0; i < 20; ++i) g.Draw();
    };
    settle();
    ASSERT_EQ(plug.GetParam(source)->Value(), 0.0);
    const std::vector<std::uint32_t> before = testsupport::FrameArea(g, foot);
    const int steps = plug.undoRing().cursor();
    std::vector<std::string> files;
    std::vector<const char*> paths;
    for (const std::string& f : c.files) files.push_back(dir + "/" + f);
    for (const std::string& f : files) paths.push_back(f.c_str());
    wave->OnDropMultiple(paths);
    settle();
    EXPECT_EQ(plug.GetParam(source)->Value(), c.source) << c.what;
    EXPECT_EQ(plug.oscContent().sampleName(osc), c.sample) << c.what;
    EXPECT_EQ(wave->status.empty(), !c.refused) << c.what << ": " << wave->status;
    EXPECT_EQ(plug.undoRing().cursor(), steps + (c.refused ? 0 : 1)) << c.what;
    if (c.refused) {
      EXPECT_NE(testsupport::FrameArea(g, foot), before) << c.what << ": the reason is drawn";
    }
  }
}

// A relayout asks every placed knob for a fresh body: a look already kept
// is not rendered again (a page shown again waits for no GL round trip);
// another theme renders each new look once, whatever the number of knobs
// sharing it, and later frames and relayouts render none.
TEST(VoicePage, ALayoutRendersEachKnobLookOnce) {
  if (!vxknobgl::available()) GTEST_SKIP() << "no off-screen GL here; the knobs draw with Cairo";
  // The looks are kept for the process: forget those an earlier test made, so
  // that the theme switched to below has new looks whatever ran before.
  vxknobgl::clearCache();
  OpenEditor ed;
  ed.g->Draw();
  int knobs = 0;
  ed.g->ForAllControls([&](IControl& c) {
    if (dynamic_cast<VXGLKnob3DShader*>(&c) && !c.IsHiddenWithParents() && c.GetRECT().W() > 2.0f) ++knobs;
  });
  const int before = vxknobgl::renders();
  Page(*ed.g)->OnResize();
  ed.g->Draw();
  EXPECT_EQ(vxknobgl::renders(), before) << "the looks were kept";
  VXStyle::applyTheme(2);
  ed.g->SetAllControlsDirty();
  ed.g->Draw();
  const int rendered = vxknobgl::renders() - before;
  EXPECT_GT(rendered, 0);
  EXPECT_LT(rendered, knobs / 2);
  Page(*ed.g)->OnResize();
  ed.g->Draw();
  ed.g->SetAllControlsDirty();
  ed.g->Draw();
  EXPECT_EQ(vxknobgl::renders(), before + rendered);
  VXStyle::applyTheme(0);
}


namespace {

// Frames drawn until nothing moves (the tab underlines spring in real time).
void Settle(IGraphics& g) {
  int quiet = 0;
  for (int i = 0; i < 300 && quiet < 5; ++i) {
    quiet = g.Draw() ? 0 : quiet + 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

} // namespace

// Kept pictures follow what they show: after edits that reach the tab
// strips, the wave trace, the filter response and the LFO curve, the page is
// the picture a freshly built editor draws of the same state, pixel for pixel.
TEST(VoicePage, KeptPicturesShowTheStateAFreshEditorDraws) {
  OpenEditor ed;
  IGraphics& g = *ed.g;
  IContainerBase* page = Page(g);
  ASSERT_NE(page, nullptr);
  Settle(g);
  const std::vector<std::uint32_t> untouched = testsupport::FrameArea(g, kPageArea);
  RunScript(*ed.plug, ed.dir.path(),
            "CLICK " + TabCentre(*page->GetChild(110), 3, 6) + "\n" +  // ENV 4
                "CLICK " + TabCentre(*page->GetChild(102), 2, 8) + "\n" +  // LFO 3
                "CLICK " + TabCentre(*page->GetChild(102), 0, 8) + "\n" +  // back to LFO 1
                "SET 198 2\nSET 22 700\nSET 211 0.6\n");
  Settle(g);
  const std::vector<std::uint32_t> edited = testsupport::FrameArea(g, kPageArea);
  vxui::rebuildEditor(*ed.plug, g);
  Settle(g);
  const std::vector<std::uint32_t> fresh = testsupport::FrameArea(g, kPageArea);
  ASSERT_EQ(edited.size(), fresh.size());
  std::size_t differing = 0, moved = 0;
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    differing += edited[i] != fresh[i];
    moved += untouched[i] != fresh[i];
  }
  EXPECT_GT(moved, 1000u) << "the edits show";
  EXPECT_EQ(differing, 0u) << "pixels where a kept picture shows an older state";
}
// A macro knob's caption is the name the user gave its macro, shown as soon
// as the macro is renamed, from the first picture of an editor built after
// the rename, and the knob's own caption again once the name is cleared.
TEST(VoicePage, MacroKnobsShowTheNamesOfTheirMacros) {
  OpenEditor ed;
  IGraphics& g = *ed.g;
  const auto macroKnob = [&]() -> VXGLKnob3DShader* {
    IContainerBase* page = Page(g);
    for (int i = 0; page && i < page->NChildren(); ++i)
      if (auto* k = dynamic_cast<VXGLKnob3DShader*>(page->GetChild(i)); k && k->GetParamIdx() == 47) return k;
    return nullptr;
  };
  const auto differing = [](const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    std::size_t n = a.size() == b.size() ? 0 : std::max(a.size(), b.size());
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
    return n;
  };
  ASSERT_NE(macroKnob(), nullptr);
  Settle(g);
  const IRECT band = macroKnob()->CaptionRect();
  ASSERT_GT(band.W(), 20.0f);
  ASSERT_TRUE(band.L >= 0.0f && band.T >= 0.0f && band.R <= g.Width() && band.B <= g.Height());
  EXPECT_EQ(macroKnob()->ShownCaption(), "Macro 2");
  const std::vector<std::uint32_t> unnamed = testsupport::FrameArea(g, band);

  ed.plug->setMacroName(1, "Sweep");
  Settle(g);
  EXPECT_EQ(macroKnob()->ShownCaption(), "Sweep");
  const std::vector<std::uint32_t> named = testsupport::FrameArea(g, band);
  EXPECT_GT(differing(named, unnamed), 20u) << "the rename shows without any other edit";

  vxui::rebuildEditor(*ed.plug, g);
  Settle(g);
  ASSERT_NE(macroKnob(), nullptr);
  EXPECT_EQ(differing(testsupport::FrameArea(g, band), named), 0u) << "a fresh editor shows the name";

  ed.plug->setMacroName(1, "");
  Settle(g);
  EXPECT_EQ(macroKnob()->ShownCaption(), "Macro 2");
  EXPECT_EQ(differing(testsupport::FrameArea(g, band), unnamed), 0u);
}

// "Editor Live" shows what it plays: the library's stand-in while the
// oscillator has no table of its own, then the table an audio file became.
// The conversion sounds, and Ctrl+Z brings the oscillator's old table back.
TEST(VoicePage, AnAudioFileTakenAsAWavetableSoundsShowsAndUndoes) {
  testsupport::PlayingEditor ed;
  Corvalith& plug = *ed.plug;
  constexpr int kWave1 = 1;
  const auto shownPeak = [&] {
    std::vector<float> v(128);
    plug.fillFrameForDisplay(0, kWave1, 0.0f, v.data(), 128);
    float p = 0.0f;
    for (float x : v) p = std::max(p, std::fabs(x));
    return p;
  };
  const auto level = [&] {
    ed.render.noteOn(ed.render.position(), 57);
    const auto out = ed.render.render(9600);
    ed.render.noteOff(ed.render.position(), 57);
    ed.render.render(24000);
    return testsupport::rms(out.left, 2400);
  };
  plug.SendParamFromUIGestured(kWave1, plug.GetParam(kWave1)->ToNormalized(22.0));
  EXPECT_GT(shownPeak(), 0.5f) << "the stand-in, not a flat line";
  EXPECT_GT(level(), 0.01);

  // A table of its own (harmonic 3), then an audio file converted over it.
  std::vector<vxnode::Wavetable::Frame> third(1);
  for (std::size_t i = 0; i < third[0].size(); ++i) third[0][i] = std::sin(3.0f * 6.2831855f * static_cast<float>(i) / 2048.0f);
  const std::string table = ed.dir.path() + "/third.wt";
  std::ofstream(table, std::ios::binary) << vxwav::wtBytes(third);
  ASSERT_EQ(vxvoice::loadOneFile(plug, 0, table), "");
  const auto firstFrame = [&] {
    std::vector<float> v(2048);
    plug.fillFrameFullRes(0, kWave1, 0, 1, v.data(), 2048);
    return v;
  };
  const std::vector<float> old = firstFrame();
  const int steps = plug.undoRing().cursor();
  const std::string tone = testsupport::writeWav(ed.dir.path() + "/tone.wav", testsupport::sine(220.0, 48000.0, 48000, 0.5));
  vxvoice::convertAudio(plug, 0, tone, 0);
  EXPECT_EQ(plug.GetParam(kWave1)->Value(), 22.0);
  EXPECT_TRUE(plug.dsp().oscTableBank().customActive[0].load());
  EXPECT_GT(shownPeak(), 0.5f);
  EXPECT_GT(level(), 0.01) << "the converted table sounds";
  EXPECT_NE(firstFrame(), old);
  EXPECT_EQ(plug.undoRing().cursor(), steps + 1) << "one undo step";
  ASSERT_TRUE(plug.doUndo());
  const std::vector<float> back = firstFrame();
  float worst = 0.0f;
  for (std::size_t i = 0; i < back.size(); ++i) worst = std::max(worst, std::fabs(back[i] - old[i]));
  EXPECT_LT(worst, 1e-4f) << "the harmonic-3 table is back";
}

namespace {

// The oscillator a parameter belongs to by its name ("OSC2 ...", "O3 ...",
// "FM 2>1", "RM 1x3"; the first oscillator's oldest parameters carry no
// number), or -1 for one that belongs to none.
int OwnerOsc(int param, const char* name) {
  for (int p : {37, 114, 115, 214}) // "Unison", "FM Depth", "Ring Mod", "Spec Morph"
    if (param == p) return 0;
  const std::string s = name;
  for (const char* prefix : {"OSC", "O", "FM ", "RM "}) {
    const std::size_t n = std::strlen(prefix);
    if (s.size() > n && s.compare(0, n, prefix) == 0 && s[n] >= '1' && s[n] <= '3' &&
        (s.size() == n + 1 || s[n + 1] == ' ' || s[n + 1] == '>' || s[n + 1] == 'x'))
      return s[n] - '1';
  }
  return -1;
}

} // namespace

// Whichever oscillator and sub-page is selected, every control shown below
// the top strip edits that oscillator; the shared spectral-morph drop-downs
// follow the selection, so a pick on OSC 2 changes OSC 2's sound.
TEST(VoicePage, EachOscillatorTabEditsItsOwnOscillator) {
  OpenEditor ed;
  IGraphics& g = *ed.g;
  IContainerBase* page = Page(g);
  ASSERT_NE(page, nullptr);
  constexpr int kMorph[3] = {214, 20, 21}; // "Spec Morph", "O2 Spec Morph", "O3 Spec Morph"
  // The top strip shows all three oscillators' wave displays and positions.
  const std::set<int> kTopStrip{211, 212, 213, 1299, 1300, 1301, 1302, 1303, 1304, 1, 60, 67, 1015, 1016, 1017};
  for (int t = 0; t < 3; ++t)
    for (int sub = 0; sub < 4; ++sub) {
      SelectOscillator(ed, *page, t, sub);
      ASSERT_EQ(vxVoiceTabsFor(&g).osc, t);
      for (int tag : {31, 36}) {
        IControl* c = g.GetControlWithTag(tag);
        ASSERT_NE(c, nullptr) << tag;
        EXPECT_EQ(c->GetParamIdx(), kMorph[t]) << "tag " << tag << " on OSC " << t + 1;
      }
      for (int i = 0; i < page->NChildren(); ++i) {
        IControl* c = page->GetChild(i);
        if (!Shown(c) || c->GetRECT().W() <= 0.0f) continue;
        for (int p : ParamsOf(*c)) {
          if (kTopStrip.count(p)) continue;
          const int owner = OwnerOsc(p, ed.plug->GetParam(p)->GetName());
          EXPECT_TRUE(owner < 0 || owner == t) << "child " << i << " edits \"" << ed.plug->GetParam(p)->GetName() << "\" on OSC "
                                               << t + 1 << " sub-page " << sub;
        }
      }
      // SHAPE & MOD holds the oscillator's morph and warp knobs, MAIN its
      // sub-oscillator wave inside its frame.
      for (int p : {760 + t, 763 + 3 * t, 764 + 3 * t, 765 + 3 * t})
        EXPECT_EQ(Shown(vxvoice::byParam(page, p)), sub == 1) << p << " on OSC " << t + 1 << " sub-page " << sub;
      if (sub == 0) {
        const IControl* box = vxvoice::byParam(page, 1472 + t);
        ASSERT_TRUE(Shown(box));
        bool framed = false;
        for (int i = 0; i < page->NChildren(); ++i)
          if (auto* f = dynamic_cast<VXPairFrame*>(page->GetChild(i)); f && Shown(f) && f->GetRECT().Contains(box->GetRECT()))
            framed = true;
        EXPECT_TRUE(framed) << "OSC " << t + 1;
      }
    }
  // A musician on OSC 2's SHAPE & MOD page picks "Smear": OSC 2's mode changes, OSC 1's stays.
  const double osc1Mode = ed.plug->GetParam(214)->Value();
  RunScript(*ed.plug, ed.dir.path(),
            "CLICK " + TabCentre(*page->GetChild(320), 1, 3) + "\nCLICK " + TabCentre(*g.GetControlWithTag(73), 1, 4) + "\nCLICK " +
                CentreOf(*g.GetControlWithTag(31)) + "\nDDPICK Smear\n");
  EXPECT_EQ(ed.plug->GetParam(20)->Value(), 3.0);
  EXPECT_EQ(ed.plug->GetParam(214)->Value(), osc1Mode);
  // Back on OSC 1 the drop-down shows OSC 1's own mode again.
  RunScript(*ed.plug, ed.dir.path(), "CLICK " + TabCentre(*page->GetChild(320), 0, 3) + "\n");
  EXPECT_NEAR(g.GetControlWithTag(31)->GetValue(), ed.plug->GetParam(214)->GetNormalized(), 1e-9);
}

// Each oscillator's key range boxes keep the range whole: the highest key
// stops at the lowest and the lowest at the highest.
TEST(VoicePage, EachOscillatorsKeyRangeKeepsItsHighKeyAboveItsLowKey) {
  OpenEditor ed;
  IContainerBase* page = Page(*ed.g);
  ASSERT_NE(page, nullptr);
  for (int osc = 0; osc < 3; ++osc) {
    SCOPED_TRACE(osc);
    const int lo = 1435 + osc, hi = 1438 + osc;
    ed.plug->GetParam(lo)->Set(60.0);
    ed.plug->GetParam(hi)->Set(72.0);
    auto* high = dynamic_cast<VXKeyRangeBox*>(vxvoice::byParam(page, hi));
    auto* low = dynamic_cast<VXKeyRangeBox*>(vxvoice::byParam(page, lo));
    ASSERT_NE(high, nullptr);
    ASSERT_NE(low, nullptr);
    high->SetValueFromDelegate(ed.plug->GetParam(hi)->GetNormalized());
    low->SetValueFromDelegate(ed.plug->GetParam(lo)->GetNormalized());
    high->write_(30);
    EXPECT_EQ(high->Current(), 60);
    high->write_(72);
    low->write_(100);
    EXPECT_EQ(low->Current(), 72);
  }
}

// The "Shapes" button beside the envelope tabs opens the shape browser of the
// envelope whose tab is selected, no other, and stands unpressed again.
TEST(VoicePage, TheShapesButtonOpensTheSelectedEnvelopesShapeBrowser) {
  OpenEditor ed;
  IGraphics& g = *ed.g;
  IContainerBase* page = Page(g);
  ASSERT_NE(page, nullptr);
  IControl* shapes = g.GetControlWithTag(81);
  ASSERT_NE(shapes, nullptr);
  std::vector<VXEnvEditor*> editors;
  for (int i = 0; i < page->NChildren(); ++i)
    if (auto* e = dynamic_cast<VXEnvEditor*>(page->GetChild(i))) editors.push_back(e);
  ASSERT_EQ(editors.size(), 6u);
  for (int env : {4, 0, 5, 2, 3, 1}) {
    SCOPED_TRACE(env);
    for (VXEnvEditor* e : editors) e->browserOpen = false;
    RunScript(*ed.plug, ed.dir.path(), "CLICK " + TabCentre(*page->GetChild(110), env, 6) + "\n");
    ASSERT_EQ(vxVoiceTabsFor(&g).env, env);
    RunScript(*ed.plug, ed.dir.path(), "CLICK " + Fmt2(shapes->GetRECT().MW(), shapes->GetRECT().MH()) + "\nWAIT 2\n");
    for (VXEnvEditor* e : editors)
      EXPECT_EQ(e->browserOpen, VXEnvEditor::envelopeOf(e->params.attack) == env) << "ENV " << VXEnvEditor::envelopeOf(e->params.attack) + 1;
    EXPECT_EQ(shapes->GetValue(), 0.0);
  }
}

// Save and Load work on the envelope whose tab is selected, and a file the
// envelope reader refuses changes neither the envelope nor the undo history.
TEST(VoicePage, TheEnvelopeSaveAndLoadButtonsWorkOnTheSelectedEnvelope) {
  OpenEditor ed;
  IGraphics& g = *ed.g;
  IContainerBase* page = Page(g);
  ASSERT_NE(page, nullptr);
  auto prompts = std::make_shared<IQueuedPromptProvider>();
  g.SetPromptProvider(prompts);
  IControl *save = g.GetControlWithTag(65), *load = g.GetControlWithTag(66);
  ASSERT_TRUE(save && load);
  const auto press = [&](IControl* b) {
    RunScript(*ed.plug, ed.dir.path(), "CLICK " + Fmt2(b->GetRECT().MW(), b->GetRECT().MH()) + "\nWAIT 2\n");
  };
  constexpr int kEnv1Attack = 3, kEnv5Attack = 534;
  const std::string dir = ed.dir.path(), file = dir + "/five.vxenv";
  RunScript(*ed.plug, ed.dir.path(), "CLICK " + TabCentre(*page->GetChild(110), 4, 6) + "\n");
  ASSERT_EQ(vxVoiceTabsFor(&g).env, 4);
  ed.plug->GetParam(kEnv5Attack)->Set(1234.0);
  ed.plug->GetParam(kEnv1Attack)->Set(10.0);
  prompts->PushPath(file);
  press(save);
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(save->GetValue(), 0.0);
  ed.plug->GetParam(kEnv5Attack)->Set(20.0);
  const int steps = ed.plug->undoRing().count();
  prompts->PushPath(file);
  press(load);
  EXPECT_NEAR(ed.plug->GetParam(kEnv5Attack)->Value(), 1234.0, 1e-6) << "ENV 5 back from the file";
  EXPECT_NEAR(ed.plug->GetParam(kEnv1Attack)->Value(), 10.0, 1e-6) << "ENV 1 untouched";
  EXPECT_EQ(ed.plug->undoRing().count(), steps + 1);
  EXPECT_EQ(load->GetValue(), 0.0);
  std::ofstream(dir + "/bad.vxenv") << "not an envelope";
  ed.plug->GetParam(kEnv5Attack)->Set(30.0);
  const int before = ed.plug->undoRing().count();
  prompts->PushPath(dir + "/bad.vxenv");
  press(load);
  EXPECT_NEAR(ed.plug->GetParam(kEnv5Attack)->Value(), 30.0, 1e-6);
  EXPECT_EQ(ed.plug->undoRing().count(), before) << "a refused file is no undo step";
  EXPECT_EQ(prompts->Pending(), 0u);
}

// The row of small controls around an oscillator's main knobs (sub fine tune
// and wave, glide target, key range, My Chord, voice mode, the ±12 fader and
// the pitch-bend switch) stands on that oscillator's MAIN sub-page only.
TEST(VoicePage, TheOscillatorRowControlsShowOnlyOnTheirOscillatorsMainSubPage) {
  OpenEditor ed;
  IContainerBase* page = Page(*ed.g);
  ASSERT_NE(page, nullptr);
  constexpr int kRow[] = {1426, 1429, 1435, 1438, 1443, 1446, 1449, 1472, 1485};
  constexpr int kMain = 0, kOctaveBoxes = 786;
  for (int t = 0; t < 3; ++t)
    for (int sub = 0; sub < 4; ++sub) {
      SelectOscillator(ed, *page, t, sub);
      for (int osc = 0; osc < 3; ++osc) {
        const bool shown = osc == t && sub == kMain;
        for (int p : kRow)
          EXPECT_EQ(Shown(vxvoice::byParam(page, p + osc)), shown) << p + osc << " with OSC " << t + 1 << " sub-page " << sub;
        EXPECT_EQ(Shown(page->GetChild(kOctaveBoxes + osc)), shown) << "octave box " << osc + 1 << " with OSC " << t + 1 << " sub-page " << sub;
      }
    }
}

// A filter tab is drawn dimmed while no oscillator, noise, mini sampler or
// sampler feeds its filter; any one of its fifteen switches lifts it.
TEST(VoicePage, AFilterTabDimsWhileNothingFeedsItsFilter) {
  OpenEditor ed;
  IGraphics& g = *ed.g;
  IContainerBase* page = Page(g);
  ASSERT_NE(page, nullptr);
  auto* strip = dynamic_cast<VXTabStrip*>(page->GetChild(vxvoice::sFilterEnvTabChildIdx));
  ASSERT_NE(strip, nullptr);
  ASSERT_TRUE(strip->dimmedProvider);
  constexpr int kFeeds[3][5] = {{327, 328, 329, 207, 823}, {330, 331, 332, 209, 824}, {342, 343, 344, 239, 825}};
  const auto allOff = [&] {
    for (const auto& row : kFeeds)
      for (int p : row) ed.plug->GetParam(p)->Set(0.0);
  };
  allOff();
  EXPECT_EQ(strip->dimmedProvider(), 7);
  for (int f = 0; f < 3; ++f)
    for (int p : kFeeds[f]) {
      allOff();
      ed.plug->GetParam(p)->Set(1.0);
      EXPECT_EQ(strip->dimmedProvider(), 7 & ~(1 << f)) << "switch " << p;
    }
  // Where the user looks: the F3 tab changes when "OSC2 F3 Bind" goes on, F1 stays as it was.
  const IRECT r = strip->GetRECT();
  const IRECT f1(r.L, r.T, r.L + r.W() / 3.0f, r.B), f3(r.L + 2.0f * r.W() / 3.0f, r.T, r.R, r.B);
  allOff();
  ed.plug->GetParam(327)->Set(1.0);
  g.SetAllControlsDirty();
  g.Draw();
  const auto f1Unfed3 = testsupport::FrameArea(g, f1), f3Unfed = testsupport::FrameArea(g, f3);
  ed.plug->GetParam(343)->Set(1.0);
  g.SetAllControlsDirty();
  g.Draw();
  EXPECT_NE(testsupport::FrameArea(g, f3), f3Unfed);
  EXPECT_EQ(testsupport::FrameArea(g, f1), f1Unfed3);
}

// Each filter tab puts its filter's eleven envelope controls where F1's stand,
// with the filter card's smaller knob body, and takes the other two filters'
// out of view (F1's key-track, amount and decay knobs of the filter panel
// too); a tab beyond either end counts as the nearest filter.
TEST(VoicePage, TheFilterTabsBringTheirEnvelopeControlsIntoTheSameCells) {
  OpenEditor ed;
  IGraphics& g = *ed.g;
  IContainerBase* page = Page(g);
  ASSERT_NE(page, nullptr);
  // Key track, amount, delay, attack, hold, decay, sustain, release, three curve powers.
  constexpr int kEnv[3][11] = {{178, 25, 1321, 790, 1322, 26, 1104, 1107, 1323, 1324, 1325},
                               {324, 325, 1326, 791, 1327, 326, 1105, 1108, 1328, 1329, 1330},
                               {339, 340, 1331, 792, 1332, 341, 1106, 1109, 1333, 1334, 1335}};
  std::vector<IRECT> cells;
  for (int p : kEnv[0]) cells.push_back(vxvoice::byParam(page, p)->GetRECT());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    EXPECT_GT(cells[i].W(), 0.0f) << kEnv[0][i];
    EXPECT_GT(cells[i].L, 0.0f) << kEnv[0][i];
    for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(cells[i].Intersects(cells[j])) << kEnv[0][i] << " over " << kEnv[0][j];
  }
  // Shown again, the page un-hides its children: a parked control is then out of view by its place alone.
  const auto expectShown = [&](int filter, const std::string& what, bool othersHidden) {
    for (int f = 0; f < 3; ++f)
      for (int c = 0; c < 11; ++c) {
        IControl* ctl = vxvoice::byParam(page, kEnv[f][c]);
        ASSERT_NE(ctl, nullptr) << kEnv[f][c];
        if (f != filter) {
          if (othersHidden) {
            EXPECT_FALSE(Shown(ctl)) << what << ": " << kEnv[f][c];
          }
          EXPECT_LT(ctl->GetRECT().R, -9000.0f) << what << ": " << kEnv[f][c];
          continue;
        }
        EXPECT_TRUE(Shown(ctl)) << what << ": " << kEnv[f][c];
        EXPECT_TRUE(ctl->GetRECT() == cells[static_cast<std::size_t>(c)]) << what << ": " << kEnv[f][c];
        if (auto* k = dynamic_cast<VXGLKnob3DShader*>(ctl)) {
          EXPECT_EQ(k->bodyDiameter, 34.0f) << what << ": " << kEnv[f][c];
        }
      }
  };
  expectShown(0, "F1", false);
  RunScript(*ed.plug, ed.dir.path(), "CLICK " + TabCentre(*page->GetChild(vxvoice::sFilterEnvTabChildIdx), 1, 3) + "\n");
  expectShown(1, "F2", true);
  vxvoice::applyFilterEnvTab(page, 5);
  expectShown(2, "tab 5", true);
  vxvoice::applyFilterEnvTab(page, -1);
  expectShown(0, "tab -1", true);
}

// A relayout ends by showing the filter the window has selected in the cells
// of the new size (a stored tab beyond either end counts as the nearest
// filter), sets the oscillator sub-page's "F 1".."F 3" captions aside without
// hiding them, and gives the last transparent panel and the drag overlay the
// whole page rectangle.
TEST(VoicePage, TheRelayoutEndsWithTheSelectedFilterAndTheFullPageControls) {
  OpenEditor ed;
  IGraphics& g = *ed.g;
  IContainerBase* page = Page(g);
  ASSERT_NE(page, nullptr);
  // Cutoff, resonance, drive, key track, mix and model of each filter.
  constexpr int kMainParams[3][6] = {{22, 23, 238, 920, 1009, 177}, {304, 305, 306, 487, 1010, 322}, {333, 334, 335, 491, 1011, 337}};
  RunScript(*ed.plug, ed.dir.path(), "CLICK " + TabCentre(*page->GetChild(vxvoice::sFilterEnvTabChildIdx), 1, 3) + "\n");
  ASSERT_EQ(vxVoiceTabsFor(&g).filterMain, 1);
  const IRECT cutoffBefore = vxvoice::byParam(page, 304)->GetRECT();
  const struct {
    int stored, shown;
    IRECT P;
  } kCases[] = {{1, 1, IRECT(0, 40, 1400, 820)}, {5, 2, IRECT(4, 64, 1588, 838)}, {-1, 0, IRECT(10, 20, 1310, 780)}};
  for (const auto& c : kCases) {
    vxVoiceTabsFor(&g).filterMain = c.stored;
    for (int p : {324, 325, 326}) page->GetChild(p)->Hide(false);
    vxvoice::relayoutVoicePage(page, c.P);
    const std::string what = "stored tab " + std::to_string(c.stored);
    const VxSlotRects& slots = slotRectsFor(&g);
    for (int f = 0; f < 3; ++f)
      for (int i = 0; i < 6; ++i) {
        IControl* ctl = vxvoice::byParam(page, kMainParams[f][i]);
        ASSERT_NE(ctl, nullptr) << kMainParams[f][i];
        if (f == c.shown) {
          EXPECT_TRUE(Shown(ctl)) << what << ": " << kMainParams[f][i];
          EXPECT_TRUE(ctl->GetRECT() == slots.slot[static_cast<std::size_t>(23 + i)]) << what << ": " << kMainParams[f][i];
        } else {
          EXPECT_FALSE(Shown(ctl)) << what << ": " << kMainParams[f][i];
          EXPECT_TRUE(ctl->GetRECT() == vxvoice::kParked) << what << ": " << kMainParams[f][i];
        }
      }
    for (int p : {324, 325, 326}) {
      EXPECT_TRUE(page->GetChild(p)->GetRECT() == vxvoice::kFar) << what << ": " << p;
      EXPECT_TRUE(Shown(page->GetChild(p))) << what << ": " << p;
    }
    EXPECT_TRUE(page->GetChild(138)->GetRECT() == c.P) << what;
    EXPECT_TRUE(page->GetChild(139)->GetRECT() == c.P) << what;
  }
  EXPECT_FALSE(cutoffBefore == slotRectsFor(&g).slot[23]) << "the cells moved with the size";
}

// Each filter tab shows its filter's model controls where the first filter's
// stand for the same model: type, slope, comb, SVF morph, vowel, phaser and
// formant rows alike, model by model.
TEST(VoicePage, EachFilterTabShowsItsModelControlsInTheFirstFiltersCells) {
  OpenEditor ed;
  IContainerBase* page = Page(*ed.g);
  ASSERT_NE(page, nullptr);
  constexpr int kModel[3] = {177, 322, 337};
  // Type, slope, comb feedback, damp, cross, polarity, SVF morph, vowel, vowel morph, phaser polarity, formant Y.
  constexpr int kExtra[3][11] = {{24, 311, 312, 313, 470, 1012, 471, 314, 424, 376, 1296},
                                 {307, 323, 910, 911, 912, 1013, 913, 914, 1269, 377, 1297},
                                 {336, 338, 915, 916, 917, 1014, 918, 919, 1270, 379, 1298}};
  const int models = static_cast<int>(ed.plug->GetParam(kModel[0])->GetMax()) + 1;
  for (int m = 0; m < models; ++m) {
    std::vector<std::pair<bool, IRECT>> first;
    for (int f = 0; f < 3; ++f) {
      for (int p : kModel) ed.plug->GetParam(p)->Set(0.0);
      ed.plug->GetParam(kModel[f])->Set(m);
      applyFilterMainTab(page, f);
      for (int j = 0; j < 11; ++j) {
        IControl* c = vxvoice::byParam(page, kExtra[f][j]);
        ASSERT_NE(c, nullptr) << kExtra[f][j];
        const std::pair<bool, IRECT> seen{Shown(c), c->GetRECT()};
        if (f == 0) {
          first.push_back(seen);
          continue;
        }
        EXPECT_EQ(seen.first, first[static_cast<std::size_t>(j)].first) << "model " << m << ", filter " << f + 1 << ": " << kExtra[f][j];
        if (seen.first) {
          EXPECT_TRUE(seen.second == first[static_cast<std::size_t>(j)].second) << "model " << m << ", filter " << f + 1 << ": " << kExtra[f][j];
        }
      }
    }
  }
}

// The filter lists as a player meets them: the routing list writes the
// routing it names ("Split" is 2), a polarity list shows only the sign of
// its parameter's "Pos +" / "Neg -", and a vowel list paints one row icon
// on every vowel.
TEST(VoicePage, TheFilterRoutingPolarityAndVowelListsWriteWhatTheyShow) {
  OpenEditor ed;
  IGraphics& g = *ed.g;
  IContainerBase* page = Page(g);
  ASSERT_NE(page, nullptr);
  const auto drop = [page](int param) { return dynamic_cast<VXDropdownPilot*>(vxvoice::byParam(page, param)); };
  const auto closedText = [](const VXDropdownPilot& d) {
    const int i = d.CurrentIndex();
    return i >= 0 && i < static_cast<int>(d.items.size()) ? std::string(d.items[static_cast<std::size_t>(i)]) : std::string();
  };
  const auto pick = [&](VXDropdownPilot& d, const char* text) {
    VXDropdownList* list = OpenList(ed, d);
    ASSERT_NE(list, nullptr) << text;
    float x = 0, y = 0;
    ASSERT_TRUE(list->rowCenterOf(text, x, y)) << text;
    RunScript(*ed.plug, ed.dir.path(), "CLICK " + Fmt2(x, y) + "\n");
  };
  const auto set = [&ed](int param, double plain) {
    ed.plug->GetParam(param)->Set(plain);
    ed.plug->SendParameterValueFromDelegate(param, ed.plug->GetParam(param)->GetNormalized(), true);
  };
  const auto showFilter = [&](int tab) {
    RunScript(*ed.plug, ed.dir.path(), "CLICK " + TabCentre(*page->GetChild(vxvoice::sFilterEnvTabChildIdx), tab, 3) + "\n");
  };

  VXDropdownPilot* routing = drop(308);
  ASSERT_TRUE(routing && Shown(routing));
  EXPECT_EQ(routing->items.size(), 3u);
  for (const auto& [text, value] : {std::pair{"Split", 2}, std::pair{"Serial", 0}, std::pair{"Parallel", 1}}) {
    pick(*routing, text);
    EXPECT_EQ(static_cast<int>(ed.plug->GetParam(308)->Value()), value) << text;
    EXPECT_EQ(closedText(*routing), text);
  }

  constexpr int kF1Model = 177, kPhaser = 24, kF1PhaserPol = 376;
  set(kF1Model, kPhaser);
  showFilter(0);
  VXDropdownPilot* polarity = drop(kF1PhaserPol);
  ASSERT_TRUE(polarity && Shown(polarity));
  EXPECT_EQ(closedText(*polarity), "+");
  pick(*polarity, "-");
  std::string stored;
  ed.plug->GetParam(kF1PhaserPol)->GetDisplay(stored);
  EXPECT_EQ(stored, "Neg -");
  EXPECT_EQ(closedText(*polarity), "-");
  set(kF1PhaserPol, 0.0);
  EXPECT_EQ(closedText(*polarity), "+");

  constexpr int kF2Model = 322, kFormant = 3, kF2Vowel = 914;
  set(kF2Model, kFormant);
  showFilter(1);
  VXDropdownPilot* vowel = drop(kF2Vowel);
  ASSERT_TRUE(vowel && Shown(vowel));
  pick(*vowel, "U");
  EXPECT_EQ(static_cast<int>(ed.plug->GetParam(kF2Vowel)->Value()), 4);
  // "I" chosen, so that no compared row is the selected one.
  set(kF2Vowel, 2.0);
  const auto icon = OpenRowIcons(ed, *vowel);
  ASSERT_TRUE(icon);
  const std::vector<std::uint32_t> first = icon(0);
  EXPECT_NE(std::count(first.begin(), first.end(), first.front()), static_cast<std::ptrdiff_t>(first.size())) << "an icon is drawn";
  for (int row : {1, 3, 4}) EXPECT_TRUE(icon(row) == first) << "row " << row << " paints another icon";
}

// The warp-type lists of the SHAPE & MOD sub-page: each row writes its own
// type to the shown oscillator's slot alone, and rows of one kind of bend
// share a row icon.
TEST(VoicePage, TheWarpTypeListsWriteTheirTypeAndShareIconsByKind) {
  OpenEditor ed;
  IGraphics& g = *ed.g;
  IContainerBase* page = Page(g);
  ASSERT_NE(page, nullptr);
  SelectOscillator(ed, *page, 1, 1);
  constexpr int kSlot = 776; // OSC 2, second warp
  auto* drop = dynamic_cast<VXDropdownPilot*>(vxvoice::byParam(page, kSlot));
  ASSERT_TRUE(drop && Shown(drop));
  EXPECT_EQ(drop->prefixText, "W2");
  const iplug::IParam& type = *ed.plug->GetParam(kSlot);
  ExpectEachValueOnce(*drop, type);
  for (const auto& [text, value] : {std::pair{"Pulse", 12}, std::pair{"Sync +/-", 13}, std::pair{"Off", 0}, std::pair{"Bend", 4}}) {
    VXDropdownList* list = OpenList(ed, *drop);
    ASSERT_NE(list, nullptr) << text;
    float x = 0, y = 0;
    ASSERT_TRUE(list->rowCenterOf(text, x, y)) << text;
    RunScript(*ed.plug, ed.dir.path(), "CLICK " + Fmt2(x, y) + "\n");
    EXPECT_EQ(static_cast<int>(type.Value()), value) << text;
    for (int other : {772, 773, 774, 775, 777, 778, 779, 780}) EXPECT_EQ(ed.plug->GetParam(other)->Value(), 0.0) << text << " " << other;
  }
  // Icons by row, with "Bend" chosen so that no compared row is the selected one.
  const auto icon = OpenRowIcons(ed, *drop);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon(0), icon(12)) << "Off and Pulse";
  EXPECT_EQ(icon(3), icon(9)) << "Sync and Formant";
  EXPECT_EQ(icon(3), icon(13)) << "Sync and Sync +/-";
  EXPECT_EQ(icon(2), icon(11)) << "Skew and Squeeze";
  EXPECT_NE(icon(0), icon(3)) << "Off and Sync";
  EXPECT_NE(icon(0), icon(2)) << "Off and Skew";
  EXPECT_NE(icon(1), icon(6)) << "PhaseDist and Phi";
}

// The LFO buttons sit on the shape editor; LFO 5-8's editors are attached
// after them, so their keep-out strip is what lets the buttons' clicks
// through. Just outside that strip the editor takes the mouse again.
TEST(VoicePage, TheLfoButtonsTakeTheirClicksFromTheShapeEditor) {
  OpenEditor ed;
  IGraphics& g = *ed.g;
  IContainerBase* page = Page(g);
  ASSERT_NE(page, nullptr);
  IControl* shapes = g.GetControlWithTag(34);
  ASSERT_NE(shapes, nullptr);
  for (int lfo : {0, 5}) {
    SCOPED_TRACE(lfo);
    RunScript(*ed.plug, ed.dir.path(), "CLICK " + TabCentre(*page->GetChild(102), lfo, 8) + "\n");
    ASSERT_EQ(voiceLfoTabFor(&g), lfo);
    VXLFODisplay* display = nullptr;
    for (int i = 0; i < page->NChildren() && !display; ++i)
      if (auto* d = dynamic_cast<VXLFODisplay*>(page->GetChild(i)); d && !d->IsHidden()) display = d;
    ASSERT_NE(display, nullptr);
    const IRECT box = display->GetRECT();
    for (int tag : {34, 32, 33}) {
      IControl* button = g.GetControlWithTag(tag);
      ASSERT_NE(button, nullptr) << tag;
      EXPECT_TRUE(box.Contains(button->GetRECT())) << tag;
      EXPECT_EQ(g.GetMouseControl(button->GetRECT().MW(), button->GetRECT().MH()), button) << tag;
    }
    EXPECT_EQ(g.GetMouseControl(shapes->GetRECT().MW(), box.T + 17.0f), display);             // just below the strip
    EXPECT_EQ(g.GetMouseControl(shapes->GetRECT().L - 3.0f, shapes->GetRECT().MH()), display); // just left of it
    display->browserOpen = false;
    RunScript(*ed.plug, ed.dir.path(), "CLICK " + CentreOf(*shapes) + "\nWAIT 2\n");
    EXPECT_TRUE(display->browserOpen);
    display->browserOpen = false;
  }
}

// Showing the page again: the spare panels and the spectral-morph pair stay
// hidden; with the filter pop-up closed its controls stay hidden too, except
// what the filter rule shows afterwards (the selected filter's cutoff,
// resonance, type, model, drive and slope); with it open they all show.
TEST(VoicePage, ShowingThePageAgainHidesWhatAClosedFilterPopupHolds) {
  OpenEditor ed;
  IGraphics& g = *ed.g;
  IContainerBase* page = Page(g);
  ASSERT_NE(page, nullptr);
  auto* pages = dynamic_cast<IVTabbedPagesControl*>(g.GetControlWithTag(9));
  ASSERT_TRUE(pages && pages->GetTabSwitch());
  auto* popup = dynamic_cast<VXFilterPopup*>(page->GetChild(188));
  ASSERT_NE(popup, nullptr);
  const auto showPage = [&](int n) {
    pages->GetTabSwitch()->SetValue(static_cast<double>(n) / (pages->NPages() - 1));
    pages->ShowSelectedPage();
  };
  constexpr int kSpares[] = {187, 189, 190, 191, 192, 193, 194};
  constexpr int kFilterRuleShows[] = {195, 196, 197, 198, 199, 200};
  constexpr int kPopupOnly[] = {201, 202, 203}; // F1 key tracking, envelope amount and decay
  for (bool open : {false, true, false}) {
    SCOPED_TRACE(open);
    showPage(1);
    popup->open = open;
    showPage(0);
    ASSERT_FALSE(page->IsHidden());
    EXPECT_EQ(Shown(popup), open);
    for (int p : kSpares) EXPECT_FALSE(Shown(page->GetChild(p))) << p;
    for (int p : kFilterRuleShows) EXPECT_TRUE(Shown(page->GetChild(p))) << p;
    for (int p : kPopupOnly) EXPECT_EQ(Shown(page->GetChild(p)), open) << p;
  }
  popup->open = true;
}

// The chord list shows the chord type, or the stacked chord while no type is
// chosen; a choice turns My Chord off and takes the stack back to none.
TEST(VoicePage, TheChordListShowsTheStackAndAChoiceClearsMyChordAndTheStack) {
  OpenEditor ed;
  auto* chord = dynamic_cast<VXDropdownPilot*>(Page(*ed.g)->GetChild(165));
  ASSERT_NE(chord, nullptr);
  ASSERT_EQ(chord->GetParamIdx(), 1373);
  constexpr int kStack = 33, kType = 1373, kMyChord = 1419;
  Corvalith& plug = *ed.plug;
  const struct {
    double type, stack;
    int shown;
  } kShown[] = {{0, 3, 3}, {0, 0, 0}, {5, 3, 5}, {19, 0, 19}, {0, 7, 7}};
  for (const auto& c : kShown) {
    plug.GetParam(kType)->Set(c.type);
    plug.GetParam(kStack)->Set(c.stack);
    EXPECT_EQ(chord->CurrentIndex(), c.shown) << c.type << " " << c.stack;
  }
  EXPECT_STREQ(chord->items[3], "5th+Oct");
  const struct {
    double myChord, stack;
    int row;
  } kChoices[] = {{1, 3, 5}, {1, 0, 2}, {0, 4, 0}, {0, 0, 19}};
  for (const auto& c : kChoices) {
    SCOPED_TRACE(c.row);
    plug.GetParam(kMyChord)->Set(c.myChord);
    plug.GetParam(kStack)->Set(c.stack);
    chord->Select(c.row);
    EXPECT_EQ(plug.GetParam(kType)->Value(), c.row);
    EXPECT_EQ(plug.GetParam(kMyChord)->Value(), 0.0);
    EXPECT_EQ(plug.GetParam(kStack)->Value(), 0.0);
    EXPECT_EQ(chord->CurrentIndex(), c.row);
    int switches = 0;
    IContainerBase* page = Page(*ed.g);
    for (int i = 0; i < page->NChildren(); ++i)
      if (page->GetChild(i)->GetParamIdx() == kMyChord) {
        ++switches;
        EXPECT_EQ(page->GetChild(i)->GetValue(), 0.0) << i;
      }
    EXPECT_GT(switches, 0) << "My Chord's switch shows it off";
  }
}

// "Capture" beside MY CHORD takes the held chord's intervals above its lowest
// key and switches the chord on; with one key left it takes the last chord.
TEST(VoicePage, TheCaptureButtonTakesTheHeldChord) {
  OpenEditor ed;
  IControl* capture = ed.g->GetControlWithTag(162);
  ASSERT_NE(capture, nullptr);
  constexpr int kOn = 1419, kNote2 = 1420;
  for (int n : {48, 55, 64}) ed.plug->ProcessMidiMsg(iplug::IMidiMsg(0, 0x90, n, 100));
  RunScript(*ed.plug, ed.dir.path(), "WAIT 1\n");
  vxvoice::captureMyChord(*ed.plug, capture);
  EXPECT_EQ(ed.plug->GetParam(kNote2)->Value(), 7.0);
  EXPECT_EQ(ed.plug->GetParam(kNote2 + 1)->Value(), 16.0);
  EXPECT_EQ(ed.plug->GetParam(kNote2 + 2)->Value(), 0.0);
  EXPECT_EQ(ed.plug->GetParam(kOn)->Value(), 1.0);
  EXPECT_EQ(capture->GetValue(), 0.0);
  for (int p : {kOn, kNote2, kNote2 + 1}) ed.plug->GetParam(p)->Set(0.0);
  for (int n : {55, 64}) ed.plug->ProcessMidiMsg(iplug::IMidiMsg(0, 0x80, n, 0));
  RunScript(*ed.plug, ed.dir.path(), "WAIT 1\n");
  vxvoice::captureMyChord(*ed.plug, capture);
  EXPECT_EQ(ed.plug->GetParam(kNote2)->Value(), 7.0);
  EXPECT_EQ(ed.plug->GetParam(kNote2 + 1)->Value(), 16.0);
  EXPECT_EQ(ed.plug->GetParam(kOn)->Value(), 1.0);
}

// A key that selects an arpeggiator pattern (its key switch) plays no note
// and is no key of the chord: struck under a held chord, it is left out of
// what Capture takes, and it makes no chord of its own.
TEST(VoicePage, TheCaptureButtonLeavesOutAKeySwitch) {
  OpenEditor ed;
  IControl* capture = ed.g->GetControlWithTag(162);
  ASSERT_NE(capture, nullptr);
  constexpr int kNote2 = 1420, kSwitchKey = 36;
  ed.plug->dsp().params().arpBank[0].keySwitch[3] = kSwitchKey + 1;
  for (int n : {48, 55, 64, kSwitchKey}) ed.plug->ProcessMidiMsg(iplug::IMidiMsg(0, 0x90, n, 100));
  RunScript(*ed.plug, ed.dir.path(), "WAIT 1\n");
  vxvoice::captureMyChord(*ed.plug, capture);
  EXPECT_EQ(ed.plug->GetParam(kNote2)->Value(), 7.0);
  EXPECT_EQ(ed.plug->GetParam(kNote2 + 1)->Value(), 16.0);
  EXPECT_EQ(ed.plug->GetParam(kNote2 + 2)->Value(), 0.0);
  // One key and the switch down: Capture takes the last chord, not the two.
  for (int n : {55, 64}) ed.plug->ProcessMidiMsg(iplug::IMidiMsg(0, 0x80, n, 0));
  ed.plug->ProcessMidiMsg(iplug::IMidiMsg(0, 0x90, kSwitchKey, 100));
  for (int p : {kNote2, kNote2 + 1}) ed.plug->GetParam(p)->Set(0.0);
  vxvoice::captureMyChord(*ed.plug, capture);
  EXPECT_EQ(ed.plug->GetParam(kNote2)->Value(), 7.0);
  EXPECT_EQ(ed.plug->GetParam(kNote2 + 1)->Value(), 16.0);
}

// Each sub-page of the selected oscillator shows its own controls, none on
// top of another, whatever the oscillator plays: a wavetable, a sample,
// grains alone and grains over a sample. The unison controls of a fully
// granular oscillator stay in view, dimmed, on the UNISON sub-page only;
// the phase pair is on SHAPE & MOD and the EQ on MAIN with every source.
TEST(VoicePage, EachOscillatorSubPageShowsItsOwnControlsApart) {
  OpenEditor ed;
  auto* page = dynamic_cast<VXVoiceTabPage*>(Page(*ed.g));
  ASSERT_NE(page, nullptr);
  constexpr int kSource0 = 1015, kGranMix[3] = {27, 18, 19}, kBend0 = 1485;
  // Detune, blend, spread, detune power and detune mode of OSC 1.
  constexpr int kUnison[5] = {383, 386, 389, 392, 395};
  // Phase and random phase by child position; the EQ's frame by tag and its bands of OSC 1.
  constexpr int kPhaseAt[3] = {22, 29, 36}, kRndPhAt0 = 122, kEqFrame0 = 209;
  constexpr int kEq[5] = {1488, 1491, 1494, 1497, 1500};
  const struct {
    int source;
    double mix;
    bool fully;
  } kSources[] = {{0, 0.0, false}, {1, 0.0, false}, {2, 1.0, true}, {3, 0.5, false}};
  // Frames and panels enclose controls on purpose; the pitch-bend switch
  // stands on the line between the Level and Pitch knobs, clear of their bodies.
  const auto apart = [](const IControl* c, int osc) {
    return !(dynamic_cast<const VXPairFrame*>(c) || dynamic_cast<const VXOscEqFrame*>(c) ||
             dynamic_cast<const VXGroupFrame*>(c) || dynamic_cast<const VXGroupBox*>(c) || dynamic_cast<const VXPanel*>(c) ||
             dynamic_cast<const IPanelControl*>(c) || c->GetParamIdx() == kBend0 + osc);
  };
  for (const auto& src : kSources)
    for (int osc = 0; osc < 3; ++osc) {
      const std::string on = "SET " + std::to_string(kSource0 + osc) + " " + std::to_string(src.source) + "\nSET " +
                             std::to_string(kGranMix[osc]) + " " + std::to_string(src.mix) + "\nWAIT 2\n";
      RunScript(*ed.plug, ed.dir.path(), on);
      for (int sub = 0; sub < 4; ++sub) {
        SelectOscillator(ed, *page, osc, sub);
        SCOPED_TRACE("source " + std::to_string(src.source) + ", OSC " + std::to_string(osc + 1) + ", sub-page " + std::to_string(sub));
        std::vector<int> shown;
        for (int i = 0; i < page->NChildren() && i < static_cast<int>(page->Roles().size()); ++i) {
          const IControl* c = page->GetChild(i);
          if ((page->Roles()[static_cast<std::size_t>(i)].osc & (1u << osc)) && Shown(c) && !c->GetRECT().Empty() && apart(c, osc))
            shown.push_back(i);
        }
        for (std::size_t a = 0; a < shown.size(); ++a)
          for (std::size_t b = a + 1; b < shown.size(); ++b)
            EXPECT_FALSE(page->GetChild(shown[a])->GetRECT().Intersects(page->GetChild(shown[b])->GetRECT()))
                << "child " << shown[a] << " (parameter " << page->GetChild(shown[a])->GetParamIdx() << ") lies over child "
                << shown[b] << " (parameter " << page->GetChild(shown[b])->GetParamIdx() << ")";
        for (int p : kUnison) {
          IControl* c = vxvoice::byParam(page, p + osc);
          ASSERT_NE(c, nullptr) << p + osc;
          EXPECT_EQ(Shown(c), sub == kOscSubUnison) << p + osc;
          if (src.fully) {
            EXPECT_TRUE(c->IsDisabled()) << p + osc;
          }
        }
        EXPECT_EQ(Shown(page->GetChild(kPhaseAt[osc])), sub == kOscSubShape) << "phase";
        EXPECT_EQ(Shown(page->GetChild(kRndPhAt0 + osc)), sub == kOscSubShape) << "random phase";
        EXPECT_EQ(Shown(ed.g->GetControlWithTag(kEqFrame0 + osc)), sub == kOscSubMain) << "EQ frame";
        for (int p : kEq) EXPECT_EQ(Shown(vxvoice::byParam(page, p + osc)), sub == kOscSubMain) << p + osc;
      }
      RunScript(*ed.plug, ed.dir.path(),
                "SET " + std::to_string(kSource0 + osc) + " 0\nSET " + std::to_string(kGranMix[osc]) + " 0\nWAIT 2\n");
    }
  // On SHAPE & MOD row 2 reads FM, FM, RM, Phase, RM, Rnd Phase, Feedback:
  // each phase knob is a whole knob centred in the gap after a ring column.
  SelectOscillator(ed, *page, 0, kOscSubShape);
  constexpr int kRing1 = 115, kRing2 = 175, kFeedback = 1063;
  const struct {
    int at, left, right;
  } kGaps[] = {{kPhaseAt[0], kRing1, kRing2}, {kRndPhAt0, kRing2, kFeedback}};
  for (const auto& gap : kGaps) {
    const IRECT knob = page->GetChild(gap.at)->GetRECT();
    const IRECT l = vxvoice::byParam(page, gap.left)->GetRECT(), r = vxvoice::byParam(page, gap.right)->GetRECT();
    EXPECT_NEAR(knob.MW(), (l.R + r.L) / 2.0f, 0.01f) << gap.at;
    EXPECT_NEAR(knob.W(), 72.0f, 0.01f) << gap.at;
    EXPECT_NEAR(knob.T, l.T, 0.01f) << gap.at;
    EXPECT_NEAR(knob.H(), l.H(), 0.01f) << gap.at;
  }
}

// The XMorph selector's two cells swap the slider, the on switch and the A / B
// chips of one crossfader for the other's; a right click on XMorph 2's "B"
// chip clears that source's routes and no other.
TEST(VoicePage, TheXMorphSelectorShowsOneCrossfaderAndItsChipsClearTheirOwnRoutes) {
  OpenEditor ed;
  const auto click = [&ed](float x, float y, bool right = false) {
    const IMouseMod mod(!right, right);
    ed.g->OnMouseDown({IMouseInfo{x, y, 0, 0, mod}});
    ed.g->OnMouseUp({IMouseInfo{x, y, 0, 0, mod}});
  };
  const IControl* sel = ed.g->GetControlWithTag(174);
  ASSERT_TRUE(sel && !sel->IsHidden());
  const IRECT r = sel->GetRECT();
  const auto shown = [&ed](std::initializer_list<int> tags) {
    std::string out;
    for (int t : tags) out += ed.g->GetControlWithTag(t)->IsHidden() ? '-' : '+';
    return out;
  };
  for (const auto& [x, first, second] : {std::tuple{r.L + 0.75f * r.W(), "----", "++++"},
                                         std::tuple{r.L + 0.25f * r.W(), "++++", "----"}}) {
    click(x, r.MH());
    EXPECT_EQ(shown({150, 151, 152, 153}), first) << x;
    EXPECT_EQ(shown({170, 171, 172, 173}), second) << x;
  }
  click(r.L + 0.75f * r.W(), r.MH());
  for (std::uint8_t src : {58, 59, 60, 61, 61}) ed.plug->addExtraModSlot(src, 20, 0.5f);
  const IRECT chip = ed.g->GetControlWithTag(173)->GetRECT();
  click(chip.MW(), chip.MH(), true);
  std::multiset<int> left;
  for (int i = 0; i < ed.plug->extraModSlotCount(); ++i) left.insert(ed.plug->extraModSlot(i).source);
  EXPECT_EQ(left, (std::multiset<int>{58, 59, 60}));
}

// The noise card's two routing buttons as a player meets them: each row of
// their pop-ups toggles the one send its label names ("Reverb" the send
// "Mini to FX Reverb", "Filter 2" "Mini+Nz→F2") and no other parameter, the
// effects stand in alphabetical order, and a ticked row becomes the button's
// caption.
TEST(VoicePage, EachNoiseRoutingRowTogglesTheSendItNamesAlone) {
  OpenEditor ed;
  IGraphics& g = *ed.g;
  IContainerBase* page = Page(g);
  ASSERT_NE(page, nullptr);
  const auto values = [&] {
    std::vector<double> v;
    for (int p = 0; p < ed.plug->NParams(); ++p) v.push_back(ed.plug->GetParam(p)->Value());
    return v;
  };
  // The name a row's send carries: the effect's (its label may say more), or the filter's number.
  const auto names = [](const std::string& label, const std::string& param) {
    if (label.rfind("Filter ", 0) == 0) return param == "Mini+Nz\u2192F" + label.substr(7);
    const std::string stem = param.rfind("Mini to FX ", 0) == 0 ? param.substr(11) : "";
    return !stem.empty() && label.rfind(stem, 0) == 0;
  };
  const struct {
    int position;
    std::size_t rows;
  } kButtons[] = {{734, 3}, {735, 16}};
  for (const auto& b : kButtons) {
    SCOPED_TRACE("button " + std::to_string(b.position));
    auto* button = dynamic_cast<VXMultiCheck*>(page->GetChild(b.position));
    ASSERT_NE(button, nullptr);
    RunScript(*ed.plug, ed.dir.path(), "CLICK " + CentreOf(*button) + "\n");
    auto* pop = dynamic_cast<VXMultiSelectPopup*>(g.GetControl(g.NControls() - 1));
    ASSERT_NE(pop, nullptr);
    ASSERT_EQ(pop->rows.size(), b.rows);
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < pop->rows.size(); ++i) {
      const std::string label = pop->rows[i].label;
      labels.push_back(label);
      const IRECT& P = pop->Panel();
      const float y = P.T + VXMultiSelectPopup::kMargin + pop->TitleH() + VXMultiSelectPopup::kRowH * (static_cast<float>(i) + 0.5f);
      const std::vector<double> before = values();
      RunScript(*ed.plug, ed.dir.path(), "CLICK " + Fmt2(P.MW(), y) + "\n");
      const std::vector<double> after = values();
      std::vector<int> moved;
      for (std::size_t p = 0; p < after.size(); ++p)
        if (after[p] != before[p]) moved.push_back(static_cast<int>(p));
      ASSERT_EQ(moved.size(), 1u) << label;
      EXPECT_TRUE(names(label, ed.plug->GetParam(moved[0])->GetName())) << label << " toggled " << ed.plug->GetParam(moved[0])->GetName();
      EXPECT_EQ(after[static_cast<std::size_t>(moved[0])], 1.0 - before[static_cast<std::size_t>(moved[0])]) << label;
      RunScript(*ed.plug, ed.dir.path(), "CLICK " + Fmt2(P.MW(), y) + "\n");
      ASSERT_EQ(values(), before) << label;
    }
    if (b.rows == 16) {
      EXPECT_TRUE(std::is_sorted(labels.begin(), labels.end())) << "effects out of alphabetical order";
    }
    RunScript(*ed.plug, ed.dir.path(), "CLICK 5 5\n");
    EXPECT_TRUE(g.IsRemoved(pop));
  }
  // Ticking "Reverb" alone: the FX button then reads "Reverb".
  auto* fx = dynamic_cast<VXMultiCheck*>(page->GetChild(735));
  ASSERT_NE(fx, nullptr);
  RunScript(*ed.plug, ed.dir.path(), "CLICK " + CentreOf(*fx) + "\n");
  auto* pop = dynamic_cast<VXMultiSelectPopup*>(g.GetControl(g.NControls() - 1));
  ASSERT_NE(pop, nullptr);
  const auto reverb = std::find_if(pop->rows.begin(), pop->rows.end(), [](const VXCheckRow& r) { return r.label == "Reverb"; });
  ASSERT_NE(reverb, pop->rows.end());
  const IRECT& P = pop->Panel();
  const float y = P.T + VXMultiSelectPopup::kMargin + pop->TitleH() +
                  VXMultiSelectPopup::kRowH * (static_cast<float>(reverb - pop->rows.begin()) + 0.5f);
  // The frames drawn while the pop-up is still open.
  std::vector<ITextRecord> drawn;
  g.SetTextRecorder(&drawn);
  RunScript(*ed.plug, ed.dir.path(), "CLICK " + Fmt2(P.MW(), y) + "\n");
  g.SetTextRecorder(nullptr);
  EXPECT_EQ(ed.plug->GetParam(16)->Value(), 1.0);
  const auto caption = std::find_if(drawn.rbegin(), drawn.rend(), [&](const ITextRecord& t) { return t.control == fx; });
  ASSERT_NE(caption, drawn.rend()) << "the button did not redraw";
  EXPECT_EQ(caption->text, "Reverb");
}

// The filter display draws its response in the span right of the knob area,
// 160 high below its title band, at every page width and with the input
// strip: never over the last main knob cell nor the right-hand lists.
TEST(VoicePage, TheFilterGraphStandsBetweenTheKnobsAndTheRightHandLists) {
  OpenEditor ed;
  IGraphics& g = *ed.g;
  IContainerBase* page = Page(g);
  ASSERT_NE(page, nullptr);
  auto* display = dynamic_cast<VXFilterPopup*>(page->GetChild(188));
  ASSERT_NE(display, nullptr);
  const struct {
    IRECT P;
    bool strip;
    float left, right;
  } kCases[] = {
      // 1,590 wide: x0 4, column 983.84; 1,000 wide: column 618.04, span 166.87.
      {IRECT(0, 64, 1590, 838), false, 622.2f, 887.84f},
      {IRECT(0, 64, 1000, 838), false, 355.17f, 522.04f},
      // The input strip takes 132.88 left of the grid on the editor's page.
      {IRECT(4, 64, 1588, 838), true, 756.37f, 1021.0f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("page " + std::to_string(c.P.W()));
    vxprefs::setShowAudioIn(c.strip);
    vxvoice::relayoutVoicePage(page, c.P);
    g.SetAllControlsDirty();
    g.Draw();
    const IRECT graph = display->graphRect();
    const float yF = c.P.T + 4.0f + 408.0f;
    EXPECT_NEAR(graph.L, c.left, 0.01f);
    EXPECT_NEAR(graph.R, c.right, 0.01f);
    EXPECT_NEAR(graph.T, yF + 16.0f, 0.01f);
    EXPECT_NEAR(graph.H(), 160.0f, 0.01f);
    const VxSlotRects& slots = slotRectsFor(&g);
    EXPECT_LT(slots.slot[33].R, graph.L) << "the last main knob";
    EXPECT_LT(graph.R, slots.slot[28].L) << "the model list";
    EXPECT_LE(graph.B, display->GetRECT().B);
  }
}
