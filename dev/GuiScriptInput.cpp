// Commands that act: timing and flow, mouse, keyboard, MIDI, parameters and pages.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include <filesystem>

#include "app/Corvalith.h"
#include "dev/GuiScriptCommands.h"
#include "framework/graphics/IControls.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IMidiMsg.h"
#include "framework/plugin/IParam.h"
#include "framework/platform/AsciiText.h"
#include "framework/plugin/MidiStatus.h"
#include "ui/sampler/SamplerWidgets.h"

namespace vxdev {

using namespace iplug::igraphics;
using Ctx = GuiScriptRunner::Ctx;

namespace {

// Registers the handlers that drive the editor as a user would, with clicks, drags, keys, notes
// and parameter changes, and those that steer the script itself. They share state in the runner:
// the next line to run, the last pointer position and the time origin set by AT0. A handler
// returns the wait before the script goes on, and one whose condition is not met steps the next
// line back so that its own line runs again. Commands aimed at a control look it up by tag,
// parameter or label, act on its centre, and log a line with YOK when there is none.
constexpr int kWaitNotes = 1;
constexpr int kWaitCC = 10;
constexpr int kWaitPanic = 10;
constexpr int kWaitDrop = 30;
constexpr int kMaxNote = 127;
constexpr int kDefaultVelocity = 100;
constexpr int kVolumeParam = 2;
// Upper end of the range GAINDB may reach.
constexpr double kMaxVolume = 10.0;
// Tags of the editor frame the page commands use.
constexpr int kTagTabbedPages = 9;
constexpr int kTagSimpleOn = 232;
constexpr int kTagSimpleOff = 233;
constexpr int kTagOctaveDown = 235;
constexpr int kTagOctaveUp = 236;

struct NamedKey {
  const char* name;
  int code;
};
// Names are in lower case because KEY lowers its argument before comparing them exactly.
constexpr NamedKey kNamed[] = {{"tab", 9},   {"enter", 13}, {"esc", 27},  {"back", 8},  {"up", 38},
                               {"pgdn", 34}, {"pgup", 33},  {"left", 37}, {"down", 40}, {"right", 39}};

// Masks both data bytes to seven bits, which wraps large values: 200 would become 72. The callers
// clamp first so that too high a number ends at 127 instead. The message carries offset 0.
void SendMidi(Ctx& c, std::uint8_t status, int d1, int d2) {
  c.runner.SendMidi(c.plug, iplug::IMidiMsg(0, status, static_cast<std::uint8_t>(d1 & 0x7f),
                                             static_cast<std::uint8_t>(d2 & 0x7f)));
}

// Sends a value in the parameter's own units from the UI, as a knob would.
void SendParam(Ctx& c, int p, double value) {
  iplug::IParam* param = c.plug.GetParam(p);
  if (!param) return;
  // The calls below take the value on the 0 to 1 scale, not in the parameter's units.
  const double n = param->ToNormalized(value);
  // Begin and End bracket the change as one gesture for the host, so they have to stay paired
  // around the send.
  c.plug.BeginInformHostOfParamChangeFromUI(p);
  c.plug.SendParameterValueFromUI(p, n);
  c.plug.EndInformHostOfParamChangeFromUI(p);
  // Hands the same normalized value to the controls tied to the parameter, so that the editor
  // shows what the host was told.
  c.g.OnParamValueFromDelegate(p, n);
}

// Returns its result through x and y; the callers here ignore the returned rectangle.
IRECT Centre(const IControl& ctl, float& x, float& y) {
  const IRECT& r = ctl.GetRECT();
  x = r.MW();
  y = r.MH();
  return r;
}

// The control of a tag that a click may use: present, shown, wider than 2.
IControl* ClickableTag(IGraphics& g, int tag) {
  IControl* ctl = g.GetControlWithTag(tag);
  // Written as a negated comparison, so a width that is not a number is refused as well. A width
  // of exactly 2 is refused too.
  if (!ctl || ctl->IsHidden() || !(ctl->GetRECT().W() > 2.0f)) return nullptr;
  return ctl;
}

// Delivers the key at the last pointer position, so an earlier MOVE or DOWN can decide which
// control receives it.
void KeyPress(Ctx& c, const char* text, int code, bool s, bool ctrl, bool a) {
  c.g.OnKeyDown(c.runner.lastX, c.runner.lastY, IKeyPress(text, code, s, ctrl, a));
}

// The control for parameter p and its centre; logs word " " p " YOK" when there is none.
IControl* ParamTarget(Ctx& c, const char* word, int p, float& x, float& y) {
  // When this finds no control, x and y keep the caller's values.
  IControl* ctl = GuiScriptRunner::ControlByParam(c.g, p);
  if (!ctl)
    c.runner.Log(std::string(word) + " " + std::to_string(p) + " YOK");
  else
    Centre(*ctl, x, y);
  return ctl;
}

// Never returns less than 1, because the drag loops divide by it. A missing, zero or negative
// count means a single step, and 2.9 means 2.
int Steps(const std::vector<std::string>& tok, std::size_t i) {
  const int steps = static_cast<int>(GuiScriptRunner::NumAt(tok, i));
  return steps < 2 ? 1 : steps;
}

} // namespace

// Text beyond 1023 characters is cut off. Output of open length should be appended to the returned
// string, as MIDIOUTREP does with its notes.
std::string Fmt(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

void addInputCommands(GuiScriptRunner& r) {
  using R = GuiScriptRunner;
  // ---- timing and flow
  r.AddCommand("WAIT", [](Ctx& c) {
    const int n = static_cast<int>(R::NumAt(c.tok, 1));
    // A missing, negative or fractional count below 1 means no wait, and 2.7 waits 2.
    return n < 1 ? 0 : n;
  });
  // Holds the script until a file exists: a test driving the program from
  // outside (real pointer and key events) lets it go on when its events are sent.
  r.AddCommand("WAITFILE", [](Ctx& c) {
    std::error_code ec;
    // With the error code this overload does not throw. A path that cannot be examined counts as
    // absent, and the script keeps waiting.
    if (!std::filesystem::exists(c.rest, ec)) {
      // The runner has already moved past this line, so stepping back makes it run again after one
      // tick.
      --c.runner.next;
      return 1;
    }
    c.runner.Log("WAITFILE " + c.rest);
    return 0;
  }, 2);
  // UNTIL <condition> <command ...>: runs the report command each tick until
  // a line it logs meets the condition, then logs that run's lines. The
  // condition is "key>number" or "key<number" on the number after "key=",
  // else a text the line holds: a test driving the program from outside
  // waits for the state it checks, not for a count of ticks.
  r.AddCommand("UNTIL", [](Ctx& c) {
    // The condition is a single token and cannot hold a space. The first space of the rest parts
    // it from the command, which keeps its own arguments whole.
    const std::string& want = c.tok[1];
    const std::size_t sp = c.rest.find(' ');
    const std::string line = sp == std::string::npos ? std::string() : c.rest.substr(sp + 1);
    std::vector<std::string> lines;
    // The command's log lines go into this vector and not straight to the log, so tries that do
    // not meet the condition leave nothing there. The command itself runs in full on each try.
    const int wait = c.runner.RunLine(c.plug, c.g, line, &lines);
    const std::size_t op = want.find_first_of("<>");
    const auto meets = [&](const std::string& l) {
      // An operator at the very start has no key before it, so the condition is then searched for
      // as plain text.
      if (op == std::string::npos || op == 0) return l.find(want) != std::string::npos;
      // The leading space stops a short key from matching the tail of a longer one, such as "n"
      // inside "on=". It also means that a key opening the line is not found. With "n>0" and the
      // line "ZONES n=4 ok=1" the search is for " n=" and the number is read from the text
      // starting at "4".
      std::string key(1, ' ');
      key.append(want, 0, op).push_back('=');
      const std::size_t at = l.find(key);
      if (at == std::string::npos) return false;
      const double v = R::Num(l.substr(at + key.size())), limit = R::Num(want.substr(op + 1));
      // Both comparisons are strict: "n>4" is not met by 4.
      return want[op] == '>' ? v > limit : v < limit;
    };
    // Also true when the command logged nothing, so silence counts as not yet met.
    if (std::none_of(lines.begin(), lines.end(), meets)) {
      --c.runner.next;
      return 1;
    }
    for (const std::string& l : lines) c.runner.Log(l);
    return wait;
  }, 3);
  r.AddCommand("AT0", [](Ctx& c) {
    c.runner.atOrigin = c.runner.Now();
    c.runner.Log("AT0 ms=" + std::to_string(c.runner.atOrigin));
    return 0;
  });
  r.AddCommand("AT", [](Ctx& c) {
    const std::int64_t now = c.runner.Now();
    const double ms = R::NumAt(c.tok, 1);
    // The time is counted from AT0's origin: with an origin of 5000, "AT 250" is due at 5250.
    // Until then the line is put back with a wait of 0, where WAITFILE and UNTIL ask for a whole
    // tick.
    if (static_cast<double>(c.runner.atOrigin) + ms > static_cast<double>(now)) {
      --c.runner.next;
      return 0;
    }
    // The tokens after the time are sent in order within one run: "+60:90 -48" starts note 60 at
    // velocity 90, then ends note 48. Tokens without a sign or without anything after it are
    // skipped.
    for (std::size_t i = 2; i < c.tok.size(); ++i) {
      const std::string& t = c.tok[i];
      if (t.size() < 2 || (t[0] != '+' && t[0] != '-')) continue;
      const int note = std::clamp(R::Int(t.substr(1)), 0, kMaxNote);
      if (t[0] == '+') {
        int vel = kDefaultVelocity;
        // The lowest velocity is 1, since MIDI reads a note-on with velocity 0 as a note-off.
        if (const std::size_t colon = t.find(':'); colon != std::string::npos)
          vel = std::clamp(R::Int(t.substr(colon + 1)), 1, kMaxNote);
        SendMidi(c, vxmidi::kNoteOnStatus, note, vel);
      } else {
        SendMidi(c, vxmidi::kNoteOffStatus, note, 0);
      }
    }
    // Logs the clock itself, not the time since the origin. Lateness comes from comparing with the
    // AT0 line: 5253 after an origin of 5000 for "AT 250" is 3 ms late.
    c.runner.Log("AT " + (c.tok.size() > 1 ? c.tok[1] : std::string("0")) + " ms=" + std::to_string(now));
    return 0;
  });
  r.AddCommand("NOTE", [](Ctx& c) {
    // Sends no MIDI: it copies the script line to the log, command word included, as a remark.
    c.runner.Log(c.line);
    return R::kDefaultWait;
  });
  r.AddCommand("QUIT", [](Ctx& c) {
    // Moves past the last line, so nothing is left to run.
    c.runner.next = c.runner.Lines().size();
    return R::kDefaultWait;
  });

  // ---- mouse
  for (const char* word : {"CLICK", "RCLICK"}) {
    // Worked out at registration and captured by value, because the loop variable is gone by the
    // time the command runs.
    const bool right = word[0] == 'R';
    r.AddCommand(word, [right](Ctx& c) {
      c.runner.Click(c.g, static_cast<float>(R::NumAt(c.tok, 1)), static_cast<float>(R::NumAt(c.tok, 2)),
                     R::ModFromToken(c.tok.size() > 3 ? c.tok[3] : "", right));
      return R::kDefaultWait;
    });
  }
  // Mirrors how a desktop delivers a double click: the second press arrives as the double-click
  // event in place of a mouse-down, and has a release of its own.
  auto dbl = [](Ctx& c, float x, float y, const IMouseMod& m) {
    c.runner.MouseDown(c.g, x, y, m);
    c.runner.MouseUp(c.g, x, y, m);
    c.g.OnMouseDblClick(x, y, m);
    c.runner.MouseUp(c.g, x, y, m);
  };
  r.AddCommand("DBL", [dbl](Ctx& c) {
    dbl(c, static_cast<float>(R::NumAt(c.tok, 1)), static_cast<float>(R::NumAt(c.tok, 2)),
        R::ModFromToken(c.tok.size() > 3 ? c.tok[3] : "", false));
    return R::kDefaultWait;
  });
  r.AddCommand("DOWN", [](Ctx& c) {
    const float x = static_cast<float>(R::NumAt(c.tok, 1)), y = static_cast<float>(R::NumAt(c.tok, 2));
    // DRAGTO starts from this position.
    c.runner.lastX = x;
    c.runner.lastY = y;
    c.runner.MouseDown(c.g, x, y, R::ModFromToken(c.tok.size() > 3 ? c.tok[3] : "", false));
    return R::kDefaultWait;
  });
  r.AddCommand("DRAG", [](Ctx& c) {
    c.runner.MouseDrag(c.g, static_cast<float>(R::NumAt(c.tok, 1)), static_cast<float>(R::NumAt(c.tok, 2)),
                       R::ModFromToken(c.tok.size() > 3 ? c.tok[3] : "", false));
    return R::kDefaultWait;
  });
  r.AddCommand("DRAGTO", [](Ctx& c) {
    // Copied before the loop so that each step is measured from the same start, whatever MouseDrag
    // does to the last position.
    const float x0 = c.runner.lastX, y0 = c.runner.lastY;
    const float x = static_cast<float>(R::NumAt(c.tok, 1)), y = static_cast<float>(R::NumAt(c.tok, 2));
    const int steps = Steps(c.tok, 3);
    const IMouseMod m = R::ModFromToken(c.tok.size() > 4 ? c.tok[4] : "", false);
    // Interpolates from the start and ends on the target: x from 100 to 200 in 4 steps visits 125,
    // 150, 175 and 200. No press or release is sent, so the script needs DOWN before this and UP
    // after it.
    for (int i = 1; i <= steps; ++i)
      c.runner.MouseDrag(c.g, x0 + static_cast<float>(i) * (x - x0) / static_cast<float>(steps),
                         y0 + static_cast<float>(i) * (y - y0) / static_cast<float>(steps), m);
    return R::kDefaultWait;
  });
  r.AddCommand("UP", [](Ctx& c) {
    c.runner.MouseUp(c.g, static_cast<float>(R::NumAt(c.tok, 1)), static_cast<float>(R::NumAt(c.tok, 2)),
                     R::ModFromToken(c.tok.size() > 3 ? c.tok[3] : "", false));
    return R::kDefaultWait;
  });
  // A wheel turn carries no deltas, so the last position stays the one the
  // next drag measures from.
  r.AddCommand("WHEEL", [](Ctx& c) {
    // The third number is the wheel amount, so the modifiers move to the fourth, unlike in CLICK
    // or DRAG.
    c.g.OnMouseWheel(static_cast<float>(R::NumAt(c.tok, 1)), static_cast<float>(R::NumAt(c.tok, 2)),
                     R::ModFromToken(c.tok.size() > 4 ? c.tok[4] : "", false), static_cast<float>(R::NumAt(c.tok, 3)));
    return R::kDefaultWait;
  });
  r.AddCommand("MOVE", [](Ctx& c) {
    const float x = static_cast<float>(R::NumAt(c.tok, 1)), y = static_cast<float>(R::NumAt(c.tok, 2));
    c.runner.lastX = x;
    c.runner.lastY = y;
    c.g.OnMouseOver(x, y, IMouseMod());
    return R::kDefaultWait;
  });
  for (const char* word : {"CLICKT", "RCLICKT"}) {
    const bool right = word[0] == 'R';
    const std::string w = word;
    r.AddCommand(word, [right, w](Ctx& c) {
      const int tag = static_cast<int>(R::NumAt(c.tok, 1));
      IControl* ctl = ClickableTag(c.g, tag);
      if (!ctl) {
        c.runner.Log(w + " " + std::to_string(tag) + " YOK");
        return R::kDefaultWait;
      }
      float x = 0, y = 0;
      Centre(*ctl, x, y);
      c.runner.Click(c.g, x, y, R::ModFromToken("", right));
      c.runner.Logf("%s %d -> %.0f,%.0f", w.c_str(), tag, x, y);
      return R::kDefaultWait;
    });
  }
  // The callers do the lookup and pass the result on even when it is null, so that the missing
  // case is handled and logged here for both. The log repeats the whole argument text.
  auto clickFound = [](Ctx& c, IControl* ctl, const std::string& word) {
    if (!ctl) {
      c.runner.Log(word + " " + c.rest + " YOK");
      return R::kDefaultWait;
    }
    float x = 0, y = 0;
    Centre(*ctl, x, y);
    c.runner.Click(c.g, x, y, IMouseMod(true));
    c.runner.Logf("%s %s -> %.0f,%.0f", word.c_str(), c.rest.c_str(), x, y);
    return R::kDefaultWait;
  };
  r.AddCommand("CLICKP", [clickFound](Ctx& c) {
    return clickFound(c, R::ControlByParam(c.g, static_cast<int>(R::NumAt(c.tok, 1))), "CLICKP");
  });
  // The label is the whole rest of the line, so it may contain spaces.
  r.AddCommand("CLICKL", [clickFound](Ctx& c) { return clickFound(c, R::ControlByLabel(c.g, c.rest), "CLICKL"); });
  r.AddCommand("RCLICKP", [](Ctx& c) {
    const int p = static_cast<int>(R::NumAt(c.tok, 1));
    float x = 0, y = 0;
    if (!ParamTarget(c, "RCLICKP", p, x, y)) return R::kDefaultWait;
    // The default modifier has no button set, so the click carries the right button alone.
    IMouseMod m;
    m.R = true;
    c.runner.Click(c.g, x, y, m);
    c.runner.Logf("RCLICKP %d -> %.0f,%.0f", p, x, y);
    return R::kDefaultWait;
  });
  r.AddCommand("DBLP", [dbl](Ctx& c) {
    const int p = static_cast<int>(R::NumAt(c.tok, 1));
    float x = 0, y = 0;
    if (!ParamTarget(c, "DBLP", p, x, y)) return R::kDefaultWait;
    dbl(c, x, y, IMouseMod(true));
    c.runner.Logf("DBLP %d -> %.0f,%.0f", p, x, y);
    return R::kDefaultWait;
  });
  r.AddCommand("DRAGP", [](Ctx& c) {
    const int p = static_cast<int>(R::NumAt(c.tok, 1));
    float cx = 0, cy = 0;
    if (!ParamTarget(c, "DRAGP", p, cx, cy)) return R::kDefaultWait;
    const float dy = static_cast<float>(R::NumAt(c.tok, 2));
    const int steps = Steps(c.tok, 3);
    const IMouseMod left(true);
    c.runner.MouseDown(c.g, cx, cy, left);
    // The distance is relative and vertical, and screen coordinates grow downward, so a negative
    // number drags up. With the centre at y 200, "-60" in 3 steps visits 180, 160 and 140, and the
    // release comes at 140.
    for (int i = 1; i <= steps; ++i)
      c.runner.MouseDrag(c.g, cx, cy + static_cast<float>(i) * dy / static_cast<float>(steps), left);
    c.runner.MouseUp(c.g, cx, cy + dy, left);
    c.runner.Logf("DRAGP %d -> %.0f,%.0f", p, cx, cy);
    return R::kDefaultWait;
  });
  r.AddCommand("DROP", [](Ctx& c) {
    // The path is the text after the third space of the line.
    std::size_t pos = 0;
    // Works on the raw line so that a path with spaces stays whole: in "DROP 10 20 My kit.wav" the
    // position moves to 5, 8 and then 11, where the path begins. Each space counts, so the numbers
    // must be parted by single ones.
    for (int i = 0; i < 3 && pos != std::string::npos; ++i) {
      pos = c.line.find(' ', pos);
      if (pos != std::string::npos) ++pos;
    }
    // With fewer than three spaces there is no path: nothing is dropped, but the wait still
    // applies.
    if (pos == std::string::npos) return kWaitDrop;
    const std::string path = c.line.substr(pos);
    c.g.OnDrop(path.c_str(), static_cast<float>(R::NumAt(c.tok, 1)), static_cast<float>(R::NumAt(c.tok, 2)));
    return kWaitDrop;
  });

  // ---- keyboard
  r.AddCommand("KEY", [](Ctx& c) {
    const std::string spec = vxascii::lowered(c.tok.size() > 1 ? c.tok[1] : "");
    // Modifiers are found anywhere in the text, in whatever order. The key is what follows the
    // last plus: "ctrl+shift+z" leaves "z".
    const bool ctrl = spec.find("ctrl") != std::string::npos;
    const bool shift = spec.find("shift") != std::string::npos;
    const bool alt = spec.find("alt") != std::string::npos;
    const std::size_t plus = spec.rfind('+');
    const std::string name = plus == std::string::npos ? spec : spec.substr(plus + 1);
    for (const NamedKey& k : kNamed)
      if (name == k.name) {
        KeyPress(c, "", k.code, shift, ctrl, alt);
        return R::kDefaultWait;
      }
    // Falls back to the last character. "ctrl+s" sends the text "s" with code 83, the capital
    // letter; a digit has code 0 and is carried by its text. The text stays lower case even with
    // shift, which travels as a flag. An empty argument sends an empty text and code 0.
    char text[2] = {spec.empty() ? '\0' : spec.back(), '\0'};
    const int code = text[0] >= 'a' && text[0] <= 'z' ? text[0] - 'a' + 'A' : 0;
    KeyPress(c, text, code, shift, ctrl, alt);
    return R::kDefaultWait;
  });
  r.AddCommand("TYPE", [](Ctx& c) {
    const std::string& t = c.rest;
    for (std::size_t i = 0; i < t.size();) {
      const auto lead = static_cast<unsigned char>(t[i]);
      // Reads the length of a UTF-8 character from its first byte, so that each key press carries
      // a whole character. In "aé" the byte 97 gives length 1 and the byte 195 gives length 2. A
      // stray continuation byte, 128 to 191, goes out alone.
      const std::size_t len = lead > 239 ? 4 : lead > 223 ? 3 : lead < 192 ? 1 : 2;
      // Near the end substr takes the bytes that remain, so a character cut short does not read
      // past the text.
      const std::string ch = t.substr(i, len);
      KeyPress(c, ch.c_str(), 0, false, false, false);
      i += len;
    }
    return R::kDefaultWait;
  });
  for (const char* word : {"WMKEY", "WMLAYOUT", "KEYEAT", "POSTKEY"}) {
    const std::string w = word;
    // These words are registered all the same, so a script that uses them gets a log line and runs
    // on.
    r.AddCommand(word, [w](Ctx& c) {
      c.runner.Log(w + " YOK (yalniz Windows)");
      return R::kDefaultWait;
    });
  }

  // ---- MIDI from the editor
  r.AddCommand("NOTEON", [](Ctx& c) {
    const int note = std::clamp(static_cast<int>(R::NumAt(c.tok, 1)), 0, kMaxNote);
    // The default applies when the token is missing; a written 0 is raised to 1, so ending a note
    // takes NOTEOFF.
    const int vel = c.tok.size() > 2 ? std::clamp(static_cast<int>(R::NumAt(c.tok, 2)), 1, kMaxNote) : kDefaultVelocity;
    SendMidi(c, vxmidi::kNoteOnStatus, note, vel);
    return kWaitNotes;
  });
  r.AddCommand("NOTEOFF", [](Ctx& c) {
    SendMidi(c, vxmidi::kNoteOffStatus, std::clamp(static_cast<int>(R::NumAt(c.tok, 1)), 0, kMaxNote), 0);
    return kWaitNotes;
  });
  r.AddCommand("CC", [](Ctx& c) {
    const int cc = std::clamp(static_cast<int>(R::NumAt(c.tok, 1)), 0, kMaxNote);
    const double v = std::clamp(R::NumAt(c.tok, 2), 0.0, static_cast<double>(kMaxNote));
    // Channels count from 0 and are added to the status byte: "CC 7 100 2" sends status 0xB2. A
    // missing channel means 0.
    const int ch = std::clamp(static_cast<int>(R::NumAt(c.tok, 3)), 0, 15);
    SendMidi(c, static_cast<std::uint8_t>(vxmidi::kControlStatus + ch), cc, static_cast<int>(v));
    return kWaitCC;
  });

  // ---- parameters and program state
  r.AddCommand("SET", [](Ctx& c) {
    const int p = static_cast<int>(R::NumAt(c.tok, 1));
    // An index outside the parameter list is ignored without a log line.
    if (p >= 0 && p < c.plug.NParams()) SendParam(c, p, R::NumAt(c.tok, 2));
    return R::kDefaultWait;
  });
  r.AddCommand("GAINDB", [](Ctx& c) {
    const double db = R::NumAt(c.tok, 1);
    const iplug::IParam* p = c.plug.GetParam(kVolumeParam);
    if (!p) return R::kDefaultWait;
    const double old = p->Value();
    // The change is relative to the present value, and dividing by 40 makes the square of the
    // value change by the given decibels. +12 dB multiplies by about 1.995, so 2.5 becomes about
    // 4.99. A value of 0 stays 0, and the result stops at kMaxVolume.
    const double now = std::clamp(old * std::pow(10.0, db / 40.0), 0.0, kMaxVolume);
    SendParam(c, kVolumeParam, now);
    c.runner.Logf("GAINDB %.6f Volume %.6f -> %.6f", db, old, now);
    return R::kDefaultWait;
  });
  r.AddCommand("PANIC", [](Ctx& c) {
    c.plug.requestDeferredPanic();
    return kWaitPanic;
  });

  // ---- pages and overlays
  r.AddCommand(
      "MAINTAB",
      [](Ctx& c) {
        // Casting a null pointer gives null, so a missing tag and a control of another type both
        // end in the YOK line.
        auto* pages = dynamic_cast<IVTabbedPagesControl*>(c.g.GetControlWithTag(kTagTabbedPages));
        if (!pages || !pages->GetTabSwitch()) {
          c.runner.Log("MAINTAB YOK");
          return R::kDefaultWait;
        }
        pages->GetTabSwitch()->SetSelectedIdx(R::Int(c.tok[1]));
        // Setting the index alone does not change the page; marking the switch dirty with true
        // runs its action, which does.
        pages->GetTabSwitch()->SetDirty(true);
        c.runner.Log("MAINTAB " + c.tok[1]);
        return R::kDefaultWait;
      },
      2);
  r.AddCommand(
      "SMPPAGE",
      [](Ctx& c) {
        auto* tabs = dynamic_cast<VXSmpPageTabs*>(c.g.GetControlWithTag(VXSmpPageTabs::kTag));
        if (!tabs) {
          c.runner.Log("SMPPAGE sekme YOK");
          return R::kDefaultWait;
        }
        tabs->select(R::Int(c.tok[1]));
        return R::kDefaultWait;
      },
      2);
  for (const char* word : {"SIMPLEON", "SIMPLEOFF"}) {
    const std::string w = word;
    const int tag = w == "SIMPLEON" ? kTagSimpleOn : kTagSimpleOff;
    r.AddCommand(word, [w, tag](Ctx& c) {
      // Tests that the button exists but, unlike CLICKT, not whether it is shown or how wide it
      // is.
      IControl* ctl = c.g.GetControlWithTag(tag);
      if (!ctl) {
        c.runner.Log(w + " YOK");
        return R::kDefaultWait;
      }
      float x = 0, y = 0;
      Centre(*ctl, x, y);
      c.runner.Click(c.g, x, y, IMouseMod());
      c.runner.Log(w + " ok");
      return R::kDefaultWait;
    });
  }
  r.AddCommand("KBOCT", [](Ctx& c) {
    const int n = static_cast<int>(R::NumAt(c.tok, 1));
    // The sign picks the button and the size is not used: "KBOCT 3" is one click up. Zero or a
    // missing number goes down.
    IControl* ctl = ClickableTag(c.g, n > 0 ? kTagOctaveUp : kTagOctaveDown);
    if (!ctl) {
      c.runner.Log("KBOCT " + std::to_string(n) + " YOK");
      return R::kDefaultWait;
    }
    float x = 0, y = 0;
    Centre(*ctl, x, y);
    c.runner.Click(c.g, x, y, IMouseMod(true));
    c.runner.Logf("KBOCT %d -> %.0f,%.0f", n, x, y);
    return R::kDefaultWait;
  });
  r.AddCommand("RELAYOUT", [](Ctx& c) {
    // Each control works out its layout again before all are marked for drawing, so the next frame
    // shows the new geometry.
    c.g.ForAllControls([](IControl& ctl) { ctl.OnResize(); });
    c.g.SetAllControlsDirty();
    return R::kDefaultWait;
  });
}

} // namespace vxdev
