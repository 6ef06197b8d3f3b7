/*
 * Parses the copy text into numbers and flags, then applies the copy and its history steps to the
 * instrument. Parsing touches no instrument state, so a caller can reject bad text before anything
 * is copied. The last two functions deal with wave tables whose edits still await publication.
 */
#include "dev/OscCopy.h"

#include "app/Corvalith.h"
#include "app/TablePublish.h"

namespace vxdev {

namespace {

// The leading decimal integer at `pos` (an optional sign, then digits).
bool ReadInt(std::string_view t, std::size_t& pos, int& out) {
  std::size_t i = pos;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  const std::size_t digits = i;
  // At most nine digits are taken, so the value and its negation fit an int. A tenth digit stays
  // unread and makes the ':' test after the first number fail.
  long long v = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9' && i - digits < 9) v = v * 10 + (t[i++] - '0');
  if (i == digits) return false;
  out = static_cast<int>(neg ? -v : v);
  pos = i;
  return true;
}

} // namespace

bool parseOscCopyText(std::string_view text, OscCopyText& out) {
  std::size_t pos = 0;
  // Filled locally so that `out` keeps its old content when parsing fails.
  OscCopyText t;
  if (!ReadInt(text, pos, t.from) || pos >= text.size() || text[pos] != ':') return false;
  ++pos;
  if (!ReadInt(text, pos, t.to)) return false;
  // "1:2:ur" sets both flags and "1:2:r" neither; any other tail is ignored.
  t.undo = pos + 1 < text.size() && text[pos] == ':' && text[pos + 1] == 'u';
  t.redo = t.undo && pos + 2 < text.size() && text[pos + 2] == 'r';
  out = t;
  return true;
}

OscCopyResult applyOscCopy(Corvalith& plug, const OscCopyText& text) {
  OscCopyResult r;
  if (text.from <= 0) return r;
  r.copied = plug.copyOscillator(text.from - 1, text.to - 1);
  if (text.undo) r.undone = plug.doUndo();
  if (text.redo) r.redone = plug.doRedo();
  return r;
}

void appendAwaitingPublication(const vxapp::CustomWaveStore& store, std::string& out) {
  for (int k = 0; k < vxapp::CustomWaveStore::kSlots; ++k)
    if (store.pending(k)) out += " YAYIN_BEKLIYOR" + std::to_string(k + 1);
}

void devApplyShapes(Corvalith& plug, std::string& out, const std::string&) {
  plug.flushPendingPublishes_();
  appendAwaitingPublication(plug.modView().customWaves(), out);
}

} // namespace vxdev
