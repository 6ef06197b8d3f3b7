#pragma once
// Plain value types of the drawing layer: colours, rectangles, mouse and key
// records, text styles and gradients. Rectangles are float design units and
// are never rounded.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace iplug::igraphics {

class IControl;

// An 8-bit-per-channel colour with alpha.
struct IColor {
  int A = 255, R = 0, G = 0, B = 0;

  constexpr IColor() = default;
  constexpr IColor(int a, int r, int g, int b) : A(a), R(r), G(g), B(b) {}
  // 0xRRGGBB, opaque.
  static constexpr IColor FromRGB(std::uint32_t rgb) {
    return IColor(255, static_cast<int>((rgb >> 16) & 0xff), static_cast<int>((rgb >> 8) & 0xff),
                  static_cast<int>(rgb & 0xff));
  }
  constexpr IColor WithAlpha(int a) const { return IColor(a, R, G, B); }
  IColor WithOpacity(float alpha) const {
    return IColor(std::clamp(static_cast<int>(alpha * 255.0f + 0.5f), 0, 255), R, G, B);
  }
  constexpr std::uint32_t RGB() const {
    return (static_cast<std::uint32_t>(R & 0xff) << 16) | (static_cast<std::uint32_t>(G & 0xff) << 8) |
           static_cast<std::uint32_t>(B & 0xff);
  }
  constexpr bool operator==(const IColor&) const = default;
};

inline constexpr IColor COLOR_TRANSPARENT{0, 0, 0, 0};
inline constexpr IColor COLOR_BLACK{255, 0, 0, 0};
inline constexpr IColor COLOR_WHITE{255, 255, 255, 255};
inline constexpr IColor COLOR_GRAY{255, 127, 127, 127};
inline constexpr IColor COLOR_LIGHT_GRAY{255, 200, 200, 200};
inline constexpr IColor COLOR_MID_GRAY{255, 150, 150, 150};
inline constexpr IColor COLOR_DARK_GRAY{255, 70, 70, 70};

// A rectangle (left, top, right, bottom). Hits are half-open: L <= x < R,
// T <= y < B, so an inverted or all-zero rectangle hits nothing.
struct IRECT {
  float L = 0.0f, T = 0.0f, R = 0.0f, B = 0.0f;

  constexpr IRECT() = default;
  constexpr IRECT(float l, float t, float r, float b) : L(l), T(t), R(r), B(b) {}
  static constexpr IRECT MakeXYWH(float x, float y, float w, float h) { return IRECT(x, y, x + w, y + h); }

  constexpr float W() const { return R - L; }
  constexpr float H() const { return B - T; }
  constexpr float MW() const { return 0.5f * (L + R); }
  constexpr float MH() const { return 0.5f * (T + B); }
  constexpr float Area() const { return W() * H(); }
  // Nothing to draw: no positive width or height.
  constexpr bool Empty() const { return !(R > L) || !(B > T); }
  constexpr bool Contains(float x, float y) const { return L <= x && x < R && T <= y && y < B; }
  constexpr bool Contains(const IRECT& r) const { return r.L >= L && r.R <= R && r.T >= T && r.B <= B; }
  constexpr bool Intersects(const IRECT& r) const {
    return !Empty() && !r.Empty() && L < r.R && r.L < R && T < r.B && r.T < B;
  }
  constexpr IRECT Intersect(const IRECT& r) const {
    return IRECT(std::max(L, r.L), std::max(T, r.T), std::min(R, r.R), std::min(B, r.B));
  }
  // The smallest rectangle holding both; an empty side gives the other.
  constexpr IRECT Union(const IRECT& r) const {
    if (Empty()) return r;
    if (r.Empty()) return *this;
    return IRECT(std::min(L, r.L), std::min(T, r.T), std::max(R, r.R), std::max(B, r.B));
  }
  constexpr IRECT GetPadded(float p) const { return IRECT(L - p, T - p, R + p, B + p); }
  constexpr IRECT GetPadded(float l, float t, float r, float b) const { return IRECT(L + l, T + t, R + r, B + b); }
  constexpr IRECT GetTranslated(float x, float y) const { return IRECT(L + x, T + y, R + x, B + y); }
  constexpr IRECT GetFromTop(float h) const { return IRECT(L, T, R, T + h); }
  constexpr IRECT GetFromBottom(float h) const { return IRECT(L, B - h, R, B); }
  constexpr IRECT GetFromLeft(float w) const { return IRECT(L, T, L + w, B); }
  constexpr IRECT GetFromRight(float w) const { return IRECT(R - w, T, R, B); }
  constexpr IRECT GetReducedFromTop(float h) const { return IRECT(L, T + h, R, B); }
  constexpr IRECT GetReducedFromBottom(float h) const { return IRECT(L, T, R, B - h); }
  constexpr IRECT GetReducedFromLeft(float w) const { return IRECT(L + w, T, R, B); }
  constexpr IRECT GetReducedFromRight(float w) const { return IRECT(L, T, R - w, B); }
  // A w x h rectangle centred on this one.
  constexpr IRECT GetCentredInside(float w, float h) const {
    return IRECT(MW() - 0.5f * w, MH() - 0.5f * h, MW() + 0.5f * w, MH() + 0.5f * h);
  }
  // Cell i of n equal columns (horizontal) or rows.
  constexpr IRECT SubRect(bool horizontal, int n, int i) const {
    if (n < 1) return *this;
    if (horizontal) {
      const float w = W() / static_cast<float>(n);
      return IRECT(L + w * static_cast<float>(i), T, L + w * static_cast<float>(i + 1), B);
    }
    const float h = H() / static_cast<float>(n);
    return IRECT(L, T + h * static_cast<float>(i), R, T + h * static_cast<float>(i + 1));
  }
  constexpr bool operator==(const IRECT&) const = default;
};

using ITouchID = std::uintptr_t;

// Mouse buttons and keyboard modifiers of one mouse record. Control is fine
// adjustment here, never a right click.
struct IMouseMod {
  bool L = false, R = false, S = false, C = false, A = false;
  ITouchID touchID = 0;
  float touchRadius = 0.0f;

  constexpr IMouseMod() = default;
  constexpr IMouseMod(bool l, bool r = false, bool s = false, bool c = false, bool a = false)
      : L(l), R(r), S(s), C(c), A(a) {}
};

// One mouse record: position and the movement since the last one, in design units.
struct IMouseInfo {
  float x = 0.0f, y = 0.0f;
  float dX = 0.0f, dY = 0.0f;
  IMouseMod ms;
};

// Key codes in the Windows numbering: letters are their upper-case ASCII codes.
inline constexpr int kVK_NONE = 0;
inline constexpr int kVK_BACK = 8;
inline constexpr int kVK_TAB = 9;
inline constexpr int kVK_RETURN = 13;
inline constexpr int kVK_SHIFT = 16;
inline constexpr int kVK_CONTROL = 17;
inline constexpr int kVK_MENU = 18;
inline constexpr int kVK_ESCAPE = 27;
inline constexpr int kVK_SPACE = 32;
inline constexpr int kVK_PRIOR = 33;
inline constexpr int kVK_NEXT = 34;
inline constexpr int kVK_END = 35;
inline constexpr int kVK_HOME = 36;
inline constexpr int kVK_LEFT = 37;
inline constexpr int kVK_UP = 38;
inline constexpr int kVK_RIGHT = 39;
inline constexpr int kVK_DOWN = 40;
inline constexpr int kVK_DELETE = 46;
// The punctuation keys of a US layout, by the key (Shift does not change them).
inline constexpr int kVK_OEM_1 = 0xBA;      // ;
inline constexpr int kVK_OEM_PLUS = 0xBB;   // =
inline constexpr int kVK_OEM_COMMA = 0xBC;  // ,
inline constexpr int kVK_OEM_MINUS = 0xBD;  // -
inline constexpr int kVK_OEM_PERIOD = 0xBE; // .
inline constexpr int kVK_OEM_2 = 0xBF;      // /
inline constexpr int kVK_OEM_3 = 0xC0;      // `
inline constexpr int kVK_OEM_4 = 0xDB;      // [
inline constexpr int kVK_OEM_5 = 0xDC;      // backslash
inline constexpr int kVK_OEM_6 = 0xDD;      // ]
inline constexpr int kVK_OEM_7 = 0xDE;      // '

// One key press: the key code, the UTF-8 text it typed (may be empty) and
// the modifiers.
struct IKeyPress {
  int VK = kVK_NONE;
  std::array<char, 5> utf8{};
  bool S = false, C = false, A = false;

  IKeyPress() = default;
  IKeyPress(const char* text, int vk, bool s = false, bool c = false, bool a = false) : VK(vk), S(s), C(c), A(a) {
    if (text)
      for (std::size_t i = 0; i + 1 < utf8.size() && text[i]; ++i) utf8[i] = text[i];
  }
  std::string Text() const { return std::string(utf8.data()); }
};

enum class EAlign { Near, Center, Far };
enum class EVAlign { Top, Middle, Bottom };

inline constexpr const char* kDefaultFontID = "Roboto-Regular";

// How a text is drawn: size in design units, colour, face and alignment.
struct IText {
  float mSize = 14.0f;
  IColor mFGColor = COLOR_BLACK;
  std::string mFont = kDefaultFontID;
  EAlign mAlign = EAlign::Center;
  EVAlign mVAlign = EVAlign::Middle;

  IText() = default;
  IText(float size, const IColor& color = COLOR_BLACK, const char* font = nullptr, EAlign align = EAlign::Center,
        EVAlign valign = EVAlign::Middle)
      : mSize(size), mFGColor(color), mFont(font ? font : kDefaultFontID), mAlign(align), mVAlign(valign) {}
  IText WithFGColor(const IColor& c) const {
    IText t = *this;
    t.mFGColor = c;
    return t;
  }
  IText WithAlign(EAlign a) const {
    IText t = *this;
    t.mAlign = a;
    return t;
  }
  IText WithSize(float s) const {
    IText t = *this;
    t.mSize = s;
    return t;
  }
};

// Opacity applied to a whole drawing call.
struct IBlend {
  float mWeight = 1.0f;
};

// A linear or radial gradient of two to four stops.
struct IPattern {
  enum class EType { Solid, Linear, Radial };
  static constexpr int kMaxStops = 4;

  EType mType = EType::Solid;
  // Linear: from (x1, y1) to (x2, y2). Radial: centre (x1, y1), radius r.
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0, r = 0;
  std::array<std::pair<IColor, float>, kMaxStops> mStops{};
  int mNStops = 0;

  IPattern() = default;
  IPattern(const IColor& c) : mNStops(1) { mStops[0] = {c, 0.0f}; }
  static IPattern CreateLinearGradient(float x1, float y1, float x2, float y2) {
    IPattern p;
    p.mType = EType::Linear;
    p.x1 = x1, p.y1 = y1, p.x2 = x2, p.y2 = y2;
    return p;
  }
  static IPattern CreateRadialGradient(float x, float y, float radius) {
    IPattern p;
    p.mType = EType::Radial;
    p.x1 = x, p.y1 = y, p.r = radius;
    return p;
  }
  // Stops beyond the fourth are ignored.
  IPattern& AddStop(const IColor& c, float offset) {
    if (mNStops < kMaxStops) mStops[static_cast<std::size_t>(mNStops++)] = {c, offset};
    return *this;
  }
};

// Dash pattern of a stroke (empty: solid).
struct IStrokeOptions {
  std::array<float, 4> mDash{};
  int mDashCount = 0;
  float mDashOffset = 0.0f;
};

enum class ECursor { ARROW, HAND, SIZEWE, SIZENS, IBEAM, CROSS };

enum class EDirection { Vertical, Horizontal };

using IActionFunction = std::function<void(IControl*)>;

inline constexpr int kNoParameter = -1;
inline constexpr int kNoTag = -1;
inline constexpr int kNoValIdx = -1;

} // namespace iplug::igraphics
