/*
 * Evaluates a text formula in x and f by recursive descent, computing values while it reads,
 * without building a tree. The tokenizer hands over one token at a time, and the parse methods
 * call each other from loosest to tightest binding: sums, products, powers, signs, atoms. There is
 * no error path: what cannot be understood counts as 0 or is skipped. formulaFrames() calls
 * evaluate() for each sample, which parses the text anew, then scales each frame.
 */
#include "wavetable/Formula.h"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "framework/dsp/MathConstants.h"

namespace FormulaParser {

namespace {

using vxmath::single::kPi;
constexpr float kE = 2.71828175f;
constexpr float kPhi = 1.61803401f;
using vxmath::single::kTwoPi;
constexpr float kTinyDivisor = 1e-12f;
// e^80 is about 5.5e34 and still fits a float; uncapped, exp() would reach infinity from about 89.
constexpr float kExpCap = 80.0f;
constexpr float kLogFloor = -10.0f;
constexpr float kLimit = 10.0f;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The fractional part of a / 2pi + 1 with the sign of that value.
float cyclePos(float a) {
  const float t = a / kTwoPi + 1.0f;
  return t - std::trunc(t);
}

// The low 32 bits of a x 1,000,000 truncated to a 64-bit integer. Beyond that
// integer's range (and for infinities) the bits of the product itself seed
// the value instead, so every argument has one and large ones still differ;
// NaN seeds 0.
std::uint32_t noiseSeed(float a) {
  constexpr double kInt64Edge = 9223372036854775808.0; // 2^63
  const double x = static_cast<double>(a) * 1000000.0;
  if (std::isnan(x)) return 0;
  if (x > -kInt64Edge && x < kInt64Edge)
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(x)));
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  return static_cast<std::uint32_t>(bits) ^ static_cast<std::uint32_t>(bits >> 32);
}

float noise(float a) {
  std::uint32_t n = noiseSeed(a);
  // Keeps a seed of 0 from passing through the shifts unchanged as 0.
  n ^= 0xDEADBEEFu;
  n ^= n << 13;
  n ^= n >> 17;
  n ^= n << 5;
  return static_cast<float>(n & 0x7FFFFFFFu) * (1.0f / 2147483648.0f) * 2.0f - 1.0f;
}

// Names match in lower case only, and an unknown one gives 0. Only pow uses b. Arguments outside
// the domain get a fixed value instead of NaN: sqrt(-1) is 0, log(0) is -10.
float apply(const std::string& name, float a, float b) {
  if (name == "sin") return std::sin(a);
  if (name == "cos") return std::cos(a);
  if (name == "tan") return std::tan(a);
  if (name == "abs") return std::fabs(a);
  if (name == "sqrt") return a >= 0.0f ? std::sqrt(a) : 0.0f;
  if (name == "exp") return std::exp(std::min(a, kExpCap));
  if (name == "log" || name == "ln") return a > 0.0f ? std::log(a) : kLogFloor;
  if (name == "tanh") return std::tanh(a);
  if (name == "floor") return std::floor(a);
  if (name == "ceil") return std::ceil(a);
  if (name == "sign") return a > 0.0f ? 1.0f : (a < 0.0f ? -1.0f : 0.0f);
  if (name == "noise") return noise(a);
  if (name == "saw") return 1.0f - 2.0f * cyclePos(a);
  if (name == "tri") {
    const float p = cyclePos(a);
    return p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p;
  }
  if (name == "sqr") return cyclePos(a) < 0.5f ? 1.0f : -1.0f;
  if (name == "pow") return std::pow(a, b);
  return 0.0f;
}

} // namespace

Token Tokenizer::next() {
  Token t;
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c == '+' || c == '-' || c == '*' || c == '/' || c == '^') {
      ++pos_;
      t.kind = Token::kOp;
      t.op = c;
      return t;
    }
    if (c == '(' || c == ')') {
      ++pos_;
      t.kind = c == '(' ? Token::kOpen : Token::kClose;
      return t;
    }
    if (isDigit(c) || c == '.') {
      const std::size_t start = pos_;
      while (pos_ < text_.size() && (isDigit(text_[pos_]) || text_[pos_] == '.')) ++pos_;
      // An e right after the digits belongs to the number as its exponent, so a product with the
      // constant e is written 2*e.
      if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        while (pos_ < text_.size() && isDigit(text_[pos_])) ++pos_;
      }
      float v = 0.0f;
      const auto r = fast_float::from_chars(text_.data() + start, text_.data() + pos_, v, fast_float::chars_format::general);
      t.kind = Token::kNumber;
      // Text that is no number, such as a lone dot, and values out of float range, such as 1e99,
      // become 0.
      t.value = (r.ec == std::errc() && std::isfinite(v)) ? v : 0.0f;
      return t;
    }
    if (isAlpha(c) || c == '_') {
      const std::size_t start = pos_;
      while (pos_ < text_.size() && (isAlpha(text_[pos_]) || isDigit(text_[pos_]) || text_[pos_] == '_')) ++pos_;
      const std::string name = text_.substr(start, pos_ - start);
      if (name == "pi" || name == "PI") {
        t.kind = Token::kNumber;
        t.value = kPi;
      } else if (name == "e" || name == "E") {
        t.kind = Token::kNumber;
        t.value = kE;
      } else if (name == "phi" || name == "PHI") {
        t.kind = Token::kNumber;
        t.value = kPhi;
      } else if (name == "x" || name == "X") {
        t.kind = Token::kX;
      } else if (name == "f" || name == "F") {
        t.kind = Token::kF;
      } else {
        t.kind = Token::kName;
        t.name = name;
      }
      return t;
    }
    // Commas are dropped here too; parseAtom() finds a second argument without them.
    ++pos_; // spaces, tabs and every character that begins no token
  }
  t.kind = Token::kEnd;
  return t;
}

// Reads the first token at once, because each parse method expects its first token already in tok_
// and leaves the one after its operand there.
Parser::Parser(const std::string& formula, float x, float f) : lex_(formula), x_(x), f_(f) { advance(); }

float Parser::parseExpr() {
  float v = parseProduct();
  while (tok_.kind == Token::kOp && (tok_.op == '+' || tok_.op == '-')) {
    const char op = tok_.op;
    advance();
    const float r = parseProduct();
    v = op == '+' ? v + r : v - r;
  }
  return v;
}

float Parser::parseProduct() {
  float v = parsePower();
  while (tok_.kind == Token::kOp && (tok_.op == '*' || tok_.op == '/')) {
    const char op = tok_.op;
    advance();
    const float r = parsePower();
    // A divisor near zero or NaN makes the quotient 0, so sin(x)/x is 0 at x = 0.
    if (op == '*')
      v = v * r;
    else
      v = (std::isnan(r) || std::fabs(r) <= kTinyDivisor) ? 0.0f : v / r;
  }
  return v;
}

// Groups from the left: 2^3^2 is 8^2 = 64. Signs and number factors bind tighter: -2^2 is 4, and
// 2x^2 is the square of 2x.
float Parser::parsePower() {
  float v = parseUnary();
  while (tok_.kind == Token::kOp && tok_.op == '^') {
    advance();
    v = std::pow(v, parseUnary());
  }
  return v;
}

float Parser::parseUnary() {
  // Counts the depth and gives it back on each return path. Nested brackets, function arguments
  // and chains of signs all recurse through parseUnary(), so this one limit bounds the stack for
  // any text.
  struct Nest {
    int& d;
    explicit Nest(int& depth) : d(++depth) {}
    ~Nest() { --d; }
  } nest(depth_);
  if (depth_ > kMaxDepth) {
    // Consumes a token even when giving up, so the reader still moves towards the end.
    advance();
    return 0.0f;
  }
  if (tok_.kind == Token::kOp && (tok_.op == '+' || tok_.op == '-')) {
    const char op = tok_.op;
    advance();
    const float v = parseUnary();
    return op == '-' ? -v : v;
  }
  return parseAtom();
}

float Parser::parseAtom() {
  switch (tok_.kind) {
  case Token::kNumber: {
    const float v = tok_.value;
    advance();
    // Only a number multiplies the one operand right after it: 2x, 3(x+1), 2sin(x).
    if (tok_.kind == Token::kX || tok_.kind == Token::kF || tok_.kind == Token::kName || tok_.kind == Token::kOpen)
      return v * parseAtom();
    return v;
  }
  case Token::kX: advance(); return x_;
  case Token::kF: advance(); return f_;
  case Token::kOpen: {
    advance();
    const float v = parseExpr();
    if (tok_.kind == Token::kClose) advance();
    return v;
  }
  case Token::kName: {
    const std::string name = tok_.name;
    advance();
    // The bracket is optional. Without it the argument is the whole expression that follows: sin x
    // + 1 means sin(x + 1).
    if (tok_.kind == Token::kOpen) advance();
    const float a = parseExpr();
    float b = 0.0f;
    // A second argument begins where the first expression cannot go on: in pow(x, 2) the x is
    // complete when the 2 arrives, giving a = x and b = 2.
    if (tok_.kind != Token::kClose && tok_.kind != Token::kEnd) b = parseExpr();
    if (tok_.kind == Token::kClose) advance();
    return apply(name, a, b);
  }
  default:
    // A stray operator, a stray closing bracket or the end of the text counts as 0; an empty
    // formula is therefore silence.
    advance();
    return 0.0f;
  }
}

float evaluate(const std::string& formula, float x, float f) {
  Parser p(formula, x, f);
  const float v = p.parseExpr();
  // Tested before the clamp, which would let NaN through. Infinities end at plus or minus 10, and
  // text left over after the first full expression is ignored.
  if (std::isnan(v)) return kLimit;
  return std::clamp(v, -kLimit, kLimit);
}

} // namespace FormulaParser

namespace vxwt {

std::vector<float> formulaFrames(const std::string& formula, int frames, int& framesOut) {
  // A count out of range becomes the maximum and is not moved to the nearest bound, so 0 asks for
  // the longest table. framesOut tells the caller the count used.
  if (frames < 1 || frames > kFormulaMaxFrames) frames = kFormulaMaxFrames;
  framesOut = frames;
  std::vector<float> out(static_cast<std::size_t>(frames) * kFormulaFrameLen);
  const float step = 1.0f / static_cast<float>(kFormulaFrameLen);
  for (int e = 0; e < frames; ++e) {
    // Runs from 0 to exactly 1 over the table, while x stops one step short of 2 pi.
    const float f = frames > 1 ? static_cast<float>(e) / static_cast<float>(frames - 1) : 0.0f;
    float* frame = out.data() + static_cast<std::size_t>(e) * kFormulaFrameLen;
    float peak = 0.0f;
    for (int i = 0; i < kFormulaFrameLen; ++i) {
      const float x = static_cast<float>(i) * step * 2.0f * 3.14159274f;
      frame[i] = FormulaParser::evaluate(formula, x, f);
      peak = std::max(peak, std::fabs(frame[i]));
    }
    // Each frame is scaled alone, so level differences between frames disappear: f*sin(x) in three
    // frames gives silence and then two equal full sines. Near-silent frames are left as they are.
    if (peak > 0.001f)
      for (int i = 0; i < kFormulaFrameLen; ++i) frame[i] *= 1.0f / peak;
  }
  return out;
}

} // namespace vxwt
