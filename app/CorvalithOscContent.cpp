// Oscillator content: tables committed to an oscillator, wavetable files,
// formulas, drawings and audio turned into tables or custom waves, samples
// loaded onto oscillators on loader threads, and snapshots of all of it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "app/Corvalith.h"
#include "app/sampler/ZoneSamples.h"
#include "engine/library/WavetableBank.h"
#include "engine/osc/OscRead.h"
#include "framework/dsp/MathConstants.h"
#include "framework/plugin/IParam.h"
#include "io/AudioFileReader.h"
#include "io/SafeStem.h"
#include "io/SampleRoot.h"
#include "prefs/VXPrefs.h"
#include "wavetable/AudioToWavetable.h"
#include "wavetable/Formula.h"
#include "wavetable/ImageGrid.h"
#include "wavetable/SvgPath.h"
#include "wavetable/WtFiles.h"
#include "engine/core/EngineParamIds.h"
#include "engine/core/ModIds.h"

namespace {

using Frame = vxnode::Wavetable::Frame;
constexpr int kFrame = vxnode::Wavetable::kFrameLength;
// Length of one frame in the custom waves that the displays and the saved state use, shorter than
// the frames the oscillator plays.
constexpr int kPreview = Corvalith::kCustomWaveFrameLen;
constexpr int kPreviewLevel = 4; // the first level with at most 255 harmonics
constexpr const auto& kWaveParamOf = vxnode::pid::kOscWave;
// These arrays are indexed by oscillator, 0 to 2, so validOsc has to hold before any lookup.
constexpr int kSourceParamOf[3] = {1015, 1016, 1017};
constexpr int kRootParamOf[3] = {1018, 1019, 1020};
constexpr int kSmpStartParamOf[3] = {1021, 1022, 1023};
constexpr int kSmpEndParamOf[3] = {1024, 1025, 1026};
constexpr int kWtPosParamOf[3] = {211, 212, 213};
constexpr int kSourceWavetable = 0, kSourceGranWtFollow = 4, kSourceGranSmpFollow = 5;
// Frames with a smaller peak count as silent and are not scaled, which avoids dividing by zero or
// blowing up rounding noise.
constexpr float kMinPeak = 1e-6f;
constexpr float kMinSourceHz = 1.0f, kMaxSourceHz = 20000.0f;
constexpr int kImportedNameBytes = 31;
constexpr const char* kEditorUndoLabel = "Wavetable Editor";
constexpr const char* kLoadSampleLabel = "Load Sample";

bool validOsc(int o) { return o >= 0 && o < 3; }

// Both slash kinds end the folder part, and the dot is searched after that cut:
// "kits.v2/kick.soft.wav" gives "kick.soft", and a dot in a folder name does no harm.
std::string stemOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

// Zero stands for "no known pitch". NaN, infinities, values below 1 Hz and values from 20000 Hz up
// all become zero.
float validPitch(float hz) { return (std::isfinite(hz) && hz >= kMinSourceHz && hz < kMaxSourceHz) ? hz : 0.0f; }

// The saved form: a mono block gets an empty right channel, and the mipmap is left out because
// playedBlock builds it again.
vxstate::SampleBlock storedBlock(const vxnode::SampleBlock& b) {
  return {vxstate::Audio{b.left, b.stereo ? b.right : std::vector<float>{}, b.rate}, b.rootNote};
}

// Turns a saved block back into a playable one. A right channel whose length differs from the left
// is dropped and the block plays as mono, so code that reads both channels by one index stays in
// range.
vxapp::BlockPtr playedBlock(const vxstate::SampleBlock& s) {
  auto b = std::make_shared<vxnode::SampleBlock>();
  b->left = s.audio.left;
  b->right = s.audio.right.size() == s.audio.left.size() ? s.audio.right : std::vector<float>{};
  b->stereo = !b->right.empty();
  b->rate = s.audio.rate > 0.0 ? s.audio.rate : vxnode::SampleBlock::kDefaultRate;
  b->rootNote = s.root;
  b->buildMipmap();
  return b;
}

std::string morphName(int count) {
  char text[48];
  std::snprintf(text, sizeof text, "%d samples (morph)", count);
  return text;
}
} // namespace

// ---------------------------------------------------------------------------
// Tables onto oscillators

int Corvalith::commitSeedsToOsc_(int osc, std::vector<Frame>& frames, bool perFrameNormalise, bool normalise, bool quiet,
                                 int maxHarmonics, bool keepMean, bool exactLevel0) {
  // Returns the number of frames committed, or 0 when nothing was done. The caller's frames are
  // changed in place by the cleaning, centring and scaling below.
  if (!validOsc(osc) || frames.empty()) return 0;
  // Clears the name of the table being replaced. A caller with a new name must therefore set it
  // after this call, as loadWtOntoOsc does.
  setImportedWtName(osc, nullptr);
  for (Frame& f : frames)
    for (float& v : f)
      if (!std::isfinite(v)) v = 0.0f;
  // Runs after the non-finite samples became zero, since a single NaN would spread through the sum
  // into the whole frame.
  if (!keepMean)
    for (Frame& f : frames) {
      double sum = 0.0;
      for (float v : f) sum += v;
      const float mean = static_cast<float>(sum / kFrame);
      for (float& v : f) v -= mean;
    }
  auto peakOf = [](const Frame& f) {
    float p = 0.0f;
    for (float v : f) p = std::max(p, std::fabs(v));
    return p;
  };
  if (normalise) {
    // Scaling each frame alone levels them, while a common factor keeps their balance: peaks of
    // 0.5 and 0.25 become 1 and 1 the first way, 1 and 0.5 the second.
    if (perFrameNormalise) {
      for (Frame& f : frames)
        if (const float p = peakOf(f); p > kMinPeak)
          for (float& v : f) v /= p;
    } else {
      float p = 0.0f;
      for (const Frame& f : frames) p = std::max(p, peakOf(f));
      if (p > kMinPeak)
        for (Frame& f : frames)
          for (float& v : f) v /= p;
    }
  }
  vxnode::OscTableBank& bank = dsp_.oscTableBank();
  bank.updateTableForOsc(osc, frames, maxHarmonics, keepMean, exactLevel0);
  // Set after the table is filled, so the flag does not announce a custom table before there is
  // one.
  bank.customActive[osc].store(true);

  // One 512-sample preview per frame for the displays and the state.
  const int count = static_cast<int>(std::min<std::size_t>(frames.size(), kCustomWaveMaxFrames));
  std::vector<float> previews(static_cast<std::size_t>(count) * kPreview);
  const vxnode::Wavetable& table = bank.activeTable(osc);
  // The band-limited level is used for previews when the bank holds exactly these frames;
  // otherwise they are picked from the seeds themselves.
  const bool fromTable = table.frameCount == static_cast<int>(frames.size()) && table.ensureLevel(kPreviewLevel);
  for (int j = 0; j < count; ++j) {
    const float* src = fromTable ? table.levelFrame(kPreviewLevel, j) : nullptr;
    if (!src) src = frames[static_cast<std::size_t>(j)].data();
    // Picks evenly spaced samples without averaging: preview sample 256 of 512 is the one at the
    // middle of the frame. The reduced harmonics of the chosen level keep this from aliasing.
    for (int k = 0; k < kPreview; ++k)
      previews[static_cast<std::size_t>(j) * kPreview + k] = src[k * kFrame / kPreview];
  }
  // The previews stop at kCustomWaveMaxFrames, while the bank was given every frame and the return
  // value counts them all.
  setCustomWT(osc, previews.data(), count);
  if (!quiet) notifyWtEditorReload(osc);
  return static_cast<int>(frames.size());
}

// A file that cannot be read leaves its reason in lastWtLoadError_ and the oscillator as it was.
bool Corvalith::loadWtOntoOsc(int osc, const char* path) {
  if (!validOsc(osc) || !path || !*path) return false;
  vxwav::FrameSet set = vxwav::readTableFile(path, vxwav::kOscMaxFrames, vxwav::kOscMaxFrames, true);
  if (!set.ok()) {
    lastWtLoadError_ = set.error;
    return false;
  }
  if (commitSeedsToOsc_(osc, set.frames, false, true, false, -1, false, false) < 1) return false;
  setImportedWtName(osc, stemOf(path).c_str());
  // Forgets the pitch an earlier sample conversion may have left, which does not belong to this
  // table.
  setOscSourcePitch(osc, 0.0f);
  return true;
}

void Corvalith::commitWtEditorTable(int osc, bool pointParams) {
  if (!validOsc(osc)) return;
  std::vector<Frame> frames;
  {
    vxwtl::EditStore& st = wtEdit_->store();
    std::lock_guard<std::mutex> lock(st.mutex);
    const std::vector<float>& t = st.table[static_cast<std::size_t>(osc)];
    // The editor's table is taken whole or not at all; any other size, such as an empty table,
    // ends the commit without a change.
    if (t.size() != kWtEditorSamples) return;
    frames.resize(kCustomWaveMaxFrames);
    // The frames are copied out while the lock is held, so the slower table building below runs
    // without blocking the editor store.
    for (std::size_t f = 0; f < frames.size(); ++f) std::copy_n(t.data() + f * kFrame, kFrame, frames[f].data());
  }
  // The oscillator plays each frame without its offset, as the editor's tips promise.
  for (Frame& f : frames) {
    double sum = 0.0;
    for (float v : f) sum += v;
    const float mean = static_cast<float>(sum / kFrame);
    for (float& v : f) v -= mean;
  }
  // Not normalised, so the level drawn in the editor is the level committed, and quiet, so the
  // editor is not told to reload what it just sent.
  if (commitSeedsToOsc_(osc, frames, false, false, true, -1, false, true) > 0) {
    vxwtl::EditStore& st = wtEdit_->store();
    std::lock_guard<std::mutex> lock(st.mutex);
    st.committed[static_cast<std::size_t>(osc)] = true;
  }
  // Optional, because a caller may want the table installed without the oscillator's shape and
  // source parameters moving.
  if (pointParams) pointOscAtEditorLive(osc);
}

// Makes the oscillator play the editor's table by moving its shape and source parameters, both
// inside one undo step.
void Corvalith::pointOscAtEditorLive(int osc) {
  if (!validOsc(osc)) return;
  const int waveIdx = kWaveParamOf[osc], sourceIdx = kSourceParamOf[osc];
  const int s = static_cast<int>(std::lround(GetParam(waveIdx)->Value()));
  const int m = static_cast<int>(GetParam(sourceIdx)->Value());
  // An oscillator in either of the two follow modes ends in the wavetable one; every other source
  // goes to the plain wavetable.
  const int target = (m == kSourceGranWtFollow || m == kSourceGranSmpFollow) ? kSourceGranWtFollow : kSourceWavetable;
  // Nothing to move means no parameter traffic and no empty undo step.
  if (s == vxnode::WavetableBank::kEditorLive && m == target) return;
  const bool wasHeld = undo_.held();
  // Holding the history keeps the two changes from becoming two steps. If the caller already held
  // it, the hold stays and the step is left to the caller.
  undo_.setHeld(true);
  if (s != vxnode::WavetableBank::kEditorLive)
    SendParameterValueFromUI(waveIdx, GetParam(waveIdx)->ToNormalized(vxnode::WavetableBank::kEditorLive));
  if (m != target) SendParameterValueFromUI(sourceIdx, GetParam(sourceIdx)->ToNormalized(target));
  undo_.setHeld(wasHeld);
  if (!wasHeld) captureUndoState(kEditorUndoLabel);
}

// The size is not checked here; commitWtEditorTable and saveWtEditorTable refuse a table that does
// not have kWtEditorSamples values.
void Corvalith::setWtEditorTable(int osc, std::vector<float> samples) {
  if (!validOsc(osc)) return;
  vxwtl::EditStore& st = wtEdit_->store();
  std::lock_guard<std::mutex> lock(st.mutex);
  st.table[static_cast<std::size_t>(osc)] = std::move(samples);
}

bool Corvalith::fillFrameFullRes(int osc, int waveParam, int frame, int frameCount, float* dst, int dstCount) const {
  if (!dst || dstCount <= 0) return true;
  // Cleared first, so each early return below leaves silence rather than old data.
  std::fill_n(dst, dstCount, 0.0f);
  if (waveParam < 0 || waveParam >= NParams()) return true;
  const int slot = static_cast<int>(GetParam(waveParam)->Value());
  const vxnode::Wavetable* src = nullptr;
  bool resident = true;
  if (validOsc(osc) && slot == vxnode::WavetableBank::kEditorLive) {
    vxnode::OscTableBank& bank = const_cast<Corvalith*>(this)->dsp_.oscTableBank();
    // An oscillator without an active custom table falls through to the library, which is asked
    // for the same slot.
    if (bank.customActive[osc].load(std::memory_order_acquire)) src = &bank.activeTable(osc);
  }
  if (!src) {
    // Never a synchronous load on the editor thread: the resident table, or a
    // request to the library's loader and its stand-in until the table arrives.
    // Residency is read before the table: one installed between the two reads
    // is answered as not yet there, so the caller asks again rather than keep
    // the stand-in it was given.
    vxnode::WavetableBank& lib = vxnode::WavetableBank::get();
    // Broken and missing tables count as settled, because waiting would not bring them; otherwise
    // the caller would ask without end.
    resident = slot == vxnode::WavetableBank::kEditorLive || lib.resident(slot) || lib.broken(slot) || lib.missing(slot);
    int stamp = 0;
    src = lib.get(slot, stamp);
  }
  if (!src || src->frameCount <= 0 || !src->ensureLevel(0)) return resident;
  // Maps a frame number of the caller's grid onto the table's own frames. Frame 1 of 5 on a
  // 3-frame table gives d = 4, last = 2 and u = 2, so lower is 0, w is 0.5 and the result is
  // halfway between frames 0 and 1.
  const int n = frameCount >= 2 ? frameCount : 2, d = n - 1, last = src->frameCount - 1;
  const std::int64_t u = static_cast<std::int64_t>(std::clamp(frame, 0, d)) * last;
  const int lower = static_cast<int>(std::min<std::int64_t>(last, u / d)), upper = std::min(last, lower + 1);
  const float w = static_cast<float>(u % d) / static_cast<float>(d);
  const float* lo = src->levelFrame(0, lower);
  const float* hi = src->levelFrame(0, upper);
  if (!lo || !hi) return resident;
  for (int i = 0; i < dstCount; ++i) {
    float a, b;
    if (dstCount == kFrame) {
      a = lo[i];
      b = hi[i];
    } else {
      // For any other length the cycle is resampled linearly. The neighbour index wraps, so the
      // last stretch leads back to the frame's first sample.
      const std::int64_t p = static_cast<std::int64_t>(i) * kFrame;
      const int k = static_cast<int>(p / dstCount);
      const float h = static_cast<float>(p % dstCount) / static_cast<float>(dstCount);
      a = lo[k] + h * (lo[(k + 1) % kFrame] - lo[k]);
      b = hi[k] + h * (hi[(k + 1) % kFrame] - hi[k]);
    }
    // Without a fraction the frame is copied as it is, which leaves exact sample values on exact
    // frames.
    dst[i] = w == 0.0f ? a : a + w * (b - a);
  }
  return resident;
}

// A failed write is reported in the banner. A bad argument or a table of the wrong size returns
// false without a message.
bool Corvalith::saveWtEditorTable(int osc, const char* path) {
  if (!validOsc(osc) || !path || !*path) return false;
  std::vector<float> table = oscContent().editorTable(osc);
  if (table.size() != kWtEditorSamples) return false;
  std::string why;
  if (vxwav::writeWtClm(path, table.data(), kCustomWaveMaxFrames, kFrame, &why)) return true;
  banner_.post(std::string("The wavetable was not saved: ") + why + ".");
  return false;
}

// Null and empty text both clear the name.
void Corvalith::setImportedWtName(int osc, const char* text) {
  if (!validOsc(osc)) return;
  std::string name = text ? text : "";
  if (name.size() > static_cast<std::size_t>(kImportedNameBytes)) {
    // Cut before a UTF-8 continuation byte, never inside a character.
    std::size_t p = kImportedNameBytes;
    while (p > 0 && (static_cast<unsigned char>(name[p]) & 0xC0) == 0x80) --p;
    // If a two-byte character starts at byte 30, byte 31 is its continuation, so the name is cut
    // to 30 bytes instead of 31.
    name.resize(p);
  }
  importedWtName_.with([&](auto& names) { names[static_cast<std::size_t>(osc)] = std::move(name); });
}

// Stored through validPitch, so readers find either a pitch in range or zero.
void Corvalith::setOscSourcePitch(int osc, float hz) {
  if (validOsc(osc)) oscSourcePitch_[static_cast<std::size_t>(osc)].store(validPitch(hz), std::memory_order_release);
}

bool Corvalith::wavFileIsWavetable(const char* path) const { return path && vxwav::wavFileIsWavetable(path); }

void Corvalith::notifyWtEditorReload(int osc, bool keepCommitted) { wtEdit_->reload(osc, keepCommitted); }

// ---------------------------------------------------------------------------
// Formulas, drawings, pictures, audio

bool Corvalith::generateWTFromFormula(int slot, const char* formula, int frames) {
  if (slot < 0 || slot >= kCustomWaveSlots || !formula || !*formula) return false;
  int count = 0;
  const std::vector<float> samples = vxwt::formulaFrames(formula, frames, count);
  // The generator decides how many frames there are; count, not the requested number, goes with
  // the samples.
  setCustomWT(slot, samples.data(), count);
  return true;
}

bool Corvalith::svgFileToFrame(const char* path, float* out, std::string* why) {
  return path && out && vxwt::svgFileToFrame(path, out, why);
}

// A refused drawing leaves the slot unchanged and puts the reason in the banner.
bool Corvalith::loadSvgAsWT(int slot, const char* path) {
  if (slot < 0 || slot >= kCustomWaveSlots) return false;
  float frame[vxwt::kSvgFrameLen];
  std::string why;
  if (!svgFileToFrame(path, frame, &why)) {
    banner_.post(std::string("The SVG shape \"") + (path ? path : "") + "\" was not loaded: " +
                 (why.empty() ? std::string("no file given") : why) + ".");
    return false;
  }
  // A drawing fills a single frame, so this goes through setCustomWave rather than the multi-frame
  // setCustomWT.
  setCustomWave(slot, frame, vxwt::kSvgFrameLen);
  return true;
}

std::vector<std::string> Corvalith::listSvgFolder(const char* folder) {
  return folder ? vxwt::listSvgFolder(folder) : std::vector<std::string>{};
}

bool Corvalith::decodeImageToWtGrid(const char* path, std::vector<float>& out, bool polarScan) {
  return path && vxwt::decodeImageToWtGrid(path, out, polarScan);
}

bool Corvalith::decodeImageToWtGridRGB(const char* path, std::vector<float>& r, std::vector<float>& g,
                                       std::vector<float>& b, bool polarScan) {
  return path && vxwt::decodeImageToWtGridRGB(path, r, g, b, polarScan);
}

bool Corvalith::convertSampleToWt(int osc, const char* path, int mode) {
  if (!validOsc(osc)) return false;
  std::vector<vxnode::Wavetable::Frame> frames;
  float srcHz = 0.0f;
  // The conversion has to succeed before installSampleWt is reached, so a file that cannot be
  // converted leaves the oscillator's table alone.
  return vxs2wt::convertAudioFile(path, mode, frames, srcHz) && installSampleWt(osc, frames, srcHz);
}

bool Corvalith::installSampleWt(int osc, std::vector<vxnode::Wavetable::Frame>& frames, float srcHz) {
  if (!validOsc(osc) || frames.empty()) return false;
  if (commitSeedsToOsc_(osc, frames, false, true, false, -1, false, false) <= 0) return false;
  // Set after the commit succeeded, so a refused table does not change the pitch of the one still
  // playing.
  setOscSourcePitch(osc, srcHz);
  return true;
}

// ---------------------------------------------------------------------------
// Oscillator samples

bool Corvalith::buildOscSampleBlock_(const std::string& path, vxnode::SampleBlock& block, int* rootOut) {
  std::vector<float> left, right;
  double rate = 0.0;
  // A file that decodes to no samples counts as a failure, before the block has been touched.
  if (!readWavToBuffers(path.c_str(), left, right, rate) || left.empty()) return false;
  block.left = std::move(left);
  // The reader gives a mono file the same samples twice: keep one channel then.
  block.right = (right.size() == block.left.size() && right != block.left) ? std::move(right) : std::vector<float>{};
  block.stereo = !block.right.empty();
  block.rate = rate > 0.0 ? rate : vxnode::SampleBlock::kDefaultRate;
  const int root = vxio::wavSmplRootNote(path);
  // The caller gets the raw result, negative when the file names no root, while the block gets a
  // default. That lets loadActiveSample_ propose a root just when the file has one.
  if (rootOut) *rootOut = root;
  block.rootNote = root >= 0 ? root : vxnode::SampleBlock::kDefaultRoot;
  // The level is settled before the mipmap is built, since the mipmap is derived from these
  // samples.
  vxwt::normaliseSample(block);
  block.buildMipmap();
  return true;
}

// When given, out must have room for a whole Overview; the return value is the count the
// calculation reports.
int Corvalith::computeSampleOverview_(const vxnode::SampleBlock& block, float* out) {
  vxwt::Overview o;
  const int n = vxwt::computeSampleOverview(block, o);
  if (out) std::copy(o.begin(), o.end(), out);
  return n;
}

// Makes a block the oscillator's main sample and refreshes its overview. The callers in this file
// hold the slot's mutex, which guards primary.
void Corvalith::publishPrimary_(int o, vxapp::BlockPtr block) {
  vxapp::OscSampleSlot& s = oscSlots_[static_cast<std::size_t>(o)];
  auto rec = std::make_shared<vxapp::PublishedSample>();
  rec->block = block;
  rec->view = block->view();
  s.primary = std::move(block);
  // The pointer handed out addresses the view but owns the whole record, so the samples stay alive
  // as long as anyone holds the view.
  setOscSample(o, std::shared_ptr<const vxnode::SampleView>(rec, &rec->view));
  if (audioIdle_()) s.published.collectWhileIdle();
  s.generation.fetch_add(1, std::memory_order_acq_rel);
  vxwt::Overview ov;
  vxwt::computeSampleOverview(*s.primary, ov);
  // The overview is computed first, and this lock covers just the copy, so a display waiting to
  // draw is not held up by the calculation.
  std::lock_guard<std::mutex> lock(s.overviewMutex);
  s.overview = ov;
  s.overviewValid = true;
}

// Returns false before the slot is touched, so a file that does not decode leaves the old sample
// playing.
bool Corvalith::loadActiveSample_(int o, const std::string& path, bool autoSet) {
  auto block = std::make_shared<vxnode::SampleBlock>();
  int root = -1;
  if (!buildOscSampleBlock_(path, *block, &root)) return false;
  vxapp::OscSampleSlot& s = oscSlots_[static_cast<std::size_t>(o)];
  // Parameters are not set here, as this runs on a loader thread. The value is stored first and
  // its flag released after it; idleOscSamples_ takes the flag and sets the parameter.
  if (autoSet && root >= 0) {
    s.root.store(root);
    s.rootPending.store(true, std::memory_order_release);
  }
  float start = 0.0f, end = 1.0f;
  // The start and end travel as a pair under one flag, so the idle pass moves both.
  if (autoSet && vxwt::proposeRegion(*block, start, end)) {
    s.regionStart.store(start);
    s.regionEnd.store(end);
    s.regionPending.store(true, std::memory_order_release);
  }
  publishPrimary_(o, std::move(block));
  sampleNames_.with([&](auto& names) { names[static_cast<std::size_t>(o)] = {path, stemOf(path)}; });
  return true;
}

// Rebuilds the stack from the slot, main sample first. A stack of three files thus has views 0 to
// 2, with the main sample at 0.
void Corvalith::publishOscStack_(int o) {
  if (!validOsc(o)) return;
  vxapp::OscSampleSlot& s = oscSlots_[static_cast<std::size_t>(o)];
  auto rec = std::make_shared<vxapp::PublishedStack>();
  std::array<vxwt::Overview, vxapp::OscSampleSlot::kMaxStack> overviews{};
  int count = 0;
  auto add = [&](const vxapp::BlockPtr& b) {
    // Blocks past kMaxStack are left out, because the views and overviews are fixed arrays.
    if (!b || count >= vxapp::OscSampleSlot::kMaxStack) return;
    rec->blocks.push_back(b);
    rec->stack.views[count] = b->view();
    vxwt::computeSampleOverview(*b, overviews[static_cast<std::size_t>(count)]);
    ++count;
  };
  add(s.primary);
  for (const vxapp::BlockPtr& b : s.stack) add(b);
  rec->stack.count = count;
  // Shares ownership in the same way as the single sample: holding the stack keeps the record and
  // all its blocks alive.
  publishOscStack_(o, std::shared_ptr<const vxnode::SampleStack>(rec, &rec->stack));
  if (audioIdle_()) s.publishedStack.collectWhileIdle();
  std::lock_guard<std::mutex> lock(s.overviewMutex);
  s.stackOverviews = overviews;
  s.overviewCount = count;
}

namespace {
// A view or stack the caller keeps alive itself.
template <class T>
std::shared_ptr<const T> unowned(const T* p) {
  // An aliasing pointer with an empty owner counts no references and frees nothing, so what it
  // points to must outlive every use.
  return std::shared_ptr<const T>(std::shared_ptr<const T>{}, p);
}
} // namespace

void Corvalith::setOscSample(int osc, std::shared_ptr<const vxnode::SampleView> sample) {
  if (!validOsc(osc)) return;
  oscSlots_[static_cast<std::size_t>(osc)].published.publish(std::move(sample));
  // Raised after the publish, so whoever notices the new number can already find the new sample.
  oscSampleVersion_[static_cast<std::size_t>(osc)].fetch_add(1, std::memory_order_acq_rel);
  front_.wake();
}

void Corvalith::setOscSample(int osc, const vxnode::SampleView* sample) { setOscSample(osc, unowned(sample)); }

void Corvalith::publishOscStack_(int osc, std::shared_ptr<const vxnode::SampleStack> stack) {
  if (!validOsc(osc)) return;
  oscSlots_[static_cast<std::size_t>(osc)].publishedStack.publish(std::move(stack));
  front_.wake();
}

void Corvalith::publishOscStack_(int osc, const vxnode::SampleStack* stack) { publishOscStack_(osc, unowned(stack)); }

// The plain pointer keeps nothing alive, so it should not be stored beyond the moment of use.
const vxnode::SampleStack* Corvalith::oscSampleStack(int osc) const {
  return validOsc(osc) ? oscSlots_[static_cast<std::size_t>(osc)].publishedStack.shared().get() : nullptr;
}

void Corvalith::acquireOscSamples_() {
  for (vxapp::OscSampleSlot& s : oscSlots_) {
    s.published.acquire();
    s.publishedStack.acquire();
  }
}

bool Corvalith::audioIdle_() const {
  return vxapp::audioIdleNoReader(audioClock_, GetSampleRate(), GetBlockSize(), vxapp::AudioClock::nowUs());
}

bool Corvalith::loadOscWav(int o, const char* path, bool autoSet, std::int64_t generation) {
  if (!validOsc(o) || !path || !*path) return false;
  // A single file is a stack of one, so both kinds of load share the probing, the ordering and the
  // failure report.
  return loadReadableOscSamples_(o, {std::string(path)}, autoSet, generation);
}

// True means that a load was started, not that it succeeded: decoding can still fail later, and
// idleOscSamples_ reports that.
bool Corvalith::loadReadableOscSamples_(int o, std::vector<std::string> paths, bool autoSet, std::int64_t generation) {
  // Files that are no readable sound are left out here, the first one's
  // reason kept for when none is left; the decode runs on a loader thread.
  std::vector<std::string> readable;
  std::string firstWhy;
  for (std::string& path : paths) {
    vxio::AudioFileInfo info;
    std::string why;
    if (!path.empty() && vxio::probeAudioFile(path, info, why))
      readable.push_back(std::move(path));
    else if (firstWhy.empty())
      firstWhy = why.empty() ? std::string("no file") : why;
  }
  // One readable file is enough to go on; the reason is shown when none is left.
  if (readable.empty()) {
    lastWtLoadError_ = "Cannot load the sample: " + firstWhy;
    return false;
  }
  lastWtLoadError_.clear();
  loadOscWavStack(o, std::move(readable), autoSet, generation);
  return true;
}

// Loads a drop as one undo step together with the parameter changes followUp makes. The step is
// armed here and recorded by idleOscSamples_ once the loader has finished.
bool Corvalith::loadOscSamplesWithUndo(int o, std::vector<std::string> paths, const std::function<void()>& followUp) {
  if (!validOsc(o) || paths.empty()) return false;
  PendingSampleStep& step = pendingSampleSteps_[static_cast<std::size_t>(o)];
  // A drop onto a load still running keeps what the oscillator held before both.
  std::shared_ptr<const OscNpSnap> before = step.armed ? step.before : snapOscNp_(o);
  const bool wasHeld = undo_.held();
  // The follow-up's changes must not become steps of their own, so the history is held until they
  // are collected.
  undo_.setHeld(true);
  const bool started = loadReadableOscSamples_(o, std::move(paths), true, -1);
  std::vector<PendingSampleStep::Change> changes;
  if (started && followUp) {
    std::vector<double> values(static_cast<std::size_t>(NParams()));
    // All parameter values are noted before followUp runs and compared after it, so it need not
    // say what it changed.
    for (int p = 0; p < NParams(); ++p) values[static_cast<std::size_t>(p)] = GetParam(p)->Value();
    followUp();
    for (int p = 0; p < NParams(); ++p)
      if (const double now = GetParam(p)->Value(); now != values[static_cast<std::size_t>(p)])
        changes.push_back({p, values[static_cast<std::size_t>(p)], now});
  }
  undo_.setHeld(wasHeld);
  // A refused drop arms nothing and leaves an already waiting step as it was.
  if (!started) return false;
  // A drop onto a load still running keeps the first follow-up's values to go back to.
  if (step.armed)
    for (PendingSampleStep::Change& c : changes)
      for (const PendingSampleStep::Change& old : step.followUp)
        if (old.param == c.param) c.before = old.before;
  step.followUp = std::move(changes);
  step.before = std::move(before);
  // Read after the load was started, so this is the number that load will report when it ends.
  step.serial = oscSlots_[static_cast<std::size_t>(o)].loadSerial.load(std::memory_order_acquire);
  step.armed = true;
  return true;
}

// Starts the decode on a loader thread. Two numbers decide later whether it still counts: the
// generation for the whole instrument and the serial for this oscillator. A negative generation
// means the current one.
void Corvalith::loadOscWavStack(int o, std::vector<std::string> paths, bool autoSet, std::int64_t generation) {
  if (!validOsc(o) || paths.empty()) return;
  const std::uint32_t gen = generation < 0 ? loaders_.generation() : static_cast<std::uint32_t>(generation);
  const std::uint32_t serial = oscSlots_[static_cast<std::size_t>(o)].loadSerial.fetch_add(1, std::memory_order_acq_rel) + 1;
  startLoader([this, o, paths = std::move(paths), autoSet, gen, serial] {
    vxapp::OscSampleSlot& s = oscSlots_[static_cast<std::size_t>(o)];
    // Held through the whole decode, so loads of one oscillator run one after another and
    // snapshots wait for a complete slot.
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto ended = [&s, serial](bool loaded, std::string why = {}) {
      {
        std::lock_guard<std::mutex> failLock(s.failMutex);
        s.failWhy = std::move(why);
      }
      s.endedLoaded.store(loaded, std::memory_order_relaxed);
      // Released last: the idle pass that reads this serial then finds the matching result and
      // reason.
      s.endedSerial.store(serial, std::memory_order_release);
    };
    // A newer load of this oscillator started meanwhile wins, whichever
    // thread takes the slot first; it reports the end.
    if (serial != s.loadSerial.load(std::memory_order_acquire)) {
      // Leaves without reporting an end, because a report here would carry an old serial.
      supersededLoads_.fetch_add(1, std::memory_order_acq_rel);
      return;
    }
    if (!loaders_.current(gen)) {
      supersededLoads_.fetch_add(1, std::memory_order_acq_rel);
      // The end is reported without a reason: a waiting undo step gets resolved, but no error is
      // shown for a load that was merely overtaken.
      ended(false);
      return;
    }
    // A file that passed the probe but does not decode is left out as the
    // unreadable ones were; the first that decodes leads the stack.
    std::size_t first = 0;
    while (first < paths.size() && !loadActiveSample_(o, paths[first], autoSet)) ++first;
    // No file decoded, so nothing was published and the previous sample and stack stay in place.
    if (first == paths.size()) {
      ended(false, "Cannot load the sample: " + stemOf(paths.front()) + " does not decode");
      return;
    }
    // The lead sample is already published at this point, so it can play while the others decode.
    std::vector<vxapp::BlockPtr> stack;
    std::vector<std::string> names{paths[first]};
    // The limit counts the lead as well. Files that fail are skipped, so names and blocks stay in
    // step.
    for (std::size_t i = first + 1; i < paths.size() && names.size() < vxapp::OscSampleSlot::kMaxStack; ++i) {
      auto block = std::make_shared<vxnode::SampleBlock>();
      if (!buildOscSampleBlock_(paths[i], *block, nullptr)) continue;
      stack.push_back(std::move(block));
      names.push_back(paths[i]);
    }
    s.stack = std::move(stack);
    s.stackNames = names;
    publishOscStack_(o);
    const int count = static_cast<int>(names.size());
    // Stored after the stack's overviews are in place, so a display that sees the new count can
    // look its entries up.
    s.stackCount.store(count, std::memory_order_release);
    // Replaces the file name shown for the lead, set by loadActiveSample_, with the number of
    // samples.
    if (count >= 2) sampleNames_.with([&](auto& names) { names[static_cast<std::size_t>(o)].display = morphName(count); });
    ended(true);
  });
}

// A negative position asks for the modulated one. False means there is no overview yet and values
// was not written.
bool Corvalith::fillOscSampleDisplay(int o, float* values, int n, float position) const {
  if (!validOsc(o) || !values || n <= 0) return false;
  const vxapp::OscSampleSlot& s = oscSlots_[static_cast<std::size_t>(o)];
  // Without a position given, the stack entry shown is the one the modulated
  // position plays, not the knob's own.
  float p = position;
  if (p < 0.0f)
    p = static_cast<float>(GetParam(kWtPosParamOf[o])->Value()) + modView().destOffset(vxnode::moddst::kOscWtPositions[o]);
  std::lock_guard<std::mutex> lock(s.overviewMutex);
  if (!s.overviewValid) return false;
  const vxwt::Overview* source = &s.overview;
  const int count = s.stackCount.load(std::memory_order_acquire);
  if (count > 1) {
    // Rounds to the nearest entry: with three samples, 0.5 gives 1.0 and shows entry 1, while 0.8
    // gives 1.6 and shows entry 2.
    const int k = std::clamp(static_cast<int>(std::lround(std::clamp(p, 0.0f, 1.0f) * static_cast<float>(count - 1))), 0, count - 1);
    // An entry without an overview leaves the main sample's picture in place.
    if (k < s.overviewCount) source = &s.stackOverviews[static_cast<std::size_t>(k)];
  }
  vxwt::fillDisplay(*source, values, n);
  return true;
}

// The UI side of the loader threads: applies what they proposed, closes or drops the waiting undo
// step, notes a failure and lets the publishers collect what they no longer need.
void Corvalith::idleOscSamples_() {
  const bool idle = audioIdle_();
  for (int o = 0; o < 3; ++o) {
    vxapp::OscSampleSlot& s = oscSlots_[static_cast<std::size_t>(o)];
    PendingSampleStep& step = pendingSampleSteps_[static_cast<std::size_t>(o)];
    // Acquired before the result is read, which pairs with the release at the end of the load.
    const std::uint32_t endedSerial = s.endedSerial.load(std::memory_order_acquire);
    const bool stepNow = step.armed && endedSerial == step.serial;
    // A later load (a restore's) ended first: the drop's step goes with it.
    if (step.armed && !stepNow && static_cast<std::int32_t>(endedSerial - step.serial) > 0) {
      // The signed difference survives a wrap of the counter: an end numbered 0 after a step
      // numbered 4294967295 differs by 1 and counts as later.
      step.armed = false;
      step.before.reset();
    }
    // The proposals become part of the step the load belongs to, not a step
    // of their own: the drop's step taken now, or else the last one.
    auto propose = [&](int idx, double value) {
      setDerivedParam_(idx, value);
      if (!stepNow) undo_.amendParam(idx);
    };
    // While the drop's step waits, its proposals make no step of their own.
    const bool wasHeld = undo_.held();
    if (stepNow) undo_.setHeld(true);
    // The exchange takes the request and clears it in one go, so a proposal is applied once and
    // one arriving meanwhile waits for the next pass.
    if (s.regionPending.exchange(false, std::memory_order_acq_rel)) {
      propose(kSmpStartParamOf[o], s.regionStart.load());
      propose(kSmpEndParamOf[o], s.regionEnd.load());
    }
    if (s.rootPending.exchange(false, std::memory_order_acq_rel))
      propose(kRootParamOf[o], std::clamp(s.root.load(), 0, 127));
    const bool loaded = s.endedLoaded.load(std::memory_order_relaxed);
    // A drop whose files all failed to decode changes nothing: what its
    // follow-up switched goes back, unless changed again since.
    if (stepNow && !loaded)
      for (const PendingSampleStep::Change& c : step.followUp)
        if (GetParam(c.param)->Value() == c.after) setDerivedParam_(c.param, c.before);
    // Released before the step is recorded, and after the proposals and restored values are in, so
    // the recorded step covers them.
    if (stepNow) undo_.setHeld(wasHeld);
    if (stepNow) {
      step.armed = false;
      // Recorded just for a load that succeeded; after a failed one the earlier content is still
      // there and needs no step.
      if (loaded) recordContentStep_(o, std::move(step.before), kLoadSampleLabel);
      step.before.reset();
      step.followUp.clear();
    }
    // Each end is looked at once. Comparing for a difference rather than a larger number needs no
    // care when the counter wraps.
    if (endedSerial != seenEndedSerial_[static_cast<std::size_t>(o)]) {
      seenEndedSerial_[static_cast<std::size_t>(o)] = endedSerial;
      std::string why;
      if (!loaded) {
        std::lock_guard<std::mutex> failLock(s.failMutex);
        why = s.failWhy;
      }
      // An overtaken load has no reason text and is passed over here, so it does not count as a
      // refusal.
      if (!why.empty()) {
        refusedWhy_[static_cast<std::size_t>(o)] = std::move(why);
        ++refusedLoads_[static_cast<std::size_t>(o)];
      }
    }
    // With the audio idle there is no reader to wait for, and the idle form of the collection may
    // be used.
    if (idle) {
      s.published.collectWhileIdle();
      s.publishedStack.collectWhileIdle();
    } else {
      s.published.collect();
      s.publishedStack.collect();
    }
  }
}

// ---------------------------------------------------------------------------
// Snapshots

std::shared_ptr<Corvalith::OscNpSnap> Corvalith::snapOscNp_(int o) {
  auto snap = std::make_shared<OscNpSnap>();
  // An invalid oscillator yields an empty snapshot, not a null pointer.
  if (!validOsc(o)) return snap;
  vxnode::OscTableBank& bank = dsp_.oscTableBank();
  // The full-length table is kept when the oscillator plays its own; for a library table the shape
  // parameter is enough to find it again.
  if (displayFrameCount(o) >= 1 && bank.customActive[o].load()) {
    const vxnode::Wavetable& table = bank.activeTable(o);
    if (table.ensureLevel(0)) {
      const int frames = std::min(table.frameCount, kCustomWaveMaxFrames);
      snap->tableFrames.resize(static_cast<std::size_t>(frames));
      for (int f = 0; f < frames; ++f)
        if (const float* src = table.levelFrame(0, f)) std::copy_n(src, kFrame, snap->tableFrames[static_cast<std::size_t>(f)].data());
      snap->hasTable = frames > 0;
    }
  }
  int frames = 0;
  const float* wave = customWaves_.front(o, frames);
  // At least one frame is recorded, and without a wave it stays silent, so applying the snapshot
  // always has something to install.
  snap->customFrames = std::clamp(frames, 1, kCustomWaveMaxFrames);
  snap->customWave.assign(static_cast<std::size_t>(snap->customFrames) * kCustomWaveFrameLen, 0.0f);
  if (wave) std::copy_n(wave, snap->customWave.size(), snap->customWave.data());
  {
    vxwtl::EditStore& st = wtEdit_->store();
    std::lock_guard<std::mutex> lock(st.mutex);
    snap->editorTable = st.table[static_cast<std::size_t>(o)];
    snap->editorCommitted = st.committed[static_cast<std::size_t>(o)];
  }
  {
    vxapp::OscSampleSlot& s = oscSlots_[static_cast<std::size_t>(o)];
    std::lock_guard<std::mutex> lock(s.mutex);
    // The blocks are copied by value, so a later load cannot alter what the snapshot holds.
    if (s.primary) snap->sampleBlocks.push_back(*s.primary);
    for (const vxapp::BlockPtr& b : s.stack) snap->sampleBlocks.push_back(*b);
    snap->stackNames = s.stackNames;
    snap->stackCount = s.stackCount.load();
    const vxapp::OscSampleName name = sampleNames_.with([&](const auto& names) { return names[static_cast<std::size_t>(o)]; });
    snap->samplePath = name.path;
    snap->displayName = name.display;
  }
  snap->importedName = oscContent().importedWtName(o);
  snap->sourcePitch = oscContent().sourcePitch(o);
  return snap;
}

// Puts back what snapOscNp_ took: table, previews, editor table, names, pitch and samples. A null
// snapshot changes nothing.
void Corvalith::applyOscNp_(int o, const std::shared_ptr<const OscNpSnap>& snap) {
  if (!validOsc(o) || !snap) return;
  const OscNpSnap& s = *snap;
  vxnode::OscTableBank& bank = dsp_.oscTableBank();
  if (s.hasTable && !s.tableFrames.empty()) {
    // The frames were cleaned and scaled when first committed, so they go back unchanged: no
    // normalising here, and the mean and first level are kept.
    bank.updateTableForOsc(o, s.tableFrames, -1, true, true);
    bank.customActive[o].store(true);
  } else {
    bank.forgetContent(o);
  }
  if (!s.customWave.empty()) setCustomWT(o, s.customWave.data(), s.customFrames);
  {
    vxwtl::EditStore& st = wtEdit_->store();
    std::lock_guard<std::mutex> lock(st.mutex);
    st.table[static_cast<std::size_t>(o)] = s.editorTable;
    st.committed[static_cast<std::size_t>(o)] = s.editorCommitted;
  }
  // Comes after the store was written, since the reload makes the editor read it; the restored
  // committed flag is to be kept.
  notifyWtEditorReload(o, true);
  setImportedWtName(o, s.importedName.c_str());
  setOscSourcePitch(o, s.sourcePitch);
  {
    std::vector<vxapp::BlockPtr> blocks;
    // Fresh copies made before the lock is taken: the snapshot can be applied again, and a loader
    // waits no longer than needed.
    for (const vxnode::SampleBlock& b : s.sampleBlocks) blocks.push_back(std::make_shared<vxnode::SampleBlock>(b));
    std::lock_guard<std::mutex> lock(oscSlots_[static_cast<std::size_t>(o)].mutex);
    installOscSampleLocked_(o, std::move(blocks), s.stackNames, s.stackCount, {s.samplePath, s.displayName});
  }
}

// The caller must hold the slot's mutex. Installs ready blocks, the first as the main sample and
// the rest as the stack.
void Corvalith::installOscSampleLocked_(int o, std::vector<vxapp::BlockPtr> blocks, std::vector<std::string> stackNames,
                                        int stackCount, vxapp::OscSampleName name) {
  vxapp::OscSampleSlot& slot = oscSlots_[static_cast<std::size_t>(o)];
  // Proposals left by an earlier load are dropped, or the next idle pass would put that file's
  // region and root over the restored values.
  slot.regionPending.store(false);
  slot.rootPending.store(false);
  // Without blocks an empty one is published, which silences the oscillator and replaces the old
  // sample. Readers must therefore test for empty as well as for null.
  publishPrimary_(o, blocks.empty() ? std::make_shared<vxnode::SampleBlock>() : blocks.front());
  slot.stack.assign(blocks.size() > 1 ? blocks.begin() + 1 : blocks.end(), blocks.end());
  slot.stackNames = std::move(stackNames);
  publishOscStack_(o);
  slot.stackCount.store(stackCount);
  sampleNames_.with([&](auto& names) { names[static_cast<std::size_t>(o)] = std::move(name); });
}

// Each slot is read under its mutex, so the paths, names and audio of one oscillator belong
// together.
void Corvalith::gatherOscSamples_(vxstate::StateRecord& rec) const {
  for (int o = 0; o < vxstate::kOscs; ++o) {
    const auto i = static_cast<std::size_t>(o);
    vxapp::OscSampleSlot& slot = const_cast<vxapp::OscSampleSlot&>(oscSlots_[i]);
    std::lock_guard<std::mutex> lock(slot.mutex);
    rec.oscSamplePaths[i] = sampleNames_.with([&](const auto& names) { return names[i].path; });
    rec.oscStacks[i] = slot.stackNames;
    vxstate::OscSample& out = rec.oscSamples[i];
    out = vxstate::OscSample{};
    // The paths were recorded above even so, which lets a restore try the files when no audio is
    // stored.
    if (!slot.primary || slot.primary->empty()) continue;
    out.installed = true;
    out.main = storedBlock(*slot.primary);
    for (const vxapp::BlockPtr& b : slot.stack) out.stack.push_back(storedBlock(*b));
  }
}

// Three cases: stored audio is installed at once, paths without audio start a load, and neither
// one clears the oscillator. Loads carry the given generation, so a newer restore overtakes them.
void Corvalith::applyOscSamples_(const vxstate::StateRecord& rec, std::uint32_t generation) {
  for (int o = 0; o < vxstate::kOscs; ++o) {
    const auto i = static_cast<std::size_t>(o);
    const vxstate::OscSample& in = rec.oscSamples[i];
    const std::string& path = rec.oscSamplePaths[i];
    const std::vector<std::string>& stack = rec.oscStacks[i];
    if (!in.installed && stack.size() >= 2) {
      // With autoSet off the load proposes no root or region, so the restored parameter values
      // stand.
      loadOscWavStack(o, stack, false, generation);
      continue;
    }
    if (!in.installed && !path.empty()) {
      loadOscWav(o, path.c_str(), false, generation);
      continue;
    }
    std::vector<vxapp::BlockPtr> blocks;
    std::vector<std::string> names;
    if (in.installed) {
      blocks.push_back(playedBlock(in.main));
      for (const vxstate::SampleBlock& b : in.stack) blocks.push_back(playedBlock(b));
      // A stack list of fewer than two names describes no stack, so the single path stands in for
      // it.
      names = stack.size() >= 2 ? stack : std::vector<std::string>{path};
    }
    const int count = static_cast<int>(blocks.size());
    std::string shown = count >= 2 ? morphName(count) : stemOf(path);
    std::lock_guard<std::mutex> lock(oscSlots_[i].mutex);
    installOscSampleLocked_(o, std::move(blocks), std::move(names), count, {path, std::move(shown)});
  }
}

// ---------------------------------------------------------------------------
// Saving a sampler zone into the library's "Pads" folder

std::string Corvalith::saveZoneToWtLibrary(int zone, const std::string& name, int* slotOut) {
  // Set to -1 up front, so each early return leaves an invalid slot beside the empty path.
  if (slotOut) *slotOut = -1;
  const std::string user = vxprefs::dirGet_("wavetables");
  if (user.empty()) return {};
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path pads = fs::path(user) / "Pads";
  fs::create_directories(pads, ec);
  if (ec) return {};
  std::vector<float> left, right;
  double rate = 0.0;
  if (!vxapp::zoneSamples(dsp_.samplerLayer(), desk_.loading(), zone, left, right, rate) ||
      left.empty())
    return {};
  // Stereo is averaged, not summed, so two full-scale channels stay within range.
  std::vector<float> mono = left;
  if (!right.empty() && right.size() == left.size())
    for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = (left[i] + right[i]) * 0.5f;
  vxs2wt::Frames frames = vxs2wt::convertWavetableSeeds(mono);
  if (frames.empty()) return {};
  if (frames.size() > vxs2wt::kMaxFrames) frames.resize(vxs2wt::kMaxFrames);
  // Each frame is centred and brought to full level alone, unlike the common scale used when a
  // sample goes straight onto an oscillator. Silent frames stay silent.
  for (Frame& f : frames) {
    double sum = 0.0;
    for (float& v : f) {
      if (!std::isfinite(v)) v = 0.0f;
      sum += v;
    }
    const float mean = static_cast<float>(sum / kFrame);
    float peak = 0.0f;
    for (float& v : f) {
      v -= mean;
      peak = std::max(peak, std::fabs(v));
    }
    if (peak > kMinPeak)
      for (float& v : f) v *= 1.0f / peak;
  }
  std::string stem = padExportStem() + "_" + (name.empty() ? "z" + std::to_string(zone) : vxwav::safeStem(name));
  // A name starting with a digit gets a prefix: "808_z3" becomes "Pad_808_z3".
  if (!stem.empty() && stem[0] >= '0' && stem[0] <= '9') stem = "Pad_" + stem;
  fs::path target = pads / (stem + ".wav");
  // Existing files are not overwritten. The first free name from "_2" to "_999" is used, and if
  // all are taken the save gives up.
  for (int i = 2; i <= 999 && fs::exists(target, ec); ++i) target = pads / (stem + "_" + std::to_string(i) + ".wav");
  if (fs::exists(target, ec)) return {};
  if (!vxwav::writeWtClm(target.string(), frames.front().data(), static_cast<int>(frames.size()), kFrame)) return {};
  vxnode::WavetableBank& lib = vxnode::WavetableBank::get();
  // The library must see the new file before its slot can be looked up by key.
  lib.rescan();
  if (slotOut) *slotOut = lib.indexOfKey("Pads/" + target.filename().string());
  return target.string();
}

// ---------------------------------------------------------------------------
// What an oscillator's display draws

namespace {
constexpr int kDisplayFrameLen = vxnode::Wavetable::kFrameLength;
using vxmath::single::kTwoPi;
} // namespace

// The result is at least 1 even for bad arguments or an absent table, so callers can use it as a
// divisor.
int Corvalith::displayFrameCount(int osc, int waveParam) const {
  if (!validOsc(osc) || waveParam < 0 || waveParam >= NParams()) return 1;
  const int shape = static_cast<int>(std::lround(GetParam(waveParam)->Value()));
  if (shape == vxnode::WavetableBank::kEditorLive && oscContent().playsOwnTable(osc)) return std::max(1, displayFrameCount(osc));
  const vxnode::Wavetable* t = vxnode::WavetableBank::get().getForDisplay(shape);
  return t ? std::max(1, t->frameCount) : 1;
}


void Corvalith::fillFrameForDisplay(int osc, int waveParam, float position, float* out, int n) const {
  if (!out || n <= 0) return;
  // A position that is not finite reads as 0; clamping alone would let a NaN through.
  const float pos = std::clamp(std::isfinite(position) ? position : 0.0f, 0.0f, 1.0f);
  // An invalid oscillator or parameter gives -1, which matches neither branch below and ends in
  // the sine.
  const int shape = validOsc(osc) && waveParam >= 0 && waveParam < NParams()
                        ? static_cast<int>(std::lround(GetParam(waveParam)->Value()))
                        : -1;
  // The oscillator plays a position between two frames as their mix, so the
  // picture mixes the same two frames.
  const auto framePair = [pos](int frames, int& i0, int& i1) {
    // Five frames at position 0.3 give p = 1.2: frames 1 and 2 with a share of 0.2 for the second.
    // At position 1 both are frame 4 and the share is 0.
    const float p = pos * static_cast<float>(frames - 1);
    i0 = std::clamp(static_cast<int>(p), 0, frames - 1);
    i1 = std::min(frames - 1, i0 + 1);
    return p - static_cast<float>(i0);
  };
  // Runs from 0 to 1 with both ends included; a single point sits at 0, which avoids a division by
  // zero.
  const auto phaseOf = [n](int i) { return n < 2 ? 0.0f : static_cast<float>(i) / static_cast<float>(n - 1); };
  if (shape == vxnode::WavetableBank::kEditorLive && oscContent().playsOwnTable(osc)) {
    int frames = 0;
    if (const float* p = customWaves_.front(osc, frames); p && frames > 0) {
      int i0 = 0, i1 = 0;
      const float g = framePair(frames, i0, i1);
      const float* a = p + static_cast<std::size_t>(i0) * kCustomWaveFrameLen;
      const float* b = p + static_cast<std::size_t>(i1) * kCustomWaveFrameLen;
      // Read with the oscillator's own interpolation, as it plays the table.
      const int mode = static_cast<int>(GetParam(vxnode::pid::kWtInterp)->Value());
      for (int i = 0; i < n; ++i) {
        // Scaled so that the last point lands on the frame's last sample: a full phase of 1 would
        // already be the start of the next cycle.
        const float x = phaseOf(i) * static_cast<float>(kCustomWaveFrameLen - 1) / static_cast<float>(kCustomWaveFrameLen);
        const float va = vxnode::oscread::cycleRead(a, kCustomWaveFrameLen, x, mode);
        out[i] = va + g * (vxnode::oscread::cycleRead(b, kCustomWaveFrameLen, x, mode) - va);
      }
      return;
    }
  } else if (shape >= 0) {
    const vxnode::Wavetable* t = vxnode::WavetableBank::get().getForDisplay(shape);
    if (t && t->frameCount > 0 && t->ensureLevel(0)) {
      int i0 = 0, i1 = 0;
      const float g = framePair(t->frameCount, i0, i1);
      const float* a = t->levelFrame(0, i0);
      const float* b = t->levelFrame(0, i1);
      if (a && b) {
        constexpr int kLast = kDisplayFrameLen - 1;
        for (int i = 0; i < n; ++i) {
          // The cycle runs from the frame's first sample to its last, not round to the first again.
          const float x = phaseOf(i) * static_cast<float>(kLast);
          const int j = static_cast<int>(x);
          // Preset to the last sample, because there is no right-hand neighbour to interpolate
          // towards when j reaches kLast.
          float va = a[kLast], vb = b[kLast];
          if (j < kLast) {
            const float e = x - static_cast<float>(j);
            va = a[j] + e * (a[j + 1] - a[j]);
            vb = b[j] + e * (b[j + 1] - b[j]);
          }
          out[i] = (1.0f - g) * va + g * vb;
        }
        return;
      }
    }
  }
  // Nothing resident yet: a sine until the table arrives.
  for (int i = 0; i < n; ++i) out[i] = std::sin(kTwoPi * static_cast<float>(i) / static_cast<float>(n));
}
