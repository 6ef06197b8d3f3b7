// The SAMPLER page's build: every control in its child order, with its
// parameter, caption, tag and callbacks. Nothing is placed here.
#include <array>
#include <mutex>

#include "app/Corvalith.h"
#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/PadsLayout.h"
#include "prefs/Theme.h"
#include "prefs/VXPrefs.h"
#include "ui/browsers/VXSfzBrowser.h"
#include "ui/mod/EnvEditor.h"
#include "ui/sampler/PageViewLink.h"
#include "ui/sampler/SamplerEnvPanel.h"
#include "ui/sampler/SamplerPage.h"
#include "ui/sampler/SamplerTips.h"
#include "ui/sampler/SamplerToolbar.h"
#include "ui/sampler/SamplerWidgets.h"
#include "ui/sampler/VXPadGrid.h"
#include "ui/sampler/VXSamplerDisplay.h"
#include "ui/sampler/ZoneMatrix.h"
#include "ui/voice/VoiceBuilder.h"
#include "ui/widgets/VXDropdown.h"
#include "ui/widgets/VXFrames.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXMultiCheck.h"
#include "ui/widgets/VXPanel.h"
#include "ui/widgets/VXSwitches.h"
#include "ui/widgets/VXTips.h"

using namespace iplug::igraphics;

namespace vxsmp {

namespace {

constexpr const char* kFont = "Roboto-Regular";
const IColor kCaptionInk(255, 200, 210, 230);
const IColor kCardFrame(255, 90, 100, 130);
const IColor kRouteOn(255, 95, 125, 150);
const IColor kFilterOn(255, 110, 145, 165);
const IColor kUnisonOn(255, 150, 130, 105);
const IColor kGroupCaption(255, 130, 225, 205);
// The page's mode drop-downs fill a 24 px field where the widget keeps 22.
constexpr float kTallBox = 24.0f;

// Rows are filled by position, so the order of numbers must match the field order of EnvParams.
// The last three rows are one pattern shifted by 17: 516, 533 and 550 open them, and 531, 548 and
// 565 sit in the same column. The first three rows follow no such step, so a new number there has
// to be looked up, not computed. BuildEnvelope hands the table to the envelope panel, and its
// factory reads a row for each editor.
const std::array<VXSamplerEnvPanel::EnvParams, VXSamplerEnvPanel::kEnvs> kEnvRows = {{
    {73, 3, 74, 4, 5, 6, 402, 425, 401, 428, 431, 419},
    {76, 77, 78, 79, 80, 81, 404, 426, 403, 429, 432, 420},
    {83, 84, 85, 86, 87, 88, 406, 427, 405, 430, 433, 421},
    {516, 517, 518, 519, 520, 521, 531, 527, 530, 528, 529, 526},
    {533, 534, 535, 536, 537, 538, 548, 544, 547, 545, 546, 543},
    {550, 551, 552, 553, 554, 555, 565, 561, 564, 562, 563, 560},
}};

// Short-lived helper that lives on the stack of buildSamplerPage and is passed by reference
// through the Build functions. Its methods create a control with an empty rectangle, attach it
// through Add and return the pointer for further wiring. Callbacks stored in a control must
// capture the instrument pointer or a control pointer, never the Builder, because it is gone once
// the build returns while the callbacks stay.
struct Builder {
  Corvalith& plug;
  IVTabPage& page;

  // Single path by which controls reach the page: the order of Add calls is the child order, so
  // inserting, removing or moving a call shifts the position of every later child. The concrete
  // type is returned so that callers can set fields without a cast. The default tag of -1 means
  // untagged; a control that other code finds with GetControlWithTag needs its own tag here.
  template <class T>
  T* Add(T* c, int tag = -1) {
    page.AddChildControl(c, tag, "");
    Tip(*c);
    return c;
  }
  // A parameter control says what it does; a knob adds its range.
  void Tip(IControl& c) {
    // Controls without a parameter report a negative index and leave here without a tip, as do
    // parameters for which samplerTip returns null. The range test also keeps GetParam from being
    // asked for a number past the last parameter. Buttons and check lists therefore get their
    // tooltip from the caller, after Add has returned.
    const int param = c.GetParamIdx();
    const char* tip = param >= 0 && param < plug.NParams() ? vxsmp::samplerTip(param) : nullptr;
    if (!tip) return;
    const iplug::IParam* p = plug.GetParam(param);
    if (dynamic_cast<VXGLKnob3DShader*>(&c)) {
      std::string low, high;
      vxTipRangeOf(*p, low, high);
      c.SetTooltip(vxTooltipWithRange(tip, low, high).c_str());
    } else
      c.SetTooltip(tip);
  }
  VXGLKnob3DShader* Knob(int param, const char* caption) { return Add(new VXGLKnob3DShader(IRECT(), param, caption)); }
  // With no off caption the pill shows the same text in both states: Pill(942, "SFZ") reads SFZ
  // whether on or off, while Pill(292, "ON", "OFF") changes.
  VXPowerPill* Pill(int param, const char* on, const char* off = nullptr, const IColor& color = VXStyle::glPillOn) {
    auto* p = Add(new VXPowerPill(IRECT(), param, on, off ? off : on, color));
    // Treats the second press of a fast double click as an ordinary click, so two quick presses
    // toggle twice instead of once.
    p->SetDblAsSingleClick(true);
    return p;
  }
  // Items are listed in a fixed order that belongs to the parameter's values, so new entries
  // should not be slipped in between existing ones.
  VXDropdownPilot* Drop(int param, std::vector<const char*> items, float size, float boxHeight = 0.0f) {
    auto* d = Add(new VXDropdownPilot(IRECT(), param, std::move(items), size));
    d->boxHeight = boxHeight;
    return d;
  }
  ITextControl* Text(const char* text, float size, const IColor& color, int tag = -1, EAlign align = EAlign::Center) {
    return Add(new ITextControl(IRECT(), text, IText(size, color, kFont, align, EVAlign::Middle), DEFAULT_BGCOLOR), tag);
  }
  VXPanel* Card(const char* caption, const IColor& face, const IColor& frame, const IColor& captionColor, int tag = -1) {
    auto* c = Add(new VXPanel(IRECT(), face, frame, 9.0f, 2.0f, caption), tag);
    c->captionColor = captionColor;
    return c;
  }
  // A section card of the PERFORM sub-tab: its panel and an empty caption line.
  void SectionCard(const char* caption, const IColor& face, const IColor& frame) {
    // Adds two children on each call, the panel and then its text line, even when the caption is
    // null. The panel ignores the mouse so that it does not swallow presses meant for controls
    // sharing its area.
    VXPanel* p = Card(caption ? caption : "", face, frame, kCaptionInk);
    p->SetIgnoreMouse(true);
    Text("", 10.0f, kCaptionInk);
  }
  VXArticulationCard* Articulation(int art, const char* caption) {
    // The articulation number is also cast to the glyph kind, so both numberings have to agree: 0
    // is LONG and 4 is ACCENT on this page. A new articulation needs a glyph at the same position.
    auto* c = Add(new VXArticulationCard(IRECT(), kParamArticulation, art, static_cast<VXArticulationCard::GlyphKind>(art),
                                         caption));
    // Lies outside the articulation numbers 0 to 4 used on this page, so it cannot be mistaken for
    // one of them.
    c->cachedState = -999;
    // The lambdas below take a copy of this pointer. Capturing the Builder instead would leave
    // them with a dangling reference after the build. Both read the instrument when called, so the
    // card follows later changes of section.
    Corvalith* p = &plug;
    c->articulationAvailable = [p](int a) { return articulationAvailable(*p, a); };
    c->currentSection = [p] { return static_cast<int>(p->GetParam(kParamSection)->Value()); };
    return c;
  }
  VXActionBtn* Button(const char* label, std::function<void(IControl*)> work, int tag = -1) {
    // The given work is moved into a wrapper that starts the click splash first and then runs the
    // work with the same control, so a caller can reach the graphics context through its argument.
    return Add(new VXActionBtn(IRECT(),
                               [work = std::move(work)](IControl* c) {
                                 SplashClickActionFunc(c);
                                 work(c);
                               },
                               label, vxSmpBtnStyle(), true, true, EVShape::Rectangle),
               tag);
  }
  // The parameters sit in the rows, one per tick box, and not in the control as a whole. Callers
  // chain a SetTooltip on the returned pointer to describe the list.
  VXMultiCheck* Checks(const char* title, std::vector<VXCheckRow> rows, int tag) {
    auto* m = Add(new VXMultiCheck(IRECT(), std::move(rows)), tag);
    m->textSize = 10.0f;
    m->hover = -1;
    m->button = true;
    m->label = title;
    return m;
  }
};

std::string DisplayName(Corvalith& plug) {
  return plug.sampler().instrumentLabel();
}

// Returns the waveform display because one of its callbacks can only be wired later:
// BuildButtonsAndZones connects it to the name label, which does not exist yet at this point.
VXSamplerDisplay* BuildSampleSection(Builder& b, Corvalith* p) {
  b.Card("SAMPLER", VXStyle::cPanel, VXStyle::cPanelBord, VXStyle::cMagenta);
  b.Text("", 16.0f, VXStyle::cMagenta, -1, EAlign::Near);
  b.Pill(292, "ON", "OFF");
  VXDropdownPilot* loop = b.Drop(297, {"Off", "Fwd", "PP"}, 10.0f, kTallBox);
  // One icon for each of the three items, in the same order.
  loop->icons = vxvoice::IconsOf({66, 68, 69});
  b.Knob(293, "Level");
  b.Knob(294, "Root");
  b.Knob(295, "Start");
  b.Knob(296, "End");
  b.Knob(298, "LpSt");
  b.Knob(299, "LpEn");
  b.Knob(300, "Pan");
  b.Knob(301, "Pitch");
  b.Knob(302, "Fine");
  // These are the parameters of the Start, End, LpSt and LpEn knobs, the loop drop-down and the
  // XFade knob, so the display and those controls work on the same values. The loop parameter 297
  // comes fifth, not in numeric order.
  auto* view = b.Add(new VXSamplerDisplay(IRECT(), 295, 296, 298, 299, 297, 515), VXSamplerDisplay::kTag);
  view->playModeParam = 1121;
  view->SetPlug(p);
  // Asks for a redraw only; passing false keeps the control from reporting a parameter change to
  // the instrument while the page is being built.
  view->SetDirty(false);
  // The final argument tells the two sources of a file apart: false for a drop on the display,
  // true for a load from the browser in BuildBrowser.
  view->onDropFile = [p](const std::string& path, bool instrument) { dropFile(*p, path, instrument, false); };
  view->onDropFiles = [p](std::vector<std::string> paths) { dropFiles(*p, std::move(paths)); };
  view->onDropFolder = [p](const std::string& folder) { loadFolder(*p, folder); };
  // The graphics context is fetched when the request comes, not captured at build time.
  view->onSliceRequest = [p, view](float a, float c) { sliceRequest(*p, view->GetUI(), a, c); };
  b.Pill(514, "REV", "REV");
  b.Knob(515, "XFade");
  b.Pill(801, "KEYEXT", "STRICT");
  b.Knob(803, "CC1>Vol");
  b.Knob(806, "Legato");
  // Parameter 260 is also given to the envelope panel in BuildEnvelope, so this drop-down and the
  // panel share one choice. The six ENV entries correspond in number to the six rows of kEnvRows,
  // with SFZ ahead of them.
  VXDropdownPilot* env = b.Drop(260, {"SFZ", "ENV 1", "ENV 2", "ENV 3", "ENV 4", "ENV 5", "ENV 6"}, 10.0f);
  env->prefixText = "Env";
  return view;
}

void BuildBrowser(Builder& b, Corvalith* p) {
  b.Card("SFZ BROWSER", VXStyle::cPanel, VXStyle::cPanelBord, VXStyle::cMagenta, kTagBrowserPanel);
  b.Text("", 13.0f, VXStyle::cMagenta, kTagBrowserTitle);
  auto* br = b.Add(new VXSfzBrowser(IRECT()), kTagSfzBrowser);
  br->onLoadFile = [p](const std::string& path, bool instrument) { dropFile(*p, path, instrument, true); };
  br->onLoadFolder = [p](const std::string& folder) { loadFolder(*p, folder); };
  br->onLoadPreset = [p](const std::string& path) { loadSamplerPreset(*p, path); };
  // Carries a drag from the browser to the zone matrix through a preview record kept per graphics
  // context. The matrix is built after the browser, so it is looked up by tag on each call rather
  // than captured. When the drag ends only the active flag is cleared and the name and position
  // keep their last values, so a reader has to test active first.
  br->onMatrixDrag = [br](bool active, const std::string& name, float x, float y) {
    IGraphics* g = br->GetUI();
    if (!g) return;
    VXSamplerZoneMatrix::DragPreview& preview = VXSamplerZoneMatrix::dragPreviewFor(g);
    preview.active = active;
    if (active) {
      preview.name = name;
      preview.x = x;
      preview.y = y;
    }
    // Redraws the matrix for both states, so the preview can appear during a drag and vanish when
    // it ends.
    if (auto* matrix = dynamic_cast<VXSamplerZoneMatrix*>(g->GetControlWithTag(VXSamplerZoneMatrix::kTag)))
      matrix->SetDirty(false);
  };
  // Without a graphics context or a matrix the drop is ignored. The x and y are passed on as
  // received, with no conversion.
  br->onMatrixDrop = [br](float x, float y, const std::string& path) {
    IGraphics* g = br->GetUI();
    if (auto* matrix = g ? dynamic_cast<VXSamplerZoneMatrix*>(g->GetControlWithTag(VXSamplerZoneMatrix::kTag)) : nullptr)
      matrix->dropFileAtX(x, y, path.c_str());
  };
  br->onSavePreset = [p] { return saveSamplerPreset(*p, p->GetUI()); };
  br->onOpenChanged = [p](bool open) { p->sampler().setBrowserOpen(open); };
  // While the search field takes the keys, the notes the computer keyboard
  // holds end. Through the delegate: a browser outliving its instrument
  // (an editor torn down with it) finds none.
  br->onEditFocus = [br](bool on) {
    if (Corvalith* plug = vxface::instrument(br->GetDelegate())) plug->setTextFocus(on);
  };
  br->SetPreviewCallbacks([p](const char* path) { p->previewLoadAndPlay(path); }, [p] { p->previewStop(); });
  // The browser starts closed, whatever an earlier editor left.
  if (br->open) {
    br->open = 0;
    if (br->onOpenChanged) br->onOpenChanged(false);
    br->SetDirty(false);
  }
  // Needed besides the callback above, which runs only if the browser came up open. The sampler
  // keeps its own flag, and this line brings it in step when the browser was already closed.
  p->sampler().setBrowserOpen(false);
}

void BuildOrchestra(Builder& b, Corvalith* p) {
  // Uses the section parameter that the articulation cards read in currentSection and that the pad
  // grid in buildSamplerPage also receives, so a new section reaches all three.
  auto* seat = b.Add(new VXOrchestraSeating(IRECT(), kParamSection));
  seat->sectionAvailable = [p](int s) { return sectionAvailable(*p, s); };
  // Alpha comes first in IColor, so this face is fully transparent and the five captioned cards
  // show only frame and caption.
  const IColor clear(0, 0, 0, 0);
  for (const char* caption : {"PITCH", "RANGE / LOOP", "MASTER", "LOOP", "EXPRESSION"}) b.SectionCard(caption, clear, kCardFrame);
  b.SectionCard(nullptr, VXD::bgPanel, IColor(255, 84, 90, 116));
  // Only four articulations are added here. ACCENT, number 4, follows in buildSamplerPage after
  // the pad grid, so it is not a direct neighbour of these in the child order.
  b.Articulation(0, "LONG");
  b.Articulation(1, "STACCATO");
  b.Articulation(2, "PIZZICATO");
  b.Articulation(3, "TREMOLO");
}

VXSamplerZoneMatrix* BuildZoneMatrix(Builder& b, Corvalith* p) {
  auto* m = b.Add(new VXSamplerZoneMatrix(IRECT()), VXSamplerZoneMatrix::kTag);
  // A negative zone, as when nothing is selected, is raised to 0, so -1 shows zone 0. The zone
  // generation goes along with the index because an index has meaning only for the zone list it
  // was taken from.
  m->onSelect_ = [p, m](int zone) {
    IGraphics* g = m->GetUI();
    vxsmplink::showZone(vxsmplink::view(g), std::max(zone, 0), p->sampler().zoneGeneration());
  };
  m->onDropFile_ = [p](const char* path, int key) {
    // Null and empty paths are dropped, and the key is held to the MIDI note range: 130 becomes
    // 127 and -1 becomes 0.
    if (path && *path) dropFileAtKey(*p, path, std::clamp(key, 0, 127));
  };
  return m;
}

void BuildRoutingPills(Builder& b) {
  // The numbers skip 814, so this cannot be turned into a plain count from 810. All twelve
  // parameters appear again as rows of the FX list in BuildListsAndFrames, so a pill and its row
  // show the same switch.
  const std::pair<int, const char*> routes[] = {{810, "Granular"}, {811, "Compressor"}, {812, "Reverb"}, {813, "Delay"},
                                                {815, "Chorus"},   {816, "Distortion"}, {817, "Flanger"}, {818, "Ring Mod"},
                                                {819, "Bitcrusher"}, {820, "Phaser"},  {821, "EQ"},      {822, "Arpeggiator"}};
  for (const auto& [param, caption] : routes) b.Pill(param, caption, caption, kRouteOn);
  for (int f = 0; f < 3; ++f) {
    static const char* const kNames[3] = {"Filter 1", "Filter 2", "Filter 3"};
    // Gives 823, 824 and 825, the same parameters as the three rows of the Filter list.
    b.Pill(823 + f, kNames[f], kNames[f], kFilterOn);
  }
  // Retired unison routes: still built, never placed.
  for (int u = 0; u < 3; ++u) {
    // Dropping these three pills would move every control built after them three places forward in
    // the child order.
    static const char* const kNames[3] = {"Unison 1", "Unison 2", "Unison 3"};
    b.Pill(826 + u, kNames[u], kNames[u], kUnisonOn);
  }
}

// The calls are in child order, not parameter order: 960 comes before 956, for example. Sorting
// them by number would change which control sits at which position.
void BuildExpression(Builder& b, Corvalith* p) {
  b.Knob(866, "Vel");
  b.Drop(867, {"Lin", "Soft", "Hard"}, 9.0f, kTallBox);
  b.Drop(868, {"Off", "LONG", "STAC", "PIZZ", "TREM", "ACC"}, 9.0f, kTallBox);
  b.Knob(869, "TStr");
  b.Knob(943, "Makeup");
  b.Pill(942, "SFZ");
  b.Knob(944, "Close");
  b.Knob(945, "Tree");
  b.Knob(946, "Amb");
  b.Knob(947, "Wide");
  b.Drop(948, {"Off", "Vel", "Soft"}, 10.0f);
  b.Pill(949, "DIVISI");
  b.Drop(950, {"Strict", "Random", "Shuffle", "Keyup", "Lock"}, 10.0f);
  b.Drop(951, {"Off", "Mono", "Glide", "Perf"}, 10.0f);
  b.Drop(952, {"Hermite", "Sinc"}, 10.0f);
  b.Knob(953, "Symp");
  b.Knob(954, "Bow");
  b.Knob(955, "AutoV");
  b.Knob(960, "Tail");
  b.Knob(956, "Dyn");
  b.Knob(957, "Bri");
  b.Knob(958, "Width");
  b.Knob(959, "Air");
  // Draws nothing, but takes one place in the child order between the Air and Sprd knobs, so the
  // controls after it keep their positions.
  b.Add(new IPanelControl(IRECT(), IPattern(COLOR_TRANSPARENT), false));
  b.Knob(962, "Sprd");
  b.Knob(963, "AT>F");
  b.Drop(964, {"Last", "Lo", "Hi"}, 10.0f);
  b.Knob(975, "VibM");
  b.Pill(976, "PED");
  b.Knob(977, "MWCut");
  b.Knob(978, "PBSm");
  b.Knob(979, "Long");
  b.Knob(980, "Spic");
  b.Knob(981, "Pizz");
  b.Knob(982, "Trem");
  b.Knob(965, "LockV");
  b.Pill(970, "IR");
  b.Knob(971, "IR Mix");
  // The button has no parameter and so gets no tip from Add; the tooltip is chained here. The same
  // holds for the other buttons on the page.
  b.Button("Load IR", [p](IControl* c) { loadIrAction(*p, c); })
      ->SetTooltip("Load IR: pick a WAV impulse response for the sampler's own convolution reverb (switch IR on and "
                   "raise IR Mix to hear it).");
  b.Knob(983, "PtcH");
  b.Knob(984, "GnH");
  b.Knob(985, "StH");
  b.Knob(986, "AtkN");
  b.Knob(987, "VbDl");
  b.Knob(988, "VbFd");
  b.Knob(989, "P>Ct");
  b.Knob(990, "P>Vb");
  b.Knob(991, "AEnv");
  b.Knob(992, "NRpt");
  b.Knob(993, "Hold");
  b.Pill(994, "MPE");
  b.Pill(202, "DRUM");
  b.Button("CLEAR", [p](IControl*) { clearSampler(*p); })
      ->SetTooltip("CLEAR: empty the sampler: every zone, the loaded sample or instrument and its sample-edit history "
                   "go.");
  b.Drop(794, {"Off", "LP", "HP", "BP"}, 9.0f);
  b.Knob(795, "Cut");
  b.Knob(796, "Res");
  b.Knob(995, "IvSc");
  b.Knob(996, "Dip");
  b.Knob(973, "Mech");
}

void BuildListsAndFrames(Builder& b) {
  b.Pill(1118, "DISK", "RAM");
  // Rows are sorted by caption, which is why the parameter numbers jump about. Twelve of them
  // repeat the routing pills; 1161, 1162, 1163, 1212 and 1408 have no pill there.
  b.Checks("FX",
           {{822, "Arpeggiator", nullptr}, {1162, "Auto Wah", nullptr}, {819, "Bitcrusher", nullptr},
            {815, "Chorus", nullptr},      {811, "Compressor", nullptr}, {813, "Delay", nullptr},
            {816, "Distortion", nullptr},  {821, "EQ", nullptr},         {1212, "Filter", nullptr},
            {817, "Flanger", nullptr},     {1163, "Gate", nullptr},      {810, "Granular", nullptr},
            {820, "Phaser", nullptr},      {812, "Reverb", nullptr},     {818, "Ring Mod", nullptr},
            {1161, "Transient Shaper", nullptr}, {1408, "Tremolo / Auto-Pan", nullptr}},
           kTagFxList)
      ->SetTooltip("FX: the effects of the FX page the sampler plays through. Click to tick them in the list.");
  // One caption for each group. The index also offsets the frame and text tags below, so a
  // caption's place here decides which tagged frame shows it.
  static const char* const kCaptions[kGroups] = {"MIDI & MPE", "LEGATO & ARTIC", "VIBRATO",       "HUMANIZE",
                                                 "TONE",       "MICS & LAYERS",  "FILTER & FX",   "UTILITY"};
  for (int i = 0; i < kGroups; ++i) {
    // Frames and texts use two runs of kGroups consecutive tags, so nothing else may take a tag
    // inside either run.
    auto* box = b.Add(new VXGroupBox(IRECT()), kTagFirstGroupFrame + i);
    box->accent = VXStyle::cPanelBord;
    box->fill = COLOR_TRANSPARENT;
    box->caption = kCaptions[i];
    box->captionColor = kGroupCaption;
    b.Text("", 9.0f, kCaptionInk, kTagFirstGroupText + i);
  }
  VXDropdownPilot* gran = b.Drop(kParamGranularOsc, {"Off", "Granular 1", "Granular 2", "Granular 3"}, 9.0f, kTallBox);
  // The callback captures the drop-down that stores it, so the pointer cannot outlive its target.
  gran->afterChange = [gran] { granularOscChanged(*gran); };
  b.Checks("Filter", {{823, "Filter 1", nullptr}, {824, "Filter 2", nullptr}, {825, "Filter 3", nullptr}}, kTagFilterList)
      ->SetTooltip("Filter: the filters of the VOICE page (Filter 1, 2, 3, with their settings) the sampler plays "
                   "through. Click to tick them in the list.");
  VXDropdownPilot* uni = b.Drop(kParamUnisonOsc, {"Off", "Unison 1", "Unison 2", "Unison 3"}, 9.0f, kTallBox);
  uni->afterChange = [uni] { unisonOscChanged(*uni); };
  b.Drop(1121, {"Off", "Loop", "One-Shot", "Reverse", "Loop Rev", "Loop F-R"}, 9.0f, kTallBox);
  b.Pill(1122, "SLICE");
}

// Takes the matrix and the display as arguments because both must already exist: the inspector
// keeps a pointer to the matrix, and the display gets a callback that asks the name label built
// here.
void BuildButtonsAndZones(Builder& b, Corvalith* p, VXSamplerZoneMatrix* matrix, VXSamplerDisplay* view) {
  b.Button("Save SFZ", [p](IControl* c) { saveSfzAction(*p, c); }, kTagSaveSfz)
      ->SetTooltip("Save SFZ: save the sampler's zones as an SFZ kit, the .sfz file with its samples as WAV files.");
  b.Button("Clear Kbd", [p](IControl*) { clearKeyboard(*p); }, kTagClearKbd)
      ->SetTooltip("Clear Kbd: remove every zone from the keyboard; the loaded sample stays for editing and "
                   "slicing.");
  // The caption names what a click will bring, not what is showing: with pads in the strip it
  // reads Show Keys. The saved preference decides this at build time, while the click below asks
  // the live grid.
  const bool pads = vxpads::parse(vxprefs::padsSpec()).showPads;
  VXActionBtn* toggle = b.Button(pads ? "Show Keys" : "Show Pads",
                                 [](IControl* c) {
                                   IGraphics* g = c->GetUI();
                                   if (!g) return;
                                   auto* grid = dynamic_cast<VXPadGrid*>(g->GetControlWithTag(168));
                                   // Passes the opposite of the grid's current state: showPads
                                   // true sends false. If no grid is found under the tag, pads are
                                   // requested.
                                   vxSetStripPads_(*g, grid ? !grid->spec.showPads : true);
                                 },
                                 kTagKeysPads);
  toggle->SetTooltip("Switch the bottom strip between the keyboard and 16 / 32 drum pads (right-click a pad for 16 / 32 "
                     "pads and to change its note).");
  auto* box = b.Add(new VXGroupBox(IRECT()), kTagZoneBox);
  box->accent = VXStyle::cPanelBord;
  box->SetIgnoreMouse(true);
  b.Text("ZONE MATRIX", 11.0f, kCaptionInk, kTagZoneCaption);
  auto* name = b.Add(new VXSamplerNameLabel(IRECT(), DisplayName(*p).c_str(),
                                            IText(11.0f, IColor(255, 235, 195, 120), kFont, EAlign::Far, EVAlign::Top)),
                     kTagNameLabel);
  // The label and the pad grid in buildSamplerPage use the same three instrument calls for preset
  // name, selection and change, so both work on one selected preset.
  name->presetLabel = [p](int i) { return p->sf2PresetLabel(i); };
  name->selectedPreset = [p] { return p->sampler().selectedSf2Preset(); };
  name->selectPreset = [p](int i) { return p->selectSf2Preset(i); };
  // Lets the display ask for the area the label really draws in, worked out at the time of the
  // call since the text can vary in length.
  view->keepClear = [name](IGraphics& g) { return name->drawnBounds(g); };
  auto* inspector = b.Add(new VXZoneInspector(IRECT()), VXZoneInspector::kTag);
  // The inspector takes its zone from the matrix's active zone, as its DevReport shows, so it
  // depends on the matrix staying on the page.
  inspector->matrix = matrix;
}

// Parameters related to earlier sections are added here, behind those sections, which leaves the
// child positions of everything built before them unchanged.
void BuildLateControls(Builder& b) {
  b.Knob(972, "Art XF");
  b.Knob(974, "Anti Pop");
  b.Knob(968, "Bus HP");
  b.Knob(805, "Flt Env");
  b.Knob(797, "Flt Vel");
  b.Knob(967, "Timing");
  b.Knob(969, "Off Vel");
  b.Knob(966, "MW Curve");
  b.Pill(865, "NORM");
  b.Pill(849, "FX BYP");
  b.Knob(412, "Accent");
  b.Knob(371, "AT>V");
}

void BuildEnvelope(Builder& b, Corvalith* p) {
  b.Card("SAMPLER ENV", VXStyle::cPanel, VXStyle::cPanelBord, VXStyle::cMagenta, kTagEnvCard);
  // Makes one editor for an envelope index from 0 to 5. It captures nothing and does not go
  // through Add, so the editor it returns is not attached here and gets no parameter tip; the
  // panel receives it instead.
  auto factory = [](int env) -> VXEnvEditor* {
    const VXSamplerEnvPanel::EnvParams& e = kEnvRows[static_cast<std::size_t>(std::clamp(env, 0, 5))];
    VXEnvEditor::Params prm;
    prm.delay = e.delay;
    prm.attack = e.attack;
    prm.hold = e.hold;
    prm.decay = e.decay;
    prm.sustain = e.sustain;
    prm.release = e.release;
    prm.mode = e.mode;
    // The curve powers: three per envelope, ENV 1-3 side by side, ENV 4-6 inside each envelope's own block.
    const int pow = env < 3 ? 90 + 3 * env : e.delay + 7;
    // Three consecutive parameters for attack, decay and release. ENV 2 has index 1, so it gets 90
    // + 3 = 93, then 94 and 95. From index 3 on they start seven above the envelope's own delay
    // parameter, which works because those rows are equal blocks shifted by 17.
    prm.atkPow = pow;
    prm.decPow = pow + 1;
    prm.relPow = pow + 2;
    auto* ed = new VXEnvEditor(IRECT(), prm);
    ed->syncParam = e.sync;
    ed->loopParam = e.loop;
    ed->loopAmtParam = e.loopAmount;
    return ed;
  };
  // The two preset callbacks differ only in their last argument, true for the first and false for
  // the second, so swapping them would exchange their actions.
  b.Add(new VXSamplerEnvPanel(IRECT(), 260, kEnvRows, factory, [p](int env) { envPresetAction(*p, env, true); },
                              [p](int env) { envPresetAction(*p, env, false); }),
        VXSamplerEnvPanel::kTag);
}

void BuildNavigation(Builder& b, Corvalith* p) {
  b.Add(new VXPanelFrames(IRECT()));
  // The portal is added further down, so the click looks it up by tag; if it is not there the
  // click only shows its splash.
  b.Button("TWEAK", [](IControl* c) {
    if (IGraphics* g = c->GetUI())
      if (auto* portal = dynamic_cast<VXSamplerTweakPortal*>(g->GetControlWithTag(VXSamplerTweakPortal::kTag))) portal->Toggle();
  }, kTagTweak)->SetTooltip("TWEAK: open or close a panel of the VOICE-page knobs that shape the sampler: its granular "
                            "and unison engines, the three filters and the master effects' levels.");
  b.Add(new VXSmpPageTabs(IRECT(), [p] { return pageTabGet(*p); }, [p](int tab) { pageTabSet(*p, tab); }),
        VXSmpPageTabs::kTag);
  b.Add(new VXSmpToolbar(IRECT()), VXSmpToolbar::kTag);
  // The index serves as the control's kind and as its tag offset. RoleName in SamplerReports.cpp
  // names the kinds 0, 1 and 2 as M, Chops and Modes.
  for (int k = 0; k < 3; ++k) b.Add(new VXSmpPlayCtl(IRECT(), k), kTagPlayFirst + k);
  // Added last so that it is drawn above the other children of the page, and hidden until the
  // TWEAK button toggles it.
  b.Add(new VXSamplerTweakPortal(IRECT()), VXSamplerTweakPortal::kTag)->Hide(true);
}

} // namespace

// Runs the build steps in the order that fixes the child positions. Two results are carried
// forward: the display from the sample section and the matrix from its own step, both needed by
// BuildButtonsAndZones. A null page, or one not yet attached to a graphics context, is left
// untouched, since children can only be attached through that context.
void buildSamplerPage(Corvalith& plug, IVTabPage* page) {
  if (!page || !page->GetUI()) return;
  plug.requestEditorRefresh();
  Builder b{plug, *page};
  Corvalith* p = &plug;
  VXSamplerDisplay* view = BuildSampleSection(b, p);
  BuildBrowser(b, p);
  BuildOrchestra(b, p);
  VXSamplerZoneMatrix* matrix = BuildZoneMatrix(b, p);
  BuildRoutingPills(b);
  BuildExpression(b, p);
  auto* pads = b.Add(new VXOrchestraPadGrid(IRECT(), kParamSection));
  // Gives the grid a generation number next to the names; the names are written into a vector the
  // grid supplies.
  pads->SetSource([p] { return orchestraGeneration(*p); }, [p](std::vector<std::string>& names) { orchestraNames(*p, names); });
  pads->SetPrograms([p](int i) { return p->sf2PresetLabel(i); }, [p] { return p->sampler().selectedSf2Preset(); },
                    [p](int i) { return p->selectSf2Preset(i); });
  b.Articulation(4, "ACCENT");
  BuildListsAndFrames(b);
  BuildButtonsAndZones(b, p, matrix, view);
  BuildLateControls(b);
  BuildEnvelope(b, p);
  BuildNavigation(b, p);
}

} // namespace vxsmp
