/*
 * Keeps the text before deciding whether to show it, so last() has the reason even without a box.
 */
#include "app/LoadMessages.h"

#include "framework/graphics/IGraphics.h"

namespace vxapp {

namespace {
constexpr const char* kCaption = "Corvalith";
} // namespace

void LoadMessages::show(const std::string& text, iplug::igraphics::IGraphics* editor) {
  last_ = text;
  if (!quiet_ && editor) editor->ShowMessageBox(text.c_str(), kCaption, iplug::igraphics::kMB_OK);
}

} // namespace vxapp
