#pragma once
// The browsers' favourites files: plain text, one entry (a path or a table
// key) per line, ended by a line feed. At most the first 1,048,576 bytes of
// a file are read; trailing spaces and carriage returns leave each line,
// leading spaces stay; empty lines and repeats are skipped. A write goes
// through the one save helper, so a failed one leaves the old file whole.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vxfav {

inline constexpr std::size_t kMaxFileBytes = 1048576;
inline constexpr std::size_t kChunkBytes = 4096;

// The entries of a file's text (already cut to the cap).
std::vector<std::string> parseList(std::string_view text);
// The entries of the file; empty when it cannot be read.
std::vector<std::string> readList(const std::string& path);
// The file's text for the entries.
std::string listText(const std::vector<std::string>& entries);
bool writeList(const std::string& path, const std::vector<std::string>& entries);
// Re-reads the file, removes the entry when present (else appends it) and
// writes it back; `entries` holds the new list (also when the write failed).
bool toggle(const std::string& path, const std::string& entry, std::vector<std::string>& entries);

} // namespace vxfav
