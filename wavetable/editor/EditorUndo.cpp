// The editor's undo history: snapshots of the store as rows of one frame,
// rows that did not change shared with the neighbouring snapshots.
#include <algorithm>
#include <cstring>

#include "wavetable/editor/EditorModel.h"

namespace vxwted {

using vxwtl::kFrameLen;
using vxwtl::kFrames;
using vxwtl::kTableSize;

namespace {
constexpr std::uint64_t kRowBytes = kFrameLen * sizeof(float);

bool rowsEqual(const EditorModel::Row& a, const EditorModel::Row& b) {
  if (a == b) return true;
  if (!a || !b || a->size() != b->size()) return false;
  for (std::size_t i = 0; i < a->size(); ++i)
    if (!((*a)[i] == (*b)[i])) return false;
  return true;
}

bool rowListsEqual(const std::vector<EditorModel::Row>& a, const std::vector<EditorModel::Row>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!rowsEqual(a[i], b[i])) return false;
  return true;
}

// Leaves out the layer's content, which sameSnap compares as rows. A property missing from this
// list would let finalizePending treat a change to it alone as no edit.
bool metaEq(const Layer& x, const Layer& y) {
  return x.kind == y.kind && x.posX == y.posX && x.posY == y.posY && x.scale == y.scale && x.rotation == y.rotation &&
         x.opacity == y.opacity && x.carrier == y.carrier && x.visible == y.visible && x.id == y.id &&
         x.blend == y.blend && x.locked == y.locked && x.shape == y.shape && x.gain == y.gain && x.mask == y.mask &&
         x.name == y.name;
}

// Counts by pointer rather than by value, as only a shared row costs no extra memory. Without a
// list to compare with, each row counts.
std::uint64_t countUnshared(const std::vector<EditorModel::Row>& a, const std::vector<EditorModel::Row>* b) {
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!b || i >= b->size() || (*b)[i] != a[i]) ++n;
  return n;
}

// Matches layers by id so that rows stay shared after layers are reordered. Id 0 falls back to the
// position in the list; an id that isn't found gives null and nothing is shared.
const EditorModel::SnapLayer* counterpart(const std::vector<EditorModel::SnapLayer>& list, const Layer& meta,
                                          std::size_t index) {
  if (meta.id != 0) {
    for (const auto& l : list)
      if (l.meta.id == meta.id) return &l;
    return nullptr;
  }
  return index < list.size() ? &list[index] : nullptr;
}

// Reverses rowsOf_. An empty row list stands for an empty table and restores as one; a missing or
// wrongly sized row becomes silence.
void rowsToTable(const std::vector<EditorModel::Row>& rows, std::vector<float>& t) {
  if (rows.size() != static_cast<std::size_t>(kFrames)) {
    t.clear();
    return;
  }
  t.resize(kTableSize);
  for (int f = 0; f < kFrames; ++f) {
    const EditorModel::Row& r = rows[static_cast<std::size_t>(f)];
    float* dst = t.data() + static_cast<std::size_t>(f) * kFrameLen;
    if (r && r->size() == static_cast<std::size_t>(kFrameLen)) std::copy(r->begin(), r->end(), dst);
    else std::fill(dst, dst + kFrameLen, 0.0f);
  }
}
} // namespace

// Splits a table into rows, reusing the previous snapshot's row where the bytes match. Rows are
// const, which is what allows several snapshots to hold the same one. bytes is added to, not
// reset, and grows only for new copies: one changed frame adds kRowBytes once.
void EditorModel::rowsOf_(const std::vector<float>& table, const std::vector<Row>* previous, std::vector<Row>& out,
                          std::uint64_t& bytes) {
  out.clear();
  if (table.size() != kTableSize) return;
  out.resize(kFrames);
  const bool share = previous && previous->size() == static_cast<std::size_t>(kFrames);
  for (int f = 0; f < kFrames; ++f) {
    const float* src = table.data() + static_cast<std::size_t>(f) * kFrameLen;
    if (share) {
      const Row& p = (*previous)[static_cast<std::size_t>(f)];
      if (p && p->size() == static_cast<std::size_t>(kFrameLen) && std::memcmp(p->data(), src, kRowBytes) == 0) {
        out[static_cast<std::size_t>(f)] = p;
        continue;
      }
    }
    out[static_cast<std::size_t>(f)] = std::make_shared<const std::vector<float>>(src, src + kFrameLen);
    bytes += kRowBytes;
  }
}

// Shares rows with the last snapshot of the same osc, then takes its place for the next call. One
// lock covers table, layers, base and selection, so they all belong to the same moment.
EditorModel::Snap EditorModel::takeSnap(int osc) {
  osc = vxwtl::EditStore::clampOsc(osc);
  const auto o = static_cast<std::size_t>(osc);
  Snap s;
  Snap& last = lastSnap_[o];
  vxwtl::EditStore& st = store();
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    rowsOf_(st.table[o], &last.tableRows, s.tableRows, s.bytes);
    const std::vector<Layer>& ls = st.layers[o];
    s.layers.resize(ls.size());
    for (std::size_t i = 0; i < ls.size(); ++i) {
      s.layers[i].meta = layerMeta(ls[i]);
      const SnapLayer* cp = counterpart(last.layers, ls[i], i);
      rowsOf_(ls[i].content, cp ? &cp->rows : nullptr, s.layers[i].rows, s.bytes);
    }
    rowsOf_(st.base[o], &last.baseRows, s.baseRows, s.bytes);
    s.selLayer = st.selLayer[o];
  }
  last = s;
  return s;
}

// Replaces the stored state but does not commit it; doUndo and doRedo do that afterwards. Making
// snap the last snapshot lets the next takeSnap share the restored rows.
void EditorModel::restoreSnap(int osc, const Snap& snap) {
  osc = vxwtl::EditStore::clampOsc(osc);
  const auto o = static_cast<std::size_t>(osc);
  vxwtl::EditStore& st = store();
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    rowsToTable(snap.tableRows, st.table[o]);
    st.layers[o].clear();
    for (const SnapLayer& sl : snap.layers) {
      Layer L = sl.meta;
      rowsToTable(sl.rows, L.content);
      st.layers[o].push_back(std::move(L));
    }
    rowsToTable(snap.baseRows, st.base[o]);
    st.selLayer[o] = snap.selLayer;
  }
  lastSnap_[o] = snap;
}

// The selected layer counts as well, so an edit that only changes the selection still differs. The
// cheap comparisons come first.
bool EditorModel::sameSnap(const Snap& a, const Snap& b) {
  if (a.selLayer != b.selLayer || a.layers.size() != b.layers.size()) return false;
  if (!rowListsEqual(a.tableRows, b.tableRows) || !rowListsEqual(a.baseRows, b.baseRows)) return false;
  for (std::size_t i = 0; i < a.layers.size(); ++i)
    if (!metaEq(a.layers[i].meta, b.layers[i].meta) || !rowListsEqual(a.layers[i].rows, b.layers[i].rows)) return false;
  return true;
}

// Memory that a holds beyond what it shares with b: three differing rows give 3 * kRowBytes. The
// result is not symmetric when one side has more layers or rows.
std::uint64_t EditorModel::diffBytes(const Snap& a, const Snap& b) {
  std::uint64_t n = countUnshared(a.tableRows, &b.tableRows) + countUnshared(a.baseRows, &b.baseRows);
  for (std::size_t i = 0; i < a.layers.size(); ++i) {
    const SnapLayer* cp = counterpart(b.layers, a.layers[i].meta, i);
    n += countUnshared(a.layers[i].rows, cp ? &cp->rows : nullptr);
  }
  return n * kRowBytes;
}

void EditorModel::pushEntry_(int osc, Snap snap) {
  auto& st = undo_[static_cast<std::size_t>(vxwtl::EditStore::clampOsc(osc))];
  st.push_back(std::move(snap));
  std::uint64_t sum = 0;
  for (const Snap& s : st) sum += s.bytes;
  // Drops the oldest entries until both limits hold. With a budget of 100, entries of 40, 30 and
  // 50 lose the first and keep 80. The last remaining entry stays even if it alone exceeds the
  // budget.
  while (st.size() > static_cast<std::size_t>(kUndoEntries) || (sum > kUndoBytes && st.size() >= 2)) {
    sum -= st.front().bytes;
    st.erase(st.begin());
  }
}

std::uint64_t EditorModel::undoBytes(int osc) const {
  std::uint64_t sum = 0;
  for (const Snap& s : undo_[static_cast<std::size_t>(vxwtl::EditStore::clampOsc(osc))]) sum += s.bytes;
  return sum;
}

// Opens an undo step by storing the state before the edit; finalizePending later decides whether
// it becomes an entry. A step still open is finished first, or its snapshot would be overwritten.
void EditorModel::pushUndo() {
  if (undoSuppressed) return;
  lazySeed();
  finalizePending();
  pendingSnap_ = takeSnap(curOsc);
  pendingOsc_ = pendingSnap_.tableRows.empty() ? -1 : curOsc;
  if (!keepLayersOnPush) {
    // While this is set, finalizePending returns at once, so nothing in flattenLayers can close
    // the step just opened.
    finalizeBlocked = true;
    flattenLayers();
    finalizeBlocked = false;
  }
}

// Compares the state before the edit with the present one and records an entry only if they
// differ, so a stroke without effect keeps the redo list. It uses the osc stored when the step was
// opened, even if curOsc has changed since.
void EditorModel::finalizePending() {
  if (finalizeBlocked || pendingOsc_ < 0) return;
  const int osc = pendingOsc_;
  pendingOsc_ = -1;
  Snap before = std::move(pendingSnap_);
  pendingSnap_ = Snap{};
  Snap after = takeSnap(osc);
  if (before.tableRows.empty() || sameSnap(before, after)) return;
  // The size from takeSnap was relative to an older snapshot; here it becomes the rows that this
  // entry does not share with the state after the edit.
  before.bytes = diffBytes(before, after);
  pushEntry_(osc, std::move(before));
  redo_[static_cast<std::size_t>(osc)].clear();
}

void EditorModel::doUndo() {
  // Turns an open edit into an entry first, so that edit is the one undone.
  finalizePending();
  auto& us = undo_[static_cast<std::size_t>(curOsc)];
  if (us.empty()) return;
  lazySeed();
  // The present state has to be captured before restoreSnap overwrites it, as it becomes the redo
  // entry.
  Snap current = takeSnap(curOsc);
  Snap entry = std::move(us.back());
  us.pop_back();
  current.bytes = diffBytes(current, entry);
  restoreSnap(curOsc, entry);
  redo_[static_cast<std::size_t>(curOsc)].push_back(std::move(current));
  clearNodes_();
  commitAfterEdit_();
}

void EditorModel::doRedo() {
  finalizePending();
  auto& rs = redo_[static_cast<std::size_t>(curOsc)];
  if (rs.empty()) return;
  lazySeed();
  Snap current = takeSnap(curOsc);
  Snap entry = std::move(rs.back());
  rs.pop_back();
  current.bytes = diffBytes(current, entry);
  restoreSnap(curOsc, entry);
  // Goes through pushEntry_ so the undo limits apply, and leaves the remaining redo entries in
  // place for further steps.
  pushEntry_(curOsc, std::move(current));
  clearNodes_();
  commitAfterEdit_();
}

void EditorModel::flattenUndoable() {
  if (layersR().empty()) return;
  pushUndoKeep_();
  // Holds the step open through the flattening, so the whole operation ends up as a single undo
  // entry.
  finalizeBlocked = true;
  flattenLayers();
  finalizeBlocked = false;
  finalizePending();
}

bool EditorModel::importIntoEditor(const std::function<bool()>& fn) {
  lazySeed();
  finalizePending();
  Snap before = takeSnap(curOsc);
  const int osc = curOsc;
  // The history is copied because fn may change it; after a successful import the copy is put back
  // and the state before the import is added on top. If fn fails, this function leaves the history
  // as it stands.
  std::vector<Snap> kept = undo_[static_cast<std::size_t>(osc)];
  if (!fn()) return false;
  undo_[static_cast<std::size_t>(osc)] = std::move(kept);
  redo_[static_cast<std::size_t>(osc)].clear();
  if (!before.tableRows.empty()) {
    // Measured against an empty snapshot, so each row counts in full, as the imported content is
    // not expected to share any.
    before.bytes = diffBytes(before, Snap{});
    pushEntry_(osc, std::move(before));
  }
  host_.pointAtEditorLive(osc);
  loadFromOscOp(false, false);
  return true;
}

void EditorModel::dropHistory(int osc) {
  const auto o = static_cast<std::size_t>(vxwtl::EditStore::clampOsc(osc));
  undo_[o].clear();
  redo_[o].clear();
  // Releases the rows kept for sharing. The open step for this osc goes too, as finalizePending
  // would otherwise add an entry to the emptied history.
  lastSnap_[o] = Snap{};
  if (pendingOsc_ == static_cast<int>(o)) {
    pendingOsc_ = -1;
    pendingSnap_ = Snap{};
  }
}

} // namespace vxwted
