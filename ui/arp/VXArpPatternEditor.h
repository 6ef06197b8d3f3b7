#pragma once
// The step-pattern editor of the two arpeggiators: a header band with the
// lane tabs, the top bar (length, pages), the note grid (steps across,
// degrees up), the lane area that shows one per-step lane, and the PATTERN
// and SONG strips of the bank. It always edits the selected pattern of the
// arpeggiator the FX page's engine tab chose, writing the lanes in place
// (one store each, as the audio thread reads them) and recording one undo
// step per edit that changed something.
#include <cstdint>
#include <string>

#include "framework/graphics/ICachedImage.h"
#include "framework/graphics/IGraphicsStructs.h"

#include "app/ArpPatterns.h"
#include "framework/graphics/IControl.h"
#include "framework/graphics/IPopupMenu.h"

class Corvalith;

class VXArpPatternEditor : public iplug::igraphics::IControl {
public:
  using Lanes = vxapp::ArpPatterns::Lanes;
  static constexpr int kCap = 128;
  static constexpr int kPageSteps = 32;
  static constexpr int kTabs = 11;
  enum Lane : int { kVel = 0, kPitch, kGate, kChance, kMute, kRatchet, kTie, kChord, kMod, kAccent, kDelay };
  static constexpr int kOrder[kTabs] = {kVel, kMute, kAccent, kRatchet, kTie, kGate, kDelay, kPitch, kChord, kChance, kMod};
  static constexpr int kW[kTabs] = {23, 33, 29, 42, 31, 46, 20, 37, 27, 41, 35};
  static const char* const kNames[kTabs];
  static const char* const kChordNames[20];
  static constexpr int kDlyMax = 50;
  static const int kFollowMidi[2];
  // The colour of a lane tab.
  static iplug::igraphics::IColor laneColor(int id);

  struct View {
    int first = 0, count = 1, page = 0, pages = 1;
  };

  explicit VXArpPatternEditor(const iplug::igraphics::IRECT& r);

  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;

  // The FX page's settings: the edited arpeggiator (the play marker is drawn
  // afresh) and the header band's height and lane-tab offset.
  void setArp(int arp);
  int arp() const { return arp_; }
  void setStrip(float headerH, float tabsX);

  // Geometry (the control's rectangle L, T, R, B).
  View view_(int length) const;
  int stepAt(float x, int length) const;
  int degAt(float y) const;
  iplug::igraphics::IRECT gridRect() const;
  iplug::igraphics::IRECT laneRect() const;
  iplug::igraphics::IRECT laneSelRect_(int id) const;
  iplug::igraphics::IRECT lenRect_(int which) const;
  iplug::igraphics::IRECT pageRect_(int n) const;
  iplug::igraphics::IRECT bankBox(int p) const;
  iplug::igraphics::IRECT songBox(int s) const;
  // The PATTERN and SONG strips as a press finds them.
  iplug::igraphics::IRECT bankRowRect_() const;
  iplug::igraphics::IRECT songRowRect_() const;
  int laneAt_(float x, float y) const;
  int bankBoxAt_(float x, float y) const;
  int bankBoxAtX_(float x) const;
  int songBoxAt_(float x, float y) const;
  float topY() const { return mRECT.T + (headerH_ > 0 ? headerH_ : 0.0f); }
  float patternBottom() const { return mRECT.B - 55; }
  float laneHeight() const { return 0.24f * (patternBottom() - (topY() + 3)); }

  // The lane values as the tabs show and store them.
  float laneGet_(const Lanes& l, int tab, int step) const;
  void laneSet_(const Lanes& l, int tab, int step, float v) const;
  bool fixed_() const;
  void setLen_(int length, bool undo);
  static std::uint32_t patternHash_(const Lanes& l);
  // A pattern's played content: its length and the lanes of its used steps,
  // the MOD lanes left out.
  static std::uint32_t patHash_(const Lanes& l);
  std::uint32_t bankHash_();

  // Bank and songs.
  void bankClick_(int p, bool ctrl, bool undo);
  void songClick_(int s);
  void movePattern_(int from, int to);
  // Writes a lane shape (a step-menu code) into the selected lane.
  void applyShape_(int code);
  // The step menu for a step (-1: past the length), as a right press opens it.
  void openStepMenuFor_(int step) {
    menuStep_ = step;
    buildMenu_();
  }

  // Header tools: generator, SHIFT, level ramps, MOD chips and dot.
  iplug::igraphics::IRECT genKeyRect_() const;
  iplug::igraphics::IRECT genScaleRect_() const;
  iplug::igraphics::IRECT genButtonRect_() const;
  // 0 the whole strip, 1 minus, 2 value box, 3 plus, 4 label.
  iplug::igraphics::IRECT shiftRect_(int which) const;
  int levLane_() const;
  iplug::igraphics::IRECT levHandle_(int pair, int side, const float* values) const;
  iplug::igraphics::IRECT modDotR_() const;
  iplug::igraphics::IRECT modChipRect_(int chip) const;
  iplug::igraphics::IRECT modSelRect_() const;
  int modChipAt_(float x, float y) const;
  int modRoutes_(int* firstDest);
  void genRun_(bool song);
  void setGenKey(int key) { genKey_[arp_] = key < 0 ? 0 : (key > 11 ? 11 : key); }
  void setGenScale(int scale) { genScale_[arp_] = scale < 0 ? 0 : (scale > 17 ? 17 : scale); }
  // The script runner's one-line report of what the editor shows.
  std::string DevReport() const;

  // State the FX page and tests look at.
  int lane() const { return lane_; }
  int page(int arp) const { return page_[arp & 1]; }
  int menuStep() const { return menuStep_; }
  iplug::igraphics::IPopupMenu& menu() { return menu_; }

private:
  Corvalith* plug_() const;
  Lanes edited_();
  // Held around every write to the pattern memory (see ArpPatterns).
  [[nodiscard]] vxnode::ArpGateLock editing_();
  int length_();
  void pushUndo_();
  void redraw_() { SetDirty(false); }

  // Painting.
  void paint_(float x, float y, bool press);
  void gridPress_(float x, float y);
  void gridDragPaint_(float x, float y);
  bool allBegin_(float x, float y, int n);
  void allDrag_(float y, int n);
  bool allChanged_();
  void endPaint_();

  // Menus.
  void buildMenu_();
  void buildBankMenu_(int p);
  void buildSongMenu_(int s);
  void stepMenuPick_(const std::string& text, int tag);
  void addShapeMenu_(iplug::igraphics::IPopupMenu& into);
  void bakeTranspose_(int pattern, int semitones);
  void patFile_(int pattern, bool load);
  void bankMenuPick_(const std::string& text);
  void songMenuPick_(const std::string& text);
  void openMenu_(float x, float y);
  int genMode_() const;
  bool genHit_(float x, float y, const iplug::igraphics::IMouseMod& mod);
  void drawGen_(iplug::igraphics::IGraphics& g);
  bool setShift_(int value);
  int shift_() const;
  bool shiftHit_(float x, float y, const iplug::igraphics::IMouseMod& mod);
  void drawShift_(iplug::igraphics::IGraphics& g);
  void levValues_(int row, float (&v)[4]) const;
  float levY_(float v) const;
  bool levDown_(float x, float y, const iplug::igraphics::IMouseMod& mod);
  void levDrag_(float y);
  void levReset_(int row);
  void drawLev_(iplug::igraphics::IGraphics& g);
  int modSource_() const;
  void openModMenu_(int step, float x, float y);
  void modMenuPick_(int tag, const std::string& text);
  void drawModSel_(iplug::igraphics::IGraphics& g);
  iplug::igraphics::IControl* controlUnder_(float x, float y, bool needParam);
  void modDragBegin_(float x, float y);
  void modDragMove_(float x, float y);
  void modDragEnd_(float x, float y);
  void addLearn_(int target);
  bool learnPick_(const std::string& text);

  // Drawing pieces.
  void drawNotes_(iplug::igraphics::IGraphics& g, const Lanes& l, const View& v, int n, int rows);
  void drawLane_(iplug::igraphics::IGraphics& g, const Lanes& l, const View& v, int n);
  void drawLenBar_(iplug::igraphics::IGraphics& g, int n);
  void drawPages_(iplug::igraphics::IGraphics& g, const View& v, int m);
  void drawLaneSel_(iplug::igraphics::IGraphics& g);
  void drawBank_(iplug::igraphics::IGraphics& g);
  void drawSongs_(iplug::igraphics::IGraphics& g);
  void drawSongStrip_(iplug::igraphics::IGraphics& g, int selSong, bool playing, int count, int at);

  int arp_ = 0;
  int page_[2] = {0, 0};
  float headerH_ = 0.0f;
  float tabsX_ = 0.0f;
  int lane_ = kVel;
  int modLane_ = 0;
  iplug::igraphics::IPopupMenu menu_;
  int menuStep_ = 0;
  int playStepShown_ = -1;
  std::uint32_t hash_ = 0xFFFFFFFFu;
  // The pattern drawn: a copy, since the audio thread may be recording into
  // the pattern itself.
  vxapp::ArpPatterns::Snap shown_{};
  int seenPlayPat_[2] = {-2, -2};
  bool lenDrag_ = false;
  float lenDragY_ = 0.0f;
  int lenDragFrom_ = 16;
  bool gridDrag_ = false, gridPaintOn_ = false;
  int paintTab_ = -1; // the lane tab a lane paint writes, -1 none
  bool tabPaintVal_ = false;
  int chordHot_ = -1, modHot_ = -1;
  bool allActive_ = false;
  int allLane_ = 0;
  float allY_ = 0.0f;
  float allSnap_[kCap] = {};
  // Whether the running gesture has changed a value yet.
  bool gestureChanged_ = false;
  bool bankMenuOpen_ = false, songMenuOpen_ = false, stepMenuOpen_ = false;
  int bankMenuPat_ = 0, songMenuSong_ = 0;
  int patDragFrom_ = -1, patDragTo_ = -1;
  float patDragX_ = 0.0f;
  std::uint32_t modSig_ = 0;
  int menuKind_ = 0;
  int genKey_[2] = {0, 0};
  int genScale_[2] = {8, 8};
  bool shiftDrag_ = false;
  float shiftDragY_ = 0.0f;
  int shiftDragFrom_ = 0;
  int levDragPair_ = -1, levDragMode_ = 2;
  float levDragY_ = 0.0f;
  float levDragFrom_[2] = {0.0f, 0.0f};
  int levMenuRow_ = -1;
  int modMenuStep_ = -1;
  bool modMenuOpen_ = false;
  bool modDrag_ = false;
  iplug::igraphics::IControl* modHover_ = nullptr;
  int learnKey_ = -1;
  // What the report counts, and the box fills last drawn.
  int genRuns_ = 0, bakes_ = 0, moves_ = 0, follows_ = 0;
  iplug::igraphics::IColor bankFill_[16] = {};
  iplug::igraphics::IColor songFill_[8] = {};
  // The parts that change rarely (the grid with its notes and lane, the top
  // bar, the header tools, the PATTERN and SONG strips) are kept as pictures:
  // a redraw for the moving play marker only copies them.
  struct Pictures {
    iplug::igraphics::ICachedImage body, lenBar, pages, laneSel, gen, shift, lev, modSel, bank, songs;
  } pics_;
};
