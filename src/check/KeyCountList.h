#pragma once

// Distinct keys with their occurrence counts, in ascending key collation: a
// counter frozen once, and never changed afterwards. Keys that collate equal
// are one key, counted together; the first one met is the one kept.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "KeyCollation.h"
#include "KeyCounter.h"
#include "KeyText.h"
#include "PodBuffer.h"
#include "TextStarts.h"

namespace citemesh {

class TKeyFilter;
class TShortAsciiReader;

class KeyCountList {
 public:
  // An empty list.
  explicit KeyCountList(const TKeyCollation& collation);
  // Orders what counter counted, leaving out the texts that filter ignores.
  // A findable list also keeps, for each text the counter counted, its
  // place in the order (see GroupOf), which a plain check does without.
  // Throws EPatternError when a pattern of the filter runs too long.
  KeyCountList(TKeyCounter counter, const TKeyCollation& collation, bool findable = false,
               TKeyFilter* filter = nullptr);

  // From how many distinct texts a list is ordered by two threads.
  static constexpr std::size_t ShareFrom = std::size_t{1} << 16;

  std::size_t Count() const noexcept { return Groups_.size(); }  // number of distinct keys
  TKeyText Key(std::size_t i) const;                               // i-th key in collation order
  std::int64_t Occurrences(std::size_t i) const;                   // its count (>= 1)
  // Negative, zero or positive as this list's i-th key collates before, equal
  // to or after other's j-th key. Both lists must share one collation.
  // (A result takes a million steps through two lists with these two: the
  // usual answers, from the groups alone, are given inline.)
  int CompareKeys(std::size_t i, const KeyCountList& other, std::size_t j) const;

  const TKeyCollation& Collation() const noexcept { return *Collation_; }

  // Reads keys one after another, as a report does, for less than Key
  // takes: a key written back from its sort key goes on from the one read
  // before it, whose first units it mostly shares. A key it returns is good
  // until its next one.
  class TCursor {
   public:
    explicit TCursor(const KeyCountList& list) noexcept : List_(&list) {}
    TKeyText Key(std::size_t i);
    // The i-th key's bytes when the list writes it back from its sort key,
    // as it does most keys of a large list. Such keys are ASCII, which a
    // writer of UTF-8 takes as they are. Nothing for a key whose text the
    // list keeps: Key gives that one.
    std::optional<std::string_view> WrittenBack(std::size_t i);

   private:
    const KeyCountList* List_;
    std::uint64_t Prefix_[2] = {0, 0};  // of the key written back last
    std::size_t Units_ = 0;
    char Bytes_[TKeyText::MostUnits];
    std::uint8_t Ends_[TKeyText::MostUnits];  // the byte of Prefix_ each unit ends before
    char16_t Text_[TKeyText::MostUnits];      // Bytes_ in UTF-16, for Key
  };

  // The collation-order index of the counter's distinct text d (the index
  // TKeyCounter::Add gave it), or Ignored for a text the filter left out.
  // Only a findable list can tell; others throw std::logic_error.
  static constexpr std::size_t Ignored = static_cast<std::size_t>(-1);
  std::size_t GroupOf(std::uint32_t d) const;
  // How many distinct texts the counter counted.
  std::size_t TextCount() const noexcept { return TextCount_; }

 private:
  // A group of keys that collate equal, in collation order.
  // Sorting a million groups moves each several times: every byte they
  // take costs, and the text is found through its first-met key instead.
  struct TGroup {
    std::uint64_t Prefix[2];  // the sort key's first 16 bytes, big-endian, zero-padded
    std::uint32_t Distinct;   // the group's first-met key, | DroppedText when its text is read back from Prefix
    std::uint32_t Count;      // the group's total, or BigCount to look up elsewhere
  };
  // Lists hold fewer than 2^31 texts (see TKeyCounter), which leaves the top
  // bit: a report asks for each key, and a table of which texts were dropped
  // took a cache miss a key.
  static constexpr std::uint32_t DroppedText = std::uint32_t{1} << 31;
  static constexpr std::uint32_t TextOf(const TGroup& g) noexcept { return g.Distinct & ~DroppedText; }
  static constexpr std::uint32_t BigCount = TKeyCounter::BigCount;
  static constexpr std::uint32_t NoGroup = 0xFFFFFFFF;  // in DistinctToGroup_

  // Sort keys made from per-character weights or by ICU (or none, for a
  // single key); lists made differently are compared through the collator.
  enum class TSortKeyKind : std::uint8_t { None, Icu, Plain };

  void Order(TKeyCounter& counter, bool findable, TKeyFilter* filter);
  std::int64_t BigOccurrences(std::size_t i) const;
  static constexpr bool PrefixIsWholeKey(const std::uint64_t (&prefix)[2]) noexcept { return (prefix[1] & 0xFF) == 0; }
  // The sort keys of every text not ignored; an ignored text's group has a
  // count of 0. Returns how many leading bytes all their prefixes share.
  // Texts whose sort keys read back to them (see TShortAsciiReader) are
  // dropped as their keys are made, and the others moved down in their
  // place. counts are the counter's, by text; the groups take them over,
  // and their memory goes as they do.
  int BuildSortKeys(TPodBuffer<std::uint32_t>& counts, const std::vector<std::uint8_t>& ignored);
  // Whether distinct text d is kept, and if so, its index among those kept.
  bool Kept(std::uint32_t d) const noexcept { return KeptBits_.empty() || ((KeptBits_[d >> 6] >> (d & 63)) & 1) != 0; }
  std::size_t KeptIndex(std::uint32_t d) const noexcept {
    if (KeptBits_.empty()) return d;
    const std::uint64_t below = KeptBits_[d >> 6] & ((std::uint64_t{1} << (d & 63)) - 1);
    return KeptBefore_[d >> 6] + static_cast<std::size_t>(std::popcount(below));
  }
  // Collation order of a group of this list and one of other's (or this
  // one's), by their sort keys, which must be made the same way: mostly
  // settled by the prefixes, else by the whole keys.
  int CompareGroupKeys(const TGroup& a, const KeyCountList& other, const TGroup& b) const;
  int CompareLongKeys(const TGroup& a, const KeyCountList& other, const TGroup& b) const;

  const TKeyCollation* Collation_;
  // What the list keeps of its counter: the texts' characters, where each
  // text starts, and how many distinct texts there were. While the keys
  // are made, the texts may be a byte a unit instead (see TKeyCounter),
  // and are widened once their groups are made and most of them dropped.
  TPodBuffer<char16_t> Chars_;
  TPodBuffer<char> NarrowChars_;
  bool NarrowTexts_ = false;
  // Calls f with whichever of the two holds the texts.
  template <class F>
  decltype(auto) WithTexts(F&& f) {
    return NarrowTexts_ ? f(NarrowChars_) : f(Chars_);
  }
  TTextStarts Starts_;
  // Where texts were dropped, for a key read back from its sort key instead:
  // a bit per distinct text, set for those kept, and before each 64 of
  // them how many were kept, which numbers the kept texts in Chars_ and
  // Starts_. Empty when every text is kept.
  TPodBuffer<std::uint64_t> KeptBits_;
  TPodBuffer<std::uint32_t> KeptBefore_;
  std::shared_ptr<const TShortAsciiReader> Reader_;
  std::size_t TextCount_ = 0;
  TSortKeyKind SortKeyKind_ = TSortKeyKind::None;
  TPodBuffer<TGroup> Groups_;
  std::vector<std::pair<std::uint32_t, std::int64_t>> BigCounts_;  // by group
  TPodBuffer<std::uint8_t> SortKeys_;         // those longer than their prefix
  TPodBuffer<std::uint64_t> SortKeyStarts_;   // per distinct key, then the end; empty when none is kept
  bool Findable_ = false;
  TPodBuffer<std::uint32_t> DistinctToGroup_;  // a findable list's group of each distinct text
};

inline std::int64_t KeyCountList::Occurrences(std::size_t i) const {
  if (i >= Groups_.size()) throw std::out_of_range("KeyCountList::Occurrences");
  const std::uint32_t count = Groups_[i].Count;
  return count != BigCount ? count : BigOccurrences(i);
}

inline int KeyCountList::CompareGroupKeys(const TGroup& a, const KeyCountList& other, const TGroup& b) const {
  if (a.Prefix[0] != b.Prefix[0]) return a.Prefix[0] < b.Prefix[0] ? -1 : 1;
  if (a.Prefix[1] != b.Prefix[1]) return a.Prefix[1] < b.Prefix[1] ? -1 : 1;
  if (PrefixIsWholeKey(a.Prefix)) return 0;
  return CompareLongKeys(a, other, b);
}

inline int KeyCountList::CompareKeys(std::size_t i, const KeyCountList& other, std::size_t j) const {
  if (i >= Groups_.size() || j >= other.Groups_.size()) throw std::out_of_range("KeyCountList::CompareKeys");
  // A list of one key has no sort keys, and sort keys made in different ways
  // do not compare with each other: ask the collator.
  if (SortKeyKind_ == TSortKeyKind::None || SortKeyKind_ != other.SortKeyKind_) {
    const int c = Collation_->Compare(Key(i), other.Key(j));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return CompareGroupKeys(Groups_[i], other, other.Groups_[j]);
}

// The sum of all counts, and the number of keys counted more than once.
std::int64_t SumOccurrences(const KeyCountList& list);
std::int64_t CountDuplicates(const KeyCountList& list);

}  // namespace citemesh
