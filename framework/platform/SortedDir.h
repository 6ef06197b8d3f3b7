#pragma once
// Folder listings whose order does not depend on the file system: names
// compared as upper-cased UTF-16 code units, ties broken by their bytes. A
// one-level listing and a depth-first walk that never enters a symbolic link.
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace vxfs {

// Simple upper-case mappings (lower, upper) of UTF-16 code units, sorted by
// the lower unit.
inline constexpr std::size_t kNtfsUpcasePairCount = 973;
extern const std::pair<std::uint16_t, std::uint16_t> kNtfsUpcasePairs[kNtfsUpcasePairCount];

// UTF-8 to UTF-16; a byte that starts no complete sequence gives U+FFFD.
std::u16string utf16Of(const std::string& utf8);
// -1, 0 or 1 as a sorts before, with, or after b ignoring case.
int ntfsCompareNames(const std::string& a, const std::string& b);
// Sorts by file name: the case-folded order, then the raw bytes.
void sortEntriesNtfs(std::vector<std::filesystem::directory_entry>& entries);

// The sorted entries of one folder; empty with ec set when it cannot be opened.
struct SortedDirIter {
  SortedDirIter(const std::filesystem::path& folder, std::error_code& ec);
  std::vector<std::filesystem::directory_entry> entries;
  std::size_t index = 0;
};

// A pre-order walk: a folder's entry, then its sorted contents, then its next
// sibling. Callers read the innermost frame's entry and set skip to keep the
// next step from entering it.
struct SortedRecursiveDirIter {
  struct Frame {
    std::vector<std::filesystem::directory_entry> entries;
    std::size_t index = 0;
  };
  SortedRecursiveDirIter(const std::filesystem::path& folder, std::error_code& ec);
  void increment(std::error_code& ec);
  bool ended() const { return stack.empty(); }
  const std::filesystem::directory_entry& current() const { return stack.back().entries[stack.back().index]; }
  std::size_t depth() const { return stack.size(); }
  // Reads and sorts one folder; false when it cannot be opened.
  static bool readDir_(const std::filesystem::path& folder, std::vector<std::filesystem::directory_entry>& out,
                       std::error_code& ec);

  std::vector<Frame> stack;
  bool skip = false;

private:
  void advance_();
};

} // namespace vxfs
