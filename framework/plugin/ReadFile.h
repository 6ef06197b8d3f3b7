#pragma once
// The one way the program opens a file to read: regular files only, never a
// wait. A folder, a named pipe, a device or a socket is refused at once with
// its reason, and whole-file reads stop at their cap as the bytes arrive.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

namespace iplug {

enum class ReadStatus {
  kOk,
  kMissing,   // no such file
  kFolder,    // a folder stands at the path
  kSpecial,   // a pipe, device or socket stands at the path
  kDenied,    // no permission to read it
  kFailed,    // any other reason it does not open
  kEmpty,     // opened, but holds no bytes
  kTooLarge,  // larger than the reader accepts
  kShortRead, // a read error before its end
};

// The reason as a short phrase ("it is a folder, not a file"); empty for kOk.
const char* ReadStatusReason(ReadStatus status);

struct ReadFileCloser {
  void operator()(std::FILE* f) const;
};
using ReadFilePtr = std::unique_ptr<std::FILE, ReadFileCloser>;

// Opens `path` for reading when it is a regular file; null otherwise, with
// `status` saying why. A named pipe is opened without waiting for a writer.
ReadFilePtr OpenFileForReading(const std::string& path, ReadStatus* status = nullptr);

// The same as a descriptor (-1 when refused), for readers that take one.
int OpenFdForReading(const std::string& path, ReadStatus* status = nullptr);

// Reads the whole regular file at `path` when it holds 1 to maxBytes bytes
// (an empty file is kEmpty). The cap holds while reading too: a file that
// grows past it is refused, never read to its end.
ReadStatus ReadWholeFile(const std::string& path, std::size_t maxBytes, std::string& out);
ReadStatus ReadWholeFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& out);

// A read-only stream buffer over an open file, for readers written against
// std::istream. It does not own the file.
class FileStreamBuf : public std::streambuf {
public:
  explicit FileStreamBuf(std::FILE* file) : mFile(file) {}

protected:
  int_type underflow() override;

private:
  std::FILE* mFile;
  char mBuffer[8192];
};

// Reads one line (without its '\n') of at most maxBytes bytes: false at the
// end of the stream, and false with `tooLong` set once a line passes the cap,
// having read no more than maxBytes + 1 of its bytes.
bool GetBoundedLine(std::istream& in, std::string& line, std::size_t maxBytes, bool& tooLong);

} // namespace iplug
