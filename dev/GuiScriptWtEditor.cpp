// The wavetable editor's developer operations from a script: "WTOP" and the
// words after it go to the editor model; its line goes to the log.
#include "app/Corvalith.h"
#include "dev/GuiScriptCommands.h"

namespace vxdev {

void addWtEditorCommands(GuiScriptRunner& r) {
  r.AddCommand("WTOP", [](GuiScriptRunner::Ctx& c) {
    const std::vector<std::string> words(c.tok.begin() + 1, c.tok.end());
    c.runner.Log(c.plug.wtEditor().model().devOp(words));
    return GuiScriptRunner::kDefaultWait;
  });
}

} // namespace vxdev
