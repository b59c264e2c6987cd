#pragma once

// The check as one pass over the input, fed piece by piece: each piece is
// normalised into a small working buffer, every complete line is read for
// its keys at once, and only the unfinished last line is kept for the next
// piece. Memory stays bounded by the longest line and the keys, not by the
// input's size.

#include <cstddef>
#include <memory>
#include <string_view>

#include "CheckOptions.h"
#include "CheckResult.h"
#include "KeyCollation.h"
#include "KeyCounter.h"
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

  // The pieces, in order, are the input document, cut anywhere (even
  // between the two halves of a surrogate pair). Throws ESurrogateError,
  // with the index counted from the document's start.
  void Feed(std::u16string_view piece);
  // Feed for text normalised already, by a TTextNormalizer of the caller's
  // (on another thread, say): the pieces of the whole text, in order. The
  // caller reports the surrogate errors, and must not mix this with Feed.
  void FeedNormalized(std::u16string_view normalized);

  // The result of everything fed; the run is used up. Throws
  // ESurrogateError for a high surrogate that ends the document, and
  // EPatternError for an ignore pattern that runs too long.
  TCheckResult Finish() &&;

 private:
  void Reserve(std::size_t units);
  void ProcessLines(bool final);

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
  struct TFree {
    void operator()(char16_t* p) const noexcept;
  };
  std::unique_ptr<char16_t, TFree> Pending_;  // normalised text not yet cut into lines
  std::size_t PendingLength_ = 0;
  std::size_t PendingCapacity_ = 0;
  std::size_t ScannedTo_ = 0;  // no line break in Pending_ before this
  TTextNormalizer Normalizer_;
};

// The check of a whole input in memory; with locate, the result carries the
// places of its findings. Throws ESurrogateError, EPatternError and
// ESplitLimitError.
TCheckResult CheckDocument(std::u16string_view input, const TKeyCollation& collation, bool locate = false,
                           const TCheckOptions& options = {});

}  // namespace citemesh
