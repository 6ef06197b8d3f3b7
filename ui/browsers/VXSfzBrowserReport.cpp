// The instrument browser's developer report, for the script runner: what it
// lists and where, so that a script can find a row and check what a search
// or a click left on screen.
#include <cstdarg>
#include <cstdio>

#include "ui/browsers/VXSfzBrowser.h"

namespace {

constexpr std::size_t kLineBytes = 512;
constexpr int kMaxRows = 40;

std::string Line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Line(const char* fmt, ...) {
  char buf[kLineBytes];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

} // namespace

std::string VXSfzBrowser::DevReport() const {
  const char* modeName = mode == kSearch ? "search" : mode == kFavorites ? "fav" : "folder";
  const iplug::igraphics::IRECT& r = mRECT;
  std::string out = Line("SFZBR mode=%s edit=%d query='%s' n=%d done=%d capped=%d visited=%d steps=%d stepmaxus=%d "
                         "favs=%d rect=%.1f,%.1f,%.1f,%.1f search=%.1f,%.1f,%.1f,%.1f star=%.1f,%.1f,%.1f,%.1f "
                         "path='%s'\n",
                         modeName, edit ? 1 : 0, query.c_str(), static_cast<int>(rows.size()), mWalk.done() ? 1 : 0,
                         mWalk.capped() ? 1 : 0, mWalk.visited(), mWalk.steps(),
                         static_cast<int>(mWalk.longestStepUs()), static_cast<int>(favs.size()), r.L, r.T, r.R, r.B,
                         search.L, search.T, search.R, search.B, star.L, star.T, star.R, star.B, path.c_str());
  for (int i = 0; i < static_cast<int>(rows.size()) && i < kMaxRows; ++i) {
    const Entry& e = rows[static_cast<std::size_t>(i)];
    const std::string full = fullPathOf_(e);
    // The middle of the row as the list draws it below the two header bars:
    // where a script's click on the row lands.
    const float y = i < scroll ? -1.0f : r.T + kHeadH + kRowH / 2.0f + kRowH * static_cast<float>(i - scroll);
    out += Line("SFZROW i=%d dir=%d fav=%d y=%.1f name='%s' sub='%s' full='%s'\n", i, e.dir ? 1 : 0,
                !e.drive && isFav_(full) ? 1 : 0, y, e.name.c_str(), e.sub.c_str(), full.c_str());
  }
  return out;
}
