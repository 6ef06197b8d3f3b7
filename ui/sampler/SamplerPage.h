#pragma once
// The SAMPLER tab page: its build (every control once, with an empty
// rectangle, in a fixed child order that the relayout relies on), its
// relayout by sub-tab ("EDIT" / "PERFORM") and page size, and the callbacks
// through which its controls reach the instrument and its loaders.
#include <functional>
#include <string>
#include <vector>

#include "framework/graphics/IControls.h"

class Corvalith;

// The page hides the controls of the other sub-tab whenever it is shown.
class VXSamplerTabPage : public iplug::igraphics::IVTabPage {
public:
  using IVTabPage::IVTabPage;
  void Hide(bool hide) override;
};

namespace vxsmp {

// Tags of the page's controls that other code looks up.
inline constexpr int kTagNameLabel = 15;
inline constexpr int kTagFxList = 23;
inline constexpr int kTagFilterList = 24;
inline constexpr int kTagSaveSfz = 25;
inline constexpr int kTagClearKbd = 26;
inline constexpr int kTagZoneBox = 27;
inline constexpr int kTagZoneCaption = 28;
inline constexpr int kTagFirstGroupFrame = 37;
inline constexpr int kTagFirstGroupText = 45;
inline constexpr int kGroups = 8;
inline constexpr int kTagSfzBrowser = 127;
inline constexpr int kTagBrowserPanel = 129;
inline constexpr int kTagBrowserTitle = 130;
// The instrument browser's opening button: a control of this tag attached
// anywhere in the window is placed at the right end of the browser block's
// title bar (EDIT and PERFORM alike) and should call openInstrumentBrowser.
inline constexpr int kTagBrowserOpen = 241;
inline constexpr int kTagTweak = 135;
inline constexpr int kTagKeysPads = 169;
inline constexpr int kTagEnvCard = 178;
inline constexpr int kTagPlayFirst = 219;

inline constexpr int kTabEdit = 0;
inline constexpr int kTabPerform = 1;
inline constexpr float kKnobBody = 42.0f;

// Parameters the page's callbacks read or write.
inline constexpr int kParamSection = 808;
inline constexpr int kParamArticulation = 809;
inline constexpr int kParamGranularOsc = 1119;
inline constexpr int kParamUnisonOsc = 1120;

// Opens the instrument browser of a window: through the opener the browser's
// view installs, else by opening the page's folder listing (tag 127) in
// place. False when neither is there.
using InstrumentBrowserOpener = std::function<bool(iplug::igraphics::IGraphics&)>;
void setInstrumentBrowserOpener(InstrumentBrowserOpener opener);
bool openInstrumentBrowser(iplug::igraphics::IGraphics& g);

VXSamplerTabPage* makeSamplerPage(Corvalith& plug);
void buildSamplerPage(Corvalith& plug, iplug::igraphics::IVTabPage* page);
void relayoutSamplerPage(iplug::igraphics::IContainerBase* page, const iplug::igraphics::IRECT& r);

// The stored sub-tab; while none is stored it becomes PERFORM for an
// instrument of several (non-slice) zones, else EDIT.
int pageTabGet(Corvalith& plug);
void pageTabSet(Corvalith& plug, int tab);

// Choosing an oscillator for the sampler's granular (or unison) engine turns
// the other engine off when it points at the same oscillator.
void granularOscChanged(iplug::igraphics::IControl& picker);
void unisonOscChanged(iplug::igraphics::IControl& picker);

// Loads started from the page: a file dropped on the sample view or chosen in
// the browser, several audio files, a file dropped on a key of the zone matrix.
// The browser's loads refuse while any loader other than a preview runs.
bool dropFile(Corvalith& plug, const std::string& path, bool instrument, bool fromBrowser);
bool dropFiles(Corvalith& plug, std::vector<std::string> paths);
bool dropFileAtKey(Corvalith& plug, const std::string& path, int key);
// The browser's folder load: refused while any loader other than a preview runs.
bool loadFolder(Corvalith& plug, const std::string& folder);
// The instrument browser's sampler presets (".vxp"): a load refused while
// another runs; a save asks for the file in the sampler-presets folder and
// answers with the text the browser shows.
bool loadSamplerPreset(Corvalith& plug, const std::string& path);
std::string saveSamplerPreset(Corvalith& plug, iplug::igraphics::IGraphics* g);
// Slicing asked for by the sample view: asks first when it would replace a
// multi-zone keyboard; the result as a hint on the view.
void sliceRequest(Corvalith& plug, iplug::igraphics::IGraphics* g, float a, float b);
// CLEAR and "Clear Kbd": every zone removed on a loader thread.
bool clearSampler(Corvalith& plug);
bool clearKeyboard(Corvalith& plug);
// The page's buttons: an impulse response for the sampler, the SFZ kit export,
// and the envelope presets of one envelope (0..5).
void loadIrAction(Corvalith& plug, iplug::igraphics::IControl* button);
void saveSfzAction(Corvalith& plug, iplug::igraphics::IControl* button);
void envPresetAction(Corvalith& plug, int env, bool save);
// The scanned orchestral instruments: their change count and names.
unsigned orchestraGeneration(Corvalith& plug);
void orchestraNames(Corvalith& plug, std::vector<std::string>& names);
// Whether a seating section or an articulation can be chosen.
bool sectionAvailable(Corvalith& plug, int section);
bool articulationAvailable(Corvalith& plug, int articulation);

// Lays the page out again for its sub-tab (a hidden page stays hidden) and redraws the editor.
void relayoutNow(iplug::igraphics::IGraphics& g);

// Every idle tick while the editor is open: the name label, load failures
// and messages of the loaders, and a relayout when the sub-tab changed.
void samplerIdle(Corvalith& plug, iplug::igraphics::IGraphics& g);
// The sample view's hint for a refused load, with the reason the loader gave.
std::string refusedLoadHint(const std::string& why);

// The page's child of a class bound to a parameter, and the n-th child of a class.
template <class T>
T* byParam(iplug::igraphics::IContainerBase* page, int param) {
  for (int i = 0; page && i < page->NChildren(); ++i)
    if (auto* c = dynamic_cast<T*>(page->GetChild(i)); c && c->GetParamIdx() == param) return c;
  return nullptr;
}
template <class T>
T* nth(iplug::igraphics::IContainerBase* page, int n) {
  for (int i = 0; page && i < page->NChildren(); ++i)
    if (auto* c = dynamic_cast<T*>(page->GetChild(i)); c && n-- == 0) return c;
  return nullptr;
}

} // namespace vxsmp
