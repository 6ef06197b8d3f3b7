#pragma once
// The text of an SFZ instrument: the instrument file and everything it
// includes as one flat list of lines, with the #define macros replaced, then
// each line cut into header names and opcode pairs. Includes and macros can
// multiply text without bound, so the reader caps the total it produces and
// fails the load with a reason when a cap is passed.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vxsfz {

struct TextLimits {
  int maxDepth = 32;                        // nested includes below the instrument file
  std::size_t maxLines = 1'000'000;         // lines of the whole expanded text
  std::size_t maxBytes = 64u << 20;         // bytes of the whole expanded text
  std::size_t maxLineBytes = 64u << 10;     // one line after its macros are replaced
};

// Reads the instrument file at `path` and its includes. False, with a reason,
// when the file does not open or a cap is passed; lines read until then are
// kept in `lines`. Missing includes, cycles and includes deeper than the
// depth cap are skipped without failing.
bool readSfzLines(const std::string& path, std::vector<std::string>& lines, std::string& error,
                  const TextLimits& limits = {});
// The same for an instrument held in memory; includes resolve against `folder`
// (with or without a trailing "/").
bool readSfzMemory(std::string_view text, const std::string& folder, std::vector<std::string>& lines,
                   std::string& error, const TextLimits& limits = {});

// The lexical normal form of a path: repeated separators and "." segments
// removed, a segment followed by ".." removed with it; the file system is not asked.
std::string normalizePath(const std::string& path);

// Cuts one line into events, in text order: a header (isHeader, name in key)
// or an opcode (key and value, both trimmed). Comments after "//" are gone.
struct Token {
  bool isHeader = false;
  std::string_view key, value;
};
void tokenizeLine(std::string_view line, const std::function<void(const Token&)>& out);

} // namespace vxsfz
