#pragma once

// Counting keys as they are met: each distinct text once, with how often it
// came. Exact repeats are found by hashing; keys that are different text but
// collate equal are merged later, when the counter is frozen into an ordered
// KeyCountList, and so are the repeats of two counters joined (Append), and
// those a counter kept without looking for them (see Add).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "PodBuffer.h"
#include "TextStarts.h"

namespace citemesh {

class TKeyCounter {
 public:
  // Starts of texts are kept in startBits bits (see TTextStarts); from how
  // many texts on the counter may stop hashing is appendFrom (see Add).
  // Tests pass less of both.
  explicit TKeyCounter(unsigned startBits = 32, std::size_t appendFrom = AppendFrom)
      : Starts_(startBits), AppendFrom_(appendFrom) {}

  // Returns the index of the key's distinct text, in the order first met.
  //
  // A document of a million keys each met once spent half its reading on a
  // hash table that never found a repeat: on its misses, its growth and
  // its memory. Ordering merges repeats anyway, so a counter whose keys
  // have nearly all been new (seven in eight or more) when its table
  // would grow past appendFrom texts lets the table go, and keeps each key
  // as a text of its own, repeat or not, at a new index. It still watches
  // for repeats, among the last few thousand keys and in a sample of one
  // key in sixteen, and hashes again for good once about one key in eight
  // since it stopped has been a repeat: keys that turn out to repeat cost
  // about an eighth more texts than there are distinct keys, not a text
  // for each time they are met.
  static constexpr std::size_t AppendFrom = std::size_t{1} << 15;
  std::uint32_t Add(std::u16string_view key) { return Add(key, Hash(key)); }

  // Room for a key of up to units units, where the next text would go: a
  // key written there and added next, before anything else is, is kept
  // where it stands instead of being copied, so that a key as long as the
  // document is held once. The texts are widened for it (see Narrow).
  char16_t* TailRoom(std::size_t units) {
    Widen();
    Chars_.reserve(Chars_.size() + units);
    return Chars_.end();
  }

  // Adding many keys at once: hash a key and fetch its slot ahead, then add
  // it a few keys later, by when the slot has arrived from memory. A key
  // whose units all fit in a byte hashes as those bytes, so that the same
  // text hashes alike whether it came as UTF-16 or as bytes (HashNarrow).
  static std::uint64_t Hash(std::u16string_view key) noexcept;
  static std::uint64_t HashNarrow(std::string_view key) noexcept;
  void Prefetch(std::uint64_t hash) const noexcept;
  std::size_t SlotCount() const noexcept { return Slots_.size(); }
  // count occurrences of the key at once.
  std::uint32_t Add(std::u16string_view key, std::uint64_t hash, std::int64_t count = 1);
  // A key given as bytes, each a unit below U+0100 (as printable ASCII read
  // from UTF-8 is): counted as its UTF-16 would be, with no UTF-16 made of
  // it while the texts are kept a byte a unit.
  std::uint32_t AddNarrow(std::string_view key, std::uint64_t hash, std::int64_t count = 1);
  std::uint32_t AddNarrow(std::string_view key) { return AddNarrow(key, HashNarrow(key)); }

  // Distinct texts, in the order first met (a text kept while not hashing
  // may repeat an earlier one).
  std::size_t Distinct() const noexcept { return Counts_.size(); }
  // Text d: a view of the counter's own units, or of scratch, which a text
  // kept narrow is widened into.
  std::u16string_view Text(std::size_t d, std::u16string& scratch) const;
  // Texts are kept a byte a unit while every unit of every key fits in one
  // (NarrowText.h), in UTF-16 from the first key that does not (or that is
  // written in TailRoom) on.
  bool Narrow() const noexcept { return !Wide_; }
  std::int64_t Count(std::size_t d) const noexcept;
  // Counts are kept in 32 bits: a count of BigCount or more reads BigCount
  // here and is kept whole aside, among the big counts.
  static constexpr std::uint32_t BigCount = 0xFFFFFFFF;
  std::uint32_t ShortCount(std::size_t d) const noexcept { return Counts_[d]; }
  using TBigCounts = std::vector<std::pair<std::uint32_t, std::int64_t>>;  // text, count
  // Where text d begins among all the texts' characters.
  std::uint64_t Start(std::size_t d) const noexcept { return Starts_[d]; }

  // Takes later's texts and counts after this counter's own, as texts of
  // their own, without looking for repeats: a text met on both sides is
  // then counted twice over, which ordering merges like any keys that
  // collate equal. The first-met order holds when later counted what comes
  // after. Hashing again every distinct key of the later half of a large
  // document cost as much as counting it had; this is a copy, and later's
  // memory goes as it is copied, which leaves it empty.
  void Append(TKeyCounter&& later);

  // The counting is over: a frozen list needs no hash table, and its memory
  // serves the sort. Nothing may be added afterwards.
  void DropSlots() noexcept {
    Slots_.Reset();
    Samples_.Reset();
    Recent_.Reset();
  }
  // The counting is over, and the room that growing left past the texts,
  // starts and counts goes: their last huge pages are resident whole while
  // the other list is ordered.
  void ShrinkToFit() noexcept {
    Chars_.ShrinkToFit();
    Narrow_.ShrinkToFit();
    Starts_.ShrinkToFit();
    Counts_.ShrinkToFit();
  }
  // The texts' characters and starts, taken out: all that an ordered list
  // keeps of its counter, whose other memory then goes before the keys are
  // sorted. The counter may then only be reset or destroyed. The texts are
  // those of TakeNarrowChars while Narrow().
  TPodBuffer<char16_t> TakeChars() noexcept { return std::move(Chars_); }
  TPodBuffer<char> TakeNarrowChars() noexcept { return std::move(Narrow_); }
  TTextStarts TakeStarts() noexcept { return std::move(Starts_); }
  // The counts by text, taken out with the texts (see TakeChars).
  TPodBuffer<std::uint32_t> TakeCounts() noexcept { return std::move(Counts_); }
  // The big counts, taken out, in text order.
  TBigCounts TakeBigCounts();

 private:
  void Grow();
  // The texts in UTF-16 from now on.
  void Widen();
  // Text d as kept, in units of either width.
  template <class TUnit>
  std::basic_string_view<TUnit> Units(std::size_t d) const noexcept;
  // The slot that holds key's text, or the free one where it would go; key
  // in units as wide as the texts'.
  template <class TUnit>
  std::uint64_t& FindSlot(std::basic_string_view<TUnit> key, std::uint32_t tag) noexcept;
  // A key's units a byte each, written where the next narrow text would
  // go, to be looked for and kept there: false, leaving nothing of use,
  // when a unit does not fit in a byte.
  bool Stage(std::u16string_view key);
  std::string_view Staged(std::size_t units) const noexcept { return {Narrow_.end(), units}; }
  // Counts key, in units as wide as the texts' (a narrow key staged).
  template <class TUnit>
  std::uint32_t Counted(std::basic_string_view<TUnit> key, std::uint64_t hash, std::int64_t count);
  // Keeps key as the next text, counted count times, and returns its index:
  // a narrow key where it was staged.
  template <class TUnit>
  std::uint32_t Keep(std::basic_string_view<TUnit> key, std::int64_t count);
  // Keeping keys without looking for repeats: only then are the recent
  // keys watched.
  bool Appending() const noexcept { return !Recent_.empty(); }
  void StopHashing();
  void HashAgain();
  // Whether the keys met since hashing stopped repeat often enough to hash
  // again, given the hash of one more.
  bool RepeatsAgain(std::uint64_t hash);
  // Adds a sampled tag; false when it was there already.
  bool Sample(std::uint32_t tag);
  void AddCount(std::size_t d, std::int64_t count);
  // At most a handful of keys are met four thousand million times: a
  // search through them all is quick enough.
  template <class TBig>
  static auto FindBig(TBig& big, std::size_t d) noexcept {
    return std::find_if(big.begin(), big.end(), [d](const auto& b) { return b.first == d; });
  }

  TPodBuffer<char16_t> Chars_;  // each distinct key's characters, once (or once a side, joined)
  TPodBuffer<char> Narrow_;     // the same a byte a unit, instead, while Wide_ is false
  bool Wide_ = false;
  TPodBuffer<char16_t> WideScratch_;  // a narrow key widened, for wide texts
  TTextStarts Starts_;          // where each distinct key starts in Chars_, then the end
  // Of each distinct key, in order of first occurrence; BigCount when the
  // count is in BigCounts_ instead, as it is from 2^32 - 1 on: a million
  // keys take half the memory 64-bit counts would.
  TPodBuffer<std::uint32_t> Counts_;
  TBigCounts BigCounts_;
  // Open addressing: hash high half << 32 | index + 1, 0 = free. None while
  // appending, and none while there are texts otherwise: the counting is
  // over.
  TPodBuffer<std::uint64_t> Slots_;
  std::size_t AppendFrom_;
  std::size_t Hashed_ = 0;   // keys looked for in the table
  bool MayAppend_ = true;    // false once hashing has resumed
  // While appending, and only then: how many keys came, the sampled keys'
  // tags (tag | 1, free = 0) and how many there are, the recent keys' hashes
  // by their low bits, and how many repeats each of the two caught.
  static constexpr std::size_t RecentKeys = 4096;
  std::size_t Appended_ = 0;
  TPodBuffer<std::uint32_t> Samples_;
  std::size_t SampleTags_ = 0;
  TPodBuffer<std::uint64_t> Recent_;
  std::size_t SampledRepeats_ = 0;
  std::size_t RecentRepeats_ = 0;
};

inline std::int64_t TKeyCounter::Count(std::size_t d) const noexcept {
  return Counts_[d] != BigCount ? std::int64_t{Counts_[d]} : FindBig(BigCounts_, d)->second;
}

}  // namespace citemesh
