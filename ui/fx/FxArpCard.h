#pragma once
// The ARPEGGIATOR section of the FX page: its controls for both
// arpeggiators, the engine tab that shows one arpeggiator's set in the
// shared places, the chord and note-source drop-downs, the pattern file
// buttons, chord capture and the section's layout.
#include <array>
#include <vector>

#include "framework/graphics/IControls.h"

class Corvalith;
class VXDropdownPilot;
class VXGLKnob3DShader;
class VXFXRack;

namespace vxfx {

struct Builder;

inline constexpr int kTagArpEditor = 82;
inline constexpr int kTagArpNoteSource = 83;
inline constexpr int kTagArpSave = 84;
inline constexpr int kTagArpLoad = 85;
inline constexpr int kTagArpRestart = 86;
inline constexpr int kTagArpTabs = 87;
inline constexpr int kTagArp2First = 88; // the ARP 2 twins of the per-arpeggiator rows 1..18: 88..105
inline constexpr int kTagArp2NoteSource = 104;
inline constexpr int kTagArp2Restart = 105;
inline constexpr int kTagArpRouting = 120;
inline constexpr int kTagArpUnrouted = 137;
inline constexpr int kTagArpStartDelay[2] = {158, 159};
inline constexpr int kTagArpOnPill[2] = {160, 161};
inline constexpr int kTagArpSpeed[2] = {194, 195};
inline constexpr int kTagArpCapture = 215;
inline constexpr int kTagArpMidiDrag = 216;
inline constexpr int kTagArpAccent[2] = {222, 223};
inline constexpr int kTagArpTransport = 224;
inline constexpr int kTagArpMidiOut = 225;
inline constexpr int kTagArpLatch[2] = {237, 238};
inline constexpr int kTagArpXMorph = 239;

// Parameters of the chord capture.
inline constexpr int kMyChordNote2 = 1420;
inline constexpr int kArpChordShape[2] = {1432, 1433};
inline constexpr int kArpChordLegacy[2] = {722, 1195};
inline constexpr int kArpEucSteps[2] = {224, 1190};
inline constexpr int kMyChordShape = 18;

// Where one control of the section goes: the ARP 1 control found by its
// parameter (param >= 0) or by tag, its ARP 2 twin by tag2 (-1 none).
struct ArpPlace {
  int param = -1;
  int tag = -1;
  int tag2 = -1;
  iplug::igraphics::IRECT rect;
};
// The pattern editor's top tool strip as the layout sets it.
inline constexpr float kArpEditorStripH = 24.0f;
inline constexpr float kArpEditorReserve = 86.0f;

// Every control's rectangle in a section rectangle (38 px header band and
// the body below it). The moved knobs stay inside the grid and clear of
// their neighbours, and the pattern editor starts below the header pills
// when the section is too narrow to keep them beside it.
std::vector<ArpPlace> arpSectionPlaces(const iplug::igraphics::IRECT& section);

// Builds the section's controls (after its card frame) in their fixed order.
void buildArpSection(Builder& b);

// The arpeggiator the section shows in an editor window (0 ARP 1, 1 ARP 2),
// created as 0 on first use; forgotten when the window closes.
int& arpEngineTab(const iplug::igraphics::IGraphics* g);
void forgetArpEngineTab(const iplug::igraphics::IGraphics* g);
// Shows the chosen arpeggiator's set in the shared places, parks the other
// and points the pattern editor and transport at it.
void applyArpEngineTab(iplug::igraphics::IContainerBase* rack);

// The three factories of the per-arpeggiator special controls.
VXGLKnob3DShader* vxMkArpRateKnob_(int rateParam);
VXDropdownPilot* vxMkArpChordDrop_(int shapeParam, int chordParam);
VXDropdownPilot* vxMkArpNoteSrcDrop_(int followParam, int fixedParam, int keyParam);

// The intervals (1..36 semitones above the lowest key, up to three) of a
// held-key set; false when none.
bool chordIntervals(const std::array<bool, 128>& keys, int (&intervals)[3]);
// Capture: the held chord (or the last one) becomes arpeggiator arp's "My
// Chord"; false, changing nothing, when there is no usable chord.
bool captureMyChord(Corvalith& plug, iplug::igraphics::IGraphics* g, int arp);

// The texts of the Euclid knobs under a Steps value.
int euclidPulsesShown(int pulses, int steps);
int euclidRotateShown(int rotate, int steps);

} // namespace vxfx
