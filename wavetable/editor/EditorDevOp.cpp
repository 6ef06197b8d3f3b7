// The developer entry that lets a test script drive the editor one operation
// at a time and read one line back. Nothing in the program's menus or events
// reaches it; the GUI script runner's WTOP command does.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wavetable/editor/EditorModel.h"
#include "wavetable/editor/Spectral.h"

namespace vxwted {

using vxwtl::kFrameLen;
using vxwtl::kFrames;
using vxwtl::kTableSize;

namespace {

// Stands in a reply where "ok" would be, so changing it changes what scripts have to match.
constexpr const char* kFailed = "BASARISIZ";
constexpr std::uint64_t kSumStart = 0x14650fb0739d0383ull;
constexpr std::uint64_t kSumPrime = 0x100000001b3ull;

// Declared apart from its definition because GCC does not accept the attribute on a definition in
// this position. With it the compiler checks the arguments against the format string.
std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
// Cuts the text at 511 characters, so longer replies are put together from several calls.
std::string fmt(const char* f, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, f);
  std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

// Each byte is xored in before the multiplication, so the order of the bytes counts, and the
// unsigned product wraps by design. It compares bits, not values: 0.0 and -0.0 give different
// sums.
std::uint64_t checksum(const void* data, std::size_t bytes) {
  std::uint64_t h = kSumStart;
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * kSumPrime;
  return h;
}

// An empty table gives 0, not the start value that hashing no bytes would return.
std::uint64_t tableSum(const std::vector<float>& t) { return t.empty() ? 0 : checksum(t.data(), t.size() * sizeof(float)); }

// Reads the words of a command by position; word 0 is the operation itself. A missing word gives
// the default, but text that is no number gives 0, as strtol and strtod do. It holds a reference,
// so the word list must outlive it.
struct Args {
  const std::vector<std::string>& w;
  bool has(std::size_t i) const { return i < w.size(); }
  long integer(std::size_t i, long def) const {
    if (!has(i)) return def;
    return std::strtol(w[i].c_str(), nullptr, 10);
  }
  // Clamped as a long before the cast, so a large number lands on a bound instead of losing its
  // high bits: 99999 with a range of 0..255 gives 255. The default is clamped too.
  int i(std::size_t n, int def, int lo, int hi) const { return static_cast<int>(std::clamp<long>(integer(n, def), lo, hi)); }
  int i(std::size_t n, int def) const { return static_cast<int>(std::clamp<long>(integer(n, def), -2147483647L, 2147483647L)); }
  float r(std::size_t n, float def, float lo = -3.4e38f, float hi = 3.4e38f) const {
    if (!has(n)) return def;
    // strtod accepts "inf" and "nan", and std::clamp would let a NaN through, so both become 0
    // first. A default for a missing word is returned above without clamping.
    const float v = static_cast<float>(std::strtod(w[n].c_str(), nullptr));
    return std::clamp(std::isfinite(v) ? v : 0.0f, lo, hi);
  }
  std::string t(std::size_t n, const char* def) const { return has(n) ? w[n] : def; }
};

// Spaces and commas separate the fields of a reply, so a name must not contain them.
std::string underscored(std::string s) {
  for (char& c : s)
    if (c == ',' || c == ' ') c = '_';
  return s;
}

} // namespace

// Holds the store's mutex for the whole report, so the layers and the base table belong to the
// same state. The mutex is not recursive: callers must not hold it already. Each layer is written
// by two fmt calls to stay within that function's buffer.
std::string EditorModel::layInfo() {
  std::lock_guard<std::mutex> lock(store().mutex);
  const std::vector<Layer>& ls = layersR();
  std::string out = fmt("WTOP layinfo ok osc=%d n=%d sel=%d base=%016llx note=%d ask=%d rename=%d", curOsc,
                        static_cast<int>(ls.size()), const_cast<EditorModel*>(this)->sel_(),
                        static_cast<unsigned long long>(tableSum(baseR())), noteCode, askCount, renameActive ? 1 : 0);
  for (std::size_t i = 0; i < ls.size(); ++i) {
    const Layer& L = ls[i];
    // -1 means the layer has no mask, and 0 means it has one whose entries are all 0.
    const int mk = L.mask.empty() ? -1 : static_cast<int>(std::count_if(L.mask.begin(), L.mask.end(), [](std::uint8_t v) { return v != 0; }));
    out += fmt(" L%d=src:%d,car:%d,k:%.4f,vis:%d,ox:%.4f,oy:%.4f,sc:%.4f,rot:%.2f,h:%016llx", static_cast<int>(i), L.kind,
               L.carrier, static_cast<double>(L.opacity), L.visible ? 1 : 0, static_cast<double>(L.posX),
               static_cast<double>(L.posY), static_cast<double>(L.scale), static_cast<double>(L.rotation),
               static_cast<unsigned long long>(tableSum(L.content)));
    out += fmt(",id:%u,bl:%d,lk:%d,gn:%.3f,sh:%d,mk:%d,nm:%s", L.id, L.blend, L.locked ? 1 : 0, static_cast<double>(L.gain),
               L.shape, mk, underscored(vxwtl::layerDisplayName(L)).substr(0, 150).c_str());
  }
  return out;
}

// The standard reply describes the oscillator selected when the operation ended, so after "osc 2"
// its counts are those of oscillator 2. undoMB divides by 1024 * 1024.
std::string EditorModel::devStd_(const std::string& word, bool ok, double ms) {
  return fmt("WTOP %s %s ms=%.2f osc=%d undo=%d redo=%d katman=%d undoMB=%.2f", word.c_str(), ok ? "ok" : kFailed, ms,
             curOsc, undoCount(curOsc), redoCount(curOsc), layerCount(),
             static_cast<double>(undoBytes(curOsc)) / 1048576.0);
}

// Runs one operation and returns one line. The first word, lowered in ASCII only, picks the
// branch, and the others are read through Args. Queries return their own line from inside their
// branch; other operations set ok and fall through to the standard line. Operations that hand work
// to jobs wait for them here, so the next command finds the result in place.
std::string EditorModel::devOp(const std::vector<std::string>& words) {
  if (words.empty()) return "WTOP ?";
  std::string op = words[0];
  for (char& c : op)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const Args a{words};
  lazySeed();
  // The hook sees the operation first, and a non-empty reply ends the call, so it can take over
  // any name handled below. Only word 0 is lowered for it, which leaves paths and names as typed.
  if (viewDevOpHook) {
    std::vector<std::string> lowered = words;
    lowered[0] = op;
    const std::string viewLine = viewDevOpHook(lowered);
    if (!viewLine.empty()) return viewLine;
  }
  // Taken after the hook, so ms covers the operation and its waiting but not the hook.
  const auto t0 = std::chrono::steady_clock::now();
  bool ok = true;
  const auto layerTool = [&](Tool t) { runTool(t); };

  if (op == "osc") {
    curOsc = a.i(1, 0, 0, 2);
    // The lazySeed at the top ran for the oscillator selected before, so it is repeated for the
    // new one.
    reseedIfUntouched(curOsc);
    lazySeed();
  } else if (op == "tab") {
    page = a.i(1, 0, 0, 4);
  } else if (op == "front") {
    frontView = a.i(1, 0, 0, 2);
  } else if (op == "range") {
    rangeMode = a.i(1, 0, 0, 3);
    rangeStart = a.i(2, 0, 0, 255);
    // The end is never below the start: "range 3 200 100" gives 200..200.
    rangeEnd = std::clamp(a.i(3, 255), rangeStart, 255);
  } else if (op == "selframe") {
    selectFrame(a.i(1, 0, 0, 255));
  } else if (op == "radius") {
    brushRadius = a.r(1, 0.35f, 0.0f, 1.0f);
  } else if (op == "strength") {
    brushStrength = a.r(1, 0.55f, 0.0f, 1.0f);
  } else if (op == "peak") {
    footerShape[static_cast<std::size_t>(curOsc)] = a.i(1, 0, 0, 4);
  } else if (op == "seamauto") {
    seamFix = a.i(1, 1) != 0;
  } else if (op == "harmset") {
    applyHarmPreset(a.i(1, 0, 0, 3));
  } else if (op == "imgpath") {
    if (words.size() < 2) ok = false;
    else {
      // Only stores the settings; "image" and "imgspec" set them and then run the conversion.
      imgPath[static_cast<std::size_t>(curOsc)] = words[1];
      imgColorMode = a.i(2, 0) > 0 ? 1 : 0;
      imgPolarScan = a.i(3, 0) != 0;
      imgSpectrum = a.i(4, 0) != 0;
    }
  } else if (op == "normalize") layerTool(Tool::Normalize);
  else if (op == "invert") layerTool(Tool::Invert);
  else if (op == "mirror") layerTool(Tool::Mirror);
  else if (op == "reverse") layerTool(Tool::Reverse);
  else if (op == "loopblend") layerTool(Tool::LoopBlend);
  else if (op == "seam") layerTool(Tool::SeamBlend);
  else if (op == "interp") layerTool(Tool::Interpolate);
  else if (op == "smoothfrm") layerTool(Tool::SmoothFrames);
  else if (op == "phasealign") layerTool(Tool::PhaseAlign);
  else if (op == "stamp") {
    stdWave = a.i(1, 1, 0, 3);
    stdWaveMult = a.i(2, 1, 1, 5);
    layerTool(a.i(3, 0) != 0 ? Tool::StdAdd : Tool::StdCombine);
  } else if (op == "harm") {
    applyHarmPreset(a.i(1, 0, 0, 3));
    layerTool(Tool::ApplyHarmonics);
  } else if (op == "smorph") {
    // Written to the editor's own range, so it stays in force for later operations.
    rangeMode = 1;
    rangeStart = a.i(1, 0, 0, 255);
    rangeEnd = std::clamp(a.i(2, 255), rangeStart, 255);
    layerTool(Tool::SpectralMorph);
  } else if (op == "imgspec" || op == "image") {
    if (words.size() < 2) ok = false;
    else {
      imgPath[static_cast<std::size_t>(curOsc)] = words[1];
      if (op == "imgspec") {
        imgSpectrum = true;
        imgPhase = a.i(2, 1, 0, 2);
        imgColorMode = a.i(3, 0) > 0 ? 1 : 0;
      } else {
        imgSpectrum = false;
        imgColorMode = a.i(2, 0) > 0 ? 1 : 0;
        imgPolarScan = a.i(3, 0) != 0;
      }
      // The wait before keeps an earlier job from overlapping this one; the wait after makes the
      // reply describe the finished work.
      waitJobs();
      applyImageOp();
      waitJobs();
    }
  } else if (op == "pencil") {
    frontView = 2;
    const float s0 = a.r(1, 0.0f), v0 = a.r(2, 0.0f), s1 = a.r(3, 0.0f), v1 = a.r(4, 0.0f);
    if (!drawBegin(s0, v0, a.i(5, 0) != 0)) ok = false;
    else {
      // A halfway point gives the stroke two moves: from (0, 0) to (100, 1) it passes (50, 0.5).
      // The stroke is ended only if drawBegin accepted it.
      drawTo((s0 + s1) / 2.0f, (v0 + v1) / 2.0f);
      drawTo(s1, v1);
      drawEnd();
    }
  } else if (op == "spec") {
    frontView = 1;
    // The h worked out below is the geometric mean of k and k + 1: k = 1 gives about 1.414 and k =
    // 4 about 4.472.
    const int k = a.i(1, 1, 1, 1023);
    const float db = a.r(2, -12.0f);
    // The middle of harmonic k's band on the log axis; the level as its height maps it.
    const float h = std::exp((std::log(static_cast<float>(k)) + std::log(static_cast<float>(k + 1))) / 2.0f);
    // Holds the level to -90..6: -120 becomes -90, and 12 becomes 6.
    const float level = db < -90.0f ? -90.0f : std::min(db, 6.0f);
    if (!specBegin(h, level, a.i(3, 0) != 0)) ok = false;
    else specEnd();
  } else if (op == "laynode") {
    frontView = 0;
    // The frame is tested first, so nodeBegin does not run on one that cannot be edited.
    if (!frameEditable(selFrame) || !nodeBegin(-1, a.i(1, 0, 0, 2047))) ok = false;
    else {
      nodeDragTo(a.r(2, 0.0f));
      nodeEnd();
    }
  } else if (op == "brush") {
    brushMode = a.i(3, 0, 0, 5);
    // Pushed once before the loop, so all repeats of the brush share one undo step.
    pushUndo();
    const int n = std::max(1, a.i(5, 1));
    for (int c = 0; c < n; ++c) applyBrush(a.i(1, 0, 0, 255), a.i(2, 0, 0, 2047), a.i(4, 0) != 0);
    // A commit still marked as deferred after the last repeat is carried out here, once for all of
    // them.
    if (commitDeferred) {
      commitDeferred = false;
      commitEngine();
    }
  } else if (op == "laybrush") {
    brushMode = a.i(3, 0, 0, 5);
    // Tested before the undo push, so a refused stroke adds nothing to the history.
    if (layerContentGate() <= 0) ok = false;
    else {
      pushUndoKeep_();
      strokeActive = true;
      const int n = std::max(1, a.i(5, 1));
      for (int c = 0; c < n; ++c) layerBrushTick(a.i(1, 0, 0, 255), a.i(2, 0, 0, 2047), a.i(4, 0) != 0);
      strokeActive = false;
      dragKind = 0;
      // Recomposed once after all ticks, with strokeActive already lowered.
      recomposeLayers();
      commitDeferred = false;
    }
  } else if (op == "addlayer") {
    const int shape = footerShape[static_cast<std::size_t>(curOsc)];
    // The content is a full table of one constant: 0 when the footer shape is kShapeNone,
    // otherwise 1.
    ok = addLayer(std::vector<float>(kTableSize, shape == vxwtl::kShapeNone ? 0.0f : 1.0f), vxwtl::kKindShape, shape,
                  false, {}, 0.95f, nullptr);
  } else if (op == "footerlayer") {
    footerAddLayerOp();
    waitJobs();
  } else if (op == "laysel") {
    const int v = a.i(1, -1);
    // An index outside the list leaves the selection as it is, and the reply is still ok.
    if (v >= 0 && v < layerCount()) sel_() = v;
  } else if (op == "layset") {
    if (selLayer() < 0) ok = false;
    else ok = layerSetValue(a.i(1, 0, 0, 4), a.r(2, 0.5f, 0.0f, 1.0f));
  } else if (op == "layvis") {
    const int idx = a.i(1, 0);
    if (idx < 0 || idx >= layerCount()) ok = false;
    else layerToggleVisible(idx);
  } else if (op == "laydel") {
    if (selLayer() < 0) ok = false;
    else layerDelete();
  } else if (op == "laydup") layerDuplicate();
  else if (op == "layup") layerMove(1);
  else if (op == "laydown") layerMove(-1);
  else if (op == "laymerge") layerMergeDown();
  else if (op == "laymergevis") layerMergeVisible();
  else if (op == "laylock") layerToggleLock(selLayer());
  else if (op == "layblend") layerSetBlend(a.i(1, 0, 0, 8));
  else if (op == "layname") {
    std::string name;
    // Joins the remaining words with single spaces, so "layname Soft Pad" names the layer "Soft
    // Pad".
    for (std::size_t i = 1; i < words.size(); ++i) name += (i > 1 ? " " : "") + words[i];
    layerRename(selLayer(), name);
  } else if (op == "laymask") layerMaskOp(a.i(1, 0, 0, 2));
  else if (op == "layclear") {
    if (layersR().empty()) ok = false;
    else layerClearAll();
  } else if (op == "flatten") flattenUndoable();
  else if (op == "layinfo") return layInfo();
  else if (op == "layui") return layUiHook ? layUiHook() : std::string("WTOP layui ok");
  else if (op == "import") {
    if (words.size() < 3) ok = false;
    else {
      const std::string path = words[1];
      const int mode = a.i(2, 0, 0, 2);
      waitJobs();
      ok = importSampleAsync(path, mode, "", "");
      waitJobs();
      // The first result only tells whether the import was accepted; lastImportOk is read after
      // the wait to learn how it ended. The && keeps a refused start from passing on the success
      // of an earlier import.
      ok = ok && lastImportOk;
    }
  } else if (op == "loadfile") {
    if (words.size() < 2) ok = false;
    else {
      const std::string path = words[1];
      ok = importIntoEditor([&] { return host_.loadTable(curOsc, path); });
    }
  } else if (op == "loadosc") {
    loadFromOscOp(true, false);
  } else if (op == "loadoscui") {
    // With layers the editor asks first; the question is counted and the load waits for its answer.
    if (!layersR().empty()) ++askCount;
    else loadFromOscOp(true, false);
  } else if (op == "reset") {
    footerShape[static_cast<std::size_t>(curOsc)] = a.i(1, 0, 0, 4);
    footerResetOp();
  } else if (op == "gen") {
    gen.kind = a.i(1, 0, 0, 4);
    genApply = a.i(2, 0, 0, 2);
    genPlusHarmonics = a.i(3, 0) != 0;
    waitJobs();
    // The second wait is needed only when generateOp reports that it went ahead.
    if (generateOp()) waitJobs();
  } else if (op == "copy") copyRangeOp();
  else if (op == "paste") pasteOp();
  else if (op == "undo") doUndo();
  else if (op == "redo") doRedo();
  else if (op == "noop") {
    // Only the standard line: a report that changes nothing, layers and undo history included.
  } else if (op == "samp") {
    // The reply repeats f and s as given, while the lookup clamps them: "samp 300 0" prints f=300
    // but reads frame 255. A table that is not full size reads as 0.
    const long f = a.integer(1, 0), s = a.integer(2, 0);
    float v = 0.0f;
    {
      std::lock_guard<std::mutex> lock(store().mutex);
      const std::vector<float>& t = table_();
      if (t.size() == kTableSize)
        v = t[static_cast<std::size_t>(std::clamp<long>(f, 0, 255)) * kFrameLen + static_cast<std::size_t>(std::clamp<long>(s, 0, 2047))];
    }
    return fmt("WTOP samp ok f=%ld s=%ld deger=%.7g", f, s, static_cast<double>(v));
  } else if (op == "hamp") {
    const int k = a.i(1, 1, 1, 1023);
    // Stays -1 when the table is not full size, which tells that case from a harmonic of amplitude
    // 0.
    float amp = -1.0f;
    {
      std::lock_guard<std::mutex> lock(store().mutex);
      const std::vector<float>& t = table_();
      if (t.size() == kTableSize) {
        std::vector<float> amps;
        // Measures the selected frame, so a script picks one with "selframe" first.
        harmonicAmps(t.data() + static_cast<std::size_t>(selFrame) * kFrameLen, kFrameLen, amps);
        amp = amps[static_cast<std::size_t>(k)];
      }
    }
    return fmt("WTOP hamp ok k=%d kare=%d genlik=%.6g", k, selFrame, static_cast<double>(amp));
  } else if (op == "tblmark") {
    std::lock_guard<std::mutex> lock(store().mutex);
    // Stores a copy, so later edits do not change the mark; using a name again replaces it. Both
    // table commands default to "?", so the pair also works without a name.
    marks_[a.t(1, "?")] = table_();
  } else if (op == "tbldiff") {
    const std::string name = a.t(1, "?");
    std::lock_guard<std::mutex> lock(store().mutex);
    const auto it = marks_.find(name);
    const std::vector<float>& t = table_();
    // The loop below indexes both tables, so their sizes must match. An nbit of -1 marks a
    // comparison that did not take place.
    if (it == marks_.end() || it->second.size() != t.size())
      return fmt("WTOP tbldiff %s ad=%s maxabs=%.6g nbit=%ld n=%ld", kFailed, name.c_str(), 0.0, -1L, 0L).substr(0, 159);
    float maxabs = 0.0f;
    long nbit = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
      // The two measures differ on purpose: 0.0 against -0.0 counts in nbit but leaves maxabs at
      // 0, and a difference that is NaN fails the > test.
      const float d = std::fabs(t[i] - it->second[i]);
      if (d > maxabs) maxabs = d;
      if (std::memcmp(&t[i], &it->second[i], sizeof(float)) != 0) ++nbit;
    }
    return fmt("WTOP tbldiff ok ad=%s maxabs=%.6g nbit=%ld n=%ld", name.c_str(), static_cast<double>(maxabs), nbit,
               static_cast<long>(t.size()))
        .substr(0, 159);
  } else {
    // An unknown word still gets the standard line, with the failure word in it.
    ok = false;
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  // The word is echoed near the front, so a very long unknown one can push the counters past the
  // cut at 239 characters.
  return devStd_(op, ok, ms).substr(0, 239);
}

} // namespace vxwted
