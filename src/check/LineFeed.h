#pragma once

// Text fed in pieces cut anywhere, read a run of whole lines at a time. The
// lines a piece holds are read where the caller holds them; only a line
// that runs on past the piece is copied, and only as far as the next piece
// ends it, so the text is never copied whole. UTF-8 bytes or UTF-16 units.

#include <cstddef>
#include <cstring>

#include "PodBuffer.h"
#include "QorUtils.h"

namespace citemesh {

namespace lines {

// Just past the last line break in [begin, end), or begin when there is
// none at or after scanned (up to which there is none).
inline const char16_t* LastLineEnd(const char16_t* begin, const char16_t* end, const char16_t* scanned) noexcept {
  for (const char16_t* p = end; p > scanned; --p) {
    if (qor::IsLineBreakChar(p[-1])) return p;
  }
  return begin;
}

inline const char* LastLineEnd(const char* begin, const char* end, const char* scanned) noexcept {
  for (const char* p = end; p > scanned; --p) {
    const auto b = static_cast<unsigned char>(p[-1]);
    if (b >= 0x0A && b <= 0x0D) return p;
    // NEL is C2 85; LINE and PARAGRAPH SEPARATOR are E2 80 A8 and E2 80 A9.
    if (b == 0x85 && p - begin >= 2 && static_cast<unsigned char>(p[-2]) == 0xC2) return p;
    if ((b == 0xA8 || b == 0xA9) && p - begin >= 3 && static_cast<unsigned char>(p[-2]) == 0x80 &&
        static_cast<unsigned char>(p[-3]) == 0xE2) {
      return p;
    }
  }
  return begin;
}

// Just past the first line break in [begin, end), or end when there is
// none. In UTF-8 only the ASCII breaks are looked for: they are never part
// of another character, and a break before them is read with the rest.
inline const char16_t* FirstLineEnd(const char16_t* begin, const char16_t* end) noexcept {
  for (const char16_t* p = begin; p < end; ++p) {
    if (qor::IsLineBreakChar(*p)) return p + 1;
  }
  return end;
}

inline const char* FirstLineEnd(const char* begin, const char* end) noexcept {
  // Each break found with memchr, the rarer ones only before the earliest
  // found so far: a long line, or a whole file of one, is passed over at the
  // speed of memory instead of a byte at a time.
  const char* found = end;
  for (const char b : {'\n', '\r', '\v', '\f'}) {
    if (const void* at = std::memchr(begin, b, static_cast<std::size_t>(found - begin))) found = static_cast<const char*>(at);
  }
  return found == end ? end : found + 1;
}

}  // namespace lines

template <class TUnit>
class TLineFeed {
 public:
  // Hands read(begin, end) each run of whole lines the piece completes, in
  // text order.
  template <class F>
  void Feed(const TUnit* piece, std::size_t size, F&& read) {
    if (!Held_.empty()) {
      // The held line goes on to the piece's first line break.
      const auto head = static_cast<std::size_t>(lines::FirstLineEnd(piece, piece + size) - piece);
      Held_.append(piece, head);
      if (head == size) {
        ReadHeld(read);
        return;
      }
      const TUnit* const held = Held_.data();
      read(held, held + Held_.size());
      Held_.clear();
      piece += head;
      size -= head;
    }
    const TUnit* const end = piece + size;
    const TUnit* const done = lines::LastLineEnd(piece, end, piece);
    if (done != piece) read(piece, done);
    Held_.append(done, static_cast<std::size_t>(end - done));
    ScannedTo_ = Held_.size();
  }

  // The text has ended: hands read what is held, a last line without a line
  // break (possibly empty).
  template <class F>
  void Finish(F&& read) {
    const TUnit* const held = Held_.data();
    read(held, held + Held_.size());
    Held_.clear();
    ScannedTo_ = 0;
  }

 private:
  // Reads the whole lines the held text has come to hold, and keeps the rest.
  template <class F>
  void ReadHeld(F& read) {
    TUnit* const base = Held_.data();
    const TUnit* const done = lines::LastLineEnd(base, base + Held_.size(), base + ScannedTo_);
    if (done != base) {
      read(static_cast<const TUnit*>(base), done);
      const auto rest = static_cast<std::size_t>(base + Held_.size() - done);
      std::memmove(base, done, rest * sizeof(TUnit));
      Held_.resize(rest);
    }
    ScannedTo_ = Held_.size();
  }

  TPodBuffer<TUnit> Held_;  // the start of a line the pieces so far have not ended
  std::size_t ScannedTo_ = 0;  // no line break in Held_ before this
};

}  // namespace citemesh
