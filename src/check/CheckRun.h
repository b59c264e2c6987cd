#pragma once

// The check as one pass over the input, fed piece by piece: every complete
// line is read for its keys at once, straight from the text as given, and
// only the unfinished last line is kept for the next piece. Memory stays
// bounded by the longest line and the keys, not by the input's size.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "CheckOptions.h"
#include "CheckResult.h"
#include "KeyCollation.h"
#include "KeyCounter.h"
#include "LineFeed.h"
#include "PodBuffer.h"
#include "TextNormalizing.h"

namespace citemesh {

class TKeyFilter;

class TCheckRun {
 public:
  // A findable run can have its findings' places found afterwards (see
  // Locating.h), at the cost of noting which text each key was. Throws
  // EPatternError for an ignore pattern that does not compile.
  explicit TCheckRun(const TKeyCollation& collation, TCheckOptions options = {}, bool findable = false);
  ~TCheckRun();
  TCheckRun(const TCheckRun&) = delete;
  TCheckRun& operator=(const TCheckRun&) = delete;
  TCheckRun(TCheckRun&&) noexcept;
  TCheckRun& operator=(TCheckRun&&) = delete;

  // The pieces, in order, are the input document as UTF-16, cut anywhere
  // (even between the two halves of a surrogate pair). Throws
  // ESurrogateError, with the index counted from the document's start.
  void Feed(std::u16string_view piece);
  // The same for the document as UTF-8 bytes, read as they stand without
  // being turned into UTF-16 first; a byte-order mark at its very start is
  // skipped. Throws utf8::EInvalidUtf8, with the offset counted from the
  // document's first byte. A run is fed one way only.
  void FeedUtf8(std::string_view piece);

  // The result of everything fed; the run is used up. Throws what Feed or
  // FeedUtf8 throw for a character the document ends inside, and
  // EPatternError for an ignore pattern that runs too long.
  TCheckResult Finish() &&;

  // A run over the UTF-8 text that begins at byte offset origin of a
  // document, at the start of a line: run on another thread and then
  // absorbed by the run over the text before it.
  TCheckRun(const TKeyCollation& collation, TCheckOptions options, bool findable, std::size_t origin);
  // Takes in the keys of later, a finished run over the text that follows
  // this one's; later is used up.
  void Absorb(TCheckRun&& later);
  // The distinct texts counted so far in the larger of its two lists.
  std::size_t MostDistinct() const noexcept { return std::max(Citations_.Distinct(), Entries_.Distinct()); }

 private:
  class TVisitor;
  // Reads the keys of the whole lines [begin, end).
  template <class TUnit>
  void ReadLines(const TUnit* begin, const TUnit* end);
  auto LineReader() {
    return [this](const auto* begin, const auto* end) { ReadLines(begin, end); };
  }

  const TKeyCollation* Collation_;
  TCheckOptions Options_;
  bool Findable_;
  std::unique_ptr<TKeyFilter> Filter_;  // the ignore patterns, compiled once
  std::u16string SplitScratch_;
  std::size_t SplitKeys_ = 0;  // keys built by splitting so far
  TKeyCounter Citations_;
  TKeyCounter Entries_;
  TKeyTrail CitationTrail_;  // kept by a findable run only
  TKeyTrail EntryTrail_;
  // The input read to its lines' ends, as given, and the offset in the
  // input (units or bytes) the next line starts at.
  TLineFeed<char16_t> Lines16_;
  TLineFeed<char> Lines8_;
  std::size_t Origin_ = 0;
  bool Started_ = false;       // the UTF-8 byte-order mark has been looked for
  std::string Head_;           // the first bytes, until there are three
  TPodBuffer<char16_t> Arena_;  // keys written out anew while lines are read
};

// The check of a whole input in memory; with locate, the result carries the
// places of its findings. Throws ESurrogateError, EPatternError and
// ESplitLimitError.
TCheckResult CheckDocument(std::u16string_view input, const TKeyCollation& collation, bool locate = false,
                           const TCheckOptions& options = {});

// The check of a whole UTF-8 document in memory (a mapped file, say): read
// by two threads, half each, from shareFrom bytes on (where that pays),
// else by one. Throws what TCheckRun::FeedUtf8 throws, the error first in
// the text.
inline constexpr std::size_t ShareDocumentsFrom = std::size_t{4} << 20;
TCheckResult CheckUtf8Document(std::string_view bytes, const TKeyCollation& collation,
                               const TCheckOptions& options = {}, bool findable = false,
                               std::size_t shareFrom = ShareDocumentsFrom);
// The same up to its Finish: the run returned holds no view of bytes any
// more, so a caller can let go of a mapped file before the keys are
// ordered, which is when a check needs the most memory. Given partRead, the
// bytes are read a part of about partSize bytes at a time (ending just past
// a line break), and each part once read is handed to partRead (from both
// threads when the halves are read at once), which may let its memory go
// already. Parts of a few megabytes cost no time: letting go of each
// megabyte made 64 MB a tenth slower.
using TPartRead = std::function<void(std::string_view part)>;
inline constexpr std::size_t ReadPartSize = std::size_t{4} << 20;
TCheckRun ReadUtf8Document(std::string_view bytes, const TKeyCollation& collation, const TCheckOptions& options,
                           bool findable, std::size_t shareFrom = ShareDocumentsFrom,
                           const TPartRead& partRead = {}, std::size_t partSize = ReadPartSize);

}  // namespace citemesh
