// Commands that drive the preset browser: open it, open its save dialog,
// click its rows, fields and buttons by name, and report what it shows.
#include <chrono>
#include <thread>

#include "app/Corvalith.h"
#include "dev/GuiScriptCommands.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/SaveFile.h"
#include "ui/browsers/VXPresetBrowser.h"
#include "ui/browsers/VXSfzBrowser.h"
#include "ui/browsers/VXPresetSelector.h"
#include "ui/browsers/VXWaveBrowser.h"

namespace vxdev {

using namespace iplug::igraphics;
using Ctx = GuiScriptRunner::Ctx;
using R = GuiScriptRunner;

namespace {

constexpr int kDefaultReportRows = 5;
constexpr int kMetaWaitTries = 5000;
constexpr int kWaitOpen = 3;

VXPresetBrowser* Browser(IGraphics& g) { return dynamic_cast<VXPresetBrowser*>(g.GetControlWithTag(VXPresetBrowser::kTag)); }

// Clicks the middle of a rectangle, or logs that there is none.
void ClickRect(Ctx& c, const std::string& what, const IRECT& r) {
  if (!(r.W() > 0.0f)) {
    c.runner.Log(c.tok[0] + " " + what + " YOK");
    return;
  }
  c.runner.Click(c.g, r.MW(), r.MH(), IMouseMod(true));
  c.runner.Logf("%s %s -> %.0f,%.0f", c.tok[0].c_str(), what.c_str(), r.MW(), r.MH());
}

} // namespace

void addBrowserCommands(GuiScriptRunner& r) {
  r.AddCommand("OPENBROWSER", [](Ctx& c) {
    VXPresetBrowser* b = Browser(c.g);
    if (!b) {
      c.runner.Log("OPENBROWSER: tarayici yok");
      return R::kDefaultWait;
    }
    if (!b->IsOpen()) b->Toggle();
    return R::kDefaultWait;
  });
  // SAVEP path: saves the instrument as a program preset at that path.
  r.AddCommand("SAVEP", [](Ctx& c) {
    const bool ok = !c.rest.empty() && c.plug.saveVxwpFile(c.rest.c_str());
    c.runner.Log(std::string("SAVEP ") + (ok ? "ok " : "HATA ") + c.rest);
    return R::kDefaultWait;
  });
  // WAVEBR open [n]: opens the wave browser for oscillator n; WAVEBR dump path:
  // the audition buffer to a file; WAVEBR [rep]: its report.
  r.AddCommand("WAVEBR", [](Ctx& c) {
    auto* b = dynamic_cast<VXWaveBrowser*>(c.g.GetControlWithTag(VXWaveBrowser::kTag));
    if (!b) {
      c.runner.Log("WAVEBR tarayici yok");
      return R::kDefaultWait;
    }
    const std::string sub = c.tok.size() > 1 ? c.tok[1] : "";
    if (sub == "open") {
      const int n = c.tok.size() > 2 ? R::Int(c.tok[2]) : 1;
      b->Show(n <= 1 ? 1 : n == 2 ? 60 : 67, IRECT(20, 120, 320, 212));
      return kWaitOpen;
    }
    if (sub == "dump") {
      // The audition buffer's left channel as raw floats, while a library
      // entry is being auditioned.
      const std::size_t at = c.line.find(" dump ");
      const std::string path = at == std::string::npos ? std::string() : c.line.substr(at + 6);
      const auto buffer = c.plug.sampler().previewBuffer();
      const int shape = c.plug.wavePreviewShape();
      if (!buffer || path.empty() || shape < 0) {
        c.runner.Log("WAVEBR dump yok");
        return R::kDefaultWait;
      }
      std::string why;
      const bool ok = iplug::SaveFileAtomically(
          path, std::string_view(reinterpret_cast<const char*>(buffer->left.data()), buffer->left.size() * sizeof(float)), why);
      c.runner.Logf("WAVEBR dump n=%d sr=%.0f shape=%d ok=%d", static_cast<int>(buffer->left.size()), buffer->rate, shape,
                    ok ? 1 : 0);
      return R::kDefaultWait;
    }
    for (const std::string& line : b->DevReport()) c.runner.Log(line);
    return R::kDefaultWait;
  });
  // BRREP: the preset browser's report, line by line, then always the
  // preset preview's state.
  r.AddCommand("BRREP", [](Ctx& c) {
    if (VXPresetBrowser* b = Browser(c.g)) LogLines(c.runner, b->DevReport());
    const vxapp::PresetPreview::Counts p = c.plug.devChecks().previewCounts();
    c.runner.Logf("PVW armed=%d on=%d note=%d sent=%d released=%d superseded=%d voices=%d pending=%d loaders=%d "
                  "applied=%d loaded='%s'",
                  p.armed ? 1 : 0, p.sounding ? 1 : 0, p.note, p.sent, p.released, p.superseded,
                  c.plug.dsp().scopeTap().soundingVoices(),
                  c.plug.pendingPresetKind() != Corvalith::kPresetKindNone ? 1 : 0,
                  c.plug.loadersInFlight().load(std::memory_order_acquire), p.requests, c.plug.presetName().c_str());
    return R::kDefaultWait;
  });
  // SFZBRREP: the instrument browser's report; SFZSEARCH text: its search.
  r.AddCommand("SFZBRREP", [](Ctx& c) {
    if (auto* b = dynamic_cast<VXSfzBrowser*>(c.g.GetControlWithTag(VXSfzBrowser::kTag))) LogLines(c.runner, b->DevReport());
    else c.runner.Log("SFZBRREP tarayici YOK");
    return R::kDefaultWait;
  });
  r.AddCommand("SFZSEARCH", [](Ctx& c) {
    auto* b = dynamic_cast<VXSfzBrowser*>(c.g.GetControlWithTag(VXSfzBrowser::kTag));
    if (!b) {
      c.runner.Log("SFZSEARCH tarayici YOK");
      return R::kDefaultWait;
    }
    b->SetSearchQuery(c.rest);
    c.runner.Log("SFZSEARCH ok");
    return R::kDefaultWait;
  });
  // BRBANK name: selects the bank of that exact name.
  r.AddCommand("BRBANK", [](Ctx& c) {
    VXPresetBrowser* b = Browser(c.g);
    if (!b) {
      c.runner.Log("BRBANK tarayici yok");
      return R::kDefaultWait;
    }
    const bool ok = b->DevSelectBank(c.rest);
    c.runner.Logf("BRBANK '%s' %s n=%d", c.rest.c_str(), ok ? "ok" : "YOK", static_cast<int>(b->displayed.size()));
    return R::kDefaultWait;
  });
  r.AddCommand("BRSEL", [](Ctx& c) {
    VXPresetBrowser* b = Browser(c.g);
    if (!b) c.runner.Log("BRSEL tarayici yok");
    else c.runner.Log("BRSEL\t" + b->DevSelected() + "\tframe=0\tms=" + std::to_string(c.runner.Now()));
    return R::kDefaultWait;
  });
  r.AddCommand("BRBANKS", [](Ctx& c) {
    VXPresetBrowser* b = Browser(c.g);
    if (!b) c.runner.Log("BRBANKS tarayici yok");
    else
      for (const std::string& name : b->bankNames) c.runner.Log("BRBANKS\t" + name);
    return R::kDefaultWait;
  });
  r.AddCommand("PSELREP", [](Ctx& c) {
    auto* s = dynamic_cast<VXPresetSelector*>(c.g.GetControlWithTag(VXPresetSelector::kTag));
    c.runner.Log(s ? s->DevReport() : std::string("PSELREP kutu YOK"));
    return R::kDefaultWait;
  });
  // PBWAITMETA: waits until the library's metadata job has read every file.
  r.AddCommand("PBWAITMETA", [](Ctx& c) {
    VXPresetBrowser* b = Browser(c.g);
    for (int i = 0; i < kMetaWaitTries && b && b->metaJob; ++i) {
      b->pumpJob_(false);
      if (b->metaJob) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    c.runner.Logf("PBWAITMETA done=%d", b && !b->metaJob ? 1 : 0);
    return R::kDefaultWait;
  });
  // PBREP [rows]: the browser's state and its first rows.
  r.AddCommand("PBREP", [](Ctx& c) {
    VXPresetBrowser* b = Browser(c.g);
    if (!b) {
      c.runner.Log("PBREP YOK");
      return R::kDefaultWait;
    }
    const int n = c.tok.size() > 1 ? R::Int(c.tok[1]) : kDefaultReportRows;
    const int sel = b->FilteredIdxOfSelected();
    c.runner.Logf("PBREP open=%d search='%s' bank=%d rows=%d selected='%s' status='%s' dialog=%d message='%s' preset='%s'",
                  b->IsOpen() ? 1 : 0, b->searchText.c_str(), b->bankSel, static_cast<int>(b->displayed.size()),
                  sel >= 0 ? b->displayed[static_cast<std::size_t>(sel)].name.c_str() : "", b->statusText.c_str(),
                  b->saveDlg.open ? 1 : b->styleDlg.open ? 2 : 0,
                  b->saveDlg.open ? b->saveDlg.message.c_str() : b->styleDlg.message.c_str(), c.plug.presetName().c_str());
    for (int i = 0; i < n && i < static_cast<int>(b->displayed.size()); ++i) {
      const VXPresetBrowser::PresetEntry& e = b->displayed[static_cast<std::size_t>(i)];
      c.runner.Logf("  %d '%s' bank='%s' style='%s' tags='%s'", i, e.name.c_str(), e.bank.c_str(),
                    VXPresetBrowser::styleOf_(e).c_str(), e.tags.c_str());
    }
    return R::kDefaultWait;
  });
  // PBCLICK name: clicks the visible row of that name.
  r.AddCommand("PBCLICK", [](Ctx& c) {
    VXPresetBrowser* b = Browser(c.g);
    IRECT hit;
    bool found = false;
    if (b)
      for (const VXPresetBrowser::RowRect& row : b->rowRects)
        if (row.index >= 0 && row.index < static_cast<int>(b->displayed.size()) &&
            b->displayed[static_cast<std::size_t>(row.index)].name == c.rest) {
          // The name cell, clear of the star and the play triangle.
          hit = IRECT(row.play.R + 10.0f, row.row.T, row.row.R, row.row.B);
          if (!(row.play.W() > 0.0f)) hit.L = row.star.R + 30.0f;
          found = true;
          break;
        }
    ClickRect(c, "'" + c.rest + "'", found ? IRECT(hit.L, hit.T, hit.L + 20.0f, hit.B) : IRECT());
    return R::kDefaultWait;
  }, 2);
  // PBFIELD i: clicks text field i of the open save dialog (0 name .. 4 new bank).
  r.AddCommand("PBFIELD", [](Ctx& c) {
    VXPresetBrowser* b = Browser(c.g);
    const int i = R::IntAt(c.tok, 1);
    ClickRect(c, std::to_string(i), b && i >= 0 && i < 5 ? b->saveDlg.fieldRects[i] : IRECT());
    return R::kDefaultWait;
  });
  // PBBUTTON name: one of the browser's buttons or fields by name.
  r.AddCommand("PBBUTTON", [](Ctx& c) {
    VXPresetBrowser* b = Browser(c.g);
    const std::string w = c.tok.size() > 1 ? c.tok[1] : "";
    IRECT rect;
    if (b) {
      const struct {
        const char* name;
        const IRECT& rect;
      } named[] = {{"close", b->closeBtn},       {"savepreset", b->saveBtn}, {"surprise", b->surpriseBtn},
                   {"preview", b->previewBtn},   {"search", b->searchField}, {"clear", b->clearSearchBtn},
                   {"load", b->loadBtn},         {"newstyle", b->newStyleChip}, {"save", b->saveDlg.saveBtn},
                   {"cancel", b->saveDlg.cancelBtn}, {"stylecommit", b->styleDlg.commitBtn},
                   {"export", b->exportBtn},     {"import", b->importBtn}};
      for (const auto& n : named)
        if (w == n.name) rect = n.rect;
    }
    ClickRect(c, w, rect);
    return R::kDefaultWait;
  }, 2);
}

} // namespace vxdev
