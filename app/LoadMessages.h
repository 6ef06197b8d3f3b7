#pragma once
// Why the last load failed: shown in a message box over the editor, or only
// kept for a caller that says it itself (a quiet load). UI thread.
#include <string>

namespace iplug::igraphics {
class IGraphics;
}

namespace vxapp {

class LoadMessages {
public:
  void setQuiet(bool quiet) { quiet_ = quiet; }
  const std::string& last() const { return last_; }
  void clear() { last_.clear(); }
  // Keeps the text and, unless quiet, shows it over the editor when one is open.
  void show(const std::string& text, iplug::igraphics::IGraphics* editor);

private:
  bool quiet_ = false;
  std::string last_;
};

} // namespace vxapp
