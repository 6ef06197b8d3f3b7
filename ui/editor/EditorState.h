#pragma once
// What the editor layer keeps per instrument across editor rebuilds: the
// theme key and skin text the editor was built with, the theme watch, the
// skin-editor wish, the computer-keyboard switch with its held keys.
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

class Corvalith;

namespace iplug::igraphics {
class IContainerBase;
class IControl;
class IGraphics;
struct IKeyPress;
} // namespace iplug::igraphics

namespace vxui {

struct EditorState {
  int editorThemeKey = -1;
  std::string editorSkinText;
  int themeWatchTick = 0;
  bool skinEditorWanted = false;
  bool skinEditorSync = false;
  // Computer keyboard (switched on the instrument): octave of its lowest C (C4 = 4), and the note each letter holds (-1 none).
  int qwertyOctave = 4;
  std::array<int, 128> heldByKey{};
  bool tooltipsShown = true;
  // The on-screen keyboard plays notes (off: it only shows them).
  bool keysPlayable = true;
  // The scope ring position last sent to the header scope.
  // Idle ticks counted for the status line and dimming read-outs, and the
  // oscillators' sample publication counts the oscillator tabs last followed.
  int readoutTick = 0;
  std::array<int, 3> oscContentSeen{};
  std::uint64_t scopeSentPos = 0;
  // The audio-input mode the VOICE page was last laid out for.
  static constexpr int kUnknownInputMode = -1000;
  int voiceInputMode = kUnknownInputMode;
  std::uint32_t audioInEditsSeen = 0;
  std::uint32_t audioInRestoresSeen = 0;
  // The values the VOICE page's rules read, as last applied, and the
  // parameter change count they were read at (they are parameters only).
  std::uint64_t voiceRuleKey = 0;
  std::uint64_t voiceRuleChanges = 0;
  bool voiceRuleRead = false;
  // What the passes that read only parameter values, bindings, the tempo and the rate
  // were last applied at: while all stand, a quiet tick skips them.
  std::uint64_t paramPassChanges = 0;
  std::uint64_t paramPassControls = 0;
  std::uint64_t paramPassBindings = 0;
  double paramPassTempo = 0.0;
  double paramPassRate = 0.0;
  bool paramPassRead = false;
  // What the audio-input dimming was last applied at.
  std::uint64_t audioInDimChanges = 0;
  std::uint64_t audioInDimControls = 0;
  std::uint32_t audioInDimRoutes = 0;
  bool audioInDimShown = false;
  bool audioInDimRead = false;
  // The VOICE page, found again when the control list changes.
  const iplug::igraphics::IContainerBase* voicePage = nullptr;
  std::uint64_t voicePageControls = 0;
  // What the FX page's card layout was last made for (routes and effect order).
  std::uint64_t fxLayoutKey = 0;
  bool initialised = false;
  // The parameter tips the editor gave, by control: the parameter each was
  // made for and its text, so that a control bound to another parameter
  // since gets that one's tip, and a tip its builder wrote stays.
  struct ParamTip {
    int param = -1;
    std::string text;
  };
  std::unordered_map<const iplug::igraphics::IControl*, ParamTip> paramTips;
  // The instrument's text-focus flag as the last idle tick saw it.
  bool textFocusSeen = false;
};

EditorState& stateFor(const Corvalith& plug);
// Forgets an instrument's state (it went away).
void forgetState(const Corvalith& plug);

// The theme key of the saved preferences: (theme & 7) + 8 x custom background + 8.
int currentThemeKey();

// Builds the whole editor into an empty graphics context.
void buildEditor(Corvalith& plug, iplug::igraphics::IGraphics& g);
// Runs once per idle tick while an editor is open: the theme and skin watch
// with its rebuild.
void editorIdle(Corvalith& plug, iplug::igraphics::IGraphics& g);
// Removes every control and builds again, keeping the selected page and an
// open preferences overlay.
void rebuildEditor(Corvalith& plug, iplug::igraphics::IGraphics& g);
// Switches to the Simple view (true) or back to the pages; store saves the preference.
void vxApplySimpleMode_(iplug::igraphics::IGraphics& g, bool simple, bool store);
// Turns the computer-keyboard note input on or off; off releases every held key.
void setQwertyOn(Corvalith& plug, bool on);
// The editor's key handler: computer-keyboard notes while that input is on,
// then Ctrl+Z undo, Ctrl+Shift+Z and Ctrl+Y redo; true when the key was taken.
bool handleKey(Corvalith& plug, iplug::igraphics::IGraphics& g, const iplug::igraphics::IKeyPress& key, bool isUp);
// The editor closes: its page is remembered and the footer lets go of its notes.
void editorClosed(Corvalith& plug, iplug::igraphics::IGraphics& g);
// Attaches the skin editor (tag 167) unless it is there.
void attachSkinEditor(Corvalith& plug, iplug::igraphics::IGraphics& g);
// One step back (-1) or forward (+1) in the undo history.
void undoStep(Corvalith& plug, int direction);
// Every parameter-bound control without a tooltip gets its parameter's tip and range.
void attachParamTooltips(Corvalith& plug, iplug::igraphics::IGraphics& g);
// The same for one control: its parameter's tip when it has none, or when the
// tip the editor gave it was made for another parameter.
void refreshParamTooltip(Corvalith& plug, iplug::igraphics::IControl& c);
// Note-offs for everything the footer holds and a dragged pitch wheel recentred.
void releaseFooter(iplug::igraphics::IGraphics& g);

} // namespace vxui
