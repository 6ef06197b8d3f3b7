#pragma once
// The look every in-window prompt shares: colours, measures, the veiled
// panel with its title, buttons, and how a prompt's start splits into a
// folder and a proposed name.
#include <initializer_list>
#include <string>
#include <utility>

#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPromptControl.h"

namespace iplug::igraphics::promptlook {

inline constexpr IColor kVeil{170, 6, 8, 12};
inline constexpr IColor kPanel{255, 30, 33, 40};
inline constexpr IColor kPanelBorder{255, 70, 76, 90};
inline constexpr IColor kFieldFill{255, 14, 16, 20};
inline constexpr IColor kText{255, 225, 228, 235};
inline constexpr IColor kDimText{255, 150, 156, 168};
inline constexpr IColor kSelection{255, 52, 84, 140};
inline constexpr IColor kButton{255, 52, 58, 70};
inline constexpr float kButtonW = 90.0f;
inline constexpr float kButtonH = 28.0f;
inline constexpr float kMargin = 16.0f;
inline constexpr float kFieldH = 30.0f;
inline constexpr float kLineH = 18.0f;

const char* DefaultTitle(IPromptRequest::EKind kind);
void DrawPanel(IGraphics& g, const IRECT& window, const IRECT& p, const std::string& title);
void DrawButtons(IGraphics& g, std::initializer_list<std::pair<IRECT, const char*>> buttons);
// The two buttons at the panel's lower right: the first the right one.
IRECT RightButton(const IRECT& p);
IRECT LeftButton(const IRECT& p);
// A start that names an existing folder is the folder; else its last part
// is the proposed name.
void SplitStart(const std::string& start, IPromptRequest::EKind kind, std::string& folder, std::string& name);

} // namespace iplug::igraphics::promptlook
