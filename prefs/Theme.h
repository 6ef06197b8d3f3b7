#pragma once
// The editor's palettes: seven themes of fourteen base roles each, the
// colour names the widgets read at draw time (VXStyle, VXD), the tint of a
// custom background (vxtint) and skins (vxskin): recolouring by group,
// their ".vxskin" files and the eight built-in skins.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "framework/graphics/IGraphicsStructs.h"

namespace vxtheme {

using iplug::igraphics::IColor;

// The fourteen base roles of a theme (0xRRGGBB).
enum ERole { kBg, kPanel, kRaised, kWell, kBorder, kTextHi, kTextMid, kTextLow, kTextMute, kAccent, kAccent2, kWarm,
             kGreen, kMagenta, kNumRoles };
inline constexpr int kNumThemes = 7;
// "Dark", "Midnight", "Solar", "Emerald", "Black", "Crimson", "Violet".
const char* themeName(int theme);
// Base role colour of a theme (theme clamped to 0..6).
IColor role(int theme, ERole r);
// a + t (b - a), channel by channel, opaque.
IColor mix(const IColor& a, const IColor& b, float t);
// The black theme keeps its surfaces neutral grey.
inline constexpr int kThemeBlack = 4;

// Applies theme, tint and skin to every palette (the editor build's first steps).
void applyAll(int theme, int customBg, const std::string& skinSpec);

// Grows with every change of the palettes, the tint or the skin, so that a
// kept picture of a control knows its colours are stale.
inline std::uint64_t paletteSerial_ = 0;

} // namespace vxtheme

struct VXStyle {
  static inline vxtheme::IColor cBG;
  static inline vxtheme::IColor cTabPage;
  static inline vxtheme::IColor glFxRackBg;
  static inline vxtheme::IColor cPanel;
  static inline vxtheme::IColor cTabFill;
  static inline vxtheme::IColor cBrowseSide;
  static inline vxtheme::IColor cPanelGradBot;
  static inline vxtheme::IColor glBtnFillHi;
  static inline vxtheme::IColor glDispBgHi2;
  static inline vxtheme::IColor glKnobBodyLo;
  static inline vxtheme::IColor cPanelGradTop;
  static inline vxtheme::IColor glPanelHi;
  static inline vxtheme::IColor cBrowseTitle;
  static inline vxtheme::IColor cTabHover;
  static inline vxtheme::IColor glBtnHoverHi;
  static inline vxtheme::IColor glDispBgHi;
  static inline vxtheme::IColor glEnvShaderBgHi;
  static inline vxtheme::IColor glArpPatBox;
  static inline vxtheme::IColor glArpSongBox;
  static inline vxtheme::IColor glKnobBgMid;
  static inline vxtheme::IColor glPanelLo;
  static inline vxtheme::IColor cBrowseCell;
  static inline vxtheme::IColor glRailBg;
  static inline vxtheme::IColor glDispBgLo;
  static inline vxtheme::IColor glDispBgLo2;
  static inline vxtheme::IColor glEnvShaderBgLo;
  static inline vxtheme::IColor glKnobBgLo;
  static inline vxtheme::IColor cPanelBord;
  static inline vxtheme::IColor glPanelBord;
  static inline vxtheme::IColor cTabFrame;
  static inline vxtheme::IColor glBtnBord;
  static inline vxtheme::IColor cWhite;
  static inline vxtheme::IColor cPointer;
  static inline vxtheme::IColor glBtnLblOn;
  static inline vxtheme::IColor glChipOnText;
  static inline vxtheme::IColor glEnvHandle;
  static inline vxtheme::IColor glFaderCap;
  static inline vxtheme::IColor glEnvLabel;
  static inline vxtheme::IColor cDim;
  static inline vxtheme::IColor glBtnLblOff;
  static inline vxtheme::IColor glEnvTimeLbl;
  static inline vxtheme::IColor glAdvDisabled;
  static inline vxtheme::IColor glArpMute;
  static inline vxtheme::IColor kAccent;
  static inline vxtheme::IColor glPillOn;
  static inline vxtheme::IColor glKnobArc;
  static inline vxtheme::IColor cArc;
  static inline vxtheme::IColor cTabSel;
  static inline vxtheme::IColor cTabGlow;
  static inline vxtheme::IColor glEnvAccent;
  static inline vxtheme::IColor glVizWave;
  static inline vxtheme::IColor glBtnGlow;
  static inline vxtheme::IColor glBtnBordSel;
  static inline vxtheme::IColor glChipOnBord;
  static inline vxtheme::IColor glArpPitch;
  static inline vxtheme::IColor cBlue;
  static inline vxtheme::IColor glOscWave1;
  static inline vxtheme::IColor glArpTie;
  static inline vxtheme::IColor cGold;
  static inline vxtheme::IColor kAmber;
  static inline vxtheme::IColor glEnvHandleDrag;
  static inline vxtheme::IColor glChipDrag;
  static inline vxtheme::IColor glArpPlaying;
  static inline vxtheme::IColor glArpRatchet;
  static inline vxtheme::IColor cGreen;
  static inline vxtheme::IColor glAdvEnabled;
  static inline vxtheme::IColor glArpGate;
  static inline vxtheme::IColor cMagenta;
  static inline vxtheme::IColor glArpChord;
  static inline vxtheme::IColor glVizBord;
  static inline vxtheme::IColor glFxGrid;
  static inline vxtheme::IColor glVizGrid;
  static inline vxtheme::IColor glPillOnBord;
  static inline vxtheme::IColor glEnvCurve;
  static inline vxtheme::IColor glEnvGlow;
  static inline vxtheme::IColor glVizWaveGlow;
  static inline vxtheme::IColor cHover;
  static inline vxtheme::IColor cBtnSel;
  static inline vxtheme::IColor glBtnSelHi;
  static inline vxtheme::IColor glChipOnFill;
  static inline vxtheme::IColor glOscWave2;
  static inline vxtheme::IColor glOscWave3;
  static inline vxtheme::IColor glArpMod;
  static inline vxtheme::IColor glArpAccent;
  static inline vxtheme::IColor glArpDelay;
  static inline vxtheme::IColor glKnobBgHi;
  static inline vxtheme::IColor glKnobBodyHi;
  static inline vxtheme::IColor glKnobBodyMid;
  static inline vxtheme::IColor glScrollTrack;
  static inline vxtheme::IColor glScrollBord;
  static inline vxtheme::IColor glScrollIdle;
  static inline vxtheme::IColor glScrollDrag;
  static inline vxtheme::IColor glScrollTopI;
  static inline vxtheme::IColor glScrollTopD;
  static inline vxtheme::IColor glScrollBotI;
  static inline vxtheme::IColor glScrollBotD;
  // Loads the theme's colours into this palette.
  static void applyTheme(int theme);
};

struct VXD {
  static inline vxtheme::IColor bgDeep;
  static inline vxtheme::IColor bgPanel;
  static inline vxtheme::IColor bgRaised;
  static inline vxtheme::IColor dropFill;
  static inline vxtheme::IColor chipBg;
  static inline vxtheme::IColor graphBgTop;
  static inline vxtheme::IColor bgWell;
  static inline vxtheme::IColor graphBgBot;
  static inline vxtheme::IColor borderSoft;
  static inline vxtheme::IColor dropEdge;
  static inline vxtheme::IColor chipBord;
  static inline vxtheme::IColor textHi;
  static inline vxtheme::IColor textMid;
  static inline vxtheme::IColor dropChev;
  static inline vxtheme::IColor textLow;
  static inline vxtheme::IColor textMute;
  static inline vxtheme::IColor accentMain;
  static inline vxtheme::IColor borderHi;
  static inline vxtheme::IColor modalVeil;
  static inline vxtheme::IColor dropRowHi;
  static inline vxtheme::IColor dropFillHi;
  // Set by the "Black" theme: surfaces use equal-luma greys.
  static inline bool blackNeutral = false;
  static void applyTheme(int theme);
  // A surface colour: tinted while a custom background is set, an equal-luma
  // grey in the black theme, else unchanged.
  static vxtheme::IColor surf(const vxtheme::IColor& c);
};

namespace vxtint {

struct State {
  int color = -1; // 0xRRGGBB, -1 none
  float level = 1.0f;
  float gainR = 1.0f, gainG = 1.0f, gainB = 1.0f;
  bool lumaCap = false;
};
inline State st;
inline constexpr float kLumaCap = 235.0f;
// Sets the state from a custom background (-1 or out of range: none).
void setup(int customBg);
// Tints the channels in place; nothing while the colour is -1.
void map(int& r, int& g, int& b);
vxtheme::IColor map(const vxtheme::IColor& c);
// Tints the 33 style colours and, with a custom background, the 15 design ones.
void applyToPalettes();

} // namespace vxtint

namespace vxskin {

using vxtheme::IColor;

inline constexpr int kNumGroups = 36;
inline constexpr int kGroupBackground = 0;
inline constexpr int kGroupPanel = 1;
inline constexpr int kGroupFrame = 2;
inline constexpr int kGroupText = 5;
inline constexpr int kGroupAccent = 6;
inline constexpr int kGroupDisplay = 9;
inline constexpr int kGroupButton = 11;
const char* groupName(int g);
// The group of a key, -1 when the key names none.
int groupIndex(const std::string& key);

struct ActiveXf {
  bool on = false;
  IColor target;
  IColor reference;
  // Surfaces keep their shading: scaled by luma. Others move by an offset.
  bool luma = false;
};
inline std::vector<ActiveXf> activeXf_;

// Group key to colour, in the order of the text; unknown keys and bad colours skipped.
using Spec = std::vector<std::pair<std::string, IColor>>;
Spec parse(const std::string& text);
std::string format(const Spec& spec);
// Records the active transform of every listed group (references from the
// current theme) and recolours the palette colours of those groups.
void apply(const Spec& spec);
void clear();
IColor xform(const ActiveXf& xf, const IColor& c);
// The colour through group g when that group's transform is on, else unchanged.
IColor through(int g, const IColor& c);
IColor through(const char* key, const IColor& c);
// The colour the active skin gives group g itself; null when the skin leaves the group alone.
const IColor* skinColor(int g);
inline IColor litText(const IColor& c) { return through(kGroupText, c); }
inline IColor litPanel(const IColor& c) { return through(kGroupPanel, c); }
inline IColor litDisplay(const IColor& c) { return through(kGroupDisplay, c); }

struct FactorySkin {
  const char* name;
  const char* spec;
};
// The eight built-in skins, in menu order.
const std::vector<FactorySkin>& factorySkins();

// ".vxskin" files: "vxskin 1", then "name=...", then one "group=RRGGBB" per line.
inline constexpr const char* kFileHeader = "vxskin 1";
inline constexpr const char* kFileExtension = "vxskin";
std::string fileText(const std::string& name, const Spec& spec);
// False (name and spec untouched) when the text is not a skin file.
bool parseFile(const std::string& text, std::string& name, Spec& spec);
bool saveFile(const std::string& path, const std::string& name, const Spec& spec, std::string& error);
bool loadFile(const std::string& path, std::string& name, Spec& spec, std::string& error);
// The theme the skin references come from (set by vxtheme::applyAll).
void setTheme_(int theme);

} // namespace vxskin
