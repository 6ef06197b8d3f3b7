// The bug report: a text file with the machine and session facts, the last
// crash note, room for the user's notes and the whole state, saved to the
// desktop (or the documents folder when there is no desktop folder), shown
// in the file manager, its path put on the clipboard and a prefilled e-mail
// opened.
#include <sodium.h>

#include <cstring>
#include <ctime>
#include <filesystem>

#include "app/Corvalith.h"
#include "app/VXCrash.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPromptControl.h"
#include "framework/host/IPlugAPPHost.h"
#include "framework/platform/VXPlatform.h"
#include "framework/plugin/IParam.h"
#include "framework/plugin/SaveFile.h"
#include "presets/VXZ.h"

namespace {

constexpr const char* kProduct = "Corvalith";
constexpr const char* kVersionText = "1.1.1";
// The limit is tested against the state bytes before base64, which turns every 3 bytes into 4
// characters. A state of exactly 8,388,608 bytes is still embedded and adds 11,184,812 characters
// to the report.
constexpr std::size_t kMaxStateBytes = 8 * 1024 * 1024;

// An index without a parameter gives "?", so one missing setting doesn't stop the report.
std::string displayOf(const Corvalith& plug, int index) {
  const iplug::IParam* p = plug.GetParam(index);
  if (!p) return "?";
  std::string text;
  p->GetDisplay(text);
  return text;
}

std::string base64(const std::vector<std::uint8_t>& bytes) {
  // The macro's length counts the terminating null that sodium_bin2base64 writes, and the last
  // resize cuts it off again. Four bytes need 8 characters plus the null: the buffer is 9 long and
  // the result 8. Without the cut a null character would end up inside the report text.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// The report's folder: the desktop when there is one, else the documents folder.
std::string reportFolder() {
  const std::string home = vxmac::homeDir();
  // An empty result means there is no folder to write to; writeBugReportFile_ turns it into a
  // failure.
  if (home.empty()) return {};
  std::error_code ec;
  const std::string desktop = home + "/Desktop";
  // With the error code passed in, a missing or unreadable desktop gives false instead of
  // throwing, and the documents folder is tried next.
  if (std::filesystem::is_directory(desktop, ec)) return desktop;
  const std::string documents = vxmac::documentsDir();
  if (documents.empty()) return {};
  // The outcome isn't tested here: writeBugReportFile_ checks that the folder exists before it
  // builds the text.
  std::filesystem::create_directories(documents, ec);
  return documents;
}

// Runs snprintf twice: once without a buffer to measure, once to write. The title line with
// "Corvalith" measures 21 characters, so 22 are reserved for the closing null and the string is
// then cut back to 21. A formatting error gives a negative count and ends as an empty string. The
// arguments pass through C varargs, so strings must come in as c_str().
std::string format(const char* fmt, auto... args) {
  const int n = std::snprintf(nullptr, 0, fmt, args...);
  std::string out(static_cast<std::size_t>(std::max(n, 0)) + 1, '\0');
  std::snprintf(out.data(), out.size(), fmt, args...);
  out.resize(static_cast<std::size_t>(std::max(n, 0)));
  return out;
}

} // namespace

namespace vxapp {

// The actions that need the editor hold a reference to the instrument and ask for its UI on each
// call, so they follow the editor as it comes and goes. The instrument must outlive them.
DesktopActions DesktopActions::system(Corvalith& plug) {
  DesktopActions a;
  a.reveal = [](const std::string& path) { vxmac::revealInFinder(path); };
  a.copyText = [](const std::string& text) { return vxmac::setClipboardText(text); };
  // Without an editor this returns false and nothing is opened.
  a.openUrl = [&plug](const std::string& url) {
    iplug::igraphics::IGraphics* ui = plug.GetUI();
    return ui && ui->OpenURL(url.c_str());
  };
  a.message = [&plug](const std::string& text, const std::string& caption) {
    if (iplug::igraphics::IGraphics* ui = plug.GetUI())
      ui->ShowMessageBox(text.c_str(), caption.c_str(), iplug::igraphics::kMB_OK);
  };
  // Without an editor the question isn't shown and the answer callback never runs.
  a.ask = [&plug](const std::string& text, const std::string& caption, std::function<void(bool)> answer) {
    // Over the drawn editor, never a separate window: the start goes on.
    if (iplug::igraphics::IGraphics* ui = plug.GetUI())
      ui->AttachControl(new iplug::igraphics::IQuestionControl(ui->GetBounds(), caption, text, std::move(answer)));
  };
  return a;
}

} // namespace vxapp


namespace {

// The report: versions, settings, the last crash and the session state.
std::string bugReportText(Corvalith& plug, bool& stateIncluded) {
  std::string text = format("%s Bug Report\n", kProduct);
  text += "====================\n";
  text += format("Version: %s   Build: %s %s\n", kVersionText, __DATE__, __TIME__);
  text += format("Preset: %s\n", plug.presetName().c_str());
  text += format("Sample rate: %.0f Hz   Block size: %d   Host id: %d\n", plug.GetSampleRate(), plug.GetBlockSize(), 0);
  text += format("Oversample: %s   Max voices: %s   Active voices: %d   DSP load: %.1f%%\n",
                 displayOf(plug, vxnode::pid::kOversample).c_str(), displayOf(plug, vxnode::pid::kMaxVoices).c_str(),
                 plug.dsp().soundingVoiceCount(), static_cast<double>(plug.dspLoadPercent()));
  const std::string crash = vxcrash::takeCrashInfo();
  if (!crash.empty()) text += "\n--- LAST CRASH INFO ----------------------------------------------\n" + crash;
  text += "\n--- USER NOTES ---------------------------------------------------\n";
  text += "Please describe what happened and the steps to reproduce it:\n\n\n\n";
  iplug::IByteChunk chunk;
  plug.SerializeState(chunk);
  std::vector<std::uint8_t> state;
  // If compression fails, the raw chunk replaces whatever is in the buffer, so the report still
  // carries a state. An empty chunk skips both steps and leaves the state empty.
  if (chunk.Size() > 0 && !vxz::compress(chunk.GetData(), static_cast<std::size_t>(chunk.Size()), state))
    state.assign(chunk.GetData(), chunk.GetData() + chunk.Size());
  // An empty state counts as not included too. The flag travels back to sendBugReport, which then
  // asks for the saved preset.
  stateIncluded = !state.empty() && state.size() <= kMaxStateBytes;
  if (stateIncluded) {
    text += "--- SESSION STATE (base64 of a VXZ1-deflated state chunk - do not\n";
    text += "--- edit; lets us reproduce your exact session, all settings) -----\n";
    text += base64(state) + "\n";
  } else {
    text += "--- SESSION STATE omitted (compressed state still larger than 8 MB\n";
    text += "--- - a very large sample library is loaded).\n";
    text += "--- Please also attach your saved preset (.vxwp) if possible. ----\n";
  }
  return text;
}

} // namespace

// The three output arguments are set only after the file has been saved; on every false return
// they keep the caller's values.
bool Corvalith::writeBugReportFile_(std::string& fullPath, std::string& fileName, bool& stateIncluded) {
  const std::string folder = reportFolder();
  if (folder.empty()) return false;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  // The stamp is 15 characters plus the null, with the largest unit first, so reports sort by time
  // when sorted by name.
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
  const std::string name = std::string(kProduct) + "_BugReport_" + stamp + ".txt";
  const std::string path = folder + "/" + name;
  // The crash note is taken only once the report is sure to be written.
  if (!std::filesystem::is_directory(folder)) return false;
  bool included = false;
  const std::string text = bugReportText(*this, included);
  std::string error;
  if (!iplug::SaveFileAtomically(path, text, error)) {
    std::fprintf(stderr, "Cannot write the bug report %s: %s.\n", path.c_str(), error.c_str());
    return false;
  }
  fullPath = path;
  fileName = name;
  stateIncluded = included;
  return true;
}

// The file comes first because the later steps need its path. Each desktop action may be unset and
// is tested before its call.
void Corvalith::sendBugReport() {
  std::string path, name;
  bool stateIncluded = false;
  if (!writeBugReportFile_(path, name, stateIncluded)) {
    if (desktop_.message) desktop_.message("Could not write the bug report file to your Desktop.", kProduct);
    return;
  }
  if (desktop_.reveal) desktop_.reveal(path);
  if (desktop_.copyText) desktop_.copyText(path);
  // Without a desktop folder the report lies in the documents folder, and the texts say so.
  std::error_code ec;
  // Compares the folders themselves, not their spelling, so a linked path still matches. If there
  // is no desktop folder, the error code keeps this from throwing and the result is false.
  const bool onDesktop = std::filesystem::equivalent(std::filesystem::path(path).parent_path(),
                                                     vxmac::homeDir() + "/Desktop", ec);
  const std::string place = onDesktop ? "Desktop" : "Documents folder";
  // A mailto link can't hold raw spaces or line breaks, so the text is percent-encoded by hand:
  // %20 is a space, %0A a new line. That is why the folder is spelled out again instead of using
  // place. The file name needs no encoding, having only letters, digits, underscores and a dot.
  const std::string url = std::string("mailto:") + kSupportAddress + "?subject=Corvalith%20Bug%20Report%20" + kVersionText +
                          "&body=The%20report%20file%20" + name + "%20was%20saved%20to%20your%20" +
                          (onDesktop ? "Desktop" : "Documents%20folder") +
                          "%20(a%20window%20just%20opened%20showing%20it).%0A"
                          "Please%20ATTACH%20that%20file%20to%20this%20email%20and%20describe%20the%20problem.%0A%0A"
                          "What%20happened%3A%0A%0ASteps%20to%20reproduce%3A%0A";
  if (desktop_.openUrl) desktop_.openUrl(url);
  std::string message = "Bug report saved to your " + place + ":\n\n    " + name +
                        "\n\nThe file path was copied to your clipboard and a window opened with the file selected.\n\n"
                        "Please email it to " +
                        std::string(kSupportAddress) + " - open the report first and describe what happened under USER NOTES.";
  if (!stateIncluded)
    message += "\n\nNote: the session state was too large to embed, so please also attach your saved preset (.vxwp).";
  if (desktop_.message) desktop_.message(message, kProduct);
}

void Corvalith::sendFeedback() {
  if (desktop_.openUrl) desktop_.openUrl(std::string("mailto:") + kSupportAddress + "?subject=Corvalith%20Feedback%20" + kVersionText);
  // Shows the address as well, so the user can write by hand if no mail program opens.
  if (desktop_.message)
    desktop_.message(std::string("Thank you for trying Corvalith!\n\nPlease send your feedback, ideas and questions to:\n\n    ") +
                         kSupportAddress + "\n\nWe read every message.",
                     "Corvalith Feedback");
}

void vxapp::askForBugReport(Corvalith& plug) {
  // An unattended run (a screenshot, no devices) asks nothing and leaves the
  // crash to be found by the next start with a user in front of it.
  if (const iplug::IPlugAPPHost* host = iplug::IPlugAPPHost::sInstance.get();
      host && (host->mNoIO || !host->mScreenshotPath.empty()))
    return;
  vxapp::DesktopActions& desktop = plug.desktopActions();
  // Must stay ahead of the crash check: otherwise the finding would be used up with no way to ask.
  if (!plug.GetUI() || !desktop.ask) return;
  // The first opening that finds the crash asks: the finding takes the lock.
  if (!vxcrash::checkUncleanExit()) return;
  desktop.ask("Corvalith appears to have closed unexpectedly last time.\nWould you like to send a bug report? "
               "A diagnostic file will be saved to your Desktop and your email client will open.",
               "Corvalith \xE2\x80\x94 Send Bug Report?", [&plug](bool yes) {
                 // On yes, the note is taken while the report text is built. On no, it is taken
                 // here and dropped.
                 if (yes)
                   plug.sendBugReport();
                 else
                   vxcrash::takeCrashInfo();
               });
}
