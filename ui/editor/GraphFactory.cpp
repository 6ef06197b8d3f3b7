// The graph factory: each graph is a new control bound to the parameters of
// its oscillator, filter, envelope or LFO; its callbacks look the editor's
// controls up when they run, so a rebuilt editor is found anew.
#include "ui/editor/GraphFactory.h"

#include "app/EditorFace.h"
#include "prefs/Theme.h"
#include "ui/displays/FilterPopup.h"
#include "ui/displays/UnisonEditor.h"
#include "ui/mod/VoiceModViews.h"
#include "ui/voice/VoiceBuilder.h"
#include "ui/wtedit/OscPreview.h"
#include "ui/wtedit/VXWaveDisplay.h"
#include "engine/core/EngineParamIds.h"

using namespace iplug::igraphics;

namespace vxgraph {

namespace {

constexpr const auto& kWv = vxnode::pid::kOscWave;
// Per envelope: delay, attack, hold, decay, sustain, release, loop amount, loop, sync, mode.
constexpr int kEP[6][10] = {{73, 3, 74, 4, 5, 6, 425, 401, 431, 419},
                            {76, 77, 78, 79, 80, 81, 426, 403, 432, 420},
                            {83, 84, 85, 86, 87, 88, 427, 405, 433, 421},
                            {516, 517, 518, 519, 520, 521, 527, 530, 529, 526},
                            {533, 534, 535, 536, 537, 538, 544, 547, 546, 543},
                            {550, 551, 552, 553, 554, 555, 561, 564, 563, 560}};
// Per envelope, the curve parameters of attack, decay and release. Row i belongs to row i of kEP.
constexpr int kPw[6][3] = {{90, 91, 92}, {93, 94, 95}, {96, 97, 98}, {523, 524, 525}, {540, 541, 542}, {557, 558, 559}};
// Entry i of this table and the three below belongs to the same LFO. Index 4 is "LFO 5" and takes
// 1215, 1241 - 14 = 1227 is not its route but the sixth's neighbour.
constexpr int kSh[8] = {198, 199, 200, 201, 1215, 1229, 1243, 1257};
constexpr int kRt[8] = {28, 50, 164, 167, 1213, 1227, 1241, 1255};
constexpr int kDp[8] = {29, 51, 165, 168, 1214, 1228, 1242, 1256};
const char* const kNm[8] = {"LFO 1", "LFO 2", "LFO 3", "LFO 4", "LFO 5", "LFO 6", "LFO 7", "LFO 8"};
// Added to the LFO's index for the display's slot: LFO 1 gets 3 and LFO 8 gets 10.
constexpr int kLfoSlot0 = 3;

IControl* Wave(Corvalith& plug, int i) {
  const IColor colors[3] = {VXStyle::glOscWave1, VXStyle::glOscWave2, VXStyle::glOscWave3};
  auto* w = new VXWaveDisplay(IRECT(), kWv[i], colors[i], colors[i].WithAlpha(40), IColor(255, 10, 10, 10));
  vxWireOscWave(plug, *w, i);
  return w;
}

// Marked open and unhidden at once, since nothing in this factory opens it later. It ignores the
// mouse and so serves only as a picture of filter i.
IControl* Filter(int i) {
  auto* f = new VXFilterPopup(IRECT());
  f->focus = i;
  f->open = true;
  f->compact = true;
  f->embedded = true;
  f->SetIgnoreMouse(true);
  f->Hide(false);
  return f;
}

// Columns 0 to 5 and 9 go in through Params; the loop amount, loop and sync parameters are set on
// the finished control.
IControl* Envelope(int i) {
  VXEnvEditor::Params p;
  p.delay = kEP[i][0];
  p.attack = kEP[i][1];
  p.hold = kEP[i][2];
  p.decay = kEP[i][3];
  p.sustain = kEP[i][4];
  p.release = kEP[i][5];
  p.atkPow = kPw[i][0];
  p.decPow = kPw[i][1];
  p.relPow = kPw[i][2];
  p.mode = kEP[i][9];
  auto* e = new VXEnvEditor(IRECT(), p);
  e->syncParam = kEP[i][8];
  e->loopParam = kEP[i][7];
  e->loopAmtParam = kEP[i][6];
  return e;
}

IControl* Lfo(Corvalith& plug, int i) {
  auto* d = new VXLFODisplay(IRECT(), kSh[i], IColor(255, 120, 220, 255), IColor(25, 100, 200, 255), kNm[i], i + kLfoSlot0,
                             kRt[i], kDp[i]);
  vxvoice::configureLfoDisplay(plug, *d, nullptr, i);
  return d;
}

} // namespace

// The kind is tested before it indexes kCount, and the order of the conditions matters for that.
// Kind 1 with index 3 gives null, as there are three filters. The control is new and kept nowhere
// here, so the caller has to attach or delete it. A further kind needs the limit, kCount and the
// switch extended, or it would end up in the LFO branch.
IControl* makeGraph(Corvalith& plug, int kind, int index) {
  if (kind < 0 || kind > 3 || index < 0 || index >= kCount[kind]) return nullptr;
  switch (kind) {
  case kWave: return Wave(plug, index);
  case kFilter: return Filter(index);
  case kEnvelope: return Envelope(index);
  default: return Lfo(plug, index);
  }
}

// The factory holds a bare pointer to the instrument and must not be called after it is gone.
Factory factoryFor(Corvalith& plug) {
  Corvalith* p = &plug;
  return [p](int kind, int index) { return makeGraph(*p, kind, index); };
}

} // namespace vxgraph
