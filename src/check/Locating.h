#pragma once

// Where the findings are in the input as given: every citation of a key
// missing from the references list, and every references-list line whose
// key is duplicated or never cited. The input is read again, line by line,
// through the same normaliser and the same key rule as the check.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "CheckResult.h"
#include "LineFeed.h"
#include "TextNormalizing.h"

namespace citemesh {

class TPlaceSink {
 public:
  virtual ~TPlaceSink() = default;
  virtual void Place(std::size_t finding, const TPlace& place) = 0;
  // A sink that keeps places out of text order says so, and is told of
  // each place some keys before it comes: far, in some sixteen keys, or
  // near, in some eight, once what far fetched is there.
  virtual bool FetchesAhead() const noexcept { return false; }
  virtual void Prefetch(std::size_t /*finding*/, bool /*near*/) const noexcept {}
};

// Finds the places of the findings first..last-1 of a findable result and
// hands each to the sink as it is met, in text order. The keys are met in
// the order the check met them, so the result's trails tell which text each
// one is.
class TPlaceFinder {
 public:
  TPlaceFinder(const TCheckResult& result, std::size_t first, std::size_t last, TPlaceSink& sink);

  // The pieces, in order, are the input the result was made from, cut
  // anywhere. Throws std::runtime_error when it holds other keys than the
  // check met.
  void Feed(std::u16string_view piece);
  void Finish();

 private:
  static constexpr std::uint32_t None = 0xFFFFFFFF;
  class TVisitor;
  // Has the sink fetch what the places of the keys met some way after the
  // met-th of a trail will need.
  void FetchAhead(const TKeyTrail& trail, std::size_t met, const std::vector<std::uint32_t>& findings) const;
  // Reads the whole lines [begin, end).
  void ReadLines(const char16_t* begin, const char16_t* end);
  auto LineReader() {
    return [this](const char16_t* begin, const char16_t* end) { ReadLines(begin, end); };
  }

  const TCheckResult* Result_;
  TPlaceSink* Sink_;
  // Which finding of the range each distinct key text is, if any; an entry
  // may be both duplicated and never cited.
  std::vector<std::uint32_t> CitationFinding_;
  std::vector<std::uint32_t> EntryFindings_[2];
  bool WantCitations_ = false;
  bool WantEntries_ = false;
  bool FetchAhead_ = false;  // the sink's
  std::size_t CitationsMet_ = 0;  // how far along each trail the input has come
  std::size_t EntriesMet_ = 0;

  TLineFeed<char16_t> Lines_;
  std::size_t LineStart_ = 0;  // input offset of the next line to read
  std::u16string KeyScratch_;  // a key written out anew
  std::u16string SplitScratch_;
  // Lines and columns as editors count them: LF lines, UTF-8 bytes.
  std::size_t LfLine_ = 1;
  std::size_t BytesSinceLf_ = 0;
};

// Reads the whole input once, handing it piece by piece to feed.
using TInputReader = std::function<void(const std::function<void(std::u16string_view)>& feed)>;

// Every place of every finding of a findable result, to sink in report
// order and, within a finding, in text order, holding at most about budget
// places at a time: the input is read once for each run of findings whose
// places fit the budget, and once for each finding whose places alone do
// not, which then go straight through.
void StreamPlaces(const TCheckResult& result, std::size_t budget, const TInputReader& read, TPlaceSink& sink);

// Finds the places of every finding of a findable result in the whole input
// and attaches them to the result.
void LocateAll(const TInputReader& read, TCheckResult& result);
void LocateAll(std::u16string_view input, TCheckResult& result);

}  // namespace citemesh
