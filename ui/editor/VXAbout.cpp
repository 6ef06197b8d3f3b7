/*
 * Draws a modal card over a veiled editor and keeps that editor's overlay count in step with
 * whether the card is open. Toggle and close_ set open_ first, then the base class's hidden state,
 * then call syncOverlayCount_, which compares open_ with counted_ and enters or leaves the overlay
 * once per change. Draw derives its positions from cardRect, so the card stays centred in whatever
 * bounds the control has, and fills the lower frame with the text built by licenceLines.
 */
#include "ui/editor/VXAbout.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"
#include "ui/editor/LicenseCredits.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

constexpr float kCardW = 540.0f;
constexpr float kCardH = 468.0f;
// The licences frame is 468 - 240 - 40 = 188 high and its text starts 12 down. A full list has 4
// heading, 5 credit, 1 trademark and 3 closing lines, so 12 + 13 * 13 = 181 still fits; another
// line would not.
constexpr float kLineStep = 13.0f;
// Credits per line of the licences section: five lines of two to four.
constexpr int kCreditLines = 5;
// What fits across the licences frame at the credits' size.
constexpr std::size_t kMaxCreditChars = 96;

const IColor kAccent(255, 120, 200, 255);
const IColor kMint(255, 140, 200, 190);
const IColor kTextHi(255, 226, 238, 252);
const IColor kTextMid(255, 176, 182, 196);
const IColor kTextDim(160, 150, 160, 190);

IText font(float size, const IColor& c) { return IText(size, c, "Roboto-Regular", EAlign::Center); }

// The build stamp: "Mmm dd yyyy  hh:mm:ss", fixed when this file is compiled.
std::string buildStamp() {
  std::string date = __DATE__;
  // __DATE__ pads a one-digit day with a space, so "Jan  5 2026" becomes "Jan 05 2026" and the
  // stamp keeps its width.
  if (date.size() > 4 && date[4] == ' ') date[4] = '0';
  return "Build: " + date + "  " + __TIME__;
}

void modalCard(IGraphics& g, const IRECT& card, const IColor& accent) {
  g.FillRoundRect(vxskin::litPanel(VXStyle::cPanel), card, 12.0f);
  g.DrawRoundRect(vxskin::through(vxskin::kGroupAccent, accent.WithAlpha(160)), card, 12.0f, nullptr, 1.5f);
}

void sectionFrame(IGraphics& g, const IRECT& r, const char* title, const IColor& colour, const IColor& backdrop) {
  g.DrawRoundRect(colour.WithAlpha(90), r, 6.0f, nullptr, 1.0f);
  std::string upper = title;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The label's width is estimated at 7 per character plus 6, so "LICENSES" gets 62. It straddles
  // the top edge, and the backdrop fill has to follow the outline because it cuts the gap the
  // title sits in.
  const IRECT label(r.L + 10.0f, r.T - 6.0f, r.L + 16.0f + 7.0f * static_cast<float>(upper.size()), r.T + 6.0f);
  g.FillRect(backdrop, label);
  g.DrawText(IText(9.5f, colour, "Roboto-Regular", EAlign::Center), upper.c_str(), label);
}

// The emblem: three strokes of a wave crossing a ring, drawn within the circle.
void emblem(IGraphics& g, float cx, float cy, float radius) {
  const IColor ink(255, 120, 200, 255);
  for (int k = 0; k < 3; ++k) {
    // For a radius of 34 the three amplitudes are 18.7, 13.6 and 8.5, with 1, 1.5 and 2 cycles
    // across the same width, each stroke fainter than the one before.
    const float amp = radius * (0.55f - 0.15f * static_cast<float>(k));
    float px = cx - radius * 0.75f, py = cy;
    for (int i = 1; i <= 32; ++i) {
      const float t = static_cast<float>(i) / 32.0f;
      const float x = cx - radius * 0.75f + t * radius * 1.5f;
      const float y = cy - amp * std::sin(t * 6.2831853f * (1.0f + 0.5f * static_cast<float>(k)));
      g.DrawLine(ink.WithAlpha(230 - 60 * k), px, py, x, y, nullptr, 1.6f);
      px = x;
      py = y;
    }
  }
}

} // namespace

VXAbout::VXAbout(const IRECT& bounds) : IControl(bounds) { IControl::Hide(true); }

// A box destroyed while open still gives its overlay back, to the editor it was counted on.
VXAbout::~VXAbout() {
  if (counted_ && countedEditor_) vxOverlayLeave(countedEditor_, 0.0f);
}

void VXAbout::Toggle() {
  if (open_) {
    close_();
    return;
  }
  open_ = true;
  IControl::Hide(false);
  syncOverlayCount_();
  SetDirty(false);
}

void VXAbout::close_() {
  open_ = false;
  IControl::Hide(true);
  syncOverlayCount_();
  SetDirty(false);
  // A hidden box never reports itself dirty, so it cannot repaint the area it covered. The other
  // controls are marked instead, which clears the veil and card from the whole editor.
  if (IGraphics* g = GetUI()) {
    g->NoteOverlayClosed();
    g->SetAllControlsDirty();
  }
}

void VXAbout::OnMouseDown(float, float, const IMouseMod&) { close_(); }

void VXAbout::OnMsgFromDelegate(int msgTag, int, const void*) {
  if (msgTag == kMsgToggle) Toggle();
}

// Hide(false) on a closed box becomes Hide(true). Hiding an open box leaves open_ and the overlay
// count alone, so a later Hide(false) shows it again.
void VXAbout::Hide(bool hide) { IControl::Hide(hide || !open_); }

bool VXAbout::IsDirty() { return !IsHidden() && IControl::IsDirty(); }

void VXAbout::syncOverlayCount_() {
  // Repeated calls without a change of open_ do nothing, which keeps enter and leave paired.
  if (counted_ == open_) return;
  counted_ = open_;
  if (open_) {
    // The editor is remembered so that the leave goes to the one that was entered. With no editor
    // at opening, neither call is made.
    countedEditor_ = GetUI();
    if (countedEditor_) vxOverlayEnter(countedEditor_, 0.0f);
    return;
  }
  if (countedEditor_) vxOverlayLeave(countedEditor_, 0.0f);
  countedEditor_ = nullptr;
}

IRECT VXAbout::cardRect() const {
  return IRECT(mRECT.MW() - kCardW / 2, mRECT.MH() - kCardH / 2, mRECT.MW() + kCardW / 2, mRECT.MH() + kCardH / 2);
}

std::vector<std::string> VXAbout::licenceLines() {
  std::vector<std::string> lines = {"\u00A9 2026 the Corvalith project and its developers", "",
                                    "Corvalith is built with these open-source components:", ""};
  const auto& credits = vxabout::credits();
  const std::size_t n = credits.size();
  std::vector<std::string> creditLines;
  std::size_t at = 0;
  auto joined = [&](std::size_t from, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
      text += (i ? " \u2014 " : "") + std::string(credits[from + i].name) + " (" + credits[from + i].licence + ")";
    return text;
  };
  for (int line = 0; line < kCreditLines && at < n; ++line) {
    // Spread what is left over the lines still to come, two to four a line,
    // fewer when the line would not fit the card.
    const std::size_t left = static_cast<std::size_t>(kCreditLines - line);
    // The share is what remains divided by the lines left, rounded up. With 14 credits the lines
    // take 3, 3, 3, 3 and 2. A line shortened below for width passes its surplus on, since the
    // next share is worked out afresh; five lines of four hold 20 credits at most. The n - at term
    // keeps joined inside the list. A pair is accepted whatever its length.
    std::size_t take = std::min<std::size_t>({4, n - at, std::max<std::size_t>(2, (n - at + left - 1) / left)});
    while (take > 2 && joined(at, take).size() > kMaxCreditChars) --take;
    creditLines.push_back(joined(at, take));
    at += take;
  }
  // The trademark notice follows the line naming the audio formats.
  for (std::size_t i = 0; i < creditLines.size(); ++i) {
    lines.push_back(creditLines[i]);
    // The place is fixed by index, so reordering the credits or changing how they split can move
    // the notice away from the formats it refers to.
    if (i == 1) lines.push_back("FLAC and MP3 name audio formats; any trademarks named here belong to their owners.");
  }
  lines.push_back("");
  lines.push_back("All components are provided as they are, without warranty of any kind.");
  lines.push_back(std::string("The full licence texts are in ") + vxabout::kLicencesFile + ", installed with Corvalith.");
  return lines;
}

void VXAbout::Draw(IGraphics& g) {
  if (IsHidden()) return;
  g.FillRect(VXD::modalVeil, mRECT);
  const IRECT c = cardRect();
  modalCard(g, c, kAccent);
  const float ex = c.MW(), ey = c.T + 58.0f;
  g.DrawCircle(IColor(150, 120, 200, 255), ex, ey, 34.0f, nullptr, 1.3f);
  emblem(g, ex, ey, 34.0f);
  const float l = c.L + 24.0f, r = c.R - 24.0f;
  const struct {
    float top, bottom, size;
    IColor colour;
    std::string text;
  } bands[] = {
      {96, 128, 30, kTextHi, "Corvalith"},
      {130, 146, 12, IColor(255, 150, 220, 255), "Wavetable & Sampler Synthesizer"},
      {156, 176, 13, kTextHi, "Version 1.1.1"},
      {178, 196, 11, kTextMid, "by the Corvalith developers (Corvalith project)"},
      {198, 214, 10, kTextMid, buildStamp()},
  };
  // The band offsets count from the card's top, which lets the text move with the card.
  for (const auto& b : bands) g.DrawText(font(b.size, b.colour), b.text.c_str(), IRECT(l, c.T + b.top, r, c.T + b.bottom));
  const IRECT frame(c.L + 16, c.T + 240, c.R - 16, c.B - 40);
  sectionFrame(g, frame, "Licenses", kMint, IColor(255, 30, 32, 38));
  float y = frame.T + 12.0f;
  const IText small = font(8.5f, kTextMid);
  for (const std::string& line : licenceLines()) {
    if (!line.empty()) g.DrawText(small, line.c_str(), IRECT(frame.L + 8, y, frame.R - 8, y + kLineStep));
    // Empty strings draw nothing but still advance, which is how the list gets its blank rows.
    y += kLineStep;
  }
  g.DrawText(font(9, kTextDim), "Click anywhere to close", IRECT(l, c.B - 26, r, c.B - 12));
}
