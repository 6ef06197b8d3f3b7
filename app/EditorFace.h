#pragma once
// What the editor reaches of the instrument through its name alone: the
// instrument behind a control or a delegate, its narrow read-only views and
// the setters the pages call. An editor file includes this, and the views it
// reads, rather than app/Corvalith.h: it sees none of the instrument's parts,
// and a change inside the instrument does not recompile it.
#include <atomic>
#include <cstdint>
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
}
} // namespace iplug

namespace vxapp {

// The instrument whose editor a control belongs to (none outside an editor).
const Corvalith* instrumentFor(const iplug::igraphics::IControl* control);

} // namespace vxapp

namespace vxapp {
class KeyState;
class SamplerDesk;
class WtEditorPart;
} // namespace vxapp
namespace vxstate {
class UndoRing;
}
namespace vxnode {
class ModShapeTable;
}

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
std::string statusBannerText(const Corvalith& plug, double nowMs);
void setTextFocus(Corvalith& plug, bool on);

// Parameter idx of the instrument (null outside its range), and their count.
iplug::IParam* param(Corvalith& plug, int idx);
const iplug::IParam* param(const Corvalith& plug, int idx);
int paramCount(const Corvalith& plug);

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

} // namespace vxface
