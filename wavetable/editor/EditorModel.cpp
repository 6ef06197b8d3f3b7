// The store of the current oscillator: seeding, reloads, commits, jobs and
// the layer stack's operations.
#include "wavetable/editor/EditorModel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "wavetable/ImageGrid.h"

namespace vxwted {

using vxwtl::kFrameLen;
using vxwtl::kFrames;
using vxwtl::kTableSize;

namespace {
// Gain of the layers made from shapes and pictures. Spectral pictures are divided by it beforehand
// so that it cancels out.
constexpr float kShapeLayerGain = 0.95f;
// Unity, because a merged composite already contains the gains of the layers that went into it.
constexpr float kPastedGain = 1.0f;
} // namespace

EditorModel::EditorModel(EditorHost& host) : host_(host) {
  harmBars[0] = 1.0f;
  for (Snap& s : lastSnap_) s = Snap{};
}

// A joinable std::thread must not be destroyed, and the worker may still use this model, so
// closing waits for it. The job's finish step is not run, so its result is discarded.
EditorModel::~EditorModel() {
  if (job_ && job_->thread.joinable()) job_->thread.join();
}

// These accessors follow curOsc at the time of the call and take no lock. Code that changes table
// samples holds the store's mutex around them.
std::vector<float>& EditorModel::table_() { return store().table[static_cast<std::size_t>(vxwtl::EditStore::clampOsc(curOsc))]; }
std::vector<float>& EditorModel::base_() { return store().base[static_cast<std::size_t>(vxwtl::EditStore::clampOsc(curOsc))]; }
std::vector<Layer>& EditorModel::layers_() { return store().layers[static_cast<std::size_t>(vxwtl::EditStore::clampOsc(curOsc))]; }
std::int32_t& EditorModel::sel_() { return store().selLayer[static_cast<std::size_t>(vxwtl::EditStore::clampOsc(curOsc))]; }

const std::vector<Layer>& EditorModel::layersR() const {
  return const_cast<EditorModel*>(this)->layers_();
}
const std::vector<float>& EditorModel::baseR() const { return const_cast<EditorModel*>(this)->base_(); }
// The stored index can be stale or -1. Callers get either a valid index or -1, so a test for a
// negative value is enough.
int EditorModel::selLayer() const {
  const int s = const_cast<EditorModel*>(this)->sel_();
  return s >= 0 && s < layerCount() ? s : -1;
}

// clockNs, when set, replaces the steady clock, which gives monotonic time that does not jump with
// the system clock.
std::int64_t EditorModel::now_() const {
  if (clockNs) return clockNs();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ---------------------------------------------------------------------------
// Seeding and the oscillator

void EditorModel::seedTable(int osc) {
  // The caller must already hold the store's mutex; this method does not take it, and its callers
  // here lock around it.
  osc = vxwtl::EditStore::clampOsc(osc);
  std::vector<float>& t = store().table[static_cast<std::size_t>(osc)];
  if (t.size() != kTableSize) t.assign(kTableSize, 0.0f);
  bool complete = true;
  // The host call stands to the left of &&, so the remaining frames are still filled after one
  // reports that it is incomplete.
  for (int f = 0; f < kFrames; ++f)
    complete = host_.fillPlayingFrame(osc, f, t.data() + static_cast<std::size_t>(f) * kFrameLen) && complete;
  // Infinities and NaNs become silence, since one such sample would spread through later mixes.
  for (float& v : t)
    if (!std::isfinite(v)) v = 0.0f;
  // An incomplete read is remembered here, and pollJobs tries again once the host reports the
  // source ready.
  seedPending_[static_cast<std::size_t>(osc)] = !complete;
}

// Fills the current oscillator's table on first use and does nothing once it exists. Call it
// before locking the store's mutex, which it takes itself.
void EditorModel::lazySeed() {
  bool seeded = false;
  {
    std::lock_guard<std::mutex> lock(store().mutex);
    if (table_().empty()) {
      table_().assign(kTableSize, 0.0f);
      seedTable(curOsc);
      seeded = true;
    }
  }
  if (seeded) {
    ++shape3DRev;
    ++seedCount;
  }
}

// Reads the table again only while it holds no work of the user's: a committed table or one with
// layers is left alone. An empty table is skipped too, because lazySeed will read it when it is
// needed.
void EditorModel::reseedIfUntouched(int osc) {
  osc = vxwtl::EditStore::clampOsc(osc);
  vxwtl::EditStore& s = store();
  if (s.committed[static_cast<std::size_t>(osc)] || !s.layers[static_cast<std::size_t>(osc)].empty()) return;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.table[static_cast<std::size_t>(osc)].empty()) return;
    seedTable(osc);
  }
  // The nodes belong to the oscillator being edited, so reseeding another one must not clear them.
  if (osc == curOsc) clearNodes_();
  ++shape3DRev;
}

// withUndo also decides the fate of the layers: with it the stack and base are dropped, without it
// both stay. With commit false only the revision counter moves and the engine is not told.
void EditorModel::loadFromOscOp(bool withUndo, bool commit) {
  lazySeed();
  // The layers go without a commit (an ordinary push would flatten them into
  // the engine): the oscillator keeps playing, and the table is read from, what
  // it played when the command was given.
  if (withUndo) pushUndoKeep_();
  {
    std::lock_guard<std::mutex> lock(store().mutex);
    if (withUndo) {
      layers_().clear();
      base_().clear();
      sel_() = -1;
    }
    seedTable(curOsc);
  }
  clearNodes_();
  if (!commit) ++shape3DRev;
  else commitEngine();
}

// Resets one of three things: the selected layer's placement, the table when there are no layers,
// or the base beneath the layers when none is selected.
void EditorModel::footerResetOp() {
  lazySeed();
  const int sel = selLayer();
  if (!layersR().empty() && sel >= 0) {
    Layer& L = layers_()[static_cast<std::size_t>(sel)];
    if (L.locked) {
      noteCode = 1;
      return;
    }
    pushUndoKeep_();
    // Only placement and visibility return to their defaults; content, opacity, blend mode and
    // mask are kept.
    L.posX = L.posY = 0.0f;
    L.scale = 1.0f;
    L.rotation = 0.0f;
    L.visible = true;
    recomposeLayers();
  } else if (layersR().empty()) {
    pushUndo();
    {
      std::lock_guard<std::mutex> lock(store().mutex);
      resetTableToShape(curOsc, footerShape[static_cast<std::size_t>(curOsc)]);
    }
    clearNodes_();
    commitAfterEdit_();
  } else {
    pushUndoKeep_();
    {
      std::lock_guard<std::mutex> lock(store().mutex);
      resetTableToShape(curOsc, footerShape[static_cast<std::size_t>(curOsc)]);
      // recomposeLayers copies the base over the table, so the reset has to be stored in the base
      // or it would be lost at once.
      base_() = table_();
    }
    clearNodes_();
    recomposeLayers();
  }
}

// Tells the host, bumps the revision and closes the pending edit. While commits are suspended it
// does nothing, so an enclosing operation can commit once for several steps.
void EditorModel::commitAfterEdit_() {
  if (commitSuspended) return;
  host_.commit(curOsc, true);
  ++shape3DRev;
  finalizePending();
}

void EditorModel::commitEngine() {
  if (commitSuspended) return;
  host_.commit(curOsc, true);
  ++shape3DRev;
  finalizePending();
}

void EditorModel::onExternalTableReload(int osc, bool keepCommitted) {
  // A negative osc means all three oscillators and a value above 2 is taken as 2: -1 gives 0 to 2,
  // 1 gives just 1, and 7 gives just 2.
  const int lo = osc < 0 ? 0 : std::min(osc, 2), hi = osc < 0 ? 2 : std::min(osc, 2);
  const bool inRange = curOsc >= lo && curOsc <= hi;
  if (renameActive && inRange) renameActive = false;
  vxwtl::EditStore& s = store();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    for (int o = lo; o <= hi; ++o) {
      const auto i = static_cast<std::size_t>(o);
      s.layers[i].clear();
      s.base[i].clear();
      s.selLayer[i] = -1;
      // A table survives only if keepCommitted is set and that oscillator was committed. A cleared
      // table is read from the host again by the next lazySeed.
      if (!keepCommitted || !s.committed[i]) s.table[i].clear();
      if (!keepCommitted) s.committed[i] = false;
      seedPending_[i] = false;
    }
  }
  clearNodes_();
  // Runs after the lock is released, because lazySeed takes the same mutex. With the editor closed
  // the seeding waits until it is needed.
  if (isOpen && inRange) lazySeed();
  for (int o = lo; o <= hi; ++o) dropHistory(o);
  ++shape3DRev;
}

// ---------------------------------------------------------------------------
// Jobs

bool EditorModel::startJob_(std::function<std::function<void()>()> work) {
  // One job at a time: a second request is refused, not queued. work runs on the new thread and
  // returns the closure that finishJob_ later calls on the polling thread.
  if (job_) return false;
  progress_.store(0, std::memory_order_relaxed);
  auto job = std::make_unique<Job>();
  // The thread keeps a raw pointer. Moving the unique_ptr into job_ below changes the owner and
  // not the object's address, so the pointer stays valid even if the thread runs first.
  Job* j = job.get();
  try {
    j->thread = std::thread([j, work = std::move(work)] {
      try {
        j->finish = work();
      } catch (...) {
        // An exception leaving a thread function would end the program. Here it leaves an empty
        // finish step, and finishJob_ then applies nothing.
        j->finish = nullptr;
      }
      // The release store pairs with the acquire load in pollJobs, so whoever sees done also sees
      // the finish closure written before it.
      j->done.store(true, std::memory_order_release);
    });
  } catch (...) {
    // std::thread throws when no thread can be started. job_ is still empty then, so a later
    // request can succeed.
    return false;
  }
  job_ = std::move(job);
  return true;
}

// Needs a held job. It is moved out of job_ first, so the finish closure finds the slot free and
// may start another job.
void EditorModel::finishJob_() {
  std::unique_ptr<Job> j = std::move(job_);
  if (j->thread.joinable()) j->thread.join();
  if (j->finish) j->finish();
}

// To be called regularly on the editor thread: it applies a finished job without blocking, then
// retries tables whose first read was incomplete.
void EditorModel::pollJobs() {
  if (job_ && job_->done.load(std::memory_order_acquire)) finishJob_();
  for (int o = 0; o < 3; ++o) {
    if (!seedPending_[static_cast<std::size_t>(o)] || !host_.sourceReady(o)) continue;
    // Cleared before the call because seedTable sets it again if the read is still incomplete. If
    // the table has been edited meanwhile, the flag stays clear and the retries end.
    seedPending_[static_cast<std::size_t>(o)] = false;
    reseedIfUntouched(o);
  }
}

// Blocks until the worker ends, then applies its result just as pollJobs would.
void EditorModel::waitJobs() {
  if (job_) finishJob_();
}

// ---------------------------------------------------------------------------
// Layers

void EditorModel::recomposeLayers() {
  // Rebuilds the table from the base and all layers. With no layers it does nothing, so code that
  // may have removed the last one calls recomposeLayersOrRestoreBase.
  if (layersR().empty()) return;
  lazySeed();
  {
    std::lock_guard<std::mutex> lock(store().mutex);
    std::vector<float>& t = table_();
    std::vector<float>& b = base_();
    // A base that is missing or of another size is taken from the present table.
    if (b.size() != t.size()) b = t;
    // Starting from the base each time keeps repeated calls from adding the layers on top of an
    // earlier mix.
    std::copy(b.begin(), b.end(), t.begin());
    vxwtl::composeLayersInto(t, layers_(), 0, static_cast<int>(layers_().size()));
  }
  clearNodes_();
  // layerSliderSet raises dragKind to 20 or more around its call, which leads here: the table is
  // updated but the commit is left to layerSliderEnd.
  if (dragKind > 19 || strokeActive) {
    commitDeferred = true;
    return;
  }
  commitAfterEdit_();
}

// When the last layer is gone, the base becomes the table again and is emptied, so the next first
// layer takes a new one.
void EditorModel::recomposeLayersOrRestoreBase() {
  if (!layersR().empty()) {
    recomposeLayers();
    return;
  }
  if (baseR().empty()) return;
  lazySeed();
  {
    std::lock_guard<std::mutex> lock(store().mutex);
    table_() = base_();
    base_().clear();
  }
  clearNodes_();
  commitAfterEdit_();
}

// Brings the table up to date, then drops the stack without restoring the base, so the mix stays
// as plain samples. It pushes no undo entry itself.
void EditorModel::flattenLayers() {
  if (layersR().empty()) return;
  recomposeLayers();
  {
    std::lock_guard<std::mutex> lock(store().mutex);
    layers_().clear();
    base_().clear();
    sel_() = -1;
  }
  commitAfterEdit_();
}

// Returns false when the stack is full or the content has the wrong size. Both tests come before
// the undo push, so a refused layer leaves no undo entry.
bool EditorModel::addLayer(std::vector<float> content, int kind, int shape, bool seam, std::vector<std::uint8_t> mask,
                           float gain, const char* name) {
  lazySeed();
  if (layerCount() >= vxwtl::kMaxLayers) {
    page = 4;
    noteCode = 3;
    return false;
  }
  if (content.size() != kTableSize) return false;
  pushUndoKeep_();
  // The first layer turns the present table into the base, which later mixes start from.
  if (layersR().empty()) {
    std::lock_guard<std::mutex> lock(store().mutex);
    base_() = table_();
  }
  // A real shape multiplies the content by its carrier, so content of all ones becomes the shape
  // itself. Shape -1 or kShapeNone leaves the content as given.
  if (shape >= 0 && shape < vxwtl::kShapeNone) {
    vxwtl::carrierRow(shape, carrier_.data());
    for (int f = 0; f < kFrames; ++f) {
      float* x = content.data() + static_cast<std::size_t>(f) * kFrameLen;
      for (int i = 0; i < kFrameLen; ++i) x[i] *= carrier_[static_cast<std::size_t>(i)];
    }
  }
  // Comes after the carrier, because the multiplication changes the ends of each frame that this
  // step works on.
  if (seam)
    for (int f = 0; f < kFrames; ++f) vxwtl::seamFix(content.data() + static_cast<std::size_t>(f) * kFrameLen);
  Layer L;
  L.content = std::move(content);
  L.kind = kind;
  L.id = store().nextLayerId++;
  L.shape = shape;
  L.gain = gain;
  // A mask of any other length is ignored, and the layer then covers all frames.
  if (mask.size() == static_cast<std::size_t>(kFrames)) L.mask = std::move(mask);
  // The number is the position the layer is about to take: with two layers present the new one
  // ends in 3.
  L.name = (name ? std::string(name) : vxwtl::kindName(kind, shape)) + " " + std::to_string(layerCount() + 1);
  layers_().push_back(std::move(L));
  sel_() = layerCount() - 1;
  page = 4;
  recomposeLayers();
  return true;
}

void EditorModel::footerAddLayerOp() {
  const int osc = curOsc;
  const int shape = footerShape[static_cast<std::size_t>(osc)];
  // On page 2 with a picture set, the picture becomes the layer; otherwise a plain shape layer is
  // added at once.
  if (page == 2 && !imgPath[static_cast<std::size_t>(osc)].empty()) {
    // The picture is decoded on a worker; the layer is added when it arrives.
    const std::string path = imgPath[static_cast<std::size_t>(osc)];
    const bool spectral = imgSpectrum;
    const int colour = imgColorMode, phase = imgPhase;
    const bool polar = imgPolarScan, seam = seamFix;
    startJob_([this, path, spectral, colour, phase, polar, seam, shape, osc]() -> std::function<void()> {
      auto table = std::make_shared<std::vector<float>>();
      std::string why;
      if (spectral) {
        if (!buildImageSpectral(path, colour, phase, *table, &why)) return pictureRefused_(why);
        // Offsets the layer's gain: 0.475 is stored as 0.5, and 0.5 times 0.95 is 0.475 again.
        for (float& v : *table) v /= kShapeLayerGain;
        return [this, table, osc] {
          if (curOsc != osc) return;
          addLayer(std::move(*table), vxwtl::kKindImage, vxwtl::kShapeNone, false, {}, kShapeLayerGain, "Spectrum");
        };
      }
      std::vector<float> r, g, b;
      if (colour == 1) {
        if (!vxwt::decodeImageToWtGridRGB(path, r, g, b, polar, &why)) return pictureRefused_(why);
        table->resize(r.size());
        for (std::size_t i = 0; i < r.size(); ++i) (*table)[i] = (r[i] + g[i] + b[i]) * 0.33333334f;
      } else if (!vxwt::decodeImageToWtGrid(path, *table, polar, &why)) {
        return pictureRefused_(why);
      }
      return [this, table, osc, shape, seam] {
        if (curOsc != osc) return;
        addLayer(std::move(*table), vxwtl::kKindImage, shape, seam, {}, kShapeLayerGain, nullptr);
      };
    });
    return;
  }
  // Ones let addLayer's carrier step write out the chosen shape; without a real shape the zeros
  // make a silent layer to draw on.
  std::vector<float> t(kTableSize, shape >= 0 && shape < vxwtl::kShapeNone ? 1.0f : 0.0f);
  addLayer(std::move(t), vxwtl::kKindShape, shape, false, {}, kShapeLayerGain, nullptr);
}

// Wraps a finished mix as one layer and masks it to the frames where it differs from reference, so
// frames that the merge did not alter stay governed by what lies below.
Layer EditorModel::makeMergedLayer(std::vector<float> composite, const std::vector<float>& reference,
                                   const std::string& name) {
  Layer L;
  L.kind = vxwtl::kKindMerged;
  L.shape = -1;
  L.gain = kPastedGain;
  L.id = store().nextLayerId++;
  L.name = name;
  L.mask.assign(kFrames, 0);
  int differing = 0;
  for (int f = 0; f < kFrames; ++f) {
    const std::size_t o = static_cast<std::size_t>(f) * kFrameLen;
    // The size test comes first, so memcmp never reads past a shorter reference; on a mismatch all
    // frames count as different. The comparison is by bytes, so 0.0 and -0.0 differ.
    const bool diff = reference.size() != composite.size() ||
                      std::memcmp(composite.data() + o, reference.data() + o, kFrameLen * sizeof(float)) != 0;
    L.mask[static_cast<std::size_t>(f)] = diff ? 1 : 0;
    differing += diff ? 1 : 0;
  }
  // An empty mask is the usual form for all frames, so a full one is dropped.
  if (differing == kFrames) L.mask.clear();
  L.content = std::move(composite);
  return L;
}

// Merges the selected layer into the one below it, or into the base when it is the lowest.
void EditorModel::layerMergeDown() {
  const int i = selLayer();
  if (i < 0) return;
  std::vector<Layer>& ls = layers_();
  const Layer& cur = ls[static_cast<std::size_t>(i)];
  // Visibility is tested before locks, so a layer that is both hidden and locked reports code 4.
  // Refusals return before the undo push.
  int refuse = 0;
  if (!cur.visible) refuse = 4;
  else if (i > 0 && !ls[static_cast<std::size_t>(i) - 1].visible) refuse = 4;
  else if (cur.locked) refuse = 5;
  else if (i > 0 && ls[static_cast<std::size_t>(i) - 1].locked) refuse = 5;
  if (refuse) {
    noteCode = refuse;
    return;
  }
  lazySeed();
  pushUndoKeep_();
  if (i > 0) {
    std::vector<float> reference, composite;
    {
      std::lock_guard<std::mutex> lock(store().mutex);
      if (base_().size() != table_().size()) base_() = table_();
      reference = base_();
      // The end index is exclusive. With i = 3 the reference holds the base and layers 0 and 1,
      // and the composite adds layers 2 and 3; with i = 1 the reference is the base alone.
      vxwtl::composeLayersInto(reference, ls, 0, i - 1);
      composite = reference;
      vxwtl::composeLayersInto(composite, ls, i - 1, i + 1);
    }
    // The name must be read before the next line overwrites the lower layer.
    const std::string name = vxwtl::layerDisplayName(ls[static_cast<std::size_t>(i) - 1]);
    ls[static_cast<std::size_t>(i) - 1] = makeMergedLayer(std::move(composite), reference, name);
    ls.erase(ls.begin() + i);
    sel_() = i - 1;
    recomposeLayers();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(store().mutex);
    if (base_().size() != table_().size()) base_() = table_();
    // The lowest layer is mixed into the base itself, then removed, so the following recompose
    // starts from the new base.
    vxwtl::composeLayersInto(base_(), ls, 0, 1);
    ls.erase(ls.begin());
  }
  sel_() = ls.empty() ? -1 : 0;
  recomposeLayersOrRestoreBase();
}

// Replaces the visible layers by one, placed where the topmost of them stood, and keeps hidden
// layers in order. It needs at least two visible layers, none of them locked.
void EditorModel::layerMergeVisible() {
  std::vector<Layer>& ls = layers_();
  int visible = 0, top = -1;
  bool locked = false;
  for (int i = 0; i < static_cast<int>(ls.size()); ++i)
    if (ls[static_cast<std::size_t>(i)].visible) {
      ++visible;
      top = i;
      locked = locked || ls[static_cast<std::size_t>(i)].locked;
    }
  if (visible < 2) {
    noteCode = 6;
    return;
  }
  if (locked) {
    noteCode = 5;
    return;
  }
  lazySeed();
  pushUndoKeep_();
  std::vector<float> reference, composite;
  {
    std::lock_guard<std::mutex> lock(store().mutex);
    if (base_().size() != table_().size()) base_() = table_();
    reference = base_();
    composite = reference;
    vxwtl::composeLayersInto(composite, ls, 0, static_cast<int>(ls.size()));
  }
  std::vector<Layer> out;
  int merged = -1;
  // With layers A, B, C, D of which B and D are hidden, the result is B, Merged, D and the
  // selection becomes 1.
  for (int i = 0; i < static_cast<int>(ls.size()); ++i) {
    if (!ls[static_cast<std::size_t>(i)].visible) out.push_back(std::move(ls[static_cast<std::size_t>(i)]));
    else if (i == top) {
      merged = static_cast<int>(out.size());
      out.push_back(makeMergedLayer(std::move(composite), reference, "Merged"));
    }
  }
  ls = std::move(out);
  sel_() = merged;
  recomposeLayers();
}

void EditorModel::layerDuplicate() {
  const int i = selLayer();
  if (i < 0) return;
  if (layerCount() >= vxwtl::kMaxLayers) {
    noteCode = 3;
    return;
  }
  pushUndoKeep_();
  std::vector<Layer>& ls = layers_();
  Layer copy = ls[static_cast<std::size_t>(i)];
  // A copy needs an id of its own, or two layers would share one.
  copy.id = store().nextLayerId++;
  copy.name = vxwtl::layerDisplayName(ls[static_cast<std::size_t>(i)]) + " copy";
  ls.insert(ls.begin() + i + 1, std::move(copy));
  sel_() = i + 1;
  recomposeLayers();
}

void EditorModel::layerMove(int direction) {
  const int i = selLayer();
  if (i < 0) return;
  // A positive direction moves up the stack and anything else moves down. At either end the method
  // returns before the undo push.
  const int target = direction > 0 ? i + 1 : i - 1;
  if (target < 0 || target >= layerCount()) return;
  pushUndoKeep_();
  std::swap(layers_()[static_cast<std::size_t>(i)], layers_()[static_cast<std::size_t>(target)]);
  sel_() = target;
  recomposeLayers();
}

void EditorModel::layerDelete() {
  const int i = selLayer();
  if (i < 0) return;
  pushUndoKeep_();
  layers_().erase(layers_().begin() + i);
  // After the topmost of three layers is deleted, the selection drops from 2 to 1; after the only
  // layer, it becomes -1.
  if (sel_() >= layerCount()) sel_() = layerCount() - 1;
  recomposeLayersOrRestoreBase();
}

void EditorModel::layerClearAll() {
  if (layersR().empty()) return;
  pushUndoKeep_();
  layers_().clear();
  sel_() = -1;
  recomposeLayersOrRestoreBase();
}

void EditorModel::layerToggleVisible(int index) {
  if (index < 0 || index >= layerCount()) return;
  pushUndoKeep_();
  Layer& L = layers_()[static_cast<std::size_t>(index)];
  L.visible = !L.visible;
  recomposeLayers();
}

void EditorModel::layerToggleLock(int index) {
  if (index < 0 || index >= layerCount()) return;
  pushUndoKeep_();
  Layer& L = layers_()[static_cast<std::size_t>(index)];
  L.locked = !L.locked;
  // A lock does not change the samples, so the edit is closed without recomposing or committing.
  finalizePending();
}

void EditorModel::layerSetBlend(int mode) {
  if (!layerMetaGate(false)) return;
  Layer& L = layers_()[static_cast<std::size_t>(selLayer())];
  if (mode == L.blend) return;
  pushUndoKeep_();
  L.blend = std::clamp(mode, 0, vxwtl::kBlendModes - 1);
  recomposeLayers();
}

void EditorModel::layerRename(int index, const std::string& text) {
  if (index < 0 || index >= layerCount()) return;
  // Trims spaces at both ends, so "  Pad " becomes "Pad". The end is trimmed first, and text of
  // spaces alone becomes an empty name.
  std::size_t b = 0, e = text.size();
  while (e > 0 && text[e - 1] == ' ') --e;
  while (b < e && text[b] == ' ') ++b;
  const std::string name = text.substr(b, e - b);
  Layer& L = layers_()[static_cast<std::size_t>(index)];
  if (name == L.name) return;
  pushUndoKeep_();
  L.name = name;
  finalizePending();
}

// op 0 makes the mask from the frame range, 1 inverts the present one, and other values clear it,
// since mask then stays empty.
void EditorModel::layerMaskOp(int op) {
  if (!layerMetaGate(false)) return;
  Layer& L = layers_()[static_cast<std::size_t>(selLayer())];
  std::vector<std::uint8_t> mask;
  if (op == 1) {
    // An empty mask means all frames, so its inverse is all zeros, which is what this line leaves
    // when the loop does not run.
    mask.assign(kFrames, 0);
    if (L.mask.size() == static_cast<std::size_t>(kFrames))
      for (int f = 0; f < kFrames; ++f) mask[static_cast<std::size_t>(f)] = L.mask[static_cast<std::size_t>(f)] ? 0 : 1;
  } else if (op == 0) {
    if (rangeMode == 0) {
      noteCode = 7;
      return;
    }
    buildLayerOpMask(L);
    mask = layerOpMask;
  }
  // A mask with all frames on is stored as empty. Keeping one form lets the comparison below
  // recognise an unchanged mask and skip the undo entry.
  if (mask.size() == static_cast<std::size_t>(kFrames) &&
      std::all_of(mask.begin(), mask.end(), [](std::uint8_t v) { return v != 0; }))
    mask.clear();
  if (mask == L.mask) return;
  pushUndoKeep_();
  L.mask = std::move(mask);
  recomposeLayers();
}

// Turns the range mode into one flag per frame and lets layerFramesShown write layerOpMask from it
// and the layer. With start 4 and end 6, mode 1 takes frames 4, 5 and 6, mode 2 the others, and
// mode 0 all.
void EditorModel::buildLayerOpMask(const Layer& layer) {
  std::array<bool, kFrames> in{};
  for (int J = 0; J < kFrames; ++J) {
    bool r = true;
    if (rangeMode == 3) r = J == selFrame;
    else if (rangeMode == 1) r = J >= rangeStart && J <= rangeEnd;
    else if (rangeMode == 2) r = J < rangeStart || J > rangeEnd;
    in[static_cast<std::size_t>(J)] = r;
  }
  vxwtl::layerFramesShown(layer, in, layerOpMask);
}

// Tells whether the selected layer's settings may change. A locked or hidden layer leaves a code
// for layerNoteText; a missing selection is refused without one.
bool EditorModel::layerMetaGate(bool requireVisible) {
  const int i = selLayer();
  if (i < 0) return false;
  const Layer& L = layersR()[static_cast<std::size_t>(i)];
  if (L.locked) {
    noteCode = 1;
    return false;
  }
  if (requireVisible && !L.visible) {
    noteCode = 2;
    return false;
  }
  return true;
}

// Returns 0 when there are no layers, 1 when the selected layer may be edited, and -1 when it is
// locked or hidden. With layers but no selection it selects the topmost.
int EditorModel::layerContentGate() {
  if (layersR().empty()) return 0;
  if (selLayer() < 0) sel_() = layerCount() - 1;
  lazySeed();
  Layer& L = layers_()[static_cast<std::size_t>(selLayer())];
  {
    std::lock_guard<std::mutex> lock(store().mutex);
    // The content must match the table's size before it is edited. lazySeed above makes sure the
    // table has its size by now.
    if (L.content.size() != table_().size()) L.content.assign(table_().size(), 0.0f);
  }
  if (L.locked) {
    noteCode = 1;
    return -1;
  }
  if (!L.visible) {
    noteCode = 2;
    return -1;
  }
  return 1;
}

bool EditorModel::layerSetValue(int param, float v) {
  if (!layerSliderBegin(param)) return false;
  layerSliderSet(param, v);
  layerSliderEnd();
  return true;
}

bool EditorModel::layerSliderBegin(int param) {
  const int i = selLayer();
  // Params 0 to 3 place the layer and need it visible; opacity can be changed while it is hidden.
  if (i < 0 || !layerMetaGate(param < 4)) return false;
  // Pushed once at the start, so a whole drag is undone in one step.
  pushUndoKeep_();
  return true;
}

void EditorModel::layerSliderSet(int param, float v) {
  const int i = selLayer();
  if (i < 0) return;
  Layer& L = layers_()[static_cast<std::size_t>(i)];
  // v runs from 0 to 1. Positions map to -1..1, scale to 0.25..4 and rotation to -180..180
  // degrees, so v = 0.5 centres the layer and v = 0.2 gives a scale of 1.
  switch (param) {
    case 0: L.posX = 2.0f * v - 1.0f; break;
    case 1: L.posY = 2.0f * v - 1.0f; break;
    case 2: L.scale = 3.75f * v + 0.25f; break;
    case 3: L.rotation = 360.0f * v - 180.0f; break;
    default: L.opacity = v; break;
  }
  // A slider drag recomposes on every event but commits once, at its end.
  dragKind = 20 + param;
  recomposeLayers();
  dragKind = 0;
}

// Must follow layerSliderBegin and the set calls. It makes the commit they deferred, if there is
// one, and closes the pending edit in either case.
void EditorModel::layerSliderEnd() {
  if (commitDeferred) {
    commitDeferred = false;
    commitEngine();
  }
  finalizePending();
}

// Turns the last refusal code into text for the user. Codes 1 and 2 name the selected layer, the
// others do not, and an unknown code gives an empty string.
std::string EditorModel::layerNoteText() const {
  const int i = selLayer();
  std::string subject = "The layer";
  if (i >= 0) {
    subject = "'";
    subject += vxwtl::layerDisplayName(layersR()[static_cast<std::size_t>(i)]);
    subject += "'";
  }
  switch (noteCode) {
    case 1: return subject + " is locked. Unlock it (lock icon or right-click) to change it.";
    case 2: return subject + " is hidden. Show it (the dot on its row) to edit it.";
    case 3: return "Layer limit reached (8). Merge, flatten or delete a layer to add another.";
    case 4: return "Merge Down needs both layers visible.";
    case 5: return "Merging needs unlocked layers. Unlock them first.";
    case 6: return "Merge Visible needs at least two visible layers.";
    case 7: return "Set the Frame Range first (Inside, Outside or Selected), then make the mask from it.";
    case 8: return "Nothing to paste: copy a frame range first.";
    default: return {};
  }
}

// Copies a layer's settings without its samples, which keeps the result small. A new Layer field
// has to be added here too, or the copy will hold its default.
Layer EditorModel::layerMeta(const Layer& layer) {
  Layer m;
  m.kind = layer.kind;
  m.posX = layer.posX;
  m.posY = layer.posY;
  m.scale = layer.scale;
  m.rotation = layer.rotation;
  m.opacity = layer.opacity;
  m.carrier = layer.carrier;
  m.visible = layer.visible;
  m.id = layer.id;
  m.blend = layer.blend;
  m.locked = layer.locked;
  m.shape = layer.shape;
  m.gain = layer.gain;
  m.mask = layer.mask;
  m.name = layer.name;
  return m;
}

} // namespace vxwted
