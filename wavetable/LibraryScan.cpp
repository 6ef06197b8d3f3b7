/*
 * Walks a folder tree for wavetable files and hands that walk, the file reader and two folder
 * lookups to the wavetable bank as callbacks. The walk judges a .wav file by its header and a .wt
 * file by its extension alone; table contents are read only through the load callback. Unreadable
 * folders and files are passed over without an exception.
 */
#include "wavetable/LibraryScan.h"

#include <cstdlib>
#include <filesystem>

#include "framework/platform/VXPlatform.h"
#include "wavetable/WtFiles.h"
#include "framework/platform/AsciiText.h"
#include "io/RiffWave.h"

namespace vxwt {

namespace fs = std::filesystem;

namespace {

bool isDir(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

} // namespace

bool wavHeaderAccepted(const std::string& path) {
  const vxio::FileBytes file(path);
  vxio::WaveLayout info;
  vxio::WaveWalk how;
  // Limits how many chunks a single file can cost the scan.
  how.maxChunks = kScanMaxChunks;
  if (!file.opened() || !vxio::walkWave(file, info, how) || !info.hasData) return false;
  if (vxwav::wavetableFormatRefusal(info.format)) return false;
  const std::int64_t frames = std::min(info.framesPresent(), vxwav::kMaxDataFrames);
  // A clm frame size allows many frames but needs at least one whole one. Without it the entire
  // data counts as one cycle, so anything longer than the largest frame is turned away.
  if (info.hasClm)
    return info.clmFrameSize >= vxwav::kMinFrameSize && info.clmFrameSize <= vxwav::kMaxFrameSize &&
           frames >= info.clmFrameSize;
  return frames >= vxwav::kMinFrameSize && frames <= vxwav::kMaxFrameSize;
}

void scanWavetableDir(const std::string& root, std::vector<vxnode::ScanCand>& slotted,
                      std::vector<vxnode::ScanCand>& unslotted) {
  if (!isDir(root)) return;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  // An error while advancing ends the walk, and the candidates already appended stay.
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    // Kept apart from the loop's error code, so a file whose status cannot be read is skipped
    // without ending the walk.
    std::error_code sec;
    if (!entry.is_regular_file(sec)) continue;
    const std::string ext = vxascii::lowered(entry.path().extension().string());
    const std::string path = root + "/" + fs::path(entry.path()).lexically_relative(root).string();
    if (ext == ".wav") {
      if (!wavHeaderAccepted(path)) continue;
    } else if (ext != ".wt") {
      continue;
    }
    vxnode::ScanCand c;
    c.path = path;
    // The category is the first folder below the root: Bass/Deep/a.wt gives "Bass". A file
    // directly in the root keeps the default category.
    const fs::path rel = entry.path().parent_path().lexically_relative(root);
    if (!rel.empty() && rel != ".") c.category = rel.begin()->string();
    const vxnode::SlotPrefix prefix = vxnode::wtParseSlotPrefix(entry.path().stem().string());
    // A file with the reserved editor slot is not dropped; it joins the unslotted ones and its
    // slot number is not stored.
    if (prefix.slot >= 0 && prefix.slot != vxnode::WavetableBank::kEditorLive) {
      c.slot = prefix.slot;
      slotted.push_back(std::move(c));
    } else {
      unslotted.push_back(std::move(c));
    }
  }
}

std::string machineLibraryDir() { return vxmac::machineSupportDir() + "/Corvalith/Library"; }

std::vector<std::string> factoryDirCandidates() {
  std::vector<std::string> out;
  if (const char* env = std::getenv(kLibraryEnv); env && *env) out.push_back(std::string(env) + "/Wavetables");
  const std::string bin = vxmac::moduleBinaryDir();
  if (!bin.empty()) {
    for (const char* rel : {"/../Resources/Library/Wavetables", "/Resources/Library/Wavetables", "/Library/Wavetables",
                            "/../../Resources/Library/Wavetables", "/../../Library/Wavetables"})
      out.push_back(bin + rel);
  }
  out.push_back(machineLibraryDir() + "/Wavetables");
  return out;
}

std::string findFactoryDir() {
  for (const std::string& c : factoryDirCandidates())
    if (isDir(c)) return c;
  return {};
}

vxnode::WavetableBank::Io libraryIo(std::function<std::string()> factoryDir, std::function<std::string()> userDir) {
  vxnode::WavetableBank::Io io;
  io.scan = &scanWavetableDir;
  io.load = [](const std::string& path) { return vxwav::loadTableFile(path); };
  io.factoryDir = std::move(factoryDir);
  io.userDir = std::move(userDir);
  return io;
}

void installLibraryIo(std::function<std::string()> userDir, vxnode::WavetableBank& bank) {
  // findFactoryDir is passed uncalled, so the folder search runs when the callback is invoked, not
  // at installation.
  bank.setIo(libraryIo(&findFactoryDir, std::move(userDir)));
}

} // namespace vxwt
