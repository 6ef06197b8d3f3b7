/*
 * Opens regular files and reads them under a byte cap, turning each failure into a ReadStatus.
 * OpenFdForReading does the checking; OpenFileForReading wraps its descriptor in a stdio stream,
 * and both ReadWholeFile overloads go through that into readWhole. FileStreamBuf and
 * GetBoundedLine serve readers that take their input in pieces, through a stream buffer or a line
 * at a time.
 */
#include "framework/plugin/ReadFile.h"

#include <algorithm>
#include <cerrno>
#include <istream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace iplug {

namespace {

ReadStatus statusOfErrno(int e) {
  switch (e) {
  case ENOENT:
  case ENOTDIR:
    return ReadStatus::kMissing;
  case EACCES:
  case EPERM:
    return ReadStatus::kDenied;
  case EISDIR:
    return ReadStatus::kFolder;
  case ENXIO: // a socket, or a device with nothing behind it
    return ReadStatus::kSpecial;
  default:
    return ReadStatus::kFailed;
  }
}

template <class Bytes>
ReadStatus readWhole(const std::string& path, std::size_t maxBytes, Bytes& out) {
  ReadStatus status = ReadStatus::kOk;
  const ReadFilePtr f = OpenFileForReading(path, &status);
  if (!f) return status;
  struct stat st{};
  if (::fstat(fileno(f.get()), &st) != 0) return ReadStatus::kShortRead;
  if (st.st_size <= 0) return ReadStatus::kEmpty;
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return ReadStatus::kTooLarge;
  Bytes bytes;
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  // One byte past the size the file had shows whether it grew meanwhile.
  for (;;) {
    // Example with maxBytes 100: a 100-byte file fills the buffer, which grows to 101, and the
    // next fread gives 0, so the loop ends with got at 100. Had the file grown, byte 101 fills the
    // buffer again and the check below returns kTooLarge.
    if (got == bytes.size()) {
      if (bytes.size() > maxBytes) return ReadStatus::kTooLarge;
      bytes.resize(std::min(bytes.size() * 2, maxBytes + 1));
    }
    const std::size_t n = std::fread(bytes.data() + got, 1, bytes.size() - got, f.get());
    got += n;
    if (got < bytes.size()) break;
  }
  if (std::ferror(f.get())) return ReadStatus::kShortRead;
  if (got > maxBytes) return ReadStatus::kTooLarge;
  if (got == 0) return ReadStatus::kEmpty;
  bytes.resize(got);
  // The caller's out changes only here, so a failed read leaves its old content alone.
  out = std::move(bytes);
  return ReadStatus::kOk;
}

} // namespace

const char* ReadStatusReason(ReadStatus status) {
  switch (status) {
  case ReadStatus::kOk: return "";
  case ReadStatus::kMissing: return "the file does not exist; it may have been moved, renamed or deleted";
  case ReadStatus::kFolder: return "it is a folder, not a file";
  case ReadStatus::kSpecial: return "it is not a regular file (a pipe, device or socket)";
  case ReadStatus::kDenied: return "permission to read the file is denied";
  case ReadStatus::kFailed: return "the file cannot be opened";
  case ReadStatus::kEmpty: return "the file is empty";
  case ReadStatus::kTooLarge: return "the file is too large";
  case ReadStatus::kShortRead: return "the file could not be read completely";
  }
  return "the file cannot be opened";
}

void ReadFileCloser::operator()(std::FILE* f) const {
  if (f) std::fclose(f);
}

int OpenFdForReading(const std::string& path, ReadStatus* status) {
  ReadStatus dummy = ReadStatus::kOk;
  ReadStatus& st = status ? *status : dummy;
  if (path.empty()) {
    st = ReadStatus::kMissing;
    return -1;
  }
  // Without O_NONBLOCK, opening a named pipe waits for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    st = statusOfErrno(errno);
    return -1;
  }
  struct stat info{};
  // The check runs on the open descriptor, not on the path, so the file checked is the one that is
  // read even if another is renamed over the path meanwhile. A failed fstat leaves info zeroed and
  // ends as kSpecial.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    st = S_ISDIR(info.st_mode) ? ReadStatus::kFolder : ReadStatus::kSpecial;
    ::close(fd);
    return -1;
  }
  // O_NONBLOCK was needed only for the open; clearing it gives the caller a descriptor with
  // ordinary blocking reads.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    st = ReadStatus::kFailed;
    ::close(fd);
    return -1;
  }
  st = ReadStatus::kOk;
  return fd;
}

ReadFilePtr OpenFileForReading(const std::string& path, ReadStatus* status) {
  const int fd = OpenFdForReading(path, status);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "rb");
  // fdopen takes over the descriptor only when it succeeds, so on failure it is closed here and
  // the returned pointer is null.
  if (!f) {
    ::close(fd);
    if (status) *status = ReadStatus::kFailed;
  }
  return ReadFilePtr(f);
}

ReadStatus ReadWholeFile(const std::string& path, std::size_t maxBytes, std::string& out) {
  return readWhole(path, maxBytes, out);
}

ReadStatus ReadWholeFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& out) {
  return readWhole(path, maxBytes, out);
}

FileStreamBuf::int_type FileStreamBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const std::size_t n = mFile ? std::fread(mBuffer, 1, sizeof mBuffer, mFile) : 0;
  if (n == 0) return traits_type::eof();
  setg(mBuffer, mBuffer, mBuffer + n);
  return traits_type::to_int_type(*gptr());
}

bool GetBoundedLine(std::istream& in, std::string& line, std::size_t maxBytes, bool& tooLong) {
  line.clear();
  tooLong = false;
  std::streambuf* buf = in.rdbuf();
  if (!in.good() || !buf) return false;
  using traits = std::char_traits<char>;
  bool any = false;
  for (;;) {
    const int c = buf->sbumpc();
    if (traits::eq_int_type(c, traits::eof())) {
      in.setstate(std::ios::eofbit);
      // A last line without '\n' still counts: "a\nb" gives "a", then "b" with eofbit set, and a
      // third call fails at good().
      return any;
    }
    any = true;
    if (c == '\n') return true;
    // The newline is tested first, so a line of exactly maxBytes passes. With maxBytes 3, "abc\n"
    // is returned but "abcd" fails on 'd', which is already consumed; the rest stays in the
    // stream.
    if (line.size() == maxBytes) {
      tooLong = true;
      return false;
    }
    line.push_back(traits::to_char_type(c));
  }
}

} // namespace iplug
