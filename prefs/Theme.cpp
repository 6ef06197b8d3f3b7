/*
 * Fills the two global palettes, VXStyle and VXD, in three passes: theme colours, an optional
 * background tint, then the skin. The theme pass writes colours afresh from a table of roles; the
 * tint and skin passes change them in place, so they need a fresh theme pass before them. applyAll
 * at the end runs them in that order. State is shared through the tint state st, the skin table
 * activeXf_, the blackNeutral flag and paletteSerial_, which goes up when a pass runs. Colours
 * outside the palettes can get the same treatment one at a time through surf and through. The rest
 * reads and writes skins as text and files.
 */
#include "prefs/Theme.h"

#include "framework/plugin/ReadFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "framework/plugin/SaveFile.h"

namespace vxtheme {

namespace {

// Every text role reads at 4.5:1 or more on each of its theme's four
// surfaces (bg, panel, raised, well): low and muted text included, so hints
// and disabled rows stay legible.
constexpr std::uint32_t kThemes[kNumThemes][kNumRoles] = {
    // bg, panel, raised, well, border, textHi, textMid, textLow, textMute, accent, accent2, warm, green, magenta
    {0x0E1116, 0x161A21, 0x20252E, 0x080A10, 0x2F3541, 0xE8ECF3, 0xB6BECA, 0x848D9C, 0x888E98, 0x78C8FF, 0x5AA8FF,
     0xF0C05A, 0x5AD69A, 0xE070D0},
    {0x080B18, 0x0F1428, 0x18203A, 0x05070F, 0x27315A, 0xE5E9FF, 0xAFB7DB, 0x7F87AE, 0x8187A6, 0x7D9DFF, 0x5C7CFF,
     0xE8C070, 0x58D0B0, 0xB47CFF},
    {0x14100A, 0x1D170F, 0x2A2217, 0x0E0B06, 0x3F3423, 0xF6ECDD, 0xD1C3A9, 0x988B73, 0x948A7A, 0xFFB347, 0xFF8C3A,
     0xFFD36A, 0xB8D860, 0xFF7A8A},
    {0x0A1310, 0x101C17, 0x182A23, 0x060E0B, 0x25413A, 0xE3F5EE, 0xA9D0C3, 0x70988B, 0x78938D, 0x3DDC97, 0x2FBFA8,
     0xE6C86A, 0x7CF0B0, 0xD07CC8},
    {0x050505, 0x111111, 0x1C1C1C, 0x000000, 0x2E2E2E, 0xF2F2F2, 0xBEBEBE, 0x848484, 0x858585, 0xA8D8FF, 0x8FB8D8,
     0xD8C080, 0x9CCFA8, 0xC8A0C8},
    {0x130A0C, 0x1C1013, 0x29171B, 0x0D0607, 0x45242B, 0xF7E7E9, 0xD3B1B6, 0x9D7C81, 0x967F83, 0xFF4D5E, 0xFF7A5C,
     0xFFC06A, 0x7CD6A0, 0xFF6FB0},
    {0x0F0A16, 0x171020, 0x22182F, 0x09060E, 0x3B2B54, 0xF0E7FB, 0xC7B7DF, 0x8F80A9, 0x8C809D, 0xB07CFF, 0x8F6BFF,
     0xF0C070, 0x6FD8B8, 0xE77CE0},
};
// Same order as the rows of kThemes: a theme number picks both the colours and the name, so a new
// theme needs an entry at the same place in both.
constexpr const char* kThemeNames[kNumThemes] = {"Dark", "Midnight", "Solar", "Emerald", "Black", "Crimson", "Violet"};
constexpr int kDarkTheme = 0;
// Fixed colours of every theme and the dark theme's own literals.
constexpr std::uint32_t kOsc2Label = 0xFFA028;
constexpr std::uint32_t kOsc3Label = 0x82C8FF;
constexpr std::uint32_t kArpMod = 0x6FD0E0;
constexpr std::uint32_t kArpAccent = 0xFF7A5C;
constexpr std::uint32_t kArpDelay = 0xA0A8FF;
constexpr std::uint32_t kDarkRackBg = 0x0C0E18;
constexpr int kVeilAlpha = 190;

// Numbers out of range fall back to the nearest theme, -3 to the first and 99 to the last, so the
// table lookups below stay inside their arrays.
int ClampTheme(int t) { return std::clamp(t, 0, kNumThemes - 1); }

} // namespace

const char* themeName(int theme) { return kThemeNames[ClampTheme(theme)]; }

IColor role(int theme, ERole r) { return IColor::FromRGB(kThemes[ClampTheme(theme)][r]); }

// With t at 0 the result is a, at 1 it is b. The alpha of both inputs is dropped and the result is
// opaque. For the dark theme's glVizBord, red goes from 47 (border) towards 132 (low text) at
// 0.25: 47 + 21.25 rounds to 68.
IColor mix(const IColor& a, const IColor& b, float t) {
  auto ch = [t](int x, int y) { return std::clamp(static_cast<int>(std::lround(x + t * (y - x))), 0, 255); };
  return IColor(255, ch(a.R, b.R), ch(a.G, b.G), ch(a.B, b.B));
}

} // namespace vxtheme

namespace {

using vxtheme::IColor;
using vxtheme::mix;

// Which palette colours each base role fills.
struct RoleNames {
  vxtheme::ERole role;
  // Pointers to the static palette colours, not copies, so writing through them changes what the
  // drawing code reads. The two lists are apart because VXStyle and VXD each fill their own in a
  // separate applyTheme.
  std::vector<vxtheme::IColor*> style;
  std::vector<vxtheme::IColor*> design;
};

// Built once on the first call. It holds addresses, not colours, so it stays right across theme
// changes. A colour listed here is set by the theme pass and can also follow a skin.
const std::vector<RoleNames>& roleNames() {
  static const std::vector<RoleNames> table = {
      {vxtheme::kBg, {&VXStyle::cBG, &VXStyle::cTabPage, &VXStyle::glFxRackBg}, {&VXD::bgDeep}},
      {vxtheme::kPanel, {&VXStyle::cPanel, &VXStyle::cTabFill, &VXStyle::cBrowseSide, &VXStyle::cPanelGradBot, &VXStyle::glBtnFillHi, &VXStyle::glDispBgHi2, &VXStyle::glKnobBodyLo}, {&VXD::bgPanel}},
      {vxtheme::kRaised, {&VXStyle::cPanelGradTop, &VXStyle::glPanelHi, &VXStyle::cBrowseTitle, &VXStyle::cTabHover, &VXStyle::glBtnHoverHi, &VXStyle::glDispBgHi, &VXStyle::glEnvShaderBgHi, &VXStyle::glArpPatBox, &VXStyle::glArpSongBox, &VXStyle::glKnobBgMid}, {&VXD::bgRaised, &VXD::dropFill, &VXD::chipBg, &VXD::graphBgTop}},
      {vxtheme::kWell, {&VXStyle::glPanelLo, &VXStyle::cBrowseCell, &VXStyle::glRailBg, &VXStyle::glDispBgLo, &VXStyle::glDispBgLo2, &VXStyle::glEnvShaderBgLo, &VXStyle::glKnobBgLo}, {&VXD::bgWell, &VXD::graphBgBot}},
      {vxtheme::kBorder, {&VXStyle::cPanelBord, &VXStyle::glPanelBord, &VXStyle::cTabFrame, &VXStyle::glBtnBord}, {&VXD::borderSoft, &VXD::dropEdge, &VXD::chipBord}},
      {vxtheme::kTextHi, {&VXStyle::cWhite, &VXStyle::cPointer, &VXStyle::glBtnLblOn, &VXStyle::glChipOnText, &VXStyle::glEnvHandle}, {&VXD::textHi}},
      {vxtheme::kTextMid, {&VXStyle::glFaderCap, &VXStyle::glEnvLabel}, {&VXD::textMid, &VXD::dropChev}},
      {vxtheme::kTextLow, {&VXStyle::cDim, &VXStyle::glBtnLblOff, &VXStyle::glEnvTimeLbl}, {&VXD::textLow}},
      {vxtheme::kTextMute, {&VXStyle::glAdvDisabled, &VXStyle::glArpMute}, {&VXD::textMute}},
      {vxtheme::kAccent, {&VXStyle::kAccent, &VXStyle::glPillOn, &VXStyle::glKnobArc, &VXStyle::cArc, &VXStyle::cTabSel, &VXStyle::cTabGlow, &VXStyle::glEnvAccent, &VXStyle::glVizWave, &VXStyle::glBtnGlow, &VXStyle::glBtnBordSel, &VXStyle::glChipOnBord, &VXStyle::glArpPitch}, {&VXD::accentMain}},
      {vxtheme::kAccent2, {&VXStyle::cBlue, &VXStyle::glOscWave1, &VXStyle::glArpTie}, {}},
      {vxtheme::kWarm, {&VXStyle::cGold, &VXStyle::kAmber, &VXStyle::glEnvHandleDrag, &VXStyle::glChipDrag, &VXStyle::glArpPlaying, &VXStyle::glArpRatchet}, {}},
      {vxtheme::kGreen, {&VXStyle::cGreen, &VXStyle::glAdvEnabled, &VXStyle::glArpGate}, {}},
      {vxtheme::kMagenta, {&VXStyle::cMagenta, &VXStyle::glArpChord}, {}},
  };
  return table;
}

IColor Grey(int v, int a = 255) { return IColor(a, v, v, v); }

} // namespace

// Colours that equal a role are filled from the table first; the mixed, translucent and fixed ones
// follow. The order counts for glFxRackBg: the table gives it the background colour, and the dark
// theme then replaces it.
void VXStyle::applyTheme(int theme) {
  ++vxtheme::paletteSerial_;
  using namespace vxtheme;
  for (const RoleNames& rn : roleNames())
    for (IColor* c : rn.style) *c = role(theme, rn.role);
  const IColor border = role(theme, kBorder), textLow = role(theme, kTextLow), textHi = role(theme, kTextHi);
  // The accent needs its namespace here, because inside VXStyle the plain name kAccent finds the
  // palette colour of that name before the role.
  const IColor accent = role(theme, vxtheme::kAccent), panel = role(theme, kPanel), raised = role(theme, kRaised);
  glVizBord = mix(border, textLow, 0.25f);
  glFxGrid = border.WithAlpha(120);
  glVizGrid = border.WithAlpha(140);
  glPillOnBord = mix(accent, textHi, 0.35f);
  glEnvCurve = mix(accent, textHi, 0.4f);
  glEnvGlow = accent.WithAlpha(70);
  glVizWaveGlow = accent.WithAlpha(60);
  cHover = accent.WithAlpha(60);
  // One shared value for three selected states. In the dark theme red is 22 + 0.3 * (120 - 22) =
  // 51.4, so 51.
  cBtnSel = glBtnSelHi = glChipOnFill = mix(panel, accent, 0.3f);
  glOscWave2 = IColor::FromRGB(kOsc2Label);
  glOscWave3 = IColor::FromRGB(kOsc3Label);
  glArpMod = IColor::FromRGB(kArpMod);
  glArpAccent = IColor::FromRGB(kArpAccent);
  glArpDelay = IColor::FromRGB(kArpDelay);
  glKnobBgHi = mix(raised, textHi, 0.10f);
  glKnobBodyHi = mix(raised, textHi, 0.18f);
  glKnobBodyMid = mix(raised, textHi, 0.06f);
  // Both branches set the same eight scroll colours. One left out of a branch would keep its value
  // from the theme shown before.
  if (ClampTheme(theme) == kDarkTheme) {
    glFxRackBg = IColor::FromRGB(kDarkRackBg);
    glScrollTrack = Grey(18);
    glScrollBord = Grey(60, 180);
    glScrollIdle = Grey(110, 90);
    glScrollDrag = Grey(150, 120);
    glScrollTopI = Grey(90);
    glScrollBotI = Grey(50);
    glScrollTopD = Grey(140);
    glScrollBotD = Grey(85);
  } else {
    // Half way between border and low text. It serves as the top of the idle thumb and the bottom
    // of the dragged one, so dragging moves the gradient one step brighter.
    const IColor mid = mix(border, textLow, 0.5f);
    glScrollTrack = role(theme, kWell);
    glScrollBord = border.WithAlpha(180);
    glScrollIdle = textLow.WithAlpha(90);
    glScrollDrag = role(theme, kTextMid).WithAlpha(120);
    glScrollTopI = glScrollBotD = mid;
    glScrollBotI = border;
    glScrollTopD = textLow;
  }
}

void VXD::applyTheme(int theme) {
  ++vxtheme::paletteSerial_;
  using namespace vxtheme;
  for (const RoleNames& rn : roleNames())
    for (IColor* c : rn.design) *c = role(theme, rn.role);
  borderHi = mix(role(theme, kBorder), role(theme, kTextLow), 0.5f);
  // Alpha 190 of 255 lets about a quarter of what lies beneath show through.
  modalVeil = role(theme, kWell).WithAlpha(kVeilAlpha);
  dropRowHi = mix(role(theme, kPanel), role(theme, kAccent), 0.3f);
  dropFillHi = mix(role(theme, kRaised), role(theme, kTextHi), 0.06f);
  // Besides surf below, the skin pass reads this flag to choose its reference theme, so this
  // function has to run before vxskin::apply.
  blackNeutral = ClampTheme(theme) == kThemeBlack;
}

// Treats a colour that is not in the palettes. A tint wins over the grey of the Black theme; with
// neither, the colour comes back unchanged. Alpha is kept in each case. In grey, (255, 160, 40)
// has a brightness of 174.7 and becomes (175, 175, 175).
IColor VXD::surf(const IColor& c) {
  if (vxtint::st.color >= 0) return vxtint::map(c);
  if (blackNeutral) {
    const int y = std::clamp(static_cast<int>(std::lround(0.299 * c.R + 0.587 * c.G + 0.114 * c.B)), 0, 255);
    return IColor(c.A, y, y, y);
  }
  return c;
}

// ---- tint -----------------------------------------------------------------------------------

namespace vxtint {

namespace {
constexpr float kSaturation = 0.45f;
// A background brightness of 48 gives level 1. The two limits below are reached at 28.8 and 67.2;
// darker or brighter backgrounds have no further effect on the level.
constexpr float kLevelDivisor = 48.0f;
constexpr float kMinLevel = 0.6f;
constexpr float kMaxLevel = 1.4f;
constexpr int kMaxRgb = 0xFFFFFF;
} // namespace

// Works out the tint from a background colour given as 0xRRGGBB. A value outside 0 to 0xFFFFFF
// stops after the reset, which drops the gains of an earlier tint. Only st changes here; the
// palettes follow in applyToPalettes.
void setup(int customBg) {
  ++vxtheme::paletteSerial_;
  st = State();
  st.lumaCap = true;
  if (customBg < 0 || customBg > kMaxRgb) return;
  st.color = customBg;
  const float r = static_cast<float>((customBg >> 16) & 0xff), g = static_cast<float>((customBg >> 8) & 0xff),
              b = static_cast<float>(customBg & 0xff);
  const float l = 0.299f * r + 0.587f * g + 0.114f * b;
  // Below 1 the division would blow up the gains, so a near-black background keeps the default
  // ones. Otherwise the gains carry the hue at 45 percent of its strength: for 0x203040 the
  // brightness is 45.04 and the gains are about 0.87, 1.03 and 1.19. Weighted like the brightness
  // they add up to 1, so they shift the hue and not the lightness.
  if (l >= 1.0f) {
    st.gainR = (l + (r - l) * kSaturation) / l;
    st.gainG = (l + (g - l) * kSaturation) / l;
    st.gainB = (l + (b - l) * kSaturation) / l;
  }
  st.level = std::clamp(l / kLevelDivisor, kMinLevel, kMaxLevel);
}

// Only the brightness of the input survives; its hue is replaced by that of the tint. With the
// 0x203040 tint, level 0.938, a grey of 32 has y = 30.0 and becomes (26, 31, 36), provided
// kLumaCap is not lower than y.
void map(int& r, int& g, int& b) {
  if (st.color < 0) return;
  float y = (0.299f * static_cast<float>(r) + 0.587f * static_cast<float>(g) + 0.114f * static_cast<float>(b)) * st.level;
  // The cap applies before the gains, so a channel with a gain above 1 can still end higher than
  // kLumaCap.
  if (st.lumaCap) y = std::min(y, kLumaCap);
  auto ch = [y](float gain) { return std::clamp(static_cast<int>(std::lround(y * gain)), 0, 255); };
  r = ch(st.gainR);
  g = ch(st.gainG);
  b = ch(st.gainB);
}

IColor map(const IColor& c) {
  IColor out = c;
  map(out.R, out.G, out.B);
  return out;
}

// Changes the palettes in place, so a second call without a new applyTheme would tint the tinted
// colours again. The lists hold surfaces, borders and scroll bar parts; text and accent colours
// are left out and keep their contrast of hue. A new surface colour must be added here to follow
// the tint.
void applyToPalettes() {
  ++vxtheme::paletteSerial_;
  IColor* style[] = {&VXStyle::cBG, &VXStyle::cPanel, &VXStyle::glKnobBgHi, &VXStyle::glKnobBgMid,
                     &VXStyle::glKnobBgLo, &VXStyle::glKnobBodyHi, &VXStyle::glKnobBodyMid, &VXStyle::glKnobBodyLo,
                     &VXStyle::glPanelHi, &VXStyle::glPanelLo, &VXStyle::glPanelBord, &VXStyle::glVizBord,
                     &VXStyle::glScrollTrack, &VXStyle::glScrollBord, &VXStyle::glScrollTopI, &VXStyle::glScrollBotI,
                     &VXStyle::glScrollTopD, &VXStyle::glScrollBotD, &VXStyle::glDispBgHi, &VXStyle::glDispBgLo,
                     &VXStyle::glDispBgHi2, &VXStyle::glDispBgLo2, &VXStyle::cTabPage, &VXStyle::cTabFill,
                     &VXStyle::cTabFrame, &VXStyle::cTabHover, &VXStyle::cPanelGradTop, &VXStyle::cPanelGradBot,
                     &VXStyle::cBrowseTitle, &VXStyle::cBrowseSide, &VXStyle::cBrowseCell, &VXStyle::glFxRackBg,
                     &VXStyle::glRailBg};
  IColor* design[] = {&VXD::bgDeep,    &VXD::bgPanel,    &VXD::bgRaised,  &VXD::bgWell,     &VXD::borderSoft,
                      &VXD::borderHi,  &VXD::dropFill,   &VXD::dropFillHi, &VXD::dropRowHi, &VXD::dropEdge,
                      &VXD::graphBgTop, &VXD::graphBgBot, &VXD::modalVeil, &VXD::chipBg,    &VXD::chipBord};
  for (IColor* c : style) map(c->R, c->G, c->B);
  if (st.color < 0) return;
  for (IColor* c : design) map(c->R, c->G, c->B);
}

} // namespace vxtint

// ---- skins ----------------------------------------------------------------------------------

namespace vxskin {

namespace {

// The position is the group number that LumaGroup, RoleOf and apply test for, so reordering gives
// groups the wrong role. The names are also the keys in skin text; after a rename, skins saved
// with the old key lose that colour without an error.
constexpr const char* kGroupNames[kNumGroups] = {
    "background", "panel", "frame",  "knobRing", "knobBody", "text",    "accent",  "highlight", "mod",
    "display",    "curve", "button", "knobValue", "meter",   "noise",   "osc1",    "osc2",      "osc3",
    "env",        "lfo",   "filter", "fx",       "arp",      "sampler", "wtedit",  "browser",   "pill",
    "chip",       "dropdown", "popup", "tooltip", "scope",   "grid",    "handle",  "slider",    "header"};

// Surfaces keep their shading when recoloured.
bool LumaGroup(int g) { return g == 0 || g == 1 || g == 4 || g == 9 || g == kGroupButton; }

// The theme role a group's reference colour comes from.
vxtheme::ERole RoleOf(int g) {
  switch (g) {
    case 0: return vxtheme::kBg;
    case 1: return vxtheme::kPanel;
    case 2: return vxtheme::kBorder;
    case 5: return vxtheme::kTextHi;
    case 9: return vxtheme::kWell;
    case kGroupButton: return vxtheme::kRaised;
    case 3: case 4: return vxtheme::kRaised;
    // The accent group and the groups without a case of their own are measured against the theme's
    // accent.
    default: return vxtheme::kAccent;
  }
}

// Set by setTheme_ and read by apply, which takes its reference colours from this theme.
int CurrentTheme_ = 0;

double Luma(const IColor& c) { return 0.299 * c.R + 0.587 * c.G + 0.114 * c.B; }

bool ParseHex(const std::string& s, IColor& out) {
  if (s.size() != 6) return false;
  // Checking the digits first matters because stoul throws on text without a number and would
  // accept forms such as "0x12AB" or a leading sign.
  for (char ch : s)
    if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
  out = IColor::FromRGB(static_cast<std::uint32_t>(std::stoul(s, nullptr, 16)));
  return true;
}

std::string Trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

} // namespace

const char* groupName(int g) { return g >= 0 && g < kNumGroups ? kGroupNames[g] : ""; }

// The match is exact, case included. Callers rely on -1 for an unknown key to skip it.
int groupIndex(const std::string& key) {
  for (int g = 0; g < kNumGroups; ++g)
    if (key == kGroupNames[g]) return g;
  return -1;
}

// Reads "key=RRGGBB" items split by semicolons. A bad item is skipped and the rest still count:
// "accent=FF8A3D;foo=123456;text=xyz" gives the accent alone. Order and repeated keys are kept as
// written.
Spec parse(const std::string& text) {
  Spec out;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ';')) {
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = Trim(item.substr(0, eq));
    IColor c;
    if (groupIndex(key) < 0 || !ParseHex(Trim(item.substr(eq + 1)), c)) continue;
    out.emplace_back(key, c);
  }
  return out;
}

std::string format(const Spec& spec) {
  std::string out;
  char hex[8];
  for (const auto& [key, c] : spec) {
    // Leading zeros are needed because ParseHex takes exactly six digits: 255 is written as
    // 0000FF. With the closing zero that fills seven of the eight bytes. Alpha is not stored.
    std::snprintf(hex, sizeof hex, "%06X", c.RGB());
    out += (out.empty() ? "" : ";") + key + "=" + hex;
  }
  return out;
}

// Resets the group table only. Palette colours that a skin has already changed stay so until
// applyTheme writes them again.
void clear() {
  ++vxtheme::paletteSerial_;
  activeXf_.assign(kNumGroups, ActiveXf());
}

// Recolours c in one of two ways, both of which take the reference colour to the target. Surfaces
// scale the target by brightness: if c is twice as bright as the reference, a target of (20, 40,
// 80) gives (40, 80, 160). Other groups are shifted per channel by target minus reference: 100
// with target 200 and reference 150 gives 150. Alpha comes from c.
IColor xform(const ActiveXf& xf, const IColor& c) {
  if (!xf.on) return c;
  if (xf.luma) {
    // At least 1, because a reference can be pure black, as the well of the Black theme is, and
    // would divide by zero.
    const double ref = std::max(1.0, Luma(xf.reference));
    // Kept within bounds so near-black shading keeps a trace of the target
    // and bright highlights do not wash out to white.
    constexpr double kMinScale = 0.15, kMaxScale = 2.5;
    const double k = std::clamp(Luma(c) / ref, kMinScale, kMaxScale);
    auto ch = [k](int t) { return std::clamp(static_cast<int>(std::lround(t * k)), 0, 255); };
    return IColor(c.A, ch(xf.target.R), ch(xf.target.G), ch(xf.target.B));
  }
  auto ch = [](int v, int t, int r) { return std::clamp(v + t - r, 0, 255); };
  return IColor(c.A, ch(c.R, xf.target.R, xf.reference.R), ch(c.G, xf.target.G, xf.reference.G),
                ch(c.B, xf.target.B, xf.reference.B));
}

// The size test covers a table that clear has not filled yet as well as a bad group number, for
// which groupIndex gives -1.
IColor through(int g, const IColor& c) {
  if (g < 0 || g >= static_cast<int>(activeXf_.size()) || !activeXf_[static_cast<std::size_t>(g)].on) return c;
  return xform(activeXf_[static_cast<std::size_t>(g)], c);
}

// The pointer leads into activeXf_, so it must not be kept past the next clear or apply. Null
// means the group has no skin colour.
const IColor* skinColor(int g) {
  if (g < 0 || g >= static_cast<int>(activeXf_.size()) || !activeXf_[static_cast<std::size_t>(g)].on) return nullptr;
  return &activeXf_[static_cast<std::size_t>(g)].target;
}

// A null key matches no group, so the colour comes back unchanged.
IColor through(const char* key, const IColor& c) { return through(groupIndex(key ? key : ""), c); }

// Starts from an empty group table, then enters each item of the skin. The palettes must hold
// fresh theme colours at this point, since they are transformed in place.
void apply(const Spec& spec) {
  ++vxtheme::paletteSerial_;
  clear();
  const int theme = VXD::blackNeutral ? vxtheme::kThemeBlack : CurrentTheme_;
  for (const auto& [key, target] : spec) {
    const int g = groupIndex(key);
    if (g < 0) continue;
    const vxtheme::ERole r = RoleOf(g);
    ActiveXf& xf = activeXf_[static_cast<std::size_t>(g)];
    // The reference is the theme's plain role colour, without the tint, even when the palette
    // colours below have been tinted already.
    xf = ActiveXf{true, target, vxtheme::role(theme, r), LumaGroup(g)};
    // The palette colours of the group's role follow the skin.
    for (const RoleNames& rn : roleNames()) {
      // Several groups share a role: knobRing and knobBody use the raised role like the button
      // group, and many use the accent. Only the seven groups listed here, each with a role of its
      // own, may rewrite palette colours; otherwise a knobRing colour would repaint the raised
      // panels too. The others take effect through the lookups above.
      if (rn.role != r || (g != 0 && g != 1 && g != 2 && g != 5 && g != 6 && g != 9 && g != kGroupButton)) continue;
      for (IColor* c : rn.style) *c = xform(xf, *c);
      for (IColor* c : rn.design) *c = xform(xf, *c);
    }
  }
}

// Kept in the same text form that parse reads, so the keys must be spelled as in kGroupNames or
// the colour is dropped.
const std::vector<FactorySkin>& factorySkins() {
  static const std::vector<FactorySkin> skins = {
      {"Ice", "background=0B1220;panel=131C2B;frame=3A5A7A;accent=8FD8FF;text=E6F4FF"},
      {"Ember", "background=160D08;panel=22140C;frame=5A3420;accent=FF8A3D;text=FFE9D6"},
      {"Moss", "background=0C120A;panel=152012;frame=3B5A2E;accent=9AD860;text=E8F5DC"},
      {"Slate", "background=15171B;panel=1F2228;frame=4A505C;accent=A0B4D0;text=E4E8EE"},
      {"Neon", "background=07060D;panel=100C1C;frame=3A2A6A;accent=39FF88;highlight=FF3DF0;text=F0F0FF"},
      {"Sand", "background=1A1610;panel=262016;frame=5C5038;accent=E8C48A;text=F5EEDF"},
      {"Rose", "background=160C10;panel=22121A;frame=5A2E40;accent=FF8FB8;text=FBE8EF"},
      {"Mono", "background=0A0A0A;panel=161616;frame=444444;accent=FFFFFF;knobRing=BBBBBB;text=EEEEEE"},
  };
  return skins;
}

// Writes the header line, the name, then one key=RRGGBB line per colour, which is the form
// parseFile expects.
std::string fileText(const std::string& name, const Spec& spec) {
  std::string out = std::string(kFileHeader) + "\nname=" + name + "\n";
  char hex[8];
  for (const auto& [key, c] : spec) {
    std::snprintf(hex, sizeof hex, "%06X", c.RGB());
    out += key + "=" + hex + "\n";
  }
  return out;
}

bool parseFile(const std::string& text, std::string& name, Spec& spec) {
  std::stringstream ss(text);
  std::string line;
  if (!std::getline(ss, line) || Trim(line) != kFileHeader) return false;
  std::string n;
  std::string items;
  while (std::getline(ss, line)) {
    line = Trim(line);
    // The first name that is not empty wins. A later name line falls through to the items, where
    // parse skips it because "name" is not a group.
    if (line.rfind("name=", 0) == 0 && n.empty()) {
      n = line.substr(5);
      continue;
    }
    // Joining the lines with semicolons lets parse read a file just as it reads a skin setting.
    items += line + ";";
  }
  // The outputs are written only after the header has matched, so a refused file leaves the
  // caller's name and colours as they were.
  name = n;
  spec = parse(items);
  return true;
}

bool saveFile(const std::string& path, const std::string& name, const Spec& spec, std::string& error) {
  return iplug::SaveFileAtomically(path, fileText(name, spec), error);
}

bool loadFile(const std::string& path, std::string& name, Spec& spec, std::string& error) {
  constexpr std::size_t kMaxSkinFile = 1 << 16;
  std::string text;
  const iplug::ReadStatus status = iplug::ReadWholeFile(path, kMaxSkinFile, text);
  if (status == iplug::ReadStatus::kTooLarge) {
    error = "not a skin file (too large): " + path;
    return false;
  }
  // An empty file passes this test but has no header, so it is reported below as not a skin file.
  if (status != iplug::ReadStatus::kOk && status != iplug::ReadStatus::kEmpty) {
    error = "cannot open " + path + ": " + iplug::ReadStatusReason(status);
    return false;
  }
  if (!parseFile(text, name, spec)) {
    error = "not a skin file: " + path;
    return false;
  }
  return true;
}

void setTheme_(int theme) { CurrentTheme_ = theme; }

} // namespace vxskin

// The order matters. Both applyTheme calls lay down fresh colours, which keeps tint and skin from
// piling up over repeated calls. The tint comes before the skin because it keeps only brightness
// and would wipe out the skin's hues. setTheme_ precedes apply so that the references come from
// the new theme.
void vxtheme::applyAll(int theme, int customBg, const std::string& skinSpec) {
  VXStyle::applyTheme(theme);
  VXD::applyTheme(theme);
  vxtint::setup(customBg);
  vxtint::applyToPalettes();
  vxskin::setTheme_(theme);
  vxskin::apply(vxskin::parse(skinSpec));
}
