// The wavetable editor from a script: "WTED" shows it; "WTOP" and the words after it go to the
// editor model's developer operations; "WTCHK" compares what the editor
// shows with what the oscillator plays; "WTPA" checks Phase Align's shift
// search against a search of every shift; "WTAT" reads one sample of its
// table and "WTBUTTONS" tells where its header buttons are. Each writes one
// line to the log.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "app/Corvalith.h"
#include "dev/DevChecksum.h"
#include "dev/GuiScriptCommands.h"
#include "framework/plugin/IParam.h"
#include "framework/graphics/IGraphics.h"
#include "ui/wtedit/VXWtEditor.h"
#include "wavetable/editor/Spectral.h"

namespace vxdev {

namespace {

constexpr int kFrames = vxwtl::kFrames;
constexpr int kFrameLen = vxwtl::kFrameLen;
constexpr std::uint64_t kSumStart = kDevSumStart;
// This table and the next are indexed by the oscillator, 0 to 2, and hold the parameter to read
// for it.
constexpr int kWaveParam[3] = {1, 60, 67};
constexpr int kSourceParam[3] = {1015, 1016, 1017};
// The value of the wave parameter at which wtCheckLine counts a committed editor table as playing.
constexpr int kEditorLive = 22;

// Feeds one more block into a running checksum. h carries the result from call to call, so the
// order of the blocks is part of the sum.
void sum(std::uint64_t& h, const void* data, std::size_t bytes) { h = devSum(h, data, bytes); }

// Declared apart from its body because GCC does not take the attribute on a definition. With it
// the compiler checks the arguments against the format: parameter 2 is the format, the values
// start at 3.
std::string line(std::size_t cap, const char* f, ...) __attribute__((format(printf, 2, 3)));
std::string line(std::size_t cap, const char* f, ...) {
  char buf[640];
  va_list ap;
  va_start(ap, f);
  // vsnprintf cuts the text to 639 characters and the terminator; cap then shortens it further. A
  // cap above 639 has no effect.
  std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return std::string(buf).substr(0, cap);
}

std::vector<float> editorTable(Corvalith& plug, int osc) { return plug.oscContent().editorTable(osc); }

// Power ratio in decibels: 1 part of 100 gives -20. When either side is zero or less the floor of
// -300 stands in, so no infinity or NaN reaches the log.
double ratioDb(double part, double total) { return (part > 0.0 && total > 0.0) ? 10.0 * std::log10(part / total) : -300.0; }

} // namespace

// Renders each frame of the current oscillator the way the instrument hands it out and keeps the
// largest difference from the editor's table. It then adds checksums of both tables, the harmonic
// shares and the reasons why the edit may not be heard. K is the harmonic limit given to the
// energy count.
std::string wtCheckLine(Corvalith& plug, const std::string& label, int K) {
  vxwted::EditorModel& m = plug.wtEditor().model();
  const int o = m.curOsc;
  const std::vector<float> t = editorTable(plug, o);
  // The pointer steps below index whole frames without a further check, so a table of another size
  // must end here.
  if (t.size() != vxwtl::kTableSize) return "WTCHK " + label + " tablo-yok n=" + std::to_string(t.size());
  double dcDiff = 0.0, rawDiff = 0.0, peak = 0.0;
  std::vector<float> heard(kFrameLen);
  for (int f = 0; f < kFrames; ++f) {
    plug.fillFrameFullRes(o, kWaveParam[o], f, kFrames, heard.data(), kFrameLen);
    const float* e = t.data() + static_cast<std::size_t>(f) * kFrameLen;
    double s = 0.0;
    for (int i = 0; i < kFrameLen; ++i) s += e[i];
    // Summed in double and divided once, so rounding over a whole frame stays small before the
    // mean becomes a float.
    const float mean = static_cast<float>(s * (1.0 / kFrameLen));
    for (int i = 0; i < kFrameLen; ++i) {
      // Two differences are kept. If playback equals the table less each frame's mean, the first
      // is near 0 while the second shows the offset: a frame lifted by 0.1 gives about 0 and 0.1.
      dcDiff = std::max(dcDiff, static_cast<double>(std::fabs((e[i] - mean) - heard[static_cast<std::size_t>(i)])));
      rawDiff = std::max(rawDiff, static_cast<double>(std::fabs(e[i] - heard[static_cast<std::size_t>(i)])));
      peak = std::max(peak, static_cast<double>(std::fabs(e[i])));
    }
  }
  vxnode::OscTableBank& bank = plug.dsp().oscTableBank();
  const bool seeded = bank.customActive[o].load();
  std::uint64_t banka = kSumStart;
  int bankF = 0;
  const vxnode::Wavetable& own = bank.activeTable(o);
  // Level 0 must be ensured before its frames are read. When the bank is not seeded, has no frames
  // or cannot supply the level, bankF stays 0 and the checksum prints its start value.
  if (seeded && own.frameCount > 0 && own.ensureLevel(0)) {
    bankF = own.frameCount;
    for (int f = 0; f < own.frameCount; ++f)
      if (const float* p = own.levelFrame(0, f)) sum(banka, p, kFrameLen * sizeof(float));
  }
  std::uint64_t editor = kSumStart;
  sum(editor, t.data(), t.size() * sizeof(float));
  double total = 0.0, above = 0.0, off = 0.0;
  for (int f = 0; f < kFrames; ++f)
    vxwted::harmonicEnergy(t.data() + static_cast<std::size_t>(f) * kFrameLen, kFrameLen, 255, K, total, above, off);
  bool touched = false;
  {
    // The lock covers just the read of the committed flag and ends with this block, so it is not
    // held while the line is built.
    std::lock_guard<std::mutex> lock(plug.wtEditor().store().mutex);
    touched = plug.wtEditor().store().committed[static_cast<std::size_t>(o)];
  }
  const int shape = static_cast<int>(plug.GetParam(kWaveParam[o])->Value());
  const int source = static_cast<int>(plug.GetParam(kSourceParam[o])->Value());
  const bool sample = source == 1 || source == 3 || source == 5;
  // 1 only for a committed table whose wave parameter is not 22, whose bank is not seeded, or
  // whose source is 1, 3 or 5. Committed, 22, seeded and source 0 gives 0; the same with source 3
  // gives 1. An uncommitted table gives 0 whatever the rest says.
  const int notPlaying =
      touched && (static_cast<int>(std::lround(plug.GetParam(kWaveParam[o])->Value())) != kEditorLive || !seeded || sample) ? 1 : 0;
  return line(479,
              "WTCHK %s osc=%d shape=%d seeded=%d bankF=%d gor_duy_dc=%.3g gor_duy_ham=%.3g tepe=%.4f banka=%016llx "
              "editor=%016llx k255ustu=%.1fdB katdisi%d=%.1fdB touched=%d vxx2has=%d calmiyor=%d katman=%d",
              label.c_str(), o, shape, seeded ? 1 : 0, bankF, dcDiff, rawDiff, peak, static_cast<unsigned long long>(banka),
              static_cast<unsigned long long>(editor), ratioDb(above, total), K, ratioDb(K >= 2 ? off : 0.0, total),
              touched ? 1 : 0, plug.wtEditor().restoredKind(o), notPlaying, m.layerCount());
}

// Takes each frame with the one before it, asks bestCircShift for the best rotation, then finds it
// again by trying every shift. The line counts the pairs where the two disagree and gives the time
// of each search.
std::string wtPhaseAlignLine(Corvalith& plug) {
  const int o = plug.wtEditor().model().curOsc;
  const std::vector<float> t = editorTable(plug, o);
  if (t.size() != vxwtl::kTableSize) return "WTPA tablo-yok";
  int differ = 0, rotate = 0, most = 0, fallback = 0;
  double fastMs = 0.0, bruteMs = 0.0;
  using Clock = std::chrono::steady_clock;
  for (int i = 1; i < kFrames; ++i) {
    const float* a = t.data() + static_cast<std::size_t>(i - 1) * kFrameLen;
    const float* b = t.data() + static_cast<std::size_t>(i) * kFrameLen;
    const auto t0 = Clock::now();
    int count = 0;
    const int s = vxwted::bestCircShift(a, b, kFrameLen, &count);
    const auto t1 = Clock::now();
    int best = 0;
    // Lower than any sum of normal audio, so shift 0 is taken first. The strict comparison below
    // keeps the smallest shift on a tie: two silent frames give 0 for every shift and best stays
    // 0.
    float bestV = -1e30f;
    for (int j = 0; j < kFrameLen; ++j) {
      float acc = 0.0f;
      int k = 0;
      // The circular index is split into two plain loops, which saves a remainder per sample. For
      // shift 3 the first loop reads b from 3 to its end and the second reads b[0], b[1] and b[2].
      for (; k < kFrameLen - j; ++k) acc += a[k] * b[k + j];
      for (; k < kFrameLen; ++k) acc += a[k] * b[k + j - kFrameLen];
      if (acc > bestV) {
        bestV = acc;
        best = j;
      }
    }
    const auto t2 = Clock::now();
    differ += s != best ? 1 : 0;
    rotate += best != 0 ? 1 : 0;
    // A negative count is tallied as a fallback and kept out of the largest candidate count.
    if (count >= 0) most = std::max(most, count);
    else ++fallback;
    fastMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
    bruteMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  // The search of every shift takes about a second on the editor thread: a
  // developer check may; the line says so.
  return line(259,
              "WTPA osc=%d cift=255 fark=%d dondurulecek=%d aday_en_cok=%d yedek=%d fft_ms=%.1f kaba_ms=%.1f "
              "kaba=editor-is-parcacigi(gelistirici-denetimi-kabul)",
              o, differ, rotate, most, fallback, fastMs, bruteMs);
}

namespace {

// Returned by every command below, whether the editor was found or not.
constexpr int kEditorWait = 6;

// A command that needs the editor overlay; without it the line says so.
GuiScriptRunner::Command WithEditor(const char* word, std::function<void(GuiScriptRunner::Ctx&, VXWtEditor&)> f) {
  // The overlay is looked up at each run, not at registration, so commands can be added before it
  // exists. word is kept as a pointer and must outlive the command; the literals passed below do.
  return [word, f = std::move(f)](GuiScriptRunner::Ctx& c) {
    if (auto* ed = dynamic_cast<VXWtEditor*>(c.g.GetControlWithTag(VXWtEditor::kTag))) f(c, *ed);
    else c.runner.Log(std::string(word) + ": editor yok");
    return kEditorWait;
  };
}

} // namespace

void addWtEditorCommands(GuiScriptRunner& r) {
  using Ctx = GuiScriptRunner::Ctx;
  // The argument is held to 0 to 2: "WTED 7" shows 2 and a negative number shows 0.
  r.AddCommand("WTED", WithEditor("WTED", [](Ctx& c, VXWtEditor& ed) { ed.Show(std::clamp(GuiScriptRunner::IntAt(c.tok, 1), 0, 2)); }));
  r.AddCommand("WTOP", WithEditor("WTOP", [](Ctx& c, VXWtEditor&) {
                 // Skips the command word, which is the first token, so the model sees just the
                 // operation and its arguments.
                 const std::vector<std::string> words(c.tok.begin() + 1, c.tok.end());
                 c.runner.Log(c.plug.wtEditor().model().devOp(words));
               }));
  r.AddCommand("WTCHK", WithEditor("WTCHK", [](Ctx& c, VXWtEditor&) {
                 // Without a label the line carries "?", so the fields after it keep their places.
                 c.runner.Log(wtCheckLine(c.plug, c.tok.size() > 1 ? c.tok[1] : "?", GuiScriptRunner::IntAt(c.tok, 2)));
               }));
  r.AddCommand("WTPA", WithEditor("WTPA", [](Ctx& c, VXWtEditor&) { c.runner.Log(wtPhaseAlignLine(c.plug)); }));
  // WTAT <sample>: one sample of the editor's table of the shown oscillator.
  r.AddCommand("WTAT", WithEditor("WTAT", [](Ctx& c, VXWtEditor& ed) {
                 const std::vector<float> t = c.plug.oscContent().editorTable(ed.model().curOsc);
                 const int i = GuiScriptRunner::IntAt(c.tok, 1);
                 // The sign is tested before the cast, since a negative index would turn into a
                 // huge unsigned one. An index outside the table is logged as -99, so the script
                 // still gets its line.
                 const bool in = i >= 0 && static_cast<std::size_t>(i) < t.size();
                 c.runner.Logf("WTAT %d=%.4f", i, in ? static_cast<double>(t[static_cast<std::size_t>(i)]) : -99.0);
               }));
  // Where its header buttons are, for a test that clicks them with the pointer.
  r.AddCommand("WTBUTTONS", WithEditor("WTBUTTONS", [](Ctx& c, VXWtEditor& ed) {
                 const auto rect = [](const iplug::igraphics::IRECT& b) {
                   // to_string writes six decimals, so 12.5 appears as 12.500000; a reader of the
                   // line must parse decimals.
                   return std::to_string(b.L) + "," + std::to_string(b.T) + "," + std::to_string(b.R) + "," +
                          std::to_string(b.B);
                 };
                 c.runner.Log("WTBUTTONS open=" + std::to_string(ed.isOpen() ? 1 : 0) + " load=" + rect(ed.loadWtRect()) +
                              " save=" + rect(ed.saveWtRect()) + " close=" + rect(ed.closeRect()));
               }));
}

} // namespace vxdev
