#pragma once
// The SAMPLER page's sample view (tag 21): the waveform of one zone with its
// play range, loop and markers, zoom and scroll, the slice view with its cut
// lines, the live chop view and the loading card; playheads, grains, the
// spectrum and hints over it. Mouse edits go through the instrument's sampler
// operations; the engine is read through the view's host, never blocking.
#include <array>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "framework/graphics/ICachedImage.h"
#include "framework/graphics/IControl.h"
#include "framework/graphics/IPopupMenu.h"
#include "ui/sampler/SampleViewHost.h"
#include "ui/widgets/VXWidgetBase.h"

class Corvalith;

namespace vxsview {

// Column peaks of frames [from, to) of a sample: min and max per column,
// clamped to -1..1, non-finite values as 0; columns narrower than two frames
// hold one interpolated value. Returns the frames per column.
double reducePeaks(const float* src, int frames, int cols, int from, int to, std::vector<float>& mins,
                   std::vector<float>& maxs);
// The largest absolute finite sample.
float bufferPeak(const float* src, int frames);
// The largest absolute finite value of an overview, over the columns both arrays hold.
float overviewPeak(const std::vector<float>& mins, const std::vector<float>& maxs);
// The display gain for a peak: a quiet sample reaches 90 % of the height, boosted at most 16 times.
float viewGainFromPeak(float peak);
// The badge text of a gain, empty when none shows ("view +24 dB").
std::string gainBadgeText(float gain);

} // namespace vxsview

class VXSamplerDisplay : public iplug::igraphics::IControl {
public:
  static constexpr int kTag = 21;
  static constexpr float kZoomMax = 1024.0f;
  static constexpr double kHintMs = 2600.0;
  static constexpr int kHintChars = 95;
  static constexpr float kPickPx = 8.0f;
  // Above this many frames a column rebuild runs on a worker and the view
  // shows the previous columns meanwhile.
  static constexpr int kAsyncPeakFrames = 1 << 21;

  VXSamplerDisplay(const iplug::igraphics::IRECT& r, int startParam, int endParam, int loopStartParam,
                   int loopEndParam, int loopModeParam, int xfadeParam);
  ~VXSamplerDisplay() override;

  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsDirty() override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnDrop(const char* path) override;
  void OnDropMultiple(const std::vector<const char*>& paths) override;
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;

  // The instrument and the engine reads (the page sets both; tests may set a host of their own).
  void SetPlug(Corvalith* plug);
  Corvalith* plug = nullptr;
  std::unique_ptr<vxsview::Host> host;

  void ShowHint(const char* text);
  // Picks the tempo the grid chops use (a confident detected tempo unless the
  // host's is asked for, else the host's, else 120) and gives the Grid menu's header.
  std::string gridTempoHeader();
  const char* HintText() const { return hint; }
  void doAction(const char* text);
  int tbKeyB(int zone, int slice);
  bool tbRangeValid(bool forCopy) const;
  bool tbCanKeyB();
  // Zoom in, out (factor about the centre) or fit, kept within 1..1024.
  void zoomBy(float factor);
  void fit();
  void showZone(int zone, int generation);

  // Coordinates (Part of the view's contract with the toolbar and tests).
  float paramX(int paramIdx) const;
  float pxToSampleFr(float x) const;
  int pickTarget(float x);
  void updateParamFromX(float x, const iplug::igraphics::IMouseMod& mod);
  int effectiveLoopMode_() const;
  int frameAtX_(float x) const;
  int sliceAtX_(float x) const;
  int sliceEdgeAtX_(float x, int& side) const;
  int keyUnderCursor_(float x, float y) const;
  static bool isInstrumentExt_(const char* path);
  static bool isSampleExt_(const char* path);
  static bool isFolder_(const char* path);
  int representativeZone_(const std::vector<vxsview::Zone>& zones) const;

  // Developer reports.
  std::string DevReport();
  std::string DevSliceReport();

  // ---- members ----
  int zoneListGenSeen = 0;
  int liveChopSig = 0;
  bool liveChopMidiArmed = false;
  int grainCountSeen = 0;
  bool grainsChanged = false, playheadWasVisible = false;
  std::uint64_t playheadStops = 0;
  int dirtyFrameDrewPlayhead = 0;
  bool dirtyPending = false, dirtyFrame = false;
  int startParam, endParam, loopStartParam, loopEndParam, xfadeParam, loopModeParam;
  int playModeParam = -1;
  int shownZone = 0;
  bool zonePinned = false;
  bool repickZone = false;
  int zoneCountSeen = -1;
  int keySwitchSeen = -1;
  std::uint64_t lastPlayedSeen = 0;
  double sectionSeen = -1.0;

  // peaks cache and view gain
  std::vector<float> peakMins, peakMaxs;
  double framesPerColumn = 1.0;
  const float* peaksSrc = nullptr;
  int peaksSrcFrames = -1, peaksCols = 0, peaksFrom = -1, peaksTo = -1;
  std::uint64_t peaksSerial = 0;
  bool loaderWasBusy = false;
  const float* bufPeakSrc = nullptr;
  int bufPeakCount = -1;
  std::uint64_t bufPeakSerial = 0;
  float bufPeakValue = 0.0f;
  int streamPeakZone = -1;
  std::int64_t streamPeakFrames = -1;
  int streamPeakGen = 0;
  float streamPeakValue = 0.0f;
  float viewGain = 1.0f;
  std::uint64_t peakRebuilds = 0, asyncPeakRebuilds = 0, asyncPeakScans = 0;

  // Room for kHintChars characters of up to four bytes each.
  char hint[4 * kHintChars + 1] = {0};
  std::int64_t hintUntilMs = 0;
  // Hints shown so far (a report tells a new hint from an old one of the same text).
  int hintCount = 0;
  int dragTarget = -1;
  vxgesture::Set gestures;
  double regionFrom = 0.0, regionTo = 0.0, lengthFrames = 0.0, playFrom = 0.0, playTo = 0.0;
  bool regionStreamed = false, regionStreamedCopy = false;
  int selectedSlice = -1;
  int playerKindSeen = 0;
  int draggedSlice = -1;
  bool sliceDragArmed = false, sliceDragMoved = false, edgeDragActive = false;
  int hoverEdgeSlice = -1, hoverEdgeSide = 0;
  int dragEdgeSlice = -1, dragEdgeSide = 0;
  float pressX = 0.0f, pressY = 0.0f;
  std::function<void(const std::string&, bool)> onDropFile;
  std::function<void(std::vector<std::string>)> onDropFiles;
  std::function<void(const std::string&)> onDropFolder;
  std::function<void(float, float)> onSliceRequest;
  // Where a text of another control lies over the view (the instrument's
  // name): marker labels are drawn clear of it. Set by the page.
  std::function<iplug::igraphics::IRECT(iplug::igraphics::IGraphics&)> keepClear;
  bool useHostTempo = false;
  double chopTempoBpm = 120.0;
  iplug::igraphics::IPopupMenu menu;
  float menuX = -1.0f, menuY = -1.0f;
  bool scrollDrag = false;
  float zoom = 1.0f;
  float scroll = 0.0f;
  bool zcSnap = false;
  bool panning = false;
  float panLastX = 0.0f;
  bool fftOn = false;
  // A streamed zone's overview of the window now shown is still to come.
  bool awaitingOverview = false;
  std::int64_t awaitingSinceMs = -1;
  int shownZoneIndex = -1;
  std::int64_t shownFrames = 0;
  bool shownStreamed = false, shownOverviewReady = false;
  std::uint64_t drawCount = 0;
  iplug::igraphics::ICachedImage waveLayer;
  std::uint64_t waveLayerKey = 0, waveRenders = 0;
  std::int64_t playerFrame = -9;
  float playerX = -9.0f;
  std::array<float, vxsview::kSpectrumBins> fftFast{}, fftSlow{};

private:
  // A column reduction and a peak scan of a long sample running on a worker,
  // with the key they were started for; either part may be left out.
  struct PeakJob {
    const float* src = nullptr;
    int frames = 0, cols = 0, from = 0, to = 0;
    std::uint64_t serial = 0;
    bool columns = false, peak = false;
    struct Result {
      std::vector<float> mins, maxs;
      double fpc = -1.0;
      float peak = 0.0f;
    };
    std::future<Result> result;
    Result done;
  };
  void normalise_();
  bool streamedShown_() const;
  bool sliceEditing_() const;
  bool hasSlices_() const;
  bool isDirtyImpl_();
  bool rebuildPeaksIfNeeded(const vxsview::BlockPtr& block, int cols, int from, int to);
  float bufferPeak_(const vxsview::BlockPtr& block);
  void collectJob_();
  void startJob_(const vxsview::BlockPtr& block, bool columns, int cols, int from, int to, bool peak);
  bool sourceWindow_(const vxsview::BlockPtr& src, int& vf, int& vt);
  void drawWaveCached_(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& r, std::uint64_t key,
                       const std::function<void()>& painter);
  void drawPeaks_(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& r, float midY, float h, float gain);
  void drawLoadingCard_(iplug::igraphics::IGraphics& g);
  void drawNormal_(iplug::igraphics::IGraphics& g);
  void drawSliceMode_(iplug::igraphics::IGraphics& g);
  void drawLiveChop_(iplug::igraphics::IGraphics& g);
  void drawGranularCloud_(iplug::igraphics::IGraphics& g, int shown);
  void drawPlayheads_(iplug::igraphics::IGraphics& g, double L, const std::function<float(double)>& mapP, int shown);
  void drawSpectrum_(iplug::igraphics::IGraphics& g);
  void drawViewGainBadge_(iplug::igraphics::IGraphics& g, float gain, const iplug::igraphics::IRECT& r);
  void drawHScroll_(iplug::igraphics::IGraphics& g);
  void drawOverlays_(iplug::igraphics::IGraphics& g);
  // The box moved down below the instrument's name when it would meet it.
  iplug::igraphics::IRECT clearOfName_(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& box) const;
  void drawHint_(iplug::igraphics::IGraphics& g);
  void showSliceMenu_();
  void showLiveChopMenu_();
  void scrollTo_(float x);
  void sliceRequest_(float a, float b);
  double normParam_(int idx) const;
  double plainParam_(int idx) const;
  void sendParam_(int idx, double normalized);
  void endGestures_();
  std::unique_ptr<PeakJob> mJob, mDone;
  // The key of a long sample's peak the last frame asked for and the cache lacks.
  const float* mPeakWantSrc = nullptr;
  int mPeakWantFrames = 0;
  std::uint64_t mPeakWantSerial = 0;
  int mMenuKind = 0; // 1 slice menu, 2 live chop menu
  // The window of the streamed overview last asked for: a new one starts a new wait.
  std::int64_t awaitFirst_ = -1, awaitEnd_ = -1;
};
