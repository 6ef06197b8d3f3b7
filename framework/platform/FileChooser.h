#pragma once
// The desktop's file choosers, asked in turn without blocking the caller:
// the portal's FileChooser over the session bus, then zenity, then kdialog.
// A chooser that is missing, fails or hangs past its time falls through to
// the next; when none answers the caller shows its own panel. Helper
// programs are found through PATH and started with an argument vector.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vxchooser {

struct Request {
  enum class EKind { Open, Save, Folder };
  EKind kind = EKind::Open;
  std::string title;
  // The folder to start in and, on Save, the proposed file name.
  std::string folder;
  std::string name;
  // Extensions without the dot; empty: any file.
  std::vector<std::string> exts;
};

enum class EState { Running, Chosen, Cancelled, Unavailable };

// "wav mp3 flac" (spaces, commas or semicolons between, dots optional).
std::vector<std::string> SplitExtensions(const std::string& list);
// "file:///a%20b" to "/a b"; empty when it is no local file URI.
std::string PathFromUri(const std::string& uri);
// The filter's caption: "WAV, MP3 files".
std::string FilterCaption(const std::vector<std::string>& exts);
// Whether a file name ends in one of the extensions, ignoring ASCII case.
bool HasExtension(const std::string& name, const std::vector<std::string>& exts);

// One line of a folder listing.
struct Entry {
  std::string name;
  bool folder = false;
  std::uint64_t size = 0;
  // Seconds since the epoch.
  std::int64_t modified = 0;
};
// A folder's sub-folders and its files with one of the extensions (every
// file when exts is empty or allFiles is set; none when foldersOnly), hidden
// names left out, folders first and then by name ignoring case. False with
// the system's reason when the folder cannot be read.
bool ListFolder(const std::string& folder, const std::vector<std::string>& exts, bool allFiles, bool foldersOnly,
                std::vector<Entry>& out, std::string& why);

// One helper program with its standard output captured. Never waits.
class HelperProcess {
public:
  HelperProcess() = default;
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;
  ~HelperProcess();
  // False with the reason when it cannot start (not on PATH).
  bool Start(const std::vector<std::string>& argv, std::string& why);
  // True once it has exited; its output then stands with trailing line ends
  // dropped, and status is its exit code (-1 when a signal ended it).
  bool Poll();
  void Kill();
  const std::string& Output() const { return mOut; }
  int Status() const { return mStatus; }

private:
  void Drain_();
  pid_t mPid = -1;
  int mFd = -1;
  std::string mOut;
  int mStatus = -1;
};

class FileChooser {
public:
  // Seconds on some steady clock; tests pass their own.
  using Clock = std::function<double()>;
  // The portal must hand back its request within this; a dialog that gives
  // no answer for this long counts as hung.
  static constexpr double kPortalReplySeconds = 5.0;
  static constexpr double kAnswerSeconds = 600.0;

  explicit FileChooser(Request request, Clock clock = {});
  ~FileChooser();
  FileChooser(const FileChooser&) = delete;
  FileChooser& operator=(const FileChooser&) = delete;

  // Advances without waiting; Running until a chooser answered or every
  // one fell through.
  EState Poll();
  const std::string& Path() const { return mPath; }
  // Which chooser answered: "portal", "zenity" or "kdialog".
  const std::string& Via() const { return mVia; }
  // Why each chooser before the answering one was passed over.
  const std::vector<std::string>& Skipped() const { return mSkipped; }

  static std::vector<std::string> ZenityArguments(const Request& r);
  static std::vector<std::string> KdialogArguments(const Request& r);

private:
  struct Portal;
  void Next_(const std::string& why);
  void StartStep_();
  EState PollHelper_();
  EState PollPortal_();

  Request mRequest;
  Clock mClock;
  int mStep = -1;
  double mStepStarted = 0.0;
  EState mState = EState::Running;
  std::unique_ptr<Portal> mPortal;
  HelperProcess mHelper;
  std::string mPath, mVia;
  std::vector<std::string> mSkipped;
};

} // namespace vxchooser
