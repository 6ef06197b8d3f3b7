#pragma once
// The wavetable editor's model: everything the editor does to an
// oscillator's editor table, without any drawing. It works on the store of
// the current oscillator (tables, base tables, layer stacks, selections) that
// the instrument owns, keeps one undo history per oscillator, runs the table
// operations, the harmonic and spectral tools, the brush and strokes, image
// conversion, the generators and meshes, and commits every finished edit to
// the oscillator through its host. All members run on the editor thread;
// picture decoding, OBJ parsing and generator fields run on a worker and are
// applied by pollJobs() on the editor thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "wavetable/editor/Generators.h"
#include "wavetable/editor/Mesh.h"
#include "wavetable/editor/WtLayer.h"

namespace vxwted {

using vxwtl::Layer;

// What the model needs of the instrument.
class EditorHost {
public:
  virtual ~EditorHost() = default;
  virtual vxwtl::EditStore& store() = 0;
  // One frame (of 256) of what the oscillator plays, 2048 samples. False when
  // the source is not resident yet and a stand-in was written; the model then
  // seeds again once sourceReady says so.
  virtual bool fillPlayingFrame(int osc, int frame, float* dst) = 0;
  virtual bool sourceReady(int osc) { return static_cast<void>(osc), true; }
  // Hands the oscillator's editor table to the engine (and with pointAtEditor
  // makes the oscillator play its "Editor Live" slot).
  virtual void commit(int osc, bool pointAtEditor) = 0;
  // Points the oscillator at its "Editor Live" slot (after an import).
  virtual void pointAtEditorLive(int osc) { static_cast<void>(osc); }
  // Audio to wavetable frames and table files onto the oscillator.
  virtual bool convertSample(int osc, const std::string& path, int mode) {
    return static_cast<void>(osc), static_cast<void>(path), static_cast<void>(mode), false;
  }
  virtual bool loadTable(int osc, const std::string& path) { return static_cast<void>(osc), static_cast<void>(path), false; }
  // Worker thread: reads and converts plain audio for the oscillator without
  // touching the instrument, and answers what installs the result (run on the
  // editor thread), or nothing when the file is refused.
  virtual std::function<bool()> prepareSample(int osc, const std::string& path, int mode) {
    return [this, osc, path, mode] { return convertSample(osc, path, mode); };
  }
};

class EditorModel {
public:
  using Row = std::shared_ptr<const std::vector<float>>;
  struct SnapLayer {
    Layer meta; // content empty
    std::vector<Row> rows;
  };
  struct Snap {
    std::vector<Row> tableRows, baseRows;
    std::vector<SnapLayer> layers;
    std::int32_t selLayer = -1;
    std::uint64_t bytes = 0;
  };

  static constexpr int kUndoEntries = 32;
  static constexpr std::uint64_t kUndoBytes = 0x3000000;
  static constexpr int kHarmBars = 32;
  static constexpr int kMeshSlots = 8;
  static constexpr int kObjSlot = 7;
  static constexpr std::int64_t kStrokeCommitNs = 50'000'000;

  explicit EditorModel(EditorHost& host);
  ~EditorModel();
  EditorModel(const EditorModel&) = delete;
  EditorModel& operator=(const EditorModel&) = delete;

  EditorHost& host() { return host_; }
  vxwtl::EditStore& store() { return host_.store(); }

  // ---- settings (the editor's fields) -------------------------------------
  int curOsc = 0;
  int page = 0; // 0 SCULPT, 1 HARMONICS, 2 IMAGE, 3 GENERATE, 4 LAYERS
  int frontView = 0; // 0 WAVE, 1 SPECTRUM, 2 DRAW
  int noteCode = 0;
  int rangeMode = 0, rangeStart = 0, rangeEnd = 255;
  int selFrame = 0;
  bool layerMaskActive = false;
  std::vector<std::uint8_t> layerOpMask = std::vector<std::uint8_t>(256, 0);
  float opPeak = 0.95f;
  bool keepLayersOnPush = false, undoSuppressed = false, finalizeBlocked = false, commitSuspended = false;
  int dragKind = 0; // above 19: a layer slider drag, recomposition defers its commit
  bool strokeActive = false, commitDeferred = false;
  std::uint32_t shape3DRev = 0;
  std::uint32_t seedCount = 0;
  std::vector<int> nodes;
  int dragNode = -1;
  std::array<int, 3> footerShape{0, 0, 0};
  bool seamFix = true, autoAlign = false;
  std::array<std::string, 3> imgPath;
  bool imgSpectrum = false, imgPolarScan = false;
  int imgColorMode = 0, imgPhase = 1;
  float brushRadius = 0.35f, brushStrength = 0.55f;
  int brushMode = 0;
  std::uint32_t brushNoiseState = 0x9E3779B9u;
  int stdWave = 0, stdWaveMult = 1;
  std::array<float, kHarmBars> harmBars{};
  int harmPreset = 3;
  GenSettings gen;
  int genApply = 0;
  bool genPlusHarmonics = false;
  int meshSrc = 0, meshPreset = 0, meshB = 6;
  bool meshMorph = false;
  std::array<std::shared_ptr<const vxmesh::Mesh>, kMeshSlots> meshes;
  std::string objPath, objLabel;
  std::vector<float> clipFrames;
  int clipCount = 0;
  int askCount = 0;
  bool renameActive = false;
  bool isOpen = false;
  // Stroke state.
  bool specErase = false, specOnLayer = false, drawActive = false, specActive = false, nodeActive = false;
  std::int64_t specLastCommit = 0, drawLastCommit = 0, brushLastCommit = 0;
  // The last message of a refused file or job ("Unable to load this OBJ file.").
  std::string message, messageCaption;
  // A clock for the throttled commits (steady nanoseconds); tests may replace it.
  std::function<std::int64_t()> clockNs;

  // ---- store access ------------------------------------------------------
  const std::vector<Layer>& layersR() const;
  const std::vector<float>& baseR() const;
  int layerCount() const { return static_cast<int>(layersR().size()); }
  int selLayer() const;
  // The editor table of curOsc, seeded when empty (under the store's lock).
  void lazySeed();
  void seedTable(int osc); // caller holds the lock
  void reseedIfUntouched(int osc);
  void loadFromOscOp(bool withUndo, bool commit);
  void footerResetOp();
  void commitEngine();
  void onExternalTableReload(int osc, bool keepCommitted);
  // Editor-thread tick: finished jobs, seeds whose source arrived.
  void pollJobs();
  bool busy() const { return job_ != nullptr; }
  int jobProgress() const { return progress_.load(std::memory_order_relaxed); }
  // Waits for the job in flight and applies it (tests and the script runner).
  void waitJobs();

  // ---- layers ------------------------------------------------------------
  void recomposeLayers();
  void recomposeLayersOrRestoreBase();
  void flattenLayers();
  bool addLayer(std::vector<float> content, int kind, int shape, bool seam, std::vector<std::uint8_t> mask, float gain,
                const char* name);
  void footerAddLayerOp();
  Layer makeMergedLayer(std::vector<float> composite, const std::vector<float>& reference, const std::string& name);
  void layerMergeDown();
  void layerMergeVisible();
  void layerDuplicate();
  void layerMove(int direction);
  void layerDelete();
  void layerClearAll();
  void layerToggleVisible(int index);
  void layerToggleLock(int index);
  void layerSetBlend(int mode);
  void layerRename(int index, const std::string& text);
  void layerMaskOp(int op);
  void buildLayerOpMask(const Layer& layer);
  bool layerMetaGate(bool requireVisible);
  int layerContentGate();
  // Sets a transform or opacity value of the selected layer as a slider does
  // (parameter 0 posX, 1 posY, 2 scale, 3 rotation, 4 opacity).
  bool layerSetValue(int param, float value);
  // The same as a slider drag: the press passes the layer gate and opens one
  // undo entry (false when refused), each event sets the value and
  // recomposes, and the release commits once and closes the entry.
  bool layerSliderBegin(int param);
  void layerSliderSet(int param, float value);
  void layerSliderEnd();
  std::string layerNoteText() const;
  static Layer layerMeta(const Layer& layer);

  // ---- undo ---------------------------------------------------------------
  void pushUndo();
  void finalizePending();
  void doUndo();
  void doRedo();
  void flattenUndoable();
  bool importIntoEditor(const std::function<bool()>& fn);
  // Plain audio as Import as Wavetable (mode 0), Vocode (1) or Pitch Splice
  // (2): read and converted on a worker, installed at the editor's tick as
  // one undo step; a refusal leaves everything as it was and sets failText
  // as the message. False when another job is running.
  bool importSampleAsync(const std::string& path, int mode, std::string failText, std::string failCaption);
  bool lastImportOk = false;
  void dropHistory(int osc);
  Snap takeSnap(int osc);
  void restoreSnap(int osc, const Snap& snap);
  int undoCount(int osc) const { return static_cast<int>(undo_[vxwtl::EditStore::clampOsc(osc)].size()); }
  int redoCount(int osc) const { return static_cast<int>(redo_[vxwtl::EditStore::clampOsc(osc)].size()); }
  std::uint64_t undoBytes(int osc) const;
  static bool sameSnap(const Snap& a, const Snap& b);
  static std::uint64_t diffBytes(const Snap& a, const Snap& b);

  // ---- the table-operation frame -------------------------------------------
  bool frameEditable(int frame) const;
  // Runs op on the editor table or on the selected layer's content; false when refused.
  bool runTableOpOnSelectedLayer(const std::function<void()>& op, bool bakeCarrier);
  void layerDeltaEdit(const std::function<void()>& edit, int firstFrame, int lastFrame,
                      const std::vector<float>* restoreRegion, const std::vector<float>* layerStart);

  // ---- table operations ------------------------------------------------------
  enum class Tool {
    Interpolate, SpectralMorph, Normalize, SmoothFrames, Reverse, Mirror, Invert, LoopBlend, PhaseAlign,
    SeamBlend, StdAdd, StdCombine, ApplyHarmonics, Clear
  };
  // A tool as its button runs it (through the frame, with its carrier rule).
  void runTool(Tool tool);
  void resetTableToShape(int osc, int shape); // caller holds the lock, has opened the entry
  void resetTableOp();
  void applyStdWave(bool add);
  void normalizeOp();
  void invertOp();
  void mirrorWaveOp();
  void reverseFramesOp();
  void loopBlendOp();
  void seamBlendOp();
  void interpolateFramesOp();
  void smoothFramesOp();
  void phaseAlignOp(bool withUndo);
  void copyRangeOp();
  void pasteOp();
  // Harmonics.
  void applyHarmPreset(int preset);
  void applyHarmonicsToTable();
  bool harmCombineCore(bool withUndo);
  void spectralMorphOp();

  // ---- strokes ---------------------------------------------------------------
  void applyBrush(int frame, int sample, bool invert);
  void applyBrushLocked(int frame, int sample, bool invert);
  void layerBrushTick(int frame, int sample, bool invert);
  // A line between two points of the front view in table units (sample position, value -1..1).
  void drawSegLocked(float p0, float v0, float p1, float v1);
  void applyNodePullLocked(int node, float delta);
  // One spectrum stroke segment between (harmonic, dB) points.
  void specApplyTick(float h0, float db0, float h1, float db1);
  // Stroke brackets as the views start, continue and end them.
  bool drawBegin(float p, float v, bool straight);
  void drawTo(float p, float v);
  void drawEnd();
  bool specBegin(float h, float db, bool erase);
  void specTo(float h, float db);
  void specEnd();
  // Selects a frame (clamped to 0..255); another frame drops the WAVE nodes,
  // which belong to the frame they were placed on.
  void selectFrame(int frame);
  bool nodeBegin(int node, int sample);
  void nodeDragTo(float value);
  void nodeEnd();
  // The stroke brackets of the brush (press, drag, release).
  bool brushBegin();
  // One pointer event of a brush stroke (on the table or the selected layer);
  // the oscillator hears the stroke at most once per 50 ms while it runs.
  void brushTick(int frame, int sample, bool invert);
  void brushEnd();

  // ---- image and generate (decoding and fields on a worker) ------------------
  bool applyImageOp();
  static bool buildImageSpectral(const std::string& path, int colourMode, int phaseMode, std::vector<float>& out,
                                 std::string* why = nullptr);
  void blendLumFieldEx(const std::vector<float>& grid, bool overlay, bool withUndoAndCommit);
  bool generateOp();
  void ensureMeshReady();
  // Applies a field that buildGenField made (the editor-thread half of Generate).
  void applyGenerated(std::vector<float> field);
  GenSettings genSettings() const;
  // Reads an OBJ file on a worker; on success it becomes the OBJ mesh.
  bool loadObjAsync(const std::string& path);

  // ---- developer operations -------------------------------------------------
  std::string devOp(const std::vector<std::string>& words);
  std::string layInfo();
  std::function<std::string()> layUiHook;
  // Held while the model lives: a view that may outlive it (its window closed
  // after the instrument) checks it before touching the model.
  std::shared_ptr<int> alive = std::make_shared<int>(0);
  std::function<std::string(const std::vector<std::string>&)> viewDevOpHook;

private:
  struct Job {
    std::thread thread;
    std::atomic<bool> done{false};
    std::function<void()> finish; // editor thread, set by the worker before done
  };
  void pushUndoKeep_() {
    keepLayersOnPush = true;
    pushUndo();
    keepLayersOnPush = false;
  }
  int openStroke_();
  // Marks the table changed and commits it when 50 ms have passed since last.
  void throttledCommit_(std::int64_t& last);
  void closeStroke_();
  bool startJob_(std::function<std::function<void()>()> work);
  void finishJob_();
  // A job's end for a picture the decoder refused: the message says why.
  std::function<void()> pictureRefused_(const std::string& why);
  std::vector<float>& table_();
  std::vector<float>& base_();
  std::vector<Layer>& layers_();
  std::int32_t& sel_();
  void clearNodes_() {
    nodes.clear();
    dragNode = -1;
  }
  void commitAfterEdit_();
  void rowsOf_(const std::vector<float>& table, const std::vector<Row>* previous, std::vector<Row>& out,
               std::uint64_t& bytes);
  void pushEntry_(int osc, Snap snap);
  void bakeCarrier_(Layer& layer, std::vector<float>& content, bool divide);
  int frameRadius_(float& rf) const;
  std::int64_t now_() const;
  void imageBlend_(int kind, const std::vector<float>& a, const std::vector<float>& b, const std::vector<float>& c);
  std::string devStd_(const std::string& word, bool ok, double ms);

  EditorHost& host_;
  std::array<std::vector<Snap>, 3> undo_, redo_;
  std::array<Snap, 3> lastSnap_;
  Snap pendingSnap_;
  int pendingOsc_ = -1;
  std::array<bool, 3> seedPending_{};
  std::array<float, vxwtl::kFrameLen> carrier_{};
  std::vector<float> deltaBefore_, deltaLayerBase_;
  std::vector<float> scratch_;
  std::vector<double> sat_;
  // Stroke memory: the straight-line start pictures and the last point.
  bool drawStraight_ = false;
  float drawP0_ = 0, drawV0_ = 0, drawLastP_ = 0, drawLastV_ = 0;
  std::vector<float> drawRegion_, drawLayerStart_;
  int drawFirst_ = 0, drawLast_ = 0;
  float specLastH_ = 0, specLastDb_ = 0;
  int nodeSample_ = -1;
  float nodeValue_ = 0;
  std::map<std::string, std::vector<float>> marks_;
  std::unique_ptr<Job> job_;
  std::atomic<int> progress_{0};
};

} // namespace vxwted
