#include "ui/sampler/PageViewLink.h"

#include "framework/graphics/IGraphics.h"
#include "ui/sampler/VXSamplerDisplay.h"

using namespace iplug::igraphics;

namespace vxsmplink {

namespace {
VXSamplerDisplay* As(IControl* v) { return dynamic_cast<VXSamplerDisplay*>(v); }
const VXSamplerDisplay* As(const IControl* v) { return dynamic_cast<const VXSamplerDisplay*>(v); }
} // namespace

IControl* view(IGraphics* g) { return g ? As(g->GetControlWithTag(kTagSampleView)) : nullptr; }

void doAction(IControl* v, const char* text) {
  if (VXSamplerDisplay* d = As(v)) d->doAction(text);
}
void showHint(IControl* v, const char* text) {
  if (VXSamplerDisplay* d = As(v)) d->ShowHint(text);
}
float zoom(const IControl* v) {
  const VXSamplerDisplay* d = As(v);
  return d ? d->zoom : 1.0f;
}
float scroll(const IControl* v) {
  const VXSamplerDisplay* d = As(v);
  return d ? d->scroll : 0.0f;
}
void setZoomScroll(IControl* v, float z, float s) {
  if (VXSamplerDisplay* d = As(v)) {
    d->zoom = z;
    d->scroll = s;
    d->SetDirty(false);
  }
}
bool hasSliceRequest(const IControl* v) {
  const VXSamplerDisplay* d = As(v);
  return d && static_cast<bool>(d->onSliceRequest);
}
std::string gridTempoHeader(IControl* v) {
  VXSamplerDisplay* d = As(v);
  return d ? d->gridTempoHeader() : std::string("Tempo 120.0 BPM (host)");
}
bool usesHostTempo(const IControl* v) {
  const VXSamplerDisplay* d = As(v);
  return d && d->useHostTempo;
}
int keyB(IControl* v, int zone, int slice) {
  VXSamplerDisplay* d = As(v);
  return d ? d->tbKeyB(zone, slice) : -2;
}
void showZone(IControl* v, int zone, int generation) {
  if (VXSamplerDisplay* d = As(v)) d->showZone(zone, generation);
}

} // namespace vxsmplink
