#pragma once
// The runner's built-in command groups.
#include <functional>
#include <string>
#include <vector>

#include "dev/GuiScript.h"

namespace vxdev {

// Timing, mouse, keyboard, MIDI, parameters, pages.
void addInputCommands(GuiScriptRunner& r);
// Pop-up menu listing and clicks.
void addMenuCommands(GuiScriptRunner& r);
// Layout, control and redraw reports.
void addReportCommands(GuiScriptRunner& r);
// Showing the wavetable editor ("WTED"), its developer operations ("WTOP")
// and checks ("WTCHK", "WTPA"); without the editor each says so.
void addWtEditorCommands(GuiScriptRunner& r);
// The lines of the checks: what the editor shows against what the oscillator
// plays (K: the harmonic whose multiples are measured), and Phase Align's
// shift search against a search of every shift.
std::string wtCheckLine(Corvalith& plug, const std::string& label, int K);
std::string wtPhaseAlignLine(Corvalith& plug);
// The preset browser: opening, its save dialog, rows, fields, buttons and its report.
void addBrowserCommands(GuiScriptRunner& r);
// State signatures and their comparisons, dimmed-control sets, parameter lists.
void addStateCommands(GuiScriptRunner& r);
// The SAMPLER page's controls: sample view, pad grid, toolbar, playback, zone inspector.
void addSamplerCommands(GuiScriptRunner& r);
// Knob texts, drop-down picks, skin editor and Simple view reports, draw counters, undo.
void addWidgetCommands(GuiScriptRunner& r);
// The arpeggiator editors' reports.
void addArpCommands(GuiScriptRunner& r);
// The oscillator copy, the load test and the latency probe.
void addDevOpCommands(GuiScriptRunner& r);
// Installs the instrument's load-test and latency-probe steps.
void installDevStepHooks();
// The init patch, drones and loads, and the reports of oscillators, the
// noise sample, the wavetable library, zones, captured MIDI, routes, the
// Simple-view groups and the routing rails.
void addEngineCommands(GuiScriptRunner& r);
// Content edits: arpeggiator patterns, the played phrase, pads, sample
// edits, live chop.
void addEditCommands(GuiScriptRunner& r);

// What the reports read of a knob: its value text, the value it shows,
// whether it shows its value text, its parameter's unit label.
struct KnobView {
  std::string text;
  double shown = -1.0;
  bool showingValue = false;
  std::string unit;
};
// Fills the view when the control is a knob; the knob widget installs it.
using KnobProbe = std::function<bool(iplug::igraphics::IControl& c, KnobView& out)>;
KnobProbe& knobProbe();
bool ProbeKnob(iplug::igraphics::IControl& c, KnobView& out);

// Texts of a whole frame that do not fit: each text that reaches out of the
// box it was given, and each two texts of different controls that overlap,
// measured with the font's own extents (what TEXTREP logs).
struct TextFit {
  struct Cut {
    std::string text, control;
    float by = 0.0f;
    iplug::igraphics::IRECT box, bounds;
  };
  struct Over {
    std::string a, b;
    // The classes of the controls that drew them ("-" for none).
    std::string classA, classB;
  };
  int texts = 0;
  std::vector<Cut> cut;
  std::vector<Over> over;
};
TextFit TextFitReport(iplug::igraphics::IGraphics& g);

// Logs a report of several lines, one log line each (empty lines skipped).
void LogLines(GuiScriptRunner& run, const std::string& text);

// "%.0f,%.0f"-style formatting helpers.
std::string Fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace vxdev
