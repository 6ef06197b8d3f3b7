// SFZ instruments read from files at the program's own limits: the input is
// up to four files separated by a line "=====" (main.sfz, a.sfz, b.sfz,
// c.sfz), beside a folder and a named pipe an include may name
// ("dir.sfz", "pipe.sfz"). Nothing hangs or crashes, and the caps hold.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_files.h"
#include "io/sfz/SfzInstrument.h"
#include "io/sfz/SfzText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool made = [] {
    ::mkdir((fuzzfiles::folder() + "/dir.sfz").c_str(), 0700);
    ::mkfifo((fuzzfiles::folder() + "/pipe.sfz").c_str(), 0600);
    return true;
  }();
  static_cast<void>(made);
  static const char* const names[] = {"main.sfz", "a.sfz", "b.sfz", "c.sfz"};
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (const char* name : names) {
    const std::size_t sep = rest.find("\n=====\n");
    const std::string_view part = rest.substr(0, sep);
    fuzzfiles::put(name, reinterpret_cast<const std::uint8_t*>(part.data()), part.size());
    rest = sep == std::string_view::npos ? std::string_view() : rest.substr(sep + 7);
  }
  std::vector<std::string> lines;
  std::string error;
  const vxsfz::TextLimits limits;
  vxsfz::readSfzLines(fuzzfiles::folder() + "/main.sfz", lines, error, limits);
  std::size_t bytes = 0;
  for (const std::string& l : lines) {
    if (l.size() > limits.maxLineBytes) __builtin_trap();
    bytes += l.size() + 1;
  }
  if (lines.size() > limits.maxLines || bytes > limits.maxBytes) __builtin_trap();
  static_cast<void>(vxsfz::parseSfzInstrument(lines));
  return 0;
}
