#pragma once

// The reference check: preparing the pasted text, finding bracketed keys and
// comparing the citations of the main document with the references list.
// Plain C++ and ICU, no GUI toolkit. Text is UTF-16; a surrogate pair is one
// character. Positions in this interface are 0-based UTF-16 indices.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "KeyCollation.h"

namespace citemesh {

// The input holds an unpaired surrogate. Index is the 1-based UTF-16 position
// of the offending unit; what() is the message shown to the user.
class ESurrogateError : public std::runtime_error {
 public:
  enum class TKind { HighWithoutLow, LowWithoutHigh };
  ESurrogateError(TKind kind, std::size_t index);
  TKind Kind() const noexcept { return Kind_; }
  std::size_t Index() const noexcept { return Index_; }

 private:
  TKind Kind_;
  std::size_t Index_;
};

// Drops controls other than line breaks, turns every line break into CR and
// every white-space character into a space. Throws ESurrogateError.
std::u16string NormalizeText(std::u16string_view input);

// NormalizeText piece by piece: the pieces, in order, are the text cut
// anywhere, a surrogate pair included. Throws ESurrogateError with the index
// counted from the start of the first piece.
class TTextNormalizer {
 public:
  // Writes the piece normalised to out, which has room for piece.size() + 1
  // units (a high surrogate held from the piece before comes out now), and
  // returns how many units it wrote.
  std::size_t Normalize(std::u16string_view piece, char16_t* out);
  // Ends the text; throws for a high surrogate that was its last unit.
  void Finish() const;

 private:
  std::size_t UnitsFed_ = 0;  // input units seen so far
  bool HeldHigh_ = false;     // a piece ended with a high surrogate
  char16_t High_ = 0;
};

// Trimmed, non-empty lines of a normalised text: those beginning with "[" go
// to references, the rest to mainDoc. Both end every line with CR LF and are
// cleared first.
void SplitDocument(std::u16string_view normalized, std::u16string& mainDoc, std::u16string& references);

// Reads the bracket group that starts exactly at pos, if any, and advances
// pos past it (or by one when there is none). Keys need at least one character
// between the brackets, close at the first "]", and cannot run over a control
// character. Returns an empty view when no key starts at pos.
std::u16string_view ExtractBracketKey(std::u16string_view line, std::size_t& pos);

// Distinct keys with their occurrence counts, in ascending key collation.
// Keys that collate equal are one key; the first one met is kept. Counting is
// by hashing and sorting once, not by ordered insertion, so a million distinct
// keys stay cheap; the ordered view is built on first access.
class KeyCountList {
 public:
  explicit KeyCountList(const TKeyCollation& collation);

  void Clear();
  void Add(std::u16string_view key);

  // Adding many keys at once: hash a key and fetch its slot ahead, then add
  // it a few keys later, by when the slot has arrived from memory.
  static std::uint64_t Hash(std::u16string_view key) noexcept;
  void Prefetch(std::uint64_t hash) const noexcept;
  std::size_t SlotCount() const noexcept { return Slots_.size(); }
  void Add(std::u16string_view key, std::uint64_t hash);

  std::size_t Count() const;                        // number of distinct keys
  std::u16string_view Key(std::size_t i) const;     // i-th key in collation order
  std::int64_t Occurrences(std::size_t i) const;    // its count (>= 1)
  // Negative, zero or positive as this list's i-th key collates before, equal
  // to or after other's j-th key. Both lists must share one collation.
  int CompareKeys(std::size_t i, const KeyCountList& other, std::size_t j) const;

  const TKeyCollation& Collation() const noexcept { return *Collation_; }

  // The collation-order index of the key whose exact text this is, if the
  // list counted it.
  std::optional<std::size_t> Find(std::u16string_view exactKey) const;
  // Find needs a map from each key to its group, made while ordering: a
  // caller that will look keys up says so before the list is ordered, which
  // spares ordering it twice.
  void PrepareFind() const;

 private:
  // A group of keys that collate equal, in collation order.
  struct TGroup {
    std::uint64_t Prefix[2];  // the sort key's first 16 bytes, big-endian, zero-padded
    // Where the key's text is, so that reading the keys in order is one
    // memory access each: offset in Chars_ << 24 | length, or LongText.
    std::uint64_t Text;
    std::uint32_t Distinct;  // the group's first-met key
    std::uint32_t Count;     // the group's total, or BigCount to look up elsewhere
  };
  static constexpr std::uint32_t BigCount = 0xFFFFFFFF;
  static constexpr std::uint64_t LongText = 0xFFFFFF;  // a length that does not fit: ask Starts_

  std::u16string_view DistinctKey(std::size_t d) const;
  std::optional<std::size_t> FindDistinct(std::u16string_view key, std::uint64_t hash) const;
  void Grow();
  void RebuildSlots() const;
  void Order() const;
  void BuildSortKeys() const;
  // Collation order of a group of this list and one of other's (or this
  // one's), by their sort keys, which must be made the same way.
  int CompareGroupKeys(const TGroup& a, const KeyCountList& other, const TGroup& b) const;

  const TKeyCollation* Collation_;
  TPodBuffer<char16_t> Chars_;         // each distinct key's characters, once
  TPodBuffer<std::uint64_t> Starts_;   // where each distinct key starts in Chars_, then the end
  TPodBuffer<std::int64_t> Counts_;    // of each distinct key, in order of first occurrence
  // Open addressing: hash high half << 32 | index + 1, 0 = free. Given back
  // once the list is ordered, for the sort's arrays, and rebuilt if needed.
  mutable TPodBuffer<std::uint64_t> Slots_;
  mutable bool Ordered_ = true;
  // Sort keys made from per-character weights or by ICU (or none, for a
  // single key); lists made differently are compared through the collator.
  enum class TSortKeyKind : std::uint8_t { None, Icu, Plain };
  mutable TSortKeyKind SortKeyKind_ = TSortKeyKind::None;
  mutable TPodBuffer<TGroup> Groups_;
  mutable std::vector<std::pair<std::uint32_t, std::int64_t>> BigCounts_;  // by group
  mutable TPodBuffer<std::uint8_t> SortKeys_;  // those longer than their prefix
  mutable TPodBuffer<std::uint64_t> SortKeyStarts_;  // per distinct key, then the end; empty when none is kept
  // Each distinct key's group, kept from the first Find on.
  mutable bool MapGroups_ = false;
  mutable TPodBuffer<std::uint32_t> DistinctToGroup_;
};

void CountKey(KeyCountList& list, std::u16string_view key);

// Clears the list, then counts the keys of every trimmed non-empty line of
// text: every bracket group in main mode, only the one that opens the line in
// references mode. Linear in the length of text.
void CollectKeys(std::u16string_view text, KeyCountList& list, bool referencesMode);

std::int64_t SumOccurrences(const KeyCountList& list);
std::int64_t CountDuplicates(const KeyCountList& list);

using TReport = std::vector<std::u16string>;

// The check fed piece by piece: the pieces, in order, are the input document,
// cut anywhere (even between the two halves of a surrogate pair). Memory stays
// bounded by the longest line and the keys, not by the input's size.
// Receives a report line by line, for callers that pass it on rather than
// keep it (a report may list a million findings).
class TReportSink {
 public:
  virtual ~TReportSink() = default;
  virtual void Line(std::u16string_view text) = 0;
  // A finding line: the key, " - " and the message.
  virtual void Finding(std::u16string_view key, std::u16string_view message) = 0;
};

struct TLocatedReport;
TLocatedReport RunCheckLocated(std::u16string_view input, const TKeyCollation& collation);

class TCheckRun {
 public:
  explicit TCheckRun(const TKeyCollation& collation);
  // Throws ESurrogateError, with the index counted from the document's start.
  void Feed(std::u16string_view piece);
  // Feed for text normalised already, by a TTextNormalizer of the caller's
  // (on another thread, say): the pieces of the whole text, in order. The
  // caller reports the surrogate errors, and must not mix this with Feed.
  void FeedNormalized(std::u16string_view normalized);
  // The report of everything fed. Throws ESurrogateError for a high surrogate
  // that ends the document.
  TReport Finish();
  // The same, handed to sink; true when the report lists findings.
  bool Finish(TReportSink& sink);

 private:
  friend TLocatedReport RunCheckLocated(std::u16string_view input, const TKeyCollation& collation);
  void Reserve(std::size_t units);
  void ProcessLines(bool final);
  void Close();

  KeyCountList Citations_;
  KeyCountList Entries_;
  struct TFree {
    void operator()(char16_t* p) const noexcept;
  };
  std::unique_ptr<char16_t, TFree> Pending_;  // normalised text not yet cut into lines
  std::size_t PendingLength_ = 0;
  std::size_t PendingCapacity_ = 0;
  std::size_t ScannedTo_ = 0;     // no line break in Pending_ before this
  TTextNormalizer Normalizer_;
};

// A plain decimal integer without grouping, as the report's counts are written.
std::u16string FormatDecimal(std::int64_t value);

// The report for a whole input document, line by line. Throws ESurrogateError.
TReport RunCheck(std::u16string_view input, const TKeyCollation& collation);
// The same with the user's collation locale.
TReport RunCheck(std::u16string_view input);

// Where a finding is in the input as given: the bracket group's UTF-16
// offset and length, and its 1-based line and column as editors count them:
// only LF ends a line (CR LF is one line end; a form feed, a lone CR or a
// Unicode line separator does not), and the column is 1 + the number of
// UTF-8 bytes before the place on its line.
struct TPlace {
  std::size_t Offset;
  std::size_t Length;
  std::size_t Line;
  std::size_t Column;
  bool operator==(const TPlace&) const = default;
};

// The places one finding line of the report is about, in text order.
struct TFindingPlaces {
  std::size_t ReportLine;  // index into the report
  std::vector<TPlace> Places;
};

struct TLocatedReport {
  TReport Report;
  std::vector<TFindingPlaces> Findings;  // in report order
};

// The report and, for each finding, the places it is about: every citation
// of a key missing from the references list, every references-list line
// whose key is duplicated or never cited. Throws ESurrogateError.
TLocatedReport RunCheckLocated(std::u16string_view input, const TKeyCollation& collation);

// True when the report lists findings (anything beyond the counts and the
// single all-match or no-references line).
bool ReportHasFindings(const TReport& report);

}  // namespace citemesh
