#pragma once
// What the editor reaches of the instrument through its name alone: the
// instrument behind a control or a delegate, its narrow read-only views and
// the setters the pages call. An editor file includes this, and the views it
// reads, rather than app/Corvalith.h: it sees none of the instrument's parts,
// and a change inside the instrument does not recompile it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/ArpPatterns.h"
#include "app/ModView.h"
#include "app/OscContentView.h"
#include "app/PlayView.h"
#include "engine/mod/ExtraRoutes.h"
#include "engine/mod/LfoNodeStore.h"
#include "engine/mod/MpEnvStore.h"
#include "engine/mod/RemapCurves.h"

class Corvalith;

namespace iplug {
class IEditorDelegate;
class IParam;
namespace igraphics {
class IControl;
class IGEditorDelegate;
class IGraphics;
} // namespace igraphics
} // namespace iplug

namespace vxapp {

// The instrument whose editor a control belongs to (none outside an editor).
const Corvalith* instrumentFor(const iplug::igraphics::IControl* control);

} // namespace vxapp

namespace vxapp {
class KeyState;
class ParamRules;
class SamplerDesk;
class WtEditorPart;
struct EqAbMemory;
} // namespace vxapp
namespace vxmeta {
struct PresetMeta;
}
struct VXMeterFrame;
namespace vxstate {
class UndoRing;
}
namespace vxnode {
struct ModShapeTable;
struct StepSeq;
} // namespace vxnode

namespace vxface {

// Learned-action codes, the preset kinds and the product's name, as the
// instrument names them (Corvalith::kArpActionFirst and so on).
inline constexpr int kNumLearnCCs = 128;
inline constexpr int kArpActionFirst = 65536;
inline constexpr int kArpActionLast = 65663;
inline constexpr int kPresetKindNone = 0;
inline constexpr int kPresetKindFile = 1;
inline constexpr int kPresetKindInit = 3;
inline constexpr const char* kProductName = "Corvalith";

// The instrument behind a delegate, or null when the delegate is another.
Corvalith* instrument(iplug::IEditorDelegate* d);
const Corvalith* instrument(const iplug::IEditorDelegate* d);
// The instrument as the delegate its controls talk to.
iplug::IEditorDelegate& delegate(Corvalith& plug);
const iplug::IEditorDelegate& delegate(const Corvalith& plug);

vxapp::ModView modView(const Corvalith& plug);
vxapp::PlayView playView(const Corvalith& plug);
vxapp::OscContentView oscContent(const Corvalith& plug);
vxapp::ArpPatterns arpPatterns(Corvalith& plug);

void pushAuxUndo(Corvalith& plug, bool coalesce);
void setUndoSuppressed(Corvalith& plug, bool on);
bool undoSuppressed(const Corvalith& plug);
void requestEditorRefresh(Corvalith& plug);
std::string presetName(const Corvalith& plug);
std::string presetPath(const Corvalith& plug);
void clearClip(Corvalith& plug);
void markLearnChanged(Corvalith& plug, int cc);
void runArpAction(Corvalith& plug, int arp, int action);
void stopPresetPreview(Corvalith& plug);
int wavePreviewShape(const Corvalith& plug);
int statusBannerSerial(const Corvalith& plug);
// Grows each time the editor is told about "Waveform" (see EditRules).
std::uint64_t waveformNotices(const Corvalith& plug);
std::string statusBannerText(const Corvalith& plug, double nowMs);
// A line in the status banner for six seconds.
void postStatus(Corvalith& plug, const std::string& text);
// A message box with an OK button, through the instrument's desktop services.
void showMessage(Corvalith& plug, const std::string& text, const std::string& caption);
void setTextFocus(Corvalith& plug, bool on);
bool qwertyOn(const Corvalith& plug);

// Parameter idx of the instrument (null outside its range), and their count.
iplug::IParam* param(Corvalith& plug, int idx);
const iplug::IParam* param(const Corvalith& plug, int idx);
int paramCount(const Corvalith& plug);

// The reason exportPlayedMidi gives when no phrase has been played yet.
inline constexpr const char* kNothingPlayed = "nothing played yet";
bool exportPlayedMidi(Corvalith& plug, const std::string& path, int* outNotes = nullptr, double* outBpm = nullptr,
                      std::string* why = nullptr);
std::string midiExportDir(const Corvalith& plug);
bool copyOscillator(Corvalith& plug, int a, int b);
std::atomic<int>& loadersInFlight(Corvalith& plug);
void setCustomWave(Corvalith& plug, int slot, const float* samples, int length);
void setUnisonValue(Corvalith& plug, int o, int attribute, int slot, float value);
void setMpEnvShape(Corvalith& plug, int env, const vxnode::MpEnvStore::Shape& shape);
void setRemapNodes(Corvalith& plug, int curve, const vxnode::RemapNode* nodes, int count);
int extraModSlotCount(const Corvalith& plug);
vxnode::ExtraSlot extraModSlot(const Corvalith& plug, int index);
void setExtraModSlot(Corvalith& plug, int index, std::uint8_t source, std::uint16_t dest, float depth);
void setExtraModShaping(Corvalith& plug, int index, std::uint8_t polarity, float curve, std::uint8_t stereo);
vxnode::ModShapeTable& modShapes(Corvalith& plug);
vxapp::WtEditorPart& wtEditor(Corvalith& plug);
bool undoTo(Corvalith& plug, int position);
bool requestPresetLoad(Corvalith& plug, int kind, const char* path, const char* name);
int pendingPresetKind(const Corvalith& plug);
void requestPresetPreview(Corvalith& plug, int note, int holdMs);
std::vector<vxlfo::Node> lfoNodesSnapshot(const Corvalith& plug, int slot);
std::uint32_t lfoRestoreSerial(const Corvalith& plug);
float getWTSample(const Corvalith& plug, int slot, int frame, int i);
// The instrument's sampler desk (the SAMPLER page's edits and readings), the
// keys held, and the undo history.
vxapp::SamplerDesk& sampler(Corvalith& plug);
const vxapp::SamplerDesk& sampler(const Corvalith& plug);
const vxapp::KeyState& keys(const Corvalith& plug);
const vxstate::UndoRing& undoRing(const Corvalith& plug);

void setFxOrder(Corvalith& plug, const int* order, int count);
int displayFrameCount(const Corvalith& plug, int slot);
void fillFrameForDisplay(const Corvalith& plug, int osc, int waveParam, float position, float* out, int n);
bool fillOscSampleDisplay(const Corvalith& plug, int o, float* values, int n, float position);
bool wavePreviewStart(Corvalith& plug, int entry);
void wavePreviewStop(Corvalith& plug);
bool loadSvgAsWT(Corvalith& plug, int slot, const char* path);
std::vector<std::string> listSvgFolder(const char* folder);
bool svgFileToFrame(const char* path, float* out);
void setRenderWorkers(int count);
int renderWorkersWanted();
int autoRenderWorkers();
int addExtraModSlot(Corvalith& plug, std::uint8_t source, std::uint16_t dest, float depth);
void removeExtraModSlot(Corvalith& plug, int index);
int removeExtraModSlotsByDst(Corvalith& plug, std::uint16_t dest);
int removeExtraModSlotsBySrc(Corvalith& plug, std::uint8_t source);
void setExtraModBypass(Corvalith& plug, int index, std::uint8_t flag);
void setExtraModDepth(Corvalith& plug, int index, std::uint8_t source, float amount);
void setExtraModRemap(Corvalith& plug, int index, std::uint8_t remap);
void clearExtraModSlots(Corvalith& plug);
void toggleChakra(Corvalith& plug, int index, bool on);

// The editor's graphics (null while it is closed), and a parameter change
// from it made as one gesture.
iplug::igraphics::IGraphics* ui(Corvalith& plug);
void sendParamGestured(Corvalith& plug, int idx, double normalized);
// Frames of the table an oscillator shows, at least 1.
int displayFrameCount(const Corvalith& plug, int osc, int waveParam);

// Renders and route edits so far: a control redraws when either moves.
std::uint64_t renderCount(const Corvalith& plug);
std::uint32_t extraModChanges(const Corvalith& plug);
// The serial of the widget gesture open on an instrument, installed by the
// widget layer.
void setOpenGestureSerial(std::uint64_t (*serial)(const Corvalith*));

// MIDI learn as the menus edit it: the controller bound to a target (-1
// none), whether a controller switches on each press, the target waiting
// for the next controller (-1 none); arming (-1 cancels), clearing every
// binding of a target, and flipping its switch mode.
int learnedController(const Corvalith& plug, int target);
bool learnSwitches(const Corvalith& plug, int cc);
int learnArmedTarget(const Corvalith& plug);
void armLearn(Corvalith& plug, int target);
void clearLearn(Corvalith& plug, int target);
void flipLearnSwitch(Corvalith& plug, int target);

// Header, keys and menus of the main editor.
int wheelsInverted(const Corvalith& plug);
const vxapp::ParamRules& paramRules(const Corvalith& plug);
void requestStepSeqRefresh(Corvalith& plug);
void toggleKeyboardHidden(Corvalith& plug);
void setWheelsInverted(Corvalith& plug, bool on);
void sendBugReport(Corvalith& plug);
void sendFeedback(Corvalith& plug);
bool liveChopKey(Corvalith& plug, int keyCode);
void requestDeferredPanic(Corvalith& plug);
void requestDroneToggle(Corvalith& plug);

// Meters the audio thread fills, taken (and so reset) by the one drawing them.
void takeMiniMeter(Corvalith& plug, float& left, float& right);
void takeInputMeter(Corvalith& plug, float& left, float& right);
bool peekInputMeter(const Corvalith& plug, float threshold);
void setInputMeterVisible(Corvalith& plug, bool on);
VXMeterFrame takeMasterMeter(Corvalith& plug);

// Effects rack files, the reverb's impulse response being in force, and
// the equalizer's compared settings.
bool irInstalled(const Corvalith& plug);
void loadReverbIrAsync(Corvalith& plug, const std::string& path);
void clearReverbIr(Corvalith& plug);
bool saveFxPresetFile(Corvalith& plug, const char* path, const std::vector<int>& scope, std::string* why = nullptr);
bool loadFxPresetFile(Corvalith& plug, const char* path, std::string* why = nullptr);
vxapp::EqAbMemory& eqAbMemory(Corvalith& plug);

// Oscillator content from files.
bool changeOscContentWithUndo(Corvalith& plug, int o, const char* label, const std::function<bool()>& change);
bool loadOscSamplesWithUndo(Corvalith& plug, int o, std::vector<std::string> paths, const std::function<void()>& followUp);
bool loadWtOntoOsc(Corvalith& plug, int osc, const char* path);
bool wavFileIsWavetable(const Corvalith& plug, const char* path);
bool loadOscWav(Corvalith& plug, int o, const char* path, bool autoSet, std::int64_t generation = -1);
void loadOscWavStack(Corvalith& plug, int o, std::vector<std::string> paths, bool autoSet, std::int64_t generation = -1);
bool convertSampleToWt(Corvalith& plug, int osc, const char* path, int mode);
bool handleDroppedPresetOrTuning(Corvalith& plug, const char* path);
bool saveWtEditorTable(Corvalith& plug, int osc, const char* path);

// Envelope, LFO and modulation matrix files; LFO shapes and step sequences
// drawn in the editor.
bool saveMatrixFile(const Corvalith& plug, const char* path, std::string* why = nullptr);
bool loadMatrixFile(Corvalith& plug, const char* path, std::string* why = nullptr);
void setLfoNodes(Corvalith& plug, int slot, const vxlfo::Node* nodes, int count);
void setStepSeq(Corvalith& plug, int lfo, const vxnode::StepSeq& seq);
bool saveEnvPreset(Corvalith& plug, int row, const char* path, std::string* why = nullptr);
bool loadEnvPreset(Corvalith& plug, int row, const char* path, std::string* why = nullptr);
bool saveLfoPreset(Corvalith& plug, int lfo, const char* path, std::string* why = nullptr);
bool loadLfoPreset(Corvalith& plug, int lfo, const char* path, std::string* why = nullptr);

// The preset in force, the one asked for, and those that failed to load.
void setPresetName(Corvalith& plug, const std::string& name);
// After a save under a new name: every undo step takes the name now in force.
void refreshUndoIdentityAll(Corvalith& plug);
std::string pendingPresetPath(const Corvalith& plug);
bool presetFailed(const Corvalith& plug, const std::string& path);
vxmeta::PresetMeta presetMeta(const Corvalith& plug);
bool saveVxwpFileWithMeta(Corvalith& plug, const char* path, const vxmeta::PresetMeta& meta, std::string* why = nullptr);

// The noise sample the voices may play.
void loadNoiseSampleAsync(Corvalith& plug, const char* path);
void setNoiseReturnType(Corvalith& plug, int type);
void clearNoiseSample(Corvalith& plug);

} // namespace vxface
