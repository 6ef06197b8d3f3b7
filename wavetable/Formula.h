#pragma once
// One-line formulas in the phase x and the frame position f, evaluated into
// multi-frame custom waves: "sin(x) + f*sin(3x)/3". The language forgives
// everything: what cannot be read is skipped or counts as 0, and whatever
// follows a complete expression is ignored. It computes while it reads, in
// 32-bit floats.
#include <string>
#include <vector>

namespace FormulaParser {

struct Token {
  enum Kind { kNumber, kX, kF, kOp, kName, kOpen, kClose, kEnd };
  Kind kind = kEnd;
  float value = 0.0f;
  char op = 0;
  std::string name;
};

class Tokenizer {
public:
  explicit Tokenizer(std::string text) : text_(std::move(text)) {}
  Token next();

private:
  std::string text_;
  std::size_t pos_ = 0;
};

class Parser {
public:
  Parser(const std::string& formula, float x, float f);
  float parseExpr();
  float parseProduct();
  float parsePower();
  float parseUnary();
  float parseAtom();

private:
  void advance() { tok_ = lex_.next(); }
  // Nesting beyond this reads as 0, so no input can exhaust the stack.
  static constexpr int kMaxDepth = 256;
  int depth_ = 0;
  Tokenizer lex_;
  Token tok_;
  float x_, f_;
};

// One sample: the expression's value limited to -10..10, NaN as 10.
float evaluate(const std::string& formula, float x, float f);

} // namespace FormulaParser

namespace vxwt {

inline constexpr int kFormulaFrameLen = 512;
inline constexpr int kFormulaMaxFrames = 256;

// frames x 512 samples, frame-major, each frame peak-normalised when its
// peak exceeds 0.001. A frame count outside 1..256 means 256.
std::vector<float> formulaFrames(const std::string& formula, int frames, int& framesOut);

} // namespace vxwt
