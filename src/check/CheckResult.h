#pragma once

// What a check found, as data for every front end: the four counts and the
// findings in report order, each with its kind, its key and, once located,
// its places in the input. Report.h turns it into the report's lines.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "CheckOptions.h"
#include "FindingGroups.h"
#include "KeyCountList.h"

namespace citemesh {

enum class TFindingKind : std::uint8_t {
  Duplicated,               // an entry key the references list holds more than once
  MissingInReferencesList,  // a cited key that no entry has
  MissingInMainDocument,    // an entry key that nothing cites
};

// True for the findings that are about references-list lines.
constexpr bool IsAboutEntries(TFindingKind kind) noexcept { return kind != TFindingKind::MissingInReferencesList; }

struct TCounts {
  std::int64_t References = 0;  // distinct keys of the references list
  std::int64_t Citations = 0;   // citations of the main text, every one
  std::int64_t Duplicated = 0;  // entry keys listed more than once
  std::int64_t Missing = 0;     // keys missing on either side
  bool operator==(const TCounts&) const = default;
};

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

// Which distinct text each key of a list was, in the order the keys were
// met (TKeyCounter::Add's answers): with it, reading the input again finds
// each key's group without hashing it again.
using TKeyTrail = TPodBuffer<std::uint32_t>;

class TCheckResult {
 public:
  // Compares the two ordered lists. Both must share one collation. Places
  // can be found only when both lists are findable and their trails given.
  TCheckResult(KeyCountList citations, KeyCountList entries, TKeyTrail citationTrail = {},
               TKeyTrail entryTrail = {}, TCheckOptions options = {});

  // The options the check read the input with.
  const TCheckOptions& Options() const noexcept { return Options_; }

  // Neither list holds a key: the report says only that none were found.
  bool NoReferences() const noexcept { return Citations_.Count() == 0 && Entries_.Count() == 0; }
  const TCounts& Counts() const noexcept { return Counts_; }

  // Findings in report order: the duplicated entries first, then the keys
  // missing on either side, interleaved in key order.
  std::size_t FindingCount() const noexcept { return Parts_[0].size() + Parts_[1].size() + Parts_[2].size(); }
  bool HasFindings() const noexcept { return FindingCount() != 0; }
  TFindingKind Kind(std::size_t f) const { return At(f).Kind(); }
  TKeyText Key(std::size_t f) const;
  // Reads the findings' keys one after another, as a report does (see
  // KeyCountList::TCursor): a key it returns is good until its next one.
  class TKeyCursor {
   public:
    explicit TKeyCursor(const TCheckResult& result) noexcept
        : Result_(&result), Citations_(result.Citations_), Entries_(result.Entries_) {}
    TKeyText Key(std::size_t f) {
      const TAt at = Result_->At(f);
      return ListOf(at.Kind()).Key(at.Group());
    }
    // Calls visit(kind, key) for finding f and returns what it returns: the
    // key as KeyCountList::TCursor::WrittenBack gives it (ASCII bytes) where
    // it can, else as a TKeyText. A report writer copies such bytes as they
    // are instead of encoding UTF-16 a million times.
    template <class F>
    decltype(auto) Visit(std::size_t f, F&& visit) {
      const TAt at = Result_->At(f);
      const TFindingKind kind = at.Kind();
      KeyCountList::TCursor& list = ListOf(kind);
      const std::size_t group = at.Group();
      if (const std::optional<std::string_view> bytes = list.WrittenBack(group)) return visit(kind, *bytes);
      return visit(kind, list.Key(group));
    }

   private:
    KeyCountList::TCursor& ListOf(TFindingKind kind) noexcept { return IsAboutEntries(kind) ? Entries_ : Citations_; }
    const TCheckResult* Result_;
    KeyCountList::TCursor Citations_;
    KeyCountList::TCursor Entries_;
  };
  // How many places the finding is about: its key's occurrences in the
  // list it belongs to.
  std::int64_t PlaceCount(std::size_t f) const;
  // The finding's key as a group of the list it belongs to (Entries() for
  // duplicated and missing-in-main-document findings, else Citations()).
  std::size_t Group(std::size_t f) const { return At(f).Group(); }

  // The places of a finding in text order: empty until located.
  bool Located() const noexcept { return !PlaceStarts_.empty(); }
  std::span<const TPlace> Places(std::size_t f) const;
  // Attaches places found for every finding: starts[f] is where finding f's
  // places begin in places, and starts holds one more for the end.
  void SetPlaces(std::vector<TPlace> places, std::vector<std::size_t> starts);

  const KeyCountList& Citations() const noexcept { return Citations_; }
  const KeyCountList& Entries() const noexcept { return Entries_; }
  const TKeyTrail& CitationTrail() const noexcept { return CitationTrail_; }
  const TKeyTrail& EntryTrail() const noexcept { return EntryTrail_; }

 private:
  KeyCountList Citations_;
  KeyCountList Entries_;
  TKeyTrail CitationTrail_;
  TKeyTrail EntryTrail_;
  // The list a finding of that kind is about.
  const KeyCountList& ListOf(TFindingKind kind) const noexcept;
  // Where finding f is among the parts; throws std::out_of_range past the
  // findings.
  struct TAt {
    const TFindingGroups* Part;
    std::size_t Index;
    bool Duplicated;
    std::size_t Group() const { return Part->Group(Index); }
    TFindingKind Kind() const {
      if (Duplicated) return TFindingKind::Duplicated;
      return Part->Entries(Index) ? TFindingKind::MissingInMainDocument : TFindingKind::MissingInReferencesList;
    }
  };
  TAt At(std::size_t f) const {
    if (f < Parts_[0].size()) return {&Parts_[0], f, true};
    f -= Parts_[0].size();
    if (f < Parts_[1].size()) return {&Parts_[1], f, false};
    f -= Parts_[1].size();
    if (f < Parts_[2].size()) return {&Parts_[2], f, false};
    throw std::out_of_range("TCheckResult: no such finding");
  }

  TCheckOptions Options_;
  TCounts Counts_;
  // The duplicated entries, then the keys missing on either side, in two
  // parts: long lists are cut in two and each part walked on a thread of
  // its own.
  TFindingGroups Parts_[3];
  std::vector<TPlace> Places_;
  std::vector<std::size_t> PlaceStarts_;
};

}  // namespace citemesh
